// The soak: a long game session on the generated large map (VK_GENERATED_MAPS/large). The truck is
// driven north from the start, past the motorway and through the cities of the core, by the test
// driver at the keys asking for 90 km/h, while the segments stream in and out, the economy plays
// its hired drivers and the traffic runs full: every 100 frames its spawn burst (as after a reset)
// puts in as many cars as its rules let in, up to every slot. No error may be logged, the truck
// must keep to its lane and cover the distance its speed allows, the traffic must have filled
// every slot beside the motorway, and the session's state digest is printed, so that two runs can
// be compared (tools/check_soak.sh does both). It runs only when VK_SOAK_FRAMES gives the frame
// count: the sharded runs of game_tests skip it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/def.h"
#include "frame/bridge.h"
#include "game/tests/drive/player.h"
#include "game/tests/drive/road_paths.h"
#include "host/engine/host.h"
#include "host/shared/state_digest.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

TEST(soak, large_map_drive_with_traffic) {
  const char* frames_text = std::getenv("VK_SOAK_FRAMES");
  if (!frames_text) GTEST_SKIP() << "VK_SOAK_FRAMES sets the frames of the soak";
  const int frames = std::atoi(frames_text);
  ASSERT_GT(frames, 0);
  host::test_host h;
  h.data_tree(VK_GENERATED_MAPS "/large");
  h.args({"-homeless"});
  h.seed(58);
  h.keep_draw_records(2);  // a long session: the host keeps the draws of the last frames only
  ASSERT_NE(h.start(), 0);
  // The money race: its career drives the hauler, a truck that keeps 90 km/h on the level.
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  context->set_value("scenario_def", "money_race.def");
  ASSERT_EQ(eng::cmd_execute("map large"), 1);
  game_bridge_t* bridge = current_bridge();
  ASSERT_NE(bridge, nullptr);
  auto* truck = dynamic_cast<car_player_e*>(static_cast<entity_t*>(bridge->avatar->object));
  auto* ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object));
  auto* traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object));
  ASSERT_TRUE(truck && ctrl && traffic);
  h.run_frames(1);
  ASSERT_NE(truck->motion(), nullptr);
  const vec_t start = truck->motion()->position;
  const testdrive::path_t path = testdrive::lane_path_ahead(
      ctrl->map, start, {0.0f, 0.0f, -1.0f}, 40.0f * 100000.0f, testdrive::outer_lane(*ctrl));
  ASSERT_GT(path.length(), 30.0f * 100000.0f) << "the road north ends early";

  testdrive::player_t player(h, truck);
  traffic_core_t* core = traffic->core();
  player.set_traffic(core);
  testdrive::leg_t leg;
  leg.cruise = 90.0f / 3.6f;
  leg.stop_at_end = false;
  float worst_off_lane = 0.0f;
  int most_cars = 0;
  int f = 0;
  player.drive(path, leg, frames, [&](const testdrive::truck_view_t& v) {
    if (f % 100 == 10) {
      core->burst = true;
      for (int tries = 0; tries < 4 * traffic_slots && core->active_count < traffic_slots - 1;
           ++tries)
        core->spawn_car();
      core->burst = false;
    }
    const testdrive::driver_t* d = player.last_driver();
    // The start-up hold and the climb to speed apart, the truck keeps to its lane.
    if (f > 1500) worst_off_lane = std::max(worst_off_lane, d->off_path());
    most_cars = std::max(most_cars, core->active_count);
    if ((f + 1) % 1000 == 0)
      std::printf(
          "soak frame %d: %.1f km along, %.0f km/h in gear %d, %.1f m off the lane, %d cars\n",
          f + 1, d->along() / 100000.0f, v.speed * 3.6f, v.gear, d->off_path() / 100.0f,
          core->active_count);
    ++f;
  });
  const float driven = player.last_driver()->along();
  std::printf("soak: %d frames, %.2f km driven, worst %.2f m off the lane, at most %d cars\n",
              frames, driven / 100000.0f, worst_off_lane / 100.0f, most_cars);
  // 90 km/h is 50 cm a frame; the start-up hold (3.2 s) and the climb to speed cost some.
  if (frames > 3000) {
    EXPECT_GT(driven, 0.8f * 50.0f * static_cast<float>(frames - 1500));
  }
  EXPECT_LT(worst_off_lane, 250.0f);
  EXPECT_EQ(most_cars, traffic_slots - 1) << "the traffic never filled its slots";
  std::vector<std::string> errors;
  for (const host::log_line& line : host::log_lines())
    if (line.level == host::channel::error) errors.push_back(line.text);
  EXPECT_EQ(errors, std::vector<std::string>{});
  std::printf("%s\n", host::format_state_digest(host::state_digest()).c_str());
  EXPECT_EQ(h.stop(), 0);
}

}  // namespace
