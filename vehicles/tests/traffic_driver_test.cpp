// The hired driver's truck in car slot 0 on a scripted route: where it may enter the traffic, the
// greeting, keeping to its route and its lane, leaving the route, the horn that greets the
// player and the way it leaves past its route's lanes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vehicles/tests/traffic_map.h"

namespace traffic_test {
namespace {

constexpr float dt = 0.02f;
constexpr int32_t driver = 4;

// The test map with the economy's route of one driver and what the traffic told it.
class driver_map : public test_map_t {
 public:
  int32_t driver_edge(int32_t) override { return at < route.size() ? route[at] : -1; }
  int32_t driver_next_edge(int32_t) override { return at + 1 < route.size() ? route[at + 1] : -1; }
  void advance_driver_route(int32_t) override {
    ++at;
    ++advances;
  }
  bool place_driver_car(traffic_car_t& car, int32_t edge, int32_t next_edge, int32_t d,
                        route_step_t* window, bool& forward) override {
    placed_next = next_edge;
    forward = true;
    for (int i = 0; i < route_window_steps; ++i) window[i] = {d, -1, -1, i == 0 ? route_lane : -1};
    car.route = window;
    return place_car(car, edge, true, fraction, 200.0f, 1.0f, -1);
  }
  void driver_entered(int32_t d) override { entered.push_back(d); }
  void driver_left(int32_t d) override { left.push_back(d); }
  void driver_chatter(int32_t d) override { chatters.push_back(d); }
  void release_driver_trailer() override { ++trailer_releases; }
  void fade_driver_trailer() override { ++fades; }

  std::vector<int32_t> route = {0, 1, 2};
  size_t at = 0;
  float fraction = 0.1f;
  int32_t route_lane = -1;
  int32_t placed_next = -2;
  int advances = 0;
  std::vector<int32_t> entered, left, chatters;
  int trailer_releases = 0;
  int fades = 0;
};

class driver_truck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(h.start(), 0);
    map.chain(4, 10000.0f);  // four road edges of 100 m along +x
    for (int32_t e = 0; e < 4; ++e) core.register_road(100000 + e, e, false, -1);
    types = {plain_type(25), plain_type(30), plain_type(15), plain_type(22)};
    core.set_types(types.data(), static_cast<int32_t>(types.size()));
    core.burst = false;
    core.camera = {-50000.0f, 0.0f, 0.0f};  // 500 m behind the road's start
    for (vec_t& p : core.player_points) p = {0.0f, 0.0f, 1e6f};
  }
  void TearDown() override { h.expect_no_unimplemented_calls(); }

  void step(float seconds = dt) { step_core(core, now, seconds, dt); }
  bool spawn(int32_t edge = 0) { return core.spawn_driver(edge, driver); }
  // The slots of a lane list (forward direction) from head to tail.
  std::vector<int32_t> list(int32_t road, int32_t lane = 1) {
    std::vector<int32_t> out;
    for (int32_t c = core.roads[road].heads[1][lane]; c >= 0 && out.size() < 200;
         c = core.cars[c].behind)
      out.push_back(c);
    return out;
  }

  host::test_host h;
  driver_map map;
  std::vector<ai_car_type_t> types;
  traffic_core_t core{map};
  double now = 10.0;
};

struct spawn_case {
  const char* name;
  int32_t types;   // car types loaded
  int32_t edge;    // where the economy asks for it
  bool junction;   // the edge's road is a junction group
  float camera_x;  // m
  bool out;
};

TEST_F(driver_truck, enters_only_on_a_plain_road_out_of_sight_with_the_four_types) {
  const spawn_case cases[] = {
      {"on a road 500 m from the camera", 4, 0, false, -500.0f, true},
      {"within 346 m of the camera", 4, 0, false, -300.0f, false},
      {"on a junction group's edge", 4, 0, true, -500.0f, false},
      {"on an edge of no registered road", 4, 9, false, -500.0f, false},
      {"with three car types", 3, 0, false, -500.0f, false},
  };
  for (const spawn_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    core.burst = false;
    map.entered.clear();
    core.roads[0].junction_group = c.junction;
    core.set_types(types.data(), c.types);
    core.camera = {c.camera_x * 100.0f, 0.0f, 0.0f};
    EXPECT_EQ(spawn(c.edge), c.out);
    EXPECT_EQ(core.driver_out, c.out);
    EXPECT_EQ(core.in_play(0), c.out);
    EXPECT_EQ(map.entered, c.out ? std::vector<int32_t>{driver} : std::vector<int32_t>{});
    if (c.types < 4) {
      EXPECT_GE(log_count("the driver's truck needs type 3"), 1);
    }
  }
}

TEST_F(driver_truck, takes_slot_0_in_lane_1_with_type_3_and_the_route_window) {
  ASSERT_TRUE(spawn());
  const traffic_car_t& car = core.cars[0];
  EXPECT_EQ(map.placed_next, 1) << "placed toward the route's next edge";
  EXPECT_EQ(car.type, 3);
  EXPECT_EQ(car.route, core.route_window);
  EXPECT_EQ(car.lane, 1.0f);
  EXPECT_EQ(core.roads[0].heads[1][1], 0) << "listed in lane 1 of its road";
  EXPECT_EQ(core.driver, driver);
  EXPECT_FALSE(spawn()) << "a second truck while one is out";
  EXPECT_EQ(map.entered.size(), 1u);
  EXPECT_EQ(core.free_top, traffic_slots - 1) << "slot 0 never comes from the free stack";
}

TEST_F(driver_truck, greets_over_the_radio_5_s_after_it_appeared) {
  ASSERT_TRUE(spawn());
  core.cars[0].speed_pick_time = 1e9;
  step(4.98f);
  EXPECT_TRUE(map.chatters.empty());
  step(0.06f);
  EXPECT_EQ(map.chatters, std::vector<int32_t>{driver});
  step(6.0f);
  EXPECT_EQ(map.chatters.size(), 1u) << "once";
}

TEST_F(driver_truck, follows_its_route_and_leaves_the_traffic_off_it) {
  ASSERT_TRUE(spawn());
  traffic_car_t& car = core.cars[0];
  step();
  EXPECT_EQ(map.advances, 0) << "on the route's current edge";
  // The controller hands it on to the route's next edge: the route moves on.
  car.edge = 1;
  step();
  EXPECT_EQ(map.advances, 1);
  EXPECT_TRUE(core.driver_out);
  EXPECT_EQ(map.trailer_releases, 0);
  // An edge off the route.
  car.edge = 3;
  step();
  EXPECT_EQ(map.advances, 2) << "the route is advanced as it leaves";
  EXPECT_FALSE(core.driver_out);
  EXPECT_FALSE(core.in_play(0));
  EXPECT_EQ(core.driver, -1);
  EXPECT_EQ(map.left, std::vector<int32_t>{driver}) << "the economy learns it left";
  EXPECT_EQ(map.trailer_releases, 1);
  EXPECT_TRUE(list(0).empty() && list(1).empty() && list(3).empty());
}

TEST_F(driver_truck, moves_to_the_lane_its_route_names_once_that_lane_is_free) {
  for (test_edge_t& e : map.edges) e.lanes[1] = 2;
  map.route_lane = 1;  // lane 1 of the window: road lane 2
  ASSERT_TRUE(spawn());
  // A car beside it in lane 2 keeps it in lane 1.
  const int32_t slot = core.free_stack[--core.free_top];
  core.active[core.active_count++] = slot;
  map.place_car(core.cars[slot], 0, true, 0.2f, 0.0f, 2.0f, -1);
  ASSERT_TRUE(core.insert_car(0, 0, slot, 2, true));
  core.cars[slot].speed_pick_time = core.cars[0].speed_pick_time = 1e9;
  core.cars[slot].driver_state = 1;
  core.cars[slot].cruise_speed = -1000;
  step();
  EXPECT_EQ(core.cars[0].lane, 1.0f) << "lane 2 is taken within 120 m";
  core.take_out_of_play(slot);
  step();
  EXPECT_EQ(core.cars[0].lane, 2.0f);
  EXPECT_EQ(list(0, 2), std::vector<int32_t>{0});
  step(1.0f);
  EXPECT_EQ(core.cars[0].lane, 2.0f) << "it stays in the route's lane";
}

TEST_F(driver_truck, honks_once_near_the_player_until_the_player_honks) {
  ASSERT_TRUE(spawn());
  traffic_car_t& car = core.cars[0];
  car.speed_pick_time = 1e9;
  struct horn_case {
    const char* name;
    float player_m;  // ahead of the truck
    float r;
    bool rearm;
    size_t horns;  // played in total
  };
  const horn_case cases[] = {
      {"beyond 42.4 m", 43.0f, 0.99f, false, 0},
      {"near, r at most 0.95", 30.0f, 0.95f, false, 0},
      {"near, r above 0.95", 30.0f, 0.96f, false, 1},
      {"again: it has honked", 30.0f, 0.99f, false, 1},
      {"after the player's horn", 30.0f, 0.99f, true, 2},
  };
  for (const horn_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Beside the truck, out of its way.
    core.player_points[0] = car.position + vec_t{0.0f, 0.0f, 100.0f * c.player_m};
    if (c.rearm) car.honked = false;
    map.script = {c.r};
    step();
    EXPECT_EQ(map.horns.size(), c.horns);
    if (!map.horns.empty()) {
      EXPECT_EQ(map.horns.back().first, 0);
    }
    map.script.clear();
  }
}

TEST_F(driver_truck, past_its_route_it_drives_on_fading_its_trailer_and_then_leaves) {
  ASSERT_TRUE(spawn());
  traffic_car_t& car = core.cars[0];
  car.speed_pick_time = 1e9;
  car.speed = 1000.0f;
  // The controller took it off the lanes at the end of its route.
  core.unlink_car(0);
  car.curve_flags |= 64;
  // On piece 1 of a dock curve whose last piece is 2.
  car.curve_point = 1;
  car.dock_end_point = 2;
  car.distance = 0.5f / car.rate;
  const int advanced = map.advanced;
  step();
  EXPECT_GT(map.advanced, advanced) << "moved by the traffic itself";
  EXPECT_EQ(map.fades, 1);
  EXPECT_TRUE(core.in_play(0));
  step(1.1f);
  EXPECT_GT(car.distance * car.rate, 0.6f);
  EXPECT_TRUE(core.in_play(0)) << "past 0.6 of a piece that is not the dock curve's last";
  car.curve_point = 2;
  car.distance = 0.5f / car.rate;
  step();
  EXPECT_TRUE(core.in_play(0)) << "not yet 0.6 of the last piece";
  step(1.1f);
  EXPECT_FALSE(core.in_play(0)) << "gone past 0.6 of its last piece";
  EXPECT_FALSE(core.driver_out);
  EXPECT_EQ(map.left, std::vector<int32_t>{driver});
  EXPECT_EQ(map.trailer_releases, 1);
}

}  // namespace
}  // namespace traffic_test
