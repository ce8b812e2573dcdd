// Deliveries on tables built by hand: the payment, the prestige it earns, the counters of the
// weekly competition and the pager lines of a hired driver's delivery.
#include <string>
#include <vector>

#include "economy/tests/economy_fixture.h"
#include "frame/shell.h"

namespace economy_test {
namespace {

// Cities 0 and 1; trader 0 (city 0) produces cargo 0 (income 100), trader 1 (city 1) accepts
// it. Job 0 runs 10,000,000 cm (100 km) from trader 0 to trader 1. Drivers 0 to 2 own trucks 0
// to 2; driver 0 drives the player's truck 0.
class delivery : public bare_tree {
 protected:
  // Lays down the state every test starts from. The steps run in order: the world must exist
  // before the jobs, trucks and drivers refer to its cities and traders by index.
  void SetUp() override {
    bare_tree::SetUp();
    build_world(e, 2, 1, 0, {{0, {0}, {}}, {1, {}, {0}}});
    // A failed ASSERT inside build_world only leaves that helper, so its failure has to be asked
    // for here before the tables are touched.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(e.jobs.allocate(2));
    e.jobs.count = 1;
    e.jobs[0] = {0, 0, 1, 10000000.0f, 0};
    // The table has room for two jobs but counts one. The entry past the count is the spare job,
    // and cargo -1 marks it as empty.
    e.jobs[1].cargo = -1;
    e.traders[0].first_job = 0;
    ASSERT_TRUE(e.trucks.allocate(3));
    ASSERT_TRUE(e.drivers.allocate(3));
    e.trucks.count = e.drivers.count = 3;
    for (int32_t i = 0; i < 3; ++i) {
      e.trucks[i].owner = i;
      e.trucks[i].rating = 60.0f;
      e.drivers[i].truck = i;
      e.drivers[i].owner = -1;
      std::snprintf(e.drivers[i].name, 64, "d%d", i);
      // Slots must hold -1 when empty, since 0 is a valid job index.
      for (int32_t& job : e.drivers[i].jobs) job = -1;
    }
    e.companies[0].fleet[0] = 0;
    e.drivers[0].owner = 0;
    e.drivers[0].flags = driver_own;
    // The distance a company must beat to master the city. Job 0 counts 8388, so one delivery is
    // enough unless a test raises this.
    for (int32_t c = 0; c < 2; ++c) e.cities[c].best_distance = 3000;
    write_def("/defs/drivers/d1.def", "driver", "  name = Bob\n");
    write_def("/defs/cargos/g0.def", "cargo", "  name = Wood\n");
  }

  test_economy_t e;
};

TEST_F(delivery, the_payment_follows_the_income_prestige_damage_cities_and_weight) {
  // Each row changes one input from the first, except that the overweight rows also vary who is
  // paid double. Damage takes 80% of its share off the income: 0.5 takes 40 from 100, leaving 60 x
  // 100 km = 6000.
  const struct {
    float prestige, damage;
    int32_t truck_prestige, mastered;
    bool overweight, pays_double;
    int32_t payment, deduction, bonus;
  } cases[] = {
      {0.0f, 0.0f, 0, 0, false, true, 10000, 0, 0},  {0.0f, 0.5f, 0, 0, false, true, 6000, 40, 0},
      {50.0f, 0.0f, 0, 0, false, true, 11500, 0, 0},  // 100 + round(15)
      {0.0f, 0.0f, 50, 0, false, true, 11000, 0, 0},  // 100 + round(10)
      {0.0f, 0.0f, 0, 2, false, true, 12000, 0, 20},  // a tenth per city mastered
      {0.0f, 0.0f, 0, 0, true, true, 20000, 0, 0},    // overweight paid double
      {0.0f, 0.0f, 0, 0, true, false, 10000, 0, 0},   // ... but not to an opponent
      {0.0f, 0.25f, 0, 0, false, true, 8000, 20, 0},
  };
  for (const auto& c : cases) {
    e.companies[1].prestige = c.prestige;
    e.trucks[1].prestige = c.truck_prestige;
    // The count is cumulative: 1 gives company 1 only city 0, 2 gives it both, and -1 leaves a
    // city without a master.
    e.cities[0].master = c.mastered >= 1 ? 1 : -1;
    e.cities[1].master = c.mastered >= 2 ? 1 : -1;
    e.jobs[0].flags = c.overweight ? job_overweight : 0;
    // Starting at -1 exposes a call that leaves an output unwritten, because the expected values
    // are 0 or more.
    int32_t deduction = -1, bonus = -1;
    EXPECT_EQ(e.compute_job_payment(0, 1, 1, c.damage, c.pays_double, &deduction, &bonus),
              c.payment)
        << c.prestige << " " << c.damage << " " << c.truck_prestige << " " << c.mastered;
    EXPECT_EQ(deduction, c.deduction);
    EXPECT_EQ(bonus, c.bonus);
  }
  // Job -1 means no job: it pays nothing, and both output pointers may be null.
  EXPECT_EQ(e.compute_job_payment(-1, 0, 0, 0.0f, true, nullptr, nullptr), 0);
}

TEST_F(delivery, booking_pays_the_player_double_for_overweight_and_everyone_loses_prestige) {
  const struct {
    int32_t company;
    float prestige;
    bool overweight;
    int32_t paid;
    float gain;
  } cases[] = {
      // 100 + round(40 x 0.3) = 112 a kilometre; 100 + round(1.5 in single precision) = 101.
      {0, 40.0f, false, 11200, 0.5f}, {0, 5.0f, false, 10100, 2.0f}, {0, 40.0f, true, 22400, -0.5f},
      {1, 40.0f, true, 11200, -0.5f}, {2, 5.0f, false, 10100, 2.0f},
  };
  for (const auto& c : cases) {
    company_t& company = e.companies[c.company];
    company.money = 0;
    // The payment uses the prestige from before the booking; the gain is added afterwards. The
    // gain shrinks as prestige rises, 2 at 5 but 0.5 at 40, and an overweight load turns it into a
    // loss.
    company.prestige = c.prestige;
    // Slot 0 holds the company's own truck, so these rows get the whole gain undivided.
    company.fleet[0] = c.company;
    e.jobs[0].flags = c.overweight ? job_overweight : 0;
    // The counter runs on across the rows, so only its difference tells whether this booking
    // played the sound.
    const int cash_before = e.cash_sounds;
    EXPECT_EQ(e.book_job_payment(c.company, 0, c.company, 0.0f, nullptr, nullptr), c.paid);
    EXPECT_EQ(company.money, c.paid);
    EXPECT_FLOAT_EQ(company.prestige, c.prestige + c.gain) << c.company << " " << c.prestige;
    EXPECT_EQ(e.cash_sounds - cash_before, c.company == 0 ? 1 : 0);
  }
  // A truck other than the company's own shares the gain with the occupied slots 1 to 7.
  e.companies[2].prestige = 5.0f;
  // With slots 1 and 2 filled the gain of 2 is divided by three, giving 5 + 2/3.
  e.companies[2].fleet[1] = 1;
  e.companies[2].fleet[2] = 2;
  e.jobs[0].flags = 0;
  e.book_job_payment(2, 0, 1, 0.0f, nullptr, nullptr);
  EXPECT_FLOAT_EQ(e.companies[2].prestige, 5.0f + 2.0f / 3.0f);
  // Prestige stays at 100.
  e.companies[1].prestige = 99.9f;
  e.companies[1].fleet[0] = 1;
  e.trucks[1].prestige = 100;
  e.book_job_payment(1, 0, 1, 0.0f, nullptr, nullptr);
  // Compared exactly, since the cap has to land on 100 itself; from 99.9 any gain above 0.1
  // reaches it.
  EXPECT_EQ(e.companies[1].prestige, 100.0f);
}

TEST_F(delivery, a_hired_driver_s_delivery_pages_the_player_with_its_damage_and_bonus) {
  char minus_forty[64], bonus[64];
  // The expected text is built with the game's own formatter, so the test doesn't depend on how
  // money is written. The 40 is the deduction for half damage on an income of 100.
  format_money(-40, minus_forty, sizeof minus_forty, 0xFFFFFFFFu);
  // Damage of 50% is named with its deduction, while 5% leaves only the trailing space.
  const struct {
    float damage;
    int32_t master;
    std::string suffix;
  } cases[] = {
      {0.5f, -1, " " + std::string(minus_forty) + " @@ui_for@@ 50% @@ui_damage@@."},
      {0.05f, -1, " "},
  };
  for (const auto& c : cases) {
    e.messages.clear();
    driver_t& d = e.drivers[1];
    d.owner = 0;
    // Set again for each row, because a hired driver's delivery moves the job slots down and uses
    // up slot 0.
    d.jobs[0] = 0;
    e.cities[1].master = c.master;
    // Out of reach for a delivery of 8388, so the city keeps its master and no message about a new
    // one follows the pager line.
    e.cities[1].best_distance = 1000000;
    e.complete_delivery(&d, c.damage, true);
    ASSERT_FALSE(e.messages.empty()) << c.damage;
    EXPECT_EQ(e.messages.back().first,
              "@@ui_Driver@@ Bob @@ui_has_delivered@@ Wood to City1." + c.suffix);
    EXPECT_FALSE(e.messages.back().second) << "without sound";
  }
  // Into a city the player masters, the bonus is named.
  e.messages.clear();
  e.cities[1].master = 0;
  e.drivers[1].jobs[0] = 0;
  e.complete_delivery(&e.drivers[1], 0.0f, true);
  // One mastered city adds a tenth of the income of 100, hence 10.
  format_money(10, bonus, sizeof bonus, 0xFFFFFFFFu);
  ASSERT_FALSE(e.messages.empty());
  EXPECT_EQ(e.messages.back().first, "@@ui_Driver@@ Bob @@ui_has_delivered@@ Wood to City1.  " +
                                         std::string(bonus) + " @@ui_city_bonus@@.");
}

TEST_F(delivery, the_player_s_own_delivery_pages_what_it_paid) {
  driver_t& d = e.drivers[1];
  d.owner = 0;
  d.jobs[0] = 0;
  e.cities[1].best_distance = 1000000;
  e.companies[0].money = 0;
  // The last argument picks the wording: false gives the player's own text even though driver 1 is
  // used here.
  e.complete_delivery(&d, 0.5f, false);
  // The balance started at 0, so it now equals this one payment and can serve as the expected
  // amount in the text.
  const int32_t paid = e.companies[0].money;
  EXPECT_GT(paid, 0);
  char money[64], minus_forty[64];
  format_money(paid, money, sizeof money, 0xFFFFFFFFu);
  format_money(-40, minus_forty, sizeof minus_forty, 0xFFFFFFFFu);
  ASSERT_FALSE(e.messages.empty());
  EXPECT_EQ(e.messages.back().first, "@@ui_you_delivered@@ Wood to City1: @@ui_paid@@ " +
                                         std::string(money) + ". " + minus_forty +
                                         " @@ui_for@@ 50% @@ui_damage@@.");
  EXPECT_FALSE(e.messages.back().second) << "the cash sound plays already";
}

TEST_F(delivery, a_delivery_counts_for_the_company_its_driver_the_cargo_and_the_city) {
  driver_t& d = e.drivers[2];
  d.owner = 2;
  d.jobs[0] = 0;
  // 10,000,000 cm is 62.137 miles; times 135 that is 8388.5, and the fraction is dropped.
  const int32_t miles = e.job_miles(0);
  EXPECT_EQ(miles, 8388) << "trunc(10,000,000 x 6.213711e-6 x 135)";
  e.complete_delivery(&d, 0.0f, false);
  const company_t& company = e.companies[2];
  EXPECT_EQ(company.deliveries, 1);
  // No city bonus is included although this delivery wins city 1: the payment is worked out before
  // the mastery changes, otherwise it would be 11000.
  EXPECT_EQ(company.income, 10000);
  EXPECT_EQ(company.distance, miles);
  EXPECT_EQ(company.running_distance, miles);
  EXPECT_EQ(d.week_deliveries, 1);
  EXPECT_EQ(d.week_income, 10000);
  EXPECT_EQ(d.week_distance, miles);
  EXPECT_EQ(e.cargos[0].deliveries[2], 1);
  EXPECT_EQ(e.cities[1].week_distance[2], miles);
  // 8388 beats the 3000 from SetUp, so the record and the mastery pass to company 2 together.
  EXPECT_EQ(e.cities[1].best_distance, miles);
  EXPECT_EQ(e.cities[1].master, 2);
  // The change of master is the sole message; a delivery for another company sends the player no
  // pager line.
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0].first, "Unknown @@ui_became_master_of@@ City1 !");
  EXPECT_TRUE(e.messages[0].second);
  EXPECT_EQ(d.jobs[0], 0) << "the player's own delivery moves no slots";
}

TEST_F(delivery, a_driver_without_a_job_or_a_company_books_nothing_but_moves_on) {
  // The first row has a company but no job, the second a job but no company; either gap is enough
  // to stop the booking.
  const struct {
    int8_t owner;
    int32_t job;
  } cases[] = {{2, -1}, {-1, 0}};
  for (const auto& c : cases) {
    driver_t& d = e.drivers[2];
    d.owner = c.owner;
    d.jobs[0] = c.job;
    // The follow-up job, which must end up in slot 0 even though nothing was booked.
    d.jobs[1] = 0;
    d.jobs[4] = 0;  // its destination city 1 has no producing trader
    e.companies[2].money = 0;
    e.complete_delivery(&d, 0.0f, true);
    EXPECT_EQ(e.companies[2].money, 0);
    EXPECT_EQ(e.companies[2].deliveries, 0);
    EXPECT_EQ(d.jobs[0], 0) << "slot 1 moved down";
    // After the shift the last slot needs a new job starting where the previous one ends. City 1
    // only accepts cargo, so the slot stays empty and the log line checked below is written.
    EXPECT_EQ(d.jobs[4], -1);
    EXPECT_NE(d.flags & driver_loading, 0u) << "the next job starts with the loading pause";
  }
  EXPECT_TRUE(logged("City c1 has no productive trader."));
}

}  // namespace
}  // namespace economy_test
