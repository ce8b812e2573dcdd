// Hired drivers and opponent companies on tables built by hand: the drivers' job picks, their
// loading pause, progress, deliveries and offers to the traffic; the opponents' meetings, hires,
// levels and conquest.
#include <string>
#include <vector>

#include "economy/tests/economy_fixture.h"

namespace economy_test {
namespace {

// Cities 0, 1 and 2, each with one trader that produces cargo 0 and accepts it; jobs 0 (city 0
// to 1), 1 (0 to 2), 2 (1 to 0), 3 (2 to 0). Drivers 0 to 3 own trucks 0 to 3 (rating 60 mph).
class drivers : public bare_tree {
 protected:
  void SetUp() override {
    bare_tree::SetUp();
    build_world(e, 3, 1, 0, {{0, {0}, {0}}, {1, {0}, {0}}, {2, {0}, {0}}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(e.jobs.allocate(5));
    e.jobs.count = 4;
    e.jobs[0] = {0, 0, 1, 1000000.0f, 0};
    e.jobs[1] = {0, 0, 2, 1000000.0f, 0};
    e.jobs[2] = {0, 1, 0, 1000000.0f, 0};
    e.jobs[3] = {0, 2, 0, 1000000.0f, 0};
    e.jobs[4].cargo = -1;
    e.traders[0].first_job = 0;
    e.traders[1].first_job = 2;
    e.traders[2].first_job = 3;
    ASSERT_TRUE(e.trucks.allocate(4));
    ASSERT_TRUE(e.drivers.allocate(4));
    e.trucks.count = e.drivers.count = 4;
    for (int32_t i = 0; i < 4; ++i) {
      e.trucks[i].owner = i;
      e.trucks[i].rating = 60.0f;
      driver_t& d = e.drivers[i];
      std::snprintf(d.name, 64, "driver%d", i);
      d.truck = i;
      d.owner = -1;
      d.flags = driver_unknown_all;
      for (int8_t& c : d.pref_cities) c = -1;
      for (int8_t& c : d.pref_cargos) c = -1;
      for (int32_t& job : d.jobs) job = -1;
    }
  }

  test_economy_t e;
};

TEST_F(drivers, a_pick_depends_only_on_the_driver_the_city_and_the_jobs) {
  driver_t& d = e.drivers[1];
  for (int round = 0; round < 2; ++round) {
    e.random_source.rest = round == 0 ? 0.1f : 0.9f;  // the host's numbers play no part
    e.pick_driver_job(0, &d, 2);
    const int32_t first = d.jobs[2];
    e.pick_driver_job(0, &d, 2);
    EXPECT_EQ(d.jobs[2], first);
    EXPECT_TRUE(first == 0 || first == 1);
  }
  // Preferred cities, then preferred cargos, then a producing trader.
  d.pref_cities[0] = 2;
  e.pick_driver_job(0, &d, 1);
  EXPECT_EQ(d.jobs[1], 1);
  e.pick_driver_job(1, &d, 1);  // nothing from city 1 into city 2
  EXPECT_EQ(d.jobs[1], 2) << "the first job of the city's only trader";
}

TEST_F(drivers, every_job_starts_with_the_loading_pause_then_runs_its_travel_time) {
  driver_t& d = e.drivers[2];
  d.owner = 1;
  d.jobs[0] = 0;
  e.start_driver_job(&d);
  EXPECT_NE(d.flags & driver_loading, 0u);
  // 1,000,000 cm: 6.213711 miles at 60 mph.
  EXPECT_NEAR(d.travel_time, 6.213711f / 60.0f * 3600.0f, 0.01f);
  e.driver_rr = 2;
  e.time = 22.5;
  e.update_next_driver();
  EXPECT_NE(d.flags & driver_loading, 0u) << "not beyond 22.5 s";
  EXPECT_EQ(e.driver_rr, 3);
  e.driver_rr = 2;
  e.time = 22.6;
  e.update_next_driver();
  EXPECT_EQ(d.flags & driver_loading, 0u);
  EXPECT_EQ(d.progress, 0.0f);
  // Half the travel time, then the rest: delivered and on to the next job, paused again.
  e.driver_rr = 2;
  e.time += d.travel_time * 0.5;
  e.update_next_driver();
  EXPECT_NEAR(d.progress, 0.5f, 1e-4f);
  e.driver_rr = 2;
  e.time += d.travel_time * 0.51;
  e.update_next_driver();
  EXPECT_EQ(e.companies[1].deliveries, 1);
  EXPECT_NE(d.flags & driver_loading, 0u);
  EXPECT_EQ(d.progress, 0.0f);
}

TEST_F(drivers, the_player_s_own_driver_and_a_driver_in_the_traffic_are_passed_over) {
  e.drivers[0].flags |= driver_own;
  e.drivers[1].state |= driver_in_traffic;
  for (int32_t i : {0, 1}) {
    e.drivers[i].jobs[0] = 0;
    e.drivers[i].stamp = 0.0;
  }
  e.time = 100.0;
  e.update_next_driver();
  e.update_next_driver();
  EXPECT_EQ(e.drivers[0].stamp, 0.0);
  EXPECT_EQ(e.drivers[1].stamp, 0.0);
}

TEST_F(drivers, a_driver_without_a_job_waits_and_tries_again_each_turn) {
  driver_t& d = e.drivers[3];
  d.jobs[0] = -1;
  d.travel_time = 0.0f;
  e.driver_rr = 3;
  e.time = 5.0;
  e.update_next_driver();
  EXPECT_NE(d.jobs[0], -1) << "a job of a producing city";
  EXPECT_GT(d.travel_time, 0.0f);
  EXPECT_NE(d.flags & driver_loading, 0u);
  EXPECT_EQ(e.companies[0].deliveries + e.companies[1].deliveries, 0);

  // Without a truck he waits and delivers nothing.
  driver_t& idle = e.drivers[2];
  idle.truck = -1;
  idle.owner = 1;
  idle.jobs[0] = 0;
  e.start_driver_job(&idle);
  EXPECT_EQ(idle.travel_time, 0.0f);
  e.driver_rr = 2;
  e.time = 1000.0;
  e.update_next_driver();
  EXPECT_EQ(e.companies[1].deliveries, 0);
  EXPECT_EQ(idle.jobs[0], 0);
}

// A driver left without a job tries the city of his last delivery first; a city where nothing
// is produced sends him to a random producing city. His last delivery's city is kept.
TEST_F(drivers, a_driver_without_a_job_tries_his_last_destination_first) {
  e.traders[2].produce_count = 0;  // nothing leaves city 2
  const struct {
    int32_t last_city;
    int32_t job;  // the pick: city 1's only job is 2; a random pick (r = 0) takes city 0's
  } cases[] = {{1, 2}, {2, 0}, {-1, 0}};
  for (const auto& c : cases) {
    driver_t& d = e.drivers[3];
    for (int32_t& job : d.jobs) job = -1;
    d.flags &= ~driver_loading;
    d.last_city = c.last_city;
    e.random_source.rest = 0.0f;
    e.driver_rr = 3;
    e.time += 5.0;
    e.update_next_driver();
    EXPECT_EQ(d.jobs[0], c.job) << c.last_city;
    EXPECT_FALSE(logged("has no productive trader")) << "no city is tried that produces nothing";
  }
  // A delivery leaves him in its destination city.
  driver_t& d = e.drivers[1];
  d.owner = 1;
  d.jobs[0] = 1;  // city 0 to 2
  for (int k = 1; k < driver_job_slots; ++k) d.jobs[k] = -1;
  e.complete_delivery(&d, 0.0f, true);
  EXPECT_EQ(d.last_city, 2);
  EXPECT_EQ(d.jobs[0], -1) << "nothing to pick in city 2";
}

TEST_F(drivers, a_driver_within_700_m_of_the_player_is_offered_to_the_traffic) {
  // A route of three edges 0, 1, 2 ending at 100, 200 and 300 metres.
  static const uint16_t edges[] = {0, 1, 2};
  static const uint16_t metres[] = {100, 200, 300};
  e.edge_starts = {{0.0f, 0.0f, 0.0f}, {10000.0f, 0.0f, 0.0f}, {20000.0f, 0.0f, 0.0f}};
  const struct {
    float distance;
    bool offered;
  } cases[] = {{69900.0f, true}, {70100.0f, false}};
  for (const auto& c : cases) {
    e.offered.clear();
    driver_t& d = e.drivers[1];
    e.set_driver_route(d, route_t{3, 300, edges, metres}, false);
    d.progress = 0.999f;
    e.truck = {20000.0f, 0.0f, c.distance};
    e.update_driver_position(&d);
    EXPECT_EQ(d.current_edge, 2) << "walked to the last edge";
    ASSERT_EQ(e.offered.size(), c.offered ? 1u : 0u) << c.distance;
    if (c.offered) {
      EXPECT_EQ(e.offered[0], (std::pair<int32_t, int32_t>{2, 1}));
    }
  }
}

// --- opponents -------------------------------------------------------------------------------

class opponents : public drivers {
 protected:
  // Runs update_opponent until opponent o's turn came once.
  void run_for(int32_t o) {
    for (int i = 0; i < 3; ++i) {
      const bool mine = economy_t::next_opponent() == o;
      e.update_opponent();
      if (mine) return;
    }
  }
};

TEST_F(opponents, a_company_hires_a_known_driver_it_can_afford_and_gains_levels) {
  write_def("/makes/truck/rig/description.def", "truck", "  price = 1000\n");
  for (int32_t i = 0; i < 4; ++i) std::snprintf(e.trucks[i].make, 32, "rig");
  e.ai_money_reserve = 0;
  e.ai_hire_interval = 300.0f;
  company_t& company = e.companies[2];
  std::snprintf(company.name, 32, "Rival");
  company.prestige = 50.0f;
  company.money = 100;
  company.hire_countdown = 1000.0f;
  for (int32_t slot = 1; slot <= 4; ++slot) company.fleet[slot] = 0;  // four occupied slots
  e.drivers[3].flags &= ~(2u << 2);                                   // known to opponent 2
  e.drivers[3].prestige = 40;
  const int32_t price = e.get_truck_value(3);
  ASSERT_GT(price, 100);

  e.time = 301.0;
  run_for(2);
  EXPECT_EQ(e.drivers[3].owner, -1) << "too poor";
  EXPECT_EQ(company.level, 1) << "four trucks before the free slot";
  EXPECT_EQ(e.headquarters_cleared, 1);
  ASSERT_FALSE(e.messages.empty());
  EXPECT_EQ(e.messages.back().first, "Rival @@ui_gained_level@@ 1");

  // Money above the truck's value, then every slot from 1 to 7 filled: level 2.
  company.money = price + 1;
  company.fleet[6] = company.fleet[7] = 0;
  e.time += 301.0;
  run_for(2);
  EXPECT_EQ(e.drivers[3].owner, 2);
  EXPECT_EQ(company.fleet[5], 3);
  EXPECT_EQ(company.money, 1);
  EXPECT_EQ(company.level, 2);
  EXPECT_EQ(e.messages.back().first, "Rival @@ui_gained_level@@ 2");
  EXPECT_EQ(e.headquarters_cleared, 2);

  // Seven trucks in slots 1 to 7: nobody is hired again.
  e.drivers[2].flags &= ~(2u << 2);
  company.money = 1000000;
  e.time += 301.0;
  run_for(2);
  EXPECT_EQ(e.drivers[2].owner, -1);
  EXPECT_EQ(company.level, 2);
}

// The free driver of the player's truck (a career without a scenario) is passed over: the
// company hires the next known driver, through the fleet-slot assignment.
TEST_F(opponents, a_driver_whose_truck_is_in_a_fleet_is_not_hired) {
  write_def("/makes/truck/rig/description.def", "truck", "  price = 1000\n");
  for (int32_t i = 0; i < 4; ++i) std::snprintf(e.trucks[i].make, 32, "rig");
  e.assign_fleet_slot(0, 0, 0);  // the player's truck; driver 0's record stays free
  company_t& company = e.companies[1];
  company.prestige = 50.0f;
  company.money = 1000000;
  company.hire_countdown = 1000.0f;
  e.ai_money_reserve = 0;
  for (int32_t d : {0, 2}) e.drivers[d].flags &= ~(2u << 1);  // both known to opponent 1
  e.time = 1000.0;
  run_for(1);
  EXPECT_EQ(e.drivers[0].owner, -1) << "the player's truck stays his";
  EXPECT_EQ(e.companies[0].fleet[0], 0);
  EXPECT_EQ(e.drivers[2].owner, 1);
  EXPECT_EQ(company.fleet[1], 2);
  EXPECT_NE(e.trucks[2].state & truck_in_fleet, 0u);
  for (int32_t slot = 0; slot < fleet_slots; ++slot) EXPECT_NE(company.fleet[slot], 0) << slot;
}

TEST_F(opponents, a_company_with_more_prestige_to_match_hires_nobody) {
  company_t& company = e.companies[1];
  company.prestige = 10.0f;
  company.money = 1000000;
  company.hire_countdown = 1000.0f;
  e.ai_money_reserve = 0;
  e.drivers[0].flags &= ~(2u << 1);
  e.drivers[0].prestige = 20;
  e.time = 1000.0;
  run_for(1);
  EXPECT_EQ(e.drivers[0].owner, -1);
}

TEST_F(opponents, the_company_s_driver_gets_to_know_free_drivers_of_his_cities) {
  company_t& company = e.companies[3];
  company.fleet[0] = 0;
  company.hire_countdown = 5.0f;
  company.hire_accumulator = -1e9f;
  e.drivers[0].owner = 3;
  e.drivers[0].jobs[0] = 0;  // city 0 to 1
  e.drivers[0].progress = 0.9f;
  e.drivers[1].jobs[0] = 3;  // city 2 to 0: meets
  e.drivers[2].jobs[0] = 3;
  e.random_source.set({0.5f, 0.1f});  // driver 1 not this time, driver 2 yes
  e.time = 10.0;
  run_for(3);
  const uint32_t mask = 2u << 3;
  EXPECT_NE(e.drivers[1].flags & mask, 0u);
  EXPECT_EQ(e.drivers[2].flags & mask, 0u);
  EXPECT_NE(e.drivers[2].flags & (2u << 2), 0u) << "still unknown to the others";
}

TEST_F(opponents, a_master_of_its_target_picks_another_city_by_the_difficulty) {
  const struct {
    int32_t difficulty;
    int32_t target;
    int8_t second;
  } cases[] = {{0, 0, -1}, {1, 1, -1}, {2, 1, 0}};
  for (const auto& c : cases) {
    e.difficulty = c.difficulty;
    company_t& company = e.companies[1];
    company.fleet[0] = 1;
    company.target_city = 0;
    company.hire_countdown = company.hire_accumulator = -1e9f;
    e.cities[0].master = 1;
    e.cities[1].master = e.cities[2].master = -1;
    e.drivers[1].pref_cities[0] = e.drivers[1].pref_cities[1] = -1;
    e.random_source.set({0.0f});  // start at city 0, which it masters
    run_for(1);
    EXPECT_EQ(company.target_city, c.target) << c.difficulty;
    EXPECT_EQ(e.drivers[1].pref_cities[0], c.difficulty ? c.target : -1);
    // Level 2: a job into the target (0 to 1) and one back from it (1 to 0).
    EXPECT_EQ(e.drivers[1].pref_cities[1], c.second);
  }
}

// Preferred cities are bytes: a new target past city 127 is logged and written into no driver
// (cast to a byte it would name another city, or none).
TEST_F(opponents, a_conquest_target_past_city_127_is_written_into_no_driver) {
  ASSERT_TRUE(e.cities.allocate(200));
  e.cities.count = 200;
  for (int32_t c = 0; c < e.cities.count; ++c) e.cities[c].master = 1;
  e.cities[150].master = -1;
  e.difficulty = 2;
  company_t& company = e.companies[1];
  std::snprintf(company.name, 32, "Rival");
  company.fleet[0] = 1;
  company.target_city = 0;
  company.hire_countdown = company.hire_accumulator = -1e9f;
  e.drivers[1].pref_cities[0] = 5;
  e.drivers[1].pref_cities[1] = e.drivers[1].pref_cities[2] = -1;
  e.random_source.set({0.0f});
  run_for(1);
  EXPECT_EQ(company.target_city, 150);
  EXPECT_EQ(e.drivers[1].pref_cities[0], 5) << "kept";
  EXPECT_EQ(e.drivers[1].pref_cities[1], -1);
  EXPECT_TRUE(logged("Rival targets city 150, which no driver can prefer"));
}

}  // namespace
}  // namespace economy_test
