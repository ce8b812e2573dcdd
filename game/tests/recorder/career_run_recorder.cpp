// Records the career run demo (demo/freight/career_run.txt): from start-up on the career map (data/
// alone), the main menu's New game, Tavenor as the headquarters and Start; the headlights on (L,
// for the game's nights); then three jobs played
// by the keys with the test driver of game/tests/drive/, each from another trader's dock and each
// to a city not served yet: the truck backs under the job trailer at walking pace and couples,
// leaves the yard with the rig, tows it by road to the target and uncouples, which pays the job;
// F10 takes a screenshot as each coupling key and each uncoupling key goes down.
// At the end N opens the notebook and its economy tab shows the three payments.
//
// The jobs are chosen by rule, not by the seed, so that the run stays short: of the traders' docks
// not used yet, the next is the one where the road to it and the shortest haul it offers to a city
// not served yet (the job table's entries for its trailer places) add up to the least; at it, the
// nearest trailer whose job goes to a city not served yet, no more than a little longer than that
// haul, and whose rig has a way out of the yard. A dock with no such trailer is passed by.
//
// Fuel: the truck's fuel level is a share of its tank (100 full, as a new career's truck starts).
// Before he sets off for a dock the player reckons what the road there, the haul and (but for the
// last job) the way on from the job's target to the nearest fuel station will take, at the share
// a kilometre the truck has used since it was filled (3 % before it has driven 2 km), with a
// third more and 5 % to spare (a full tank at most); when the tank holds less, he
// drives to the nearest fuel station first, stops by its pump, holds the fuel key until the tank
// is full, and turns round the lot.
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

#include <algorithm>
#include <cmath>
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
constexpr float fuel_full = 99.0f;           // share of the tank where the pump stops
constexpr float fuel_first_rate = 3.0f;      // share of the tank a km, before 2 km are driven
constexpr float fuel_margin = 1.3f;          // on what a trip is reckoned to take
constexpr float fuel_reserve = 5.0f;         // share of the tank left over
constexpr long stand_still_frames = 9000;    // three minutes of the game
// A job at the chosen dock may haul this much longer than the haul it was chosen for (cm).
constexpr float haul_slack = 200000.0f;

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
  const road_map_t& map = career.ctrl->map;
  const testdrive::lane_fn lane = testdrive::outer_lane(*career.ctrl);
  testdrive::freight_session_t session = career.freight();
  // Headlights on (L), as a player does who drives through the game's nights: a police car that
  // sees a truck without them between 23:00 and 4:00 writes a $1,000 ticket.
  player.press("im_lights");

  // A comment of the timeline, printed as the run goes.
  auto note = [&](const std::string& text) {
    t.comment(text);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  };
  // The fuel left, as a share of the tank.
  auto fuel_left = [&] {
    float tank = 0.0f, left = 0.0f;
    career.truck->get_fuel(tank, left);
    return left;
  };
  auto fuel = [&] {
    float tank = 0.0f, left = 0.0f;
    career.truck->get_fuel(tank, left);
    return fixed(left) + " % of the " + fixed(tank) + "-litre tank";
  };
  // The share of the tank a cm that the truck has used since it was last filled up.
  float fuel_since = fuel_left(), odometer_since = player.odometer();
  auto fuel_rate = [&] {
    const float driven = player.odometer() - odometer_since;
    const float used = fuel_since - fuel_left();
    return driven > 200000.0f ? std::max(used / driven, 0.0f) : fuel_first_rate / 100000.0f;
  };
  auto position = [&] {
    testdrive::pose_t p;
    quat_t q{};
    career.truck->get_position(p.position);
    career.truck->get_orientation(q);
    p.heading = testdrive::ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
    return p;
  };
  int32_t fuel_paid = 0;  // at the pumps
  // To the nearest fuel station by road, stopped by its pump: the fuel key held until the tank is
  // full, then round the lot, heading out.
  auto refuel = [&]() -> bool {
    const testdrive::pose_t at = position();
    vec_t pump{}, straight_in{}, entry{};
    const testdrive::path_t way =
        recorder::way_to_station(*career.ctrl, at.position, at.heading, map_misc_gas_station, 0.5f,
                                 &pump, &straight_in, &entry);
    if (way.empty()) {
      ADD_FAILURE() << "no road to a fuel station; fuel " << fuel();
      return false;
    }
    note("To the fuel station at " + fixed(pump.x) + " " + fixed(pump.z) + ", " +
         fixed(way.length() / 100.0f) + " m by road (frame " + std::to_string(player.frame()) +
         "); fuel " + fuel() + ".");
    if (!player.drive(way, testdrive::leg_t{},
                      static_cast<int>(way.length() / 150.0f / 0.02f) + 3000)) {
      ADD_FAILURE() << "the truck did not reach the fuel station (frame " << player.frame()
                    << "); fuel " << fuel();
      return false;
    }
    for (int n = 0; n < 200 && !recorder::window_shown("ico1", "gas"); ++n) player.run(1);
    if (!recorder::window_shown("ico1", "gas")) {
      ADD_FAILURE() << "the fuel station's window did not open (frame " << player.frame() << ")";
      return false;
    }
    note("The fuel key held (frame " + std::to_string(player.frame()) + ").");
    const int32_t money_at_pump = economy.companies[0].money;
    player.keyboard.set("im_gas_pump", 1.0f);
    for (int n = 0; n < 6000 && fuel_left() < fuel_full; ++n) player.run(1);
    player.keyboard.set("im_gas_pump", 0.0f);
    player.run(10);
    if (fuel_left() < fuel_full) {
      ADD_FAILURE() << "the tank was not filled: fuel " << fuel();
      return false;
    }
    fuel_paid += money_at_pump - economy.companies[0].money;
    note("Filled up: fuel " + fuel() + " (frame " + std::to_string(player.frame()) + ").");
    fuel_since = fuel_left();
    odometer_since = player.odometer();
    const testdrive::path_t round =
        recorder::round_the_lot(map, pump, position().position, position().heading);
    // Round until it heads out; where it stops on the way out does not matter.
    testdrive::leg_t turning;
    turning.cruise = 2.0f;
    turning.stop_at_end = false;
    // The lot's turns are tight (8 to 10 m): a far aim cuts them into the lot's edge.
    turning.lookahead_min = 600.0f;
    if (round.empty() || !player.drive(round, turning, 4000)) {
      ADD_FAILURE() << "the truck did not turn round the fuel station's lot (frame "
                    << player.frame() << ")";
      return false;
    }
    // Out of the lot the way it came in, in the right lane, and 10 m on along the road: a turn, a
    // straight and a turn onto the way out through the lot's entry that fit the lot (its edge
    // beside the road is a wall, which a way straight from the pump to the road runs into).
    const vec_t out =
        testdrive::ground_unit(testdrive::ground(entry) - testdrive::ground(straight_in));
    const vec_t right{-out.z, 0.0f, out.x};
    const testdrive::pose_t gate{testdrive::ground(entry) + right * 175.0f, out};
    const testdrive::fits_fn fits = testdrive::world_fits(
        *career.bridge, testdrive::ground_below(*career.bridge, position().position), 160.0f);
    testdrive::path_t leaving;
    for (const float radius : {1000.0f, 800.0f})
      for (testdrive::path_t& way : testdrive::turn_straight_turn(position(), gate, radius))
        if ((leaving.empty() || way.length() < leaving.length()) && testdrive::path_fits(way, fits))
          leaving = way;
    if (leaving.empty()) {
      ADD_FAILURE() << "no way out of the fuel station's lot (frame " << player.frame() << ")";
      return false;
    }
    leaving.add(gate.position + out * 1000.0f, 6.0f);
    turning.cruise = 4.0f;
    if (!player.drive(leaving, turning, 4000)) {
      ADD_FAILURE() << "the truck did not leave the fuel station's lot (frame " << player.frame()
                    << ")";
      return false;
    }
    t.sync(player.frame());
    return true;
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
    const testdrive::pose_t at = position();
    int32_t exit = -1;
    const testdrive::fits_fn fits = testdrive::world_fits(
        *career.bridge, testdrive::ground_below(*career.bridge, at.position), 160.0f);
    // The widest turns first; the truck alone turns much tighter than the rig, and where it stood
    // by the target a wide turn may find the yard's edge.
    testdrive::yard_plan_t out;
    for (const float radius : {1300.0f, 1000.0f, 800.0f}) {
      out = testdrive::plan_way_out(map, economy.docks[dock].edge, at, lane, fits,
                                    [](int32_t) { return 0.0f; }, exit, radius);
      if (out.found()) break;
    }
    // Where the yard ahead leaves no room to turn (the dock's trailers on both sides, its end
    // ahead), the player backs straight up first, as far as there is room behind.
    const float rear_axle = player.view().rear_axle;
    for (const float back : {600.0f, 1200.0f, 1800.0f}) {
      if (out.found()) break;
      const vec_t h = testdrive::ground_unit(at.heading);
      const vec_t from = testdrive::ground(at.position) - h * back;
      if (!testdrive::path_fits(testdrive::make_path({testdrive::ground(at.position), from}), fits))
        break;
      for (const float radius : {1000.0f, 800.0f}) {
        out = testdrive::plan_way_out(map, economy.docks[dock].edge, {from, h}, lane, fits,
                                      [](int32_t) { return 0.0f; }, exit, radius);
        if (!out.found()) continue;
        testdrive::path_t reverse;
        reverse.reverse = true;
        for (float s = 0.0f; s < back; s += 100.0f)
          reverse.add(testdrive::ground(at.position) - h * (rear_axle + s));
        reverse.add(from - h * rear_axle);
        out.legs.insert(out.legs.begin(), reverse);
        break;
      }
    }
    if (!out.found()) {
      ADD_FAILURE() << "no way out of the yard of dock " << dock << " for the truck at "
                    << fixed(at.position.x) << " " << fixed(at.position.z) << " heading "
                    << tenths(at.heading.x) << " " << tenths(at.heading.z);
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
  // A truck that has not moved 2 m in three minutes of the game stands for good (a car that waits
  // for it while it waits for the car): the run ends there, saying where it stands and which car
  // stands nearest, instead of playing on to the drive's frame limit.
  struct stood_still_t {
    std::string what;
  };
  vec_t stand_at = position().position;
  long stand_since = player.frame();
  player.on_frame = [&] {
    t.sync(player.frame());
    const vec_t p = position().position;
    if (vec_dist(testdrive::ground(p), testdrive::ground(stand_at)) > 200.0f) {
      stand_at = p;
      stand_since = player.frame();
      return;
    }
    if (player.frame() - stand_since < stand_still_frames) return;
    std::string car = "no car in play";
    float nearest = std::numeric_limits<float>::infinity();
    if (career.traffic)
      for (const testdrive::obstacle_t& o : testdrive::traffic_obstacles(*career.traffic))
        if (const float d = vec_dist(testdrive::ground(o.position), testdrive::ground(p));
            d < nearest) {
          nearest = d;
          car = "the nearest car " + fixed(d / 100.0f) + " m away at " + fixed(o.position.x) + " " +
                fixed(o.position.z) + ", heading " + tenths(o.direction.x) + " " +
                tenths(o.direction.z) + " at " + tenths(o.speed / 100.0f) + " m/s";
        }
    throw stood_still_t{"the truck stood still at " + fixed(p.x) + " " + fixed(p.z) +
                        " from frame " + std::to_string(stand_since) + " to " +
                        std::to_string(player.frame()) + " (" + car + "; fuel " + fuel() + ")"};
  };
  std::set<int32_t> docks_used, cities_served;
  // Jobs to a city not served yet.
  auto wanted = [&](int32_t job) {
    if (!economy.job_has_cargo(job)) return false;
    const int32_t city = city_of(economy.jobs[job].destination);
    return city >= 0 && !cities_served.count(city);
  };
  // The shortest haul (cm) of the jobs that a trader's trailer places offer to a city not served
  // yet (the job table's entries from the trader's first job, one a place); infinity for none.
  // `job` (optional) gets that job.
  auto shortest_haul = [&](int32_t trader, int32_t* job = nullptr) {
    float best = std::numeric_limits<float>::infinity();
    if (job) *job = -1;
    const trader_t& tr = economy.traders[trader];
    if (tr.first_job < 0 || !economy.docks.valid(tr.dock)) return best;
    for (int32_t i = 0; i < economy.docks[tr.dock].slot_count; ++i) {
      const int32_t j = tr.first_job + i;
      if (j >= economy.jobs.count || economy.jobs[j].source != trader) break;
      if (wanted(j) && economy.jobs[j].length < best) {
        best = economy.jobs[j].length;
        if (job) *job = j;
      }
    }
    return best;
  };
  // The road from a job's target to the nearest fuel station (cm): out of the target's junction
  // by the nearest of its ways out, as the truck leaves the yard after the delivery; infinity when
  // there is none.
  auto station_after = [&](int32_t job) {
    float best = std::numeric_limits<float>::infinity();
    const int32_t edge = job >= 0 ? testdrive::destination_edge(economy, job) : -1;
    if (edge < 0 || edge >= map.edges.count) return best;
    const vec_t centre = testdrive::junction_centre(map, edge);
    for (const int32_t n : map.edges[edge].node) {
      if (n < 0 || n >= map.nodes.count) continue;
      const vec_t at = map.nodes[n].position;
      const vec_t out = testdrive::ground_unit(testdrive::ground(at) - testdrive::ground(centre));
      const testdrive::path_t way = recorder::way_to_station(
          *career.ctrl, at + out * 300.0f, out, map_misc_gas_station, 0.5f);
      if (way.size() >= 2) best = std::min(best, way.length());
    }
    return best;
  };
  std::vector<testdrive::freight_run_t> trips;
  try {
    while (static_cast<int>(trips.size()) < jobs_wanted) {
      // Of the docks not used yet, the one whose road from the truck and shortest haul add up to
      // the least.
      const testdrive::pose_t at = position();
      struct choice_t {
        float total = std::numeric_limits<float>::infinity(), distance = 0.0f, haul = 0.0f;
        int32_t trader = -1, job = -1;
      } choice;
      for (int32_t trader = 0; trader < economy.traders.count; ++trader) {
        const int32_t dock = economy.traders[trader].dock;
        if (!economy.docks.valid(dock) || docks_used.count(dock)) continue;
        int32_t job = -1;
        const float haul = shortest_haul(trader, &job);
        if (!std::isfinite(haul)) continue;
        const testdrive::path_t way = testdrive::route_into_junction(
            map, at.position, at.heading, economy.docks[dock].edge, -1.0f, lane);
        if (way.size() >= 2 && way.length() + haul < choice.total)
          choice = {way.length() + haul, way.length(), haul, trader, job};
      }
      ASSERT_GE(choice.trader, 0) << "no dock left to take a job at after " << trips.size()
                                  << " jobs";
      // Fuel for the road there, the haul and the way on from the job's target to the nearest
      // fuel station, or the fuel station first. After the last job the run ends: no way on to a
      // station is needed then.
      const bool last = static_cast<int>(trips.size()) + 1 == jobs_wanted;
      float way_on = last ? 0.0f : station_after(choice.job);
      if (!std::isfinite(way_on))  // no station reached from the target: as far as from here
        way_on = recorder::way_to_station(*career.ctrl, at.position, at.heading,
                                          map_misc_gas_station, 0.5f)
                     .length();
      const float road = choice.total + way_on;
      const float need = road * fuel_rate() * fuel_margin + fuel_reserve;
      // A trip that needs more than a full tank (the way on to the nearest station counted in)
      // sets off with a full one: the truck fills up again on the way on. A tank that holds the
      // trip at the rate the truck has used, with the 5 % to spare but not the third more, goes
      // on when the nearest station lies farther than the trip itself: the detour would burn more
      // than the third more saves.
      const float bare = road * fuel_rate() + fuel_reserve;
      const bool station_farther =
          fuel_left() >= bare &&
          recorder::way_to_station(*career.ctrl, at.position, at.heading, map_misc_gas_station,
                                   0.5f)
                  .length() > road;
      if (fuel_left() < std::min(need, fuel_full - 1.0f) && !station_farther) {
        note("Fuel " + fuel() + ", not enough for " + fixed(road / 100.0f) + " m of road (" +
             fixed(need) + " % reckoned).");
        ASSERT_TRUE(refuel());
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
      if (static_cast<int>(trips.size()) < jobs_wanted && !leave_yard(dock_of(trip.destination)))
        return;
    }
  } catch (const stood_still_t& stood) {
    player.keyboard.release();
    FAIL() << stood.what << " after " << trips.size() << " jobs";
  }
  player.on_frame = nullptr;

  int32_t paid = 0;
  for (const testdrive::freight_run_t& trip : trips) paid += trip.payment;
  // The money is what it was before the first job, with the payments and less the fuel bought:
  // nothing else (no ticket) on the way.
  const company_t& company = economy.companies[0];
  EXPECT_EQ(company.money, trips.front().money_before + paid - fuel_paid);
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
