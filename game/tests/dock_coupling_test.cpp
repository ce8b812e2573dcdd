// Coupling a job trailer at tavenor's sawmill dock by the driving keys, in a free-mode career
// from Tavenor: the truck is driven by its keys to the dock's fork, where the trailers are set
// down; each trailer stands level where it was set down while it waits (left to tip for the two
// seconds before it rested, it lay on its nose and no truck could back under its hook); a truck
// lined up in front of a trailer backs under its hook by the reverse gear and couples with the
// coupling key, and the rig then pulls away with the trailer on the hitch. The truck reaches the
// trailer's line by its keys too, on the way the yard planner finds across the dock's yard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "economy/economy_ctrl.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "game/tests/drive/freight.h"
#include "game/tests/map_probe.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/trailer_probe.h"

namespace {

float pitch_degrees(const quat_t& q) {
  const vec_t forward = quat_rotate(q, {0.0f, 0.0f, -1.0f});
  return std::asin(std::clamp(forward.y, -1.0f, 1.0f)) * 57.29578f;
}

class dock_coupling : public map_probe::map_session {
 protected:
  void SetUp() override {
    h.frame_time(0.02);
    ASSERT_NE(h.start(), 0);
    h.seed(3);
    def_obj_t* context = context_def();
    ASSERT_NE(context, nullptr);
    testdrive::set_career(*context, "Coupler");
    ASSERT_EQ(eng::cmd_execute("map tavenor"), 1);
    ASSERT_NO_FATAL_FAILURE(find_controllers());
    truck = neighbour_as<player_truck_services_t>(
        static_cast<entity_t*>(current_bridge()->avatar->object));
    ASSERT_NE(truck, nullptr);
  }
  void TearDown() override {
    if (def_obj_t* context = context_def()) context->clear();
    map_session::TearDown();
  }

  vec_t position() {
    vec_t at{};
    truck->get_position(at);
    return at;
  }

  player_truck_services_t* truck = nullptr;
};

TEST_F(dock_coupling, trailers_wait_level_and_a_truck_backed_under_the_hook_couples_and_tows) {
  testdrive::player_t player(h, truck);
  player.run(170);  // the truck's start-up hold
  const int32_t dock_index = economy->traders[0].dock;
  ASSERT_TRUE(economy->docks.valid(dock_index));
  dock_point_t& dock = economy->docks[dock_index];
  game_bridge_t& bridge = *current_bridge();
  auto facing = [&] {
    quat_t q{};
    truck->get_orientation(q);
    return testdrive::ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
  };

  // Driven by the keys into the dock's fork, where the slots arm.
  const testdrive::path_t to_dock = testdrive::route_into_junction(
      ctrl->map, position(), facing(), dock.edge, -1.0f, testdrive::outer_lane(*ctrl));
  ASSERT_GE(to_dock.size(), 2u);
  ASSERT_TRUE(player.drive(to_dock, testdrive::leg_t{}, 4000))
      << "the truck did not reach the dock";
  EXPECT_EQ(economy->player_edge, dock.edge);
  for (int n = 0; n < 400 && testdrive::dock_trailers(dock) == 0; ++n) player.run(1);
  ASSERT_GT(testdrive::dock_trailers(dock), 0) << "no trailer was set down";

  // Every trailer set down stays level, its hook where it was, over five seconds.
  int32_t slot = -1;
  vec_t hook_before{};
  for (int32_t i = 0; i < dock.slot_count; ++i)
    if (dock.slot_state[i] == slot_trailer && dock.slot_trailer[i]) slot = i;
  quat_t turn{};
  ASSERT_TRUE(trailer_probe::hook_pose(dock.slot_trailer[slot], hook_before, turn));
  for (int n = 0; n < 250; ++n) {
    player.run(1);
    for (int32_t i = 0; i < dock.slot_count; ++i) {
      vec_t hook{};
      quat_t q{};
      if (dock.slot_state[i] != slot_trailer ||
          !trailer_probe::hook_pose(dock.slot_trailer[i], hook, q))
        continue;
      ASSERT_LT(std::fabs(pitch_degrees(q)), 1.0f) << "slot " << i << " tipped at frame " << n;
    }
  }
  vec_t hook{};
  ASSERT_TRUE(trailer_probe::hook_pose(dock.slot_trailer[slot], hook, turn));
  EXPECT_LT(vec_dist_sq(hook, hook_before), 5.0f * 5.0f) << "the hook stayed where it was set down";

  // Across the yard onto the trailer's line, heading the way the trailer heads, some 20 to 30 m
  // ahead of the hook; from there the reverse gear backs it until the hitch is within reach.
  const testdrive::pose_t trailer{hook,
                                  testdrive::ground_unit(quat_rotate(turn, {0.0f, 0.0f, -1.0f}))};
  const testdrive::pose_t truck_pose{position(), facing()};
  const testdrive::yard_plan_t plan = testdrive::plan_line_up(
      truck_pose, player.view().rear_axle, trailer,
      testdrive::world_fits(bridge, testdrive::ground_below(bridge, position()), 160.0f));
  ASSERT_TRUE(plan.found()) << "no way onto the trailer's line";
  for (const testdrive::path_t& way : plan.legs) {
    testdrive::leg_t leg;
    leg.cruise = 4.0f;
    leg.lookahead_min = 600.0f;
    ASSERT_TRUE(player.drive(way, leg, 4000)) << "the truck did not drive its way in the yard";
  }
  const vec_t ahead = trailer.heading;
  EXPECT_LT(std::fabs(vec_dot(testdrive::ground(position() - hook), testdrive::right_of(ahead))),
            60.0f)
      << "on the trailer's line";
  EXPECT_GT(vec_dot(facing(), ahead), 0.995f) << "heading as the trailer heads";
  testdrive::leg_t back;
  back.stop_within = 60.0f;
  back.decel = 0.5f;
  float touch = 0.0f;
  ASSERT_TRUE(player.drive(
      testdrive::back_under({position(), facing()}, player.view().rear_axle, trailer, 100.0f), back,
      3000, [&](const testdrive::truck_view_t& v) { touch = std::max(touch, -v.speed); }))
      << "the truck did not back up to the hook";
  EXPECT_LT(touch * 3.6f, 6.0f) << "backed at walking pace";
  EXPECT_LT(vec_dist_sq(position(), hook), 180.0f * 180.0f)
      << "the hitch is within the coupling's reach";
  player.press("im_attach");
  for (int n = 0; n < 50 && !truck->has_trailer(); ++n) player.run(1);
  ASSERT_TRUE(truck->has_trailer()) << "not coupled";
  EXPECT_EQ(truck->get_trailer_job(), dock.slot_job[slot]);
  EXPECT_EQ(economy->current_job, dock.slot_job[slot]);

  // Forward gear: the rig pulls away, the trailer on the hitch, and stays on the ground.
  const vec_t coupled_at = position();
  testdrive::leg_t away;
  away.cruise = 5.0f;
  float top = 0.0f;
  player.drive(testdrive::make_path({coupled_at, coupled_at + ahead * 2500.0f}), away, 3000,
               [&](const testdrive::truck_view_t& v) { top = std::max(top, v.speed); });
  ASSERT_TRUE(truck->has_trailer()) << "the trailer came off";
  const vec_t moved = position() - coupled_at;
  EXPECT_GT(vec_dot(moved, ahead), 1500.0f) << "the rig pulled away";
  EXPECT_GT(top, 2.0f);
  EXPECT_LT(top, 15.0f);
  EXPECT_NEAR(position().y, coupled_at.y, 200.0f) << "the rig stayed on the ground";
  vec_t trailer_at{};
  truck->get_trailer_position(trailer_at);
  EXPECT_LT(vec_dist_sq(trailer_at, position()), 2000.0f * 2000.0f)
      << "the trailer follows the truck";
}

// The yard planner's world: where the dock's yard meets the verge of the road north of it (the
// road's wall 13 m west of its middle, ending at the fork), a truck whose cab stands across the
// wall's end does not fit, though its middle and the point 3.5 m ahead stand on the yard's ground
// and the way of its middle runs clear of the wall; the rig that was sent there stopped dead with
// its cab's corner on it. In the open yard and on the road beyond the corner it fits.
TEST_F(dock_coupling, the_yard_planner_sees_a_wall_end_in_the_cab) {
  game_bridge_t& bridge = *current_bridge();
  const int32_t dock_index = economy->traders[0].dock;
  ASSERT_TRUE(economy->docks.valid(dock_index));
  const vec_t centre = testdrive::junction_centre(ctrl->map, economy->docks[dock_index].edge);
  const float level = testdrive::ground_below(bridge, centre);
  const testdrive::fits_fn fits = testdrive::world_fits(bridge, level, 160.0f);
  struct pose_case_t {
    const char* what;
    vec_t at, heading;  // relative to the fork's middle
    bool fits;
  };
  const vec_t north_east = testdrive::ground_unit({0.75f, 0.0f, -0.66f});
  const pose_case_t cases[] = {
      {"the cab across the wall's end", {-1595.0f, 0.0f, -636.0f}, north_east, false},
      {"in the open yard", {-2500.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, true},
      {"turned towards the road in the yard", {-2000.0f, 0.0f, 200.0f}, north_east, true},
      {"on the road beyond the fork", {-175.0f, 0.0f, -1600.0f}, {0.0f, 0.0f, -1.0f}, true},
  };
  for (const pose_case_t& c : cases) {
    const vec_t at = testdrive::ground(centre) + c.at;
    const vec_t from = at - c.heading * 100.0f;
    EXPECT_EQ(fits(at, c.heading, &from), c.fits) << c.what;
  }
}

}  // namespace
