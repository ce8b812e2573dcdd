// Records the career run demo (demo/freight/career_run.txt): from start-up on the career map (data/
// alone), the main menu's New game, Tavenor as the headquarters and Start; the headlights on (L,
// for the game's nights); then three jobs played
// by the keys with the test driver of game/tests/drive/, each from another trader's dock and each
// to a city not served yet: the truck backs under the job trailer at walking pace and couples,
// leaves the yard with the rig, tows it by road to the target and uncouples, which pays the job;
// F10 takes a screenshot as each coupling key and each uncoupling key goes down.
// At the end N opens the notebook and its economy tab shows the three payments.
//
// The jobs are chosen by rule, not by the seed, so that the run stays short (career_trips.h): of
// the traders' docks not used yet, the next is the one where the road to it and the shortest haul
// it offers to a city not served yet add up to the least; at it, the nearest trailer whose job goes
// to a city not served yet, no more than a little longer than that haul, and whose rig has a way
// out of the yard. A dock with no such trailer is passed by. The player fills up at the nearest
// fuel station before a trip that his fuel may not last (career_trips.h).
//
//     career_run_recorder --out FILE [--seed N] [--jobs N]
//
// (--jobs: fewer or more jobs than three, for trying the driver or the check on a shorter run.)
//
// Every input goes through the host's input queue as timeline lines of keys and the mouse, the way
// gamehost replays the file it writes. It runs as a test program, so that each step's failure is
// named; it exits non-zero when one failed, and writes the timeline only when every step went
// through (a failed run leaves what it played up to the failure in FILE.failed).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "game/tests/recorder/career_trips.h"
#include "game/tests/recorder/recorder_session.h"
#include "host/testkit/testkit.h"

namespace {

std::string out_path;
uint32_t seed = 1;

int jobs_wanted = 3;
constexpr float walking_pace = 6.0f / 3.6f;  // m/s: the fastest a coupling touches
// A job at the chosen dock may haul this much longer than the haul it was chosen for (cm).
constexpr float haul_slack = 200000.0f;

using recorder::timeline;

using recorder::fixed;
using recorder::tenths;

TEST(career_run_recorder, three_jobs_from_three_docks_to_three_cities) {
  ASSERT_FALSE(out_path.empty()) << "usage: career_run_recorder --out FILE [--seed N]";
  host::test_host h;
  h.career_map();
  h.seed(seed);
  ASSERT_NE(h.start(), 0);
  timeline t(h);
  // A run that failed leaves what it played in FILE.failed, to be replayed up to the failure.
  struct keep_failed_t {
    timeline& t;
    ~keep_failed_t() {
      if (::testing::Test::HasFailure()) recorder::write(t, out_path + ".failed");
    }
  } keep_failed{t};
  t.comment("The career run on the career map, played from start-up (gamehost --seed " +
            std::to_string(seed) + " --input career_run.txt).");
  t.comment("Written by career_run_recorder: mouse lines in reference units (800 x 600, y up),");
  t.comment("key lines (DirectInput scan codes) for the keys a player presses and lets go.");

  recorder::career_t career;
  ASSERT_TRUE(career.start(h, t, "Tavenor"));
  testdrive::player_t& player = *career.player;
  economy_ctrl_e& economy = *career.economy;
  testdrive::freight_session_t session = career.freight();
  // Headlights on (L), as a player does who drives through the game's nights: a police car that
  // sees a truck without them between 23:00 and 4:00 writes a $1,000 ticket.
  player.press("im_lights");

  const auto note = recorder::noting(t);
  recorder::career_trips_t trips_of(career, note, [&] { t.sync(player.frame()); });
  auto fuel = [&] { return trips_of.fuel(); };
  auto city_of = [&](int32_t trader) { return trips_of.city_of(trader); };
  auto city_name = [&](int32_t city) { return trips_of.city_name(city); };
  trips_of.watch([&] { t.sync(player.frame()); });
  std::set<int32_t> docks_used, cities_served;
  // Jobs to a city not served yet.
  auto wanted = [&](int32_t job) {
    if (!economy.job_has_cargo(job)) return false;
    const int32_t city = city_of(economy.jobs[job].destination);
    return city >= 0 && !cities_served.count(city);
  };
  std::vector<testdrive::freight_run_t> trips;
  try {
    while (static_cast<int>(trips.size()) < jobs_wanted) {
      // Of the docks not used yet, the one whose road from the truck and shortest haul add up to
      // the least.
      const recorder::career_trips_t::choice_t choice =
          trips_of.choose_dock([&](int32_t dock) { return !docks_used.count(dock); }, wanted);
      ASSERT_GE(choice.trader, 0) << "no dock left to take a job at after " << trips.size()
                                  << " jobs";
      // Fuel for the road there, the haul and a fuel station after it, or the fuel station first;
      // after the last job the run ends: no way on to a station is needed then.
      if (!trips_of.fuel_lasts(choice, static_cast<int>(trips.size()) + 1 == jobs_wanted)) {
        ASSERT_EQ(trips_of.refuel(), "");
        continue;  // the docks again, from the fuel station
      }
      const int32_t trader = choice.trader;
      const float distance = choice.distance;
      const float haul_limit = choice.haul + haul_slack;
      const int32_t dock = economy.traders[trader].dock;
      docks_used.insert(dock);
      note("Job " + std::to_string(trips.size() + 1) + ": to the dock of trader " +
           std::to_string(trader) + " (" + economy.traders[trader].name + ", " +
           city_name(city_of(trader)) + "), " + fixed(distance / 100.0f) +
           " m or so away, for a haul of " + fixed(choice.haul / 100.0f) + " m; fuel " + fuel() +
           ".");
      long coupling_frame = -1, delivery_frame = -1;
      const testdrive::freight_run_t trip = testdrive::play_freight_run(
          session, trader,
          [&](const char* step) {
            const std::string name = step;
            note(name + " (frame " + std::to_string(player.frame()) + ")");
            // Reports of the truck as the coupling key goes down, and of the rig at the target
            // before it is uncoupled, each with a screenshot (F10) of what the player sees.
            if (name == "coupling" || name == "uncoupling") {
              (name == "coupling" ? coupling_frame : delivery_frame) = player.frame();
              t.line(player.frame(), "report");
              t.line(player.frame(), "key 68 down");
              t.line(player.frame(), "key 68 up");
            }
          },
          [&](int32_t job) { return wanted(job) && economy.jobs[job].length <= haul_limit; });
      t.sync(player.frame());
      if (coupling_frame < 0 && trip.failure.rfind("no trailer", 0) == 0) {
        // Nothing here for a city not served yet (or no way out with it): the next dock.
        note("No job to take here: " + trip.failure);
        continue;
      }
      ASSERT_EQ(trip.failure, "") << "job " << trips.size() + 1 << " at trader " << trader
                                  << "; fuel " << fuel();
      EXPECT_LT(trip.touch_speed, walking_pace)
          << "job " << trips.size() + 1 << " coupled at " << trip.touch_speed * 3.6f << " km/h";
      const int32_t city = city_of(trip.destination);
      cities_served.insert(city);
      trips.push_back(trip);
      note("expect job " + std::to_string(trips.size()) + " dock " +
           std::to_string(economy.docks[dock].edge) + " from " + city_name(city_of(trader)) +
           " to " + city_name(city) + " pays " + std::to_string(trip.payment) + " target " +
           fixed(trip.target.x) + " " + fixed(trip.target.z) + " coupled at frame " +
           std::to_string(coupling_frame) + " delivered at frame " +
           std::to_string(delivery_frame) + " touch " + tenths(trip.touch_speed * 3.6f) + " km/h");
      // The player's frames, so that his keys stay on the timeline's frames.
      player.run(50);
      t.sync(player.frame());
      if (static_cast<int>(trips.size()) < jobs_wanted) {
        ASSERT_EQ(trips_of.leave_yard(trips_of.dock_of(trip.destination)), "");
      }
    }
  } catch (const recorder::stood_still_t& stood) {
    player.keyboard.release();
    FAIL() << stood.what << " after " << trips.size() << " jobs";
  }
  trips_of.unwatch();

  int32_t paid = 0;
  for (const testdrive::freight_run_t& trip : trips) paid += trip.payment;
  // The money is what it was before the first job, with the payments and less the fuel bought:
  // nothing else (no ticket) on the way.
  const company_t& company = economy.companies[0];
  EXPECT_EQ(company.money, trips.front().money_before + paid - trips_of.fuel_paid());
  ASSERT_TRUE(recorder::open_economy_tab(t));
  t.comment("expect money " + std::to_string(company.money) + " income " + std::to_string(paid) +
            " jobs " + std::to_string(jobs_wanted));
  recorder::write(t, out_path);
}

}  // namespace

int main(int argc, char** argv) {
  recorder::out_and_seed(argc, argv, out_path, seed);
  jobs_wanted = std::stoi(recorder::option(argc, argv, "--jobs", "3"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
