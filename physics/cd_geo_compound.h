// Compound geometry: up to a fixed number of child geometries under one tree.
//
// Life: construct with the maximum -> build_object for each complete child (boxes sized, meshes
// built) -> build_tree -> attach a rigid body and insert into the physics process. clear() returns
// it to the empty state; the destructor clears.
//
// The child at index i is tagged (i + 1) << 26: build_object ORs the tag into every id of the
// child's own tree, and the compound strips it with & 0xffffff, so a child's own ids must fit in
// 24 bits. The compound's tree is built over the children's roots (a leaf is a child's root, or one
// node joining two roots). Children are placed inside the compound by their construction
// transforms, not by their own positions. Adopting a child takes over one reference of it;
// dropping it lowers the count and destroys the child at zero. Compounds do not nest.
#pragma once
#include <cstdint>

#include "physics/bvtree.h"
#include "physics/cd_geo.h"

constexpr uint32_t cd_compound_tag_shift = 26;
constexpr uint32_t cd_compound_id_mask = 0xffffff;

class cd_geo_compound_t : public cd_geo_t {
 public:
  explicit cd_geo_compound_t(int max_children);
  ~cd_geo_compound_t() override;

  aabb_node_t* get_tree(void** cookie) override;
  void release_tree(void** cookie) override;
  void get_primitive(cd_primitive_t* pri, bool resolve) override;
  void apply_rotation(quat_t q) override;
  const aabb_node_t* get_bounds() override;
  const cd_sphere_t* get_sphere() override;
  int32_t intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id, float* t,
                            int32_t user) override;
  bool pri_collide(const axial_t& frames, const cd_primitive_t& other, cd_geo_t** out_geo,
                   uint32_t* out_id) override;

  // Own slots (clear is also known as remove_all).
  virtual void clear();
  virtual void build_tree();
  virtual bool build_object(cd_geo_t* child);

  // The child a tagged id names, or null when the tag names no child.
  cd_geo_t* child_for_id(uint32_t id) const;
  int child_count() const { return count_; }
  cd_geo_t* child(int i) const { return i >= 0 && i < count_ ? children_[i] : nullptr; }

 private:
  static aabb_node_t* write_leaf(const aabb_build_node_t* node, void* user, aabb_tree_t* builder);
  static size_t leaf_size(const aabb_build_node_t* node, void* user);
  static void tag_leaves(aabb_node_t* node, uint32_t tag);
  void refit_node(aabb_node_t* node);
  bool is_child_root(const aabb_node_t* node) const;
  void drop_tree();
  void bounds_from_root();

  aabb_node_t* root_ = nullptr;
  void* tree_block_ = nullptr;
  cd_geo_t** children_ = nullptr;
  void** cookies_ = nullptr;
  aabb_node_t** child_roots_ = nullptr;
  int32_t max_children_;
  int32_t count_ = 0;
  aabb_node_t bounds_{};
  cd_sphere_t sphere_{};
};
