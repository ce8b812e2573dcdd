// The hired driver's truck in a tavenor session: built from the data tree's "basic" accessories
// (parts, cabin bones, lights, horn, wheels, the part limit), drawn with its paint, wheels and the
// lights of its mask, and entering and leaving the traffic with its trailer on a route that a
// scripted economy gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/gfx_render.h"
#include "host/qsm/qsm_host.h"
#include "road/segserver/seg_prefab.h"
#include "vehicles/car_phys.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/traffic_map.h"
#include "vehicles/tests/truck_world.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/trailer/car_trailor.h"

namespace traffic_test {
namespace {

using accessory_list = char[64][32];

// The "basic" make's accessories as the economy names them.
void basic_accessories(accessory_list& out, std::vector<std::string> names = {}) {
  std::memset(out, 0, sizeof out);
  if (names.empty())
    names = {"base",           "cabin",        "wheels_std", "engine_small", "gearbox_5",
             "brakes_std",     "interior_std", "lights_std", "lights_brake", "lights_blink_l",
             "lights_blink_r", "paint_white",  "visor"};
  for (size_t i = 0; i < names.size() && i < 64; ++i) std::strncpy(out[i], names[i].c_str(), 31);
}

// The economy of one hired driver: a route of edges and what it was told.
class scripted_economy_e : public vehicle_test::recording_economy_e {
 public:
  void add_prestige(float amount, bool) override { prestige += amount; }
  void get_driver_edge(int32_t, int32_t& edge) override { edge = step(0); }
  void get_driver_next_edge(int32_t, int32_t& edge) override { edge = step(1); }
  void advance_driver_route(int32_t) override { ++at; }
  void get_driver_route_window(int32_t driver, route_step_t* window) override {
    for (int i = 0; i < route_window_steps; ++i) window[i] = {driver, step(i), -1, -1};
  }
  void get_driver_route_lookahead(int32_t driver, route_step_t* window) override {
    window[route_window_steps - 1] = {driver, step(route_window_steps - 1), -1, -1};
  }
  void set_driver_in_traffic(int32_t driver, bool present) override {
    in_traffic.emplace_back(driver, present);
  }

  int32_t step(size_t i) const { return at + i < route.size() ? route[at + i] : -1; }
  std::vector<int32_t> route;
  size_t at = 0;
  float prestige = 0.0f;
  std::vector<std::pair<int32_t, bool>> in_traffic;
};

class driver_truck_session : public vehicle_test::vehicle_session {
 protected:
  void SetUp() override {
    vehicle_test::vehicle_session::SetUp();
    run(1);
    // The segments the render slots have not built are told to the controller as built.
    for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
      map_edge_t& e = ctrl->map.edges[i];
      const bool built = e.visual_slot >= 0 && ctrl->visual_slots[e.visual_slot].built;
      if (!built && !(static_cast<uint32_t>(e.fields[map_field_flags]) & map_edge_terrain_only))
        ctrl->segment_built(e, i);
    }
    t = slot_as<traffic_e>(bridge->traffic);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->core(), nullptr);
    ASSERT_GE(t->core()->type_count(), 4);
  }
  void TearDown() override {
    economy_stand_in.restore();
    vehicle_test::vehicle_session::TearDown();
  }
  const driver_truck_t& truck() const { return *t->driver_truck(); }
  int count_draws(const qsm_t* model) const {
    int n = 0;
    for (const auto& d : host::qsm_draws()) n += model && d.model == model;
    return n;
  }
  int flare_sprites() const {
    int n = 0;
    for (const auto& r : host::render_records())
      n += r.kind == host::draw_kind::sprite && r.shader_name.find("flare") != std::string::npos;
    return n;
  }

  // A plain road edge registered in the traffic and the edge beyond its second node; the truck
  // spawned there out of the camera's sight on that route, answered by the scripted economy.
  scripted_economy_e* spawn_on_route(int32_t& edge, int32_t& next) {
    scripted_economy_e* economy = economy_stand_in.install(bridge->economy, world);
    traffic_core_t& core = *t->core();
    edge = next = -1;
    for (int32_t r = 0; r < core.road_count && edge < 0; ++r) {
      const traffic_road_t& road = core.roads[r];
      if (road.junction_group || road.segment_count == 0) continue;
      const int32_t e = road.segments[0];
      if (ctrl->map.edges[e].kind != map_edge_road) continue;
      const map_node_t& n = ctrl->map.nodes[ctrl->map.edges[e].node[1]];
      edge = e;
      next = n.forward_edge != e ? n.forward_edge : n.back_edge;
    }
    EXPECT_GE(edge, 0);
    economy->route = {edge, next};
    return economy;
  }
  void spawn(int32_t edge, float camera_distance) {
    accessory_list names;
    basic_accessories(names);
    // It is placed at the edge's end.
    const vec_t end = ctrl->map.nodes[ctrl->map.edges[edge].node[1]].position;
    t->core()->camera = end + vec_t{0.0f, 0.0f, camera_distance};
    t->spawn_driver_truck(edge, 2, "box", 0, "basic", names, 0x204080);
  }

  // The truck spawned out of the camera's sight on a route of the scripted economy (its first
  // edge route[0]); null, with a failure, when it did not enter.
  scripted_economy_e* spawn_out() {
    int32_t edge = -1, next = -1;
    scripted_economy_e* economy = spawn_on_route(edge, next);
    if (edge < 0) return nullptr;
    spawn(edge, 40000.0f);
    EXPECT_EQ(t->get_driver_in_traffic(), 2);
    return t->get_driver_in_traffic() == 2 ? economy : nullptr;
  }

  traffic_e* t = nullptr;
  vehicle_test::slot_stand_in_t<scripted_economy_e> economy_stand_in;
};

TEST_F(driver_truck_session, the_truck_is_built_from_the_accessories_that_show) {
  accessory_list names;
  basic_accessories(names);
  t->build_driver_truck("basic", names);
  const driver_truck_t& k = truck();
  // Base, cabin, the four lights and the visor add parts; engine, gearbox, brakes, interior,
  // wheels and paint do not.
  EXPECT_EQ(k.part_count, 2 + 6);
  ASSERT_NE(k.parts[1], nullptr);
  EXPECT_NE(k.parts[1]->model, nullptr) << "the base";
  EXPECT_EQ(k.cabin_part, 2);
  EXPECT_NE(k.horn, nullptr);
  EXPECT_NE(k.front_wheel_model, nullptr);
  EXPECT_NE(k.rear_wheel_model, nullptr);
  EXPECT_EQ(k.front_wheel_count, 2);
  EXPECT_GT(k.rear_wheel_count, 0);
  EXPECT_FLOAT_EQ(k.wheel_height, 3.0f + k.front_wheels[0].y + 62.0f);
  EXPECT_LT(t->driver_box_corner(0).x, t->driver_box_corner(1).x) << "bb0 and bb1 of the base";
  EXPECT_FLOAT_EQ(
      t->driver_z_centre(),
      (std::fabs(t->driver_box_corner(0).z) - std::fabs(t->driver_box_corner(1).z)) / 2);
  // The lights: a record per lights accessory with its subtype.
  uint8_t subtypes = 0;
  for (int i = 3; i < k.part_count; ++i)
    if (k.parts[i] && k.parts[i]->light) subtypes |= k.parts[i]->light->subtype;
  EXPECT_EQ(subtypes, car_light_head | car_light_brake | car_light_left | car_light_right);
  // The visor hangs on cabin bone 7: its offset is the cabin's offset, the bone and its own.
  const car_model_record_t* visor = k.parts[k.part_count - 1];
  ASSERT_NE(visor, nullptr);
  const vec_t expected = k.parts[2]->offset + k.cabin_bones[7] + vec_t{0.0f, 0.0f, -90.0f};
  EXPECT_NEAR(visor->offset.x, expected.x, 1e-3f);
  EXPECT_NEAR(visor->offset.y, expected.y, 1e-3f);
  EXPECT_NEAR(visor->offset.z, expected.z, 1e-3f);

  // A rebuild frees the first build; a missing accessory is logged and skipped.
  basic_accessories(names, {"base", "no_such_thing", "cabin"});
  host::log_clear();
  t->build_driver_truck("basic", names);
  EXPECT_EQ(truck().part_count, 3);
  EXPECT_EQ(log_count("Unable to load def /makes/truck/basic/acc/no_such_thing/!desc.def"), 1);
}

TEST_F(driver_truck_session, accessories_beyond_the_64_parts_are_refused) {
  accessory_list names;
  std::vector<std::string> many = {"base", "cabin"};
  while (many.size() < 64) many.push_back("visor");
  basic_accessories(names, many);
  host::log_clear();
  t->build_driver_truck("basic", names);
  EXPECT_EQ(truck().part_count, 64);
  EXPECT_NE(truck().parts[63], nullptr);
  EXPECT_EQ(log_count("refused: all 64 parts are taken"), 1) << "64 names, 63 adding parts";
}

TEST_F(driver_truck_session, it_is_drawn_with_its_parts_wheels_and_the_lights_of_its_mask) {
  accessory_list names;
  basic_accessories(names);
  t->build_driver_truck("basic", names);
  traffic_core_t& core = *t->core();
  core.reset();
  core.burst = false;
  core.active[core.active_count++] = 0;
  traffic_car_t& car = core.cars[0];
  vec_t camera{};
  eng::gfx_get_camera(&camera);
  // 30 m in front of the camera, facing it.
  car.position = camera + vec_t{0.0f, 0.0f, -3000.0f};
  car.rotation.set(vec_t{0.0f, 1.0f, 0.0f}, 180.0f);
  car.direction = {0.0f, 0.0f, 1.0f};
  car.previous_direction = {1.0f, 0.0f, 0.0f};
  car.flags = 0;
  car.left_blinker = car.right_blinker = false;
  const driver_truck_t& k = truck();
  struct light_case {
    const char* name;
    bool lights;
    int flares;  // the head lights face the camera
  };
  for (const light_case& c :
       {light_case{"lights off", false, 0}, light_case{"lights on", true, 2}}) {
    SCOPED_TRACE(c.name);
    car.lights = c.lights;
    host::qsm_draws_clear();
    host::render_records_clear();
    t->draw();
    EXPECT_GT(count_draws(k.parts[1]->model), 0) << "the base";
    EXPECT_GT(count_draws(k.parts[2]->model), 0) << "the cabin";
    EXPECT_GT(count_draws(k.front_wheel_model), 0);
    EXPECT_GT(count_draws(k.rear_wheel_model), 0);
    EXPECT_EQ(flare_sprites(), c.flares);
    EXPECT_EQ(car.detail_level, 2);
  }
  EXPECT_EQ(car.previous_direction, car.direction) << "its heading is kept for the steering";

  // Turning 1 degree a frame at 0.02 s, the front wheels steer toward the truck's own rate
  // (1 x 0.02 x 300 = 6 degrees) at 100 degrees a second, not toward an AI car's 10.
  ASSERT_FLOAT_EQ(t->frame_time(), 0.02f);
  car.steer_angle = 0.0f;
  for (int frame = 0; frame < 8; ++frame) {
    car.direction = normal_rotate(car.previous_direction, vec_t{0.0f, 1.0f, 0.0f});
    t->draw();
    EXPECT_LE(car.steer_angle, 2.0f * static_cast<float>(frame + 1) + 1e-3f);
  }
  EXPECT_NEAR(car.steer_angle, 6.0f, 0.05f);
}

TEST_F(driver_truck_session, it_enters_with_its_trailer_and_leaves_when_it_leaves_its_route) {
  int32_t edge = -1, next = -1;
  scripted_economy_e* economy = spawn_on_route(edge, next);
  ASSERT_GE(edge, 0);
  traffic_core_t& core = *t->core();

  spawn(edge, 30000.0f);
  EXPECT_EQ(t->get_driver_in_traffic(), -1) << "in sight of the camera it does not appear";
  EXPECT_TRUE(economy->in_traffic.empty());

  spawn(edge, 40000.0f);
  ASSERT_EQ(t->get_driver_in_traffic(), 2);
  EXPECT_EQ(economy->in_traffic, (std::vector<std::pair<int32_t, bool>>{{2, true}}));
  EXPECT_TRUE(core.in_play(0));
  EXPECT_EQ(core.cars[0].edge, edge);
  ASSERT_NE(truck().trailer, nullptr);
  auto* trailer = dynamic_cast<car_trailor_e*>(static_cast<entity_t*>(truck().trailer->object));
  ASSERT_NE(trailer, nullptr);
  EXPECT_TRUE(trailer->is_traffic_trailer());
  EXPECT_GT(truck().part_count, 2);
  EXPECT_EQ(truck().colour, 0x204080u);

  // The economy's route moves on without it: it left its route.
  economy->route = {next, -1};
  economy->at = 0;
  t->update();
  EXPECT_EQ(t->get_driver_in_traffic(), -1);
  EXPECT_FALSE(core.in_play(0));
  EXPECT_EQ(economy->in_traffic.back(), (std::pair<int32_t, bool>{2, false}));
  EXPECT_EQ(truck().trailer, nullptr) << "the trailer is released";
  EXPECT_TRUE(trailer->removed);
  economy_stand_in.restore();
  run(2);  // the trailer's block goes
}

TEST_F(driver_truck_session, a_truck_still_out_goes_with_the_session) {
  int32_t edge = -1, next = -1;
  spawn_on_route(edge, next);
  ASSERT_GE(edge, 0);
  spawn(edge, 40000.0f);
  ASSERT_EQ(t->get_driver_in_traffic(), 2);
  run(10);  // driven, drawn and followed by its trailer, then the session ends with it out
  EXPECT_NE(truck().trailer, nullptr);
}

// A wrecked hired truck is left to stand where it crashed while the player is near: unlike a car
// of the traffic it stays in play beyond 158 m of the camera (it keeps its body to 190 m), and the
// driver's job waits for it. Beyond 900 m it leaves play as a truck that drove out of sight: the
// economy is told that the driver left the traffic (his job goes on off the road), its trailer is
// released and it leaves the wrecked list, and when the driver comes near again his truck enters
// whole.
TEST_F(driver_truck_session,
       a_wrecked_truck_stays_while_the_player_is_near_and_leaves_beyond_900_m) {
  scripted_economy_e* economy = spawn_out();
  ASSERT_NE(economy, nullptr);
  const int32_t edge = economy->route[0];
  traffic_core_t& core = *t->core();
  const traffic_car_t& car = core.cars[0];
  auto* player = avatar_as<car_player_e>();
  ASSERT_NE(player, nullptr);
  // The player's truck held still at a distance from the truck (the camera follows it).
  const auto hold_player = [&](float metres, int frames) {
    const vec_t at = car.position + vec_t{0.0f, 150.0f, metres * 100.0f};
    for (int i = 0; i < frames; ++i) {
      player->set_pose(at, quat_t::identity());
      player->motion()->linear_velocity = {0.0f, 0.0f, 0.0f};
      run(1);
    }
  };
  hold_player(30.0f, 20);
  ASSERT_TRUE(car.flags & traffic_car_body);
  core.wreck_car(0);
  EXPECT_FLOAT_EQ(economy->prestige, -10.0f);
  hold_player(30.0f, 50);
  const vec_t wreck_at = car.position;

  struct far_case {
    const char* name;
    float metres;  // from the wreck to the player's truck
    bool body;
    bool in_play;
  };
  for (const far_case& c :
       {far_case{"near", 30.0f, true, true},
        far_case{"beyond a car's wreck's 158 m", 300.0f, false, true},
        far_case{"600 m", 600.0f, false, true}, far_case{"beyond 900 m", 1000.0f, false, false}}) {
    SCOPED_TRACE(c.name);
    hold_player(c.metres, 25);
    EXPECT_EQ(core.in_play(0), c.in_play);
    EXPECT_EQ((car.flags & traffic_car_body) != 0, c.body);
    if (c.in_play) {
      EXPECT_EQ(t->get_driver_in_traffic(), 2);
      EXPECT_EQ(economy->in_traffic.size(), 1u) << "the driver's job waits for his truck";
      EXPECT_LT(vec_len(car.position - wreck_at), 50.0f) << "cm: the wreck stands where it was";
      EXPECT_EQ(core.wrecked_count, 1);
    }
  }
  EXPECT_EQ(t->get_driver_in_traffic(), -1);
  EXPECT_EQ(economy->in_traffic.back(), (std::pair<int32_t, bool>{2, false}));
  EXPECT_EQ(truck().trailer, nullptr) << "the trailer is released";
  EXPECT_EQ(core.wrecked_count, 0);

  // The driver comes near again on his route, out of sight: his truck enters whole.
  hold_player(400.0f, 100);
  economy->at = 0;
  spawn(edge, 40000.0f);
  ASSERT_EQ(t->get_driver_in_traffic(), 2);
  EXPECT_FALSE(car.flags & traffic_car_wreck);
  EXPECT_FALSE(t->is_car_wrecked(0));
  economy_stand_in.restore();
  run(2);
}

// Near the camera the hired truck gets its body with its trailer towed close behind: the trailer
// is part of its rig and does not wreck it (on every spawn, the truck was wrecked in the first
// frame with a body, took 10 prestige from the player and stood in the road until he was 900 m
// away). The truck drives on along its route.
TEST_F(driver_truck_session, its_own_trailer_does_not_wreck_the_truck) {
  run(250);  // past the start-up hold
  scripted_economy_e* economy = spawn_out();
  ASSERT_NE(economy, nullptr);
  traffic_core_t& core = *t->core();
  const traffic_car_t& car = core.cars[0];
  ASSERT_NE(truck().trailer, nullptr);
  auto* player = avatar_as<car_player_e>();
  ASSERT_NE(player, nullptr);
  // The player's truck stands 30 m behind it, the camera with it. The truck may wait a moment
  // for the traffic about it before it drives on.
  const vec_t start = car.position;
  const vec_t behind = start - vec_normalise(car.direction) * 3000.0f + vec_t{0.0f, 150.0f, 0.0f};
  int with_body = 0;
  for (int i = 0; i < 300; ++i) {
    player->set_pose(behind, quat_t::identity());
    player->motion()->linear_velocity = {0.0f, 0.0f, 0.0f};
    run(1);
    with_body += (car.flags & traffic_car_body) != 0;
  }
  EXPECT_GT(with_body, 25) << "frames with its body";
  EXPECT_FALSE(car.flags & traffic_car_wreck);
  EXPECT_EQ(core.wrecked_count, 0);
  EXPECT_FLOAT_EQ(economy->prestige, 0.0f);
  EXPECT_GT(vec_len(car.position - start), 500.0f) << "cm driven on";
  economy_stand_in.restore();
  run(2);
}

// A truck whose route ends at a loading dock's fork leaves the lanes there: it takes the fork's
// trucks-only dock curve into the yard beside the fork, fading with its trailer, and goes out of
// play on the curve's last piece. At every dock of tavenor, those whose fork has a way without a
// road beyond it among them (that way is no way out for a route that ends at the fork).
TEST_F(driver_truck_session, a_truck_whose_route_ends_at_a_dock_leaves_the_lanes_into_the_yard) {
  scripted_economy_e* economy = economy_stand_in.install(bridge->economy, world);
  traffic_core_t& core = *t->core();
  const traffic_car_t& car = core.cars[0];
  int docks = 0, with_dead_end = 0;
  for (int32_t fork = 0; fork < ctrl->map.edges.count; ++fork) {
    const map_edge_t& e = ctrl->map.edges[fork];
    if (e.kind != map_edge_fork || e.fields[map_field_shipper] == -1) continue;
    // The road that ends at the fork's node 1: the truck is put at its end.
    const map_node_t& n = ctrl->map.nodes[e.node[1]];
    const int32_t road = n.forward_edge != fork ? n.forward_edge : n.back_edge;
    ASSERT_GE(road, 0);
    ASSERT_EQ(ctrl->map.edges[road].node[1], e.node[1]);
    SCOPED_TRACE("fork " + std::to_string(fork));
    ++docks;
    for (const int32_t m : e.node)
      if (m >= 0 && (ctrl->map.nodes[m].forward_edge < 0 || ctrl->map.nodes[m].back_edge < 0))
        ++with_dead_end;
    economy->route = {road, fork};
    economy->at = 0;
    economy->in_traffic.clear();
    spawn(road, 40000.0f);
    ASSERT_EQ(t->get_driver_in_traffic(), 2);
    // Beside the road, towards the yard: the fork's -x turned by its quarter turns.
    const vec_t yard_side[4] = {
        {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
    const vec_t yard = yard_side[e.fields[map_field_flags] & 3];
    bool off_lanes = false;
    float furthest = 0.0f;
    int frame = 0;
    for (; frame < 1500 && core.in_play(0); ++frame) {
      run(1);
      if (!core.in_play(0)) break;
      if (car.curve_flags & seg_curve_truck_dock) {
        off_lanes = true;
        EXPECT_EQ(car.edge, fork);
        furthest = std::max(furthest, vec_dot(car.position - n.position, yard));
      }
    }
    EXPECT_TRUE(off_lanes) << "it took the dock curve";
    EXPECT_GT(furthest, 1500.0f) << "into the yard, beyond the road's edge";
    EXPECT_FALSE(core.in_play(0)) << "out of play at the curve's end, frame " << frame;
    EXPECT_EQ(t->get_driver_in_traffic(), -1);
    EXPECT_EQ(economy->in_traffic.back(), (std::pair<int32_t, bool>{2, false}));
    EXPECT_EQ(truck().trailer, nullptr) << "the trailer is released";
    run(2);
  }
  EXPECT_EQ(docks, 7);
  EXPECT_GT(with_dead_end, 0);
  economy_stand_in.restore();
  run(2);
}

}  // namespace
}  // namespace traffic_test
