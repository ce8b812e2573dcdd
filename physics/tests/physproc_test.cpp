// Physics process: filing and priority order, unbounded geometries, resting bodies, removal
// errors, re-filing, the step report; the host's spatial hash, timer and material database.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/containers.h"
#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/material_db.h"
#include "engine/spatialhash.h"
#include "host/engine/host_tmr.h"
#include "physproc_fixture.h"

namespace {
using namespace physproc_test;

// A geometry without primitives whose bounds are empty: kept out of the hash, offered to every
// query.
class unbounded_geo_t : public cd_geo_t {
 public:
  // The bounds node is set up as a childless leaf before it is emptied, so get_bounds() hands out
  // a complete node with nothing in it.
  unbounded_geo_t() {
    bounds.set_children(nullptr, nullptr);
    bounds.clear_bounds();
  }
  // No tree, a primitive with zero flags and a segment test that answers 0 mean that this geometry
  // can never yield a hit. Tests therefore learn that it was offered only through the callback,
  // not from a query's answer.
  aabb_node_t* get_tree(void**) override { return nullptr; }
  void release_tree(void**) override {}
  void get_primitive(cd_primitive_t* pri, bool) override { pri->flags = 0; }
  void apply_rotation(quat_t) override {}
  const aabb_node_t* get_bounds() override { return &bounds; }
  const cd_sphere_t* get_sphere() override { return &sphere; }
  int32_t intersect_segment(const vec_t&, const vec_t&, uint32_t, float*, int32_t) override {
    return 0;
  }
  aabb_node_t bounds{};
  cd_sphere_t sphere{{0, 0, 0}, 0};
};

// Records which geometries a callback was asked about; answers `verdict`.
struct asked_t {
  std::vector<cd_geo_t*> seen;
  int verdict = phys_block;
  // The user pointer must be the asked_t itself, which has to outlive the query. The verdict is
  // read on each call, so a test can change it between two queries that share one callback.
  static int fn(void* user, cd_geo_t*, cd_geo_t* b) {
    auto* self = static_cast<asked_t*>(user);
    self->seen.push_back(b);
    return self->verdict;
  }
  bool saw(const cd_geo_t* g) const { return std::find(seen.begin(), seen.end(), g) != seen.end(); }
};

// Geometries 0, 1 and 2 are inserted in that order with priorities 2, 0 and 2 and tags 1, 2 and 3.
// Priority 0 comes first, then the newer of the two equals, which gives tags 2, 3, 1.
TEST_F(Physproc, BodiesRunInAscendingPriorityNewestFirstAmongEquals) {
  std::vector<int> order;
  recorder_t rec[3];
  std::unique_ptr<mover_t> movers[3];
  const uint16_t priorities[3] = {2, 0, 2};
  for (int i = 0; i < 3; ++i) {
    // The movers sit 100 cm apart and are 10 cm wide, so no contact interferes with the order.
    // Each lives on the heap because its body is attached to the geometry beside it and neither
    // may change address.
    movers[i] =
        std::make_unique<mover_t>(vec_t{10, 10, 10}, vec_t{100.0f * static_cast<float>(i), 0, 0});
    movers[i]->body.priority = priorities[i];
    movers[i]->own(rec[i]);
    rec[i].tag = i + 1;
    rec[i].order_sink = &order;
    rec[i].flags = phys_listener_t::flag_pre_step;
    ASSERT_TRUE(proc.insert_geom(&movers[i]->geo));
  }
  // The list is already in order here, before a step has run; the tags recorded by pre_step then
  // show that the step follows the same order.
  EXPECT_EQ(proc.bodies(),
            (std::vector<rigid_body_t*>{&movers[1]->body, &movers[2]->body, &movers[0]->body}));
  proc.step(0.02f);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
  // The process is a fixture member and outlives the local movers, so they are taken out before
  // they are destroyed.
  for (auto& m : movers) proc.remove_geom(&m->geo);
  EXPECT_TRUE(proc.bodies().empty());
}

TEST_F(Physproc, UnboundedGeometryIsOfferedToEveryQueryButNeverFiledInTheHash) {
  unbounded_geo_t endless;
  cd_geo_box_t near_box({10, 10, 10}, nullptr, -1, -1);
  near_box.set_position({0, 0, 0});
  ASSERT_TRUE(proc.insert_geom(&endless));
  ASSERT_TRUE(proc.insert_geom(&near_box));
  EXPECT_EQ(proc.unbounded_geoms(), std::vector<cd_geo_t*>{&endless});
  EXPECT_EQ(proc.static_geoms(), std::vector<cd_geo_t*>{&near_box});

  // The callback serves as the probe: what it was asked about shows which geometries a query
  // considered, whether or not they were hit.
  asked_t asked;
  const phys_collide_cb_t cb{asked_t::fn, &asked};
  // Far away from everything filed.
  phys_trace_ray(&proc, {5000, 0, 0}, {6000, 0, 0}, &cb, nullptr, 0, 0);
  EXPECT_TRUE(asked.saw(&endless));
  EXPECT_FALSE(asked.saw(&near_box));

  // Earlier entries would satisfy the next check on their own, so the record is emptied before
  // each new query.
  asked.seen.clear();
  mover_t probe({4, 4, 4}, {5000, 0, 0});
  phys_move_test(&proc, {{5000, 0, 0}, quat_t::identity()}, {{5100, 0, 0}, quat_t::identity()},
                 &probe.geo, 10.0f, 1.0f, &cb, nullptr);
  EXPECT_TRUE(asked.saw(&endless));

  asked.seen.clear();
  vptrlist_t found;
  // The query box lies 5000 cm from near_box, so the single entry can only be the unbounded
  // geometry. It is returned on the callback's verdict, although its bounds are empty and overlap
  // nothing.
  EXPECT_TRUE(phys_query_box(&proc, {5000, 0, 0}, {5010, 10, 10}, &found, &cb));
  ASSERT_EQ(found.count, 1);
  EXPECT_EQ(found.head->data, &endless);

  // An unbounded geometry that the callback ignores is not returned.
  asked.verdict = phys_ignore;
  vptrlist_t none;
  EXPECT_FALSE(phys_query_box(&proc, {5000, 0, 0}, {5010, 10, 10}, &none, &cb));
  EXPECT_EQ(none.count, 0);
  proc.remove_geom(&endless);
  proc.remove_geom(&near_box);
  EXPECT_FALSE(host::log_contains("trying to remove"));
}

TEST_F(Physproc, RestingBodyIsNotSteppedButStillBlocksOthers) {
  recorder_t rest_rec, moving_rec;
  mover_t resting({20, 20, 20}, {100, 0, 0});
  resting.own(rest_rec);
  rest_rec.flags = phys_listener_t::flag_pre_step;
  std::vector<int> calls;
  rest_rec.order_sink = &calls;
  resting.body.state_flags |= rigid_body_t::state_resting;
  // If the resting body were stepped, 500 cm/s over ten steps of 0.02 s would lift it by 100 cm.
  // The unchanged height checked below therefore proves that its velocity was not applied.
  resting.body.next.linear_velocity = {0, 500, 0};
  resting.geo.state.linear_velocity = {0, 500, 0};
  mover_t moving({20, 20, 20}, {0, 0, 0});
  moving.own(moving_rec);
  moving.body.step_length = 10.0f;
  ASSERT_TRUE(proc.insert_geom(&resting.geo));
  ASSERT_TRUE(proc.insert_geom(&moving.geo));
  for (int i = 0; i < 10; ++i) {
    // The velocity is restored before each step because an impact may change it. At 1000 cm/s a
    // step covers 20 cm, so ten steps would carry the mover 200 cm, far past the contact at x =
    // 80, if nothing blocked it.
    moving.body.next.linear_velocity = moving.geo.state.linear_velocity = {1000, 0, 0};
    proc.step(0.02f);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(resting.geo.position().y, 0.0f);
  // The mover stopped against the resting body's face at x = 90 (its own half size 10).
  EXPECT_LT(moving.geo.position().x, 80.5f);
  EXPECT_GT(moving.geo.position().x, 78.0f);
  // Both sides of the contact were told: the mover with 1, the body it ran into with 0.
  ASSERT_FALSE(moving_rec.own_contacts.empty());
  EXPECT_EQ(moving_rec.own_contacts.front().geo, &resting.geo);
  EXPECT_EQ(moving_rec.own_contacts.front().mover, &moving.geo);
  ASSERT_FALSE(rest_rec.other_contacts.empty());
  // The hit names the geometry that was run into, so the resting side finds itself in geo, just as
  // the mover's copy does. Its own_contacts stays empty because it was never the mover.
  EXPECT_EQ(rest_rec.other_contacts.front().geo, &resting.geo);
  EXPECT_TRUE(rest_rec.own_contacts.empty());
  proc.remove_geom(&resting.geo);
  proc.remove_geom(&moving.geo);
}

TEST_F(Physproc, RemovingTwiceOrInsertingTwiceIsReportedAndChangesNothing) {
  cd_geo_box_t box({10, 10, 10}, nullptr, -1, -1);
  ASSERT_TRUE(proc.insert_geom(&box));
  EXPECT_FALSE(proc.insert_geom(&box));
  EXPECT_EQ(proc.static_geoms().size(), 1u);
  proc.remove_geom(&box);
  // The first removal must be silent. Checking this before the second one makes sure that the
  // message found later comes from the repeated call.
  EXPECT_FALSE(host::log_contains("trying to remove geom not inserted into physproc"));
  proc.remove_geom(&box);
  char expected[128];
  std::snprintf(expected, sizeof expected,
                "trying to remove geom not inserted into physproc (%p '?"
                "?')",
                static_cast<void*>(&box));
  EXPECT_TRUE(host::log_contains(expected));
  EXPECT_TRUE(proc.static_geoms().empty());
}

TEST_F(Physproc, UpdateRefilesAMovedGeometry) {
  cd_geo_box_t box({10, 10, 10}, nullptr, -1, -1);
  ASSERT_TRUE(proc.insert_geom(&box));
  box.set_position({3000, 0, 0});
  // The geometry now spans x = 2995 to 3005, and update_geom brings its filing in line with that.
  // One query checks that the old place is vacated, the other that the new one is found.
  proc.update_geom(&box);
  vptrlist_t old_place, new_place;
  EXPECT_FALSE(proc.query_box({-5, -5, -5}, {5, 5, 5}, &old_place, nullptr));
  EXPECT_TRUE(proc.query_box({2995, -5, -5}, {3005, 5, 5}, &new_place, nullptr));
  // The list is not emptied, and only what this query appends counts.
  EXPECT_FALSE(proc.query_box({-5, -5, -5}, {5, 5, 5}, &new_place, nullptr));
  EXPECT_EQ(new_place.count, 1);
  proc.remove_geom(&box);
}

TEST_F(Physproc, TimedReportFollowsTheVerboseSwitchAndResetsTheCounters) {
  cvar_t* verbose = eng::cvar_get("p_verbose");
  ASSERT_NE(verbose, nullptr);
  ASSERT_TRUE(verbose->set("t"));
  mover_t box({10, 10, 10}, {0, 0, 0});
  ASSERT_TRUE(proc.insert_geom(&box.geo));
  box.body.next.linear_velocity = box.geo.state.linear_velocity = {100, 0, 0};
  proc.step(0.02f);
  EXPECT_TRUE(host::log_contains("++ physics proc[  1]"));
  EXPECT_TRUE(host::log_contains("++ proc cdet(s)["));
  EXPECT_TRUE(host::log_contains("++ physics API [  0]"));
  // The report has already been written at this point, so a zero here shows that the counters were
  // cleared after printing and do not add up across reports.
  EXPECT_EQ(proc.step_profile().phy, 0u);
  ASSERT_TRUE(verbose->set(""));
  // The log still holds the first step's report, which would make the check for its absence fail.
  host::log_clear();
  proc.step(0.02f);
  EXPECT_FALSE(host::log_contains("++ physics proc"));
  EXPECT_EQ(proc.step_count(), 2u);
  proc.remove_geom(&box.geo);
}

// ---- host pieces ------------------------------------------------------------------------------

TEST(SpatialHash, AnswersEveryOverlappingObjectOnceInFilingOrder) {
  spatialhash_t hash(200.0f, 8.0f, 4, 3.0f);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-3000.0f, 3000.0f), extent(0.0f, 900.0f);
  struct box_t {
    vec_t min, max;
    bool filed;
  };
  // The hash identifies objects by address, here that of the vector element. The vector gets its
  // full size at once and must not grow while boxes are filed.
  std::vector<box_t> boxes(300);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const vec_t p{place(random), place(random) * 0.1f, place(random)};
    // Every tenth box is huge and lands in the large list.
    const float e = i % 10 == 0 ? 5000.0f : extent(random);
    boxes[i] = {p, p + vec_t{e, e * 0.5f, e}, true};
    ASSERT_TRUE(hash.insert(boxes[i].min, boxes[i].max, &boxes[i]));
  }
  EXPECT_FALSE(hash.insert(boxes[0].min, boxes[0].max, &boxes[0]));
  // Of every third box, the odd indices are removed and the even ones moved. Box 3 is among the
  // removed, which is why removing it again below must fail.
  for (size_t i = 0; i < boxes.size(); i += 3) {
    if (i % 2) {
      ASSERT_TRUE(hash.remove(&boxes[i]));
      boxes[i].filed = false;
    } else {
      boxes[i].min = boxes[i].min + vec_t{700, 0, -400};
      boxes[i].max = boxes[i].max + vec_t{700, 0, -400};
      ASSERT_TRUE(hash.update(&boxes[i], boxes[i].min, boxes[i].max));
    }
  }
  EXPECT_FALSE(hash.remove(&boxes[3]));
  for (int q = 0; q < 200; ++q) {
    const vec_t lo{place(random), place(random) * 0.1f, place(random)};
    const float e = q % 50 == 0 ? 20000.0f : extent(random);
    const vec_t hi = lo + vec_t{e, e, e};
    const spatialhash_result_t& r = hash.query(lo, hi);
    std::vector<void*> expected;
    // The scan runs in index order, which is the order of insertion. Since the lists are compared
    // in sequence, a moved box must keep its original rank: an update may not send it to the end.
    for (box_t& b : boxes)
      if (b.filed && b.min.x <= hi.x && b.max.x >= lo.x && b.min.y <= hi.y && b.max.y >= lo.y &&
          b.min.z <= hi.z && b.max.z >= lo.z)
        expected.push_back(&b);
    std::vector<void*> got(r.items, r.items + r.count);
    // A box that spans several cells could be reported once per cell. The set exposes such
    // duplicates separately from wrong or missing objects.
    std::set<void*> unique(got.begin(), got.end());
    EXPECT_EQ(unique.size(), got.size()) << "query " << q;
    EXPECT_EQ(got, expected) << "query " << q;
  }
}

// Cars crossing cell borders leave cells empty and come back to them many thousand times in a
// drive: the answers stay those of a scan of every box, in filing order, whichever cells were
// emptied, kept or dropped on the way.
TEST(SpatialHash, boxes_wandering_across_many_cells_are_answered_like_a_scan) {
  spatialhash_t hash(200.0f, 8.0f, 4, 3.0f);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> place(-4000.0f, 4000.0f), step(-450.0f, 450.0f),
      extent(10.0f, 700.0f);
  struct box_t {
    vec_t min, max;
  };
  std::vector<box_t> boxes(60);
  for (box_t& b : boxes) {
    const vec_t p{place(random), 0.0f, place(random)};
    b = {p, p + vec_t{extent(random), 300.0f, extent(random)}};
    ASSERT_TRUE(hash.insert(b.min, b.max, &b));
  }
  // This makes 600 x 60 = 36,000 updates. Comparing only on each 25th round gives 24 queries and
  // leaves long runs of moves between them, so errors can build up unseen until the next scan.
  for (int round = 0; round < 600; ++round) {
    for (box_t& b : boxes) {
      const vec_t move{step(random), 0.0f, step(random)};
      b.min = b.min + move;
      b.max = b.max + move;
      ASSERT_TRUE(hash.update(&b, b.min, b.max));
    }
    if (round % 25 != 0) continue;
    const vec_t lo{place(random), -100.0f, place(random)};
    // The query spans y from -100 to 400 and the boxes stay between 0 and 300, so only x and z
    // decide the answer.
    const vec_t hi = lo + vec_t{3000.0f, 500.0f, 3000.0f};
    const spatialhash_result_t& r = hash.query(lo, hi);
    std::vector<void*> expected;
    for (box_t& b : boxes)
      if (b.min.x <= hi.x && b.max.x >= lo.x && b.min.y <= hi.y && b.max.y >= lo.y &&
          b.min.z <= hi.z && b.max.z >= lo.z)
        expected.push_back(&b);
    EXPECT_EQ(std::vector<void*>(r.items, r.items + r.count), expected) << "round " << round;
  }
  for (box_t& b : boxes) ASSERT_TRUE(hash.remove(&b));
  EXPECT_EQ(hash.query({-1e5f, -1e5f, -1e5f}, {1e5f, 1e5f, 1e5f}).count, 0);
}

TEST(SpatialHash, TouchingBoxesMeetAndEmptyQueriesFindNothing) {
  spatialhash_t hash(200.0f, 8.0f, 4, 3.0f);
  int a = 0;
  ASSERT_TRUE(hash.insert({0, 0, 0}, {10, 10, 10}, &a));
  EXPECT_EQ(hash.query({10, 10, 10}, {20, 20, 20}).count, 1);
  // A gap of 0.01 on x alone is enough to miss, although the boxes overlap on y and z.
  EXPECT_EQ(hash.query({10.01f, 0, 0}, {20, 20, 20}).count, 0);
  // The minimum exceeds the maximum. The usual overlap comparison would still accept this query (0
  // <= 0 and 10 >= 5 on each axis), so the hash has to treat inverted bounds as empty.
  EXPECT_EQ(hash.query({5, 5, 5}, {0, 0, 0}).count, 0);
}

TEST(HostTimer, CountsDeterministicallyWithoutTheWallClock) {
  host::tmr_reset();
  const uint64_t first = eng::tmr_get_cycles();
  const uint64_t second = eng::tmr_get_cycles();
  EXPECT_EQ(second - first, host::tmr_cycles_per_reading);
  host::tmr_advance_usec(2500);
  // Readings never move the time tmr_read answers (20,000 of them would be 2 ms), and the cycles
  // stay ahead of it.
  for (int i = 0; i < 20000; ++i) eng::tmr_get_cycles();
  EXPECT_EQ(eng::tmr_read(), 2500u);
  const uint64_t later = eng::tmr_get_cycles();
  // Two readings above and 20,000 in the loop precede this one. A reading returns the count before
  // adding its own cost, so 20,002 are included and not 20,003.
  EXPECT_EQ(later, 2500 * host::tmr_cycles_per_usec + 20002 * host::tmr_cycles_per_reading);
  EXPECT_DOUBLE_EQ(eng::tmr_cycles_to_usec(3000), 3.0);
}

TEST(MaterialDb, EveryProcessHoldsOneReference) {
  // Other holders may exist when this test runs, so only the difference from this starting count
  // is checked.
  const int before = material_db_users();
  {
    physproc_t a, b;
    EXPECT_EQ(material_db_users(), before + 2);
  }
  EXPECT_EQ(material_db_users(), before);
  host::log_clear();
  // An unmatched release is tried only when nobody holds the database; otherwise it would give up
  // a reference that belongs to someone else.
  if (before == 0) {
    material_db_release();
    EXPECT_TRUE(host::log_contains("release without a request"));
  }
}

}  // namespace

namespace {
using namespace physproc_test;

// The body rests only in having no velocity; state_resting is not set. Two turns of 45 degrees
// about y add up to 90, which takes the forward direction -z to -x.
TEST_F(Physproc, PendingRotationAndDisplacementMoveARestingBodyInTheNextStep) {
  mover_t box({100.0f, 100.0f, 100.0f}, {0.0f, 500.0f, 0.0f});
  ASSERT_TRUE(proc.insert_geom(&box.geo));
  quat_t half;
  half.set({0.0f, 1.0f, 0.0f}, 45.0f);
  box.body.add_rotation(half);
  box.body.add_rotation(half);
  box.body.move_delta += vec_t{30.0f, 0.0f, 0.0f};
  proc.step(0.02f);
  EXPECT_VEC_NEAR(box.geo.position(), {30.0f, 500.0f, 0.0f}, 0.01f);
  const vec_t forward = quat_rotate(box.geo.orientation(), {0.0f, 0.0f, -1.0f});
  EXPECT_VEC_NEAR(forward, {-1.0f, 0.0f, 0.0f}, 1e-3f);
  EXPECT_TRUE(box.body.rotation_delta.is_zero()) << "consumed by the move";
  EXPECT_EQ(box.body.move_delta, (vec_t{0.0f, 0.0f, 0.0f}));
  // A second step must change nothing. If the displacement were still pending, the box would end
  // at x = 60 instead of 30.
  proc.step(0.02f);
  EXPECT_VEC_NEAR(box.geo.position(), {30.0f, 500.0f, 0.0f}, 0.01f);
  proc.remove_geom(&box.geo);
}

}  // namespace
