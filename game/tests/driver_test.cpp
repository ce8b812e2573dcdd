// The test driver without a session: which cars it stops for, the keys it presses for the wheel
// and the pedals, and the yard planner's arcs.
#include <gtest/gtest.h>

#include <algorithm>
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
  float car_at;           // cm along the path; the truck stands at 100 m
  float lateral;          // cm
  float heading;          // z of the car's direction
  float ahead;            // expected clear_ahead, cm
  float across = 0.0f;    // x of the car's direction (a car on a crossing road)
  float speed = 1500.0f;  // cm/s
};

// A car in the lane ahead stops the truck whichever way it drives, and so does one beside the lane
// going the same way or across it (merging, crossing), and one coming along a crossing road: the
// truck stops short of where its way crosses the lane before it comes (turned into its lane, the
// truck would stop it for good in front of its nose); one coming the other way in the next lane,
// one off the road, one standing on a crossing road or waiting across the way with its nose clear
// of the truck's lane, one standing in the next lane whichever way it heads (a wreck beside the
// way, planned round), and one behind do not.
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
      {"a car waiting across the way, its nose 4 m off", 12000, 650, 0.0f, none, -1.0f, 0.0f},
      {"a car waiting across the way, its nose 1.3 m off", 12000, 380, 0.0f, 2000, -1.0f, 0.0f},
      {"a car on a crossing road going away", 12000, 2000, 0.0f, none, 1.0f},
      {"a car standing in the next lane, the same way", 11600, other_lane, north, none, 0.0f, 0.0f},
      {"a car standing 1.5 m beside the lane, the same way", 11600, -150, north, 1600, 0.0f, 0.0f},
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
// was run into at 83 km/h). A car standing there waits for the truck: it is in the way only where
// the truck's body would touch it (0.7 m off its lane, the truck waited for good for a car standing
// 2.46 m from its line, which waited for the truck). Coming out of a turn the truck's nose swings
// out towards the other lane: its nose struck a car standing 2.5 m from the truck's line.
TEST(driver, looks_for_oncoming_cars_where_the_truck_runs) {
  struct off_case_t {
    const char* what;
    float truck_lateral;  // cm, negative: left of the path, towards the other lane
    float car_lateral;
    bool in_the_way;
    float speed = 3000.0f;  // cm/s
    float yaw = 0.0f;       // degrees the truck heads left of the path
  } const cases[] = {
      {"truck in its lane, car at the other lane's near edge", 0.0f, -305.0f, false},
      {"truck 1 m towards the other lane, the same car", -100.0f, -305.0f, true},
      {"truck 0.8 m towards the other lane, car in the middle of it", -80.0f, -350.0f, false},
      {"truck 1 m off the other way, car at the near edge", 100.0f, -305.0f, false},
      {"truck 0.73 m towards the other lane, car 2.46 m from its line", -73.0f, -319.0f, true},
      {"the same car standing", -73.0f, -319.0f, false, 0.0f},
      {"truck 1 m towards the other lane, car standing 2.05 m from its line", -100.0f, -305.0f,
       true, 0.0f},
      {"truck in its lane, car standing 2.6 m off", 0.0f, -260.0f, false, 0.0f},
      {"the same truck, its nose turned 15 degrees towards the car", 0.0f, -260.0f, true, 0.0f,
       15.0f},
      {"the same truck, its nose turned 15 degrees away from the car", 0.0f, -260.0f, false, 0.0f,
       -15.0f},
  };
  for (const off_case_t& c : cases) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    testdrive::truck_view_t truck = truck_north(c.truck_lateral, 23.0f, 8);
    truck.forward = {-std::sin(c.yaw / 57.29578f), 0.0f, -std::cos(c.yaw / 57.29578f)};
    const std::vector<testdrive::obstacle_t> cars = {
        {{c.car_lateral, 0.0f, -14000.0f}, {0.0f, 0.0f, south}, c.speed}};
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
// even while it is still beside the truck (towing, 2.5 m short of there: the truck waits with its
// nose out of the near lane, where a car would stop beside the trailer's cut of the turn); not
// once it stands, nor when it crosses too far on.
TEST(driver, looks_where_a_car_from_the_side_crosses_the_path) {
  struct cross_case_t {
    const char* what;
    float x, z;   // cm; the truck stands at z -10000 heading north (-z)
    float speed;  // cm/s, heading west (-x) across the path
    float ahead;
    bool towing = false;
    float truck_speed = 0.0f;  // m/s
  };
  const cross_case_t cases[] = {
      {"12 m to the east, crossing 6 m ahead at 12 m/s", 1200.0f, -10600.0f, 1200.0f, 600.0f},
      {"the same car, the truck towing", 1200.0f, -10600.0f, 1200.0f, 150.0f, true},
      {"the same car standing", 1200.0f, -10600.0f, 0.0f, none},
      {"80 m to the east, nearly 7 s away", 8000.0f, -10600.0f, 1200.0f, none},
      {"the same car, the truck towing (a rig crawls across)", 8000.0f, -10600.0f, 1200.0f, 150.0f,
       true},
      {"130 m to the east, towing: over 9 s away", 13000.0f, -10600.0f, 1200.0f, none, true},
      {"80 m to the east, towing, the truck rolling on at 3 m/s past where it could keep clear",
       8000.0f, -10600.0f, 1200.0f, none, true, 3.0f},
      {"12 m to the east, towing, the truck rolling on at 3 m/s", 1200.0f, -10600.0f, 1200.0f,
       150.0f, true, 3.0f},
      {"80 m to the east, crossing 20 m ahead, towing at 3 m/s: it stops short", 8000.0f, -12000.0f,
       1200.0f, 1550.0f, true, 3.0f},
      {"the same at 8 m/s, braking firmly it still stops short", 8000.0f, -12000.0f, 1200.0f,
       1550.0f, true, 8.0f},
      {"crossing 15 m ahead at 8 m/s: past stopping", 8000.0f, -11500.0f, 1200.0f, none, true,
       8.0f},
      {"crossing behind the truck", 1200.0f, -9000.0f, 1200.0f, none},
  };
  for (const cross_case_t& c : cases) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    const std::vector<testdrive::obstacle_t> cars = {
        {{c.x, 0.0f, c.z}, {-1.0f, 0.0f, 0.0f}, c.speed}};
    testdrive::truck_view_t truck = truck_north(0.0f, c.truck_speed, 1);
    truck.towing = c.towing;
    driver.step(truck, 0.02f, cars);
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

// Pulling out of a yard into the lane of a road, the truck keeps out of the way of a car coming up
// that lane from behind it (pulling out in front of it at walking pace, the truck's nose met the
// car at 14.7 m/s, which stopped beside the nose inside the truck's way; both stood for good).
// Once the truck runs in the lane, a car behind it follows it; one coming up the next lane, one
// standing, and one ahead going away do not hold it.
TEST(driver, keeps_out_of_the_way_of_a_car_coming_up_the_lane_it_turns_into) {
  // From 8 m west of the lane (x 0) north-east into it, then north (-z) along it.
  const testdrive::path_t path =
      testdrive::make_path({{-800.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -800.0f}, {0.0f, 0.0f, -20000.0f}});
  constexpr float join = 1131.0f;  // cm along the path where it comes into the lane
  struct merge_case_t {
    const char* what;
    float truck_at;  // cm along the path
    float x, z;      // the car, heading north
    float speed;     // cm/s
    bool holds;
    bool towing = false;
  } const cases[] = {
      {"a car 15 m behind the lane's join at 14.7 m/s", 0.0f, 0.0f, 1500.0f, 1470.0f, true},
      {"a car 40 m behind it at 12 m/s", 0.0f, 0.0f, 4000.0f, 1200.0f, true},
      {"the same car with the truck in the lane", join + 600.0f, 0.0f, 1500.0f, 1470.0f, false},
      {"a car coming up the next lane", 0.0f, 350.0f, 1500.0f, 1470.0f, false},
      {"a car standing in the lane behind the join", 0.0f, 0.0f, 1500.0f, 0.0f, false},
      {"a car 100 m behind it at 10 m/s", 0.0f, 0.0f, 10000.0f, 1000.0f, false},
      {"a car 80 m behind it at 10 m/s", 0.0f, 0.0f, 8000.0f, 1000.0f, false},
      {"the same car, the truck towing (a rig pulls out at a crawl)", 0.0f, 0.0f, 8000.0f, 1000.0f,
       true, true},
  };
  for (const merge_case_t& c : cases) {
    testdrive::driver_t driver(path, testdrive::leg_t{});
    driver.place(c.truck_at);
    const std::vector<testdrive::obstacle_t> cars = {
        {{c.x, 0.0f, c.z}, {0.0f, 0.0f, north}, c.speed}};
    if (c.towing) {
      testdrive::truck_view_t truck;
      truck.position = path.at(c.truck_at);
      truck.forward = path.heading_at(c.truck_at);
      truck.gear = 1;
      truck.towing = true;
      driver.step(truck, 0.02f, cars);
    }
    const testdrive::obstacle_t* blocker = nullptr;
    const float ahead = driver.clear_ahead(cars, &blocker);
    if (c.holds) {
      EXPECT_LT(ahead, join + 300.0f) << c.what;
      EXPECT_EQ(blocker, &cars[0]) << c.what;
    } else {
      EXPECT_GT(ahead, 1e29f) << c.what;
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

// A car standing across the way ahead with its middle beside the truck's line is passed where its
// body leaves the truck room, but not where its nose stands before the truck's nose: crossing a
// junction into a yard, the truck's front right corner ran into a car that had stopped on its
// curve for the truck, its middle 2.8 m right of the truck's line and its nose 0.9 m. The same car
// 1.8 m farther right, or 7 m farther on, leaves the truck its way.
TEST(driver, stops_for_a_car_standing_before_its_nose) {
  struct nose_case_t {
    const char* what;
    float right;  // cm the car's middle stands right of the truck's line
    float ahead;  // cm it stands ahead of the truck
    float clear;  // expected clear_ahead, cm
  } const cases[] = {
      // Its nose 6.1 m ahead of the truck's position: 1.8 m before the truck's nose.
      {"its nose before the truck's right corner", 280.0f, 770.0f, 180.0f + 1050.0f},
      {"1.8 m farther right", 460.0f, 770.0f, none},
      {"7 m farther on", 280.0f, 1470.0f, none},
  };
  // Come towards the truck from its right front, heading 50 degrees across its way to its left.
  const vec_t way{-0.77f, 0.0f, 0.64f};
  for (const nose_case_t& c : cases) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    const std::vector<testdrive::obstacle_t> cars = {
        {{c.right, 0.0f, -10000.0f - c.ahead}, way, 0.0f}};
    driver.step(truck_north(0.0f, 2.0f, 1), 0.02f, cars);
    const testdrive::obstacle_t* blocker = nullptr;
    const float clear = driver.clear_ahead(cars, &blocker);
    if (c.clear == none) {
      EXPECT_GT(clear, 1e29f) << c.what;
    } else {
      EXPECT_NEAR(clear, c.clear, 5.0f) << c.what;
      EXPECT_EQ(blocker, &cars[0]) << c.what;
    }
  }
}

// A standing car is measured by its type's length: a lorry standing across the way, its middle
// 5.2 m right of the truck's line, reaches 1.2 m from the line with its nose (turning at full lock
// the truck's corner ran into such a lorry's nose, taken for a car's 1.5 m nearer its middle); a
// car there leaves the truck its way.
TEST(driver, measures_a_standing_car_by_its_types_length) {
  for (const bool lorry : {true, false}) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    testdrive::obstacle_t car{{520.0f, 0.0f, -10500.0f}, {-1.0f, 0.0f, 0.0f}, 0.0f};
    if (lorry) car.half_length = 400.0f, car.half_width = 120.0f;
    const std::vector<testdrive::obstacle_t> cars = {car};
    driver.step(truck_north(0.0f, 2.0f, 1), 0.02f, cars);
    const testdrive::obstacle_t* blocker = nullptr;
    const float clear = driver.clear_ahead(cars, &blocker);
    if (lorry) {
      EXPECT_LT(clear, 1200.0f) << "the lorry's nose is in the truck's way";
      EXPECT_EQ(blocker, &cars[0]);
    } else {
      EXPECT_GT(clear, 1e29f) << "the car's nose stands 2.7 m right of the truck's line";
    }
  }
}

// Backing up, the truck looks behind it: a car queueing behind it in its lane holds it (it backed
// into one and wrecked it), a car coming towards its back in the other lane does not.
TEST(driver, backs_up_only_while_the_lane_behind_is_clear) {
  testdrive::path_t back =
      testdrive::make_path({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3000.0f}}, testdrive::no_limit, true);
  testdrive::truck_view_t truck;
  truck.position = {0.0f, 0.0f, -400.0f};
  truck.forward = {0.0f, 0.0f, -1.0f};
  truck.rear_axle = 400.0f;
  truck.gear = 0;
  for (const bool queueing : {true, false}) {
    testdrive::driver_t driver(back, testdrive::leg_t{});
    const std::vector<testdrive::obstacle_t> cars = {
        queueing
            ? testdrive::obstacle_t{{own_lane, 0.0f, 1000.0f}, {0.0f, 0.0f, north}, 0.0f}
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

// A truck for the driver to drive without a session: it rolls on an arc of tan(wheel) / `base`
// (a rig with a trailer turns as a truck of a much longer wheelbase would), its wheel turns at the
// keyboard's rates and centres itself when no steering key is held, and the pedals speed it up
// and slow it down at a truck's rates; backward at a standstill selects the reverse gear.
struct sim_truck_t {
  float base = 420.0f;  // cm
  vec_t position{};
  float yaw = 0.0f;       // radians, 0 heading north (-z), positive to the left
  float speed = 0.0f;     // m/s along the heading
  float steering = 0.0f;  // degrees, positive to the left
  int gear = 1;

  vec_t forward() const { return {-std::sin(yaw), 0.0f, -std::cos(yaw)}; }
  testdrive::truck_view_t view() const {
    testdrive::truck_view_t v;
    v.position = position;
    v.forward = forward();
    v.rear_axle = 400.0f;
    v.speed = speed;
    v.steering = steering;
    v.gear = gear;
    return v;
  }
  void step(const testdrive::controls_t& keys, float dt) {
    if (keys.left > 0.0f)
      steering = std::min(30.0f, steering + dt * (steering < 0.0f ? 50.0f : 25.0f));
    if (keys.right > 0.0f)
      steering = std::max(-30.0f, steering - dt * (steering > 0.0f ? 50.0f : 25.0f));
    if (keys.left == 0.0f && keys.right == 0.0f)
      steering = steering > 0.0f ? std::max(0.0f, steering - 40.0f * dt)
                                 : std::min(0.0f, steering + 40.0f * dt);
    const bool reverse = gear == 0;
    const float drive = reverse ? keys.backward : keys.forward;
    const float brake = reverse ? keys.forward : keys.backward;
    float along = reverse ? -speed : speed;
    if (brake > 0.0f) {
      along = std::max(0.0f, along - 3.0f * dt);
      if (along == 0.0f && !reverse && keys.backward > 0.0f) gear = 0;
      if (along == 0.0f && reverse && keys.forward > 0.0f) gear = 1;
    } else if (drive > 0.0f) {
      along += (reverse ? 0.5f : 1.0f) * dt;
    }
    speed = reverse ? -along : along;
    const float rolled = speed * 100.0f * dt;
    yaw += rolled * std::tan(steering / 57.29578f) / base;
    position = position + forward() * rolled;
  }
};

// A path north 100 m, then a bend of `radius` through a quarter turn to the left or right, then
// 100 m straight on; its limits for the driver's sideways pull.
testdrive::path_t bend_path(float radius, float side) {
  testdrive::path_t path;
  for (int i = 0; i <= 50; ++i) path.add({0.0f, 0.0f, -static_cast<float>(i) * 200.0f});
  const vec_t centre{-side * radius, 0.0f, -10000.0f};
  const int pieces = static_cast<int>(radius * 1.5708f / 100.0f);
  for (int i = 1; i <= pieces; ++i) {
    const float a = 1.5708f * static_cast<float>(i) / static_cast<float>(pieces);
    path.add(centre + vec_t{side * radius * std::cos(a), 0.0f, -radius * std::sin(a)});
  }
  const vec_t end = path.points.back();
  for (int i = 1; i <= 50; ++i)
    path.add(end + vec_t{-side * static_cast<float>(i) * 200.0f, 0.0f, 0.0f});
  path.limit_bends(testdrive::leg_t{}.lateral);
  return path;
}

// A lane is 3.5 m wide and a truck 2.5 m: the truck keeps within half a metre of its lane's
// middle through the career map's bends, at the speed the bend allows, whether it turns as its
// wheelbase says or, towing, far wider (with the wheelbase taken as 4.2 m the rig ran 1.3 m wide).
TEST(driver, keeps_its_lane_through_a_bend_whatever_the_truck_turns_like) {
  const float bases[] = {420.0f, 600.0f, 1100.0f};
  const float radii[] = {6000.0f, 15000.0f};
  const float left = 1.0f, right = -1.0f;
  for (const float base : bases)
    for (const float radius : radii)
      for (const float side : {left, right}) {
        const testdrive::path_t path = bend_path(radius, side);
        testdrive::driver_t driver(path, testdrive::leg_t{});
        sim_truck_t truck;
        truck.base = base;
        truck.speed = 8.0f;
        truck.gear = 4;
        float worst = 0.0f;
        for (int n = 0; n < 6000 && !driver.arrived(); ++n) {
          truck.step(driver.step(truck.view(), 0.02f), 0.02f);
          // From 20 m before the bend to its end, once the driver had a straight to settle on.
          if (driver.along() > 8000.0f && driver.along() < 10000.0f + radius * 1.5708f)
            worst = std::max(worst, driver.off_path());
        }
        EXPECT_TRUE(driver.arrived()) << base << " " << radius << " " << side;
        EXPECT_LT(worst, 50.0f) << "wheelbase " << base << " cm, bend of " << radius / 100.0f
                                << " m to the " << (side > 0.0f ? "left" : "right");
      }
}

// A junction's turn is tighter: on a quarter turn of 9 m the truck keeps to the turn and comes out
// of it within half a metre of its lane (an aim 12 m ahead, round the corner, cut 1.6 m into the
// corner and then swung the truck 1.4 m out of the turn across its lane).
TEST(driver, keeps_to_a_junctions_tight_turn_and_comes_out_in_its_lane) {
  for (const float side : {1.0f, -1.0f}) {
    const testdrive::path_t path = bend_path(900.0f, side);
    testdrive::driver_t driver(path, testdrive::leg_t{});
    sim_truck_t truck;
    truck.speed = 8.0f;
    truck.gear = 4;
    float in_turn = 0.0f, after = 0.0f;
    for (int n = 0; n < 6000 && !driver.arrived(); ++n) {
      truck.step(driver.step(truck.view(), 0.02f), 0.02f);
      const float end = 10000.0f + 900.0f * 1.5708f;
      if (driver.along() > 9000.0f && driver.along() < end)
        in_turn = std::max(in_turn, driver.off_path());
      if (driver.along() > end + 600.0f) after = std::max(after, driver.off_path());
    }
    EXPECT_TRUE(driver.arrived()) << side;
    EXPECT_LT(in_turn, 60.0f) << "in the turn to the " << (side > 0.0f ? "left" : "right");
    EXPECT_LT(after, 50.0f) << "after the turn to the " << (side > 0.0f ? "left" : "right");
  }
}

// A car of the sketch below: it stands while the truck is in its way (any point of the truck
// within 10 m ahead and 2.5 m across its heading), as the traffic's cars do, and drives on at
// 10 m/s once it is not.
struct waiting_car_t {
  testdrive::obstacle_t car;
  vec_t set_off_heading{};  // the heading it takes once it drives (none: it keeps its own)
  bool blocked_by(const sim_truck_t& truck) const {
    for (float back = -150.0f; back <= 700.0f; back += 50.0f) {
      const vec_t d = truck.position - truck.forward() * back - car.position;
      const float ahead = vec_dot(d, car.direction);
      const float across = std::fabs(d.x * car.direction.z - d.z * car.direction.x);
      if (ahead > 0.0f && ahead < 1000.0f && across < 250.0f) return true;
    }
    return false;
  }
  void step(const sim_truck_t& truck, float dt) {
    car.speed = blocked_by(truck) ? 0.0f : 1000.0f;
    if (car.speed > 0.0f && vec_len_sq(set_off_heading) > 0.0f) car.direction = set_off_heading;
    car.position = car.position + car.direction * (car.speed * dt);
  }
};

// The driver and the waiting car for a minute, or until the driver arrives: whether the truck
// backed, and how near any point of its body came to the car's middle.
struct let_by_t {
  bool reversed = false;
  float nearest = 1e30f;
};
let_by_t drive_with(testdrive::driver_t& driver, sim_truck_t& truck, waiting_car_t& car) {
  let_by_t out;
  for (int n = 0; n < 3000 && !driver.arrived(); ++n) {
    car.step(truck, 0.02f);
    const testdrive::controls_t keys = driver.step(truck.view(), 0.02f, {car.car});
    truck.step(keys, 0.02f);
    out.reversed = out.reversed || truck.speed < -0.1f;
    for (float back = -150.0f; back <= 700.0f; back += 50.0f)
      out.nearest = std::min(out.nearest,
                             vec_dist(truck.position - truck.forward() * back, car.car.position));
  }
  return out;
}

// What the truck does before a car that waits for it.
enum class standoff_t { backs_up, drives_on, gets_by, waits };

struct standoff_case_t {
  const char* what;
  float truck_lateral;          // cm right of the path (negative: towards the other lane)
  float car_lateral;            // cm right of the path
  float car_ahead;              // cm ahead of the truck
  float car_heading;            // z of its direction
  standoff_t does;              // gets_by: past the car and on, backing or not
  float behind_lateral = 0.0f;  // a car standing behind the truck: cm right of the path
  float behind = 0.0f;          // and cm behind the truck (0: none)
  float turned = 0.0f;          // degrees the truck heads left of the path (its nose swung)
};

// A truck that swung wide in a turn stands across the other lane with a car waiting in front of
// it, which waits as long as the truck stays in its way: the driver backs up with its nose turned
// towards its lane, creeps past the car into the lane and drives on (it waited for the car for
// good, and the car for it). A car waiting behind it in its lane, beside its way back, does not
// hold it; one queued behind it on its line lets it back only as far as there is room, and the
// truck turns its nose towards its lane by turns forwards and back (held by any car within 25 m
// behind, the truck waited for good for the car ahead, the car ahead for the truck, the car behind
// for both). With room for its body past the car it drives on; in its lane behind a standing car,
// or before one standing head on in its lane, it only waits. A rig that ran wide out of a right
// turn at full lock stands with its middle in its lane and its nose swung across the centre line,
// where the car waits for the nose: it backs up too (judged by its middle, it waited for good).
TEST(driver, backs_out_of_a_standoff_into_its_lane) {
  using enum standoff_t;
  const standoff_case_t cases[] = {
      {"far side of the road, the car between the truck and its lane", -500.0f, -335.0f, 820.0f,
       south, backs_up},
      {"nose over the other lane, the car in it", -250.0f, -350.0f, 900.0f, south, backs_up},
      {"1.4 m over the centre line, the car in its lane", -140.0f, -350.0f, 1000.0f, south,
       backs_up},
      {"0.7 m over the centre line, the car 2.46 m from its line", -73.0f, -319.0f, 1100.0f, south,
       drives_on},
      {"in the other lane, a car waiting behind in the truck's lane", -280.0f, -320.0f, 850.0f,
       south, backs_up, 0.0f, 1300.0f},
      {"1.4 m over the centre line, a car queued 13 m behind", -140.0f, -350.0f, 1000.0f, south,
       gets_by, -20.0f, 1300.0f},
      {"1.4 m over the centre line, a car queued 10.5 m behind", -140.0f, -350.0f, 1000.0f, south,
       gets_by, -20.0f, 1050.0f},
      {"nose over the other lane, a car queued 11 m behind", -250.0f, -350.0f, 900.0f, south,
       gets_by, -150.0f, 1100.0f},
      {"middle 0.3 m over the centre line, nose swung 35 degrees into the other lane", -28.0f,
       -350.0f, 1000.0f, south, backs_up, 0.0f, 0.0f, 35.0f},
      {"in its lane behind a car standing in it", 0.0f, 0.0f, 1500.0f, north, waits},
      {"a metre off its lane, a car waiting head on in the lane", -100.0f, 0.0f, 1200.0f, south,
       waits},
  };
  for (const float base : {420.0f, 1000.0f})
    for (const standoff_case_t& c : cases) {
      testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
      sim_truck_t truck;
      truck.base = base;
      truck.position = {c.truck_lateral, 0.0f, -10000.0f};
      truck.yaw = c.turned / 57.29578f;
      // The car in the lane ahead stands whatever the truck does.
      waiting_car_t car{
          {{c.car_lateral, 0.0f, -10000.0f - c.car_ahead}, {0.0f, 0.0f, c.car_heading}, 0.0f}};
      std::vector<testdrive::obstacle_t> cars = {car.car};
      if (c.behind > 0.0f)
        cars.push_back({{c.behind_lateral, 0.0f, -10000.0f + c.behind}, {0.0f, 0.0f, north}, 0.0f});
      bool reversed = false;
      float nearest = 1e30f;
      for (int n = 0; n < 3000 && !driver.arrived(); ++n) {
        cars[0] = car.car;
        const testdrive::controls_t keys = driver.step(truck.view(), 0.02f, cars);
        truck.step(keys, 0.02f);
        if (c.does != waits) car.step(truck, 0.02f);
        reversed = reversed || truck.speed < -0.1f;
        for (const testdrive::obstacle_t& other : cars)
          for (float back = -150.0f; back <= 700.0f; back += 50.0f)
            nearest = std::min(nearest,
                               vec_dist(truck.position - truck.forward() * back, other.position));
      }
      if (c.does != gets_by) {
        EXPECT_EQ(reversed, c.does == backs_up) << c.what << ", wheelbase " << base;
      }
      EXPECT_GT(nearest, 200.0f) << c.what << ": it touched the car, wheelbase " << base;
      if (c.does != waits) {
        EXPECT_GT(car.car.position.z, 0.0f)
            << c.what << ": the car did not get past, wheelbase " << base;
        EXPECT_LT(driver.off_path(), 60.0f)
            << c.what << ": not back in its lane, wheelbase " << base;
        EXPECT_GT(driver.along(), 12000.0f) << c.what << ": did not drive on, wheelbase " << base;
      }
    }
}

// A car come round a corner towards the truck stands in the truck's way with the truck's nose in
// its own, and waits for the truck as long as it stays there: the driver backs straight a little,
// the car drives by in front of it, and the truck drives on (both waited for good). A car that
// stands ahead along the truck's line (a queue, or head on) is only waited for: see above.
TEST(driver, backs_to_let_a_car_by_that_waits_across_its_way) {
  const vec_t heading{0.5f, 0.0f, 0.866f};  // 30 degrees off south, to the east
  for (const float base : {420.0f, 1000.0f}) {
    testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
    sim_truck_t truck;
    truck.base = base;
    truck.position = {0.0f, 0.0f, -10000.0f};
    // Its line crosses the path 6 m ahead of the truck, 2.25 m from the truck's nose.
    const vec_t crossing{0.0f, 0.0f, -10600.0f};
    waiting_car_t car{{crossing - heading * 300.0f, heading, 0.0f}};
    const let_by_t run = drive_with(driver, truck, car);
    EXPECT_TRUE(run.reversed) << "wheelbase " << base;
    EXPECT_GT(run.nearest, 200.0f) << "it touched the car, wheelbase " << base;
    EXPECT_GT(car.car.position.z, -10000.0f) << "the car did not get by, wheelbase " << base;
    EXPECT_GT(driver.along(), 12000.0f) << "did not drive on, wheelbase " << base;
  }
}

// A car come out of a side road into the lane the truck turns across meets the truck nearly head
// on, and stands on the truck's way where the way turns, waiting for the truck's nose: it crosses
// the way there, so the driver backs up to let it by as above (judged by the truck's own heading
// it was head on, and the truck and the car waited for each other for good).
TEST(driver, backs_to_let_a_car_by_that_waits_head_on_where_its_way_turns) {
  // North 100 m, then a turn of 9 m to the left (towards -x); the truck 2 m before the turn.
  const testdrive::path_t path = bend_path(900.0f, 1.0f);
  testdrive::driver_t driver(path, testdrive::leg_t{});
  sim_truck_t truck;
  truck.position = {0.0f, 0.0f, -9800.0f};
  // 6.5 m ahead, 2.8 m left of the truck's line and 1.6 m beside the turning way, still turning
  // out of its curve: heading south and 6 degrees towards the truck's line, which puts the truck's
  // nose in its way. Once it sets off it runs straight south.
  waiting_car_t car{{{-280.0f, 0.0f, -10450.0f}, {0.1f, 0.0f, 0.995f}, 0.0f}, {0.0f, 0.0f, 1.0f}};
  const let_by_t run = drive_with(driver, truck, car);
  EXPECT_TRUE(run.reversed) << "it did not back up";
  EXPECT_GT(run.nearest, 200.0f) << "it touched the car";
  EXPECT_GT(car.car.position.z, -9000.0f) << "the car did not get by";
  EXPECT_GT(driver.along(), 11500.0f) << "did not drive on";
}

// A car that waits for the truck with its nose before the truck's nose, its middle beside the way,
// is let by as one that waits on the way: the truck stops short of its nose and backs up (the
// truck and a car that had stopped on its junction curve for it stood nose to nose for good).
TEST(driver, backs_to_let_a_car_by_that_waits_before_its_nose) {
  testdrive::driver_t driver(straight_path(), testdrive::leg_t{});
  sim_truck_t truck;
  truck.position = {0.0f, 0.0f, -10000.0f};
  // 9 m ahead, its middle 2.8 m right of the truck's line, heading 50 degrees across to the left.
  const testdrive::obstacle_t car{{280.0f, 0.0f, -10900.0f}, {-0.77f, 0.0f, 0.64f}, 0.0f};
  const vec_t car_nose = car.position + car.direction * 250.0f;
  bool reversed = false;
  float nearest = 1e30f;
  for (int n = 0; n < 500; ++n) {
    const testdrive::controls_t keys = driver.step(truck.view(), 0.02f, {car});
    truck.step(keys, 0.02f);
    reversed = reversed || truck.speed < -0.1f;
    nearest = std::min(nearest, vec_dot(car_nose - truck.position, truck.forward()) - 430.0f);
  }
  EXPECT_TRUE(reversed) << "it did not back up";
  EXPECT_GT(nearest, 50.0f) << "its nose came up to the car's";
}

// Setting off from a standstill into a tight turn, the truck's tail (8 m behind it) swings out of
// its lane on the side away from the turn: a hauler turning right out of its lane into a dock's
// yard swung its tail 1 m into the other lane and wrecked a car that passed it there. The truck
// waits for a car whose way in the next seconds runs beside its body on that side, coming or going;
// a car gone past its tail, one standing, one far off, one beyond the next lane, and one in the
// next lane while the truck's way runs straight on do not hold it.
TEST(driver, sets_off_into_a_tight_turn_only_once_no_car_passes_where_its_tail_swings) {
  // From the origin heading north (-z), 25 degrees round to the right (east, +x) at 16 m, and on
  // straight: the way into the yard where the car was wrecked.
  std::vector<vec_t> points;
  const float radius = 1625.0f, sweep = 0.436f;
  for (int k = 0; k <= 10; ++k) {
    const float a = sweep * static_cast<float>(k) / 10.0f;
    points.push_back({radius - radius * std::cos(a), 0.0f, -radius * std::sin(a)});
  }
  points.push_back(points.back() + vec_t{std::sin(sweep), 0.0f, -std::cos(sweep)} * 3000.0f);
  const testdrive::path_t turn = testdrive::make_path(points);
  const testdrive::path_t straight =
      testdrive::make_path({{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -20000.0f}});
  struct swing_case_t {
    const char* what;
    float x, z;     // the car
    float heading;  // z of its direction
    float speed;    // cm/s
    bool turning;   // the path turns right, else it runs straight on
    bool holds;
  } const cases[] = {
      {"a car coming in the other lane 18 m ahead at 10 m/s", other_lane, -1800.0f, south, 1000.0f,
       true, true},
      {"a car coming up the other lane 10 m behind at 13 m/s", other_lane, 1000.0f, north, 1300.0f,
       true, true},
      {"a car gone past the tail", other_lane, 1500.0f, south, 1000.0f, true, false},
      {"a car standing in the other lane beside the truck", other_lane, 300.0f, south, 0.0f, true,
       false},
      {"a car 80 m ahead in the other lane", other_lane, -8000.0f, south, 1000.0f, true, false},
      {"a car coming in the lane beyond the next", -800.0f, -1800.0f, south, 1000.0f, true, false},
      {"a car coming in the other lane, the way straight on", other_lane, -1800.0f, south, 1000.0f,
       false, false},
  };
  for (const swing_case_t& c : cases) {
    testdrive::driver_t driver(c.turning ? turn : straight, testdrive::leg_t{});
    testdrive::truck_view_t truck;
    truck.forward = {0.0f, 0.0f, -1.0f};
    truck.rear_axle = 450.0f;
    truck.gear = 1;
    const std::vector<testdrive::obstacle_t> cars = {
        {{c.x, 0.0f, c.z}, {0.0f, 0.0f, c.heading}, c.speed}};
    const testdrive::controls_t keys = driver.step(truck, 0.02f, cars);
    EXPECT_EQ(keys.forward, c.holds ? 0.0f : 1.0f) << c.what;
    EXPECT_EQ(keys.backward, 0.0f) << c.what;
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

// A trailer is dragged after the hitch: in a quarter turn it runs metres inside the truck's track,
// and a way whose inside corner is taken (a car waiting at the mouth of the road turned into) does
// not fit a rig, though it fits the truck alone.
TEST(yard_paths, a_trailer_cuts_inside_the_trucks_turn) {
  // North 20 m, a quarter turn right about `centre`, east 20 m.
  const float radius = 1300.0f;
  const vec_t centre{radius, 0.0f, 0.0f};
  testdrive::path_t way;
  way.add({0.0f, 0.0f, 2000.0f});
  for (int degree = 0; degree <= 90; degree += 2) {
    const float a = static_cast<float>(degree) / 57.29578f;
    way.add({radius - radius * std::cos(a), 0.0f, -radius * std::sin(a)});
  }
  way.add({radius + 2000.0f, 0.0f, -radius});
  float nearest_truck = 1e30f, nearest_rig = 1e30f;
  float* nearest = &nearest_truck;
  const testdrive::fits_fn measure = [&](const vec_t& p, const vec_t&, const vec_t*) {
    *nearest = std::min(*nearest, vec_dist(p, centre));
    return true;
  };
  ASSERT_TRUE(testdrive::path_fits(way, measure));
  nearest = &nearest_rig;
  ASSERT_TRUE(testdrive::path_fits(way, measure, 100.0f, 900.0f));
  EXPECT_NEAR(nearest_truck, radius, 20.0f) << "the truck keeps to its track";
  EXPECT_LT(nearest_rig, radius - 250.0f) << "the trailer cuts inside";
  EXPECT_GT(nearest_rig, radius - 700.0f) << "as far as a trailer's length lets it";
  // A corner taken 1.5 m inside the track: the truck alone fits, the rig does not.
  const testdrive::fits_fn corner = [&](const vec_t& p, const vec_t&, const vec_t*) {
    return vec_dist(p, centre) > radius - 150.0f;
  };
  EXPECT_TRUE(testdrive::path_fits(way, corner));
  EXPECT_FALSE(testdrive::path_fits(way, corner, 100.0f, 900.0f));
}

}  // namespace
