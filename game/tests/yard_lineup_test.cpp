// The test driver's next job from the dock where it delivered the last one: the truck stands in
// that dock's own yard where the delivery left it (ahead of where it set the trailer down by the
// target, facing the yard's end), waits there for the dock's trailers and drives by its keys onto
// the line in front of the nearest trailer's hook, heading as the trailer heads. At every dock of
// the career map. The sawmill's line-up failed so in a career (seeds 1 and 3, basic truck): the
// way planned from there was a long loop at the tightest turn, the truck at full lock ran off it
// and stood beside the path's end, holding no pedal, until the leg's frame limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "economy/economy_ctrl.h"
#include "frame/bridge.h"
#include "game/tests/drive/freight.h"
#include "game/tests/drive/yard_paths.h"
#include "game/tests/map_probe.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/trailer_probe.h"

namespace {

using testdrive::ground;
using testdrive::ground_unit;

constexpr float truck_ahead = 900.0f;  // cm from the set-down trailer's middle to the truck
constexpr float truck_half = 160.0f;   // cm: half a truck's width and some room
constexpr float on_line = 60.0f;       // cm off the trailer's line at the end, at most
constexpr float along_heading = 0.995f;
constexpr float off_way = 150.0f;  // cm off the way planned, at most

class yard_lineup : public map_probe::map_session,
                    public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_career_map());
    h.seed(1);
    h.cvar("g_traffic", "0");  // the yard as the map makes it
    ASSERT_NO_FATAL_FAILURE(open_free_career("Liner", truck));
    bridge = current_bridge();
  }
  // Where a delivery into dock `dock`'s yard by junction node `in` leaves the truck: the rig
  // towed on from the node past the target and stopped with the trailer by it, the truck ahead.
  testdrive::pose_t stance(const dock_point_t& dock, int32_t in) const {
    const vec_t entry = ground(ctrl->map.nodes[in].position);
    const vec_t heading = ground_unit(ground(dock.target) - entry);
    return {ground(dock.target) + heading * truck_ahead, heading};
  }

  void place(const testdrive::pose_t& at) {
    const float level = testdrive::ground_below(*bridge, at.position + vec_t{0.0f, 500.0f, 0.0f});
    quat_t facing;
    facing.set_cartes(at.heading);
    truck->set_pose({at.position.x, level + 300.0f, at.position.z}, facing);
    ASSERT_TRUE(truck->drop_to_ground(0));
    truck->hand_brake = 0.0f;
  }

  // Drives the truck from `at` onto the line before the nearest trailer of `dock` that has a way
  // there, waiting for the dock's trailers first.
  void line_up(testdrive::player_t& player, dock_point_t& dock, const testdrive::pose_t& at) {
    ASSERT_NO_FATAL_FAILURE(place(at));
    for (int n = 0; n < 600 && testdrive::dock_trailers(dock) == 0; ++n) player.run(1);
    ASSERT_GT(testdrive::dock_trailers(dock), 0) << "no trailer set down";
    player.run(150);  // the trailers fade in and settle
    ASSERT_EQ(economy->player_edge, dock.edge) << "the truck stands in the dock's yard";

    std::vector<std::pair<float, int32_t>> slots;
    for (int32_t i = 0; i < dock.slot_count; ++i) {
      vec_t hook{};
      quat_t turn{};
      if (dock.slot_state[i] == slot_trailer && dock.slot_trailer[i] &&
          trailer_probe::hook_pose(dock.slot_trailer[i], hook, turn))
        slots.emplace_back(vec_dist(ground(hook), ground(player.view().position)), i);
    }
    std::sort(slots.begin(), slots.end());
    const testdrive::truck_view_t view = player.view();
    const testdrive::fits_fn fits =
        testdrive::world_fits(*bridge, testdrive::ground_below(*bridge, view.position), truck_half);
    testdrive::pose_t trailer{};
    testdrive::yard_plan_t plan;
    for (const auto& [distance, i] : slots) {
      vec_t hook{};
      quat_t turn{};
      trailer_probe::hook_pose(dock.slot_trailer[i], hook, turn);
      trailer = {hook, ground_unit(quat_rotate(turn, {0.0f, 0.0f, -1.0f}))};
      plan = testdrive::plan_line_up({view.position, view.forward}, view.rear_axle, trailer, fits);
      if (plan.found()) break;
    }
    ASSERT_TRUE(plan.found()) << "no way onto a trailer's line";

    // Driven as the career drives a line-up, at a yard's pace, the way on planned again after a
    // back-up from where the truck stopped: the truck keeps to its way from each leg's start (a
    // leg after a back-up began where the back-up was planned to end, 4 m beside where it
    // stopped; more than a truck's width off its way, it ran a circle of its own and was lost).
    testdrive::leg_t leg;
    leg.cruise = 4.0f;
    leg.decel = 0.8f;
    leg.lookahead_min = 600.0f;
    float farthest = 0.0f, fastest = 0.0f;
    // The leg's driver: it finds the truck's place at its first step.
    const testdrive::driver_t* seen = nullptr;
    const auto watch = [&](const testdrive::truck_view_t& v) {
      fastest = std::max(fastest, std::fabs(v.speed));
      const testdrive::driver_t* d = player.last_driver();
      if (d != seen) {
        seen = d;
        return;
      }
      farthest = std::max(farthest, d->off_path());
    };
    const auto again = [&](const testdrive::pose_t& from) {
      return testdrive::plan_line_up(
          from, view.rear_axle, trailer,
          testdrive::world_fits(*bridge, testdrive::ground_below(*bridge, from.position),
                                truck_half));
    };
    ASSERT_EQ(testdrive::drive_yard_plan(player, plan, leg, again, "did not back up",
                                         "did not drive onto the line", watch),
              "");
    EXPECT_LT(farthest, off_way) << "cm off the way";
    EXPECT_LT(fastest, 4.5f) << "m/s in the yard";
    const testdrive::truck_view_t end = player.view();
    const vec_t off = ground(end.position) - ground(trailer.position);
    EXPECT_LT(std::fabs(vec_dot(off, testdrive::right_of(trailer.heading))), on_line)
        << "on the trailer's line";
    EXPECT_GT(vec_dot(off, trailer.heading), 1500.0f) << "in front of the hook";
    EXPECT_GT(vec_dot(end.forward, trailer.heading), along_heading) << "heading as it heads";
  }

  game_bridge_t* bridge = nullptr;
  car_player_e* truck = nullptr;
};

TEST_P(yard_lineup, a_truck_left_in_the_docks_yard_by_a_delivery_lines_up_before_a_trailer) {
  testdrive::player_t player(h, truck);
  player.run(170);  // the truck's start-up hold
  const road_map_t& map = ctrl->map;
  int32_t trader = -1;
  for (int32_t t = 0; t < economy->traders.count; ++t)
    if (std::string(economy->traders[t].name) == GetParam()) trader = t;
  ASSERT_GE(trader, 0);
  ASSERT_TRUE(economy->docks.valid(economy->traders[trader].dock));
  dock_point_t& dock = economy->docks[economy->traders[trader].dock];
  // Towed in by the junction's node that leaves the truck facing the trailers' places square (the
  // trailers stand heading out of the yard): it has to turn right round onto a trailer's line,
  // which lies close beside it.
  const vec_t out_of_the_yard = ground_unit(quat_rotate(dock.slot_rot[0], {0.0f, 0.0f, -1.0f}));
  testdrive::pose_t at{};
  float facing = 0.0f;
  for (const int32_t in : map.edges[dock.edge].node) {
    if (in < 0 || in >= map.nodes.count) continue;
    const testdrive::pose_t p = stance(dock, in);
    if (testdrive::on_road(map, p.position, p.heading)) continue;
    if (-vec_dot(p.heading, out_of_the_yard) > facing) {
      facing = -vec_dot(p.heading, out_of_the_yard);
      at = p;
    }
  }
  ASSERT_GT(facing, 0.99f) << "no node leaves the truck facing the trailers";
  SCOPED_TRACE("the truck at " + std::to_string(static_cast<int>(at.position.x)) + " " +
               std::to_string(static_cast<int>(at.position.z)));
  ASSERT_NO_FATAL_FAILURE(line_up(player, dock, at));
}

INSTANTIATE_TEST_SUITE_P(career_map, yard_lineup,
                         ::testing::Values("farm", "papermill", "quarry", "refinery", "sawmill",
                                           "steelworks", "warehouse"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
