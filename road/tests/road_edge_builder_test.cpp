// Collision triangles of road edges: slices, railings with their pieces, terrain strips with
// their walls, the division into parts, and templates that cannot be built.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "road/collision/road_subseg.h"
#include "road/segserver/seg_server.h"
#include "road/tests/coll_source_fake.h"

namespace {

// A mesh part in plain arrays.
struct mesh_t {
  std::vector<vec_t> positions;
  std::vector<float> fractions;
  std::vector<int32_t> seams;
  std::vector<uint16_t> indices;
  std::vector<uint16_t> values;
  int32_t unique = 0;
  seg_mesh_part_t part() {
    seg_mesh_part_t p{};
    p.positions = positions.data();
    p.fractions = fractions.data();
    p.seams = seams.empty() ? nullptr : seams.data();
    p.indices = indices.data();
    p.triangle_values = values.empty() ? nullptr : values.data();
    p.vertex_count = static_cast<int32_t>(positions.size());
    p.index_count = static_cast<int32_t>(indices.size());
    p.unique_count = unique;
    return p;
  }
};

// A strip of two vertices across at the front face (fraction 0) and two at the back (fraction 1),
// the back ones numbered 0 and 1 as seam partners, as the template loader makes them.
mesh_t strip(float x0, float x1, float y0, float y1, float length) {
  mesh_t m;
  m.positions = {{x0, y0, 0}, {x1, y1, 0}, {x0, y0, length}, {x1, y1, length}};
  m.fractions = {0, 0, 1, 1};
  m.seams = {2, 3, 0, 1};
  m.indices = {0, 1, 2, 2, 1, 3};
  m.values = {7, 8};
  m.unique = 2;
  return m;
}

// A one-triangle railing piece.
mesh_t piece(float y) {
  mesh_t m;
  m.positions = {{0, 0, 0}, {0, y, 0}, {10, 0, 500}};
  m.fractions = {0, 0, 1};
  m.indices = {0, 1, 2};
  return m;
}

constexpr float road_half = 450.0f;  // collision template
constexpr float render_half = 350.0f;
constexpr float template_length = 1000.0f;
constexpr float flat_height = 50.0f;

struct source_t : road_test::fake_coll_source_t {
  source_t() : fake_coll_source_t(8, 4) {
    coll = strip(-road_half, road_half, 0, 0, template_length);
    road.coll = coll.part();
    road.coll_length = template_length;
    road.coll_corners[0] = 2, road.coll_corners[1] = 0, road.coll_corners[2] = 3,
    road.coll_corners[3] = 1;
    road.left_x = -render_half, road.right_x = render_half, road.left_y = 0, road.right_y = 0;
    rail_main = strip(0, 0, 0, 80, template_length);
    rail_begin = piece(60);
    rail_end = piece(70);
    for (seg_railing_def_t* r : {&rails[0], &rails[1]}) {
      *r = seg_railing_def_t{};
      r->models[0].coll = rail_main.part();
      r->models[1].coll = rail_begin.part();
      r->models[2].coll = rail_end.part();
    }
    for (float& h : profile) h = flat_height;
  }
  const float* terrain_profile(int32_t i) const override { return i == 0 ? profile : nullptr; }
  const seg_road_def_t* road_def(int32_t m) const override { return m == 0 ? &road : nullptr; }
  const seg_railing_def_t* railing_def(int32_t m) const override {
    return m == 0 || m == 1 ? &rails[m] : nullptr;
  }
  // A straight road edge from the last node (or the origin) running `length` towards -z.
  int32_t add_edge(float length, int32_t right_rail = -1, int32_t left_rail = -1) {
    if (nodes.empty()) nodes.push_back(node_at({0, 0, 0}));
    const int32_t from = static_cast<int32_t>(nodes.size()) - 1;
    nodes.push_back(node_at(nodes[from].position + vec_t{0, 0, -length}));
    map_edge_t e;
    e.kind = map_edge_road;
    e.model = 0;
    e.length = length;
    e.node[0] = from;
    e.node[1] = from + 1;
    e.fields[map_field_right_railing_model] = right_rail;
    e.fields[map_field_left_railing_model] = left_rail;
    e.fields[map_field_left_profile] = 0;
    e.fields[map_field_right_profile] = 0;
    map_edge_set_field_float(e, map_field_left_coefficient, 1.0f);
    map_edge_set_field_float(e, map_field_right_coefficient, 1.0f);
    e.fields[map_field_left_quads] = 4;
    e.fields[map_field_right_quads] = 4;
    e.fields[map_field_flags] = 2 << 4 | 2 << 8;  // no noise on either side
    edges.push_back(e);
    const auto index = static_cast<int32_t>(edges.size()) - 1;
    nodes[from].forward_edge = index;
    nodes[from + 1].back_edge = index;
    return index;
  }
  static map_node_t node_at(const vec_t& p) {
    map_node_t n;
    n.position = p;
    n.direction = {0, 0, -1};
    return n;
  }

  mesh_t coll, rail_main, rail_begin, rail_end;
  seg_road_def_t road{};
  seg_railing_def_t rails[2];
  float profile[32];
};

class road_edge_build : public ::testing::Test {
 protected:
  void SetUp() override {
    host::log_clear();
    seg.set_slot_number(9);
  }
  void TearDown() override {
    seg.release(src);
    EXPECT_EQ(src.mesh.blocks_out(), 0);
  }
  // Every index of every part names a vertex of its part, and every vertex lies in the part's
  // bounds.
  void expect_parts_sound() {
    for (int32_t p = 0; p < seg.part_count(); ++p) {
      const road_subseg_part_t& part = *seg.part(p);
      EXPECT_LE(road_subseg_part_bytes(part.vertex_count, part.index_count), 65536u);
      for (int32_t i = 0; i < part.index_count; ++i)
        ASSERT_LT(part.indices[i], part.vertex_count) << p << " " << i;
      for (int32_t i = 0; i < part.index_count; i += 3) {
        float axes[cd_axes];
        cd_point_axes(part.vertices[part.indices[i]], axes);
        for (int a = 0; a < cd_axes; ++a)
          EXPECT_TRUE(axes[a] >= part.bounds.min[a] && axes[a] <= part.bounds.max[a]);
      }
    }
  }
  source_t src;
  road_subseg_t seg;
};

TEST_F(road_edge_build, vertex_and_index_counts_follow_the_steps_railings_and_pieces) {
  struct case_t {
    const char* name;
    float length;
    int32_t right, left;
    int32_t steps, vertices, indices;
  };
  // Road group n + m(J - 1), six strip points per cross-section, 30 strip indices per step; a
  // railing with both pieces: main vertices + 2 (J - 3) + 3 + 3, main indices (J - 2) + 3 + 3.
  const case_t cases[] = {
      {"3.5 lengths, no railings", 3500, -1, -1, 4, 4 + 2 * 3 + 12 * 5, 4 * 6 + 60 * 4},
      {"exact length", 4000, -1, -1, 4, 4 + 2 * 3 + 12 * 5, 4 * 6 + 60 * 4},
      {"right railing with both pieces", 3500, 0, -1, 4, 70 + (4 + 2 * 1 + 6), 264 + (6 * 2 + 6)},
      {"both railings", 5000, 0, 1, 5, (4 + 2 * 4 + 12 * 6) + 2 * (4 + 2 * 2 + 6),
       (5 * 6 + 60 * 5) + 2 * (6 * 3 + 6)},
      {"one step: both pieces, room for one main slice", 800, 0, -1, 1, (4 + 12 * 2) + (4 + 6),
       (6 + 60) + 6},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    src.edges.clear(), src.nodes.clear();
    const int32_t e = src.add_edge(c.length, c.right, c.left);
    ASSERT_TRUE(seg.build_edge(src, e));
    EXPECT_EQ(seg.key(), e);
    EXPECT_EQ(seg.section_count, c.steps);
    ASSERT_EQ(seg.part_count(), 1);
    EXPECT_EQ(seg.part(0)->vertex_count, c.vertices);
    EXPECT_EQ(seg.part(0)->index_count, c.indices);
    expect_parts_sound();
    seg.release(src);
  }
  EXPECT_FALSE(host::log_contains("ERROR"));
}

TEST_F(road_edge_build, the_road_is_bent_along_the_curve_and_ends_exactly_at_the_end_node) {
  const int32_t e = src.add_edge(3500);
  ASSERT_TRUE(seg.build_edge(src, e));
  const road_subseg_part_t& p = *seg.part(0);
  // Template x grows to the left: x = -450 lands on the right (+x when heading -z).
  EXPECT_VEC_NEAR(p.vertices[0], {road_half, 0, 0}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[1], {-road_half, 0, 0}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[2], {road_half, 0, -875}, 0.01f);
  // Later slices write their back vertices only; the last ends on the end node.
  EXPECT_EQ(p.vertices[8].z, -3500.0f);
  EXPECT_EQ(p.vertices[9].z, -3500.0f);
  EXPECT_VEC_NEAR(p.vertices[8], {road_half, 0, -3500}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[9], {-road_half, 0, -3500}, 0.01f);
  // Slice s shares its front with slice s - 1's back.
  const uint16_t expected[] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5,
                               4, 5, 6, 6, 5, 7, 6, 7, 8, 8, 7, 9};
  ASSERT_GE(p.index_count, 24);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(p.indices[i], expected[i]) << i;
  for (int t = 0; t < 8; ++t) EXPECT_EQ(p.materials[t], t % 2 ? 8 : 7);
}

TEST_F(road_edge_build, railings_are_mirrored_per_side_and_right_triangles_turned) {
  const int32_t e = src.add_edge(2000, 0, 1);
  ASSERT_TRUE(seg.build_edge(src, e));
  const road_subseg_part_t& p = *seg.part(0);
  // Two steps, each a piece: road 6 vertices, each railing 4 (room for one main slice) + 3 + 3.
  const int32_t right_first = 6, left_first = 6 + 10;
  // Begin pieces: template x 0 sits at the road's right edge (xmin mirrored) and left edge (xmax);
  // the length fraction, not the template's z, places a vertex along the step.
  EXPECT_VEC_NEAR(p.vertices[right_first + 0], {render_half, 0, 0}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[right_first + 1], {render_half, 60, 0}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[right_first + 2], {render_half + 10, 0, -1000}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[left_first + 0], {-render_half, 0, 0}, 0.01f);
  EXPECT_VEC_NEAR(p.vertices[left_first + 2], {-render_half - 10, 0, -1000}, 0.01f);
  // Triangles after the road's 12 indices: right begin (0, 2, 1), right end, left begin (0, 1, 2).
  const int32_t right_end_first = right_first + 10 - 3;
  const uint16_t right_begin[] = {uint16_t(right_first), uint16_t(right_first + 2),
                                  uint16_t(right_first + 1)};
  const uint16_t right_end[] = {uint16_t(right_end_first), uint16_t(right_end_first + 2),
                                uint16_t(right_end_first + 1)};
  const uint16_t left_begin[] = {uint16_t(left_first), uint16_t(left_first + 1),
                                 uint16_t(left_first + 2)};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p.indices[12 + k], right_begin[k]);
    EXPECT_EQ(p.indices[15 + k], right_end[k]);
    EXPECT_EQ(p.indices[18 + k], left_begin[k]);
  }
  for (int t = 4; t < 8; ++t) EXPECT_EQ(p.materials[t], road_material_railing);
  EXPECT_VEC_NEAR(p.vertices[right_end_first + 1], {render_half, 70, -1000}, 0.01f);
  expect_parts_sound();
}

TEST_F(road_edge_build, neighbours_with_the_same_railing_drop_the_pieces_between_them) {
  const int32_t a = src.add_edge(2000, 0, 0);
  const int32_t b = src.add_edge(2000, 0, 1);
  // a: right begin only; left both. b: right end only; left both (another model than a's).
  const int32_t strips = 12 * 3, road = 6;
  ASSERT_TRUE(seg.build_edge(src, a));
  EXPECT_EQ(seg.part(0)->vertex_count, road + (4 + 3) + (4 + 6) + strips);
  EXPECT_EQ(seg.part(0)->index_count, 12 + (6 + 3) + 6 + 120);
  // The right railing's main slice of step 1 is numbered 0 after the begin piece.
  const road_subseg_part_t& pa = *seg.part(0);
  EXPECT_VEC_NEAR(pa.vertices[road + 3], {render_half, 0, -1000}, 0.01f);
  EXPECT_VEC_NEAR(pa.vertices[road + 6], {render_half, 80, -2000}, 0.01f);
  ASSERT_TRUE(seg.build_edge(src, b));
  EXPECT_EQ(seg.part(0)->vertex_count, road + (4 + 3) + (4 + 6) + strips);
  const road_subseg_part_t& pb = *seg.part(0);
  EXPECT_VEC_NEAR(pb.vertices[road + 0], {render_half, 0, -2000}, 0.01f);
  EXPECT_VEC_NEAR(pb.vertices[road + 4], {render_half, 0, -3000},
                  0.01f);  // the end piece after the slice
  expect_parts_sound();
}

TEST_F(road_edge_build, terrain_strips_carry_six_points_and_a_leaning_wall) {
  const int32_t e = src.add_edge(2000);
  ASSERT_TRUE(seg.build_edge(src, e));
  const road_subseg_part_t& p = *seg.part(0);
  const int32_t left = 6, right = 6 + 18;
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const float z = -1000.0f * static_cast<float>(k);
    const vec_t* r = &p.vertices[right + 6 * k];
    const vec_t* l = &p.vertices[left + 6 * k];
    // Point 0: the road's outline corner; point 1 100 beyond the road at the centre's height;
    // points 2 to 4 400 apart, raised by the flat profile; point 5 500 above point 3, 100 back.
    EXPECT_VEC_NEAR(r[0], {road_half, 0, z}, 0.01f);
    EXPECT_VEC_NEAR(l[0], {-road_half, 0, z}, 0.01f);
    EXPECT_VEC_NEAR(r[1], {render_half + 100, 0, z}, 0.01f);
    EXPECT_VEC_NEAR(l[1], {-render_half - 100, 0, z}, 0.01f);
    for (int32_t j = 2; j <= 4; ++j) {
      EXPECT_VEC_NEAR(r[j], {render_half + 100 + 400.0f * (j - 1), flat_height, z}, 0.01f);
      EXPECT_VEC_NEAR(l[j], {-render_half - 100 - 400.0f * (j - 1), flat_height, z}, 0.01f);
    }
    EXPECT_VEC_NEAR(r[5], r[3] + vec_t{-100, 500, 0}, 0.01f);
    EXPECT_VEC_NEAR(l[5], l[3] + vec_t{100, 500, 0}, 0.01f);
  }
  // Index groups: road, then left strip, then right strip; terrain quads then the wall.
  const int32_t left_indices = 12, right_indices = 12 + 60;
  const uint16_t a = static_cast<uint16_t>(right), b = static_cast<uint16_t>(right + 6);
  const uint16_t first_right[] = {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(p.indices[right_indices + k], first_right[k]);
  const uint16_t la = static_cast<uint16_t>(left), lb = static_cast<uint16_t>(left + 6);
  const uint16_t first_left[] = {la, uint16_t(la + 1), lb, lb, uint16_t(la + 1), uint16_t(lb + 1)};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(p.indices[left_indices + k], first_left[k]);
  const uint16_t right_wall[] = {uint16_t(a + 3), uint16_t(b + 3), uint16_t(a + 5),
                                 uint16_t(a + 5), uint16_t(b + 3), uint16_t(b + 5)};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(p.indices[right_indices + 24 + k], right_wall[k]);
  EXPECT_EQ(p.materials[right_indices / 3], road_material_terrain);
  EXPECT_EQ(p.materials[right_indices / 3 + 8], road_material_wall);
  EXPECT_EQ(p.materials[right_indices / 3 + 9], road_material_wall);
  EXPECT_EQ(p.materials[left_indices / 3 + 8], road_material_wall);
}

// A render template that is not symmetric about its centre line: template x grows to the left, so
// its right edge lies at -x_min and its left edge at -x_max, and each strip starts beside its own
// edge at that edge's height (measured from x_max, the right strip lay 500 cm out, over nothing).
TEST_F(road_edge_build, the_strips_of_an_asymmetric_template_start_at_its_own_edges) {
  src.road.left_x = -200.0f, src.road.left_y = 30.0f;   // right edge: 200 cm right, 30 cm up
  src.road.right_x = 500.0f, src.road.right_y = 10.0f;  // left edge: 500 cm left, 10 cm up
  const int32_t e = src.add_edge(2000);
  ASSERT_TRUE(seg.build_edge(src, e));
  const road_subseg_part_t& p = *seg.part(0);
  const int32_t left = 6, right = 6 + 18;
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const float z = -1000.0f * static_cast<float>(k);
    const vec_t* r = &p.vertices[right + 6 * k];
    const vec_t* l = &p.vertices[left + 6 * k];
    EXPECT_VEC_NEAR(r[1], {200 + 100, 0, z}, 0.01f);
    EXPECT_VEC_NEAR(l[1], {-500 - 100, 0, z}, 0.01f);
    for (int32_t j = 2; j <= 4; ++j) {
      EXPECT_VEC_NEAR(r[j], {200 + 100 + 400.0f * (j - 1), flat_height + 30, z}, 0.01f);
      EXPECT_VEC_NEAR(l[j], {-500 - 100 - 400.0f * (j - 1), flat_height + 10, z}, 0.01f);
    }
  }
}

TEST_F(road_edge_build, a_long_edge_is_split_into_parts_that_join_without_a_gap) {
  const int32_t e = src.add_edge(900000, 0, 0);  // 900 steps
  ASSERT_TRUE(seg.build_edge(src, e));
  ASSERT_GT(seg.part_count(), 1);
  expect_parts_sound();
  // Steps of a part from its index count: 78 a step (road 6, railings 2 x 6, strips 60), each
  // railing piece 3 in place of a main slice's 6 on both sides.
  const int32_t parts = seg.part_count();
  const auto steps_of = [&](int32_t p) {
    const int32_t pieces = (p == 0 ? 1 : 0) + (p == parts - 1 ? 1 : 0);
    return (seg.part(p)->index_count + 6 * pieces) / 78;
  };
  int32_t steps = 0;
  for (int32_t p = 0; p < parts; ++p) {
    const road_subseg_part_t& part = *seg.part(p);
    steps += steps_of(p);
    EXPECT_NE(part.block, nullptr);
    if (p == 0) continue;
    // This part's first road vertices are the previous part's last.
    const road_subseg_part_t& prev = *seg.part(p - 1);
    const int32_t prev_road = 4 + 2 * (steps_of(p - 1) - 1);
    EXPECT_VEC_NEAR(part.vertices[0], prev.vertices[prev_road - 2], 0.01f);
    EXPECT_VEC_NEAR(part.vertices[1], prev.vertices[prev_road - 1], 0.01f);
  }
  EXPECT_EQ(steps, 900);
  EXPECT_FALSE(host::log_contains("ERROR"));
}

TEST_F(road_edge_build, on_a_bend_each_strip_stays_on_its_own_side_and_moves_outwards) {
  // A quarter bend to the right: from the origin heading -z to (5000, 0, -5000) heading +x.
  for (const int32_t quads : {4, 1, 0}) {
    SCOPED_TRACE(quads);
    src.nodes.clear(), src.edges.clear();
    const int32_t e = src.add_edge(7854);
    src.nodes[1].position = {5000, 0, -5000};
    src.nodes[1].direction = {1, 0, 0};
    src.edges[e].fields[map_field_left_quads] = quads;
    src.edges[e].fields[map_field_right_quads] = quads;
    ASSERT_TRUE(seg.build_edge(src, e));
    expect_parts_sound();
    const road_subseg_part_t& p = *seg.part(0);
    const int32_t steps = seg.section_count;
    const int32_t left = 4 + 2 * (steps - 1), right = left + 6 * (steps + 1);
    const float reach = 7854.0f * 0.33333334f;
    for (int32_t k = 0; k <= steps; ++k) {
      vec_t c, t;
      smooth_curve({0, 0, 0}, vec_t{0, 0, -1} * reach, {5000, 0, -5000}, vec_t{1, 0, 0} * reach,
                   k == steps ? 1.0f : static_cast<float>(k) / static_cast<float>(steps), c, t);
      vec_t u = vec_cross(t, {0, 1, 0});
      u = u * (1.0f / std::sqrt(vec_len_sq(u)));
      float last_right = 0.0f, last_left = 0.0f;
      for (int32_t j = 1; j <= 4; ++j) {
        const vec_t r = p.vertices[right + 6 * k + j] - c, l = p.vertices[left + 6 * k + j] - c;
        const float out_r = vec_dot({r.x, 0, r.z}, u), out_l = -vec_dot({l.x, 0, l.z}, u);
        EXPECT_GT(out_r, last_right) << k << " " << j;
        EXPECT_GT(out_l, last_left) << k << " " << j;
        last_right = out_r, last_left = out_l;
      }
      EXPECT_NEAR(last_right, render_half + 1300.0f, 300.0f);
      EXPECT_NEAR(last_left, render_half + 1300.0f, 300.0f);
      // The wall top leans about 100 back towards the road on both sides.
      const vec_t lean_r = p.vertices[right + 6 * k + 5] - p.vertices[right + 6 * k + 3];
      const vec_t lean_l = p.vertices[left + 6 * k + 5] - p.vertices[left + 6 * k + 3];
      EXPECT_NEAR(vec_dot({lean_r.x, 0, lean_r.z}, u), -100.0f, 30.0f) << k;
      EXPECT_NEAR(vec_dot({lean_l.x, 0, lean_l.z}, u), 100.0f, 30.0f) << k;
      EXPECT_FLOAT_EQ(lean_r.y, 500.0f);
      EXPECT_FLOAT_EQ(lean_l.y, 500.0f);
    }
    seg.release(src);
  }
}

TEST_F(road_edge_build, edges_that_cannot_be_built_allocate_nothing) {
  const int32_t e = src.add_edge(2000);
  src.edges[e].model = -1;
  EXPECT_FALSE(seg.build_edge(src, e));
  EXPECT_TRUE(host::log_lines().empty());
  src.edges[e].model = 3;
  EXPECT_FALSE(seg.build_edge(src, e));
  EXPECT_TRUE(host::log_contains("road model 3, which the segment server lacks"));
  src.edges[e].model = 0;
  src.coll.indices[4] = 9;  // names a vertex the template lacks
  host::log_clear();
  EXPECT_FALSE(seg.build_edge(src, e));
  EXPECT_TRUE(host::log_contains("no usable collision part"));
  src.coll.indices[4] = 1;
  src.edges[e].length = 0;
  EXPECT_FALSE(seg.build_edge(src, e));
  EXPECT_EQ(seg.key(), -1);
  EXPECT_EQ(seg.part_count(), 0);
  EXPECT_EQ(src.mesh.blocks_out(), 0);
  // A railing whose index leaves its piece is left off; the road is still built.
  src.edges[e].length = 2000;
  src.edges[e].fields[map_field_right_railing_model] = 0;
  src.rail_begin.indices[2] = 5;
  host::log_clear();
  EXPECT_TRUE(seg.build_edge(src, e));
  EXPECT_TRUE(host::log_contains("railing model 0 has unusable collision parts"));
  EXPECT_EQ(seg.part(0)->vertex_count, 6 + 36);
}

}  // namespace
