// Sweep and move solver: tiny moves, impacts and slides along planes and edges, stair steps,
// cancelled moves, the try cap, rotation steps of tiny geometries, and boxes dropped on a floor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "host/engine/cvar.h"
#include "physproc_fixture.h"

namespace {
using namespace physproc_test;

void launch(mover_t& m, const vec_t& v) { m.geo.state.linear_velocity = v; }

// Where a step left a box that moves: at `reached`, to 1.5 cm; one that may not: at its start.
void expect_end(const vec_t& p, bool moves, const vec_t& start, const vec_t& reached) {
  if (moves) {
    EXPECT_VEC_NEAR(p, reached, 1.5f);
  } else {
    EXPECT_VEC_NEAR(p, start, 1e-3f);
  }
}

TEST_F(Physproc, TinyMoveResetsTheNextPoseExactly) {
  mover_t box({20, 20, 20}, {10.3f, 20.7f, -5.1f});
  quat_t q;
  q.set({0.3f, 1.0f, 0.2f}, 37.0f);
  box.geo.set_orientation(q);
  ASSERT_TRUE(proc.insert_geom(&box.geo));
  body_state_t before;
  std::memcpy(&before, &box.geo.state, sizeof before);
  launch(box, {0.01f, 0.0f, 0.0f});  // 0.0002 cm in a step
  proc.step(0.02f);
  EXPECT_EQ(std::memcmp(&box.geo.state.position, &before.position, sizeof(vec_t)), 0);
  EXPECT_EQ(std::memcmp(&box.geo.state.orientation, &before.orientation, sizeof(quat_t)), 0);
  EXPECT_EQ(std::memcmp(&box.geo.state.rotation, &before.rotation, sizeof(mat_sq_t)), 0);
  EXPECT_FLOAT_EQ(box.geo.state.linear_velocity.x, 0.01f);  // velocities are kept
  proc.remove_geom(&box.geo);
}

TEST_F(Physproc, AMoveThatIsNotFiniteKeepsThePoseStopsTheBodyAndIsReported) {
  mover_t box({20, 20, 20}, {5, 6, 7});
  ASSERT_TRUE(proc.insert_geom(&box.geo));
  launch(box, {std::nanf(""), 0, 0});
  box.geo.state.angular_velocity = {0, std::numeric_limits<float>::infinity(), 0};
  proc.step(0.02f);
  EXPECT_VEC_NEAR(box.geo.position(), {5, 6, 7}, 0.0f);
  EXPECT_TRUE(host::log_contains("has a move that is not finite"));
  // The velocities went with the move: the body is not frozen with them for the steps after.
  EXPECT_VEC_NEAR(box.geo.state.linear_velocity, {0, 0, 0}, 0.0f);
  EXPECT_VEC_NEAR(box.geo.state.angular_velocity, {0, 0, 0}, 0.0f);
  host::log_clear();
  launch(box, {100, 0, 0});
  proc.step(0.02f);
  EXPECT_NEAR(box.geo.position().x, 7.0f, 1e-4f);
  EXPECT_FALSE(host::log_contains("not finite"));
  proc.remove_geom(&box.geo);
}

TEST(SlideOffsets, PlanesPushOutByATenthOfAPercentAndEdgesFollowTheirLine) {
  const float s = std::sqrt(0.5f);
  struct case_t {
    const char* name;
    vec_t r, n;
    float slope;
    vec_t expected;
  };
  const case_t planes[] = {
      {"45 degree wall", {10, 0, 0}, {-s, 0, -s}, -1.0f, {10.0f - 5.005f, 0, -5.005f}},
      {"floor under a fall", {3, -8, 0}, {0, 1, 0}, -1.0f, {3, 0.008f, 0}},
      {"too steep: the rise is dropped first",
       {0, 4, -10},
       {0, 0.5f, 0.8660254f},
       0.7f,
       vec_t{0, 0, -10} - vec_t{0, 0.5f, 0.8660254f} * (1.001f * -8.660254f)},
      {"steep with the limit off",
       {0, 4, -10},
       {0, 0.5f, 0.8660254f},
       -1.0f,
       vec_t{0, 4, -10} - vec_t{0, 0.5f, 0.8660254f} * (1.001f * (2.0f - 8.660254f))},
  };
  for (const case_t& c : planes)
    EXPECT_VEC_NEAR(phys_slide_plane_offset(c.r, c.n, c.slope), c.expected, 1e-4f);
  // A corner of the walls x = 100 and z = 100: the move along the vertical corner line stays, the
  // rest goes, and the offset leaves the corner by 0.001 cm along the bisector.
  const vec_t edge = phys_slide_edge_offset({5, 7, 3}, {-1, 0, 0}, {0, 0, -1});
  EXPECT_VEC_NEAR(edge, {-0.001f * s, 7, -0.001f * s}, 1e-6f);
}

struct Solver : Physproc {
  mesh_t walls;
  recorder_t rec;
  void insert_walls() {
    walls.build();
    ASSERT_TRUE(proc.insert_geom(&walls.geo));
  }
};

TEST_F(Solver, FortyFiveDegreeWallStopsTheBoxAndSlidesItAlong) {
  // The plane x + z = 100, facing the origin.
  walls.add_quad({300, -100, -200}, {-100, -100, 200}, {-100, 100, 200}, {300, 100, -200});
  insert_walls();
  mover_t box({20, 20, 20}, {70, 0, 0});
  box.own(rec);
  ASSERT_TRUE(proc.insert_geom(&box.geo));
  launch(box, {1000, 0, 0});  // 20 cm a step; the corner (x + 10, z + 10) meets the wall after 10
  proc.step(0.02f);
  EXPECT_EQ(rec.modes, (std::vector<int>{0, 1}));
  const float s = std::sqrt(0.5f);
  ASSERT_EQ(rec.normals.size(), 2u);
  EXPECT_VEC_NEAR(rec.normals[1], {-s, 0, -s}, 1e-5f);
  const vec_t p = box.geo.position();
  // Slid along the wall (x up, z down by about half the 10 cm left) and not into it.
  EXPECT_LT(p.x + 10.0f + p.z + 10.0f, 100.0f);
  EXPECT_GT(p.x, 83.0f);
  EXPECT_LT(p.z, -4.0f);
  EXPECT_EQ(proc.planes_made + proc.edges_made, 0u);  // reset by the step's end
  EXPECT_FALSE(rec.own_contacts.empty());
  EXPECT_EQ(rec.own_contacts.front().geo, &walls.geo);
  proc.remove_geom(&box.geo);
  proc.remove_geom(&walls.geo);
}

// config.cfg sets p_verbose before the first physics process exists, creating the variable: the
// physics still links its own record to it and reports in that mode.
TEST(PhysprocVerbose, AValueSetBeforeTheFirstPhysicsTakesEffect) {
  host::cvar_reset();
  host::log_clear();
  ASSERT_TRUE(host::cvar_set_by_name("p_verbose", "t"));
  {
    physproc_t proc;
    mover_t box({20, 20, 20}, {0, 0, 0});
    ASSERT_TRUE(proc.insert_geom(&box.geo));
    launch(box, {100, 0, 0});
    proc.step(0.02f);
    proc.remove_geom(&box.geo);
  }
  EXPECT_TRUE(host::log_contains("++ physics proc["));
  EXPECT_TRUE(host::log_contains("++ physics API ["));
  host::cvar_reset();
}

// Walls x = 100 and z = 100 meeting in a vertical corner.
struct Corner : Solver {
  void SetUp() override {
    Solver::SetUp();
    walls.add_quad({100, -100, -200}, {100, -100, 100}, {100, 100, 100}, {100, 100, -200});
    walls.add_quad({-200, -100, 100}, {-200, 100, 100}, {100, 100, 100}, {100, -100, 100});
    insert_walls();
  }
};

TEST_F(Corner, SecondWallTurnsThePlaneIntoAnEdgeConstraint) {
  mover_t box({20, 20, 20}, {70, 0, 75});
  box.own(rec);
  box.body.stair_height = 0;
  ASSERT_TRUE(proc.insert_geom(&box.geo));
  launch(box, {2000, 0, 1000});  // 40 cm in x, 20 in z: wall x first, then wall z while sliding
  cvar_t* verbose = eng::cvar_get("p_verbose");
  ASSERT_TRUE(verbose->set("d"));  // keeps the counters readable in the report
  proc.step(0.02f);
  ASSERT_TRUE(verbose->set(""));
  EXPECT_EQ(rec.modes, (std::vector<int>{0, 1, 1}));
  ASSERT_EQ(rec.normals.size(), 3u);
  EXPECT_VEC_NEAR(rec.normals[1], {-1, 0, 0}, 1e-5f);
  EXPECT_VEC_NEAR(rec.normals[2], {0, 0, -1}, 1e-5f);  // an edge projects onto its second plane
  const vec_t p = box.geo.position();
  EXPECT_LE(p.x, 90.0f);
  EXPECT_LE(p.z, 90.0f);
  EXPECT_GT(p.x, 88.5f);
  EXPECT_GT(p.z, 88.5f);
  EXPECT_TRUE(host::log_contains("tries 3"));
  proc.remove_geom(&box.geo);
  proc.remove_geom(&walls.geo);
}

TEST_F(Corner, TheTryCapEndsAMoveAndSaysSo) {
  proc.max_move_tries = 2;
  mover_t box({20, 20, 20}, {70, 0, 75});
  box.body.stair_height = 0;
  ASSERT_TRUE(proc.insert_geom(&box.geo));
  launch(box, {2000, 0, 1000});
  proc.step(0.02f);
  EXPECT_TRUE(host::log_contains("stopped after 2 tries"));
  EXPECT_LE(box.geo.position().x, 90.0f);
  EXPECT_LE(box.geo.position().z, 90.0f);
  proc.remove_geom(&box.geo);
  proc.remove_geom(&walls.geo);
}

// A body inside a wall it did not pass through (the wall was made around it, or it was put
// there): moves that take it out of the wall, to either side the wall has, go on as a free body's;
// moves that take it further in stay blocked, and a body clear of the wall still stops at it.
TEST_F(Solver, ABodyThatStartsInsideAWallLeavesItButGoesNoFurtherIn) {
  // The wall z = 100, facing -z, 400 wide and high.
  walls.add_quad({200, -200, 100}, {-200, -200, 100}, {-200, 200, 100}, {200, 200, 100});
  insert_walls();
  struct case_t {
    const char* name;
    vec_t start;     // the box (40 cm) straddles the wall from z 85 to 125, or stands clear
    vec_t velocity;  // cm/s: 20 cm in the step
    bool moves;
    vec_t reached;  // where a moving box ends
  };
  const case_t cases[] = {
      {"back out the way the box came", {0, 0, 105}, {0, 0, 1000}, true, {0, 0, 125}},
      {"on through to the side it mostly lies on", {0, 0, 95}, {0, 0, -1000}, true, {0, 0, 75}},
      {"out at a slant", {0, 0, 105}, {600, 0, 800}, true, {12, 0, 121}},
      {"further in", {0, 0, 105}, {0, 0, -1000}, false, {}},
      {"along the wall, in it", {0, 0, 105}, {1000, 0, 0}, false, {}},
      {"clear of the wall, into it", {0, 0, 140}, {0, 0, -1000}, true, {0, 0, 120}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    mover_t box({40, 40, 40}, c.start);
    box.body.stair_height = 0;
    box.body.slide = 0;
    ASSERT_TRUE(proc.insert_geom(&box.geo));
    launch(box, c.velocity);
    proc.step(0.02f);
    const vec_t p = box.geo.position();
    expect_end(p, c.moves, c.start, c.reached);
    proc.remove_geom(&box.geo);
  }
  proc.remove_geom(&walls.geo);
}

// A body left inside another body (a truck set down in a wreck): its faces give no way out as a
// wall's do, so the moves and turns that reach no deeper into it go on as a free body's, and those
// that reach deeper stay blocked; a body that only touches the other, or stands clear, still stops
// at it. Nor does a body inside another step up as on a kerb: the stair's lift is no sweep, and
// would set it on top of the other.
TEST_F(Solver, a_body_that_starts_inside_another_moves_out_or_along_but_no_deeper) {
  constexpr vec_t wreck_size{100, 100, 100};  // about the origin, its +z face at z 50
  constexpr vec_t low_size{100, 20, 100};     // its top 10 cm up
  struct case_t {
    const char* name;
    vec_t other;     // the size of the box about the origin
    vec_t start;     // of the 40 cm box
    vec_t velocity;  // cm/s: 20 cm in the step
    float spin;      // rad/s about y
    int32_t stair;   // cm
    bool moves;
    vec_t reached;  // where a moving box ends
  };
  const case_t cases[] = {
      {"back out, 10 cm in", wreck_size, {0, 0, 60}, {0, 0, 1000}, 0, 0, true, {0, 0, 80}},
      {"back out, 30 cm in", wreck_size, {0, 0, 40}, {0, 0, 1000}, 0, 0, true, {0, 0, 60}},
      {"along the face, 10 cm in", wreck_size, {0, 0, 60}, {1000, 0, 0}, 0, 0, true, {20, 0, 60}},
      {"out at a slant", wreck_size, {0, 0, 60}, {600, 0, 800}, 0, 0, true, {12, 0, 76}},
      {"further in", wreck_size, {0, 0, 60}, {0, 0, -1000}, 0, 0, false, {}},
      {"a turn that swings a corner deeper", wreck_size, {0, 0, 60}, {}, 20, 0, false, {}},
      {"further in, a stair's height under the top",
       low_size,
       {0, 0, 60},
       {0, 0, -1000},
       0,
       25,
       false,
       {}},
      {"only touching, into it", wreck_size, {0, 0, 70}, {0, 0, -1000}, 0, 0, false, {}},
      {"clear of it, into it", wreck_size, {0, 0, 80}, {0, 0, -1000}, 0, 0, true, {0, 0, 70}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    mover_t other(c.other, {0, 0, 0}, 700.0f);
    ASSERT_TRUE(proc.insert_geom(&other.geo));
    mover_t box({40, 40, 40}, c.start);
    box.body.stair_height = c.stair;
    box.body.slide = 0;
    ASSERT_TRUE(proc.insert_geom(&box.geo));
    launch(box, c.velocity);
    box.geo.state.angular_velocity = {0, c.spin, 0};
    const float before = cd_geo_penetration(&box.geo, c.start, quat_t::identity(), &other.geo);
    proc.step(0.02f);
    const vec_t p = box.geo.position();
    expect_end(p, c.moves, c.start, c.reached);
    const float after = cd_geo_penetration(&box.geo, p, box.geo.orientation(), &other.geo);
    EXPECT_LE(after, before + 0.02f);
    EXPECT_VEC_NEAR(other.geo.position(), vec_t{}, 1e-3f);
    proc.remove_geom(&box.geo);
    proc.remove_geom(&other.geo);
  }
}

struct Kerb : Solver {
  cd_geo_box_t kerb{{100, 20, 400}, nullptr, -1, -1};  // x 100..200, y 0..20
  void SetUp() override {
    Solver::SetUp();
    kerb.set_position({150, 10, 0});
    ASSERT_TRUE(proc.insert_geom(&kerb));
  }
  void TearDown() override { proc.remove_geom(&kerb); }
};

TEST_F(Kerb, StairHeight25ClimbsA20cmKerbWhenNotRising) {
  struct case_t {
    const char* name;
    float rise;  // cm/s upward
    bool climbs;
  };
  for (const case_t& c : {case_t{"horizontal", 0.0f, true}, case_t{"rising", 100.0f, false}}) {
    SCOPED_TRACE(c.name);
    recorder_t listener;
    mover_t car({40, 40, 40}, {60, 20.5f, 0});  // bottom 0.5 above the ground, front at 80
    car.own(listener);
    car.body.stair_height = 25;
    car.body.step_length = 10.0f;
    ASSERT_TRUE(proc.insert_geom(&car.geo));
    launch(car, {1500, c.rise, 0});  // 30 cm a step: the front reaches the kerb after 20
    cvar_t* verbose = eng::cvar_get("p_verbose");
    ASSERT_TRUE(verbose->set("w"));
    host::log_clear();
    proc.step(0.02f);
    ASSERT_TRUE(verbose->set(""));
    EXPECT_EQ(host::log_contains("stair: success"), c.climbs);
    const vec_t p = car.geo.position();
    if (c.climbs) {
      EXPECT_GT(p.y, 39.9f);  // standing on the kerb top
      EXPECT_LT(p.y, 41.5f);
      EXPECT_GT(p.x, 85.0f);
      EXPECT_EQ(listener.modes, (std::vector<int>{0, 1}));
      EXPECT_VEC_NEAR(listener.normals[1], {0, 1, 0}, 1e-5f);
    } else {
      EXPECT_LT(p.y, 25.0f);
      EXPECT_LE(p.x, 80.0f);
    }
    proc.remove_geom(&car.geo);
  }
}

TEST_F(Physproc, UserClipKeepsTheBodyInPlaceAndReportsNoContacts) {
  recorder_t rec;
  rec.clip = true;
  cd_geo_box_t wall({10, 200, 200}, nullptr, -1, -1);
  wall.set_position({105, 0, 0});
  ASSERT_TRUE(proc.insert_geom(&wall));
  mover_t box({20, 20, 20}, {80, 0, 0});
  box.own(rec);
  ASSERT_TRUE(proc.insert_geom(&box.geo));
  cvar_t* verbose = eng::cvar_get("p_verbose");
  ASSERT_TRUE(verbose->set("d"));
  for (int i = 0; i < 3; ++i) {
    launch(box, {0, 500, 0});
    proc.step(0.02f);
  }
  ASSERT_TRUE(verbose->set(""));
  EXPECT_EQ(rec.clip_calls, 3);
  EXPECT_VEC_NEAR(rec.clip_move, {0, 10, 0}, 1e-4f);
  EXPECT_EQ(box.geo.position().y, 0.0f);
  EXPECT_EQ(box.geo.position().x, 80.0f);
  EXPECT_TRUE(host::log_contains("user clip TRUE tries 1"));
  EXPECT_TRUE(rec.own_contacts.empty());
  proc.remove_geom(&box.geo);
  proc.remove_geom(&wall);
}

// A geometry with a tiny bounding sphere and no primitives.
class speck_t : public cd_geo_t {
 public:
  explicit speck_t(float radius) : sphere{{0, 0, 0}, radius} {
    bounds.set_children(nullptr, nullptr);
    for (int a = 0; a < cd_axes; ++a) {
      bounds.set_lo(a, -radius);
      bounds.set_hi(a, radius);
    }
  }
  aabb_node_t* get_tree(void**) override { return nullptr; }
  void release_tree(void**) override {}
  void get_primitive(cd_primitive_t* pri, bool) override { pri->flags = 0; }
  void apply_rotation(quat_t) override { ++rotations; }
  const aabb_node_t* get_bounds() override { return &bounds; }
  const cd_sphere_t* get_sphere() override { return &sphere; }
  int32_t intersect_segment(const vec_t&, const vec_t&, uint32_t, float*, int32_t) override {
    return 0;
  }
  aabb_node_t bounds{};
  cd_sphere_t sphere;
  int rotations = 0;
};

TEST_F(Physproc, TurningAGeometryWithASphereUnderHalfACentimetreStaysFinite) {
  // Below half a centimetre the rim cannot move by 1 cm: the whole turn is one resolution step.
  struct case_t {
    float radius;
    int least_rotations;
  };
  for (const case_t& c : {case_t{0.3f, 2}, case_t{0.5f, 2}, case_t{0.0f, 2}, case_t{100.0f, 90}}) {
    SCOPED_TRACE(c.radius);
    speck_t speck(c.radius);
    quat_t turned;
    turned.set({0, 1, 0}, 90.0f);
    phys_query_result_t result;
    proc.push_query(&speck, 1.0f, 1.0f, nullptr, nullptr, &result, 0);
    phys_sweep_out_t out{};
    EXPECT_FALSE(
        proc.sweep({{0, 0, 0}, quat_t::identity()}, {{0, 0, 0}, turned}, phys_sweep_pose, &out));
    proc.pop_query();
    EXPECT_FLOAT_EQ(out.pose.orientation.y, turned.y);
    EXPECT_FLOAT_EQ(out.pose.orientation.w, turned.w);
    EXPECT_GE(speck.rotations, c.least_rotations);
  }
}

TEST(Scene, ABoxDroppedOnAMeshFloorComesToRestOnIt) {
  host::log_clear();
  for (float dt : {0.02f, 0.05f, 0.1f}) {
    SCOPED_TRACE(dt);
    physproc_t world;
    mesh_t floor;
    add_floor(floor, -500.0f, -500.0f, 20, 50.0f, 0.0f);
    floor.build();
    ASSERT_TRUE(world.insert_geom(&floor.geo));
    falling_t listener;
    mover_t box({40, 40, 40}, {12.0f, 150.0f, -7.0f});
    box.body.step_length = 10.0f;
    listener.body = &box.body;
    box.geo.owner_item = &listener.item;
    ASSERT_TRUE(world.insert_geom(&box.geo));
    box.geo.state.linear_velocity = {30, 0, -20};
    const int steps = static_cast<int>(std::lround(4.0f / dt));
    float lowest = 1e9f, settled_min = 1e9f, settled_max = -1e9f;
    for (int i = 0; i < steps; ++i) {
      world.step(dt);
      const float y = box.geo.position().y;
      lowest = std::min(lowest, y);
      if (static_cast<float>(i) * dt >= 2.0f) {
        settled_min = std::min(settled_min, y);
        settled_max = std::max(settled_max, y);
      }
    }
    // Never through the floor (half size 20); settled within the sweeps' 1 cm resolution above it
    // (the stair step of height 1 lifts and lands the sliding box again each step), at rest.
    EXPECT_GE(lowest, 19.5f);
    EXPECT_GE(settled_min, 19.5f);
    EXPECT_LE(settled_max, 22.0f);
    const vec_t& v = box.geo.state.linear_velocity;
    EXPECT_LT(v.x * v.x + v.z * v.z, 1.0f);
    world.remove_geom(&box.geo);
    world.remove_geom(&floor.geo);
  }
  EXPECT_FALSE(host::log_contains("ERROR"));
}

}  // namespace
