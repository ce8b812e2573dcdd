// The tree builder, the query iterator, the node layout and the geometry calls of a query as they
// were before the speed work, kept only so that bench/bvtree.cpp can time them side by side with
// physics/ on the same data. Compiled in its own file as the module's code is, so no call into a
// geometry is devirtualized. The builder keeps the parts the bench uses: default leaves and the
// centroid split. The reference walks a block of its own layout, built by its own builder from the
// same items, so that whatever physics/ changes in its blocks is measured against the blocks of
// that time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/physics.h"
#include "physics/tests/tri_soup.h"

namespace bvtree_reference {

// A node as blocks were laid out then: absolute child pointers and the five-axis bounds (56 bytes
// in the 64-bit build); a leaf has a null left child and continues with a u16 item count at
// leaf_count_offset and u32 ids from leaf_ids_offset. Records start at 8-byte aligned offsets,
// the root first, each inner node followed by its right subtree and then its left one.
struct node_t {
  node_t* left;
  node_t* right;
  float min[cd_axes];
  float max[cd_axes];

  bool is_leaf() const { return left == nullptr; }
  uint16_t leaf_count() const;
  const uint32_t* leaf_ids() const;
  uint32_t* leaf_ids();
};
constexpr size_t leaf_count_offset = sizeof(node_t);
constexpr size_t leaf_ids_offset = (leaf_count_offset + sizeof(uint16_t) + 3) & ~size_t(3);
constexpr size_t leaf_size(size_t count) { return leaf_ids_offset + 4 * count; }

inline uint16_t node_t::leaf_count() const {
  uint16_t n;
  std::memcpy(&n, reinterpret_cast<const char*>(this) + leaf_count_offset, sizeof n);
  return n;
}
inline const uint32_t* node_t::leaf_ids() const {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(this) + leaf_ids_offset);
}
inline uint32_t* node_t::leaf_ids() {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(this) + leaf_ids_offset);
}

// A built reference tree and its block.
struct tree_t {
  node_t* root = nullptr;
  void* block = nullptr;
  size_t size = 0;

  tree_t() = default;
  ~tree_t() { clear(); }
  tree_t(const tree_t&) = delete;
  tree_t& operator=(const tree_t&) = delete;
  // Builds over the soup's triangles (tri_soup_geo_t::add_items) as the soup's own build does.
  void build(const tri_soup_geo_t& soup, float min_extent, int per_leaf);
  void clear();
};

// The bench terrain as the reference walks query it: the same triangles as the terrain it wraps,
// a tree of its own (built with the same settings as tri_soup_geo_t::build), and the primitive
// fetch and segment test that physics/ gave every geometry before the speed work (triangle bounds,
// the standard segment test, the segment-triangle formula). Its get_tree answers the reference
// root as an opaque handle: only query_t reads it, as a node_t.
class geometry_t : public cd_geo_t {
 public:
  geometry_t(tri_soup_geo_t& soup, float min_extent, int per_leaf) : soup_(soup) {
    tree.build(soup, min_extent, per_leaf);
  }

  aabb_node_t* get_tree(void**) override { return reinterpret_cast<aabb_node_t*>(tree.root); }
  void release_tree(void**) override {}
  void get_primitive(cd_primitive_t* pri, bool resolve) override;
  void apply_rotation(quat_t) override {}
  const aabb_node_t* get_bounds() override { return soup_.get_bounds(); }
  const cd_sphere_t* get_sphere() override { return soup_.get_sphere(); }
  int32_t intersect_segment(const vec_t& o, const vec_t& d, uint32_t id, float* t,
                            int32_t user) override;

  int segment_calls = 0;
  tree_t tree;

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
  node_t* build(size_t* out_size, void** out_block);

 private:
  void split_centroid(float* out_value, int* out_axis, int count);
  void reset_lists();
  aabb_build_node_t* make_node(uint32_t first, uint32_t end, const vec_t& min, const vec_t& max);
  void range_bounds(uint32_t first, uint32_t end, vec_t& min, vec_t& max) const;
  aabb_build_node_t* split_node(uint32_t first, uint32_t end, vec_t min, vec_t max, bool forced,
                                int depth);
  size_t measure(const aabb_build_node_t* node) const;
  void* reserve(size_t bytes);
  node_t* write_default_leaf(const aabb_build_node_t* node);
  node_t* write(const aabb_build_node_t* node);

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
  bool collect(const node_t* node);
  bool segment_reaches(const node_t* node) const;
  void push_leaf(const node_t* leaf);
  const node_t* leaf_at(int i) const {
    return i < inline_leaves ? inline_[i] : more_[i - inline_leaves];
  }

  static constexpr int inline_leaves = 32;

  cd_geo_t* geo_ = nullptr;
  bool active_ = false;
  int mode_ = 0;
  bool tree_obtained_ = false;
  void* cookie_ = nullptr;
  const node_t* inline_[inline_leaves];
  std::vector<const node_t*> more_;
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
