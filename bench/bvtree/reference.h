// The tree builder, the query iterator and the geometry calls of a query as they were before the
// speed work, kept only so that bench/bvtree.cpp can time them side by side with physics/ on the
// same data. Compiled in its own file as the module's code is, so no call into a geometry is
// devirtualized. The builder keeps the parts the bench uses: default leaves and the centroid split.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "physics/physics.h"
#include "physics/tests/tri_soup.h"

namespace bvtree_reference {

// The bench terrain as the reference walks query it: the same triangles and the same tree as the
// terrain it wraps, with the primitive fetch and segment test that physics/ gave every geometry
// before the speed work (triangle bounds, the standard segment test, the segment-triangle formula).
class geometry_t : public cd_geo_t {
 public:
  explicit geometry_t(tri_soup_geo_t& soup) : soup_(soup) {}

  aabb_node_t* get_tree(void**) override { return soup_.root; }
  void release_tree(void**) override {}
  void get_primitive(cd_primitive_t* pri, bool resolve) override;
  void apply_rotation(quat_t) override {}
  const aabb_node_t* get_bounds() override { return soup_.get_bounds(); }
  const cd_sphere_t* get_sphere() override { return soup_.get_sphere(); }
  int32_t intersect_segment(const vec_t& o, const vec_t& d, uint32_t id, float* t,
                            int32_t user) override;

  int segment_calls = 0;

 private:
  int32_t segment_test_standard(const vec_t& origin, const vec_t& dir, uint32_t id, float* t);
  tri_soup_geo_t& soup_;
};

class tree_builder_t {
 public:
  tree_builder_t(int item_block_count = 512, int node_block_count = 128);
  ~tree_builder_t();
  tree_builder_t(const tree_builder_t&) = delete;
  tree_builder_t& operator=(const tree_builder_t&) = delete;

  void begin(float min_extent, int max_per_leaf);
  aabb_item_t* add_item();
  aabb_node_t* build(size_t* out_size, void** out_block);

 private:
  void split_centroid(float* out_value, int* out_axis, int count);
  void reset_lists();
  aabb_build_node_t* make_node(uint32_t first, uint32_t end, const vec_t& min, const vec_t& max);
  void range_bounds(uint32_t first, uint32_t end, vec_t& min, vec_t& max) const;
  aabb_build_node_t* split_node(uint32_t first, uint32_t end, vec_t min, vec_t max, bool forced,
                                int depth);
  size_t measure(const aabb_build_node_t* node) const;
  void* reserve(size_t bytes);
  aabb_node_t* write_default_leaf(const aabb_build_node_t* node);
  aabb_node_t* write(const aabb_build_node_t* node);

  char* block_ = nullptr;
  char* cursor_ = nullptr;
  char* block_end_ = nullptr;
  char* leaf_end_ = nullptr;
  bool write_failed_ = false;
  float min_extent_ = 0.0f;
  uint32_t max_per_leaf_ = 1;
  size_t item_block_;
  size_t node_block_;
  std::vector<aabb_item_t> items_;
  std::vector<aabb_item_t> scratch_;
  std::vector<aabb_build_node_t*> node_blocks_;
  size_t nodes_used_ = 0;
  uint32_t current_first_ = 0;
  uint32_t current_end_ = 0;
};

class query_t {
 public:
  enum mode_t { mode_box = 1, mode_segment = 4 };

  query_t() = default;
  ~query_t();
  query_t(const query_t&) = delete;
  query_t& operator=(const query_t&) = delete;

  bool begin_box(cd_geo_t* geo, const vec_t& a, const vec_t& b, aabb_node_t* start = nullptr);
  bool begin_segment(cd_geo_t* geo, const vec_t& start, const vec_t& end,
                     aabb_node_t* start_node = nullptr, int32_t user = 0);
  bool next(cd_primitive_t* pri, float* t = nullptr);
  void end();

 private:
  bool collect(const aabb_node_t* node);
  bool segment_reaches(const aabb_node_t* node) const;
  void push_leaf(const aabb_node_t* leaf);
  const aabb_node_t* leaf_at(int i) const {
    return i < inline_leaves ? inline_[i] : more_[i - inline_leaves];
  }

  static constexpr int inline_leaves = 32;

  cd_geo_t* geo_ = nullptr;
  bool active_ = false;
  int mode_ = 0;
  bool tree_obtained_ = false;
  void* cookie_ = nullptr;
  const aabb_node_t* inline_[inline_leaves];
  std::vector<const aabb_node_t*> more_;
  int leaf_count_ = 0;
  int current_ = -1;
  uint32_t index_ = 0;
  float min_[cd_axes];
  float max_[cd_axes];
  vec_t start_{};
  vec_t end_{};
  vec_t dir_{};
  vec_t inv_dir_{};
  int32_t user_ = 0;
  bool stop_ = false;
};

}  // namespace bvtree_reference
