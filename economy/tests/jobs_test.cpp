// Job generation, special jobs, the timed special cargo offers and the payment of a job, on
// tables built by hand.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "economy/tests/economy_fixture.h"

namespace economy_test {
namespace {

// Checks how the economy creates jobs and prices them, on small worlds with scripted or seeded
// random numbers. generate_jobs fills the table from what the traders produce and accept, and
// leaves one spare entry just past jobs.count for a special job. create_special_job fills that
// entry, and update_special_offer announces, repeats and expires an offer whose job sits there.
// The order therefore matters: the world is built first, then jobs are generated, then special
// jobs are tried. A cargo of -1 in the spare entry means that there is no special job.
class jobs : public bare_tree {
 protected:
  test_economy_t e;
};

// Traders 1 and 2 both take cargo 0 in city 1, so without a check per city trader 0 could get two
// jobs there. Each seed gets a fresh world, so that no run starts from the tables of the one
// before.
TEST_F(jobs, a_trader_of_one_cargo_gets_at_most_one_job_per_destination_city) {
  for (uint32_t seed : {1u, 7u, 99u, 12345u}) {
    test_economy_t w;
    w.random_source.seeded = true;
    w.random_source.state = seed;
    // City 0 produces cargo 0; cities 1 and 2 accept it with two traders and one.
    build_world(w, 3, 2, 0,
                {{0, {0}, {1}}, {1, {1}, {0}}, {1, {}, {0}}, {2, {}, {0, 1}}, {0, {-1}, {-1}}});
    // A fatal failure inside build_world returns from that function alone, so it is asked for here
    // before jobs are generated from a half-built world.
    ASSERT_TRUE(!::testing::Test::HasFatalFailure());
    w.generate_jobs();
    std::map<int32_t, int> per_city;
    for (int32_t i = 0; i < w.jobs.count; ++i) {
      const job_t& job = w.jobs[i];
      EXPECT_NE(job.source, 4) << "\"!all\" produces nothing";
      EXPECT_NE(w.traders[job.destination].city, w.traders[job.source].city);
      if (job.source == 0) ++per_city[w.traders[job.destination].city];
      if (i > 0) {
        // A trader keeps just the index of his first job, so his jobs must lie side by side in the
        // table.
        EXPECT_LE(w.jobs[i - 1].source, job.source) << "sorted by source";
      }
    }
    for (const auto& [city, count] : per_city) EXPECT_EQ(count, 1) << "seed " << seed;
    EXPECT_EQ(w.traders[0].first_job, 0);
    EXPECT_EQ(w.cargos[0].flags & cargo_accepted, cargo_accepted);
    EXPECT_EQ(w.jobs[w.jobs.count].cargo, -1) << "the spare job holds no special job";
  }
}

TEST_F(jobs, drawn_pairs_and_lengths_follow_the_random_numbers) {
  // Trader 0 (city 0) produces cargos 0 and 1; traders 1 (city 1) and 2 (city 2) accept both.
  build_world(e, 3, 2, 0, {{0, {0, 1}, {}}, {1, {}, {0, 1}}, {2, {}, {0, 1}}});
  // Per try: the produce draw, then two destination draws (round(r x 2) each, summed mod 2).
  e.random_source.set({0.0f, 0.0f, 0.0f,  // cargo 0 to trader 1
                       0.0f, 0.3f, 0.0f,  // cargo 1 (k = 1) to trader 2
                       0.0f, 0.0f, 0.0f,  // cargo 0 to trader 1 again: not unique
                       0.5f, 0.0f, 0.5f,  // cargo (1 + 3) % 2 = 0, to (0 + 1) % 2: trader 2
                       0.9f, 0.9f, 0.9f,  // cargo (2 + 4) % 2 = 0 to (2 + 2) % 2: trader 1
                       0.25f, 0.75f});    // the two lengths without routes
  // Five tries leave three jobs, because the third and the fifth both repeat cargo 0 to trader 1.
  EXPECT_EQ(e.generate_jobs(), 3);
  EXPECT_EQ(e.jobs[0].cargo, 0);
  EXPECT_EQ(e.jobs[0].destination, 1);
  EXPECT_EQ(e.jobs[1].cargo, 1);
  EXPECT_EQ(e.jobs[1].destination, 2);
  EXPECT_EQ(e.jobs[2].cargo, 0);
  EXPECT_EQ(e.jobs[2].destination, 2);
  // The script holds two lengths, 0.25 and 0.75, for jobs 0 and 1. Job 2 has no scripted draw, so
  // its length is left unchecked, but it still logs the missing route.
  EXPECT_FLOAT_EQ(e.jobs[0].length, 125000.0f) << "(r + 1) x 1000 x 100 without a route";
  EXPECT_FLOAT_EQ(e.jobs[1].length, 175000.0f);
  EXPECT_EQ(log_count("Unknown job route!"), 3);
}

// The AI data is read after the traders exist, so that the docks can be linked to them, and before
// generate_jobs, which looks up the length of each job's route.
TEST_F(jobs, jobs_between_docks_are_as_long_as_their_routes) {
  build_world(e, 2, 1, 0, {{0, {0}, {}}, {1, {}, {0}}});
  write("/maps/m.aid", [] {
    bytes_t aid;
    aid.i32(2);
    aid.i32(2);
    put_dock(aid, 4, 1, 0);
    put_dock(aid, 9, 1, 1);
    return aid.data;
  }());
  write("/maps/m.rte", route_file(2, {{0, 1, {9, 6, 4}, {0, 120, 345}, 345}}));
  ASSERT_EQ(e.read_ai_data("/maps/m.mbd"), 1);
  ASSERT_EQ(e.generate_jobs(), 1);
  // Routes are in metres and job lengths in centimetres: 345 x 100 = 34500.
  EXPECT_FLOAT_EQ(e.jobs[0].length, 34500.0f);
  EXPECT_FALSE(logged("Unknown job route!"));
}

TEST_F(jobs, special_jobs_need_a_special_cargo_and_someone_to_take_it) {
  build_world(e, 3, 1, 0, {{0, {0}, {}}, {1, {}, {0}}});
  e.generate_jobs();
  // The first argument is the source trader, the second the goal city, with -1 for no fixed goal.
  // Both forms must fail when the world has no special cargo.
  EXPECT_FALSE(e.create_special_job(0, -1)) << "no special cargos";
  EXPECT_FALSE(e.create_special_job(0, 1));
  // Many attempts at an offer: none is ever made.
  e.random_source.seeded = true;
  // The timer starts run out, and 3000 frames of 10 s cover 30000 s, far more than the 300 or 360
  // s that the offer tests see it set to.
  e.offer_timer = 0.0f;
  e.dt = 10.0f;
  for (int frame = 0; frame < 3000; ++frame)
    e.update_special_offer(static_cast<float>(frame) * 10.0f);
  EXPECT_FALSE(e.special_offer_active);
  EXPECT_TRUE(e.messages.empty());

  test_economy_t w;
  // Trader 2 accepts special 1, trader 3 special 0; trader 4 is in city 2.
  build_world(w, 3, 1, 2,
              {{0, {0}, {}},
               {1, {}, {0}},
               {1, {}, {special_cargo_base + 1}},
               {1, {}, {special_cargo_base}},
               {2, {}, {}}});
  w.generate_jobs();
  const int32_t spare = w.jobs.count;
  w.random_source.set({1.0f});  // special 1
  ASSERT_TRUE(w.create_special_job(0, -1));
  // Special cargos are not numbered among the ordinary ones: the chosen one is copied into the
  // spare cargo entry at cargos.count, and the job names that index.
  EXPECT_EQ(w.jobs[spare].cargo, w.cargos.count);
  EXPECT_STREQ(w.cargos[w.cargos.count].def_name, "s1");
  EXPECT_EQ(w.jobs[spare].destination, 2);
  EXPECT_FALSE(w.create_special_job(0, 2)) << "one special job at a time";
  // Setting the cargo to -1 frees the spare entry. Without it the next call would be refused, as
  // the one just above was.
  w.jobs[spare].cargo = -1;
  w.random_source.set({0.0f});
  ASSERT_TRUE(w.create_special_job(1, 2));
  // With a goal city the destination need not accept the cargo: trader 4 accepts nothing and is
  // still chosen.
  EXPECT_EQ(w.jobs[spare].destination, 4) << "the first trader of the goal city";
  w.jobs[spare].cargo = -1;
  EXPECT_FALSE(w.create_special_job(3, -1)) << "special 0 is taken only by the source itself";
  EXPECT_EQ(w.jobs[spare].cargo, -1);
}

class offers : public jobs {
 protected:
  // Leaves the timer almost run out, so that the first update of a test already attempts an offer,
  // and empties the messages so that the tests can count them from zero.
  void SetUp() override {
    jobs::SetUp();
    // City 0 with a producing trader, city 1 with a trader taking everything special.
    build_world(e, 2, 1, 1, {{0, {0}, {}}, {1, {}, {0, special_cargo_base}}});
    e.generate_jobs();
    e.offer_timer = 0.01f;
    e.messages.clear();
  }
};

TEST_F(offers, an_offer_is_announced_with_its_cities_and_expiry) {
  // Timer, expiry (+ 4 game hours), source city 0, goal city 1, the special cargo.
  e.random_source.set({0.5f, 0.5f, 0.0f, 1.0f, 0.0f});
  e.update_special_offer(0.0f);
  ASSERT_TRUE(e.special_offer_active);
  // The draws of 0.5 give a new timer of 300 s and an expiry 14400 s after clock 0. The first
  // reminder is due halfway, at 7200 s.
  EXPECT_FLOAT_EQ(e.offer_timer, 300.0f);
  EXPECT_FLOAT_EQ(e.offer_expiry, 14400.0f);
  EXPECT_FLOAT_EQ(e.offer_reminder_at, 7200.0f);
  // The clock counts seconds from the start of Monday, so an expiry at 14400 s reads as Monday,
  // 04:00 AM.
  const std::string text =
      "@@ui_special_cargo_offer1@@ <color value=FF00FFFF>City0<color value=FFFFFFFF> @@ui_by@@ "
      "<color value=ff00ffff>@@ui_mon@@   04 : 00 AM<color value=FFFFFFFF> "
      "@@ui_special_cargo_offer2@@ <color value=FF00FFFF>City1<color value=FFFFFFFF>";
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0].first, text);
  EXPECT_TRUE(e.messages[0].second) << "with sound";

  // Three reminders at most, halving the time left, then the expiry.
  for (float clock : {7200.0f, 10800.0f, 12600.0f, 13500.0f}) e.update_special_offer(clock);
  EXPECT_EQ(e.offer_reminders, 3);
  EXPECT_EQ(e.messages.size(), 4u);
  e.update_special_offer(14400.0f);
  EXPECT_FALSE(e.special_offer_active);
  EXPECT_EQ(e.messages.back().first, "@@ui_special_cargo_offer_expired@@");
  EXPECT_EQ(e.jobs[e.jobs.count].cargo, -1);
}

// The offer would expire at 14400 s. With job_taken set, the update at 20000 s must leave the job
// in place, or the player would lose a cargo already accepted.
TEST_F(offers, a_taken_special_job_outlives_the_offer_s_expiry) {
  e.random_source.set({0.5f, 0.5f, 0.0f, 1.0f, 0.0f});
  e.update_special_offer(0.0f);
  e.jobs[e.jobs.count].flags |= job_taken;
  e.update_special_offer(20000.0f);
  EXPECT_TRUE(e.special_offer_active);
  EXPECT_NE(e.jobs[e.jobs.count].cargo, -1);
}

TEST_F(offers, no_offer_runs_past_the_end_of_the_week) {
  // A week has 604800 s, so an expiry at 607200 lies past its end and the attempt stops before any
  // city is drawn.
  e.random_source.set({0.75f, 0.0f});  // timer 360 s; expiry 600000 + 7200
  // Kept as a baseline, so that the count below covers just the two updates.
  const int drawn = e.random_source.drawn;
  e.update_special_offer(600000.0f);
  EXPECT_FALSE(e.special_offer_active);
  EXPECT_FLOAT_EQ(e.offer_timer, 360.0f) << "the timer starts again";
  EXPECT_EQ(e.jobs[e.jobs.count].cargo, -1);
  EXPECT_TRUE(e.messages.empty());
  e.update_special_offer(600001.0f);
  EXPECT_EQ(e.random_source.drawn - drawn, 2) << "nothing until the timer runs out";
}

// The cities are drawn again when they do not fit, so a source that keeps giving the same number
// could hold the update in a loop. The number of tries must have a limit, after which the offer is
// dropped and logged.
TEST_F(offers, cities_that_cannot_differ_give_no_offer_instead_of_drawing_for_ever) {
  e.here = 0;
  e.random_source.rest = 0.0f;  // every draw gives city 0, where the player is
  e.update_special_offer(0.0f);
  EXPECT_FALSE(e.special_offer_active);
  EXPECT_TRUE(logged("no two cities for a special cargo offer among 2; no offer"));

  test_economy_t single;
  build_world(single, 1, 1, 1, {{0, {0}, {special_cargo_base}}});
  single.generate_jobs();
  single.offer_timer = 0.0f;
  single.random_source.rest = 0.5f;
  single.update_special_offer(0.0f);
  EXPECT_FALSE(single.special_offer_active);
  // The bound is loose on purpose: it shows that the drawing ends without fixing the exact number
  // of tries.
  EXPECT_LT(single.random_source.drawn, 200);
}

// Each case changes one factor against the plain payment of 10000. Damage of 0.5 takes off 40
// percent (6000), company prestige 40 adds 12 percent, truck prestige 50 adds 10 percent, and
// mastering both cities of the job adds 20 percent. Deduction and bonus are reported as
// percentages.
TEST_F(jobs, the_payment_follows_income_prestige_damage_masters_and_length) {
  build_world(e, 3, 1, 0, {{0, {0}, {}}, {1, {}, {0}}});
  ASSERT_TRUE(e.jobs.allocate(2));
  e.jobs.count = 1;
  e.jobs[0] = {0, 0, 1, 10000000.0f, 0};  // 100 km
  ASSERT_TRUE(e.trucks.allocate(1));
  e.trucks.count = 1;
  const struct {
    const char* name;
    float prestige;
    int32_t truck_prestige;
    float damage;
    int masters;
    bool overweight, pays_double;
    int32_t payment, deduction, bonus;
  } cases[] = {
      {"plain", 0, 0, 0, 0, false, true, 10000, 0, 0},
      {"half_damaged", 0, 0, 0.5f, 0, false, true, 6000, 40, 0},
      {"prestige_40", 40, 0, 0, 0, false, true, 11200, 0, 0},
      {"truck_prestige_50", 0, 50, 0, 0, false, true, 11000, 0, 0},
      {"two_cities", 0, 0, 0, 2, false, true, 12000, 0, 20},
      {"overweight_player", 0, 0, 0, 0, true, true, 20000, 0, 0},
      {"overweight_opponent", 0, 0, 0, 0, true, false, 10000, 0, 0},
  };
  for (const auto& c : cases) {
    e.companies[1].prestige = c.prestige;
    e.trucks[0].prestige = c.truck_prestige;
    for (int k = 0; k < 3; ++k) e.cities[k].master = k < c.masters ? 1 : -1;
    e.jobs[0].flags = c.overweight ? job_overweight : 0;
    // Starting at -1 shows that both results are written even when they are 0.
    int32_t deduction = -1, bonus = -1;
    // An overweight job pays double just when the caller asks for it, so the same job gives 20000
    // with pays_double and 10000 without.
    EXPECT_EQ(e.compute_job_payment(0, 1, 0, c.damage, c.pays_double, &deduction, &bonus),
              c.payment)
        << c.name;
    EXPECT_EQ(deduction, c.deduction) << c.name;
    EXPECT_EQ(bonus, c.bonus) << c.name;
  }
  // A negative job index pays nothing, and on this path the two result pointers may be null.
  EXPECT_EQ(e.compute_job_payment(-1, 0, 0, 0.0f, true, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace economy_test
