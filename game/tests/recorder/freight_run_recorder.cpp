// Records the freight run demo (demo/freight/freight_run.txt): from start-up, the main menu's New
// game, Tavenor as the headquarters and Start; the truck driven by its keys (the test driver of
// game/tests/drive/) to Tavenor's sawmill dock, backed under the nearest job trailer whose target
// it reaches by road and coupled, towed by road to that target and uncoupled, which pays the job;
// then N opens the notebook and its economy tab shows the money. Every input goes through the
// host's input queue as timeline lines of keys and the mouse, the way gamehost replays the file it
// writes, so the replay plays the same session.
//
//     freight_run_recorder --out FILE [--seed N]
//
// It runs as a test program, so that each step's failure is named; it exits non-zero when one
// failed, and writes the timeline only when every step went through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/tests/recorder/recorder_session.h"
#include "host/testkit/testkit.h"

namespace {

std::string out_path;
uint32_t seed = 1;

using recorder::run_until;
using recorder::timeline;
using recorder::window_shown;

TEST(freight_run_recorder, a_career_from_the_main_menu_delivers_a_job_by_road) {
  ASSERT_FALSE(out_path.empty()) << "usage: freight_run_recorder --out FILE [--seed N]";
  host::test_host h;
  h.seed(seed);
  ASSERT_NE(h.start(), 0);
  timeline t(h);
  t.comment("The freight run, played from start-up (gamehost --seed " + std::to_string(seed) +
            " --input freight_run.txt).");
  t.comment("Written by freight_run_recorder: mouse lines in reference units (800 x 600, y up),");
  t.comment("key lines (DirectInput scan codes) for the keys a player presses and lets go.");

  recorder::career_t career;
  ASSERT_TRUE(career.start(h, t, "Tavenor"));
  testdrive::player_t& player = *career.player;
  economy_ctrl_e* economy = career.economy;
  testdrive::freight_session_t session = career.freight();
  const testdrive::freight_run_t trip =
      testdrive::play_freight_run(session, 0, [&](const char* step) {
        t.comment(std::string(step) + " (frame " + std::to_string(player.frame()) + ")");
        // The rig stands at the target, still coupled: a report of where it stands.
        if (std::string(step) == "uncoupling") t.line(player.frame(), "report");
      });
  t.sync(player.frame());
  ASSERT_EQ(trip.failure, "");
  const int32_t money = economy->companies[0].money;
  EXPECT_EQ(money, trip.money_before + trip.payment);
  t.comment("Delivered: job " + std::to_string(trip.job) + " to trader " +
            std::to_string(trip.destination) + " pays " + std::to_string(trip.payment) +
            ", the money is " + std::to_string(money) + ".");
  t.run(50);

  // N opens the notebook; its economy tab shows the money.
  ASSERT_TRUE(recorder::open_economy_tab(t));
  const vec_t target = trip.target;
  char expectation[160];
  std::snprintf(expectation, sizeof expectation, "expect money %d payment %d target %.0f %.0f",
                money, trip.payment, static_cast<double>(target.x), static_cast<double>(target.z));
  t.comment(expectation);
  recorder::write(t, out_path);
}

}  // namespace

int main(int argc, char** argv) {
  recorder::out_and_seed(argc, argv, out_path, seed);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
