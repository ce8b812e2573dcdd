// The game controller in a game session on the committed data tree: registration, map, segment
// server, road geometry in the session's physics, clock and light cycle in the frame handler,
// lane queries, ground queries, and a box that falls onto a road and rests on it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/services/game_ctrl.h"
#include "frame/services/neighbour.h"
#include "frame/world_proc.h"
#include "host/testkit/testkit.h"
#include "physics/tests/physproc_fixture.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/segserver/seg_server.h"

namespace {

class game_session : public ::testing::Test {
 protected:
  void SetUp() override {
    h.args(start_args());
    ASSERT_NE(h.start(), 0);
    ASSERT_EQ(eng::cmd_execute("map tavenor nocar"), 1);
    ASSERT_NE(current_bridge(), nullptr);
    ASSERT_NE(current_bridge()->base_ctrl, nullptr);
    ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
    ASSERT_NE(ctrl, nullptr);
  }
  void TearDown() override { h.stop(); }
  virtual std::vector<std::string> start_args() { return {"-homeless"}; }
  static world_proc_t* world() { return static_cast<world_proc_t*>(game_proc()->world); }
  // Advances the controller's clock through its handler by one frame of dt.
  void frame(float dt) {
    h.frame_time(dt);
    h.run_frames(1);
  }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
};

TEST_F(game_session, the_controller_registers_loads_the_map_and_files_its_road_geometry) {
  EXPECT_STREQ(ctrl->get_class_name(), "game.ctrl");
  EXPECT_STREQ(ctrl->get_default_name(), "game_ctrl");
  EXPECT_GT(ctrl->map.edges.count, 0);
  ASSERT_NE(ctrl->server, nullptr);
  EXPECT_TRUE(ctrl->server->loaded());
  EXPECT_NE(ctrl->index.root(), nullptr);
  EXPECT_EQ(ctrl->visual_slot_count, game_visual_slots);
  EXPECT_EQ(ctrl->aux_slot_count, game_aux_slots);
  ASSERT_NE(ctrl->get_road_geo(), nullptr);
  ASSERT_NE(ctrl->get_road_geo()->owner, nullptr);
  EXPECT_EQ(ctrl->get_road_geo()->owner->code, owner_code_ground);
  EXPECT_EQ(ctrl->get_road_geo()->owner->item, ctrl->item);
  EXPECT_EQ(ctrl->lanes().semaphores.count, ctrl->map.semaphore_count);
  // The frame reaches the controller's save section and clock through the bridge slot.
  auto* services = neighbour_as<game_ctrl_services_t>(ctrl);
  ASSERT_NE(services, nullptr);
  EXPECT_FLOAT_EQ(services->get_week_time(), clock_start);
  EXPECT_FALSE(host::log_contains("already registered"));
  h.run_frames(3);
  h.expect_no_unimplemented_calls();
  // Notebook and map window are made and held by the bridge; nothing went wrong on the way.
  EXPECT_EQ(current_bridge()->find_window("menu", "notebook"), ctrl->notebook());
  EXPECT_EQ(current_bridge()->find_window("gameui_map", "map"), ctrl->map_window());
  EXPECT_NE(ctrl->notebook(), nullptr);
  EXPECT_NE(ctrl->map_window(), nullptr);
  for (const auto& line : host::log_lines())
    EXPECT_NE(line.level, host::channel::error) << line.text;
}

TEST_F(game_session, the_handler_runs_the_clock_week_close_night_flag_and_light_cycle) {
  frame(0.05f);
  EXPECT_FLOAT_EQ(ctrl->clock().get(), clock_start + 4.0f);
  EXPECT_EQ(ctrl->night, 0);
  // The first frame steps the light cycle at once (its timer starts past the limit).
  EXPECT_EQ(ctrl->light_cycle().phase(), 1);
  EXPECT_EQ(ctrl->lanes().phase_mask, ctrl->light_cycle().mask());

  ctrl->clock().set(604799.9f);
  frame(0.05f);
  EXPECT_NEAR(ctrl->clock().get(), 3.9f, 0.05f);

  // 19:59:59.6 rounds to 20:00 in the frame it is reached.
  ctrl->clock().set(71999.5f);
  frame(0.001f);
  EXPECT_EQ(ctrl->night, 1);
  ctrl->clock().set(6.0f * 3600.0f);
  frame(0.001f);
  EXPECT_EQ(ctrl->night, 0);
}

TEST_F(game_session, the_lane_queries_answer_for_the_roads_of_the_map) {
  int32_t road = -1;
  for (int32_t i = 0; i < ctrl->map.edges.count && road < 0; ++i)
    if (ctrl->map.edges.data[i].kind == map_edge_road && ctrl->road_def(i)) road = i;
  ASSERT_GE(road, 0);
  traffic_car_t car;
  ASSERT_TRUE(ctrl->lanes().place_car(car, road, true, 1000.0f, 1.0f, 0.5f));
  EXPECT_EQ(car.edge, road);
  EXPECT_EQ(ctrl->get_speed_limit(car), 10000);
  EXPECT_FALSE(ctrl->is_city_road(road));
  EXPECT_NE(ctrl->get_surface_class(road), -1);
  EXPECT_GT(ctrl->lanes().get_lane_count(road, true), 0);
  const vec_t before = car.position;
  ctrl->lanes().advance_car(car, 0.5f);
  const vec_t moved = car.position - before;
  EXPECT_NEAR(std::sqrt(moved.x * moved.x + moved.z * moved.z), 500.0f, 50.0f);
}

TEST_F(game_session, the_ground_point_is_the_road_under_a_point_and_nothing_below_the_search) {
  const map_edge_t& e = ctrl->map.edges.data[0];
  const vec_t a = ctrl->map.nodes.data[e.node[0]].position;
  const vec_t b = ctrl->map.nodes.data[e.node[1]].position;
  const vec_t mid = (a + b) * 0.5f;
  vec_t out{1, 2, 3};
  ASSERT_TRUE(ctrl->get_ground_point(mid + vec_t{0, 500, 0}, out));
  EXPECT_NEAR(out.x, mid.x, 1.0f);
  EXPECT_NEAR(out.y, mid.y, 60.0f);
  // From 5000 above the road the search ends 2000 short of it.
  out = {1, 2, 3};
  EXPECT_FALSE(ctrl->get_ground_point(mid + vec_t{0, 5000, 0}, out));
  EXPECT_EQ(out.x, 1.0f);
  EXPECT_EQ(out.y, 2.0f);
  EXPECT_EQ(out.z, 3.0f);
}

TEST_F(game_session, a_box_dropped_on_a_road_through_the_session_physics_rests_on_it) {
  physproc_test::falling_t listener;
  physproc_test::mover_t box({40, 40, 40}, {30.0f, 150.0f, -5000.0f});
  box.body.step_length = 10.0f;
  listener.body = &box.body;
  box.geo.owner_item = &listener.item;
  vec_t ground{};
  ASSERT_TRUE(ctrl->get_ground_point({30.0f, 150.0f, -5000.0f}, ground));
  ASSERT_TRUE(world()->physics.insert_geom(&box.geo));
  h.frame_time(0.02);
  float lowest = 1e9f;
  for (int i = 0; i < 150; ++i) {
    h.run_frames(1);
    lowest = std::min(lowest, box.geo.position().y);
  }
  const float rest = box.geo.position().y;
  EXPECT_GE(lowest, ground.y + 19.0f);
  EXPECT_NEAR(rest, ground.y + 20.0f, 2.5f);
  const vec_t& v = box.geo.state.linear_velocity;
  EXPECT_LT(v.x * v.x + v.z * v.z, 1.0f);
  world()->physics.remove_geom(&box.geo);
}

TEST_F(game_session, draw_binds_render_slots_to_the_edges_in_the_view_slab) {
  // The host's camera looks down -z from the origin: the slab runs from the camera to the far
  // plane's corners.
  const map_bounds_t slab = game_ctrl_view_slab({0, 0, 0});
  EXPECT_FLOAT_EQ(slab.max[2], 0.0f);
  EXPECT_LT(slab.min[2], -1000.0f);
  EXPECT_FLOAT_EQ(slab.min[0], -slab.max[0]);
  ctrl->draw();
  int32_t bound = 0;
  for (int32_t i = 0; i < ctrl->visual_slot_count; ++i) {
    const road_slot_t& slot = ctrl->visual_slots[i];
    if (!slot.in_use) continue;
    ++bound;
    const map_bounds_t& e = ctrl->map.edges.data[slot.item].bounds;
    for (int k = 0; k < 5; ++k)
      EXPECT_TRUE(e.min[k] <= slab.max[k] && e.max[k] >= slab.min[k]) << slot.item;
  }
  EXPECT_GT(bound, 0);
  // The slots are the controller's own and build every edge they are given.
  EXPECT_FALSE(host::log_contains("is not available"));
  EXPECT_FALSE(host::log_contains("not drawn"));

  // The mirror's pass keeps the main view's camera position.
  ctrl->camera_pos = {1, 2, 3};
  mirror_pass_active = true;
  ctrl->draw();
  mirror_pass_active = false;
  EXPECT_EQ(ctrl->camera_pos.z, 3.0f);
  ctrl->draw();
  EXPECT_EQ(ctrl->camera_pos.z, 0.0f);

  // g_colbox draws the road geometry's cached volumes as well.
  vec_t ground{};
  ASSERT_TRUE(ctrl->get_ground_point({30.0f, 150.0f, -5000.0f}, ground));
  h.cvar("g_colbox", "1");
  ctrl->draw();
  h.expect_no_unimplemented_calls();
}

TEST_F(game_session, a_map_that_cannot_be_read_fails_the_controller_and_returns_to_the_menu) {
  h.write_data("/maps/broken.mbd", "x");
  eng::cmd_execute("map broken");
  EXPECT_TRUE(host::log_contains("map broken cannot be spawned"));
  ASSERT_NE(current_bridge(), nullptr);
  EXPECT_EQ(current_bridge()->mode, session_menu);
  EXPECT_EQ(current_bridge()->base_ctrl, nullptr);
  h.run_frames(2);
}

TEST_F(game_session, a_second_game_controller_is_refused_by_the_bridge_and_the_first_stays) {
  h.write_data("/scripts/game/second.esc", "block { entity \"game.ctrl\" { } }\n");
  ASSERT_TRUE(world()->spawn_avatar("/scripts/game/second.esc"));
  EXPECT_TRUE(host::log_contains("<game_bridge_t> base controller already registered"));
  EXPECT_EQ(static_cast<entity_t*>(current_bridge()->base_ctrl->object), ctrl);
  EXPECT_NE(static_cast<entity_t*>(current_bridge()->avatar->object), ctrl);
}

TEST_F(game_session,
       movers_without_their_night_bit_stay_still_at_night_and_ground_hits_name_their_edge) {
  const int32_t m = ctrl->new_misc_item();
  ASSERT_GE(m, 0);
  map_misc_item_t& mover = ctrl->map.misc_items.data[m];
  const int before = ctrl->lists[ctrl_list_movers].count;
  ctrl->night = 1;
  ctrl->activate_mover(mover);
  EXPECT_EQ(ctrl->lists[ctrl_list_movers].count, before);
  mover.flags |= 0x80u;
  ctrl->activate_mover(mover);
  EXPECT_EQ(ctrl->lists[ctrl_list_movers].count, before + 1);

  // The slot that a ground query built for edge 0 answers the edge as owner of its features.
  vec_t ground{};
  ASSERT_TRUE(ctrl->get_ground_point({30.0f, 150.0f, -5000.0f}, ground));
  auto* geo = static_cast<road_geo_t*>(ctrl->get_road_geo());
  int32_t slot = -1;
  for (int32_t i = 0; i < road_geo_slots && slot < 0; ++i)
    if (geo->slot(i).key() == 0) slot = i;
  ASSERT_GE(slot, 0);
  EXPECT_EQ(ctrl->get_geo_owner(slot << 24 | 0x0102), 0);
}

// With a home to write saves into.
class game_session_with_home : public game_session {
 protected:
  std::vector<std::string> start_args() override { return {}; }
};

TEST_F(game_session_with_home, a_saved_game_carries_the_controller_section_and_loads_back) {
  frame(0.05f);
  ASSERT_TRUE(current_bridge()->save_game("/saves/gamectrl.sav"));
  ctrl->lanes().phase_mask = 0;
  ASSERT_TRUE(current_bridge()->load_game("/saves/gamectrl.sav"));
  current_bridge()->post_load();
  // The section holds its tag alone so far; post-load puts the lights back on the cycle's mask.
  EXPECT_EQ(ctrl->lanes().phase_mask, ctrl->light_cycle().mask());
}

TEST_F(game_session, the_controller_draws_its_random_numbers_from_the_seeded_engine) {
  h.seed(7);
  std::vector<float> drawn;
  for (int i = 0; i < 16; ++i) drawn.push_back(ctrl->random_unit());
  EXPECT_EQ(host::random_draws(), drawn.size());
  h.seed(7);
  for (float r : drawn) {
    EXPECT_EQ(r, eng::sys_rand());
    EXPECT_TRUE(r >= 0.0f && r < 1.0f) << r;
  }
  EXPECT_NE(std::set<float>(drawn.begin(), drawn.end()).size(), 1u);
  h.expect_no_unimplemented_calls();
}

TEST(game_ctrl_junctions, curve_groups_of_eight_with_at_least_one) {
  const struct {
    int32_t curves, groups;
  } cases[] = {{0, 1}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  for (const auto& c : cases)
    EXPECT_EQ(game_ctrl_e::junction_group_count(c.curves), c.groups) << c.curves;
}

}  // namespace
