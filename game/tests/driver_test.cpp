// The test driver without a session: which cars it stops for, the keys it presses for the wheel
// and the pedals, and the yard planner's arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/tests/drive/driver.h"
#include "game/tests/drive/yard_paths.h"

namespace {

// A straight path north (along -z) from the origin, 300 m long, a point every 2 m.
testdrive::path_t straight_path() {
  testdrive::path_t path;
  for (int i = 0; i <= 150; ++i) path.add({0.0f, 0.0f, -static_cast<float>(i) * 200.0f});
  return path;
}

// The truck on that path at 100 m, heading north, `lateral` cm to the right of it (negative: left).
testdrive::truck_view_t truck_north(float lateral, float speed, int gear) {
  testdrive::truck_view_t truck;
  truck.position = {lateral, 0.0f, -10000.0f};
  truck.forward = {0.0f, 0.0f, -1.0f};
  truck.speed = speed;
  truck.gear = gear;
  return truck;
}

constexpr float none = 1e30f;
constexpr float north = -1.0f, south = 1.0f;
constexpr float own_lane = 0.0f, other_lane = -350.0f, off_road = 900.0f;  // lateral, cm

struct look_case_t {
  const char* what;
  float car_at;   // cm along the path; the truck stands at 100 m
  float lateral;  // cm
  float heading;  // z of the car's direction
  float ahead;    // expected clear_ahead, cm
  float across = 0.0f;    // x of the car's direction (a car on a crossing road)
  float speed = 1500.0f;  // cm/s
};

// A car in the lane ahead stops the truck whichever way it drives, and so does one beside the lane
// going the same way or across it (merging, crossing), and one coming along a crossing road: the
// truck stops short of where its way crosses the lane before it comes (turned into its lane, the
// truck would stop it for good in front of its nose); one coming the other way in the next lane,
// one off the road, one standing on a crossing road and one behind do not.
TEST(driver, looks_ahead_for_cars_in_its_way) {
  const look_case_t cases[] = {
      {"a car ahead in the lane", 11600, own_lane, north, 1600},
      {"a car ahead beside the lane, merging", 11600, other_lane, north, 1600},
      {"a car ahead off the road", 11500, off_road, north, none},
      {"a car coming head on in the other lane", 11500, other_lane, south, none},
      {"a car coming head on in the lane", 11600, own_lane, south, 1600},
      {"a car behind in the lane", 8600, own_lane, north, none},
      {"a car far ahead", 40000, own_lane, north, none},
      {"a car coming along a crossing road from the right", 12000, 2000, 0.0f, 2000, -1.0f},
      {"a car coming along a crossing road from the left", 12500, -3000, 0.0f, 2500, 1.0f},
      {"a car standing on a crossing road", 12000, 2000, 0.0f, none, -1.0f, 0.0f},
      {"a car on a crossing road going away", 12000, 2000, 0.0f, none, 1.0f},
  };
  for (const look_case_t& c : cases) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    driver.place(10000.0f);
    const std::vector<testdrive::obstacle_t> cars = {
        {{c.lateral, 0.0f, -c.car_at}, {c.across, 0.0f, c.heading}, c.speed}};
    const testdrive::obstacle_t* blocker = nullptr;
    const float ahead = driver.clear_ahead(cars, &blocker);
    if (c.ahead == none) {
      EXPECT_GT(ahead, 1e29f) << c.what;
      EXPECT_EQ(blocker, nullptr) << c.what;
    } else {
      EXPECT_NEAR(ahead, c.ahead, 1.0f) << c.what;
      EXPECT_EQ(blocker, &cars[0]) << c.what;
    }
  }
}

// The truck runs where it is, not where its lane is: on a long bend at road speed it may stand a
// metre off its lane towards the oncoming cars, and a car coming the other way at the near edge of
// the other lane is then in its way (on the large map such a car stopped dead before the truck and
// was run into at 83 km/h).
TEST(driver, looks_for_oncoming_cars_where_the_truck_runs) {
  struct off_case_t {
    const char* what;
    float truck_lateral;  // cm, negative: left of the path, towards the other lane
    float car_lateral;
    bool in_the_way;
  } const cases[] = {
      {"truck in its lane, car at the other lane's near edge", 0.0f, -305.0f, false},
      {"truck 1 m towards the other lane, the same car", -100.0f, -305.0f, true},
      {"truck 0.8 m towards the other lane, car in the middle of it", -80.0f, -350.0f, false},
      {"truck 1 m off the other way, car at the near edge", 100.0f, -305.0f, false},
  };
  for (const off_case_t& c : cases) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    const testdrive::truck_view_t truck = truck_north(c.truck_lateral, 23.0f, 8);
    const std::vector<testdrive::obstacle_t> cars = {
        {{c.car_lateral, 0.0f, -14000.0f}, {0.0f, 0.0f, south}, 3000.0f}};
    driver.step(truck, 0.02f, cars);
    const testdrive::obstacle_t* blocker = nullptr;
    const float ahead = driver.clear_ahead(cars, &blocker);
    if (c.in_the_way) {
      EXPECT_NEAR(ahead, 4000.0f, 1.0f) << c.what;
      EXPECT_EQ(blocker, &cars[0]) << c.what;
    } else {
      EXPECT_GT(ahead, 1e29f) << c.what;
    }
  }
}

// A car coming from the side is in the way where it will cross the path in the next seconds,
// even while it is still beside the truck; not once it stands, nor when it crosses too far on.
TEST(driver, looks_where_a_car_from_the_side_crosses_the_path) {
  struct cross_case_t {
    const char* what;
    float x, z;   // cm; the truck stands at z -10000 heading north (-z)
    float speed;  // cm/s, heading west (-x) across the path
    float ahead;
  };
  const cross_case_t cases[] = {
      {"12 m to the east, crossing 6 m ahead at 12 m/s", 1200.0f, -10600.0f, 1200.0f, 600.0f},
      {"the same car standing", 1200.0f, -10600.0f, 0.0f, none},
      {"80 m to the east, nearly 7 s away", 8000.0f, -10600.0f, 1200.0f, none},
      {"crossing behind the truck", 1200.0f, -9000.0f, 1200.0f, none},
  };
  for (const cross_case_t& c : cases) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    driver.place(10000.0f);
    const std::vector<testdrive::obstacle_t> cars = {
        {{c.x, 0.0f, c.z}, {-1.0f, 0.0f, 0.0f}, c.speed}};
    const testdrive::obstacle_t* blocker = nullptr;
    const float ahead = driver.clear_ahead(cars, &blocker);
    if (c.ahead == none) {
      EXPECT_GT(ahead, 1e29f) << c.what;
    } else {
      EXPECT_NEAR(ahead, c.ahead, 30.0f) << c.what;
      EXPECT_EQ(blocker, &cars[0]) << c.what;
    }
  }
}

// The nearest car in the way decides, and the truck brakes to stand short of it.
TEST(driver, stops_short_of_the_nearest_car_in_its_way) {
  testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
  const std::vector<testdrive::obstacle_t> cars = {
      {{own_lane, 0.0f, -13000.0f}, {0.0f, 0.0f, north}, 1500.0f},
      {{own_lane, 0.0f, -11200.0f}, {0.0f, 0.0f, south}, 0.0f},
      {{other_lane, 0.0f, -10600.0f}, {0.0f, 0.0f, south}, 0.0f},
  };
  testdrive::truck_view_t truck = truck_north(0.0f, 10.0f, 3);
  const testdrive::controls_t keys = driver.step(truck, 0.02f, cars);
  const testdrive::obstacle_t* blocker = nullptr;
  EXPECT_NEAR(driver.clear_ahead(cars, &blocker), 1200.0f, 1.0f);
  EXPECT_EQ(blocker, &cars[1]);
  EXPECT_EQ(keys.backward, 1.0f) << "12 m short of a car standing in the lane: brakes";
  EXPECT_EQ(keys.forward, 0.0f);
  truck.speed = 0.0f;
  const testdrive::controls_t standing = driver.step(truck, 0.02f, cars);
  EXPECT_EQ(standing.forward, 0.0f) << "and stays standing";
}

// Backing up, the truck looks behind it: a car queueing behind it in its lane holds it (it backed
// into one and wrecked it), a car coming towards its back in the other lane does not.
TEST(driver, backs_up_only_while_the_lane_behind_is_clear) {
  testdrive::path_t back = testdrive::make_path({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3000.0f}}, testdrive::no_limit, true);
  testdrive::truck_view_t truck;
  truck.position = {0.0f, 0.0f, -400.0f};
  truck.forward = {0.0f, 0.0f, -1.0f};
  truck.rear_axle = 400.0f;
  truck.gear = 0;
  for (const bool queueing : {true, false}) {
    testdrive::driver_t driver(back, testdrive::leg_t{});
    const std::vector<testdrive::obstacle_t> cars = {
        queueing ? testdrive::obstacle_t{{own_lane, 0.0f, 1000.0f}, {0.0f, 0.0f, north}, 0.0f}
                 : testdrive::obstacle_t{{other_lane, 0.0f, 1000.0f}, {0.0f, 0.0f, north}, 1500.0f}};
    const testdrive::controls_t keys = driver.step(truck, 0.02f, cars);
    EXPECT_EQ(keys.backward, queueing ? 0.0f : 1.0f) << (queueing ? "queueing" : "coming");
  }
}

struct steer_case_t {
  const char* what;
  float lateral;   // cm the truck stands right of the path
  float steering;  // degrees the wheel stands at
  bool left, right;
};

// With keys the wheel is turned towards the angle the pursuit wants from where it stands, and let
// go within a band round it: pressed or let go, never held at a fraction.
TEST(driver, turns_the_wheel_by_keys_towards_the_pursued_angle) {
  const steer_case_t cases[] = {
      {"right of the path, wheel straight", 300.0f, 0.0f, true, false},
      {"right of the path, wheel already far left", 300.0f, 29.0f, false, true},
      {"left of the path, wheel straight", -300.0f, 0.0f, false, true},
      {"on the path, wheel straight", 0.0f, 0.0f, false, false},
      {"on the path, wheel turned left", 0.0f, 5.0f, false, true},
  };
  for (const steer_case_t& c : cases) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    testdrive::truck_view_t truck = truck_north(c.lateral, 5.0f, 2);
    truck.steering = c.steering;
    const testdrive::controls_t keys = driver.step(truck, 0.02f);
    EXPECT_EQ(keys.left, c.left ? 1.0f : 0.0f) << c.what;
    EXPECT_EQ(keys.right, c.right ? 1.0f : 0.0f) << c.what;
  }
}

struct pedal_case_t {
  const char* what;
  bool reverse;
  float speed;  // m/s along the truck's forward axis
  int gear;
  float forward, backward;
};

// The pedals by the way driven: forwards the throttle and the brake; backwards the reverse gear
// first (the brake key at a standstill selects it), then the same key drives and forward brakes.
TEST(driver, works_the_pedals_and_the_reverse_gear) {
  const pedal_case_t cases[] = {
      {"forwards, slow", false, 1.0f, 1, 1.0f, 0.0f},
      {"forwards, too fast", false, 20.0f, 4, 0.0f, 1.0f},
      {"forwards, still in reverse", false, 0.0f, 0, 1.0f, 0.0f},
      {"backwards, in first gear", true, 0.0f, 1, 0.0f, 1.0f},
      {"backwards, in reverse, slow", true, -0.2f, 0, 0.0f, 1.0f},
      {"backwards, in reverse, too fast", true, -3.0f, 0, 1.0f, 0.0f},
  };
  for (const pedal_case_t& c : cases) {
    testdrive::path_t path = straight_path();
    path.reverse = c.reverse;
    testdrive::truck_view_t truck;
    truck.position = {0.0f, 0.0f, -2000.0f};
    truck.forward = {0.0f, 0.0f, c.reverse ? 1.0f : -1.0f};
    truck.speed = c.speed;
    truck.gear = c.gear;
    testdrive::leg_t leg;
    leg.cruise = 10.0f;
    testdrive::driver_t driver(path, leg);
    const testdrive::controls_t keys = driver.step(truck, 0.02f);
    EXPECT_EQ(keys.forward, c.forward) << c.what;
    EXPECT_EQ(keys.backward, c.backward) << c.what;
  }
}

struct arc_case_t {
  const char* what;
  testdrive::pose_t from, to;
};

// Every way of the turn-straight-turn family ends on the goal's point with the goal's heading, and
// bends no tighter than its radius.
TEST(yard_paths, turns_and_a_straight_reach_the_goal_pose_at_the_radius) {
  const float radius = 1300.0f;
  const arc_case_t cases[] = {
      {"a quarter turn left", {{0, 0, 0}, {0, 0, -1}}, {{-3000, 0, -3000}, {-1, 0, 0}}},
      {"a lane's step right", {{0, 0, 0}, {0, 0, -1}}, {{3500, 0, -6000}, {0, 0, -1}}},
      {"turning back", {{0, 0, 0}, {1, 0, 0}}, {{0, 0, -4000}, {-1, 0, 0}}},
  };
  for (const arc_case_t& c : cases) {
    const std::vector<testdrive::path_t> ways = testdrive::turn_straight_turn(c.from, c.to, radius);
    ASSERT_FALSE(ways.empty()) << c.what;
    for (const testdrive::path_t& way : ways) {
      EXPECT_LT(vec_dist(way.points.front(), c.from.position), 1.0f) << c.what;
      EXPECT_LT(vec_dist(way.points.back(), c.to.position), 2.0f) << c.what;
      EXPECT_GT(vec_dot(way.heading_at(way.length()), c.to.heading), 0.999f) << c.what;
      EXPECT_GT(vec_dot(way.heading_at(0.0f), c.from.heading), 0.999f) << c.what;
      // No bend sharper than the radius: over 1 m the heading turns at most 1 m / radius.
      for (float s = 100.0f; s + 100.0f < way.length(); s += 100.0f) {
        const float turn = std::acos(std::clamp(
            vec_dot(way.heading_at(s - 100.0f), way.heading_at(s + 100.0f)), -1.0f, 1.0f));
        EXPECT_LT(turn, 200.0f / radius * 1.5f) << c.what << " at " << s;
      }
    }
  }
}

}  // namespace
