// Coupling a job trailer at tavenor's sawmill dock by the driving keys, in a free-mode career
// from Tavenor: the truck is driven by impulses to the dock's fork, where the trailers are set
// down; each trailer stands level where it was set down while it waits (left to tip for the two
// seconds before it rested, it lay on its nose and no truck could back under its hook); a truck
// lined up in front of a trailer backs under its hook by the reverse gear and couples with the
// coupling key, and the rig then pulls away with the trailer on the hitch. The truck reaches the
// trailer's line by its keys too: out of the fork backwards, and forward across the dock's yard
// onto the line ahead of the hook.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "economy/economy_ctrl.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/neighbours.h"
#include "game/tests/freight_run.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/trailer_probe.h"

namespace {

float pitch_degrees(const quat_t& q) {
  const vec_t forward = quat_rotate(q, {0.0f, 0.0f, -1.0f});
  return std::asin(std::clamp(forward.y, -1.0f, 1.0f)) * 57.29578f;
}

class dock_coupling : public ::testing::Test {
 protected:
  void SetUp() override {
    h.frame_time(0.02);
    ASSERT_NE(h.start(), 0);
    h.seed(3);
    def_obj_t* context = context_def();
    ASSERT_NE(context, nullptr);
    autopilot::set_tavenor_career(*context, "Coupler");
    ASSERT_EQ(eng::cmd_execute("map tavenor"), 1);
    game_bridge_t* bridge = current_bridge();
    ASSERT_NE(bridge, nullptr);
    economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
    ASSERT_NE(economy, nullptr);
    ctrl = economy->game_ctrl();
    ASSERT_NE(ctrl, nullptr);
    truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
    ASSERT_NE(truck, nullptr);
  }
  void TearDown() override {
    if (def_obj_t* context = context_def()) context->clear();
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "module objects left at the end";
  }

  vec_t position() {
    vec_t at{};
    truck->get_position(at);
    return at;
  }

  host::test_host h;
  economy_ctrl_e* economy = nullptr;
  game_ctrl_e* ctrl = nullptr;
  player_truck_services_t* truck = nullptr;
};

TEST_F(dock_coupling, trailers_wait_level_and_a_truck_backed_under_the_hook_couples_and_tows) {
  autopilot::freight_driver driver(h, truck);
  driver.run(170);  // the truck's start-up hold
  const int32_t dock_index = economy->traders[0].dock;
  ASSERT_TRUE(economy->docks.valid(dock_index));
  dock_point_t& dock = economy->docks[dock_index];

  // Driven by the keys into the dock's fork, where the slots arm.
  autopilot::leg to_dock;
  to_dock.path = autopilot::route_into_junction(ctrl->map, position(), autopilot::facing(truck),
                                                dock.edge);
  ASSERT_GE(to_dock.path.size(), 2u);
  ASSERT_TRUE(driver.drive(to_dock, 4000)) << "the truck did not reach the dock";
  EXPECT_EQ(economy->player_edge, dock.edge);
  for (int n = 0; n < 400 && autopilot::dock_trailers(dock) == 0; ++n) driver.run(1);
  ASSERT_GT(autopilot::dock_trailers(dock), 0) << "no trailer was set down";

  // Every trailer set down stays level, its hook where it was, over five seconds.
  int32_t slot = -1;
  vec_t hook_before{};
  for (int32_t i = 0; i < dock.slot_count; ++i)
    if (dock.slot_state[i] == slot_trailer && dock.slot_trailer[i]) slot = i;
  quat_t turn{};
  ASSERT_TRUE(trailer_probe::hook_pose(dock.slot_trailer[slot], hook_before, turn));
  for (int n = 0; n < 250; ++n) {
    driver.run(1);
    for (int32_t i = 0; i < dock.slot_count; ++i) {
      vec_t hook{};
      quat_t q{};
      if (dock.slot_state[i] != slot_trailer || !trailer_probe::hook_pose(dock.slot_trailer[i], hook, q))
        continue;
      ASSERT_LT(std::fabs(pitch_degrees(q)), 1.0f) << "slot " << i << " tipped at frame " << n;
    }
  }
  vec_t hook{};
  ASSERT_TRUE(trailer_probe::hook_pose(dock.slot_trailer[slot], hook, turn));
  EXPECT_LT(vec_dist_sq(hook, hook_before), 5.0f * 5.0f) << "the hook stayed where it was set down";

  // Out of the fork backwards along the lane, then forward into the dock's yard and onto the
  // trailer's line, heading the way the trailer heads, some 25 m ahead of the hook; from there
  // the reverse gear backs it until the hitch is within reach of the hook.
  const autopilot::yard_frame yard(ctrl->map, dock, hook, quat_rotate(turn, {0.0f, 0.0f, -1.0f}));
  const vec_t ahead = yard.ahead;
  autopilot::leg out_of_fork;
  out_of_fork.path = {position() - autopilot::facing(truck) * driver.view().rear_axle,
                      yard.at(-2000.0f, yard.lane)};
  out_of_fork.reverse = true;
  ASSERT_TRUE(driver.drive(out_of_fork, 3000)) << "the truck did not back out of the fork";
  autopilot::leg into_yard;
  into_yard.path = yard.line_up(position());
  into_yard.cruise = 6.0f;
  ASSERT_TRUE(driver.drive(into_yard, 4000)) << "the truck did not line up in the yard";
  EXPECT_LT(std::fabs(vec_dot(autopilot::on_ground(position() - hook), yard.right)), 60.0f) << "on the trailer's line";
  EXPECT_GT(vec_dot(autopilot::facing(truck), ahead), 0.995f) << "heading as the trailer heads";
  const float rear_axle = driver.view().rear_axle;
  autopilot::leg back;
  back.path = {position() - autopilot::facing(truck) * rear_axle, hook + ahead * 100.0f - ahead * rear_axle};
  back.reverse = true;
  back.stop_within = 60.0f;
  back.decel = 0.5f;
  ASSERT_TRUE(driver.drive(back, 3000)) << "the truck did not back up to the hook";
  EXPECT_LT(vec_dist_sq(position(), hook), 180.0f * 180.0f) << "the hitch is within the coupling's reach";
  driver.press("im_attach");
  for (int n = 0; n < 50 && !truck->has_trailer(); ++n) driver.run(1);
  ASSERT_TRUE(truck->has_trailer()) << "not coupled";
  EXPECT_EQ(truck->get_trailer_job(), dock.slot_job[slot]);
  EXPECT_EQ(economy->current_job, dock.slot_job[slot]);

  // Forward gear: the rig pulls away, the trailer on the hitch, and stays on the ground.
  const vec_t coupled_at = position();
  autopilot::leg away;
  away.path = {coupled_at, coupled_at + ahead * 2500.0f};
  away.cruise = 5.0f;
  float top = 0.0f;
  driver.drive(away, 3000, [&](const autopilot::truck_view& v) { top = std::max(top, v.speed); });
  ASSERT_TRUE(truck->has_trailer()) << "the trailer came off";
  const vec_t moved = position() - coupled_at;
  EXPECT_GT(vec_dot(moved, ahead), 1500.0f) << "the rig pulled away";
  EXPECT_GT(top, 2.0f);
  EXPECT_LT(top, 15.0f);
  EXPECT_NEAR(position().y, coupled_at.y, 200.0f) << "the rig stayed on the ground";
  vec_t trailer_at{};
  truck->get_trailer_position(trailer_at);
  EXPECT_LT(vec_dist_sq(trailer_at, position()), 2000.0f * 2000.0f) << "the trailer follows the truck";
}

}  // namespace
