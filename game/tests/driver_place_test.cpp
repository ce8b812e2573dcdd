// The test driver's place on a path that comes back near itself, without a session (a line-up in a
// yard is a loop round the yard that ends on a line passing close by where the loop began): a
// truck off the path's start is placed at the start, not at the end beside it; one running wide
// of its way keeps its place along its own part and does not jump to the part that comes back;
// and a truck that stands beside the end it cannot reach is neither arrived nor driving on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/tests/drive/driver.h"

namespace {

constexpr float dt = 0.02f;

// A hairpin: north (-z) from the origin 20 m, a U-turn to the right of 3 m radius, and south
// 20 m back to (600, 0), 6 m beside the way out. A point every 50 cm.
testdrive::path_t hairpin() {
  testdrive::path_t path;
  for (float z = 0.0f; z >= -2000.0f; z -= 50.0f) path.add({0.0f, 0.0f, z});
  for (float a = 0.0f; a <= 3.1416f; a += 50.0f / 300.0f)
    path.add({300.0f - 300.0f * std::cos(a), 0.0f, -2000.0f - 300.0f * std::sin(a)});
  for (float z = -2000.0f; z <= 0.0f; z += 50.0f) path.add({600.0f, 0.0f, z});
  return path;
}

testdrive::truck_view_t truck_at(const vec_t& position, const vec_t& forward, float speed) {
  testdrive::truck_view_t truck;
  truck.position = position;
  truck.forward = testdrive::ground_unit(forward);
  truck.speed = speed;
  truck.gear = speed > 0.0f ? 1 : -1;
  return truck;
}

// Where the way back passes nearer the truck than its own part: a truck 4.8 m off the start
// (1.3 m from the end), and one running 4 m wide on the way out (2 m from the way back).
TEST(driver_place, a_truck_is_placed_on_its_own_part_of_a_path_that_comes_back_by_it) {
  const testdrive::path_t path = hairpin();
  {
    testdrive::driver_t driver(path, testdrive::leg_t{});
    // 4.8 m off the start, 1.3 m from the end: neither placed at the end nor arrived.
    driver.step(truck_at({480.0f, 0.0f, 50.0f}, {0.0f, 0.0f, -1.0f}, 0.0f), dt);
    EXPECT_LT(driver.along(), 500.0f) << "placed at the start";
    EXPECT_FALSE(driver.arrived());
  }
  testdrive::driver_t driver(path, testdrive::leg_t{});
  float before = 0.0f;
  for (float z = 0.0f; z >= -1500.0f; z -= 6.0f) {
    const float wide = std::min(-z, 400.0f);  // drifting out to 4 m over the first 4 m
    driver.step(truck_at({wide, 0.0f, z}, {0.0f, 0.0f, -1.0f}, 3.0f), dt);
    EXPECT_LT(driver.along(), 1600.0f) << "placed on the way back at " << -z << " cm";
    EXPECT_GE(driver.along(), before - 100.0f);
    before = driver.along();
  }
}

TEST(driver_place, a_truck_beside_the_end_stands_and_is_not_arrived) {
  testdrive::path_t path;
  for (float z = 0.0f; z >= -3000.0f; z -= 50.0f) path.add({0.0f, 0.0f, z});
  testdrive::driver_t driver(path, testdrive::leg_t{});
  // 0.8 m short of the end along the path, 6.7 m beside it, standing.
  const testdrive::controls_t c =
      driver.step(truck_at({670.0f, 0.0f, -2920.0f}, {0.0f, 0.0f, -1.0f}, 0.0f), dt);
  EXPECT_TRUE(driver.beside_end());
  EXPECT_FALSE(driver.arrived());
  EXPECT_EQ(c.forward, 0.0f);
  EXPECT_EQ(c.backward, 0.0f);
  EXPECT_FALSE(driver.held()) << "no car holds it";
}

}  // namespace
