// A new career: the scenario's goal, money and time limit, the player's company, three
// opponents with their own headquarters, colours and drivers, and the difficulty.
#include <filesystem>
#include <set>
#include <string>

#include "economy/tests/economy_fixture.h"
#include "engine/def.h"

namespace economy_test {
namespace {

// Writes a small definition tree of five cities, six drivers, one cargo, two truck makes and a
// scenario, starts new careers on it and checks the state they leave. A test first changes files
// or context keys if it needs to, then calls play, which loads the tables and applies the scenario
// to them. Tests that compare several careers make a new economy for each, so no tables or money
// carry over, while the context is shared between them. The loan limits need no career and are
// asked for a bare company.
class career : public bare_tree {
 protected:
  void SetUp() override {
    bare_tree::SetUp();
    // File names and shown names differ, c2 against Town2, so a test can tell which of them a
    // lookup takes. Five cities and six drivers are enough for four companies to have one each.
    for (int i = 0; i < 5; ++i)
      write_def("/defs/cities/c" + std::to_string(i) + ".def", "city",
                "  name = Town" + std::to_string(i) + "\n");
    for (int i = 0; i < 6; ++i)
      write_def(
          "/defs/drivers/d" + std::to_string(i) + ".def", "driver",
          "  imgs = face" + std::to_string(i) + ".png\n  voice = " + std::to_string(i) + "\n");
    write_def("/defs/cargos/coal.def", "cargo", "  income = 150\n  trailer = box\n");
    write_def("/makes/truck/rig/description.def", "truck", "  price = 1000\n  access0 = base\n");
    write_def("/makes/truck/big/description.def", "truck", "  price = 2000\n  access0 = cab\n");
    // This is the only prestige the two makes carry, so a truck rated 12 shows that the cab of big
    // was fitted.
    write_def("/makes/truck/big/acc/cab/!desc.def", "accessory", "  prestige = 12\n");
    scenario("race", "money:500000", 100000, "  truck = big\n");
    context.set_value("player_name", "Tester");
    context.set_value("headq_name", "town2");
    context.set_value("comp_color", "3");
    context.set_value("face_img_name", "face4");
  }
  // Money, prestige and loan are fixed here and repeated as plain numbers in the tests below, so a
  // change must be made in both places. The text in extra must be whole lines, since it is
  // appended just before the object closes.
  void scenario(const std::string& name, const std::string& win, int time_limit,
                const std::string& extra = "") {
    write_def("/defs/scenarios/" + name + ".def", "scenario",
              "  money = 50000\n  prestige = 10\n  loan = 20000\n  time_limit = " +
                  std::to_string(time_limit) + "\n  win = " + win + "\n  instructions = @@go@@\n" +
                  extra);
  }
  // The tables of a new career up to its scenario.
  void load(test_economy_t& w) {
    // Cities and cargos come first because drivers and traders refer to them by name, and
    // create_trucks follows the drivers because it is given their count.
    w.load_cities();
    w.load_cargos();
    w.load_drivers();
    w.load_traders();
    w.load_dealers();
    w.create_trucks(w.drivers.count);
  }
  void play(test_economy_t& w, const std::string& scenario_file, int level) {
    // Only the switch to seeded numbers is set here, not the state, so a caller can choose a seed
    // before the call.
    w.random_source.seeded = true;
    context.set_value("scenario_def", scenario_file.c_str());
    context.set_int("level", level);
    load(w);
    // The tables must be loaded by now: the headquarters, the driver of the chosen face and the
    // city of a delivery goal all end up as indices into them.
    w.apply_scenario(&context);
  }

  // Holds the player's choices for a new career. Each call of play overwrites scenario_def and
  // level, while the other keys keep what SetUp or the test gave them.
  def_obj_t context{"context"};
  test_economy_t e;
};

TEST_F(career, the_goal_is_read_from_the_scenario) {
  // A goal is a word, a colon and a value. The city c3 becomes its index 3, an unknown city keeps
  // kind 3 but gets the value -1, and an unknown word such as bogus counts as no goal, its 7 being
  // dropped.
  const struct {
    const char* win;
    int32_t kind, value;
  } cases[] = {{"money:500000", 2, 500000},
               {"delivered:c3", 3, 3},
               {"delivered:x", 3, -1},
               {"none", 1, 0},
               {"bogus:7", 1, 0}};
  int n = 0;
  for (const auto& c : cases) {
    // A file of its own for each case: the cache keeps a definition file once it was read.
    const std::string name = "goal" + std::to_string(n++);
    scenario(name, c.win, 0);
    test_economy_t w;
    play(w, name + ".def", 0);
    EXPECT_EQ(w.win_kind, c.kind) << c.win;
    EXPECT_EQ(w.win_value, c.value) << c.win;
    EXPECT_EQ(w.time_limit, -1.0f) << "a time limit of 0 is none";
  }
}

TEST_F(career, the_player_takes_his_name_colour_headquarters_driver_and_truck) {
  // Texts of the context end up as table indices: town2 gives city 2, and face4 gives driver 4,
  // whose picture is face4.png. That driver's truck opens the fleet, with its make replaced by the
  // one the scenario names.
  play(e, "race.def", 0);
  const company_t& player = e.companies[0];
  EXPECT_STREQ(player.name, "Tester");
  EXPECT_EQ(player.color, 3);
  EXPECT_EQ(player.headquarters, 2) << "the display name, case ignored";
  EXPECT_EQ(e.cities[2].master, 0);
  EXPECT_EQ(player.money, 50000);
  EXPECT_EQ(player.loan, 20000);
  EXPECT_FLOAT_EQ(player.prestige, 10.0f);
  EXPECT_STREQ(e.instructions, "@@go@@");
  EXPECT_FLOAT_EQ(e.instructions_delay, 4.5f);
  ASSERT_EQ(player.fleet[0], e.drivers[4].truck) << "the driver of the chosen face";
  EXPECT_EQ(e.drivers[4].owner, 0);
  EXPECT_EQ(e.drivers[4].flags & driver_own, driver_own);
  const truck_record_t& truck = e.trucks[player.fleet[0]];
  EXPECT_STREQ(truck.make, "big") << "the scenario's truck";
  EXPECT_STREQ(truck.accessories[0], "cab");
  EXPECT_EQ(truck.prestige, 12);
  // The opponents' places and drivers are drawn, so the checks use ranges and links that must
  // agree both ways: the city names company j as its master, and the company's first truck leads
  // to a driver owned by j.
  for (int j = 1; j < economy_companies; ++j) {
    EXPECT_EQ(e.companies[j].money, 50000);
    EXPECT_STREQ(e.companies[j].name, ("@@ui_opponent@@ " + std::to_string(j)).c_str());
    EXPECT_GE(e.companies[j].kind, 1);
    EXPECT_LE(e.companies[j].kind, 3);
    EXPECT_EQ(e.companies[j].target_city, e.companies[j].headquarters);
    ASSERT_TRUE(e.cities.valid(e.companies[j].headquarters));
    EXPECT_EQ(e.cities[e.companies[j].headquarters].master, j);
    const int32_t own = e.companies[j].fleet[0];
    ASSERT_TRUE(e.trucks.valid(own));
    EXPECT_EQ(e.drivers[e.trucks[own].owner].owner, j);
  }
}

TEST_F(career, no_two_companies_share_a_headquarters_or_a_colour) {
  // A clash between random draws would show up with some seeds only, hence the forty runs.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    test_economy_t w;
    w.random_source.seeded = true;
    w.random_source.state = seed;
    play(w, "race.def", 1);
    // A set drops duplicates, so four entries mean four different values. The set called drivers
    // holds truck indices taken from the fleets.
    std::set<int32_t> places, colours, drivers;
    for (const company_t& c : w.companies) {
      places.insert(c.headquarters);
      colours.insert(c.color);
      drivers.insert(c.fleet[0]);
    }
    EXPECT_EQ(places.size(), 4u) << "seed " << seed;
    EXPECT_EQ(colours.size(), 4u) << "seed " << seed;
    EXPECT_EQ(drivers.size(), 4u) << "seed " << seed << ": four own trucks";
    // A single company without a city would still leave four different entries, so -1 has to be
    // ruled out separately.
    EXPECT_EQ(places.count(-1), 0u);
  }
}

TEST_F(career, the_difficulty_sets_prices_time_and_the_opponents_pace) {
  // Loading already cuts the cargo's 150 to 120, and the levels then take 1.0, 0.9, 0.8 and 0.7 of
  // that: 120, 108, 96 and 84. The scenario's time limit of 100000 is scaled by 1.2, 1.1, 1.0 and
  // 0.9.
  const struct {
    int level;
    int16_t income;
    float time_limit;
    int32_t reserve;
    float interval;
    int32_t call911;
  } cases[] = {{0, 120, 120000.0f, 200000, 600.0f, 2000},
               {1, 108, 110000.0f, 100000, 600.0f, 5000},
               {2, 96, 100000.0f, 0, 300.0f, 10000},
               {3, 84, 90000.0f, 200000, 300.0f, 20000}};
  for (const auto& c : cases) {
    test_economy_t w;
    play(w, "race.def", c.level);
    EXPECT_EQ(w.difficulty, c.level);
    ASSERT_EQ(w.cargos.count, 1);
    EXPECT_EQ(w.cargos[0].income, c.income) << "level " << c.level;
    EXPECT_FLOAT_EQ(w.time_limit, c.time_limit) << "level " << c.level;
    EXPECT_EQ(w.get_call911_price(), c.call911);
    if (c.level <= 2) {
      EXPECT_EQ(w.ai_money_reserve, c.reserve);
      EXPECT_FLOAT_EQ(w.ai_hire_interval, c.interval);
    } else {
      EXPECT_EQ(w.ai_money_reserve, 200000) << "a level beyond 2 leaves the pace";
    }
  }
}

TEST_F(career, loan_limits_round_their_steps_half_to_even) {
  // The limits fit 100000 plus 100000 for each 20 points of prestige, with the steps rounded.
  // Prestige 50 makes 2.5 steps, which round to the even 2 and give 300000, where rounding up
  // would give 400000; 70 makes 3.5, which round to 4 and give 500000.
  const struct {
    float prestige;
    int32_t limit;
  } cases[] = {{10, 100000}, {30, 300000}, {50, 300000}, {70, 500000}, {100, 600000}, {0, 100000}};
  for (const auto& c : cases) {
    company_t company{};
    company.prestige = c.prestige;
    EXPECT_EQ(e.get_loan_limit(&company), c.limit) << c.prestige;
  }
}

TEST_F(career, without_a_scenario_only_the_player_takes_the_first_truck) {
  // The opponents get neither a truck nor a city here, but the level still counts: 120 x 0.8 = 96.
  play(e, "", 2);
  EXPECT_EQ(e.companies[0].fleet[0], 0);
  for (int j = 1; j < economy_companies; ++j) {
    EXPECT_EQ(e.companies[j].fleet[0], -1) << "truck 0 belongs to one fleet";
    EXPECT_EQ(e.companies[j].headquarters, -1);
  }
  EXPECT_EQ(e.difficulty, 2);
  EXPECT_EQ(e.cargos[0].income, 96);
}

TEST_F(career, a_scenario_that_cannot_be_read_still_sets_the_level) {
  // This file loads but holds no scenario object, while missing.def does not exist, and each case
  // has its own message. In both the player is left without money or truck, unlike a career with
  // no scenario named, where he takes truck 0.
  write("/defs/scenarios/empty.def", "other {\n}\n");
  const struct {
    const char* file;
    const char* log;
  } cases[] = {{"empty.def", "Cannot read scenarios.def!"},
               {"missing.def", "Cannot read scenario.def !!!"}};
  for (const auto& c : cases) {
    // Cleared for each case, so that a message from the case before cannot satisfy the check.
    host::log_clear();
    test_economy_t w;
    play(w, c.file, 1);
    EXPECT_TRUE(logged(c.log)) << c.file;
    EXPECT_EQ(w.difficulty, 1) << c.file;
    EXPECT_EQ(w.cargos[0].income, 108) << c.file;
    EXPECT_EQ(w.companies[0].money, 0) << c.file;
    EXPECT_EQ(w.companies[0].fleet[0], -1) << c.file;
  }
}

TEST_F(career, too_few_cities_or_drivers_leave_opponents_without_instead_of_drawing_for_ever) {
  // Two cities: the player's and one opponent's; the other two find none.
  const std::string overlay = h.tmp("overlay");
  for (int i = 2; i < 5; ++i)
    std::filesystem::remove(overlay + "/defs/cities/c" + std::to_string(i) + ".def");
  // Only driver d0 stays, so at most one company can have a driver of its own.
  for (int i = 1; i < 6; ++i)
    std::filesystem::remove(overlay + "/defs/drivers/d" + std::to_string(i) + ".def");
  context.set_value("headq_name", "town0");
  play(e, "race.def", 0);
  EXPECT_EQ(e.companies[0].headquarters, 0);
  int without_place = 0;
  // Three opponents compete for the one city the player leaves free. The draw decides who goes
  // without, so they are counted rather than named.
  for (int j = 1; j < economy_companies; ++j) without_place += e.companies[j].headquarters == -1;
  EXPECT_GE(without_place, 1);
  EXPECT_TRUE(logged("no free city for the headquarters of opponent"));
  EXPECT_TRUE(logged("no driver of their own for opponent"));
}

}  // namespace
}  // namespace economy_test
