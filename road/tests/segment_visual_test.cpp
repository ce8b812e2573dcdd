// Render slots with a small test builder in place of the kind builders: dispatch, preview builds,
// binding and the controller's hooks, failed builds, drawing and culling, descriptors, lane-arrow
// handles that follow a moved marking, visibility and the handle limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render.h"
#include "road/render/slot_services.h"
#include "road/tests/ctrl_fixture.h"

namespace {

// What the test builder does; reset by every test.
struct plan_t {
  int calls = 0;
  int32_t fail_edge = -1;
  std::vector<std::pair<int32_t, int32_t>> arrows;  // (entry, arrow type) of city roads
};
plan_t plan;

// Fills sub-part `sub` of `piece` with one triangle at `at` (its data at sub x 256 bytes of the
// piece's block) and grows the piece's bounds.
void fill_triangle(segment_visual_t& slot, base_ctrl_e& c, int32_t piece, int32_t sub,
                   const vec_t& at, bool colour, float radius) {
  auto* block = static_cast<char*>(slot.take_vertex_block(c, piece));
  segment_subpart_t* s = slot.subpart(piece, sub);
  ASSERT_TRUE(block && s);
  char* base = block + 256 * sub;
  s->positions = reinterpret_cast<vec_t*>(base);
  s->normals = reinterpret_cast<vec_t*>(base + 36);
  s->uvs = reinterpret_cast<float*>(base + 72);
  s->indices = reinterpret_cast<uint16_t*>(base + 96);
  const vec_t corners[3] = {at, at + vec_t{100, 0, 0}, at + vec_t{0, 0, -100}};
  for (int i = 0; i < 3; ++i) {
    s->positions[i] = corners[i];
    s->normals[i] = {0, 1, 0};
    s->uvs[2 * i] = s->uvs[2 * i + 1] = 0.5f;
    s->indices[i] = static_cast<uint16_t>(i);
    const float axes[5] = {corners[i].x, corners[i].y, corners[i].z,
                           (corners[i].x + corners[i].z) * 0.5f,
                           (corners[i].x - corners[i].z) * 0.5f};
    for (int k = 0; k < 5; ++k) {
      slot.pieces[piece].bounds.min[k] = std::min(slot.pieces[piece].bounds.min[k], axes[k]);
      slot.pieces[piece].bounds.max[k] = std::max(slot.pieces[piece].bounds.max[k], axes[k]);
    }
  }
  s->vertex_count = s->index_count = 3;
  s->shader = c.server->road_shaders[0];
  s->centre = at;
  s->radius = radius;
  ASSERT_TRUE(slot.make_packets(piece, sub, colour));
}

// Two pieces of two sub-parts: piece 0 a plain triangle at the edge's start and an empty sub-part,
// piece 1 a coloured triangle with a bounding sphere at its end. Then what each kind registers:
// the edge's signs, vegetation on roads, the dock of a fork with a shipper, arrows of city roads.
bool test_build(segment_visual_t& slot, base_ctrl_e& c, map_edge_t& edge, bool preview) {
  ++plan.calls;
  const auto index = static_cast<int32_t>(&edge - c.map.edges.data);
  if (index == plan.fail_edge) return false;
  const vec_t a = c.map.nodes[edge.node[0]].position;
  const vec_t b = c.map.nodes[edge.node[1]].position;
  slot.origin = (a + b) * 0.5f;
  if (!slot.allocate_arrays(2, 2)) return false;
  fill_triangle(slot, c, 0, 0, a, false, 0.0f);
  fill_triangle(slot, c, 1, 0, b, true, 50.0f);
  for (int32_t s = edge.first_sign; s >= 0 && s < c.map.signs.count && c.map.signs[s].edge == index;
       ++s) {
    seg_sign_instance_t* sign = c.place_sign(a, quat_t::identity(), index, s, -1);
    if (sign && !slot.hold_sign(sign)) {
      c.sign_released(*sign);
      c.server->remove_sign_instance(sign);
    }
  }
  if (edge.kind == map_edge_road) slot.place_vegetation(*c.server, 0, a, {0, 1, 0}, index);
  if (edge.kind == map_edge_fork && edge.fields[map_field_shipper] != -1)
    slot.announce_dock(c, edge);
  if (edge.kind == map_edge_city_road && !preview)
    for (const auto& [entry, type] : plan.arrows) {
      const std::vector<vec_t> six(6, a);
      slot.arrow_handles[entry] =
          c.server->add_arrow(six.data(), type, index + entry * segment_arrow_owner_unit);
    }
  return true;
}

const segment_builders_t test_builders = {test_build, test_build, test_build, test_build};

// A small map: e0 road n0 -> n1 with sign 0, e1 fork with a shipper, e2 city road, e3 terrain-only
// road, e4 road without a model, e5 a second city road. Each edge's bounds enclose its nodes.
class render_slots : public ctrl_test::controller {
 protected:
  virtual int32_t slot_count() { return 4; }

  void SetUp() override {
    ctrl_test::controller::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    plan = plan_t{};
    ASSERT_TRUE(ctrl->set_slot_counts(slot_count(), 1));
    slots = std::make_unique<road_slot_services_t>(*ctrl);
    slots->segments().set_builders(&test_builders);
    ctrl->set_services(slots.get());

    road_map_t& m = ctrl->map;
    const vec_t at[8] = {{0, 0, 0},        {0, 0, -1000},    {0, 0, -2000},    {1000, 0, -2000},
                         {2000, 0, -2000}, {5000, 0, -5000}, {6000, 0, -5000}, {7000, 0, -5000}};
    for (const vec_t& p : at) ctrl->add_node(p);
    const struct {
      int32_t kind, model, a, b;
      uint32_t flags;
    } edges[] = {{map_edge_road, 0, 0, 1, 0},      {map_edge_fork, 0, 1, 2, 0},
                 {map_edge_city_road, 0, 2, 3, 0}, {map_edge_road, -1, 3, 4, map_edge_terrain_only},
                 {map_edge_road, -1, 5, 6, 0},     {map_edge_city_road, 0, 6, 7, 0}};
    for (const auto& e : edges) {
      const int32_t i = ctrl->new_edge();
      map_edge_t& edge = m.edges[i];
      edge = map_edge_t{};
      edge.kind = e.kind;
      edge.model = e.model;
      edge.node[0] = e.a, edge.node[1] = e.b;
      edge.fields[map_field_flags] = static_cast<int32_t>(e.flags);
      if (e.kind == map_edge_fork) edge.fields[map_field_shipper] = 0;
      if (e.kind == map_edge_city_road) {
        edge.fields[map_field_left_block] = edge.fields[map_field_right_block] = -1;
      }
      edge.bounds = around(m.nodes[e.a].position, m.nodes[e.b].position);
    }
    const int32_t s = ctrl->new_sign();
    m.signs[s] = map_sign_t{};
    m.signs[s].model = 0;
    m.signs[s].edge = 0;
    m.edges[0].first_sign = s;
    ASSERT_TRUE(ctrl->build_spatial_index());
    host::log_clear();
    host::render_records_clear();
  }
  void TearDown() override {
    if (ctrl) {
      slots->release_all();  // slots the tests built themselves
      ctrl->clear_map();     // and those the controller bound
      ctrl->set_services(&services);
    }
    slots.reset();
    ctrl_test::controller::TearDown();
  }

  static map_bounds_t around(const vec_t& a, const vec_t& b) {
    return ctrl_test::box_bounds({std::min(a.x, b.x) - 100, -100, std::min(a.z, b.z) - 100},
                                 {std::max(a.x, b.x) + 100, 100, std::max(a.z, b.z) + 100});
  }
  // A small view around the middle of edge e: no other edge of the map meets it.
  map_bounds_t view_of(int32_t e) const {
    const map_edge_t& edge = ctrl->map.edges[e];
    const vec_t mid =
        (ctrl->map.nodes[edge.node[0]].position + ctrl->map.nodes[edge.node[1]].position) * 0.5f;
    return ctrl_test::box_bounds(mid - vec_t{10, 10, 10}, mid + vec_t{10, 10, 10});
  }
  segment_visual_t& slot(int32_t i) { return *slots->segments().slot(i); }
  int count(const std::string& hook) const {
    return static_cast<int>(std::count(ctrl->hooks.begin(), ctrl->hooks.end(), hook));
  }

  std::unique_ptr<road_slot_services_t> slots;
};

TEST_F(render_slots, an_edge_without_a_model_builds_nothing) {
  segment_visual_t& s = slot(0);
  EXPECT_FALSE(s.build(*ctrl, ctrl->map.edges[4], false, test_builders));
  EXPECT_EQ(plan.calls, 0);  // the builder is not even asked
  EXPECT_EQ(s.arrays, nullptr);
  EXPECT_EQ(s.piece_count, 0);
  EXPECT_EQ(s.edge_index, -1);
  EXPECT_EQ(host::live_packets(), 0);

  // The slot's own road builder draws the edge and binds the slot; the release gives it all back.
  ctrl->map.edges[0].length = 1000.0f;
  EXPECT_TRUE(s.build(*ctrl, ctrl->map.edges[0], false));
  EXPECT_NE(s.arrays, nullptr);
  EXPECT_EQ(s.edge_index, 0);
  s.release(*ctrl);
  EXPECT_EQ(s.arrays, nullptr);
  EXPECT_EQ(ctrl->server->sign_instances.count, 0);
}

TEST_F(render_slots, a_preview_places_no_signs_binds_nothing_and_calls_no_hook) {
  segment_visual_t& s = slot(0);
  for (const int32_t e : {0, 1}) {
    map_edge_t& edge = ctrl->map.edges[e];
    const int32_t first_sign = edge.first_sign;
    ASSERT_TRUE(s.build(*ctrl, edge, true, test_builders)) << e;
    EXPECT_NE(s.arrays, nullptr);  // the mesh is there
    EXPECT_EQ(s.edge_index, -1);
    EXPECT_EQ(edge.first_sign, first_sign);
    EXPECT_EQ(s.sign_count, 0);
    EXPECT_EQ(s.prop_count, 0);  // no vegetation: nothing would take it back
    EXPECT_EQ(ctrl->server->sign_instances.count, 0);
    EXPECT_TRUE(ctrl->hooks.empty()) << ctrl->hooks.front();
  }
  s.release(*ctrl);
  EXPECT_EQ(host::live_packets(), 0);
  EXPECT_TRUE(ctrl->hooks.empty());
}

TEST_F(render_slots, a_normal_build_binds_the_slot_and_its_release_undoes_every_registration) {
  segment_visual_t& s = slot(0);
  ASSERT_TRUE(s.build(*ctrl, ctrl->map.edges[0], false, test_builders));
  EXPECT_EQ(s.edge_index, 0);
  EXPECT_EQ(s.sign_count, 1);
  EXPECT_EQ(s.prop_count, 1);
  EXPECT_EQ(ctrl->server->sign_instances.count, 1);
  EXPECT_EQ(ctrl->server->veg_lists[0].count, 1);
  EXPECT_EQ(ctrl->hooks, std::vector<std::string>{"sign_placed 0"});

  // Visibility reaches the slot's props and signs.
  s.set_visible(*ctrl, false);
  EXPECT_EQ(s.in_use, 0);
  EXPECT_EQ(s.props[0]->visible, 0);
  EXPECT_EQ(s.signs[0]->visible, 0);
  s.set_visible(*ctrl, true);
  EXPECT_EQ(s.signs[0]->visible, 1);

  s.release(*ctrl);
  EXPECT_EQ(s.edge_index, -1);
  EXPECT_EQ(ctrl->server->sign_instances.count, 0);
  EXPECT_EQ(ctrl->server->veg_lists[0].count, 0);
  EXPECT_EQ(ctrl->server->left_board_count, seg_left_boards);
  EXPECT_EQ(host::live_packets(), 0);
  EXPECT_EQ(ctrl->mesh_pool().blocks_out(), 0);
  EXPECT_EQ(ctrl->hooks, (std::vector<std::string>{"sign_placed 0", "sign_released 0"}));
}

// One render slot: the edges take it in turn.
class one_render_slot : public render_slots {
 protected:
  int32_t slot_count() override { return 1; }
};

TEST_F(one_render_slot, rebinding_releases_the_old_edges_signs_segment_and_dock_once) {
  ctrl->draw_map(view_of(0));
  EXPECT_EQ(ctrl->map.edges[0].visual_slot, 0);
  EXPECT_EQ(ctrl->hooks, (std::vector<std::string>{"sign_placed 0", "segment_built 0"}));

  // The fork comes into view alone: the slot is still in use this frame, then free for it.
  ctrl->draw_map(view_of(1));
  EXPECT_EQ(ctrl->map.edges[1].visual_slot, -1);
  ctrl->draw_map(view_of(1));
  EXPECT_EQ(ctrl->map.edges[1].visual_slot, 0);
  EXPECT_EQ(ctrl->map.edges[0].visual_slot, -1);
  EXPECT_EQ(ctrl->hooks,
            (std::vector<std::string>{"sign_placed 0", "segment_built 0", "sign_released 0",
                                      "segment_released 0", "dock_built 1", "segment_built 1"}));
  ctrl->draw_map(view_of(0));
  ctrl->draw_map(view_of(0));
  ctrl->clear_map();
  EXPECT_EQ(count("dock_released 1"), 1);
  EXPECT_EQ(count("segment_released 1"), 1);
  EXPECT_EQ(count("segment_released 0"), 2);
  EXPECT_EQ(count("sign_released 0"), 2);
  EXPECT_EQ(count("segment_built 0"), 2);
}

TEST_F(render_slots, terrain_only_edges_and_failed_builds_call_no_hook) {
  plan.fail_edge = 2;
  const map_bounds_t both = ctrl_test::box_bounds({900, -100, -2100}, {2100, 100, -1900});
  ctrl->draw_map(both);  // the city road (failing) and the terrain-only road
  const int32_t city = ctrl->map.edges[2].visual_slot, terrain = ctrl->map.edges[3].visual_slot;
  ASSERT_GE(city, 0);
  ASSERT_GE(terrain, 0);
  EXPECT_EQ(plan.calls, 2);
  EXPECT_EQ(slot(terrain).edge_index, 3);
  // The failed edge keeps its slot, unbuilt: it is not built again every frame.
  EXPECT_EQ(ctrl->visual_slots[city].item, 2);
  EXPECT_FALSE(ctrl->visual_slots[city].built);
  EXPECT_EQ(slot(city).edge_index, -1);
  EXPECT_EQ(slot(city).arrays, nullptr);
  ctrl->draw_map(both);
  EXPECT_EQ(plan.calls, 2);
  ctrl->clear_map();
  EXPECT_TRUE(ctrl->hooks.empty()) << ctrl->hooks.front();
}

TEST_F(render_slots, drawing_queues_the_sub_parts_with_vertices_of_the_pieces_in_view) {
  segment_visual_t& s = slot(0);
  ASSERT_TRUE(s.build(*ctrl, ctrl->map.edges[0], false, test_builders));
  const auto protos = [] {
    std::vector<const host::render_record*> out;
    for (const host::render_record& r : host::render_records())
      if (r.kind == host::draw_kind::proto) out.push_back(&r);
    return out;
  };
  const struct {
    const char* what;
    bool slab;  // draw with edge 0's start as the slab, else with none
    bool sphere_seen;
    size_t queued;
  } cases[] = {
      {"no slab: every sub-part with vertices", false, true, 2},
      {"the sphere out of sight", false, false, 1},
      {"a slab around the start: piece 0 only", true, true, 1},
  };
  for (const auto& c : cases) {
    host::render_records_clear();
    host::set_sphere_test([&c](const vec_t&, float) { return c.sphere_seen; });
    const map_bounds_t start = ctrl_test::box_bounds({-10, -10, -10}, {10, 10, 10});
    s.draw(c.slab ? &start : nullptr, nullptr);
    EXPECT_EQ(protos().size(), c.queued) << c.what;
  }
  host::set_sphere_test(nullptr);

  // The recorder resolved every packet through the descriptors.
  host::render_records_clear();
  s.draw(nullptr, nullptr);
  const auto queued = protos();
  ASSERT_EQ(queued.size(), 2u);
  const uint32_t plain = 1u << r_slot_position | 1u << r_slot_normal | 1u << r_slot_texture0;
  for (int i = 0; i < 2; ++i) {
    const host::render_record& r = *queued[i];
    EXPECT_EQ(r.faults, 0);
    EXPECT_EQ(r.descriptor, "segment_vpd_vertex");
    EXPECT_EQ(r.slots, i == 0 ? plain : plain | 1u << r_slot_colour);
    EXPECT_EQ(r.vertex_count, 3);
    EXPECT_EQ(r.index_count, 3);
    EXPECT_EQ(r.user, &s);
    EXPECT_EQ(r.user_index, i == 0 ? 0 : 2);  // piece p, sub-part 0 at p x 2
    EXPECT_FLOAT_EQ(r.extra[2], s.origin.z);
    EXPECT_EQ(r.shader_name, "/shaders/roads/asphalt.shd");
  }
  EXPECT_FLOAT_EQ(queued[1]->lo.z, -1100.0f);
  EXPECT_EQ(host::live_protos(), 0);
}

TEST_F(render_slots, a_moved_lane_arrow_is_rewritten_in_its_owners_slot) {
  // City road e2 paints entries 0 and 1, then city road e5 entry 3, all of arrow type 1.
  plan.arrows = {{0, 1}, {1, 1}};
  ASSERT_TRUE(slots->build_segment(0, 2));
  plan.arrows = {{3, 1}};
  ASSERT_TRUE(slots->build_segment(1, 5));
  ctrl->map.edges[2].visual_slot = 0;
  ctrl->map.edges[5].visual_slot = 1;
  const int32_t unit = segment_arrow_owner_unit;
  ASSERT_EQ(slot(0).arrow_handles[0], 1 * unit + 0);
  ASSERT_EQ(slot(0).arrow_handles[1], 1 * unit + 6);
  ASSERT_EQ(slot(1).arrow_handles[3], 1 * unit + 12);

  // Entry 0's place takes e5's marking: its slot now names that place.
  slots->release_segment(0);
  EXPECT_EQ(slot(1).arrow_handles[3], 1 * unit + 0);
  EXPECT_EQ(ctrl->server->arrow_count(1), 1);
  EXPECT_EQ(ctrl->server->arrows[1].values[0], 5 + 3 * unit);
  for (const int32_t h : slot(0).arrow_handles) EXPECT_EQ(h, -1);

  // Within one slot: the last marking moves into the first one's place and is removed from there.
  plan.arrows = {{0, 2}, {4, 2}, {5, 2}};
  ASSERT_TRUE(slots->build_segment(0, 2));
  slots->release_segment(0);
  EXPECT_EQ(ctrl->server->arrow_count(2), 0);
  slots->release_segment(1);
  EXPECT_EQ(ctrl->server->arrow_count(1), 0);
  EXPECT_FALSE(host::log_contains("names no arrow"));
}

TEST_F(render_slots, a_slot_holds_at_most_512_props_and_32_signs) {
  segment_visual_t& s = slot(0);
  std::vector<seg_veg_instance_t> props(segment_prop_handles + 1);
  for (int i = 0; i < segment_prop_handles; ++i) ASSERT_TRUE(s.hold_prop(&props[i])) << i;
  EXPECT_FALSE(s.hold_prop(&props.back()));
  EXPECT_TRUE(host::log_contains("holds 512 props"));
  EXPECT_EQ(s.place_vegetation(*ctrl->server, 0, {}, {0, 1, 0}, 0), nullptr);
  EXPECT_EQ(ctrl->server->veg_lists[0].count, 0);
  std::vector<seg_sign_instance_t> signs(segment_sign_handles + 1);
  for (int i = 0; i < segment_sign_handles; ++i) ASSERT_TRUE(s.hold_sign(&signs[i])) << i;
  EXPECT_FALSE(s.hold_sign(&signs.back()));
  EXPECT_TRUE(host::log_contains("holds 32 signs"));
  // The slot is not bound: its release forgets nothing it would give back to the server.
  s.prop_count = s.sign_count = 0;
}

TEST(quarter_turns, are_the_host_rotations_by_minus_90_90_0_and_180_degrees_about_up) {
  const float degrees[4] = {-90.0f, 90.0f, 0.0f, 180.0f};
  for (int i = 0; i < 4; ++i) {
    quat_t q;
    q.set(world_up, degrees[i]);
    const vec_t x = quat_rotate(q, {1, 0, 0}), y = quat_rotate(quarter_turn_quats[i], {1, 0, 0});
    EXPECT_NEAR(x.x, y.x, 1e-6f) << degrees[i];
    EXPECT_NEAR(x.z, y.z, 1e-6f) << degrees[i];
  }
}

}  // namespace
