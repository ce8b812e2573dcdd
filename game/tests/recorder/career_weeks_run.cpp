// A career of game weeks played by the test driver at the player's keys, on the career map (data/
// alone) with the traffic in play: from start-up, the main menu's New game, Tavenor as the
// headquarters and Start; the headlights on; then job after job until the weeks asked for have
// closed. The jobs and the fuel stops are the career run recorder's (career_trips.h): the dock
// whose road from the truck and shortest haul add up to the least (the dock the truck stands at
// too), at it the nearest trailer with a way out whose haul is no more than a little longer, and
// a fuel station first when the fuel may not last the trip.
//
//     career_weeks_run [--seed N] [--weeks 2] [--jobs N] [--until STAGE] [--hire] [--out FILE]
//                      [--state-dump FILE]
//
// At each week's close it prints the money at the week's start and end, the jobs delivered and
// what they paid, the fuel bought, and the week report's income, costs and repayment and the loan
// left. With --hire the company hires a driver at the start, as the economy lets a company hire:
// a free driver whose prestige the company's reaches, known to the player (the first such one the
// player has met; when he has met none yet, the first such driver is marked met as the traffic
// marks a driver it shows him), his truck taken into the fleet's second place for its value, as
// an opponent hires (the trucks page's purchase needs a dealer visited and a market offer); his
// deliveries, earnings and what he adds to the week's costs are printed at each close.
// --jobs ends the run after that many jobs, --until as the driver begins a stage of a job ("to the
// dock", "towing": freight.h; ctest's short sample ends at the first), --out writes the timeline
// of keys and the mouse that it played, and --state-dump FILE the session's state at the end, as
// gamehost --state-dump does (with the digest printed), so that a replay of the timeline can be
// compared with the run.
//
// The status is 1 when a job failed or the truck stood for good, when a week closed without a
// gain in money, or when the hired driver cost more than he earned in a week.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/tests/recorder/career_trips.h"
#include "game/tests/recorder/recorder_session.h"
#include "host/engine/gfx_render.h"
#include "host/qsm/qsm_host.h"
#include "host/shared/state_digest.h"
#include "host/shared/ui_3d_host.h"
#include "host/testkit/testkit.h"

namespace {

std::string out_path;
uint32_t seed = 1;
int weeks_wanted = 2;
int jobs_wanted = 0;  // 0: no limit but the weeks
std::string until;    // a stage of a job at which the run ends
bool hire = false;
std::string dump_path;  // --state-dump: the state at the end, as gamehost --state-dump writes it

constexpr float walking_pace = 6.0f / 3.6f;  // m/s: the fastest a coupling touches
// A job at the chosen dock may haul this much longer than the haul it was chosen for (cm).
constexpr float haul_slack = 200000.0f;

using recorder::fixed;

std::string money(long long v) {
  char text[32];
  std::snprintf(text, sizeof text, "%s$%lld", v < 0 ? "-" : "", std::llabs(v));
  return text;
}

// Thrown from the frame watch once the last week asked for has closed, and as the driver begins
// the stage `until`.
struct weeks_done_t {};
struct reached_t {};

TEST(career_weeks_run, weeks_of_steady_deliveries_end_with_more_money) {
  host::test_host h;
  h.career_map();
  h.seed(seed);
  ASSERT_NE(h.start(), 0);
  // Nothing reads the frames' draws: a run of weeks records none, as gamehost does when it
  // reports nothing.
  host::render_records_enable(false);
  host::qsm_draws_enable(false);
  host::window3d_draws_enable(false);
  recorder::timeline t(h);
  t.comment("A career of weeks on the career map, played from start-up (gamehost --seed " +
            std::to_string(seed) + "); written by career_weeks_run.");
  recorder::career_t career;
  ASSERT_TRUE(career.start(h, t, "Tavenor"));
  testdrive::player_t& player = *career.player;
  economy_ctrl_e& economy = *career.economy;
  company_t& company = economy.companies[0];
  testdrive::freight_session_t session = career.freight();
  player.press("im_lights");

  const auto note = recorder::noting(t);
  auto minutes = [&] { return fixed(static_cast<float>(player.frame()) * 0.02f / 60.0f); };
  recorder::career_trips_t trips_of(career, note, [&] { t.sync(player.frame()); });

  int32_t hired = -1;
  if (hire) {
    int32_t met = -1, first = -1;
    for (int32_t d = 0; d < economy.drivers.count; ++d) {
      const driver_t& driver = economy.drivers[d];
      if (driver.owner != -1 || (driver.flags & driver_own) ||
          !economy.trucks.valid(driver.truck) ||
          static_cast<float>(driver.prestige) > company.prestige)
        continue;
      if (first < 0) first = d;
      if (met < 0 && !(driver.flags & driver_unknown)) met = d;
    }
    ASSERT_GE(first, 0) << "no free driver within the company's prestige";
    hired = met >= 0 ? met : first;
    if (met < 0) {
      economy.mark_driver_in_traffic(hired, true);
      economy.mark_driver_in_traffic(hired, false);
    }
    ASSERT_FALSE(economy.drivers[hired].flags & driver_unknown);
    const int32_t truck = economy.drivers[hired].truck;
    const int32_t price = economy.get_truck_value(truck);
    ASSERT_LT(price, company.money) << "the company cannot pay the hired driver's truck";
    economy.assign_fleet_slot(0, 1, truck);
    ASSERT_EQ(company.fleet[1], truck);
    economy.drivers[hired].owner = 0;
    economy.add_money(-price, false);
    t.comment(
        "The hire below was booked by career_weeks_run, not played by keys: a replay of this "
        "timeline does not follow the run.");
    note("Hired " + std::string(economy.drivers[hired].name) + " (" +
         (met >= 0 ? "met on the road" : "marked met") + ", prestige " +
         std::to_string(economy.drivers[hired].prestige) + ", salary " +
         money(economy.drivers[hired].salary) + ") with his " + economy.trucks[truck].make +
         " truck, worth " + money(price) + ".");
  }

  float tank = 0.0f, left = 0.0f;
  career.truck->get_fuel(tank, left);
  note("Career: seed " + std::to_string(seed) + ", money " + money(company.money) + ", loan " +
       money(company.loan) + ", prestige " + fixed(company.prestige) + ", the week's clock at " +
       fixed(career.ctrl->get_week_time() / 3600.0f) + " h of 168.");

  // The week's figures as they stood in the frame before its close (the close clears them).
  struct week_t {
    bool closed = false;
    long long money_start = 0, money_end = 0;
    int jobs = 0;
    long long paid = 0, fuel = 0;
    int32_t income = 0, costs = 0, repayment = 0, loan = 0;
    int32_t his_deliveries = 0, his_income = 0, his_miles = 0, fleet_miles = 0;
    long long his_costs = 0;
  };
  std::vector<week_t> weeks(1);
  weeks.back().money_start = company.money;
  int32_t week_number = economy.week_number;
  long long fuel_before = trips_of.fuel_paid();
  trips_of.watch([&] {
    t.sync(player.frame());
    week_t& w = weeks.back();
    if (economy.week_number == week_number) {
      if (hired >= 0) {
        w.his_deliveries = economy.drivers[hired].week_deliveries;
        w.his_income = economy.drivers[hired].week_income;
        w.his_miles = economy.drivers[hired].week_distance;
      }
      w.fleet_miles = company.running_distance;
      return;
    }
    week_number = economy.week_number;
    w.closed = true;
    w.money_end = company.money;
    w.fuel = trips_of.fuel_paid() - fuel_before;
    fuel_before = trips_of.fuel_paid();
    w.income = company.week_income;
    w.costs = company.week_costs;
    w.repayment = company.week_repayment;
    w.loan = company.loan;
    note("Week " + std::to_string(weeks.size()) + " closed at " + minutes() + " min: money " +
         money(w.money_start) + " -> " + money(w.money_end) + " (" +
         (w.money_end >= w.money_start ? "+" : "-") +
         money(std::llabs(w.money_end - w.money_start)).substr(1) + "), " + std::to_string(w.jobs) +
         " jobs paying " + money(w.paid) + ", fuel " + money(w.fuel) + "; the report: income " +
         money(w.income) + ", costs " + money(w.costs) + ", repayment " + money(w.repayment) +
         ", loan left " + money(w.loan) + ".");
    if (hired >= 0) {
      // What his truck adds to the week's costs: his salary, maintenance and the rest, the
      // running cost of the fleet's miles that his place in the fleet books, and the running
      // cost of his own miles that the player's place books with the company's.
      const truck_record_t& his = economy.trucks[economy.drivers[hired].truck];
      w.his_costs =
          economy.drivers[hired].salary +
          std::lround(9.0f * static_cast<float>(economy.compute_truck_maintenance(&his))) + 100 +
          std::llround(0.3 * w.fleet_miles) + std::llround(0.3 * w.his_miles);
      note("  the hired driver: " + std::to_string(w.his_deliveries) + " deliveries, " +
           std::to_string(w.his_miles) + " game miles, earned " + money(w.his_income) + ", cost " +
           money(w.his_costs) + ".");
    }
    if (static_cast<int>(weeks.size()) >= weeks_wanted) throw weeks_done_t{};
    weeks.emplace_back();
    weeks.back().money_start = company.money;
  });

  // Any job with cargo at the chosen dock.
  auto wanted = [&](int32_t job) { return economy.job_has_cargo(job); };
  int jobs = 0, passed_by = 0;
  bool done = false, reached = false;
  try {
    while (!done && (jobs_wanted == 0 || jobs < jobs_wanted)) {
      const recorder::career_trips_t::choice_t choice =
          trips_of.choose_dock([](int32_t) { return true; }, wanted);
      ASSERT_GE(choice.trader, 0) << "no dock to take a job at after " << jobs << " jobs";
      if (!trips_of.fuel_lasts(choice, false)) {
        ASSERT_EQ(trips_of.refuel(), "");
        continue;
      }
      const int32_t trader = choice.trader;
      const float haul_limit = choice.haul + haul_slack;
      note("Job " + std::to_string(jobs + 1) + " (" + minutes() + " min): to " +
           economy.traders[trader].name + ", " + fixed(choice.distance / 100.0f) +
           " m away, for a haul of " + fixed(choice.haul / 100.0f) + " m; fuel " + trips_of.fuel() +
           ".");
      const testdrive::freight_run_t trip = testdrive::play_freight_run(
          session, trader,
          [&](const char* step) {
            note(std::string(step) + " (frame " + std::to_string(player.frame()) + ")");
            if (until == step) throw reached_t{};
          },
          [&](int32_t job) { return wanted(job) && economy.jobs[job].length <= haul_limit; });
      t.sync(player.frame());
      if (trip.job < 0 && trip.failure.rfind("no trailer", 0) == 0 && ++passed_by < 8) {
        note("No job to take here: " + trip.failure);
        continue;
      }
      ASSERT_EQ(trip.failure, "") << "job " << jobs + 1 << " from " << economy.traders[trader].name;
      EXPECT_LT(trip.touch_speed, walking_pace)
          << "job " << jobs + 1 << " coupled at " << trip.touch_speed * 3.6f << " km/h";
      passed_by = 0;
      ++jobs;
      weeks.back().jobs += 1;
      weeks.back().paid += trip.payment;
      note("Delivered " + std::string(economy.cargos[economy.jobs[trip.job].cargo].def_name) +
           " to " + economy.traders[trip.destination].name + " (" +
           trips_of.city_name(trips_of.city_of(trip.destination)) + "), pay " +
           money(trip.payment) + ", money " + money(company.money) + ".");
      player.run(50);
      t.sync(player.frame());
      ASSERT_EQ(trips_of.leave_yard(trips_of.dock_of(trip.destination)), "");
    }
  } catch (const recorder::stood_still_t& stood) {
    player.keyboard.release();
    FAIL() << stood.what << " after " << jobs << " jobs";
  } catch (const weeks_done_t&) {
    done = true;
  } catch (const reached_t&) {
    note("Reached " + until + ".");
    reached = true;
  }
  // The timeline ends at the frame the driver stopped at (--until stops it between the frame
  // watch's syncs).
  t.sync(player.frame());
  player.keyboard.release();
  trips_of.unwatch();

  // The closed weeks.
  int closed = 0;
  for (const week_t& w : weeks) {
    if (!w.closed) continue;  // the week still running
    ++closed;
    EXPECT_GT(w.money_end, w.money_start) << "week " << closed << ": " << w.jobs << " jobs";
    if (hired >= 0) {
      EXPECT_GT(w.his_income, w.his_costs) << "week " << closed << ": the hired driver";
    }
  }
  if (jobs_wanted == 0 && !reached) {
    EXPECT_EQ(closed, weeks_wanted);
  }
  if (!out_path.empty()) recorder::write(t, out_path);
  if (!dump_path.empty()) {
    std::string dump;
    const host::state_digest_t digest = host::state_digest(&dump);
    std::printf("%s\n", host::format_state_digest(digest).c_str());
    EXPECT_TRUE(std::ofstream(dump_path, std::ios::binary) << dump) << "cannot write " << dump_path;
  }
}

}  // namespace

int main(int argc, char** argv) {
  recorder::out_and_seed(argc, argv, out_path, seed);
  weeks_wanted = std::stoi(recorder::option(argc, argv, "--weeks", "2"));
  jobs_wanted = std::stoi(recorder::option(argc, argv, "--jobs", "0"));
  until = recorder::option(argc, argv, "--until", "");
  dump_path = recorder::option(argc, argv, "--state-dump", "");
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--hire") hire = true;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
