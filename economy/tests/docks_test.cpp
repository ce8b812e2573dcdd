// Loading docks on tables built by hand: the slots a built dock offers, the trailers spawned near
// the player, the round robin, the slot a trailer leaves, the player's current job and his
// delivery under a "delivered" goal.
#include <string>
#include <vector>

#include "economy/tests/economy_fixture.h"

namespace economy_test {
namespace {

// Two cities; trader 0 (city 0) produces cargo 0, trader 1 (city 1) accepts it, trader 2 (city
// 1) has no dock. Trader 0's dock is dock point 0 on edge 7 with `slots` slots at x = 100, 200,
// ...; trader 1's dock point 1 on edge 9 with its target at (5, 6, 7).
class docks : public bare_tree {
 protected:
  void build(int32_t job_count, int32_t slots) {
    build_world(e, 2, 1, 1, {{0, {0}, {}}, {1, {}, {0}}, {1, {}, {0}}});
    ASSERT_FALSE(HasFatalFailure());
    std::snprintf(e.cargos[0].trailer, 32, "box");
    std::snprintf(e.specials[0].trailer, 32, "tank");
    ASSERT_TRUE(e.jobs.allocate(job_count + 1));
    e.jobs.count = job_count;
    for (int32_t j = 0; j < job_count; ++j) e.jobs[j] = {0, 0, 1, 100000.0f, 0};
    e.jobs[job_count].cargo = -1;
    e.traders[0].first_job = job_count > 0 ? 0 : -1;
    ASSERT_TRUE(e.docks.allocate(2));
    e.docks.count = 2;
    e.docks[0].edge = 7;
    e.docks[0].slot_count = slots;
    e.docks[0].trader = 0;
    for (int32_t i = 0; i < dock_slots_max; ++i) {
      e.docks[0].slot_pos[i] = {100.0f * static_cast<float>(i + 1), 0.0f, 0.0f};
      e.docks[0].slot_rot[i] = quat_t::identity();
      e.docks[0].slot_job[i] = e.docks[1].slot_job[i] = -1;
    }
    e.docks[1].edge = 9;
    e.docks[1].slot_count = 1;
    e.docks[1].trader = 1;
    e.docks[1].target = {5.0f, 6.0f, 7.0f};
    e.traders[0].dock = 0;
    e.traders[1].dock = 1;
    e.random_source.rest = 0.9f;  // no special job, no overweight
  }
  // A special job from trader 0 to trader 1 in the spare job.
  void make_special() {
    e.jobs[e.jobs.count] = {e.cargos.count, 0, 1, 50000.0f, 0};
    e.cargos[e.cargos.count] = e.specials[0];
  }

  test_economy_t e;
};

TEST_F(docks, a_built_dock_offers_its_trader_s_first_jobs_as_many_as_it_has_slots) {
  const struct {
    int32_t jobs, slots;
    std::vector<int16_t> states, offered;
  } cases[] = {
      {5, 3, {slot_waiting, slot_waiting, slot_waiting}, {0, 1, 2}},
      {2, 3, {slot_waiting, slot_waiting, slot_free}, {0, 1, -1}},
  };
  for (const auto& c : cases) {
    e.release_tables();
    ASSERT_NO_FATAL_FAILURE(build(c.jobs, c.slots));
    e.activate_trader_dock(7, 0);
    for (int32_t i = 0; i < c.slots; ++i) {
      EXPECT_EQ(e.docks[0].slot_state[i], c.states[static_cast<size_t>(i)])
          << c.jobs << " slot " << i;
      EXPECT_EQ(e.docks[0].slot_job[i], c.offered[static_cast<size_t>(i)])
          << c.jobs << " slot " << i;
    }
    EXPECT_EQ(e.docks[0].slot_state[c.slots], slot_inactive);
  }
}

TEST_F(docks, building_a_dock_again_changes_nothing_and_lists_it_once) {
  ASSERT_NO_FATAL_FAILURE(build(3, 2));
  e.activate_trader_dock(7, 0);
  e.docks[0].slot_state[0] = slot_trailer;  // its trailer stands there
  e.random_source.set({0.0f, 0.0f});        // a special job and overweight, if asked
  e.activate_trader_dock(7, 0);
  EXPECT_EQ(e.active_docks.count, 1);
  EXPECT_EQ(e.docks[0].slot_state[0], slot_trailer);
  EXPECT_EQ(e.docks[0].slot_job[1], 1);
  EXPECT_EQ(e.jobs[1].flags & job_overweight, 0u);
  EXPECT_EQ(e.random_source.drawn, 1) << "only the first build drew for slot 0";

  // Another trader's edge in the call lists the dock but fills nothing.
  e.deactivate_trader_dock(7, 0);
  EXPECT_EQ(e.active_docks.count, 0);
  e.activate_trader_dock(8, 0);
  EXPECT_TRUE(e.is_dock_active(0));
  EXPECT_EQ(e.docks[0].slot_state[0], slot_inactive);
}

TEST_F(docks, a_dockless_trader_is_logged_at_build_and_release) {
  ASSERT_NO_FATAL_FAILURE(build(1, 1));
  e.activate_trader_dock(3, 2);
  e.deactivate_trader_dock(3, 2);
  EXPECT_EQ(log_count("Dockless trader ! t2"), 2);
  e.activate_trader_dock(3, 99);  // a shipper outside the table
  EXPECT_EQ(e.active_docks.count, 0);
}

TEST_F(docks, slot_zero_may_offer_a_special_job_and_later_slots_overweight) {
  ASSERT_NO_FATAL_FAILURE(build(3, 3));
  e.cargos[0].flags |= cargo_can_overweight;
  e.traders[1].accept[e.traders[1].accept_count++] = special_cargo_base;
  // Slot 0: 0.01 < 0.05 makes a special job (its pick, then its length without a route); slot 1
  // overweight, slot 2 not.
  e.random_source.set({0.01f, 0.0f, 0.5f, 0.1f, 0.5f});
  e.activate_trader_dock(7, 0);
  EXPECT_EQ(e.docks[0].slot_job[0], 3) << "the spare job";
  EXPECT_EQ(e.jobs[3].cargo, e.cargos.count);
  EXPECT_EQ(e.jobs[3].destination, 1) << "the first trader that accepts the special cargo";
  EXPECT_NE(e.jobs[1].flags & job_overweight, 0u);
  EXPECT_EQ(e.jobs[2].flags & job_overweight, 0u);
}

// A dock's offer stands until the dock is released. A saved game holds the jobs' marks; the docks
// that the loaded game builds (its first frame does, under the loading screen) offer the same
// marks and the same special job, where before they drew anew and a saved game read back with
// other overweight marks than it was saved with. A taken job keeps its mark through a release
// and a new build; an untaken one is drawn anew.
TEST_F(docks, a_loaded_game_s_docks_offer_what_the_saved_game_offered) {
  const struct {
    const char* what;
    std::vector<float> first_draws;  // slot 0's special draw (and its pick), slots 1 and 2
    bool special;
  } cases[] = {
      {"a special job, slot 1 overweight", {0.01f, 0.0f, 0.5f, 0.1f, 0.5f}, true},
      {"no special job, slot 2 overweight", {0.5f, 0.5f, 0.1f}, false},
  };
  for (const auto& c : cases) {
    e.release_tables();
    ASSERT_NO_FATAL_FAILURE(build(3, 3));
    e.cargos[0].flags |= cargo_can_overweight;
    e.traders[1].accept[e.traders[1].accept_count++] = special_cargo_base;
    e.random_source.set(c.first_draws);
    e.activate_trader_dock(7, 0);
    ASSERT_EQ(e.docks[0].slot_job[0], c.special ? 3 : 0) << c.what;
    std::vector<uint8_t> saved;
    e.write_section_tables(saved);

    // The load: the tables read back, the dock points as the map's AI data gives them.
    ASSERT_GT(e.read_section_tables(saved.data(), saved.size(), 0), 0) << c.what;
    for (int16_t& state : e.docks[0].slot_state) state = slot_inactive;
    // Every draw would now make a special job and mark every slot overweight.
    e.random_source.set({});
    e.random_source.rest = 0.0f;
    e.random_source.drawn = 0;
    e.activate_trader_dock(7, 0);
    std::vector<uint8_t> loaded;
    e.write_section_tables(loaded);
    EXPECT_TRUE(loaded == saved) << c.what << ": the built dock changed the loaded tables";
    EXPECT_EQ(e.random_source.drawn, 0) << c.what;
    EXPECT_EQ(e.docks[0].slot_job[0], c.special ? 3 : 0) << c.what;
    EXPECT_EQ(e.docks[0].slot_state[2], slot_waiting) << c.what;
  }

  // Released and built again, the untaken jobs are drawn anew; the taken one (slot 2's,
  // overweight) keeps its mark, which the draws of 0.9 would clear.
  ASSERT_NE(e.jobs[2].flags & job_overweight, 0u);
  const vec_t target{1.0f, 2.0f, 3.0f};
  e.set_current_job(2, &target);
  e.deactivate_trader_dock(7, 0);
  e.random_source.rest = 0.9f;
  e.random_source.drawn = 0;
  e.activate_trader_dock(7, 0);
  EXPECT_NE(e.jobs[2].flags & job_overweight, 0u) << "the towed trailer's mark";
  EXPECT_EQ(e.random_source.drawn, 2) << "slot 0's special draw and slot 1's mark";
}

TEST_F(docks, a_waiting_slot_gets_its_trailer_within_120_m_on_the_player_s_edge) {
  const struct {
    float distance;
    int32_t edge;
    bool spawned;
  } cases[] = {{12000.0f, 7, true}, {12001.0f, 7, false}, {100.0f, 8, false}};
  for (const auto& c : cases) {
    e.release_tables();
    e.spawned.clear();
    ASSERT_NO_FATAL_FAILURE(build(1, 1));
    e.activate_trader_dock(7, 0);
    e.player_edge = c.edge;
    e.truck = {100.0f, 0.0f, c.distance};  // slot 0 stands at x = 100
    e.spawn_nearby_trailers();
    ASSERT_EQ(e.spawned.size(), c.spawned ? 1u : 0u) << c.distance;
    if (!c.spawned) continue;
    EXPECT_EQ(e.docks[0].slot_state[0], slot_trailer);
    EXPECT_NE(e.docks[0].slot_trailer[0], nullptr);
    const auto& s = e.spawned[0];
    EXPECT_EQ(s.make, "box");
    EXPECT_EQ(s.dock, 0);
    EXPECT_EQ(s.slot, 0);
    EXPECT_EQ(s.job, 0);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.target.y, 6.0f) << "the destination trader's dock target";
  }
}

// A vehicle in the place (the player's truck driving over it) keeps the slot waiting; the
// trailer comes once the place is clear.
TEST_F(docks, a_slot_whose_place_a_vehicle_takes_waits_for_it_to_clear) {
  ASSERT_NO_FATAL_FAILURE(build(1, 1));
  e.activate_trader_dock(7, 0);
  e.player_edge = 7;
  e.truck = {100.0f, 0.0f, 0.0f};  // on slot 0's place
  e.places_clear = false;
  for (int frame = 0; frame < 3; ++frame) e.spawn_nearby_trailers();
  EXPECT_TRUE(e.spawned.empty()) << "never set down on a vehicle";
  EXPECT_EQ(e.docks[0].slot_state[0], slot_waiting);
  EXPECT_EQ(e.docks[0].slot_job[0], 0);
  ASSERT_EQ(e.places_checked.size(), 3u) << "tried again every frame";
  EXPECT_EQ(e.places_checked[0].x, 100.0f) << "the slot's place";
  e.places_clear = true;
  e.spawn_nearby_trailers();
  ASSERT_EQ(e.spawned.size(), 1u);
  EXPECT_EQ(e.docks[0].slot_state[0], slot_trailer);
}

TEST_F(docks, a_slot_spawns_only_a_job_with_a_cargo_and_keeps_a_failed_trailer) {
  ASSERT_NO_FATAL_FAILURE(build(2, 2));
  e.activate_trader_dock(7, 0);
  dock_point_t* dock = &e.docks[0];
  for (int32_t job : {-1, 3, 2}) {  // none, past the spare job, the spare job without a cargo
    dock->slot_state[1] = slot_waiting;
    e.spawn_dock_trailer(dock, 1, job);
    EXPECT_EQ(dock->slot_state[1], slot_free) << job;
    EXPECT_EQ(dock->slot_job[1], -1);
  }
  EXPECT_TRUE(e.spawned.empty());
  e.trailers_spawn = false;
  e.spawn_dock_trailer(dock, 0, 0);
  EXPECT_EQ(dock->slot_state[0], slot_failed);
  // Until its edge is released and built again.
  e.deactivate_trader_dock(7, 0);
  e.activate_trader_dock(7, 0);
  EXPECT_EQ(dock->slot_state[0], slot_waiting);
}

TEST_F(docks, a_spare_trailer_that_leaves_its_slot_is_rearmed_while_its_job_has_a_cargo) {
  ASSERT_NO_FATAL_FAILURE(build(1, 2));
  e.activate_trader_dock(7, 0);
  make_special();
  dock_point_t& dock = e.docks[0];
  dock.slot_job[1] = static_cast<int16_t>(e.jobs.count);
  dock.slot_state[1] = slot_waiting;
  e.player_edge = 7;
  e.truck = {200.0f, 0.0f, 0.0f};
  e.spawn_nearby_trailers();
  ASSERT_EQ(dock.slot_state[1], slot_trailer);

  e.release_dock_slot(0, 1);
  EXPECT_EQ(dock.slot_state[1], slot_free) << "the spare job's slot becomes free";
  EXPECT_EQ(dock.slot_trailer[1], nullptr);
  e.rearm_dock_slots();  // dock 0
  EXPECT_EQ(dock.slot_state[1], slot_waiting);
  e.rearm_dock_slots();  // dock 1
  EXPECT_EQ(e.dock_rr, 0);
  e.spawn_nearby_trailers();
  EXPECT_EQ(dock.slot_state[1], slot_trailer) << "spawned again";
  EXPECT_EQ(e.spawned.size(), 3u);

  // A regular job's slot waits again at once; a dropped special job stays free.
  e.release_dock_slot(0, 0);
  EXPECT_EQ(dock.slot_state[0], slot_waiting);
  e.release_dock_slot(0, 1);
  e.jobs[e.jobs.count].cargo = -1;
  e.rearm_dock_slots();
  EXPECT_EQ(dock.slot_state[1], slot_free);
}

// The special job is one trailer. While it is on the player's hook its dock offers it nowhere
// again: not when its slot is rearmed, not when the dock is built again under a standing offer
// or the special offer; a second trailer of it was paid twice, and going with its dock it gave
// up the job on the hook.
TEST_F(docks, the_special_job_on_the_hook_is_not_offered_again) {
  const vec_t target{1.0f, 2.0f, 3.0f};
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken" : "not taken");
    e.release_tables();
    ASSERT_NO_FATAL_FAILURE(build(1, 2));
    e.activate_trader_dock(7, 0);
    make_special();
    const int32_t spare = e.jobs.count;
    if (taken) e.set_current_job(spare, &target);
    dock_point_t& dock = e.docks[0];

    dock.slot_job[1] = static_cast<int16_t>(spare);
    dock.slot_state[1] = slot_free;
    e.rearm_dock_slots();
    EXPECT_EQ(dock.slot_state[1], taken ? slot_free : slot_waiting) << "rearmed";

    e.special_offer_active = true;  // the offer that made it (it keeps the job at a release)
    e.deactivate_trader_dock(7, 0);
    e.activate_trader_dock(7, 0);
    EXPECT_EQ(dock.slot_job[0], taken ? 0 : spare) << "the special offer";

    for (int16_t& state : dock.slot_state) state = slot_inactive;  // the offer stands
    e.activate_trader_dock(7, 0);
    EXPECT_EQ(dock.slot_job[0], taken ? 0 : spare) << "a standing offer";
    EXPECT_EQ(e.jobs[spare].cargo, e.cargos.count) << "the job keeps its cargo";
  }
}

TEST_F(docks, releasing_a_dock_removes_its_trailers_and_an_untaken_special_job) {
  ASSERT_NO_FATAL_FAILURE(build(1, 2));
  e.activate_trader_dock(7, 0);
  make_special();
  e.docks[0].slot_job[1] = static_cast<int16_t>(e.jobs.count);
  e.docks[0].slot_state[1] = slot_waiting;
  e.player_edge = 7;
  e.spawn_nearby_trailers();
  c_item_t* first = e.docks[0].slot_trailer[0];
  e.deactivate_trader_dock(7, 0);
  ASSERT_EQ(e.released.size(), 2u);
  EXPECT_EQ(e.released[0], first);
  EXPECT_EQ(e.docks[0].slot_state[0], slot_inactive);
  EXPECT_EQ(e.docks[0].slot_trailer[1], nullptr);
  EXPECT_EQ(e.jobs[e.jobs.count].cargo, -1);
  EXPECT_FALSE(e.is_dock_active(0));
}

TEST_F(docks, uncoupling_ends_the_special_job_but_keeps_any_other) {
  ASSERT_NO_FATAL_FAILURE(build(1, 1));
  make_special();
  const vec_t target{1.0f, 2.0f, 3.0f};
  for (int32_t job : {0, 1}) {
    e.set_current_job(job, &target);
    EXPECT_EQ(e.current_job, job);
    EXPECT_NE(e.jobs[job].flags & job_taken, 0u);
    e.set_current_job(job == 0 ? 1 : 0, nullptr);  // not the current job: nothing
    EXPECT_EQ(e.current_job, job);
    e.set_current_job(job, nullptr);
    EXPECT_EQ(e.current_job, -1);
    EXPECT_EQ(e.jobs[job].flags & job_taken, 0u);
  }
  EXPECT_EQ(e.jobs[0].cargo, 0);
  EXPECT_EQ(e.jobs[1].cargo, -1) << "the special job is given up";
}

TEST_F(docks, a_delivered_goal_ends_the_game_by_the_delivery_s_city) {
  const struct {
    int32_t goal_city;
    int32_t result, reason;
  } cases[] = {{1, 1, 6}, {0, -1, 5}};
  for (const auto& c : cases) {
    e.release_tables();
    e.game_result = 0;
    e.game_over_reason = -1;
    e.game_over_shown.clear();
    ASSERT_NO_FATAL_FAILURE(build(1, 1));
    e.win_kind = 3;
    e.win_value = c.goal_city;
    e.jobs[0].flags = job_taken;
    e.deliver_player_job(0, 0.0f);
    EXPECT_EQ(e.game_result, c.result);
    EXPECT_EQ(e.game_over_reason, c.reason);
    EXPECT_EQ(e.game_over_shown, std::vector<bool>{false}) << "the dialog";
    EXPECT_EQ(e.jobs[0].flags & job_taken, 0u);
  }
}

}  // namespace
}  // namespace economy_test
