// The lane driver's look around: which cars it stops for, which car it backs off from (one coming
// head on in its lane that stands as it does: such a car waits for a truck standing in its way
// within 10 m), and the room it keeps behind.
#include <gtest/gtest.h>

#include <vector>

#include "game/tests/lane_driver.h"

namespace {

// A straight path north (along -z) from the origin, 300 m long.
drive_test::drive_path_t straight_path() {
  drive_test::drive_path_t path;
  for (int i = 0; i <= 150; ++i)
    path.add({0.0f, 0.0f, -static_cast<float>(i) * drive_test::path_step}, 1);
  return path;
}

constexpr float none = 1e30f;
constexpr float north = -1.0f, south = 1.0f;
constexpr float own_lane = 0.0f, other_lane = -350.0f, off_road = 900.0f;  // lateral, cm

struct case_t {
  const char* what;
  float car_at;   // cm along the path; the truck stands at 100 m
  float lateral;  // cm
  float heading;  // z of the car's direction
  float speed;    // cm/s
  float ahead;    // expected clear_ahead, cm
  float behind;   // expected clear_behind, cm
  bool back_off;  // expected held_head_on
};

TEST(lane_driver, looks_ahead_and_behind_and_backs_off_only_from_a_car_waiting_head_on) {
  const drive_test::drive_path_t path = straight_path();
  const float truck_at = 10000.0f;
  const case_t cases[] = {
      {"a car ahead in the lane", 11600, own_lane, north, 1500, 1600, none, false},
      {"a car ahead beside the lane, merging", 11600, other_lane, north, 1500, 1600, none, false},
      {"a car ahead off the road", 11500, off_road, north, 1500, none, none, false},
      {"a car coming head on in the other lane", 11500, other_lane, south, 1500, none, none,
       false},
      {"a car coming head on in the lane", 11600, own_lane, south, 1500, 1600, none, false},
      {"a car waiting head on in the lane", 11200, own_lane, south, 0, 1200, none, true},
      {"a car waiting head on, far", 14000, own_lane, south, 0, 4000, none, false},
      {"a car waiting in the lane, same way", 11200, own_lane, north, 0, 1200, none, false},
      {"a car behind in the lane", 8600, own_lane, north, 0, none, 1400, false},
      {"a car behind in the other lane", 8600, other_lane, south, 1500, none, none, false},
      {"a car far behind", 2000, own_lane, north, 1500, none, none, false},
  };
  for (const case_t& c : cases) {
    drive_test::autopilot_t pilot;
    pilot.index = path.nearest({0.0f, 0.0f, -truck_at}, 0);
    const std::vector<drive_test::obstacle_t> cars = {
        {{c.lateral, 0.0f, -c.car_at}, {0.0f, 0.0f, c.heading}, c.speed}};
    const drive_test::obstacle_t* blocker = nullptr;
    const float ahead = pilot.clear_ahead(path, cars, &blocker);
    const float behind = pilot.clear_behind(path, cars);
    if (c.ahead == none) {
      EXPECT_GT(ahead, 1e29f) << c.what;
      EXPECT_EQ(blocker, nullptr) << c.what;
    } else {
      EXPECT_NEAR(ahead, c.ahead, 1.0f) << c.what;
      EXPECT_EQ(blocker, &cars[0]) << c.what;
    }
    if (c.behind == none)
      EXPECT_GT(behind, 1e29f) << c.what;
    else
      EXPECT_NEAR(behind, c.behind, 1.0f) << c.what;
    EXPECT_EQ(pilot.held_head_on(path, blocker, ahead), c.back_off) << c.what;
  }
}

// Of several cars the nearest ahead stops the truck, and only a waiting one makes it back off.
TEST(lane_driver, the_nearest_car_ahead_decides) {
  const drive_test::drive_path_t path = straight_path();
  drive_test::autopilot_t pilot;
  pilot.index = path.nearest({0.0f, 0.0f, -10000.0f}, 0);
  const std::vector<drive_test::obstacle_t> cars = {
      {{own_lane, 0.0f, -13000.0f}, {0.0f, 0.0f, north}, 1500},
      {{own_lane, 0.0f, -11200.0f}, {0.0f, 0.0f, south}, 0},
      {{other_lane, 0.0f, -10600.0f}, {0.0f, 0.0f, south}, 0},
  };
  const drive_test::obstacle_t* blocker = nullptr;
  const float ahead = pilot.clear_ahead(path, cars, &blocker);
  EXPECT_NEAR(ahead, 1200.0f, 1.0f);
  ASSERT_EQ(blocker, &cars[1]);
  EXPECT_TRUE(pilot.held_head_on(path, blocker, ahead));
  std::vector<drive_test::obstacle_t> moving = cars;
  moving[1].speed = 200.0f;
  EXPECT_FALSE(pilot.held_head_on(path, &moving[1], ahead)) << "it drives on: no backing";
}

}  // namespace
