// Collision triangles of city roads: the template stretched over the edge, the street lamps of
// both sides at their distances, the 1,000-vertex and 3,000-index areas, refused templates.
#include <gtest/gtest.h>

#include <vector>

#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "road/collision/road_subseg.h"
#include "road/segserver/seg_server.h"
#include "road/tests/coll_source_fake.h"
#include "road/tests/subseg_build_fixture.h"

namespace {

// A lamp's collision copy in plain arrays: `triangles` triangles over `vertices` vertices, the
// first vertex at the lamp's foot.
struct lamp_mesh_t {
  std::vector<vec_t> positions;
  std::vector<uint16_t> indices;
  lamp_mesh_t(int32_t vertices, int32_t triangles, float height) {
    for (int32_t v = 0; v < vertices; ++v)
      positions.push_back({static_cast<float>(v % 2) * 10.0f, v == 1 ? height : 0, 0});
    for (int32_t t = 0; t < triangles; ++t) indices.insert(indices.end(), {0, 1, 2});
  }
  seg_coll_copy_t copy() {
    return {static_cast<int32_t>(positions.size()), static_cast<int32_t>(indices.size()),
            positions.data(), indices.data()};
  }
};

struct source_t : road_test::fake_coll_source_t {
  source_t() : fake_coll_source_t(4, 4) {
    set_template();
    set_lamps(3, 1);
  }
  // Template strip across the road from x = -450 to 450, at the front (fraction 0) and the back.
  void set_template() {
    positions = {{-450, 0, 0}, {450, 0, 0}, {-450, 20, 0}, {450, 20, 0}};
    fractions = {0, 0, 1, 1};
    indices = {0, 1, 2, 2, 1, 3};
    refresh();
  }
  void refresh() {
    road.coll = seg_mesh_part_t{};
    road.coll.positions = positions.data();
    road.coll.fractions = fractions.data();
    road.coll.indices = indices.data();
    road.coll.vertex_count = static_cast<int32_t>(positions.size());
    road.coll.index_count = static_cast<int32_t>(indices.size());
  }
  void set_lamps(int32_t vertices, int32_t triangles) {
    left_mesh = lamp_mesh_t(vertices, triangles, 500);
    right_mesh = lamp_mesh_t(vertices, triangles, 600);
    lamps[0] = seg_city_lamp_t{};
    lamps[1] = seg_city_lamp_t{};
    lamps[0].coll = left_mesh.copy();
    lamps[1].coll = right_mesh.copy();
  }
  const seg_road_def_t* city_road_def(int32_t m) const override { return m == 0 ? &road : nullptr; }
  const seg_city_lamp_t* city_lamp(int32_t i) const override {
    return i == 0 || i == 1 ? &lamps[i] : nullptr;
  }
  // A city road from (0, 0, 0) running `length` towards -z; left lamp 0, right lamp 1 unless set.
  int32_t add_edge(float length, int32_t left_lamp = 0, int32_t right_lamp = 1) {
    nodes.clear(), edges.clear();
    map_node_t a, b;
    a.direction = b.direction = {0, 0, -1};
    b.position = {0, 0, -length};
    nodes = {a, b};
    map_edge_t e;
    e.kind = map_edge_city_road;
    e.model = 0;
    e.length = length;
    e.node[0] = 0, e.node[1] = 1;
    e.fields[map_field_left_lamps] = left_lamp;
    e.fields[map_field_right_lamps] = right_lamp;
    edges.push_back(e);
    return 0;
  }

  std::vector<vec_t> positions;
  std::vector<float> fractions;
  std::vector<uint16_t> indices;
  seg_road_def_t road{};
  lamp_mesh_t left_mesh{0, 0, 0}, right_mesh{0, 0, 0};
  seg_city_lamp_t lamps[2]{};
};

class city_road_build : public subseg_test::build_test<source_t> {
 protected:
  // Lamp feet (first vertex of each lamp after the template's vertices), in the order added.
  std::vector<vec_t> lamp_feet() const {
    std::vector<vec_t> feet;
    const road_subseg_part_t& p = *seg.part(0);
    const int32_t lamp_vertices = src.lamps[0].coll.vertex_count;
    for (int32_t v = src.road.coll.vertex_count; v < p.vertex_count; v += lamp_vertices)
      feet.push_back(p.vertices[v]);
    return feet;
  }
};

TEST_F(city_road_build, lamps_stand_at_their_distances_on_both_sides) {
  struct case_t {
    float length;
    std::vector<float> left, right;  // distances in the order added
  };
  const case_t cases[] = {
      {10000, {5000, 1000, 9000}, {3000, 7000}},
      {3000, {1500}, {}},
      {20000, {10000, 6000, 2000, 14000, 18000}, {8000, 4000, 12000, 16000}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.length);
    ASSERT_TRUE(seg.build_edge(src, src.add_edge(c.length)));
    ASSERT_EQ(seg.part_count(), 1);
    const road_subseg_part_t& p = *seg.part(0);
    const size_t lamps = c.left.size() + c.right.size();
    EXPECT_EQ(p.vertex_count, static_cast<int32_t>(4 + 3 * lamps));
    EXPECT_EQ(p.index_count, static_cast<int32_t>(6 + 3 * lamps));
    const std::vector<vec_t> feet = lamp_feet();
    ASSERT_EQ(feet.size(), lamps);
    // Heading -z the side vector is +x: left lamps stand at x = -1300, right ones at +1300.
    for (size_t i = 0; i < lamps; ++i) {
      const bool left = i < c.left.size();
      const float s = left ? c.left[i] : c.right[i - c.left.size()];
      EXPECT_VEC_NEAR(feet[i], {left ? -1300.0f : 1300.0f, 0, -s}, 0.01f);
    }
    // Each lamp's indices are raised by the vertices before it; its triangle carries material 5.
    for (size_t i = 0; i < lamps; ++i) {
      const int32_t first = static_cast<int32_t>(4 + 3 * i);
      EXPECT_EQ(p.indices[6 + 3 * i], first);
      EXPECT_EQ(p.indices[6 + 3 * i + 1], first + 1);
      EXPECT_EQ(p.materials[2 + i], road_material_item);
    }
    // The lamp's top keeps its height, unrotated.
    if (!c.left.empty()) {
      EXPECT_EQ(p.vertices[5].y, 500.0f);
    }
    seg.release(src);
  }
  EXPECT_FALSE(host::log_contains("ERROR"));
}

TEST_F(city_road_build, the_template_spans_the_edge_between_the_side_vectors_of_its_nodes) {
  src.add_edge(10000, -1, -1);
  // Side vectors are not normalised: d0 = (0, 0, -2) gives (2, 0, 0), d1 = (1, 0, -1) gives (1, 0,
  // 1).
  src.nodes[0].direction = {0, 0, -2};
  src.nodes[1].direction = {1, 0, -1};
  src.fractions = {0, 0.5f, 1, 0.25f};
  src.refresh();
  ASSERT_TRUE(seg.build_edge(src, 0));
  const road_subseg_part_t& p = *seg.part(0);
  ASSERT_EQ(p.vertex_count, 4);
  // (x, y, f) -> A + f (B - A), A = P0 - x U0 + (0, y, 0), B = P1 - x U1 + (0, y, 0).
  EXPECT_VEC_NEAR(p.vertices[0], {900, 0, 0}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[1], {(-900 - 450) / 2.0f, 0, (-10000 - 450) / 2.0f}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[2], {450, 20, -9550}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[3], {-900 + 0.25f * (900 - 450), 20, 0.25f * (-10450)}, 0.01f);
  const uint16_t expected[] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.indices[i], expected[i]);
  EXPECT_EQ(p.materials[0], road_material_city_road);
  EXPECT_EQ(p.materials[1], road_material_city_road);
  // Fixed places in the block; the block belongs to the part.
  EXPECT_EQ(static_cast<void*>(p.vertices), p.block);
  EXPECT_EQ(reinterpret_cast<char*>(p.indices) - static_cast<char*>(p.block), 12000);
  EXPECT_EQ(reinterpret_cast<char*>(p.materials) - static_cast<char*>(p.block), 18000);
  EXPECT_EQ(p.bounds.min[0], -787.5f);
  EXPECT_EQ(p.bounds.max[0], 900.0f);
  EXPECT_EQ(p.bounds.max[1], 20.0f);
  EXPECT_EQ(p.bounds.min[2], -9550.0f);
}

TEST_F(city_road_build, lamps_that_would_overflow_the_vertex_or_index_area_are_left_out) {
  struct case_t {
    const char* name;
    int32_t vertices, triangles;
    int32_t expected_lamps;
  };
  const case_t cases[] = {
      // 4 + 3 x 300 = 904; a fourth lamp would reach 1,204.
      {"vertices", 300, 1, 3},
      // 4 + 3 x 332 = 1000 is not below 1,000: only two.
      {"exactly a thousand", 332, 1, 2},
      // 6 + 2 x 999 = 2,004 indices; a third lamp would need 3,003 of the 3,000 places.
      {"indices", 3, 333, 2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    src.set_lamps(c.vertices, c.triangles);
    ASSERT_TRUE(seg.build_edge(src, src.add_edge(10000)));
    const road_subseg_part_t& p = *seg.part(0);
    EXPECT_EQ(p.vertex_count, 4 + c.vertices * c.expected_lamps);
    EXPECT_EQ(p.index_count, 6 + 3 * c.triangles * c.expected_lamps);
    EXPECT_LT(p.vertex_count, 1000);
    EXPECT_LE(p.index_count, 3000);
    for (int32_t i = 0; i < p.index_count; ++i) ASSERT_LT(p.indices[i], p.vertex_count);
    // All of them are left lamps (the first side), at 5,000, 1,000 and 9,000.
    EXPECT_VEC_NEAR(p.vertices[4], {-1300, 0, -5000}, 0.01f);
    seg.release(src);
  }
}

TEST_F(city_road_build, malformed_templates_and_lamps_are_refused_with_a_log_line) {
  struct case_t {
    const char* name;
    void (*spoil)(source_t&);
    const char* log;
  };
  const case_t cases[] = {
      {"index beyond the vertices", [](source_t& s) { s.indices[5] = 9; }, "is malformed"},
      {"partial triangle", [](source_t& s) { s.indices.pop_back(); }, "is malformed"},
      {"no fractions", [](source_t& s) { s.fractions.clear(); }, "is malformed"},
      {"too many vertices",
       [](source_t& s) {
         s.positions.resize(1001, {0, 0, 0});
         s.fractions.resize(1001, 0.0f);
       },
       "a city road holds 1000 and 3000"},
      {"too many indices", [](source_t& s) { s.indices.resize(3003, 0); },
       "a city road holds 1000 and 3000"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    host::log_clear();
    src.set_template();
    c.spoil(src);
    src.refresh();
    if (src.fractions.empty()) src.road.coll.fractions = nullptr;
    EXPECT_FALSE(seg.build_edge(src, src.add_edge(10000)));
    EXPECT_TRUE(host::log_contains(c.log));
    EXPECT_EQ(seg.key(), -1);
    EXPECT_EQ(seg.part_count(), 0);
    EXPECT_EQ(src.mesh.blocks_out(), 0);
  }
  // A lamp whose indices name missing vertices is left out; the road is still built.
  src.set_template();
  src.set_lamps(3, 1);
  src.right_mesh.indices[2] = 7;
  src.lamps[1].coll = src.right_mesh.copy();
  host::log_clear();
  ASSERT_TRUE(seg.build_edge(src, src.add_edge(10000)));
  EXPECT_TRUE(host::log_contains("collision part of lamp 1 is malformed"));
  EXPECT_EQ(seg.part(0)->vertex_count, 4 + 3 * 3);
}

TEST_F(city_road_build, model_minus_one_builds_nothing_and_says_nothing) {
  src.add_edge(10000);
  src.edges[0].model = -1;
  EXPECT_FALSE(seg.build_edge(src, 0));
  EXPECT_EQ(seg.part_count(), 0);
  EXPECT_EQ(src.mesh.blocks_out(), 0);
  EXPECT_FALSE(host::log_contains("ERROR"));
}

}  // namespace
