// Query API: ray traces with blocking and report-only geometries, the shared hit list, move tests
// and box queries.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "engine/containers.h"
#include "physproc_fixture.h"

namespace {
using namespace physproc_test;

// Reports the geometry given as user data, blocks on everything else.
int report_user(void* user, cd_geo_t*, cd_geo_t* b) { return b == user ? phys_report : phys_block; }

struct QueryRay : Physproc {
  // A box whose near face (facing -x) lies at x = face, `depth` cm deep.
  std::unique_ptr<cd_geo_box_t> slab(float face, float depth) {
    auto box = std::make_unique<cd_geo_box_t>(vec_t{depth, 40, 40}, nullptr, -1, -1);
    box->set_position({face + depth * 0.5f, 0, 0});
    return box;
  }
};

TEST_F(QueryRay, ABlockingHitDropsReportsBeyondItAndKeepsNearerOnesBeforeIt) {
  struct case_t {
    const char* name;
    float report_face;  // squared distance = face^2
    bool report_first;  // filed first, so tested first
    int expected_count;
  };
  const case_t cases[] = {
      {"report at 400 behind block at 100", 20.0f, true, 1},
      {"report at 400, block filed first", 20.0f, false, 1},
      {"report at 99 before block at 100", std::sqrt(99.0f), true, 2},
      {"report at 99, block filed first", std::sqrt(99.0f), false, 2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    physproc_t world;
    auto block = slab(10.0f, 10.0f);
    auto report = slab(c.report_face, 0.02f);
    cd_geo_t* order[2] = {report.get(), block.get()};
    if (!c.report_first) std::swap(order[0], order[1]);
    for (cd_geo_t* g : order) ASSERT_TRUE(world.insert_geom(g));
    const phys_collide_cb_t cb{report_user, report.get()};
    const cd_hit_t* hit = phys_trace_ray(&world, {0, 0, 0}, {100, 0, 0}, &cb, nullptr, 0, 0);
    ASSERT_NE(hit, nullptr);
    const cd_hit_list_t& hits = phys_api_hits();
    ASSERT_EQ(hits.count(), c.expected_count);
    EXPECT_EQ(hit, hits.last());
    EXPECT_EQ(hit->geo, block.get());
    EXPECT_NEAR(hit->key, 100.0f, 1e-3f);
    EXPECT_VEC_NEAR(hit->point, {10, 0, 0}, 1e-4f);
    EXPECT_VEC_NEAR(hit->direction, {1, 0, 0}, 1e-6f);
    EXPECT_EQ(hit->mover, nullptr);
    EXPECT_EQ(hit->mover_id, cd_no_primitive);
    if (c.expected_count == 2) {
      EXPECT_EQ(hits.at(0).geo, report.get());
    }
  }
}

TEST_F(QueryRay, ReportOnlyHitsLetTheRayPassAndTheFarthestIsAnswered) {
  auto near_report = slab(10.0f, 1.0f);
  auto far_report = slab(30.0f, 1.0f);
  ASSERT_TRUE(proc.insert_geom(near_report.get()));
  ASSERT_TRUE(proc.insert_geom(far_report.get()));
  const phys_collide_cb_t all_report{[](void*, cd_geo_t*, cd_geo_t*) { return phys_report; },
                                     nullptr};
  const cd_hit_t* hit = phys_trace_ray(&proc, {0, 0, 0}, {100, 0, 0}, &all_report, nullptr, 0, 0);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(phys_api_hits().count(), 2);
  EXPECT_EQ(hit->geo, far_report.get());
  EXPECT_NEAR(hit->key, 900.0f, 1e-2f);
}

TEST_F(QueryRay, NothingToAnswerGivesNullAndEmptiesTheSharedList) {
  auto block = slab(10.0f, 10.0f);
  ASSERT_TRUE(proc.insert_geom(block.get()));
  ASSERT_NE(phys_trace_ray(&proc, {0, 0, 0}, {100, 0, 0}, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(phys_trace_ray(&proc, {0, 0, 0}, {0.0005f, 0, 0}, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_TRUE(phys_api_hits().empty());
  EXPECT_EQ(phys_trace_ray(&proc, {0, 100, 0}, {100, 100, 0}, nullptr, nullptr, 0, 0), nullptr);
  // A ray that ends before the face misses.
  EXPECT_EQ(phys_trace_ray(&proc, {0, 0, 0}, {9.9f, 0, 0}, nullptr, nullptr, 0, 0), nullptr);
}

TEST_F(Physproc, MoveTestStopsBeforeAWallWithoutMovingTheMover) {
  cd_geo_box_t wall({10, 200, 200}, nullptr, -1, -1);
  wall.set_position({105, 0, 0});  // face at x = 100
  ASSERT_TRUE(proc.insert_geom(&wall));
  mover_t probe({20, 20, 20}, {0, 0, 0});
  phys_pose_t reached{};
  const cd_hit_t* hit =
      phys_move_test(&proc, {{0, 0, 0}, quat_t::identity()}, {{200, 0, 0}, quat_t::identity()},
                     &probe.geo, 10.0f, 1.0f, nullptr, &reached);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->geo, &wall);
  EXPECT_EQ(hit->mover, &probe.geo);
  EXPECT_EQ(hit->blocking, 1);
  EXPECT_VEC_NEAR(hit->direction, {1, 0, 0}, 1e-6f);
  EXPECT_GT(hit->key, 0.0f);
  EXPECT_LT(hit->key, 1.0f);
  // The last free pose lies within two steps of the 1 cm resolution of the face (the mover's half
  // size is 10): the refinement halves the 10 cm step until it is finer than the resolution.
  EXPECT_LE(reached.position.x, 90.0f);
  EXPECT_GT(reached.position.x, 88.0f);
  EXPECT_EQ(probe.geo.position().x, 0.0f);
  EXPECT_EQ(proc.api_queries(), 1u);
  phys_trace_ray(&proc, {0, 0, 0}, {0, 50, 0}, nullptr, nullptr, 0, 0);
  EXPECT_EQ(proc.api_queries(), 2u);
  // A free move answers null and reaches the target.
  EXPECT_EQ(phys_move_test(&proc, {{0, 0, 0}, quat_t::identity()}, {{0, 50, 0}, quat_t::identity()},
                           &probe.geo, 10.0f, 1.0f, nullptr, &reached),
            nullptr);
  EXPECT_EQ(reached.position.y, 50.0f);
}

// A NaN pose is no place: the move test answers nothing, hands back a finite pose (the start, or
// the mover's own pose when the start is not finite) and says why; a ray with a NaN end hits
// nothing.
TEST_F(Physproc, QueriesWithPosesThatAreNotFiniteAnswerNothingAndKeepTheMoverWhereItIs) {
  cd_geo_box_t wall({10, 200, 200}, nullptr, -1, -1);
  wall.set_position({105, 0, 0});
  ASSERT_TRUE(proc.insert_geom(&wall));
  mover_t probe({20, 20, 20}, {3, 4, 5});
  const float nan = std::nanf("");
  const phys_pose_t good{{0, 0, 0}, quat_t::identity()};
  const phys_pose_t bad_place{{200, nan, 0}, quat_t::identity()};
  const phys_pose_t bad_turn{{200, 0, 0}, {0, nan, 0, 1}};
  struct move_case {
    phys_pose_t from, to;
    vec_t reached;
  };
  const move_case cases[] = {{good, bad_place, {0, 0, 0}},
                             {good, bad_turn, {0, 0, 0}},
                             {bad_place, good, {3, 4, 5}},
                             {bad_turn, bad_place, {3, 4, 5}}};
  for (const move_case& c : cases) {
    host::log_clear();
    phys_pose_t reached{{nan, nan, nan}, {nan, nan, nan, nan}};
    EXPECT_EQ(phys_move_test(&proc, c.from, c.to, &probe.geo, 10.0f, 1.0f, nullptr, &reached),
              nullptr);
    EXPECT_VEC_NEAR(reached.position, c.reached, 0.0f);
    EXPECT_TRUE(std::isfinite(reached.orientation.w));
    EXPECT_TRUE(host::log_contains("pose that is not finite"));
  }
  EXPECT_EQ(phys_trace_ray(&proc, {0, 0, 0}, {nan, 0, 0}, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_TRUE(host::log_contains("ray whose ends are not finite"));
  proc.remove_geom(&wall);
}

TEST_F(Physproc, MoveTestPassesThroughAReportOnlyGeometryAndRecordsIt) {
  cd_geo_box_t ghost({10, 200, 200}, nullptr, -1, -1);
  ghost.set_position({105, 0, 0});
  ASSERT_TRUE(proc.insert_geom(&ghost));
  mover_t probe({20, 20, 20}, {0, 0, 0});
  const phys_collide_cb_t cb{report_user, &ghost};
  phys_pose_t reached{};
  const cd_hit_t* hit =
      phys_move_test(&proc, {{0, 0, 0}, quat_t::identity()}, {{200, 0, 0}, quat_t::identity()},
                     &probe.geo, 10.0f, 1.0f, &cb, &reached);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->geo, &ghost);
  EXPECT_EQ(hit->blocking, 0);
  EXPECT_EQ(reached.position.x, 200.0f);
  // Hits in key order; the same pair is kept once, at its latest parameter.
  const cd_hit_list_t& hits = phys_api_hits();
  for (int i = 1; i < hits.count(); ++i) EXPECT_LE(hits.at(i - 1).key, hits.at(i).key);
  for (int i = 0; i < hits.count(); ++i)
    for (int j = i + 1; j < hits.count(); ++j)
      EXPECT_FALSE(hits.at(i).mover_id == hits.at(j).mover_id &&
                   hits.at(i).hit_id == hits.at(j).hit_id);
  proc.remove_geom(&ghost);
}

TEST_F(Physproc, BoxQueryAnswersWhatThisQueryFoundNotWhatTheListHeld) {
  cd_geo_box_t box({10, 10, 10}, nullptr, -1, -1);
  ASSERT_TRUE(proc.insert_geom(&box));
  vptrlist_t list;
  int placeholder = 0;
  list.insert(&placeholder);
  EXPECT_FALSE(phys_query_box(&proc, {500, 500, 500}, {600, 600, 600}, &list, nullptr));
  EXPECT_EQ(list.count, 1);
  EXPECT_TRUE(phys_query_box(&proc, {0, 0, 0}, {1, 1, 1}, &list, nullptr));
  EXPECT_EQ(list.count, 2);
  // A callback that ignores the box hides it.
  const phys_collide_cb_t none{[](void*, cd_geo_t*, cd_geo_t*) { return phys_ignore; }, nullptr};
  EXPECT_FALSE(phys_query_box(&proc, {0, 0, 0}, {1, 1, 1}, &list, &none));
  // The process's own callback replaces the default for queries without their own.
  phys_set_collide_callback(&proc, none);
  EXPECT_FALSE(phys_query_box(&proc, {0, 0, 0}, {1, 1, 1}, &list, nullptr));
  EXPECT_EQ(list.count, 2);
}

}  // namespace
