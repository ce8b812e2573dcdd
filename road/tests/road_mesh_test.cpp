// Road, terrain-only, junction and city-road render meshes, built into a lone render slot over the
// data tree's segment server and the committed tavenor map: section and grid counts, the seam
// remap, railings and their caps, terrain strips and stamps, vegetation, signs, traffic lights,
// lamps and lane arrows, and the agreement of the drawn ground with the collision strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "road/collision/road_geo.h"
#include "road/collision/road_subseg.h"
#include "road/render/segment_visual.h"
#include "road/tests/ctrl_fixture.h"

namespace {

// Tavenor's edges: 0 road (stamp, sign), 1 fork with a shipper, 2 road with noise, railing and
// vegetation, 3 cross with lights, 4 city road, 5 terrain-only road.
constexpr int32_t road0 = 0, fork1 = 1, road2 = 2, cross3 = 3, city4 = 4, terrain5 = 5;

class road_meshes : public ctrl_test::controller {
 protected:
  void SetUp() override {
    ctrl_test::controller::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(ctrl->load_map("/maps/tavenor.mbd", nullptr), 0);
    server = ctrl->server;
    ASSERT_TRUE(server && server->loaded());
    host::log_clear();
  }
  void TearDown() override {
    slot.release(*ctrl);
    other.release(*ctrl);
    if (saved_road) server->roads[0] = *saved_road;
    ctrl_test::controller::TearDown();
  }

  map_edge_t& edge(int32_t i) { return ctrl->map.edges[i]; }
  bool build(int32_t i, bool preview = false) { return slot.build(*ctrl, edge(i), preview); }

  // Sums of the written vertices over every sub-part whose shader is `shader` (any: null).
  int32_t vertices_with(c_item_t* shader, bool any = false) const {
    int32_t n = 0;
    for (int32_t f = 0; f < slot.piece_count * slot.subpart_count; ++f) {
      const segment_subpart_t* s = slot.subpart_at(f);
      if (any || s->shader == shader) n += s->vertex_count;
    }
    return n;
  }
  // Every sub-part was written exactly as carved.
  void expect_complete() const {
    for (int32_t f = 0; f < slot.piece_count * slot.subpart_count; ++f) {
      const segment_subpart_t* s = slot.subpart_at(f);
      EXPECT_EQ(s->vertex_count, s->vertex_capacity) << "sub-part " << f;
      EXPECT_EQ(s->index_count, s->index_capacity) << "sub-part " << f;
    }
  }
  // A straight road edge along -z from the origin with nothing beside it, of `length`.
  map_edge_t& bare_road(float length) {
    map_edge_t& e = edge(road0);
    ctrl->map.nodes[e.node[0]].position = {0, 0, 0};
    ctrl->map.nodes[e.node[1]].position = {0, 0, -length};
    e.length = length;
    e.first_sign = -1;
    e.stamp_group = -1;
    for (const int f : {map_field_left_quads, map_field_right_quads}) e.fields[f] = 0;
    for (const int f : {map_field_left_vegetation, map_field_right_vegetation,
                        map_field_left_railing_model, map_field_right_railing_model})
      e.fields[f] = -1;
    return e;
  }
  // Replaces road template 0 (restored by TearDown).
  void use_template(const seg_road_def_t& t) {
    if (!saved_road) saved_copy = server->roads[0], saved_road = &saved_copy;
    server->roads[0] = t;
  }

  seg_server_t* server = nullptr;
  segment_visual_t slot;
  segment_visual_t other;
  seg_road_def_t saved_copy{};
  const seg_road_def_t* saved_road = nullptr;
};

// A two-vertex-wide strip template of length 1000: front vertices 0, 1 (fraction 0) are seam
// copies of the back vertices 2, 3, which later sections emit in places 0 and 1.
struct strip_template_t {
  vec_t positions[4] = {{-100, 0, 0}, {100, 0, 0}, {-100, 0, 1000}, {100, 0, 1000}};
  float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  float fractions[4] = {0, 0, 1, 1};
  int32_t seams[4] = {2, 3, 0, 1};
  uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
  seg_road_def_t road{};

  strip_template_t(const seg_road_def_t& base, int32_t parts) {
    road = base;
    road.render_part_count = parts;
    for (int32_t p = 0; p < 3; ++p) {
      seg_mesh_part_t& m = road.render[p];
      m = {};
      m.positions = positions, m.uvs = uvs, m.fractions = fractions, m.seams = seams;
      m.indices = indices, m.vertex_count = 4, m.index_count = 6, m.unique_count = 2;
    }
    road.left_x = -100, road.right_x = 100, road.left_y = road.right_y = 0;
    // Left far, left near, right far, right near.
    road.corners[0] = 2, road.corners[1] = 0, road.corners[2] = 3, road.corners[3] = 1;
    road.length = 1000;
  }
};

TEST_F(road_meshes, sections_follow_the_template_length_and_end_at_the_end_node) {
  const struct {
    float length;
    int32_t sections;
  } cases[] = {{3500, 4}, {3000, 3}, {1000, 1}, {0, 0}};
  strip_template_t t(server->roads[0], 1);
  use_template(t.road);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    bare_road(c.length);
    ASSERT_TRUE(build(road0));
    EXPECT_EQ(slot.section_count, c.sections);
    if (c.sections == 0) {
      EXPECT_EQ(slot.piece_count, 0);
      continue;
    }
    float far = 0.0f;
    for (int32_t p = 0; p < slot.piece_count; ++p) {
      const segment_subpart_t* s = slot.subpart(p, 0);
      for (int32_t v = 0; v < s->vertex_count; ++v) far = std::min(far, s->positions[v].z);
    }
    EXPECT_EQ(far, -c.length);
    expect_complete();
  }
}

TEST_F(road_meshes, seam_remap_matches_a_hand_built_two_section_table) {
  strip_template_t t(server->roads[0], 1);
  use_template(t.road);
  bare_road(2000);
  ASSERT_TRUE(build(road0));
  const segment_subpart_t* s = slot.subpart(0, 0);
  ASSERT_EQ(s->vertex_count, 6);
  const std::vector<uint16_t> expected = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
  EXPECT_EQ(std::vector<uint16_t>(s->indices, s->indices + s->index_count), expected);
  // Row 1's vertices lie at the end node; texture v runs on by one per section.
  EXPECT_FLOAT_EQ(s->positions[4].z, -2000.0f);
  EXPECT_FLOAT_EQ(s->uvs[2 * 5 + 1], 2.0f);
}

TEST_F(road_meshes, a_two_part_template_leaves_the_sub_part_after_the_railings_empty) {
  strip_template_t t(server->roads[0], 2);
  use_template(t.road);
  map_edge_t& e = bare_road(3000);
  e.fields[map_field_right_railing_model] = 0;
  e.fields[map_field_right_quads] = e.fields[map_field_left_quads] = 2;
  ASSERT_TRUE(build(road0));
  // Parts 0 and 1, the railing at 2, the empty one at 3, terrain from 4 on.
  ASSERT_GE(slot.subpart_count, 5);
  EXPECT_GT(slot.subpart(0, 2)->vertex_count, 0);
  EXPECT_EQ(slot.subpart(0, 3)->vertex_count, 0);
  EXPECT_GT(slot.subpart(0, 4)->vertex_count, 0);
  expect_complete();
}

TEST_F(road_meshes, railing_caps_follow_the_neighbours) {
  const seg_railing_def_t& rail = server->railings[0];
  const int32_t cap0 = rail.models[1].render.vertex_count;
  const int32_t cap1 = rail.models[2].render.vertex_count;
  const seg_mesh_part_t& main = rail.models[0].render;
  const struct {
    const char* name;
    float length;
    bool same_behind, same_ahead;
    int32_t vertices;
  } cases[] = {
      {"alone", 3000, false, false, cap0 + cap1 + main.vertex_count},
      {"same railing behind", 3000, true, false, cap1 + main.vertex_count + main.unique_count},
      {"same railing ahead", 3000, false, true, cap0 + main.vertex_count + main.unique_count},
      {"one section", 1000, false, false, cap0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    map_edge_t& e = bare_road(c.length);
    e.length = c.length * 1.0f;
    e.fields[map_field_right_railing_model] = 0;
    e.fields[map_field_right_railing_shader] = 0;
    // Road 2 behind the edge, edge 5 ahead of it.
    ctrl->map.nodes[e.node[0]].back_edge = road2;
    ctrl->map.nodes[e.node[1]].forward_edge = terrain5;
    edge(road2).fields[map_field_right_railing_model] = c.same_behind ? 0 : -1;
    edge(terrain5).fields[map_field_right_railing_model] = c.same_ahead ? 0 : -1;
    ASSERT_TRUE(build(road0));
    const int32_t parts = server->roads[0].render_part_count;
    const segment_subpart_t* r = slot.subpart(0, parts);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vertex_count, c.vertices);
    EXPECT_EQ(r->shader, server->railing_shaders[0]);
    expect_complete();
  }
}

TEST_F(road_meshes, the_right_railing_is_the_mirror_image_of_the_left) {
  map_edge_t& e = bare_road(3000);
  e.fields[map_field_right_railing_model] = e.fields[map_field_left_railing_model] = 0;
  e.fields[map_field_right_railing_shader] = e.fields[map_field_left_railing_shader] = 0;
  ASSERT_TRUE(build(road0));
  const int32_t parts = server->roads[0].render_part_count;
  const int32_t first = parts > 1 ? parts : 1;
  const segment_subpart_t* right = slot.subpart(0, first);
  const segment_subpart_t* left = slot.subpart(0, first + 1);
  ASSERT_EQ(right->index_count, left->index_count);
  ASSERT_GT(right->index_count, 0);
  for (int32_t i = 0; i < right->index_count; i += 3) {
    EXPECT_EQ(right->indices[i], left->indices[i]);
    EXPECT_EQ(right->indices[i + 1], left->indices[i + 2]);
    EXPECT_EQ(right->indices[i + 2], left->indices[i + 1]);
  }
  // The two railings stand on opposite sides of the centre line.
  EXPECT_LT(right->positions[0].x * left->positions[0].x, 0.0f);
}

TEST_F(road_meshes, terrain_strips_use_their_index_orders_and_a_side_without_quads_has_none) {
  strip_template_t t(server->roads[0], 1);
  use_template(t.road);
  map_edge_t& e = bare_road(2000);
  e.fields[map_field_right_quads] = e.fields[map_field_left_quads] = 2;
  ASSERT_TRUE(build(road0));
  // Both sides share their base shader, so their transition strips share a sub-part: per section
  // the right strip (b, b + 2, b + 1, b + 1, b + 2, b + 3), then the left one (mirrored).
  const int32_t transition =
      server->road_terrain_shader(e.look, e.fields[map_field_right_base_shader]);
  const segment_subpart_t* s = slot.subpart(0, slot.terrain_subparts[transition]);
  ASSERT_NE(s, nullptr);
  ASSERT_GE(s->index_count, 12);
  const std::vector<uint16_t> first_section = {0, 2, 1, 1, 2, 3, 4, 5, 6, 6, 5, 7};
  EXPECT_EQ(std::vector<uint16_t>(s->indices, s->indices + 12), first_section);
  EXPECT_EQ(vertices_with(nullptr, true), 6 + 4 * 2 * 2 * 2);
  expect_complete();

  e.fields[map_field_right_quads] = e.fields[map_field_left_quads] = 0;
  ASSERT_TRUE(build(road0));
  EXPECT_EQ(vertices_with(nullptr, true), 6);
}

// Brush 0 holds the cells 0, 64, 128, 255 (base, then the stamp's shader three times); a case may
// lay the same cells out as one row of four.
TEST_F(road_meshes, stamps_paint_the_strips_their_side_can_reach_and_the_first_one_wins) {
  seg_brush_t& brush = server->brushes[0];
  ASSERT_EQ(brush.width * brush.height, 4);
  const seg_brush_t saved = brush;
  c_item_t* sand = server->terrain_shaders[1];
  const struct {
    const char* name;
    bool terrain_only;
    int32_t width, height;
    map_stamp_t first, second;
    int32_t sand_vertices;  // over the whole edge
    bool left;              // the sand lies left of the road (towards -x)
  } cases[] = {
      // Rows 4-5, columns 0-1 on the right: column 0 is the transition strip, so only column 1.
      {"road side at the border", false, 2, 2, {0, 1, 5, 1}, {-1, -1, 0, 0}, 2 * 4, false},
      // Columns 3-4 of a side of 4 strips: only strip 3 (cells 0 and 128).
      {"road side past the last strip", false, 2, 2, {0, 1, 5, 4}, {-1, -1, 0, 0}, 1 * 4, false},
      // The same on a terrain-only edge reaches its outermost strip as well.
      {"terrain-only outer strip", true, 2, 2, {0, 1, 5, 4}, {-1, -1, 0, 0}, 3 * 4, false},
      // Lateral position 0 is left: one row of four cells, centred on column 0.
      {"lateral zero", false, 1, 4, {0, 1, 5, 0}, {-1, -1, 0, 0}, 1 * 4, true},
      // Overlapping stamps: the first one paints the shared quads, each quad once.
      {"overlapping", false, 2, 2, {0, 1, 5, 2}, {0, 0, 5, 2}, 3 * 4, false},
      {"overlapping, base first", false, 2, 2, {0, 0, 5, 2}, {0, 1, 5, 2}, 0, false},
      // A damaged map's stamps far off the grid paint nothing (and overflow nothing).
      {"along at INT_MAX", false, 2, 2, {0, 1, INT32_MAX, 1}, {-1, -1, 0, 0}, 0, false},
      {"across at INT_MIN", false, 2, 2, {0, 1, 5, INT32_MIN}, {-1, -1, 0, 0}, 0, true},
  };
  const int32_t group = ctrl->new_stamp_group();
  ASSERT_GE(group, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t index = c.terrain_only ? terrain5 : road0;
    edge(index).stamp_group = group;
    map_stamp_t* stamps = &ctrl->map.stamps[group];
    stamps[0] = c.first;
    stamps[1] = c.second;
    stamps[2] = stamps[3] = {-1, -1, 0, 0};
    brush.width = c.width;
    brush.height = c.height;
    const bool built = build(index);
    brush = saved;
    ASSERT_TRUE(built);
    EXPECT_EQ(vertices_with(sand), c.sand_vertices);
    for (int32_t f = 0; f < slot.piece_count * slot.subpart_count; ++f) {
      const segment_subpart_t* s = slot.subpart_at(f);
      if (s->shader != sand || c.terrain_only) continue;
      for (int32_t v = 0; v < s->vertex_count; ++v)
        EXPECT_EQ(s->positions[v].x < 0.0f, c.left) << v;
    }
    expect_complete();
  }
}

TEST_F(road_meshes, terrain_only_edges_have_400_cm_sections_and_a_right_grid) {
  map_edge_t& e = edge(terrain5);
  const struct {
    float length;
    int32_t quads, sections;
  } cases[] = {{1000, 2, 3}, {7000, 4, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    e.length = c.length;
    e.fields[map_field_right_quads] = c.quads;
    e.stamp_group = -1;
    ASSERT_TRUE(build(terrain5));
    EXPECT_EQ(slot.section_count, c.sections);
    EXPECT_EQ(slot.terrain_grids[0], nullptr);
    EXPECT_EQ(vertices_with(nullptr, true), 4 * c.sections * c.quads);
    expect_complete();
  }
  EXPECT_TRUE(ctrl->hooks.empty());
}

TEST_F(road_meshes, vegetation_is_repeatable_bounded_and_never_in_the_last_section) {
  ASSERT_TRUE(build(road2));
  ASSERT_GT(slot.prop_count, 0);
  const float last_start = ctrl->map.nodes[edge(road2).node[1]].position.z + 1000.0f;
  std::vector<vec_t> first;
  for (int32_t i = 0; i < slot.prop_count; ++i) {
    const auto* v = static_cast<const seg_veg_instance_t*>(slot.props[i]);
    EXPECT_GT(v->position.z, last_start);
    first.push_back(v->position);
  }
  ASSERT_TRUE(build(road2));
  ASSERT_EQ(slot.prop_count, static_cast<int32_t>(first.size()));
  for (int32_t i = 0; i < slot.prop_count; ++i) {
    const vec_t& p = static_cast<const seg_veg_instance_t*>(slot.props[i])->position;
    EXPECT_EQ(p.x, first[i].x);
    EXPECT_EQ(p.z, first[i].z);
  }
  const float spacing = server->veg_looks[0].real;
  server->veg_looks[0].real = 1.0f;
  ASSERT_TRUE(build(road2));
  server->veg_looks[0].real = spacing;
  EXPECT_EQ(slot.prop_count, segment_prop_handles);
}

TEST_F(road_meshes, tavenor_edges_build_what_they_carry) {
  // Road 0 (10,001 cm, the editor's measure): 11 sections, grids of 5 x 12 points, its sign, and
  // the stamp paints two strips in two rows.
  ASSERT_TRUE(build(road0));
  EXPECT_EQ(slot.section_count, 11);
  EXPECT_EQ(vertices_with(server->terrain_shaders[1]), 3 * 4);
  EXPECT_EQ(slot.sign_count, 1);
  ASSERT_NE(slot.signs[0], nullptr);
  EXPECT_NE(slot.signs[0]->boards[0], nullptr);
  expect_complete();

  // Terrain-only edge 5: 18 sections, a 5 x 19 right grid.
  ASSERT_TRUE(build(terrain5));
  EXPECT_EQ(slot.section_count, 18);
  EXPECT_EQ(vertices_with(nullptr, true), 4 * 18 * 4);

  // The city road: one left lamp at 2500, and a lane arrow where it leaves the cross.
  ASSERT_TRUE(build(city4));
  ASSERT_EQ(slot.prop_count, 1);
  const auto* lamp = static_cast<const seg_lamp_instance_t*>(slot.props[0]);
  EXPECT_NEAR(lamp->position.x, 1000.0f + 2500.0f, 0.01f);
  EXPECT_NE(slot.arrow_handles[0], -1);
  EXPECT_EQ(server->arrow_count(1), 1);

  // The cross: four traffic lights, none in the second state.
  ASSERT_TRUE(build(cross3));
  ASSERT_EQ(slot.prop_count, 4);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_FALSE(static_cast<const seg_light_instance_t*>(slot.props[i])->flags &
                 seg_light_flag_second);
}

TEST_F(road_meshes, drawn_ground_is_driven_ground) {
  road_ctrl_source_t source(ctrl);
  road_subseg_t seg;
  ASSERT_TRUE(seg.build_edge(source, road2));
  ASSERT_EQ(seg.piece_count, 1);
  const road_subseg_part_t& part = *seg.part(0);
  ASSERT_TRUE(build(road2));
  const int32_t n = slot.section_count;
  const int32_t columns = edge(road2).fields[map_field_right_quads] + 1;
  const int32_t rows = n + 1;
  // Collision vertices end with the left strip, then the right strip: six points per row.
  const vec_t* right_strip = part.vertices + part.vertex_count - 6 * rows;
  const vec_t* left_strip = right_strip - 6 * rows;
  const vec_t* grids[2] = {slot.terrain_grids[2], slot.terrain_grids[0]};
  const vec_t* strips[2] = {right_strip, left_strip};
  // The data tree's collision template reaches 100 cm further out than the drawn road surface
  // (whose border is column 0): both borders lie on the same cross-section at the same height.
  const seg_road_def_t& t = server->roads[edge(road2).model];
  const float widening = t.coll.positions[t.coll_corners[2]].x - t.right_x;
  for (int side = 0; side < 2; ++side)
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t k = 1; k <= 4; ++k) {
        const vec_t& drawn = grids[side][r * columns + k];
        const vec_t& driven = strips[side][6 * r + k];
        EXPECT_NEAR(drawn.x, driven.x, 0.01f) << side << " " << r << " " << k;
        EXPECT_NEAR(drawn.y, driven.y, 0.01f) << side << " " << r << " " << k;
        EXPECT_NEAR(drawn.z, driven.z, 0.01f) << side << " " << r << " " << k;
      }
      const vec_t& drawn = grids[side][r * columns];
      const vec_t& driven = strips[side][6 * r];
      EXPECT_NEAR(drawn.y, driven.y, 0.01f) << side << " " << r;
      EXPECT_NEAR(std::hypot(drawn.x - driven.x, drawn.z - driven.z), widening, 0.01f)
          << side << " " << r;
    }
  seg.release(source);
}

// A template whose x_min says its right edge lies 50 cm further in than its x_max puts the left
// edge (template x grows to the left, so the right edge is at -x_min): both builders measure each
// side's terrain from that side's own edge, so the right strip's first column comes 50 cm nearer
// the road (its border vertex, not moved here, stays where it was), the left one stays, and drawn
// and driven ground agree.
TEST_F(road_meshes, an_asymmetric_template_keeps_drawn_and_driven_terrain_at_its_own_edges) {
  const int32_t model = edge(road2).model;
  seg_road_def_t narrower = server->roads[model];
  narrower.left_x += 50.0f;
  const seg_road_def_t kept = server->roads[model];
  server->roads[model] = narrower;
  road_ctrl_source_t source(ctrl);
  road_subseg_t seg;
  ASSERT_TRUE(seg.build_edge(source, road2));
  ASSERT_TRUE(build(road2));
  const road_subseg_part_t& part = *seg.part(0);
  const int32_t columns = edge(road2).fields[map_field_right_quads] + 1;
  const int32_t rows = slot.section_count + 1;
  const vec_t* right_strip = part.vertices + part.vertex_count - 6 * rows;
  const vec_t* strips[2] = {right_strip, right_strip - 6 * rows};
  const vec_t* grids[2] = {slot.terrain_grids[2], slot.terrain_grids[0]};
  const float first_gap[2] = {50.0f, 100.0f};  // from the border vertex: right side, left side
  for (int side = 0; side < 2; ++side)
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t k = 1; k <= 4; ++k) {
        const vec_t& drawn = grids[side][r * columns + k];
        const vec_t& driven = strips[side][6 * r + k];
        EXPECT_NEAR(vec_len(drawn - driven), 0.0f, 0.01f) << side << " " << r << " " << k;
      }
      const vec_t& border = grids[side][r * columns];
      const vec_t& first = grids[side][r * columns + 1];
      EXPECT_NEAR(std::hypot(first.x - border.x, first.z - border.z), first_gap[side], 0.01f)
          << side << " " << r;
    }
  seg.release(source);
  server->roads[model] = kept;
}

TEST_F(road_meshes, junctions_turn_their_template_and_place_signs_lights_and_docks) {
  // Orientation 1 turns a template point (x, y, z) into (z, y, -x) before the origin is added.
  map_edge_t& fork = edge(fork1);
  fork.fields[map_field_flags] = (fork.fields[map_field_flags] & ~3) | 1;
  ASSERT_TRUE(build(fork1));
  const seg_prefab_def_t* def = ctrl->get_edge_def(fork, 0);
  ASSERT_NE(def, nullptr);
  const vec_t o =
      ctrl->map.nodes[fork.node[0]].position -
      vec_t{def->nodes[0].position.z, def->nodes[0].position.y, -def->nodes[0].position.x};
  const vec_t& v = def->visuals[0].positions[0];
  const vec_t& got = slot.subpart(0, 0)->positions[0];
  EXPECT_NEAR(got.x, v.z + o.x, 0.01f);
  EXPECT_NEAR(got.z, -v.x + o.z, 0.01f);
  // Its shipper's label is part 0's shader; the dock is announced once.
  EXPECT_EQ(slot.subpart(0, 0)->shader,
            server->traders[fork.fields[map_field_shipper]].label_shader);
  EXPECT_EQ(std::count(ctrl->hooks.begin(), ctrl->hooks.end(), "dock_built 1"), 1);

  // A preview copies the mesh and nothing else.
  ctrl->hooks.clear();
  ASSERT_TRUE(other.build(*ctrl, edge(cross3), true));
  EXPECT_GT(other.piece_count, 0);
  EXPECT_EQ(other.prop_count, 0);
  EXPECT_TRUE(ctrl->hooks.empty());

  // A three-node cross gives node 0's light the second state.
  seg_prefab_def_t& cross = server->crosses[edge(cross3).model];
  const int32_t nodes = cross.node_count;
  cross.node_count = 3;
  ASSERT_TRUE(build(cross3));
  cross.node_count = nodes;
  ASSERT_EQ(slot.prop_count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    const auto* light = static_cast<const seg_light_instance_t*>(slot.props[i]);
    EXPECT_EQ((light->flags & seg_light_flag_second) != 0, i == 0) << i;
  }
}

TEST_F(road_meshes, city_roads_repeat_their_texture_and_place_lamps) {
  map_edge_t& e = edge(city4);
  const seg_road_def_t& t = server->city_roads[e.model];
  const struct {
    float length;
    float repeats;
  } repeat_cases[] = {{0.5f, 1}, {2.4f, 2}, {2.6f, 3}};
  const vec_t start = ctrl->map.nodes[e.node[0]].position;
  for (const auto& c : repeat_cases) {
    SCOPED_TRACE(c.length);
    e.length = c.length * t.length;
    ctrl->map.nodes[e.node[1]].position = start + vec_t{e.length, 0, 0};
    ASSERT_TRUE(build(city4, true));
    const segment_subpart_t* s = slot.subpart(0, 0);
    for (int32_t v = 0; v < s->vertex_count; ++v)
      EXPECT_FLOAT_EQ(s->uvs[2 * v + 1], t.render[0].uvs[2 * v + 1] * c.repeats);
  }

  e.length = 10000;
  ctrl->map.nodes[e.node[1]].position = start + vec_t{10000, 0, 0};
  e.fields[map_field_right_lamps] = 0;
  ASSERT_TRUE(build(city4));
  std::vector<float> left, right;
  for (int32_t i = 0; i < slot.prop_count; ++i) {
    const vec_t& p = static_cast<const seg_lamp_instance_t*>(slot.props[i])->position;
    // The road runs towards +x: its left side lies towards -z.
    (p.z < start.z ? left : right).push_back(p.x - start.x);
  }
  const std::vector<float> expect_left = {5000, 1000, 9000}, expect_right = {3000, 7000};
  EXPECT_EQ(left, expect_left);
  EXPECT_EQ(right, expect_right);
}

// The map file gives the edge length and the lamp looks: a look past the lamp table leaves its
// side dark with one log line, and an edge so long that a lamp step no longer changes a float
// distance still ends its lamp runs (the slot's 512 handles bound them).
TEST_F(road_meshes, city_road_lamps_end_on_a_huge_edge_and_a_bad_look_logs_once) {
  map_edge_t& e = edge(city4);
  const vec_t start = ctrl->map.nodes[e.node[0]].position;
  const struct {
    const char* name;
    int32_t left, right;
    int32_t props;
  } cases[] = {
      {"bad look on both sides", server->city_lamp_count + 6, server->city_lamp_count + 6, 0},
      {"bad left look, good right", server->city_lamp_count + 6, 0, segment_prop_handles},
      {"good looks fill the slot", 0, 0, segment_prop_handles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e.length = 1e12f;
    ctrl->map.nodes[e.node[1]].position = start + vec_t{1e12f, 0, 0};
    e.fields[map_field_left_lamps] = c.left;
    e.fields[map_field_right_lamps] = c.right;
    host::log_clear();
    ASSERT_TRUE(build(city4));
    EXPECT_EQ(slot.prop_count, c.props);
    int look_lines = 0;
    for (const host::log_line& line : host::log_lines())
      if (line.text.find("lamp") != std::string::npos) ++look_lines;
    EXPECT_LE(look_lines, 2) << "one line a side at most";
  }
}

TEST_F(road_meshes, lane_arrows_follow_the_curves_of_the_cross_and_carry_their_owner) {
  // The city road leaves the cross through its node 3; there direction node A is 1, B is 2 and C
  // is 0. Curves of the cross: 6 leads to node 2 (B), 2 to node 0 (C), 0 to node 1 (A).
  seg_prefab_def_t& cross = server->crosses[edge(cross3).model];
  int32_t(&lanes)[seg_prefab_lanes][seg_prefab_lane_curves] = cross.lanes[3];
  int32_t saved[seg_prefab_lanes][seg_prefab_lane_curves];
  std::copy(&lanes[0][0], &lanes[0][0] + seg_prefab_lanes * seg_prefab_lane_curves, &saved[0][0]);
  const struct {
    const char* name;
    int32_t lane[3][3];
    int32_t types[3];  // arrow type of lanes 0-2 at the start node, -1 none
  } cases[] = {
      {"as the map has it: B, then A", {{6, 7, -1}, {-1, -1, -1}, {-1, -1, -1}}, {1, -1, -1}},
      {"A, then B", {{7, 6, -1}, {-1, -1, -1}, {-1, -1, -1}}, {0, -1, -1}},
      {"B then C", {{6, 2, -1}, {-1, -1, -1}, {-1, -1, -1}}, {2, -1, -1}},
      {"C only, then A", {{2, -1, -1}, {0, -1, -1}, {-1, -1, -1}}, {3, 0, -1}},
      {"equal codes", {{0, -1, -1}, {0, -1, -1}, {0, -1, -1}}, {-1, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int l = 0; l < 3; ++l) std::copy(c.lane[l], c.lane[l] + 3, lanes[l]);
    ASSERT_TRUE(build(city4));
    for (int l = 0; l < 3; ++l) {
      const int32_t handle = slot.arrow_handles[l];
      if (c.types[l] == -1) {
        EXPECT_EQ(handle, -1) << l;
        continue;
      }
      ASSERT_NE(handle, -1) << l;
      const int32_t type = handle / segment_arrow_owner_unit;
      EXPECT_EQ(type, c.types[l]) << l;
      // The marking keeps its owner: the edge plus its entry times 0x1000000.
      EXPECT_EQ(server->arrows[type].values[(handle % segment_arrow_owner_unit) / 6],
                city4 + l * segment_arrow_owner_unit);
    }
  }
  std::copy(&saved[0][0], &saved[0][0] + seg_prefab_lanes * seg_prefab_lane_curves, &lanes[0][0]);
  slot.release(*ctrl);
  for (int type = 0; type < 4; ++type) EXPECT_EQ(server->arrow_count(type), 0) << type;

  // A preview brings in no buildings, lamps or arrows.
  ASSERT_TRUE(build(city4, true));
  EXPECT_EQ(slot.prop_count, 0);
  for (const int32_t handle : slot.arrow_handles) EXPECT_EQ(handle, -1);
  EXPECT_EQ(server->city_block_instances, 0);
}

TEST_F(road_meshes, junction_signs_take_their_texts_from_records_and_destination_nodes) {
  // The fork's one template sign points its board 0 at its node 1 (a "highway"); the sign model
  // has that one board.
  map_edge_t& fork = edge(fork1);
  ctrl->map.nodes[fork.node[1]].road_name = 0;
  seg_prefab_def_t& def = server->forks[fork.model];
  ASSERT_EQ(def.sign_count, 1);
  const int32_t dest = def.signs[0].dest[0];
  const struct {
    const char* name;
    bool record;
    int32_t dest0, kind0;
  } cases[] = {{"with its record", true, dest, 1},
               {"records run out", false, dest, 1},
               {"no destination", true, -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t s = ctrl->new_sign();
    ASSERT_GE(s, 0);
    ctrl->map.signs[s] = map_sign_t{};
    ctrl->map.signs[s].model = 0;
    ctrl->map.signs[s].edge = c.record ? fork1 : road0;
    fork.first_sign = s;
    ctrl->hooks.clear();
    def.signs[0].dest[0] = c.dest0;
    const bool built = build(fork1);
    def.signs[0].dest[0] = dest;
    ASSERT_TRUE(built);
    ASSERT_EQ(slot.sign_count, 1);
    const seg_sign_instance_t& sign = *slot.signs[0];
    EXPECT_EQ(sign.record, c.record ? s : -1);
    EXPECT_EQ(sign.road_kinds[0], c.kind0);
    EXPECT_EQ(std::count(ctrl->hooks.begin(), ctrl->hooks.end(),
                         "sign_placed " + std::to_string(sign.record)),
              1);
  }
}

TEST_F(road_meshes, bad_edges_log_and_stay_empty) {
  // A template whose one section needs more than a piece's 65,536-byte block (2,100 vertices of
  // 32 bytes): nothing of the edge is drawn.
  bare_road(3000);
  constexpr int32_t big = 2100;
  std::vector<vec_t> positions(big);
  std::vector<float> uvs(2 * big, 0.0f), fractions(big);
  std::vector<int32_t> seams(big);
  for (int32_t v = 0; v < big; ++v) {
    positions[v] = {static_cast<float>(v % 2 ? 100 : -100), 0.0f, v < big / 2 ? 0.0f : 1000.0f};
    fractions[v] = v < big / 2 ? 0.0f : 1.0f;
    seams[v] = v;
  }
  strip_template_t wide(server->roads[0], 1);
  seg_mesh_part_t& m = wide.road.render[0];
  m.positions = positions.data(), m.uvs = uvs.data(), m.fractions = fractions.data();
  m.seams = seams.data();
  m.vertex_count = m.unique_count = big;
  use_template(wide.road);
  EXPECT_FALSE(build(road0));
  EXPECT_EQ(slot.piece_count, 0);
  EXPECT_TRUE(logged_error("does not fit its mesh"));
  host::log_clear();

  // Nodes out of the map.
  map_edge_t& e = bare_road(3000);
  e.node[1] = ctrl->map.nodes.count + 5;
  EXPECT_FALSE(build(road0));
  EXPECT_EQ(slot.piece_count, 0);
  EXPECT_TRUE(logged_error("names nodes"));
}

}  // namespace
