// Triangle-mesh geometry: sub-mesh collection, vertex copies, the tree and the rotation rule.
#include "physics/cd_geo_mesh.h"

#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "physics/primitives.h"

namespace {

// Turns indexed triangle arrays into a tree whose leaves hold ids packing the sub-mesh number and
// index position, and answers queries by unpacking them again. Sub-meshes are checked and recorded
// first; the tree build then makes one item per whole triangle, and the leaf writer reads the
// corners back through the same primitive lookup that later queries use. Tree, lookup and segment
// test all read the vertices currently in use, so rotation rewrites the copies and refits the
// boxes while ids and tree layout stay valid. The first helpers also serve the compound.
constexpr float third = 0.33333334f;

// Clears the whole gap between the count and the first id before storing the count, so no stale
// bytes from the builder's memory remain between them.
void write_leaf_count(aabb_node_t* leaf, uint16_t count) {
  char* base = reinterpret_cast<char*>(leaf);
  std::memset(base + aabb_leaf_count_offset, 0, aabb_leaf_ids_offset - aabb_leaf_count_offset);
  std::memcpy(base + aabb_leaf_count_offset, &count, sizeof count);
}

}  // namespace

void cd_primitive_set_missing(cd_primitive_t* pri) {
  pri->type = cd_pri_triangle;
  pri->flags = 0;
  // A count of zero lets callers that loop over the vertices, such as write_leaf, skip the
  // primitive without a separate test. The id is left as it was.
  pri->vertex_count = 0;
  pri->material = -1;
  pri->user = -1;
  cd_bounds_clear(pri->min, pri->max);
}

void cd_sphere_from_bounds(const aabb_node_t& bounds, cd_sphere_t& sphere) {
  const vec_t lo = bounds.box_lo();
  const vec_t hi = bounds.box_hi();
  sphere.centre = (lo + hi) * 0.5f;
  // Half the diagonal plus a margin of 1: a box from (0,0,0) to (6,8,0) has its centre at (3,4,0)
  // and a radius of 5 + 1 = 6.
  sphere.radius = std::sqrt(vec_len_sq(sphere.centre - lo)) + 1.0f;
}

// The step is at least 1, so growing the sub-mesh array always adds room for the next record.
cd_geo_mesh_t::cd_geo_mesh_t(int growth_step) : growth_step_(growth_step > 0 ? growth_step : 1) {
  kind = cd_kind_mesh;
  set_name("cd_geo_mesh_t");
  build_begin(false);
  bounds_.clear_bounds();
}

cd_geo_mesh_t::~cd_geo_mesh_t() {
  drop_tree();
  // Must run before the array is freed, because the copies are found through its records.
  free_copies();
  if (submeshes_) eng::mem_sys_free(submeshes_);
  submeshes_ = nullptr;
}

void cd_geo_mesh_t::drop_tree() {
  root_ = nullptr;
  if (tree_block_) eng::mem_sys_free(tree_block_);
  tree_block_ = nullptr;
}

void cd_geo_mesh_t::free_copies() {
  for (int32_t i = 0; i < count_; ++i) {
    if (submeshes_[i].copy) eng::mem_sys_free(submeshes_[i].copy);
    submeshes_[i].copy = nullptr;
    // Points the record back at the caller's array so that it does not keep the address of the
    // freed copy.
    submeshes_[i].vertices = submeshes_[i].source;
  }
}

aabb_node_t* cd_geo_mesh_t::get_tree(void**) { return root_; }
void cd_geo_mesh_t::release_tree(void**) {}
const aabb_node_t* cd_geo_mesh_t::get_bounds() { return &bounds_; }
const cd_sphere_t* cd_geo_mesh_t::get_sphere() { return &sphere_; }

int32_t cd_geo_mesh_t::intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id,
                                         float* t, int32_t) {
  // The standard test on the triangle that get_primitive would give.
  int32_t position = 0;
  // An id that names no whole triangle counts as a miss. The corners come from the vertices in
  // use, so a rotated mesh is tested in its rotated state.
  const cd_submesh_t* sub = triangle_of(id, &position);
  if (!sub) return 0;
  const uint16_t* ix = sub->indices + position;
  return segment_test_corners(&sub->vertices[ix[0]], &sub->vertices[ix[1]], &sub->vertices[ix[2]],
                              origin, dir, t);
}

void cd_geo_mesh_t::prefetch_primitives(const uint32_t* ids, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    int32_t position = 0;
    const cd_submesh_t* sub = triangle_of(ids[i], &position);
    // Ids that name no triangle are skipped, as there is no vertex address to fetch.
    if (!sub) continue;
    const uint16_t* ix = sub->indices + position;
    for (int k = 0; k < 3; ++k) __builtin_prefetch(&sub->vertices[ix[k]]);
  }
}

void cd_geo_mesh_t::build_begin(bool copy) {
  drop_tree();
  // Walks the first count_ records, so it has to come before the count is reset or the copies
  // would be lost. The record array and its capacity are kept for the next build.
  free_copies();
  count_ = 0;
  built_ = 0;
  copy_vertices_ = copy ? 1 : 0;
  bounds_.clear_bounds();
}

bool cd_geo_mesh_t::build_mesh(const vec_t* vertices, int vertex_count, const uint16_t* indices,
                               int index_count, const uint8_t* materials, int material_count,
                               const int32_t* users, int user_count) {
  // A refusal at any point below leaves the recorded sub-meshes as they were, since the new record
  // is stored only at the very end.
  if (built_) {
    log_message("error: cannot build mesh, missing build_begin");
    return false;
  }
  if (count_ == cd_mesh_limit) {
    log_message("error: cannot build another mesh, mesh limit (0xfff) hit");
    return false;
  }
  // The ids keep the index position in 20 bits and every index must name one of the vertices.
  if (vertex_count < 0 || index_count < 0 || (index_count > 0 && !indices) ||
      (vertex_count > 0 && !vertices)) {
    log_message("error: cannot build mesh, bad arrays (%d vertices, %d indices)", vertex_count,
                index_count);
    return false;
  }
  // Exactly 0x100000 indices are allowed, because the last position is then 0xfffff, the largest
  // value that fits in 20 bits.
  if (index_count > cd_mesh_max_indices) {
    log_message("error: cannot build mesh, %d indices exceed the id range (0x%x)", index_count,
                cd_mesh_max_indices);
    return false;
  }
  // This is the one place where indices are compared with the vertex count; later reads use them
  // unchecked. The array is not copied, so its contents must stay valid after this call.
  for (int i = 0; i < index_count; ++i) {
    if (indices[i] >= vertex_count) {
      log_message("error: cannot build mesh, index %d at position %d is beyond the %d vertices",
                  indices[i], i, vertex_count);
      return false;
    }
  }
  if (count_ == capacity_) {
    const int32_t grown = capacity_ + growth_step_;
    auto* array = static_cast<cd_submesh_t*>(eng::mem_sys_alloc(sizeof(cd_submesh_t) * grown));
    if (!array) {
      log_message("error: cannot allocate enough memory for mesh");
      return false;
    }
    if (submeshes_) {
      // The records are moved bytewise, and the pointers to vertex copies move with them, so only
      // the old array is freed.
      std::memcpy(array, submeshes_, sizeof(cd_submesh_t) * count_);
      eng::mem_sys_free(submeshes_);
    }
    submeshes_ = array;
    capacity_ = grown;
  }
  cd_submesh_t record{vertices,    vertices,  nullptr,        vertex_count, indices,
                      index_count, materials, material_count, users,        user_count};
  // A sub-mesh without vertices gets no copy even when copying is on, which is why apply_rotation
  // tests each record for one.
  if (copy_vertices_ && vertex_count > 0) {
    record.copy = static_cast<vec_t*>(eng::mem_sys_alloc(sizeof(vec_t) * vertex_count));
    if (!record.copy) {
      log_message("error: cannot allocate enough memory for the vertex copy (%d vertices)",
                  vertex_count);
      return false;
    }
    std::memcpy(record.copy, vertices, sizeof(vec_t) * vertex_count);
    record.vertices = record.copy;
  }
  submeshes_[count_++] = record;
  return true;
}

// Called back by the builder for each leaf, with the mesh as user pointer. The leaf's memory comes
// from the builder, sized for the current number of items, and a failed reservation is reported as
// null.
aabb_node_t* cd_geo_mesh_t::write_leaf(const aabb_build_node_t*, void* user, aabb_tree_t* builder) {
  auto* mesh = static_cast<cd_geo_mesh_t*>(user);
  const uint32_t n = builder->current_count();
  auto* leaf = static_cast<aabb_node_t*>(builder->reserve(aabb_leaf_size(n)));
  if (!leaf) return nullptr;
  leaf->set_children(nullptr, nullptr);
  leaf->clear_bounds();
  write_leaf_count(leaf, static_cast<uint16_t>(n));
  uint32_t* ids = leaf->leaf_ids();
  for (uint32_t i = 0; i < n; ++i) {
    ids[i] = builder->current_item(i).id;
    cd_primitive_t pri{};
    pri.id = ids[i];
    // Only the corners are requested, so the lookup does no material, user or plane work.
    pri.flags = cd_pri_vertices;
    // The mesh's own data: during a rebuild inside a compound the id carries no child tag yet.
    mesh->get_primitive(&pri, false);
    for (int v = 0; v < pri.vertex_count; ++v) leaf->add_point(*pri.vertices[v]);
  }
  // The margin keeps a flat triangle's box from having zero thickness.
  leaf->widen_bounds(1.0f);
  return leaf;
}

void cd_geo_mesh_t::build_tree(float min_extent, int max_per_leaf) {
  if (built_) return;
  aabb_tree_t builder(512, 128);
  builder.begin(this, min_extent, max_per_leaf, &cd_geo_mesh_t::write_leaf, nullptr, nullptr);
  size_t triangles = 0;
  for (int32_t k = 0; k < count_; ++k)
    triangles += static_cast<size_t>(submeshes_[k].index_count / 3);
  // Counts only whole triangles, matching the loop below: 7 indices give 7 / 3 = 2 triangles, at
  // positions 0 and 3, and the seventh index is left out.
  builder.reserve_items(triangles);
  for (int32_t k = 0; k < count_; ++k) {
    const cd_submesh_t& sub = submeshes_[k];
    for (int32_t h = 0; h + 3 <= sub.index_count; h += 3) {
      const vec_t& a = sub.vertices[sub.indices[h]];
      const vec_t& b = sub.vertices[sub.indices[h + 1]];
      const vec_t& c = sub.vertices[sub.indices[h + 2]];
      aabb_item_t* item = builder.add_item();
      // Sub-mesh 2 with its triangle at index position 9 gets 0x200000 | 9 = 0x200009; triangle_of
      // splits it back into 2 and 9, and 9 / 3 = 3 is the entry in the material and user arrays.
      item->id = (static_cast<uint32_t>(k) << 20) | static_cast<uint32_t>(h);
      item->centre = (a + b + c) * third;
      item->min = {std::fmin(a.x, std::fmin(b.x, c.x)), std::fmin(a.y, std::fmin(b.y, c.y)),
                   std::fmin(a.z, std::fmin(b.z, c.z))};
      item->max = {std::fmax(a.x, std::fmax(b.x, c.x)), std::fmax(a.y, std::fmax(b.y, c.y)),
                   std::fmax(a.z, std::fmax(b.z, c.z))};
    }
  }
  size_t size = 0;
  void* block = nullptr;
  root_ = builder.build(&size, &block);
  tree_block_ = block;
  // Set even when no tree came out, so an empty mesh also needs build_begin before it takes
  // sub-meshes again.
  built_ = 1;
  bounds_.clear_bounds();
  if (!root_) return;
  bounds_.copy_bounds(*root_);
  bounds_.widen_bounds(0.5f);
  // Follows the widening so that the sphere is taken from the final bounds.
  cd_sphere_from_bounds(bounds_, sphere_);
}

void cd_geo_mesh_t::get_primitive(cd_primitive_t* pri, bool resolve) {
  // Inside a compound the id may carry a child tag that this mesh cannot read. The parent strips
  // it and calls back with resolve false, which ends the detour.
  if (resolve && parent) {
    parent->get_primitive(pri, resolve);
    return;
  }
  pri->type = cd_pri_triangle;
  int32_t position = 0;
  const cd_submesh_t* found = triangle_of(pri->id, &position);
  if (!found) {
    cd_primitive_set_missing(pri);  // not a triangle of this mesh
    return;
  }
  const cd_submesh_t& sub = *found;
  const int32_t triangle = position / 3;
  const vec_t* v[3] = {&sub.vertices[sub.indices[position]],
                       &sub.vertices[sub.indices[position + 1]],
                       &sub.vertices[sub.indices[position + 2]]};
  if (pri->flags & cd_pri_vertices) {
    // These are pointers into the vertices in use, not copies: their contents change with
    // apply_rotation, and build_begin frees the copies they may point to.
    for (int i = 0; i < 3; ++i) pri->vertices[i] = v[i];
    pri->vertex_count = 3;
  }
  if (pri->flags & cd_pri_material) {
    // A single material byte covers the whole sub-mesh, so triangle 7 also gets entry 0.
    if (sub.materials && sub.material_count == 1) {
      pri->material = sub.materials[0];
    } else if (sub.materials && triangle < sub.material_count) {
      pri->material = sub.materials[triangle];
    } else {
      pri->material = -1;
      // The cleared request flag tells the caller that no material was found, apart from the -1.
      pri->flags &= ~cd_pri_material;
    }
  }
  // Corners 1 and 2 are swapped on purpose: the normal points opposite to the one the order 0, 1,
  // 2 would give, so the order must be kept.
  if (pri->flags & cd_pri_plane) points_compute_equation(pri->plane, *v[0], *v[2], *v[1]);
  if (pri->flags & cd_pri_user) {
    // User words have no one-for-all case: with a count of 1 only triangle 0 has a value, and the
    // others get -1 with the flag cleared.
    if (sub.users && triangle < sub.user_count) {
      pri->user = sub.users[triangle];
    } else {
      pri->user = -1;
      pri->flags &= ~cd_pri_user;
    }
  }
  if (pri->flags & cd_pri_bounds) cd_triangle_bounds(*v[0], *v[1], *v[2], pri->min, pri->max);
}

void cd_geo_mesh_t::apply_rotation(quat_t q) {
  if (!copy_vertices_) {
    log_message("WARNING: cd_geo_mesh_t collision data rotation not supported");
    return;
  }
  q.normalize();
  mat_sq_t m;
  // For a quaternion that is_zero accepts, the source vertices are copied back exactly and no
  // matrix is built.
  const bool identity = q.is_zero();
  if (!identity) q.get_matrix(m);
  for (int32_t k = 0; k < count_; ++k) {
    cd_submesh_t& sub = submeshes_[k];
    if (!sub.copy) continue;
    if (identity)
      std::memcpy(sub.copy, sub.source, sizeof(vec_t) * sub.vertex_count);
    else
      mult_point_matrix_fast(m, sub.source, sub.copy, sub.vertex_count);
  }
  // The vertices are already turned at this point, so a tree built later starts from the rotated
  // copies.
  if (!root_) return;
  // The boxes are brought up to date under the same root pointer, so a compound that cached it can
  // go on using it.
  refit(nullptr);
  bounds_.copy_bounds(*root_);
  cd_sphere_from_bounds(bounds_, sphere_);
}
