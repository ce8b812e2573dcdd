// The week's end, the time limit, the money goal, the end of the game and the headquarters, on
// tables built by hand.
#include <string>
#include <vector>

#include "economy/tests/economy_fixture.h"

namespace economy_test {
namespace {

// Two drivers with trucks of make "rig" whose one accessory costs 10 a week to maintain.
class week : public bare_tree {
 protected:
  void SetUp() override {
    bare_tree::SetUp();
    write_def("/makes/truck/rig/acc/cab/!desc.def", "accessory", "  maint = 10\n");
    build_world(e, 2, 1, 0, {{0, {0}, {}}, {1, {}, {0}}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(e.trucks.allocate(2));
    ASSERT_TRUE(e.drivers.allocate(2));
    e.trucks.count = e.drivers.count = 2;
    for (int32_t i = 0; i < 2; ++i) {
      std::snprintf(e.trucks[i].make, 32, "rig");
      std::snprintf(e.trucks[i].accessories[0], 32, "cab");
      e.trucks[i].owner = i;
      e.drivers[i].truck = i;
      e.drivers[i].salary = 1000 * (i + 1);
      e.drivers[i].week_income = 500;
      e.drivers[i].week_deliveries = 2;
      e.drivers[i].week_distance = 70;
    }
  }

  test_economy_t e;
};

TEST_F(week,
       closing_the_week_pays_salaries_the_week_s_running_cost_maintenance_and_a_tenth_of_the_loan) {
  company_t& company = e.companies[1];
  company.fleet[0] = 0;
  company.fleet[3] = 1;
  company.running_distance = 100;
  company.money = 10000;
  company.loan = 95;
  e.companies[2].loan = 9;
  e.companies[0].fleet[0] = 1;
  e.companies[0].loan = 50000;
  e.cities[0].week_distance[1] = 40;
  e.cargos[0].deliveries[3] = 4;
  e.week_number = 6;
  e.time_limit_clock = 500.0f;
  e.close_week();
  EXPECT_EQ(company.week_costs, 3440) << "1030 + 190, then trunc(2000 + 1220 + 30) + 190";
  EXPECT_EQ(company.week_income, 1000);
  EXPECT_EQ(company.week_repayment, 9);
  EXPECT_EQ(company.loan, 86);
  EXPECT_EQ(company.money, 10000 - 3440 - 9);
  EXPECT_EQ(e.companies[2].loan, 9) << "a loan below 10 is never repaid";
  EXPECT_EQ(e.companies[2].week_costs, 0) << "no trucks";
  EXPECT_EQ(e.week_number, 7);
  EXPECT_EQ(e.time_limit_clock, 0.0f);
  // The pager reports the player's week: driver 1's income 500; his salary 2000 and the
  // maintenance 190 as costs; a tenth of the loan repaid; outgoings in the colour of debts.
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0].first,
            "@@ui_week_report@@: @@ui_week_income@@ <color value=ffffffff>$500<color "
            "value=FFFFFFFF>, @@ui_week_costs@@ <color value=ffff5a4a>-$2,190<color "
            "value=FFFFFFFF>, @@ui_week_repaid@@ <color value=ffff5a4a>-$5,000<color "
            "value=FFFFFFFF>");
  EXPECT_TRUE(e.messages[0].second) << "with the pager's sound";
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(e.drivers[i].week_income, 0);
    EXPECT_EQ(e.drivers[i].week_deliveries, 0);
    EXPECT_EQ(e.drivers[i].week_distance, 0);
  }
  EXPECT_EQ(e.cities[0].week_distance[1], 0);
  EXPECT_EQ(e.cargos[0].deliveries[3], 0);
  EXPECT_EQ(company.running_distance, 0) << "the next week counts its own miles";

  // With one truck of the first driver and 40 miles in the next week: trunc(1000 + 0 + 12) +
  // 190; a week without miles costs the salary and the truck alone.
  company.fleet[3] = -1;
  company.running_distance = 40;
  e.close_week();
  EXPECT_EQ(company.week_costs, 1202);
  e.close_week();
  EXPECT_EQ(company.week_costs, 1190);
}

TEST_F(week, a_time_limit_counts_down_after_a_minute_and_ends_the_game_once) {
  e.time_limit = 50.0f;
  e.time_limit_clock = 0.0f;
  e.update_time_limit(60.0f);
  EXPECT_EQ(e.time_limit, 50.0f) << "not more than 60 s yet";
  EXPECT_TRUE(e.time_limit_views.empty());
  e.update_time_limit(60.5f);
  EXPECT_EQ(e.time_limit, -1.0f);
  EXPECT_EQ(e.time_limit_views, std::vector<std::string>{"00 : 00"});
  EXPECT_EQ(e.game_result, -1);
  EXPECT_EQ(e.game_over_reason, 1);
  EXPECT_EQ(e.game_over_shown, std::vector<bool>{false});
  e.update_time_limit(200.0f);
  EXPECT_EQ(e.game_over_shown.size(), 1u) << "a game ends once";

  // A long limit shows what is left.
  test_economy_t f;
  f.time_limit = 100000.0f;
  f.update_time_limit(61.0f);
  EXPECT_EQ(f.time_limit, 100000.0f - 61.0f);
  ASSERT_EQ(f.time_limit_views.size(), 1u);
  EXPECT_NE(f.time_limit_views[0], "00 : 00");
  EXPECT_EQ(f.game_result, 0);
}

TEST_F(week, in_a_same_frame_money_goal_the_player_wins) {
  const struct {
    std::vector<int32_t> money;
    int32_t result, reason;
  } cases[] = {
      {{500, 0, 600, 0}, 1, -1},
      {{0, 0, 600, 700}, -1, 3},
      {{0, 0, 0, 0}, 0, -1},
  };
  for (const auto& c : cases) {
    test_economy_t g;
    g.win_kind = 2;
    g.win_value = 500;
    for (int32_t i = 0; i < economy_companies; ++i)
      g.companies[i].money = c.money[static_cast<size_t>(i)];
    g.update_time_limit(0.0f);
    EXPECT_EQ(g.game_result, c.result);
    EXPECT_EQ(g.game_over_reason, c.reason);
    if (c.result != 0) {
      EXPECT_EQ(g.game_over_shown, std::vector<bool>{true}) << "the notebook";
    }
  }
}

TEST_F(week, the_headquarters_of_a_city_belong_to_the_last_company_there) {
  e.companies[0].headquarters = 1;
  e.companies[0].level = 0;
  e.companies[2].headquarters = 1;
  e.companies[2].level = 2;
  e.companies[2].color = 4;
  e.companies[3].headquarters = 0;
  int32_t level = 9, colour = -1;
  e.find_headquarters(1, &level, &colour);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(colour, 4);
  e.companies[1].headquarters = -1;
  e.find_headquarters(5, &level, &colour);
  EXPECT_EQ(level, -1);
}

}  // namespace
}  // namespace economy_test
