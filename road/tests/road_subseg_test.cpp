/*
 * Exercises road_subseg_t, a slot that holds collision geometry as parts laid out in blocks,
 * against a source kept in plain arrays. Free-item tests go through build_free_item, which turns
 * and moves a model into a small block; the grid and triangle tests allocate a part table, place
 * parts in mesh blocks and write vertices, indices and materials by hand. Trees are then asked for
 * with get_part_tree, and triangles are looked up by ids that pack slot, part and index position.
 * The fixture's teardown releases the slot before it checks that both pools have their blocks
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "physics/physics.h"
#include "road/collision/road_subseg.h"
#include "road/road.h"
#include "road/tests/coll_source_fake.h"

namespace {

// A road map and segment server in plain arrays, with the controller's two block pools.
struct fake_source_t : road_test::fake_coll_source_t {
  // Owns the arrays that free_item_model hands out as bare pointers, so the models list must not
  // change while a build is reading a copy.
  struct model_t {
    std::string name;
    std::vector<vec_t> vertices;
    std::vector<uint16_t> indices;
  };
  std::vector<model_t> models;

  fake_source_t() : fake_coll_source_t(4, 8) {}
  // An index outside the list returns false, while a model with empty arrays returns true with
  // zero counts and null pointers. The refusal test needs both answers: model 7 is lacking, model
  // 1 is present but has no collision data.
  bool free_item_model(int32_t m, const char** name, road_coll_copy_t* copy) const override {
    if (m < 0 || m >= static_cast<int32_t>(models.size())) return false;
    const model_t& model = models[m];
    *name = model.name.c_str();
    copy->vertex_count = static_cast<int32_t>(model.vertices.size());
    copy->index_count = static_cast<int32_t>(model.indices.size());
    copy->vertices = model.vertices.empty() ? nullptr : model.vertices.data();
    copy->indices = model.indices.empty() ? nullptr : model.indices.data();
    return true;
  }
  // Returns the new item's index in the map, which is the number build_free_item takes and the
  // part of the key above road_subseg_free_item_key.
  int32_t add_item(int32_t model, vec_t position, vec_t rotation) {
    map_free_item_t item;
    item.model = model;
    item.position = position;
    item.rotation = rotation;
    item.flags = map_free_item_collision;
    items.push_back(item);
    return static_cast<int32_t>(items.size()) - 1;
  }
};

// A quad of two triangles (model units) as a free-item model's collision copy.
fake_source_t::model_t quad_model(const char* name) {
  return {name, {{0, 0, 0}, {100, 0, 0}, {100, 0, 50}, {0, 20, 50}}, {0, 1, 2, 0, 2, 3}};
}

// The five axis values of a point, as the bounds keep them.
std::vector<float> axes(const vec_t& p) {
  // The last two values are the diagonals of the xz plane, halved. For (10, 5, -20) the result is
  // 10, 5, -20, -5, 15.
  return {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
}

class road_subseg_test : public ::testing::Test {
 protected:
  void SetUp() override { host::log_clear(); }
  void TearDown() override {
    // Tests that allocate a part table by hand never build an edge or item, so the key alone would
    // not show that there is something to release; the part count covers them. The release must
    // come before the pool counts below, or blocks still held by the slot would fail them.
    if (seg.key() != -1 || seg.part_count() > 0) seg.release(src);
    EXPECT_EQ(src.mesh.blocks_out(), 0);
    EXPECT_EQ(src.small.blocks_out(), 0);
  }

  // Fills part `part` with a grid of n x n cells (two triangles each) over the xz plane from
  // `origin`, cells of `cell` cm, heights rippled; material of triangle k is 10 + k % 7.
  void grid_part(int32_t part, vec_t origin, int n, float cell) {
    // The part table must have been allocated before this call. The block comes from the mesh
    // pool, so place_part is given that pool's block size as the limit, and the part starts at
    // offset 0.
    void* block = seg.take_block(src);
    ASSERT_NE(block, nullptr);
    // A row of n cells has n + 1 vertices, and each cell has two triangles. For n = 20 that gives
    // 441 vertices and 2400 indices, or 800 triangles.
    const int32_t vertices = (n + 1) * (n + 1);
    const int32_t indices = n * n * 6;
    ASSERT_TRUE(seg.place_part(part, block, true, 0, src.mesh.block_size(), vertices, indices));
    road_subseg_part_t* p = seg.part(part);
    for (int z = 0; z <= n; ++z)
      for (int x = 0; x <= n; ++x) {
        // The ripple stays within 30 of the origin's height and gives one height per (x, z), so a
        // vertical line crosses the grid once.
        const vec_t v{origin.x + x * cell, origin.y + 30.0f * std::sin(0.7f * x + 0.3f * z),
                      origin.z + z * cell};
        p->vertices[z * (n + 1) + x] = v;
        // The vertices are written straight into the part's memory, so the bounds have to be grown
        // here, point by point.
        seg.grow_bounds(part, v);
      }
    int32_t k = 0;
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) {
        // Corners a and b lie on row z, c and d on the next row. With n = 20 the first cell has a
        // = 0, b = 1, c = 21, d = 22, giving the triangles (0, 21, 1) and (1, 21, 22).
        const uint16_t a = static_cast<uint16_t>(z * (n + 1) + x), b = static_cast<uint16_t>(a + 1),
                       c = static_cast<uint16_t>(a + n + 1), d = static_cast<uint16_t>(c + 1);
        const uint16_t tri[6] = {a, c, b, b, c, d};
        // k counts triangles, so the cell's six indices start at k * 3 and k moves on by two for
        // each cell.
        std::memcpy(&p->indices[k * 3], tri, sizeof tri);
        p->materials[k] = 10 + k % 7;
        p->materials[k + 1] = 10 + (k + 1) % 7;
        k += 2;
      }
  }

  fake_source_t src;
  road_subseg_t seg;
};

TEST_F(road_subseg_test, free_item_is_turned_and_moved_into_one_small_block) {
  src.models = {quad_model("bench")};
  const int32_t item = src.add_item(0, {1000, 0, 0}, {0, 90, 0});
  src.add_item(0, {0, 0, 0}, {0, 0, 0});
  ASSERT_TRUE(seg.set_slot_number(9));
  // Building the turned item into a slot that is already built must give the first block back; the
  // count of one small block below shows it.
  ASSERT_TRUE(seg.build_free_item(src, 1));  // a second item first, then the turned one
  ASSERT_TRUE(seg.build_free_item(src, item));

  EXPECT_EQ(seg.key(), road_subseg_free_item_key + item);
  EXPECT_TRUE(seg.holds_free_item());
  ASSERT_EQ(seg.part_count(), 1);
  EXPECT_EQ(src.small.blocks_out(), 1);
  EXPECT_EQ(src.mesh.blocks_out(), 0);
  const road_subseg_part_t* p = seg.part(0);
  ASSERT_NE(p->block, nullptr);
  // A build leaves the tree null; it is made on the first get_part_tree call.
  EXPECT_EQ(p->tree, nullptr);
  ASSERT_EQ(p->vertex_count, 4);
  ASSERT_EQ(p->index_count, 6);
  EXPECT_EQ(reinterpret_cast<char*>(p->vertices), static_cast<char*>(p->block));
  // The indices follow the vertices directly: four vertices of 12 bytes take 48 bytes.
  EXPECT_EQ(reinterpret_cast<char*>(p->indices), static_cast<char*>(p->block) + 48);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p->materials) % 4, 0u);
  EXPECT_EQ(p->materials[0], road_material_item);
  EXPECT_EQ(p->materials[1], road_material_item);
  const uint16_t want_indices[6] = {0, 1, 2, 0, 2, 3};
  EXPECT_EQ(std::memcmp(p->indices, want_indices, sizeof want_indices), 0);

  // A quarter turn about y takes (x, y, z) to (z, y, -x); then the move by (1000, 0, 0).
  map_bounds_t want;
  // The expected bounds are gathered from the expected points, not from the part. Corner (100, 0,
  // 50) lands at (1050, 0, -100), whose diagonal values are 475 and 575.
  for (int32_t i = 0; i < 4; ++i) {
    const vec_t m = src.models[0].vertices[i];
    const vec_t w{1000 + m.z, m.y, -m.x};
    EXPECT_VEC_NEAR(p->vertices[i], w, 1e-3f);
    const std::vector<float> a = axes(w);
    for (int k = 0; k < 5; ++k) {
      want.min[k] = std::min(want.min[k], a[k]);
      want.max[k] = std::max(want.max[k], a[k]);
    }
  }
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(p->bounds.min[k], want.min[k], 1e-3f) << "axis " << k;
    EXPECT_NEAR(p->bounds.max[k], want.max[k], 1e-3f) << "axis " << k;
  }
  // Written-out numbers check the two diagonals without going through axes(), so an error in that
  // helper cannot hide itself.
  EXPECT_NEAR(p->bounds.min[4], 500.0f, 1e-3f);  // (x - z) / 2 of (1000, 0, 0)
  EXPECT_NEAR(p->bounds.max[3], 525.0f, 1e-3f);  // (x + z) / 2 of (1050, 0, 0)
  EXPECT_TRUE(host::log_lines().empty());
}

TEST_F(road_subseg_test, refused_free_items_leave_the_slot_empty_and_allocate_nothing) {
  fake_source_t::model_t big{"tower", std::vector<vec_t>(300),
                             std::vector<uint16_t>(300)};  // 3600 + 600 + 400 bytes
  fake_source_t::model_t stray = quad_model("stray");
  // The quad has vertices 0 to 3, so index 4 is the first one out of range.
  stray.indices[4] = 4;
  src.models = {quad_model("bench"), {"ghost", {}, {}}, big, stray};
  struct case_t {
    int32_t model;
    const char* log;  // null: silent
  } cases[] = {
      {-1, nullptr},
      {1, "Freeitem ghost has no 'zcoll' part!"},
      {7, "lacks"},
      {2, "a small block holds 4096"},
      {3, "names vertex 4 of 4"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.model);
    host::log_clear();
    // Each case starts from a slot that holds a good item, so a refusal also has to drop what was
    // there before.
    ASSERT_TRUE(seg.build_free_item(
        src, src.add_item(0, {0, 0, 0}, {0, 0, 0})));  // a built slot is rebuilt
    // The model of the same map item is changed after the build. The second call therefore asks
    // for the key the slot already holds and must still read the map again.
    src.items.back().model = c.model;
    EXPECT_FALSE(seg.build_free_item(src, static_cast<int32_t>(src.items.size()) - 1));
    EXPECT_EQ(seg.key(), -1);
    EXPECT_EQ(seg.part_count(), 0);
    EXPECT_EQ(src.small.blocks_out(), 0);
    if (c.log)
      EXPECT_TRUE(host::log_contains(c.log));
    else
      EXPECT_TRUE(host::log_lines().empty());
  }
  EXPECT_FALSE(seg.build_free_item(src, 99));
  EXPECT_TRUE(host::log_contains("free item 99 is not in the map"));
}

TEST_F(road_subseg_test, single_triangle_tree_is_one_leaf_with_the_triangle_bounds_grown_by_one) {
  ASSERT_TRUE(seg.set_slot_number(127));
  // The triangle goes into part 2 and leaves the lower parts unplaced, so the part byte of its id
  // is not zero.
  ASSERT_TRUE(seg.alloc_parts(3));
  void* block = seg.take_block(src);
  ASSERT_TRUE(seg.place_part(2, block, true, 0, src.mesh.block_size(), 3, 3));
  road_subseg_part_t* p = seg.part(2);
  const vec_t v[3] = {{10, 5, -20}, {-40, 0, 30}, {70, -15, 0}};
  std::memcpy(p->vertices, v, sizeof v);
  const uint16_t idx[3] = {2, 0, 1};
  std::memcpy(p->indices, idx, sizeof idx);
  p->materials[0] = road_material_wall;

  aabb_node_t* root = seg.get_part_tree(2);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(seg.get_part_tree(2), root);  // built once
  EXPECT_EQ(p->tree, root);
  EXPECT_EQ(p->tree_block, static_cast<void*>(root));
  EXPECT_EQ(aabb_leaf_size(1), size_t{64});
  ASSERT_TRUE(root->is_leaf());
  ASSERT_EQ(root->leaf_count(), 1);
  // An id keeps the index position in the low 16 bits, the part in the next 8 and the slot in the
  // top 8. Position 0 of part 2 in slot 127 is 0x7F020000.
  EXPECT_EQ(root->leaf_ids()[0], 0u | 2u << 16 | 127u << 24);
  // The diagonal values of the three points are (-5, 15), (-5, -35) and (35, 35), which gives the
  // last two entries of both rows. The tree widens each side by one unit.
  const float want_min[5] = {-40, -15, -20, -5, -35};
  const float want_max[5] = {70, 5, 30, 35, 35};
  for (int k = 0; k < 5; ++k) {
    EXPECT_FLOAT_EQ(root->lo(k), want_min[k] - 1.0f) << "axis " << k;
    EXPECT_FLOAT_EQ(root->hi(k), want_max[k] + 1.0f) << "axis " << k;
  }
  // Parts without triangles have no tree.
  ASSERT_TRUE(
      seg.place_part(1, block, false, road_subseg_part_bytes(3, 3), src.mesh.block_size(), 0, 0));
  EXPECT_EQ(seg.get_part_tree(1), nullptr);
}

TEST_F(road_subseg_test, part_trees_find_every_triangle_with_its_material) {
  ASSERT_TRUE(seg.set_slot_number(42));
  ASSERT_TRUE(seg.alloc_parts(2));
  // The first grid spans x from 0 to 3000 and the second starts at 3100. They do not overlap from
  // above, so a vertical segment can meet the triangles of one part alone.
  grid_part(0, {0, 0, 0}, 20, 150.0f);
  grid_part(1, {3100, 100, -500}, 12, 333.0f);

  for (int32_t part = 0; part < 2; ++part) {
    const road_subseg_part_t* p = seg.part(part);
    // Every triangle is in exactly one leaf of at most two, and the leaf holds its vertices.
    std::vector<int> seen(static_cast<size_t>(p->index_count / 3), 0);
    std::vector<const aabb_node_t*> stack{seg.get_part_tree(part)};
    while (!stack.empty()) {
      const aabb_node_t* n = stack.back();
      stack.pop_back();
      if (!n->is_leaf()) {
        stack.push_back(n->left_child());
        stack.push_back(n->right_child());
        continue;
      }
      ASSERT_LE(n->leaf_count(), 2);
      for (uint16_t i = 0; i < n->leaf_count(); ++i) {
        const uint32_t id = n->leaf_ids()[i];
        ASSERT_EQ(road_feature_slot(id), 42u);
        ASSERT_EQ(road_feature_part(id), static_cast<uint32_t>(part));
        // The position in an id counts indices, not triangles, hence the division by three.
        ++seen[road_feature_position(id) / 3];
        const vec_t* v[3];
        ASSERT_TRUE(seg.get_triangle(id, v, nullptr));
        for (const vec_t* c : v) {
          const std::vector<float> a = axes(*c);
          for (int k = 0; k < 5; ++k) ASSERT_TRUE(a[k] >= n->lo(k) && a[k] <= n->hi(k));
        }
      }
    }
    for (int s : seen) ASSERT_EQ(s, 1);

    // A vertical segment through each triangle's centroid finds that triangle and its material.
    for (int32_t pos = 0; pos < p->index_count; pos += 3) {
      const vec_t* v[3];
      int32_t material = 0;
      const uint32_t id =
          road_feature_id(42, static_cast<uint32_t>(part), static_cast<uint32_t>(pos));
      ASSERT_TRUE(seg.get_triangle(id, v, &material));
      // Division and remainder run from left to right: position 24 is triangle 8, whose material
      // is 10 + 8 % 7 = 11.
      EXPECT_EQ(material, 10 + pos / 3 % 7);
      const vec_t c = (*v[0] + *v[1] + *v[2]) * (1.0f / 3.0f);
      float t = 0;
      uint32_t hit = 0;
      // The segment runs from 500 above the centroid to 500 below it, so the hit lies halfway, at
      // t = 0.5.
      ASSERT_TRUE(seg.intersect_segment(c + vec_t{0, 500, 0}, c - vec_t{0, 500, 0}, &t, &hit));
      ASSERT_EQ(hit, id);
      EXPECT_NEAR(t, 0.5f, 1e-3f);
    }
  }
}

TEST_F(road_subseg_test, segment_test_agrees_with_a_walk_over_all_triangles) {
  ASSERT_TRUE(seg.alloc_parts(2));
  grid_part(0, {0, 0, 0}, 16, 200.0f);
  // This grid lies over the first one, from 1000 to 3500 on both axes, so a segment can cross both
  // parts and the nearer hit has to win.
  grid_part(1, {1000, 40, 1000}, 10, 250.0f);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> xz(-300.0f, 3800.0f), y(-200.0f, 250.0f);
  int hits = 0;
  for (int n = 0; n < 300; ++n) {
    const vec_t a{xz(rng), y(rng), xz(rng)}, b{xz(rng), y(rng), xz(rng)};
    // Starts beyond the end of the segment, so a value of at most 1 after the walk means that
    // something was hit.
    float best = 2.0f;
    for (int32_t part = 0; part < 2; ++part) {
      const road_subseg_part_t* p = seg.part(part);
      for (int32_t pos = 0; pos < p->index_count; pos += 3) {
        float t;
        const vec_t& v0 = p->vertices[p->indices[pos]];
        const vec_t& v1 = p->vertices[p->indices[pos + 1]];
        const vec_t& v2 = p->vertices[p->indices[pos + 2]];
        // The direction passed is the whole of b - a, which makes t a fraction of the segment;
        // hits before a or past b are dropped here.
        if (segment_tri_intersect(v0, v1, v2, a, b - a, t) && t >= 0 && t <= 1 && t < best)
          best = t;
      }
    }
    float t = -1;
    uint32_t id = 0;
    const bool hit = seg.intersect_segment(a, b, &t, &id);
    ASSERT_EQ(hit, best <= 1.0f) << "segment " << n;
    if (hit) {
      ++hits;
      EXPECT_FLOAT_EQ(t, best);
    }
  }
  EXPECT_GT(hits, 20);  // the sample reaches the grids
}

TEST_F(road_subseg_test, feature_ids_outside_the_data_are_refused) {
  ASSERT_TRUE(seg.alloc_parts(2));
  grid_part(0, {0, 0, 0}, 2, 100.0f);  // 24 indices
  // Cuts the table from two parts to one, so part 1 in the list below lies beyond the count
  // although it was allocated.
  ASSERT_TRUE(seg.set_part_count(1));
  // In order: a part past the count, a position just past the 24 indices, a position that is not
  // the start of a triangle, and a part far outside the table.
  const uint32_t bad[] = {road_feature_id(0, 1, 0), road_feature_id(0, 0, 24),
                          road_feature_id(0, 0, 4), road_feature_id(0, 9, 0)};
  for (uint32_t id : bad) {
    const vec_t* v[3];
    EXPECT_FALSE(seg.get_triangle(id, v, nullptr)) << std::hex << id;
  }
  const vec_t* v[3];
  EXPECT_TRUE(seg.get_triangle(road_feature_id(0, 0, 21), v, nullptr));
  // A triangle that names a vertex beyond the part stays out of the tree.
  seg.part(0)->indices[4] = 60;
  host::log_clear();
  // Index 4 belongs to the triangle at position 3, and the part has 9 vertices, so vertex 60 does
  // not exist. The tree is still built from the other seven triangles.
  EXPECT_FALSE(seg.get_triangle(road_feature_id(0, 0, 3), v, nullptr));
  ASSERT_NE(seg.get_part_tree(0), nullptr);
  EXPECT_TRUE(host::log_contains("1 triangles name vertices outside the part"));
}

TEST_F(road_subseg_test, limits_of_ids_indices_and_blocks_are_refused_with_a_log_line) {
  EXPECT_FALSE(seg.set_slot_number(256));
  EXPECT_FALSE(seg.set_slot_number(-1));
  EXPECT_TRUE(seg.set_slot_number(255));
  EXPECT_FALSE(seg.alloc_parts(0));
  EXPECT_FALSE(seg.alloc_parts(257));
  ASSERT_TRUE(seg.alloc_parts(256));
  EXPECT_FALSE(seg.alloc_parts(1));  // a table is present
  EXPECT_FALSE(seg.set_part_count(257));
  // Large enough that the cases at the count limits are refused for their counts and not for lack
  // of space. It belongs to no pool, so the parts are placed with the flag false.
  static char big[1 << 20];
  // Indices are 16 bits wide, so 65536 vertices are the most that can be named. A part of 100
  // vertices and 300 indices takes 1200 + 600 + 400 = 2200 bytes: it fits when it ends exactly at
  // the block's end and is refused when it starts four bytes later. Offset 2 is refused although
  // there is space.
  struct case_t {
    int32_t part, vertices, indices;
    size_t offset, block;
    bool ok;
  } cases[] = {
      {255, 65536, 0, 0, sizeof big, true},      {255, 65537, 0, 0, sizeof big, false},
      {0, 1, 65535, 0, sizeof big, true},        {0, 1, 65538, 0, sizeof big, false},
      {256, 3, 3, 0, sizeof big, false},         {0, -1, 3, 0, sizeof big, false},
      {0, 3, 3, 2, sizeof big, false},           {0, 100, 300, 65536 - 2200, 65536, true},
      {0, 100, 300, 65536 - 2196, 65536, false}, {0, 3, 3, 70000, 65536, false},
  };
  for (const case_t& c : cases) {
    host::log_clear();
    EXPECT_EQ(seg.place_part(c.part, big, false, c.offset, c.block, c.vertices, c.indices), c.ok)
        << c.part << " " << c.vertices << " " << c.indices << " " << c.offset;
    EXPECT_EQ(host::log_lines().empty(), c.ok);
  }
  // Ids of the last slot and part keep their bytes apart.
  EXPECT_EQ(road_feature_id(255, 255, 65535), 0xffffffffu);
  EXPECT_EQ(road_feature_part(road_feature_id(3, 255, 0)), 255u);
  EXPECT_EQ(road_feature_slot(road_feature_id(3, 255, 0)), 3u);
  seg.free_parts(src);
  EXPECT_EQ(seg.part_count(), 0);
}

TEST_F(road_subseg_test, release_gives_trees_and_blocks_back_and_the_slot_is_reused) {
  src.models = {quad_model("bench")};
  ASSERT_TRUE(seg.build_free_item(src, src.add_item(0, {0, 0, 0}, {0, 0, 0})));
  // Asks for the tree so that the release below has a tree to give back as well as a block.
  ASSERT_NE(seg.get_part_tree(0), nullptr);
  seg.ref_count = 2;
  seg.release(src);
  EXPECT_EQ(seg.key(), -1);
  EXPECT_EQ(seg.part_count(), 0);
  EXPECT_EQ(seg.ref_count, 2);  // the owner keeps its own count
  EXPECT_EQ(src.small.blocks_out(), 0);
  seg.release(src);  // twice is harmless

  // A slot that held a free item gives its small block back to the small pool when an edge is
  // built into it, even though the edge's parts come from the mesh pool.
  ASSERT_TRUE(seg.build_free_item(src, src.add_item(0, {5, 0, 5}, {0, 0, 0})));
  map_edge_t road;
  road.model = 0;
  src.edges = {road, map_edge_t{}};
  host::log_clear();
  // The edge is refused, yet the slot has already let go of the free item it held: the key is
  // cleared and the small block is back.
  EXPECT_FALSE(seg.build_edge(src, 0));
  EXPECT_TRUE(host::log_contains("names road model 0, which the segment server lacks"));
  EXPECT_EQ(src.small.blocks_out(), 0);
  EXPECT_EQ(src.mesh.blocks_out(), 0);
  EXPECT_EQ(seg.key(), -1);
  EXPECT_FALSE(seg.holds_free_item());

  host::log_clear();
  EXPECT_FALSE(seg.build_edge(src, 1));  // model -1: nothing, silently
  EXPECT_TRUE(host::log_lines().empty());
  src.edges[1].kind = 9;
  // Edge 1 still has model -1, which was silent before. The log line for kind 9 shows that the
  // kind is checked before the missing model ends the build.
  EXPECT_FALSE(seg.build_edge(src, 1));
  EXPECT_TRUE(host::log_contains("unknown kind 9"));
  EXPECT_FALSE(seg.build_edge(src, 5));
  EXPECT_TRUE(host::log_contains("edge 5 is not in the map"));
}

TEST(road_subseg_lifetime, a_slot_destroyed_while_built_says_so_and_frees_its_own_memory) {
  host::log_clear();
  // The source is declared outside the inner block, so it outlives the slot that holds one of its
  // blocks.
  fake_source_t src;
  src.models = {quad_model("bench")};
  src.add_item(0, {0, 0, 0}, {0, 0, 0});
  {
    road_subseg_t seg;
    ASSERT_TRUE(seg.build_free_item(src, 0));
    ASSERT_NE(seg.get_part_tree(0), nullptr);
  }
  EXPECT_TRUE(host::log_contains("destroyed while it holds key 500000000"));
}

TEST(road_subseg_lerp, lerp_runs_from_a_to_b) {
  const vec_t a{1, 2, 3}, b{11, -2, 7};
  EXPECT_EQ(vec_lerp(a, b, 0.0f), a);
  EXPECT_EQ(vec_lerp(a, b, 1.0f), b);
  // A quarter of the way gives 1 + 2.5, 2 - 1 and 3 + 1. These values are exact in a float, so
  // plain equality is enough.
  EXPECT_EQ(vec_lerp(a, b, 0.25f), (vec_t{3.5f, 1.0f, 4.0f}));
}

}  // namespace
