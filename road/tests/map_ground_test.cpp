// tavenor's ground: the prefab tiles the map generator lays under the whole map, the rim round
// them and the barriers at the road ends, seen through the physics as a truck's wheel rays (which
// pass through walls, railings and free items) and its body see them.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "host/testkit/testkit.h"
#include "physics/physics.h"
#include "physics/tests/hit_material.h"
#include "road/collision/road_subseg.h"
#include "road/tests/tavenor_session.h"

namespace {

// The materials a wheel's ground ray passes through: walls, railings and free items.
constexpr uint16_t wheel_ray_exclusions[3] = {road_material_wall, road_material_railing,
                                              road_material_item};

class map_ground : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl)); }
  void TearDown() override { EXPECT_EQ(h.stop(), 0); }
  // The first hit of a ray (through the given materials), or null.
  const cd_hit_t* ray(const vec_t& from, const vec_t& to, const uint16_t* through = nullptr,
                      int through_count = 0) {
    return phys_trace_ray(&current_bridge()->world->physics, from, to, nullptr, through,
                          through_count, 0);
  }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
};

TEST_F(map_ground, a_wheel_ray_anywhere_off_the_roads_meets_terrain_below_the_road) {
  // Beside the start, the far corners, beyond a fork's dead end and between the fuel station and
  // the road: off-road terrain 15 below the roads' level.
  for (const vec_t& p : {vec_t{5000, 0, -5000}, vec_t{-19000, 0, -49000}, vec_t{24000, 0, 9000},
                         vec_t{2500, 0, -30000}, vec_t{-2500, 0, -18000}}) {
    const cd_hit_t* hit = ray(p + vec_t{0, 300, 0}, p - vec_t{0, 300, 0}, wheel_ray_exclusions, 3);
    ASSERT_NE(hit, nullptr) << p.x << " " << p.z;
    EXPECT_NEAR(hit->point.y, -15.0f, 0.5f) << p.x << " " << p.z;
    EXPECT_EQ(hit_material(hit), road_material_terrain) << p.x << " " << p.z;
  }
}

TEST_F(map_ground, the_road_ends_and_the_ground_are_closed_for_a_body) {
  // Driving on north out of the last fork (its end at z -39000) meets the barrier.
  const cd_hit_t* barrier = ray({0, 80, -38500}, {0, 80, -40500});
  ASSERT_NE(barrier, nullptr);
  EXPECT_EQ(hit_material(barrier), road_material_item);
  EXPECT_NEAR(barrier->point.z, -39380.0f, 1.0f);
  // The barrier closes the carriageway only: beside it, west of the fork's end, the ground
  // stays open.
  for (const float x : {-800.0f, -1150.0f, -1500.0f})
    EXPECT_EQ(ray({x, 80, -38900}, {x, 80, -41000}), nullptr) << x;
  // A fork's branch without a road (east of the fork at z -30000) likewise.
  const cd_hit_t* branch = ray({500, 80, -30000}, {2500, 80, -30000});
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(hit_material(branch), road_material_item);
  // Behind the start.
  const cd_hit_t* start = ray({0, 80, -300}, {0, 80, 1500});
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(hit_material(start), road_material_item);
  // Across the ground to the west the rim stands at x -27000.
  const cd_hit_t* rim = ray({-15000, 60, -30000}, {-30000, 60, -30000});
  ASSERT_NE(rim, nullptr);
  EXPECT_EQ(hit_material(rim), road_material_item);
  EXPECT_NEAR(rim->point.x, -26950.0f, 1.0f);
  EXPECT_EQ(ray({-28000, 300, -30000}, {-28000, -300, -30000}), nullptr) << "no ground beyond";
}

}  // namespace
