// Rigid body: thresholds, force accumulation, inertia, integration, damping and impulses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "host/engine/host.h"
#include "physics/phys_listener.h"
#include "physics/rigid_body.h"

namespace {

// A geometry without primitives: enough to carry a body's pose.
class pose_geo_t : public cd_geo_t {
 public:
  // The tests here run no collision, so the tree and primitive calls can stay empty.
  aabb_node_t* get_tree(void**) override { return nullptr; }
  void release_tree(void**) override {}
  void get_primitive(cd_primitive_t*, bool) override {}
  void apply_rotation(quat_t) override { ++rotations; }
  const aabb_node_t* get_bounds() override { return &bounds; }
  const cd_sphere_t* get_sphere() override { return &sphere; }
  int32_t intersect_segment(const vec_t&, const vec_t&, uint32_t, float*, int32_t) override {
    return 0;
  }

  // Counts apply_rotation calls, which lets a test tell whether the body turned its geometry's
  // data.
  int rotations = 0;
  // Zero-filled so that get_bounds and get_sphere have a valid object to point at.
  aabb_node_t bounds{};
  cd_sphere_t sphere{};
};

// geo is declared before body, so the body is destroyed first and lets go of a geometry that still
// exists.
struct RigidBody : ::testing::Test {
  pose_geo_t geo;
  rigid_body_t body;

  void SetUp() override {
    host::log_clear();
    // The mass is set before attaching, so the attach copies it and the tensors into the
    // geometry's state. The position is set afterwards, so it reaches the body's next state as
    // well.
    body.set_box_mass({2.0f, 4.0f, 6.0f}, 12.0f);
    body.attach_geom(&geo);
    geo.set_position({100.0f, 50.0f, -20.0f});
  }
  // One full step: integrate fills the next state from the current one, clear_forces drops the
  // forces so they act for one step, and commit_state hands the next state to the geometry.
  void step(float dt) {
    body.integrate(dt);
    body.clear_forces();
    body.commit_state();
  }
};

TEST_F(RigidBody, ForceAtOrBelowThresholdLeavesTheBodyBitExact) {
  body_state_t before;
  // Copied as raw bytes because memcmp also compares any padding, which an assignment need not
  // carry over.
  std::memcpy(&before, &geo.state, sizeof before);
  // The squared length is 2.5e-7, below the limit of 1e-6. The force at a point on the next line
  // has the same length and must be dropped as well, torque included.
  body.add_force({0.0005f, 0.0f, 0.0f}, nullptr);
  body.add_force_at_point({0.0f, 0.0005f, 0.0f}, nullptr, {1.0f, 0.0f, 0.0f}, &geo);
  EXPECT_TRUE(body.force_flags & rigid_body_t::force_none_pending);
  for (int i = 0; i < 10; ++i) step(0.02f);
  EXPECT_EQ(std::memcmp(&before, &geo.state, sizeof before), 0);
  EXPECT_EQ(geo.rotations, 0);
}

// NaN and infinite inputs are refused: one of them would make the body's state NaN for good
// (a NaN force passes the |F|^2 <= 1e-6 test, which is false for NaN).
TEST_F(RigidBody, InputsThatAreNotFiniteAreRefusedAndLeaveTheBodyBitExact) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  // The lambdas capture nothing, so they convert to plain function pointers; whatever they need
  // comes in through the arguments.
  struct input_case {
    const char* name;
    void (*apply)(rigid_body_t&, cd_geo_t&, float);
  };
  const input_case cases[] = {
      {"force",
       [](rigid_body_t& b, cd_geo_t&, float v) {
         b.add_force({v, 0, 0}, nullptr);
       }},
      {"force at point",
       [](rigid_body_t& b, cd_geo_t& g, float v) {
         b.add_force_at_point({0, 0, v}, nullptr, {1, 0, 0}, &g);
       }},
      {"force at a point that is not finite",
       [](rigid_body_t& b, cd_geo_t& g, float v) {
         b.add_force_at_point({0, 10, 0}, nullptr, {v, 0, 0}, &g);
       }},
      {"impulse",
       [](rigid_body_t& b, cd_geo_t& g, float v) {
         b.apply_impulse_at_point({0, v, 0}, nullptr, {1, 0, 0}, &g);
       }},
      {"position",
       [](rigid_body_t& b, cd_geo_t&, float v) {
         b.set_position({0, v, 0});
       }},
      {"orientation",
       [](rigid_body_t& b, cd_geo_t&, float v) {
         b.set_orientation({0, 0, v, 1});
       }},
      {"rotation",
       [](rigid_body_t& b, cd_geo_t&, float v) {
         b.add_rotation({v, 0, 0, 1});
       }},
  };
  for (const input_case& c : cases) {
    for (float v : {nan, inf, -inf}) {
      // A fresh body and geometry for each input and value, so neither state nor a refusal already
      // logged carries over from the case before.
      pose_geo_t g;
      rigid_body_t b;
      b.set_box_mass({2.0f, 4.0f, 6.0f}, 12.0f);
      b.attach_geom(&g);
      g.set_position({100.0f, 50.0f, -20.0f});
      body_state_t before;
      std::memcpy(&before, &g.state, sizeof before);
      host::log_clear();
      // Applied twice on purpose: both calls must be refused, yet the count below expects a single
      // log line, so a bad input repeated every frame does not flood the log.
      c.apply(b, g, v);
      c.apply(b, g, v);
      EXPECT_TRUE(b.force_flags & rigid_body_t::force_none_pending) << c.name << " " << v;
      b.integrate(0.02f);
      b.clear_forces();
      b.commit_state();
      EXPECT_EQ(std::memcmp(&before, &g.state, sizeof before), 0) << c.name << " " << v;
      int refusals = 0;
      for (const host::log_line& line : host::log_lines())
        refusals += line.text.find("refuses a") != std::string::npos;
      EXPECT_EQ(refusals, 1) << c.name << " " << v;
    }
  }
}

TEST_F(RigidBody, ForceJustAboveThresholdIsIntegrated) {
  body.add_force({0.0011f, 0.0f, 0.0f}, nullptr);  // squared 1.21e-6
  EXPECT_FALSE(body.force_flags & rigid_body_t::force_none_pending);
  step(0.5f);
  EXPECT_FLOAT_EQ(geo.state.linear_velocity.x, 0.0011f / 12.0f * 0.5f);
  // The step used the force up, so the flag is raised again and the next step has nothing to
  // integrate.
  EXPECT_TRUE(body.force_flags & rigid_body_t::force_none_pending);
}

TEST_F(RigidBody, ForcesAtOnePointMergeAndOthersAppend) {
  body.add_force_at_point({0.0f, 10.0f, 0.0f}, &geo, {1.0f, 0.0f, 0.0f}, &geo);
  // This point is 0.0005 from the one before, close enough to merge: the forces add up in one
  // entry. The point at x = -1 further down is 2 away and gets its own.
  body.add_force_at_point({0.0f, 5.0f, 2.0f}, &geo, {1.0f, 0.0f, 0.0005f}, &geo);
  ASSERT_EQ(body.point_forces.size(), 1u);
  EXPECT_FLOAT_EQ(body.point_forces[0].force.y, 15.0f);
  EXPECT_FLOAT_EQ(body.point_forces[0].force.z, 2.0f);
  body.add_force_at_point({0.0f, 1.0f, 0.0f}, &geo, {-1.0f, 0.0f, 0.0f}, &geo);
  EXPECT_EQ(body.point_forces.size(), 2u);
  // The linear part goes to the accumulator; the torque is the sum of r x F.
  EXPECT_FLOAT_EQ(body.force.y, 16.0f);
  vec_t t;
  body.get_total_torque(t);
  // Entry one gives (1, 0, 0) x (0, 15, 2) = (0, -2, 15) and entry two (-1, 0, 0) x (0, 1, 0) =
  // (0, 0, -1), so z is 14 and y is -2.
  EXPECT_FLOAT_EQ(t.z, 15.0f - 1.0f);
  EXPECT_FLOAT_EQ(t.y, -2.0f);
}

TEST_F(RigidBody, PointInWorldIsTakenRelativeToTheBodyInItsFrame) {
  quat_t q;
  q.set({0.0f, 1.0f, 0.0f}, 90.0f);
  geo.set_orientation(q);
  // Gives the next state the turned pose too, so the conversion sees the same rotation whichever
  // state it reads.
  body.next = geo.state;
  // A world point 1 cm along world x from the body is, in the body frame, the image of world x.
  body.add_force_at_point({0.0f, 10.0f, 0.0f}, nullptr,
                          geo.state.position + vec_t{1.0f, 0.0f, 0.0f}, nullptr);
  ASSERT_EQ(body.point_forces.size(), 1u);
  // A null frame means world space, so the offset from the body has to go through the inverse
  // rotation. Leaving it out would keep the point at (1, 0, 0) despite the quarter turn.
  const vec_t expect = mult_normal_matrix(geo.state.inverse_rotation, {1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(body.point_forces[0].point.x, expect.x, 1e-6f);
  EXPECT_NEAR(body.point_forces[0].point.z, expect.z, 1e-6f);
}

TEST_F(RigidBody, BoxInertiaIsTheSolidBoxDiagonal) {
  // m / 12 = 1: (16 + 36), (4 + 36), (4 + 16).
  const float expect[3] = {52.0f, 40.0f, 20.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(body.inertia.m[i][i], expect[i]) << i;
    EXPECT_FLOAT_EQ(body.inverse_inertia.m[i][i], 1.0f / expect[i]) << i;
    EXPECT_FLOAT_EQ(geo.state.inertia.m[i][i], expect[i]) << "copied on attach";
  }
  // The tensor sits in a matrix with a fourth row, whose diagonal element stays 0 and not the 1 of
  // an identity.
  EXPECT_FLOAT_EQ(body.inertia.m[3][3], 0.0f);
  EXPECT_FLOAT_EQ(body.inertia.m[0][1], 0.0f);
  EXPECT_FLOAT_EQ(body.inverse_mass, 1.0f / 12.0f);
  EXPECT_FLOAT_EQ(geo.state.inverse_mass, 1.0f / 12.0f);
}

TEST_F(RigidBody, AngularVelocityDecaysByNineTenthsPerSecond) {
  geo.state.angular_velocity = {0.0f, 2.0f, 0.0f};
  // 50 steps of 0.02 make one second, so 2.0 falls to 2.0 * 0.9 = 1.8. The spin is about a
  // principal axis, so its direction stays put.
  for (int i = 0; i < 50; ++i) step(0.02f);
  EXPECT_NEAR(geo.state.angular_velocity.y, 1.8f, 1e-5f);
  EXPECT_GT(geo.rotations, 0) << "the turning body re-bakes its geometry";
  // The orientation turned about y by roughly the integral of the angular velocity.
  const float angle =
      2.0f * std::atan2(std::fabs(geo.state.orientation.y), geo.state.orientation.w);
  // The integral of 2 * 0.9^t over one second is 0.2 / 0.10536, about 1.898 radians. The tolerance
  // leaves room for the error of stepping; the fabs above accepts either sense of rotation.
  EXPECT_NEAR(angle, 2.0f * (1.0f - 0.9f) / -std::log(0.9f), 0.02f);
}

TEST_F(RigidBody, ConstantForceAcceleratesWithExplicitEuler) {
  const vec_t start = geo.state.position;
  // Cleared here so that a set flag can come from nothing but the steps below.
  geo.moved = 0;
  body.add_force({120.0f, 0.0f, 0.0f}, nullptr);
  step(0.1f);
  // 120 / 12 * 0.1 = 1. The position uses the velocity from before the step, so it moves one step
  // later, by 1 * 0.1.
  EXPECT_FLOAT_EQ(geo.state.linear_velocity.x, 1.0f);
  EXPECT_EQ(geo.state.position, start) << "the first step moves with the old velocity";
  EXPECT_FALSE(geo.moved);
  step(0.1f);
  EXPECT_FLOAT_EQ(geo.state.position.x, start.x + 0.1f);
  EXPECT_TRUE(geo.moved);
}

TEST_F(RigidBody, ImpulseBetweenIntegrateAndCommitChangesTheNextState) {
  body.add_force({0.0f, -981.0f * 12.0f, 0.0f}, nullptr);
  body.integrate(0.02f);
  const vec_t current_velocity = geo.state.linear_velocity;
  const vec_t next_velocity = body.next.linear_velocity;
  // The point is the body's own next position, so the impulse passes through the centre and adds
  // no spin: 24 / 12 = 2 in y. Between integrate and commit it must land in the next state, since
  // the commit would overwrite a change made to the current one.
  body.apply_impulse_at_point({0.0f, 24.0f, 0.0f}, nullptr, body.next.position, nullptr);
  EXPECT_EQ(geo.state.linear_velocity, current_velocity);
  EXPECT_FLOAT_EQ(body.next.linear_velocity.y, next_velocity.y + 2.0f);
  body.clear_forces();
  body.commit_state();
  // Off-centre, on the current state: spins about z.
  body.apply_impulse_at_point({0.0f, 20.0f, 0.0f}, nullptr, {1.0f, 0.0f, 0.0f}, &geo);
  // r x J = (1, 0, 0) x (0, 20, 0) = (0, 0, 20), divided by the inertia of 20 about z, gives 1
  // radian per second.
  EXPECT_FLOAT_EQ(geo.state.angular_velocity.z, 20.0f / 20.0f);
  vec_t v;
  body.get_point_velocity({1.0f, 0.0f, 0.0f}, v);
  // The spin adds w x r = (0, 0, 1) x (1, 0, 0) = (0, 1, 0) to the linear velocity.
  EXPECT_FLOAT_EQ(v.y, geo.state.linear_velocity.y + 1.0f);
}

// A bound body whose mass changes hands the new mass and tensors to the state it moves, which the
// contact impulses read; set_mass alone keeps the tensors.
TEST_F(RigidBody, NewMassReachesTheBoundStateWithTheBoxInertia) {
  body.set_box_mass({2.0f, 4.0f, 6.0f}, 48.0f);
  EXPECT_FLOAT_EQ(geo.state.inverse_mass, 1.0f / 48.0f);
  // Solid box of 48: m/12 (h^2 + d^2) = 4 (16 + 36) about x.
  EXPECT_FLOAT_EQ(geo.state.inertia.m[0][0], 208.0f);
  EXPECT_FLOAT_EQ(geo.state.inverse_inertia.m[0][0], 1.0f / 208.0f);
  // The body has not been turned, so its world tensor equals the one in its own frame.
  EXPECT_FLOAT_EQ(geo.state.world_inverse_inertia.m[1][1], body.inverse_inertia.m[1][1]);
  body.set_mass(96.0f);
  EXPECT_FLOAT_EQ(geo.state.inverse_mass, 1.0f / 96.0f);
  // Still the tensor for a mass of 48: after set_mass the linear and angular response no longer
  // belong to the same mass unless set_box_mass is called.
  EXPECT_FLOAT_EQ(geo.state.inertia.m[0][0], 208.0f);
  // The next step integrates with the new mass.
  body.add_force({96.0f, 0.0f, 0.0f}, nullptr);
  step(0.5f);
  EXPECT_FLOAT_EQ(geo.state.linear_velocity.x, 0.5f);
}

// The flat box has a valid mass of 5 and may still move but not spin; the zero and negative masses
// may do neither. Dividing by those values would put infinities or NaN into the state.
TEST(RigidBodyMass, NonPositiveMassOrFlatBoxIsImmovableNotInfinite) {
  struct mass_case {
    vec_t size;
    float mass;
  } cases[] = {{{0.0f, 0.0f, 0.0f}, 5.0f}, {{1.0f, 1.0f, 1.0f}, 0.0f}, {{1.0f, 1.0f, 1.0f}, -3.0f}};
  for (const auto& c : cases) {
    host::log_clear();
    pose_geo_t geo;
    rigid_body_t body;
    body.set_box_mass(c.size, c.mass);
    body.attach_geom(&geo);
    EXPECT_TRUE(host::log_contains("<rigid_body_t>")) << c.mass;
    body.add_force({100.0f, 0.0f, 0.0f}, nullptr);
    body.add_force_at_point({0.0f, 100.0f, 0.0f}, nullptr, {5.0f, 0.0f, 0.0f}, nullptr);
    body.apply_impulse_at_point({0.0f, 100.0f, 0.0f}, nullptr, {5.0f, 0.0f, 0.0f}, nullptr);
    body.integrate(0.02f);
    body.commit_state();
    // Reads the state's leading 13 floats by address, so a change to the order of the fields in
    // body_state_t changes what this loop covers.
    const float* f = reinterpret_cast<const float*>(&geo.state);
    for (int i = 0; i < 13; ++i) EXPECT_TRUE(std::isfinite(f[i])) << i;
    // The flat box is left out here because its mass is positive and the forces do accelerate it.
    if (c.mass <= 0.0f) {
      EXPECT_EQ(body.inverse_mass, 0.0f);
      EXPECT_EQ(geo.state.linear_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
    }
    EXPECT_EQ(geo.state.angular_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  }
}

TEST(RigidBodyAttach, GeometryAndBodyForgetEachOther) {
  // The body outlives the geometry in this half, so the end of the inner scope must clear the
  // body's pointers to it.
  rigid_body_t body;
  {
    pose_geo_t geo;
    body.attach_geom(&geo);
    EXPECT_EQ(geo.body, &body);
    EXPECT_EQ(body.current, &geo.state);
    geo.set_position({1.0f, 2.0f, 3.0f});
    // A position set through the geometry reaches the next state too; otherwise the next commit
    // would move the body back.
    EXPECT_EQ(body.next.position, (vec_t{1.0f, 2.0f, 3.0f}));
  }
  EXPECT_EQ(body.geo, nullptr);
  EXPECT_EQ(body.current, nullptr);
  pose_geo_t other;
  {
    // The other way round: here the geometry outlives the body, and its back pointer must be
    // cleared.
    rigid_body_t short_lived;
    short_lived.attach_geom(&other);
  }
  EXPECT_EQ(other.body, nullptr);
}

// An entity with a listener that pushes up with a force in its add_forces.
struct pushing_entity_t {
  // Notes the geometry's position at the time of the call, which shows the test which state was
  // visible to the callback.
  struct listener_t : phys_listener_t {
    void add_forces() override {
      ++calls;
      seen_position = geo->state.position;
      body->add_force({0.0f, 600.0f, 0.0f}, nullptr);
    }
    int calls = 0;
    vec_t seen_position{};
    cd_geo_t* geo = nullptr;
    rigid_body_t* body = nullptr;
  };
  // Pushes the listener away from the start of the entity, so its offset is not zero and a lookup
  // that ignores the offset would miss it.
  int before = 0;
  listener_t listener;
};

TEST_F(RigidBody, AddForcesSeesTheEvaluatedStateAndFeedsTheCallbackAccumulator) {
  pushing_entity_t entity;
  entity.listener.flags = phys_listener_t::flag_add_forces;
  entity.listener.geo = &geo;
  entity.listener.body = &body;
  ci_manager_t manager{7};
  c_item_t item{};
  // The item is marked as loaded and as following a stamp, and carries the same 7 the manager was
  // built with, so that it passes as alive when the body looks for its listener.
  item.flags = ci_flag_loaded | ci_flag_follows_stamp;
  item.stamp = 7;
  item.manager = &manager;
  item.object = &entity;
  geo.owner_item = &item;
  // The listener is found as the item's object plus this many bytes, so the offset must be
  // measured from the entity itself.
  geo.listener_offset = static_cast<int32_t>(reinterpret_cast<char*>(&entity.listener) -
                                             reinterpret_cast<char*>(&entity));

  body_state_t evaluated = geo.state;
  // Differs from the geometry's own position, so the callback reveals whether it saw the evaluated
  // state or the stored one.
  evaluated.position = {1.0f, 2.0f, 3.0f};
  body_state_t d;
  body.compute_derivative(evaluated, d);
  EXPECT_EQ(entity.listener.calls, 1);
  EXPECT_EQ(entity.listener.seen_position, (vec_t{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(geo.state.position, (vec_t{100.0f, 50.0f, -20.0f})) << "own state restored";
  // In a derivative this field holds the acceleration: 600 / 12 = 50.
  EXPECT_FLOAT_EQ(d.linear_velocity.y, 50.0f);
  // A push left in the accumulator would be added again at the next evaluation. The force must not
  // end up in the body's ordinary one either.
  EXPECT_EQ(body.callback_force, (vec_t{0.0f, 0.0f, 0.0f})) << "zeroed after use";
  EXPECT_EQ(body.force, (vec_t{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(item.ref_count, 0u) << "item released after the call";

  // Without the flag the listener is skipped, so the call count stays at 1.
  entity.listener.flags = 0;
  body.compute_derivative(evaluated, d);
  EXPECT_EQ(entity.listener.calls, 1);
  // The item is a local that dies before the fixture's geometry, so the link is cut here and the
  // geometry is not left with a dangling pointer.
  geo.owner_item = nullptr;
}

}  // namespace

namespace {

quat_t about(const vec_t& axis, float degrees) {
  quat_t q;
  q.set(axis, degrees);
  return q;
}

// The sign of the dot product picks whichever of b and -b is nearer to a, so a sign flip alone
// does not fail the comparison.
void expect_quat_near(const quat_t& a, const quat_t& b, float tolerance) {
  // q and -q are one rotation.
  const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, sign * b.x, tolerance);
  EXPECT_NEAR(a.y, sign * b.y, tolerance);
  EXPECT_NEAR(a.z, sign * b.z, tolerance);
  EXPECT_NEAR(a.w, sign * b.w, tolerance);
}

TEST_F(RigidBody, AddRotationComposesOnTheOuterSideAndStaysUnit) {
  const quat_t yaw = about({0, 1, 0}, 90.0f);
  const quat_t pitch = about({1, 0, 0}, 30.0f);
  body.add_rotation(yaw);
  // Not of unit length on purpose: the pending rotation is normalised.
  body.add_rotation({pitch.x * 3.0f, pitch.y * 3.0f, pitch.z * 3.0f, pitch.w * 3.0f});
  // The later rotation stands on the left of the product, so it acts on what the earlier one has
  // already turned.
  expect_quat_near(body.rotation_delta, pitch * yaw, 1e-6f);
  const quat_t& d = body.rotation_delta;
  EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w, 1.0f, 1e-6f);
  // Yaw first, then pitch: forward turns to -x and stays there under a pitch about x.
  const vec_t turned = quat_rotate(d, {0.0f, 0.0f, -1.0f});
  EXPECT_NEAR(turned.x, -1.0f, 1e-5f);
  // This tells the two orders apart: pitching by 30 degrees before the yaw would leave forward
  // with a y of magnitude 0.5.
  EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
  EXPECT_NEAR(turned.z, 0.0f, 1e-5f);
}

TEST_F(RigidBody, SetOrientationRebuildsBothStatesAndTheWorldInertia) {
  geo.moved = 0;
  // Attaching and placing the geometry may already have turned its data, so the test compares
  // against this count and not against zero.
  const int rotations = geo.rotations;
  // Twice the length of a unit quaternion for 90 degrees about y: normalised on the way in.
  const quat_t q = about({0, 1, 0}, 90.0f);
  body.set_orientation({q.x * 2.0f, q.y * 2.0f, q.z * 2.0f, q.w * 2.0f});
  for (const body_state_t* s : {&body.next, &geo.state}) {
    expect_quat_near(s->orientation, q, 1e-6f);
    // Body inertia diagonal (52, 40, 20): turned a quarter about y, x and z swap places.
    EXPECT_NEAR(s->world_inertia.m[0][0], 20.0f, 1e-4f);
    // Turning about y leaves the inertia about y as it was.
    EXPECT_NEAR(s->world_inertia.m[1][1], 40.0f, 1e-4f);
    EXPECT_NEAR(s->world_inertia.m[2][2], 52.0f, 1e-4f);
    EXPECT_NEAR(s->world_inverse_inertia.m[0][0], 1.0f / 20.0f, 1e-6f);
    EXPECT_NEAR(s->world_inverse_inertia.m[2][2], 1.0f / 52.0f, 1e-6f);
    // A positive quarter turn about y takes x to -z, which also fixes the sense of rotation.
    const vec_t x = mult_normal_matrix(s->rotation, {1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(x.z, -1.0f, 1e-5f) << "the rotation matrix follows";
  }
  EXPECT_TRUE(geo.moved);
  EXPECT_EQ(geo.rotations, rotations + 1) << "the geometry's data is turned with it";
}

TEST_F(RigidBody, SetPositionMovesBothStatesAndMarksTheGeometry) {
  geo.moved = 0;
  body.set_position({5.0f, 6.0f, 7.0f});
  EXPECT_EQ(body.next.position, (vec_t{5.0f, 6.0f, 7.0f}));
  EXPECT_EQ(geo.state.position, (vec_t{5.0f, 6.0f, 7.0f}));
  EXPECT_TRUE(geo.moved);
  // A step without forces or velocity keeps the teleported pose exactly.
  step(0.02f);
  // Compared exactly: with nothing pending and no velocity, the step must not add even a rounding
  // error.
  EXPECT_EQ(geo.state.position, (vec_t{5.0f, 6.0f, 7.0f}));
}

// No geometry is attached, so both calls must do without a current state; the new pose waits in
// the next state.
TEST(RigidBodyUnbound, TeleportsWithoutAGeometryOnlyChangeTheNextState) {
  rigid_body_t body;
  body.set_position({1.0f, 2.0f, 3.0f});
  body.set_orientation(about({0, 0, 1}, 45.0f));
  EXPECT_EQ(body.next.position, (vec_t{1.0f, 2.0f, 3.0f}));
  expect_quat_near(body.next.orientation, about({0, 0, 1}, 45.0f), 1e-6f);
}

}  // namespace
