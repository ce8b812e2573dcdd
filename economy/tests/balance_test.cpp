// The career's pay and costs as the data tree gives them, on the career map's jobs and routes: a
// week of a player who delivers steadily, of a hired driver and of an idle company, booked by the
// economy's own operations and closed by its week's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "economy/tests/economy_fixture.h"
#include "engine/def.h"

namespace economy_test {
namespace {

constexpr double week_seconds = 604800.0 / 80.0;  // the world's seconds of a game week
// A steady player: three minutes to reach and couple a trailer, a minute and a half to place and
// uncouple it at its target, 50 km/h on the way, and six tenths of the week spent so.
constexpr double couple_seconds = 180.0;
constexpr double deliver_seconds = 90.0;
constexpr double road_kmh = 50.0;
constexpr double share_on_jobs = 0.6;
// Fuel: about 2.8 litres a kilometre loaded, at the dearest station's price.
constexpr double fuel_per_km = 2.8 * 2.45;
constexpr uint32_t seeds[] = {1, 2, 3, 4, 5};

class balance : public ::testing::Test {
 protected:
  void SetUp() override {
    h.career_map();
    ASSERT_TRUE(h.load());
    host::log_clear();
  }

  // A new career on the career map as New game starts it: the scenario's companies, the
  // player's face, Tavenor as his headquarters, the difficulty level.
  static void start(test_economy_t& e, uint32_t seed, const char* scenario, int level) {
    e.random_source.seeded = true;
    e.random_source.state = seed;
    e.load_cities();
    e.load_cargos();
    e.load_drivers();
    e.load_traders();
    e.load_dealers();
    e.create_trucks(e.drivers.count);
    e.build_market_offers();
    ASSERT_EQ(e.read_ai_data("/maps/tavenor.mbd"), 1);
    ASSERT_GT(e.generate_jobs(), 0);
    e.assign_initial_driver_jobs();
    def_obj_t context{"context"};
    context.set_value("scenario_def", scenario);
    context.set_value("player_name", "Steady");
    context.set_value("headq_name", "Tavenor");
    context.set_int("comp_color", 2);
    context.set_value("face_img_name", "face03");
    context.set_int("level", level);
    context.set_value("load_game_name", "");
    e.apply_scenario(&context);
    ASSERT_GE(e.player_own_driver(), 0);
    ASSERT_EQ(e.companies[0].headquarters, e.find_city("tavenor"));
  }

  // The jobs a trader's dock offers: his first jobs, one a place.
  static std::vector<int32_t> offered(const test_economy_t& e, int32_t trader) {
    std::vector<int32_t> out;
    const int32_t first = e.traders[trader].first_job;
    const int32_t places =
        e.traders[trader].dock >= 0 ? e.docks[e.traders[trader].dock].slot_count : 0;
    for (int32_t j = first; first >= 0 && j < e.jobs.count && j < first + places; ++j)
      if (e.jobs[j].source == trader) out.push_back(j);
    return out;
  }

  // The player's share of a week from the dock of `trader`: the dock's jobs one after another,
  // each towed to its target, where he takes the next. Answers the payments and leaves `trader`
  // at the last target.
  static std::vector<int32_t> steady_week(test_economy_t& e, int32_t& trader, int& turn) {
    std::vector<int32_t> payments;
    double left = week_seconds * share_on_jobs;
    for (;;) {
      const std::vector<int32_t> jobs = offered(e, trader);
      if (jobs.empty()) {
        ADD_FAILURE() << "the dock of " << e.traders[trader].name << " offers nothing";
        return payments;
      }
      const int32_t job = jobs[static_cast<size_t>(turn++) % jobs.size()];
      const double km = e.jobs[job].length / 100000.0;
      const double seconds = couple_seconds + km / road_kmh * 3600.0 + deliver_seconds;
      if (seconds > left) return payments;
      left -= seconds;
      const int32_t before = e.companies[0].money;
      e.deliver_player_job(job, 0.0f);
      payments.push_back(e.companies[0].money - before);
      e.add_money(-static_cast<int32_t>(std::lround(km * fuel_per_km)), true);
      trader = e.jobs[job].destination;
    }
  }

  // The world's time runs through a week in steps, every driver taking his turn in each.
  static void run_drivers_for_a_week(test_economy_t& e) {
    const double step = 1.0;
    for (double t = 0.0; t < week_seconds; t += step) {
      e.time += step;
      for (int32_t d = 0; d < e.drivers.count; ++d) e.update_next_driver();
    }
  }

  // What a truck of the company costs a week without miles: salary, maintenance and the rest.
  static int32_t standing_cost(test_economy_t& e, int32_t truck) {
    const int32_t driver = e.trucks[truck].owner;
    return e.drivers[driver].salary +
           static_cast<int32_t>(std::lround(
               9.0f * static_cast<float>(e.compute_truck_maintenance(&e.trucks[truck])))) +
           100;
  }

  host::test_host h;
};

// Two weeks of steady deliveries from the headquarters' dock at every difficulty: each week ends
// with more money after its costs, the fuel and the loan's tenth, the jobs pay hundreds to a few
// thousand, and the second week's running cost counts the second week's miles alone.
TEST_F(balance, a_steady_player_ends_each_week_with_more_money) {
  for (const uint32_t seed : seeds)
    for (int level = 0; level <= 2; ++level) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " level " + std::to_string(level));
      test_economy_t e;
      ASSERT_NO_FATAL_FAILURE(start(e, seed, "free_mode.def", level));
      int32_t trader = e.cities[e.companies[0].headquarters].traders[0];
      int turn = static_cast<int>(seed);
      std::vector<int32_t> costs;
      for (int week = 0; week < 2; ++week) {
        SCOPED_TRACE("week " + std::to_string(week + 1));
        const int32_t money = e.companies[0].money;
        const std::vector<int32_t> payments = steady_week(e, trader, turn);
        EXPECT_GE(payments.size(), 2u);
        for (const int32_t pay : payments) {
          EXPECT_GE(pay, 300);
          EXPECT_LE(pay, 8000);
        }
        EXPECT_GT(e.companies[0].running_distance, 0);
        e.close_week();
        EXPECT_EQ(e.companies[0].running_distance, 0) << "the running cost is the week's";
        costs.push_back(e.companies[0].week_costs);
        EXPECT_GT(e.companies[0].week_costs, 1000);
        EXPECT_GT(e.companies[0].money, money)
            << "income " << e.companies[0].week_income << ", costs " << e.companies[0].week_costs
            << ", repayment " << e.companies[0].week_repayment;
      }
      EXPECT_LT(costs[1], costs[0] * 3 / 2) << "the running cost does not pile up";
    }
}

// Every driver the player could hire earns more in a week of the world's time than he adds to
// the week's costs: his salary, his truck's maintenance and the running cost of his miles on
// both trucks of the fleet. The player himself stands this week.
TEST_F(balance, a_hired_driver_earns_more_than_he_costs) {
  test_economy_t probe;
  ASSERT_NO_FATAL_FAILURE(start(probe, seeds[0], "free_mode.def", 1));
  for (int32_t d = 0; d < probe.drivers.count; ++d) {
    if (probe.drivers[d].owner != -1) continue;
    for (const uint32_t seed : {seeds[0], seeds[1]}) {
      SCOPED_TRACE(std::string(probe.drivers[d].name) + " seed " + std::to_string(seed));
      test_economy_t e;
      ASSERT_NO_FATAL_FAILURE(start(e, seed, "free_mode.def", 1));
      driver_t& driver = e.drivers[d];
      if (driver.owner != -1) continue;  // an opponent's in this career
      // Met on the road, then hired into the second place of the fleet with his truck.
      e.mark_driver_in_traffic(d, true);
      e.mark_driver_in_traffic(d, false);
      EXPECT_FALSE(driver.flags & driver_unknown);
      e.assign_fleet_slot(0, 1, driver.truck);
      driver.owner = 0;
      const int32_t player_truck = e.companies[0].fleet[0];
      run_drivers_for_a_week(e);
      const int32_t deliveries = driver.week_deliveries;
      const int32_t miles = driver.week_distance;
      e.close_week();
      const company_t& company = e.companies[0];
      const int32_t his_costs = company.week_costs - standing_cost(e, player_truck);
      EXPECT_GE(deliveries, 4);
      EXPECT_GT(miles, 0);
      EXPECT_GT(company.week_income, his_costs)
          << deliveries << " deliveries, " << miles << " game miles, salary " << driver.salary;
      EXPECT_GE(his_costs, driver.salary + 1000) << "salary, maintenance and running cost";
      EXPECT_LE(his_costs, 20000);
    }
  }
}

// A company that delivers nothing pays its driver, its truck and its loan every week: its money
// lasts weeks, not days, in every scenario, and a month leaves the free career most of it.
TEST_F(balance, an_idle_company_loses_money_slowly) {
  const struct {
    const char* scenario;
    int weeks_at_least;
  } cases[] = {
      {"free_mode.def", 20},
      {"money_race.def", 4},
      {"delivery.def", 6},
  };
  for (const auto& c : cases)
    for (int level = 0; level <= 2; ++level) {
      SCOPED_TRACE(std::string(c.scenario) + " level " + std::to_string(level));
      test_economy_t e;
      ASSERT_NO_FATAL_FAILURE(start(e, seeds[0], c.scenario, level));
      const int32_t start_money = e.companies[0].money;
      int weeks = 0;
      while (e.companies[0].money >= 0 && weeks < 100) {
        e.close_week();
        ++weeks;
        EXPECT_GT(e.companies[0].week_costs, 500);
        EXPECT_LT(e.companies[0].week_costs, 5000) << "a parked truck";
        if (weeks == 4 && c.weeks_at_least >= 20) {
          EXPECT_GT(e.companies[0].money, start_money / 2);
        }
      }
      EXPECT_GE(weeks, c.weeks_at_least);
    }
}

}  // namespace
}  // namespace economy_test
