// The traffic's car types and spawning, and the step's schedule: type choice, spawn spots and
// lanes, spawn intervals, density, the happy hour and the switch.
#include <gtest/gtest.h>

#include <vector>

#include "vehicles/tests/traffic_map.h"

namespace traffic_test {
namespace {

class spawning : public traffic_fixture {
 protected:
  void SetUp() override {
    traffic_fixture::SetUp();
    map.chain(1, 100000.0f);  // one road edge of 1000 m from x = 0
    core.register_road(100000, 0, false, -1);
    core.burst = false;
  }
  // The random numbers of one spawn try with four types and no happy hour: road, segment,
  // direction (forward), the type's first pick and its try, the lane (fast types only) and the
  // fraction of the edge.
  void script_try(int type, float fraction, float lane_r = 0.0f) {
    const float first = (static_cast<float>((type + 3) % 4) + 0.5f) / 4.0f;
    map.script = {0.0f, 0.0f, 0.9f, first, 0.0f};
    if (types[type].speed >= 20) map.script.push_back(lane_r);
    map.script.push_back(fraction);
  }
  traffic_car_t& last_spawned() { return core.cars[core.active[core.active_count - 1]]; }
};

struct spot_case {
  const char* name;
  bool burst;
  float fraction;  // of the 1000 m edge; the camera stands at its start
  bool spawned;
};

TEST_F(spawning, the_camera_distance_decides_the_spot) {
  const spot_case cases[] = {
      {"beyond 480 m", false, 0.485f, false},         {"at 250 m", false, 0.25f, true},
      {"150 m outside a burst", false, 0.15f, false}, {"150 m in a burst", true, 0.15f, true},
      {"40 m in a burst", true, 0.04f, false},        {"50 m in a burst", true, 0.05f, true},
  };
  for (const spot_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    core.burst = c.burst;
    script_try(1, c.fraction);
    core.spawn_car();
    EXPECT_EQ(core.active_count, c.spawned ? 1 : 0);
  }
}

struct spacing_case {
  const char* name;
  int32_t lanes;
  float gap;  // m between the two cars
  bool second_spawned;
  bool try_done;
};

TEST_F(spawning, cars_of_one_lane_keep_their_spacing) {
  const spacing_case cases[] = {
      {"two lanes, 40 m", 2, 40.0f, false, false},
      {"two lanes, 60 m", 2, 60.0f, true, true},
      {"one lane, 200 m", 1, 200.0f, false, true},
      {"one lane, 260 m", 1, 260.0f, true, true},
  };
  for (const spacing_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    core.burst = true;
    map.edges[0].lanes[1] = c.lanes;
    script_try(2, 0.1f);  // the slow van takes the last lane
    ASSERT_TRUE(core.spawn_car());
    ASSERT_EQ(core.active_count, 1);
    script_try(2, 0.1f + c.gap / 1000.0f);
    EXPECT_EQ(core.spawn_car(), c.try_done);
    EXPECT_EQ(core.active_count, c.second_spawned ? 2 : 1);
  }
}

TEST_F(spawning, fast_types_take_any_lane_and_slow_ones_the_last) {
  map.edges[0].lanes[1] = 3;
  core.burst = true;
  const struct {
    int type;
    float lane_r;
    float lane;
  } cases[] = {{1, 0.0f, 1.0f}, {1, 0.5f, 2.0f}, {1, 0.99f, 3.0f}, {2, 0.0f, 3.0f}};
  float fraction = 0.1f;
  for (const auto& c : cases) {
    script_try(c.type, fraction, c.lane_r);
    ASSERT_TRUE(core.spawn_car());
    EXPECT_EQ(last_spawned().lane, c.lane) << c.type << " " << c.lane_r;
    EXPECT_EQ(last_spawned().type, c.type);
    fraction += 0.07f;
  }
}

TEST_F(spawning, a_police_car_on_a_single_lane_becomes_a_fast_car) {
  core.burst = true;
  script_try(0, 0.1f);
  ASSERT_TRUE(core.spawn_car());
  EXPECT_EQ(last_spawned().type, traffic_fast_type);
  map.edges[0].lanes[1] = 2;
  script_try(0, 0.4f);
  ASSERT_TRUE(core.spawn_car());
  EXPECT_EQ(last_spawned().type, traffic_police_type);
}

TEST_F(spawning, an_empty_free_stack_ends_the_try_without_a_car) {
  core.free_top = 0;
  EXPECT_TRUE(core.spawn_car());
  EXPECT_EQ(core.active_count, 0);
  EXPECT_EQ(map.placed, 0);
  core.free_top = traffic_slots - 1;
  core.roads[0].junction_group = true;
  script_try(1, 0.3f);
  EXPECT_FALSE(core.spawn_car()) << "no car is spawned on a junction group";
}

TEST_F(spawning, a_new_car_takes_a_colour_of_the_table_or_white) {
  const uint32_t table[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
  core.burst = true;
  map.edges[0].lanes[1] = 2;
  script_try(2, 0.05f);
  ASSERT_TRUE(core.spawn_car());
  EXPECT_EQ(last_spawned().colour, 0xFFFFFFFFu) << "no table";
  core.colours = table;
  core.colour_count = 3;
  for (int i = 0; i < 6; ++i) {
    script_try(2, 0.11f + 0.06f * static_cast<float>(i));
    ASSERT_TRUE(core.spawn_car());
    const uint32_t c = last_spawned().colour;
    EXPECT_TRUE(c == table[0] || c == table[1] || c == table[2]) << std::hex << c;
  }
}

// --- types -----------------------------------------------------------------------------------

class car_types : public traffic_fixture {
 protected:
  // n types; only `taken` (or every one, for -1) passes its day probability.
  void make_types(int n, int taken) {
    types.assign(static_cast<size_t>(n), plain_type(25));
    for (int i = 0; i < n; ++i)
      if (taken >= 0 && i != taken) types[i].day_prob = 0.0f;
    core.set_types(types.data(), n);
  }
};

struct choice_case {
  const char* name;
  int types;
  int taken;  // the one type that passes, -1 none
  int first;  // the first pick; the tries go first + 1, first + 2, ...
  bool chosen;
  int type;
};

TEST_F(car_types, the_choice_counts_its_tries) {
  const choice_case cases[] = {
      {"taken on the 9th try", 12, 9, 0, true, 9},
      {"taken on the 10th try", 12, 10, 0, false, 0},
      {"none passes among 12", 12, -2, 0, false, 0},
      {"none passes among 4: the last tried", 4, -2, 1, true, 1},
      {"taken on the 2nd of 4", 4, 3, 1, true, 3},
  };
  for (const choice_case& c : cases) {
    SCOPED_TRACE(c.name);
    make_types(c.types, c.taken == -2 ? 99 : c.taken);
    map.script = {(static_cast<float>(c.first) + 0.5f) / static_cast<float>(c.types)};
    for (int i = 0; i < c.types; ++i) map.script.push_back(0.5f);
    uint8_t type = 200;
    EXPECT_EQ(core.choose_car_type(0, type), c.chosen);
    EXPECT_EQ(type, c.chosen ? c.type : 200) << "not written on failure";
  }
}

TEST_F(car_types, the_probabilities_follow_time_and_place) {
  make_types(4, -1);
  types[0].night_prob = 0.0f;
  types[1].city_prob = 0.0f;
  map.chain(2, 10000.0f);
  map.edges[1].city = true;
  // Every try draws p = 0.5; the first try is of type `first`, the next of the one after it.
  const struct {
    bool night;
    int32_t edge;
    int first;
    int expected;
  } cases[] = {
      {false, 0, 0, 0}, {true, 0, 0, 1}, {false, 1, 1, 2}, {false, 0, 1, 1}, {true, 1, 0, 2}};
  for (const auto& c : cases) {
    core.night = c.night;
    map.script = {(static_cast<float>((c.first + 3) % 4) + 0.5f) / 4.0f, 0.5f, 0.5f, 0.5f, 0.5f};
    uint8_t type = 200;
    ASSERT_TRUE(core.choose_car_type(c.edge, type));
    EXPECT_EQ(type, c.expected) << c.night << " " << c.edge << " " << c.first;
  }
}

TEST_F(car_types, a_happy_hour_type_is_tried_in_about_a_third_of_the_tries) {
  make_types(100, -1);
  core.happy_type = 42;
  map.seed = 99;
  int happy = 0;
  const int choices = 4000;
  for (int i = 0; i < choices; ++i) {
    uint8_t type = 0;
    ASSERT_TRUE(core.choose_car_type(0, type));
    happy += type == 42;
  }
  const double share = static_cast<double>(happy) / choices;
  EXPECT_NEAR(share, 0.30, 0.05);
}

// --- the step --------------------------------------------------------------------------------

class stepping : public traffic_fixture {
 protected:
  void SetUp() override {
    traffic_fixture::SetUp();
    map.chain(1, 10000.0f);  // one single-lane edge of 100 m, 300 m from the camera
    map.edges[0].start = {30000.0f, 0.0f, 0.0f};
    core.register_road(100000, 0, false, -1);
    // Cars standing in the middle, one each way: every spawn on the edge is too near one of them
    // and ends the try.
    add_car(0, 0, 5000.0f, 1, true);
    add_car(0, 0, 5000.0f, 1, false);
    core.cars[core.active[0]].speed = core.cars[core.active[1]].speed = 0.0f;
    core.burst = false;
  }
  void run(float seconds, bool night, float dt = 0.02f) {
    traffic_frame_t f;
    f.dt = dt;
    f.night = night;
    f.week_time = 8.0f * 3600.0f;
    for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
      f.now += dt;
      core.update(f);
    }
  }
};

struct interval_case {
  const char* name;
  bool night;
  bool burst;
  float seconds;
  int tries;
};

TEST_F(stepping, spawn_tries_follow_the_interval) {
  const interval_case cases[] = {
      {"day", false, false, 4.0f, 9},             // one try per 0.42 s
      {"night", true, false, 25.0f, 2},           // one try per 12 s
      {"after a reset", false, true, 4.0f, 200},  // every step
  };
  for (const interval_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.burst = c.burst;
    core.burst_timer = 0.0f;
    core.spawn_timer = 0.0f;
    map.placed = 0;
    run(c.seconds, c.night);
    EXPECT_NEAR(map.placed, c.tries, 1);
    EXPECT_EQ(core.active_count, 2);
  }
}

TEST_F(stepping, the_burst_ends_after_five_seconds) {
  core.reset();
  run(4.9f, false);
  EXPECT_TRUE(core.burst);
  run(0.2f, false);
  EXPECT_FALSE(core.burst);
}

TEST_F(stepping, far_cars_leave_play_and_near_ones_move) {
  traffic_car_t& car = core.cars[core.active[0]];
  car.speed = 1000.0f;
  run(0.1f, false);
  EXPECT_EQ(core.active_count, 2);
  EXPECT_GT(map.advanced, 0);
  EXPECT_NEAR(car.wheel_angle, 0.1f * 1000.0f * 1.9108279f, 0.5f);
  core.camera = {-30000.0f, 0.0f, 0.0f};  // 650 m away
  run(0.02f, false);
  EXPECT_EQ(core.active_count, 0);
  EXPECT_TRUE(core.roads[0].lists_empty());
  EXPECT_EQ(core.free_top, traffic_slots - 1);
}

TEST_F(stepping, the_density_follows_the_slots_in_play) {
  const struct {
    int32_t cars;
    int32_t density;
  } cases[] = {{0, 0}, {89, 0}, {90, 1}, {115, 1}, {116, 2}, {127, 2}};
  for (const auto& c : cases) {
    core.active_count = c.cars;
    EXPECT_EQ(core.get_density(), c.density) << c.cars;
  }
}

TEST_F(stepping, the_happy_hour_changes_with_the_hour_but_not_at_midnight) {
  types[2].happy_hour = 23;
  types[1].happy_hour = 1;
  traffic_frame_t f;
  const struct {
    float hour;
    uint8_t happy;
  } cases[] = {{23.0f, 2}, {0.0f, 2}, {1.0f, 1}, {5.0f, traffic_no_happy_hour}, {0.5f, 255}};
  for (const auto& c : cases) {
    f.week_time = (24.0f + c.hour) * 3600.0f;
    core.update(f);
    EXPECT_EQ(core.happy_type, c.happy) << c.hour;
  }
}

TEST_F(stepping, g_traffic_0_freezes_the_step) {
  core.reset();
  map.traffic_on = false;
  map.placed = 0;
  run(1.0f, false);
  EXPECT_EQ(core.burst_timer, 0.0f);
  EXPECT_EQ(map.placed, 0);
  map.traffic_on = true;
  run(0.1f, false);
  EXPECT_GT(map.placed, 0);
}

// --- road ends ---------------------------------------------------------------------------------

// One edge of 100 m by the camera that ends in nothing: cars driving along it reach its end.
class road_ends : public traffic_fixture {
 protected:
  void SetUp() override {
    traffic_fixture::SetUp();
    map.chain(1, 10000.0f);
    map.road_ends = true;
    core.register_road(100000, 0, false, -1);
    core.burst = false;
  }
  int32_t driving_car(float x) {
    const int32_t slot = add_car(0, 0, x);
    traffic_car_t& car = core.cars[slot];
    car.driver_state = 1;
    car.cruise_speed = 1000;
    car.drawn = true;
    return slot;
  }
  void run(float seconds) { step_core(core, now, seconds); }
  double now = 100.0;
};

// A car at its road's end stands there while it is seen and no car comes up behind it; when one
// does (a queue there would wait for good), it leaves play and the next car drives up to the end
// in its turn; once the draw no longer shows it, it leaves play too.
TEST_F(road_ends, a_car_at_its_road_end_leaves_play_when_unseen_or_followed) {
  const int32_t front = driving_car(8500.0f);
  const int32_t rear = driving_car(0.0f);
  run(2.0f);
  ASSERT_TRUE(core.in_play(front));
  EXPECT_TRUE(core.cars[front].road_end);
  EXPECT_FLOAT_EQ(core.cars[front].position.x, 10000.0f);
  EXPECT_EQ(core.cars[front].speed, 0.0f);
  EXPECT_GT(core.cars[front].position.x - core.cars[rear].position.x, 6000.0f);

  run(4.0f);
  EXPECT_FALSE(core.in_play(front)) << "the car coming up behind it would wait for good";
  EXPECT_EQ(list(0), std::vector<int32_t>{rear});
  run(10.0f);
  EXPECT_TRUE(core.cars[rear].road_end);
  EXPECT_FLOAT_EQ(core.cars[rear].position.x, 10000.0f);
  ASSERT_TRUE(core.in_play(rear)) << "seen and alone: it stands at the end";
  core.cars[rear].drawn = false;
  run(0.02f);
  EXPECT_EQ(core.active_count, 0);
  EXPECT_TRUE(core.roads[0].lists_empty());
  EXPECT_EQ(core.free_top, traffic_slots - 1);
}

// A wreck near the camera stands for half a minute, and after that while it is seen; then, where
// no one sees it, it leaves play (one left in a junction by a player who stayed near held the
// cars queued at it, and the queues round it, for good).
TEST_F(road_ends, a_wreck_near_the_camera_leaves_play_once_old_and_unseen) {
  const int32_t slot = driving_car(2000.0f);
  const int32_t other = driving_car(0.0f);
  run(0.02f);
  core.wreck_car(slot);
  ASSERT_EQ(core.wrecked_count, 1);
  core.cars[slot].drawn = false;
  run(20.0f);
  ASSERT_TRUE(core.in_play(slot)) << "unseen, but not yet cleared away";
  core.cars[slot].drawn = true;
  run(12.0f);
  ASSERT_TRUE(core.in_play(slot)) << "old enough, but seen";
  core.cars[slot].drawn = false;
  run(0.02f);
  EXPECT_FALSE(core.in_play(slot));
  EXPECT_EQ(core.wrecked_count, 0);
  EXPECT_TRUE(core.in_play(other)) << "a car unseen but not wrecked drives on";
}

// A car that is on no lane list (it left one and entered none) is never stepped: it leaves play.
TEST_F(road_ends, a_car_on_no_lane_list_leaves_play) {
  const int32_t kept = driving_car(2000.0f);
  const int32_t lost = driving_car(5000.0f);
  core.unlink_car(lost);
  core.cars[lost].road_index = -1;
  run(0.02f);
  EXPECT_FALSE(core.in_play(lost));
  EXPECT_TRUE(core.in_play(kept));
  EXPECT_EQ(core.free_top, traffic_slots - 2);
}

}  // namespace
}  // namespace traffic_test
