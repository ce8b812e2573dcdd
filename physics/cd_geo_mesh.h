// Static triangle-mesh geometry: sub-meshes (vertices, 16-bit indices, optional per-triangle
// material bytes and user words) under one bounding-volume tree.
//
// Life: build_begin(copy) -> build_mesh(...) any number of times -> build_tree(...) -> insert into
// the physics process. A built mesh refuses further sub-meshes until the next build_begin, which
// also drops its tree. Arrays handed to build_mesh stay the caller's and must outlive their use by
// the mesh; with copies in force the mesh keeps its own copy of the vertices, which apply_rotation
// rewrites from the caller's vertices (rotations never accumulate). Without copies the mesh cannot
// be rotated.
//
// Primitive ids: bits 20..31 the sub-mesh index (at most 0xfff sub-meshes), bits 0..19 the position
// of the triangle's first index (a multiple of 3); position / 3 indexes the material and user
// arrays. A sub-mesh whose indices do not fit that range, or that names a vertex beyond its count,
// is refused.
#pragma once
#include <cstdint>

#include "physics/bvtree.h"
#include "physics/cd_geo.h"

struct cd_submesh_t {
  const vec_t* vertices;  // in use: the mesh's copy or the caller's array
  const vec_t* source;    // the caller's array
  vec_t* copy;            // the mesh's own copy, null without copies
  int32_t vertex_count;
  const uint16_t* indices;
  int32_t index_count;
  const uint8_t* materials;  // per triangle, or one for all (count 1), or null
  int32_t material_count;
  const int32_t* users;  // per triangle, or null
  int32_t user_count;
};

// Shared by the mesh and the compound: the answer for an id that names no primitive (no flags, no
// vertices, empty bounds), and the bounding sphere of a bounds record (centre of the x, y, z box,
// radius to its minimum corner plus 1).
void cd_primitive_set_missing(cd_primitive_t* pri);
void cd_sphere_from_bounds(const aabb_node_t& bounds, cd_sphere_t& sphere);

constexpr int32_t cd_mesh_limit = 0xfff;           // sub-meshes
constexpr int32_t cd_mesh_max_indices = 0x100000;  // index positions of one sub-mesh

class cd_geo_mesh_t : public cd_geo_t {
 public:
  explicit cd_geo_mesh_t(int growth_step);
  ~cd_geo_mesh_t() override;

  aabb_node_t* get_tree(void** cookie) override;
  void release_tree(void** cookie) override;
  void get_primitive(cd_primitive_t* pri, bool resolve) override;
  void apply_rotation(quat_t q) override;
  const aabb_node_t* get_bounds() override;
  const cd_sphere_t* get_sphere() override;
  int32_t intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id, float* t,
                            int32_t user) override;
  void prefetch_primitives(const uint32_t* ids, uint32_t count) override;

  // Own slots.
  virtual void build_begin(bool copy_vertices);
  // Minimum node extent (cm) and maximum triangles per leaf; a second call does nothing.
  virtual void build_tree(float min_extent, int max_per_leaf);
  virtual bool build_mesh(const vec_t* vertices, int vertex_count, const uint16_t* indices,
                          int index_count, const uint8_t* materials, int material_count,
                          const int32_t* users, int user_count);

  int submesh_count() const { return count_; }
  const cd_submesh_t& submesh(int i) const { return submeshes_[i]; }
  bool built() const { return built_ != 0; }

 private:
  static aabb_node_t* write_leaf(const aabb_build_node_t* node, void* user, aabb_tree_t* builder);
  // The sub-mesh of a triangle id and the id's index position in it; null when the id names no
  // whole triangle of this mesh.
  const cd_submesh_t* triangle_of(uint32_t id, int32_t* position) const {
    const uint32_t k = id >> 20;
    *position = static_cast<int32_t>(id & 0xfffff);
    if (k >= static_cast<uint32_t>(count_) || *position + 3 > submeshes_[k].index_count)
      return nullptr;
    return &submeshes_[k];
  }
  void drop_tree();
  void free_copies();

  aabb_node_t* root_ = nullptr;
  void* tree_block_ = nullptr;
  cd_submesh_t* submeshes_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growth_step_;
  uint8_t built_ = 0;
  uint8_t copy_vertices_ = 0;
  aabb_node_t bounds_{};
  cd_sphere_t sphere_{};
};
