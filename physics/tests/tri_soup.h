// A triangle-soup geometry over plain arrays for tests and benchmarks: ids are the triangle's
// first index position (0, 3, 6, ...), its tree uses the builder's default leaves.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/engine_api.h"
#include "physics/physics.h"
#include "physics/physics_local.h"

// Keeps triangles in plain arrays and answers the engine's geometry queries by id, the position of
// a triangle's first index. Triangles are appended first, then build makes the tree over them and
// adopt takes ownership of its memory block. Triangles added after a build are missing from the
// tree until build runs again. Tree, primitive and segment queries all read the same two arrays,
// so an id stays valid only while these keep their order.
class tri_soup_geo_t : public cd_geo_t {
 public:
  std::vector<vec_t> vertices;
  std::vector<uint32_t> indices;
  aabb_node_t* root = nullptr;
  void* block = nullptr;
  size_t block_size = 0;
  aabb_node_t bounds{};
  // Neither build nor adopt touches it: it stays zero until a user of the class assigns it.
  cd_sphere_t sphere{};
  int segment_calls = 0;
  // Answers of intersect_segment by id for tests of the iterator's stop codes (0: the real test).
  std::vector<std::pair<uint32_t, int32_t>> forced_answers;

  ~tri_soup_geo_t() override { eng::mem_sys_free(block); }

  // Corners are never shared: the second triangle gets indices 3, 4, 5 even if it repeats points
  // of the first.
  void add_triangle(const vec_t& a, const vec_t& b, const vec_t& c) {
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c});
    indices.insert(indices.end(), {base, base + 1, base + 2});
  }

  bool build(float min_extent, int per_leaf) {
    // Frees the old tree before the new one is built, so a failed build leaves root null and
    // returns false.
    adopt(nullptr, nullptr, 0);
    aabb_tree_t builder(512, 128);
    builder.begin(this, min_extent, per_leaf, nullptr, nullptr, nullptr);
    builder.reserve_items(indices.size() / 3);
    add_items(builder);
    size_t size = 0;
    void* built = nullptr;
    aabb_node_t* tree = builder.build(&size, &built);
    adopt(tree, built, size);
    return root != nullptr;
  }
  // One item per triangle: its id, centre and box.
  template <class builder_t>
  void add_items(builder_t& builder) const {
    // The bound skips an incomplete last triangle: with 7 indices h takes 0 and 3, since 6 + 2 is
    // not below 7.
    for (uint32_t h = 0; h + 2 < indices.size(); h += 3) {
      const vec_t& a = vertices[indices[h]];
      const vec_t& b = vertices[indices[h + 1]];
      const vec_t& c = vertices[indices[h + 2]];
      aabb_item_t* item = builder.add_item();
      item->id = h;
      // The mean of the corners, not the middle of the box: (0,0,0), (3,0,0), (0,3,0) give
      // (1,1,0), while the box's middle is (1.5,1.5,0).
      item->centre = (a + b + c) * 0.33333334f;
      item->min = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
      item->max = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
    }
  }
  // Takes a built tree and its block, freeing the previous one.
  void adopt(aabb_node_t* tree, void* built, size_t size) {
    eng::mem_sys_free(block);
    root = tree;
    block = built;
    block_size = size;
    // Without a tree the bounds keep their previous values.
    if (root) bounds = *root;
  }

  aabb_node_t* get_tree(void**) override { return root; }
  void release_tree(void**) override {}
  void get_primitive(cd_primitive_t* pri, bool resolve) override {
    if (resolve && parent) {
      parent->get_primitive(pri, true);
      return;
    }
    const uint32_t h = pri->id;
    pri->type = cd_pri_triangle;
    pri->vertex_count = 3;
    // These point into the vertices array, so adding a triangle can leave them dangling.
    for (int k = 0; k < 3; ++k) pri->vertices[k] = &vertices[indices[h + k]];
    // Passing the last two corners swapped reverses the normal relative to the stored order.
    if (pri->flags & cd_pri_plane)
      points_compute_equation(pri->plane, *pri->vertices[0], *pri->vertices[2], *pri->vertices[1]);
    if (pri->flags & cd_pri_material) {
      pri->material = -1;
      pri->flags &= ~cd_pri_material;
    }
    if (pri->flags & cd_pri_user) {
      pri->user = -1;
      pri->flags &= ~cd_pri_user;
    }
    if (pri->flags & cd_pri_bounds)
      cd_triangle_bounds(*pri->vertices[0], *pri->vertices[1], *pri->vertices[2], pri->min,
                         pri->max);
  }
  void prefetch_primitives(const uint32_t* ids, uint32_t count) override {
    const size_t n = indices.size();
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t h = ids[i];
      // With 6 indices, id 3 passes and id 4 is skipped, as its third corner would lie past the
      // end.
      if (h + 2 >= n) continue;
      const uint32_t* corner = &indices[h];
      for (int k = 0; k < 3; ++k) __builtin_prefetch(&vertices[corner[k]]);
    }
  }
  void apply_rotation(quat_t) override {}
  const aabb_node_t* get_bounds() override { return &bounds; }
  const cd_sphere_t* get_sphere() override { return &sphere; }
  int32_t intersect_segment(const vec_t& o, const vec_t& d, uint32_t id, float* t,
                            int32_t) override {
    ++segment_calls;
    // The first matching entry wins and no vertex is read, so a forced id need not name an
    // existing triangle. The call has already been counted.
    for (const auto& [forced_id, answer] : forced_answers)
      if (forced_id == id) {
        if (t) *t = 0.5f;
        return answer;
      }
    // The standard test on the triangle looked up here, as get_primitive would give it.
    if (id + 2 >= indices.size()) return 0;
    const uint32_t* corner = &indices[id];
    return segment_test_corners(&vertices[corner[0]], &vertices[corner[1]], &vertices[corner[2]], o,
                                d, t);
  }
};
