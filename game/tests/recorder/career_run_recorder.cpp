// Records the career run demo (demo/freight/career_run.txt): from start-up on the career map (data/
// alone), the main menu's New game, Tavenor as the headquarters and Start; then three jobs played
// by the keys with the test driver of game/tests/drive/, each from another trader's dock and each
// to a city not served yet: the truck backs under the job trailer at walking pace and couples,
// leaves the yard with the rig, tows it by road to the target and uncouples, which pays the job.
// At the end N opens the notebook and its economy tab shows the three payments.
//
// The jobs are chosen by rule, not by the seed: the next dock is the nearest by road of the
// traders' docks not used yet; at it, the nearest trailer whose job goes to a city not served yet
// and whose rig has a way out of the yard. A dock with no such trailer is passed by for the next.
//
//     career_run_recorder --out FILE [--seed N] [--jobs N]
//
// (--jobs: fewer or more jobs than three, for trying the driver or the check on a shorter run.)
//
// Every input goes through the host's input queue as timeline lines of keys and the mouse, the way
// gamehost replays the file it writes. It runs as a test program, so that each step's failure is
// named; it exits non-zero when one failed, and writes the timeline only when every step went
// through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/tests/drive/road_paths.h"
#include "game/tests/drive/yard_paths.h"
#include "game/tests/recorder/recorder_session.h"
#include "host/testkit/testkit.h"

namespace {

std::string out_path;
uint32_t seed = 1;

int jobs_wanted = 3;
constexpr float walking_pace = 6.0f / 3.6f;  // m/s: the fastest a coupling touches

using recorder::timeline;

std::string fixed(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(v));
  return text;
}

std::string tenths(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
  return text;
}

TEST(career_run_recorder, three_jobs_from_three_docks_to_three_cities) {
  ASSERT_FALSE(out_path.empty()) << "usage: career_run_recorder --out FILE [--seed N]";
  host::test_host h;
  h.career_map();
  h.seed(seed);
  ASSERT_NE(h.start(), 0);
  timeline t(h);
  t.comment("The career run on the career map, played from start-up (gamehost --seed " +
            std::to_string(seed) + " --input career_run.txt).");
  t.comment("Written by career_run_recorder: mouse lines in reference units (800 x 600, y up),");
  t.comment("key lines (DirectInput scan codes) for the keys a player presses and lets go.");

  recorder::career_t career;
  ASSERT_TRUE(career.start(h, t, "Tavenor"));
  testdrive::player_t& player = *career.player;
  economy_ctrl_e& economy = *career.economy;
  const road_map_t& map = career.ctrl->map;
  const testdrive::lane_fn lane = testdrive::outer_lane(*career.ctrl);
  testdrive::freight_session_t session = career.freight();

  // A comment of the timeline, printed as the run goes.
  auto note = [&](const std::string& text) {
    t.comment(text);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  };
  auto fuel = [&] {
    float tank = 0.0f, left = 0.0f;
    career.truck->get_fuel(tank, left);
    return fixed(left) + " of " + fixed(tank) + " litres";
  };
  auto city_of = [&](int32_t trader) {
    return economy.traders.valid(trader) ? economy.traders[trader].city : -1;
  };
  auto city_name = [&](int32_t city) {
    return economy.cities.valid(city) ? std::string(economy.cities[city].name) : std::string("?");
  };
  auto dock_of = [&](int32_t trader) {
    return economy.traders.valid(trader) ? economy.traders[trader].dock : -1;
  };
  // Out of a dock's yard with the truck alone, onto the cheapest road that leaves it, as a player
  // turns in the yard where he has set his trailer down.
  auto leave_yard = [&](int32_t dock) {
    if (!economy.docks.valid(dock)) return true;
    testdrive::pose_t at;
    quat_t q{};
    career.truck->get_position(at.position);
    career.truck->get_orientation(q);
    at.heading = testdrive::ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
    int32_t exit = -1;
    const testdrive::yard_plan_t out = testdrive::plan_way_out(
        map, economy.docks[dock].edge, at, lane,
        testdrive::world_fits(*career.bridge, testdrive::ground_below(*career.bridge, at.position),
                              160.0f),
        [](int32_t) { return 0.0f; }, exit, 1300.0f);
    if (!out.found()) {
      ADD_FAILURE() << "no way out of the yard of dock " << dock;
      return false;
    }
    note("leaving the yard (frame " + std::to_string(player.frame()) + ")");
    testdrive::leg_t leaving;
    leaving.cruise = 3.0f;
    leaving.decel = 0.8f;
    leaving.lookahead_min = 600.0f;
    leaving.stop_at_end = false;
    for (const testdrive::path_t& way : out.legs)
      if (!player.drive(way, leaving, static_cast<int>(way.length() / 50.0f / 0.02f) + 3000)) {
        ADD_FAILURE() << "the truck did not leave the yard of dock " << dock;
        return false;
      }
    t.sync(player.frame());
    return true;
  };
  std::set<int32_t> docks_used, cities_served;
  std::vector<testdrive::freight_run_t> trips;
  while (static_cast<int>(trips.size()) < jobs_wanted) {
    // The docks not used yet, nearest by road from where the truck stands.
    vec_t at{};
    quat_t q{};
    career.truck->get_position(at);
    career.truck->get_orientation(q);
    const vec_t heading = testdrive::ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
    std::vector<std::pair<float, int32_t>> next;
    for (int32_t trader = 0; trader < economy.traders.count; ++trader) {
      const int32_t dock = economy.traders[trader].dock;
      if (!economy.docks.valid(dock) || docks_used.count(dock)) continue;
      const testdrive::path_t way = testdrive::route_into_junction(
          map, at, heading, economy.docks[dock].edge, -1.0f, lane);
      if (way.size() >= 2) next.emplace_back(way.length(), trader);
    }
    ASSERT_FALSE(next.empty()) << "no dock left to take a job at after " << trips.size() << " jobs";
    const auto [distance, trader] = *std::min_element(next.begin(), next.end());
    const int32_t dock = economy.traders[trader].dock;
    docks_used.insert(dock);
    note("Job " + std::to_string(trips.size() + 1) + ": to the dock of trader " +
              std::to_string(trader) + " (" + economy.traders[trader].name + ", " +
              city_name(city_of(trader)) + "), " + fixed(distance / 100.0f) +
              " m or so away; fuel " + fuel() + ".");
    long coupling_frame = -1, delivery_frame = -1;
    const testdrive::freight_run_t trip = testdrive::play_freight_run(
        session, trader,
        [&](const char* step) {
          const std::string name = step;
          note(name + " (frame " + std::to_string(player.frame()) + ")");
          // Reports of the truck as the coupling key goes down, and of the rig at the target
          // before it is uncoupled.
          if (name == "coupling") {
            coupling_frame = player.frame();
            t.line(player.frame(), "report");
          }
          if (name == "uncoupling") {
            delivery_frame = player.frame();
            t.line(player.frame(), "report");
          }
        },
        [&](int32_t job) {
          const int32_t city = city_of(economy.jobs[job].destination);
          return city >= 0 && !cities_served.count(city);
        });
    t.sync(player.frame());
    if (coupling_frame < 0 && trip.failure.rfind("no trailer", 0) == 0) {
      // Nothing here for a city not served yet (or no way out with it): the next dock.
      note("No job to take here: " + trip.failure);
      continue;
    }
    ASSERT_EQ(trip.failure, "") << "job " << trips.size() + 1 << " at trader " << trader
                                << "; fuel " << fuel();
    EXPECT_LT(trip.touch_speed, walking_pace) << "job " << trips.size() + 1 << " coupled at "
                                              << trip.touch_speed * 3.6f << " km/h";
    const int32_t city = city_of(trip.destination);
    cities_served.insert(city);
    trips.push_back(trip);
    note("expect job " + std::to_string(trips.size()) + " dock " +
              std::to_string(economy.docks[dock].edge) + " from " + city_name(city_of(trader)) +
              " to " + city_name(city) + " pays " + std::to_string(trip.payment) + " target " +
              fixed(trip.target.x) + " " + fixed(trip.target.z) + " coupled at frame " +
              std::to_string(coupling_frame) + " delivered at frame " +
              std::to_string(delivery_frame) + " touch " + tenths(trip.touch_speed * 3.6f) +
              " km/h");
    t.run(50);
    if (static_cast<int>(trips.size()) < jobs_wanted && !leave_yard(dock_of(trip.destination)))
      return;
  }

  int32_t paid = 0;
  for (const testdrive::freight_run_t& trip : trips) paid += trip.payment;
  const company_t& company = economy.companies[0];
  EXPECT_EQ(company.money, trips.front().money_before + paid);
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
