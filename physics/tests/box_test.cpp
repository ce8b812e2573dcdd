// Box geometry: corners, triangle table, bounds and sphere, rotation, attributes, its own
// triangle and sphere test, and its polyhedron.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "physics/cd_geo_box.h"

namespace {

// Builds boxes from full edge lengths and compares what they report with figures worked out by
// hand or rebuilt from the box's own triangles. A box centres its corners on the origin unless a
// construction transform is given; apply_rotation then turns corners, planes and leaf bounds,
// while the polyhedron stays as built. Queries see the twelve triangles through a single leaf,
// whose bounds are those of the triangles plus 1. The log and the allocation limit are host state
// outside the box, so a test sets them before the call it watches.
TEST(Box, CornersBoundsAndSphereOfASizedBox) {
  cd_geo_box_t box({2, 4, 6}, nullptr, -1, -1);
  EXPECT_EQ(box.kind, cd_kind_box);
  EXPECT_STREQ(box.name, "cd_geo_box_t");
  EXPECT_TRUE(box.shape_flags & cd_shape_pri_collide);
  EXPECT_FALSE(box.rotated());
  // Corners sit at half the edge lengths: 2, 4, 6 gives 1, 2, 3 at corner 6 and the negated point
  // at corner 0.
  EXPECT_VEC_NEAR(box.corners()[6], {1, 2, 3}, 0.0f);
  EXPECT_VEC_NEAR(box.corners()[0], {-1, -2, -3}, 0.0f);
  // Leaf bounds over the triangles, widened by 1 on all five axes.
  void* cookie = nullptr;
  const aabb_node_t* leaf = box.get_tree(&cookie);
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(leaf->is_leaf());
  ASSERT_EQ(leaf->leaf_count(), 12);
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(leaf->leaf_ids()[i], i);
  // Half extents 1, 2, 3 plus 1 give 2, 3, 4; the last two axes come to 2 before the widening.
  const float expected_max[5] = {2, 3, 4, 3, 3};
  const aabb_node_t* bounds = box.get_bounds();
  EXPECT_EQ(bounds->left_child(), nullptr);
  EXPECT_EQ(bounds->right_child(), nullptr);
  for (int a = 0; a < 5; ++a) {
    EXPECT_FLOAT_EQ(leaf->hi(a), expected_max[a]) << "axis " << a;
    EXPECT_FLOAT_EQ(leaf->lo(a), -expected_max[a]) << "axis " << a;
    EXPECT_EQ(bounds->lo(a), leaf->lo(a));
    EXPECT_EQ(bounds->hi(a), leaf->hi(a));
  }
  EXPECT_VEC_NEAR(box.get_sphere()->centre, {0, 0, 0}, 0.0f);
  // The sphere encloses the widened bounds, not the bare corners: 2² + 3² + 4² = 29, and a further
  // 1 goes on top of that root.
  EXPECT_FLOAT_EQ(box.get_sphere()->radius, std::sqrt(29.0f) + 1.0f);
}

// Out of memory for the leaf: the box says so and offers nothing to queries (no tree, empty
// bounds) instead of writing through a null leaf; a later resize makes the leaf.
TEST(Box, ALeafThatCannotBeAllocatedLeavesABoxWithoutPrimitives) {
  host::log_clear();
  // The limit must be in place before the constructor runs, because the leaf is allocated there.
  // Setting it back to 0 lets set_size allocate later.
  host::mem_fail_above(16);
  cd_geo_box_t box({2, 2, 2}, nullptr, -1, -1);
  host::mem_fail_above(0);
  EXPECT_TRUE(host::log_contains("the box's leaf could not be allocated"));
  void* cookie = nullptr;
  EXPECT_EQ(box.get_tree(&cookie), nullptr);
  // A minimum above the maximum is the empty form of bounds.
  EXPECT_GT(box.get_bounds()->lo(0), box.get_bounds()->hi(0));
  // 45 degrees about y. Rotating normally refreshes the leaf's bounds, so it has to cope with
  // having no leaf, and it does not try to allocate one.
  box.apply_rotation({0, 0.38268343f, 0, 0.9238795f});
  EXPECT_EQ(box.get_tree(&cookie), nullptr);
  box.set_size({4, 4, 4}, nullptr, -1, -1);
  const aabb_node_t* leaf = box.get_tree(&cookie);
  ASSERT_NE(leaf, nullptr);
  ASSERT_EQ(leaf->leaf_count(), 12);
  // 4 / 2 + 1 = 3. A box still turned by 45 degrees would reach 2 * sqrt(2) + 1, about 3.83, so
  // resizing without a transform also drops the earlier rotation.
  EXPECT_FLOAT_EQ(box.get_bounds()->hi(0), 3.0f);
}

TEST(Box, EveryTriangleLiesOnItsOutwardFacePlane) {
  cd_geo_box_t box({2, 4, 6}, nullptr, -1, -1);
  for (uint32_t id = 0; id < 12; ++id) {
    SCOPED_TRACE(testing::Message() << "primitive " << id);
    cd_primitive_t pri{};
    pri.id = id;
    pri.flags = cd_pri_vertices | cd_pri_plane | cd_pri_bounds;
    box.get_primitive(&pri, true);
    EXPECT_EQ(pri.type, cd_pri_triangle);
    EXPECT_EQ(pri.vertex_count, 3);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(pri.vertices[k], &box.corners()[cd_geo_box_t::triangle_table[id][k]]);
    // Clockwise from outside: the plane of vertices 0, 2, 1 is the face plane.
    vec4_t wound;
    // A triangle without area has no plane, so the test stops here before comparing an equation
    // that was not computed.
    ASSERT_TRUE(
        points_compute_equation(wound, *pri.vertices[0], *pri.vertices[2], *pri.vertices[1]));
    EXPECT_NEAR(wound.x, pri.plane.x, 1e-6f);
    EXPECT_NEAR(wound.y, pri.plane.y, 1e-6f);
    EXPECT_NEAR(wound.z, pri.plane.z, 1e-6f);
    EXPECT_NEAR(wound.w, pri.plane.w, 1e-5f);
    EXPECT_LT(pri.plane.w, 0.0f);  // the centre lies behind it
  }
  cd_primitive_t top{};
  // Primitive 10 belongs to the +z face. That face lies at 6 / 2 = 3, and since planes satisfy n *
  // p + w = 0, w is -3.
  top.id = 10;
  top.flags = cd_pri_plane;
  box.get_primitive(&top, false);
  EXPECT_EQ(top.plane.x, 0.0f);
  EXPECT_EQ(top.plane.y, 0.0f);
  EXPECT_EQ(top.plane.z, 1.0f);
  EXPECT_EQ(top.plane.w, -3.0f);
}

TEST(Box, QuarterTurnSwapsTheExtentsAndIdentityClearsTheRotation) {
  cd_geo_box_t box({2, 4, 6}, nullptr, -1, -1);
  quat_t turn;
  turn.set({0, 1, 0}, 90.0f);
  box.apply_rotation(turn);
  EXPECT_TRUE(box.rotated());
  const aabb_node_t* b = box.get_bounds();
  // Half extents 1 and 3 trade places between x and z while y keeps 2; with the widening that
  // makes 4, 3 and 2.
  EXPECT_NEAR(b->hi(0), 4.0f, 1e-5f);
  EXPECT_NEAR(b->lo(0), -4.0f, 1e-5f);
  EXPECT_NEAR(b->hi(1), 3.0f, 1e-5f);
  EXPECT_NEAR(b->hi(2), 2.0f, 1e-5f);
  EXPECT_NEAR(b->lo(2), -2.0f, 1e-5f);
  // Face planes turned with the corners: every corner lies on three of them.
  for (int c = 0; c < 8; ++c) {
    int on = 0;
    for (int p = 0; p < 6; ++p) {
      const vec4_t& pl = box.planes()[p];
      float d =
          pl.x * box.corners()[c].x + pl.y * box.corners()[c].y + pl.z * box.corners()[c].z + pl.w;
      // The normals point outwards, so a corner may lie on a plane or behind it but not in front.
      EXPECT_LE(d, 1e-5f);
      on += std::fabs(d) <= 1e-5f;
    }
    // A corner is shared by three faces. The opposite three planes are a full edge away, at least
    // 2 here, so the tolerance cannot count them by mistake.
    EXPECT_EQ(on, 3);
  }
  // A rotation replaces the previous one instead of adding to it. Identity therefore restores the
  // built corners exactly, which the zero tolerance below checks.
  box.apply_rotation(quat_t::identity());
  EXPECT_FALSE(box.rotated());
  EXPECT_VEC_NEAR(box.corners()[6], {1, 2, 3}, 0.0f);
  EXPECT_FLOAT_EQ(box.get_bounds()->hi(0), 2.0f);
}

// The leaf's bounds after a rotation are, to the bit, those grown triangle by triangle from the
// twelve primitives, then widened by 1: every corner counts, also of a flat box and of one moved
// by its construction transform.
TEST(Box, LeafBoundsAfterARotationAreThoseOfItsTriangles) {
  struct case_t {
    vec_t size;
    vec_t axis;
    float degrees;
    bool moved;  // a construction transform that shifts the box
  };
  const case_t cases[] = {
      {{2, 4, 6}, {0, 1, 0}, 0.0f, false},   {{0, 4, 6}, {0, 1, 0}, 0.0f, false},
      {{2, 0, 6}, {1, 0, 0}, 0.0f, false},   {{2, 4, 0}, {0, 0, 1}, 0.0f, true},
      {{2, 4, 6}, {0, 1, 0}, 90.0f, false},  {{3, 5, 7}, {1, 2, 3}, 37.0f, false},
      {{0, 5, 7}, {1, 0, 0}, 180.0f, false}, {{30, 50, 70}, {-2, 1, 0.5f}, 211.0f, true},
  };
  for (const case_t& c : cases) {
    axial_t t;
    t.identity();
    t.translate({10, -5, 0});
    cd_geo_box_t box(c.size, c.moved ? &t : nullptr, -1, -1);
    // The unturned cases use the exact identity rather than a quaternion computed from an angle of
    // 0.
    quat_t turn = quat_t::identity();
    if (c.degrees != 0.0f) turn.set(c.axis, c.degrees);
    box.apply_rotation(turn);
    float lo[cd_axes], hi[cd_axes];
    // Starting from empty bounds lets the first triangle set them, so the origin does not slip
    // into the result of a box that was moved away from it.
    cd_bounds_clear(lo, hi);
    for (uint32_t id = 0; id < 12; ++id) {
      cd_primitive_t pri{};
      pri.id = id;
      pri.flags = cd_pri_bounds;
      box.get_primitive(&pri, true);
      cd_bounds_unite(lo, hi, pri.min, pri.max);
    }
    const aabb_node_t* b = box.get_bounds();
    for (int a = 0; a < cd_axes; ++a) {
      const float want_lo = lo[a] - 1.0f, want_hi = hi[a] + 1.0f;
      // Comparing bytes also tells -0 from +0, which a float comparison treats as equal.
      EXPECT_EQ(std::memcmp(&want_lo, &b->min[a], sizeof want_lo), 0)
          << "axis " << a << " size " << c.size.x << " " << c.size.y << " " << c.size.z << " turn "
          << c.degrees << ": " << want_lo << " against " << b->min[a];
      EXPECT_EQ(std::memcmp(&want_hi, &b->max[a], sizeof want_hi), 0)
          << "axis " << a << " turn " << c.degrees << ": " << want_hi << " against " << b->max[a];
    }
  }
}

TEST(Box, ConstructionTransformPlacesCornersAndPolyhedron) {
  axial_t t;
  t.identity();
  t.translate({10, 0, 0});
  cd_geo_box_t box({2, 2, 2}, &t, -1, -1);
  // A construction transform counts as a rotation even when it only shifts the box.
  EXPECT_TRUE(box.rotated());
  EXPECT_VEC_NEAR(box.corners()[6], {11, 1, 1}, 1e-5f);
  // 10 - 1 for the half extent - 1 for the widening = 8; the upper side is 10 + 1 + 1 = 12.
  EXPECT_NEAR(box.get_bounds()->lo(0), 8.0f, 1e-5f);
  EXPECT_NEAR(box.get_bounds()->hi(0), 12.0f, 1e-5f);
  cd_polyhedron_t* poly = box.get_polyhedron();
  ASSERT_NE(poly, nullptr);
  ASSERT_TRUE(poly->ready());
  EXPECT_VEC_NEAR(poly->get_vertices()[6], {11, 1, 1}, 1e-5f);
  // A rotation turns the corners but leaves the polyhedron in the box's own frame.
  quat_t turn;
  turn.set({0, 1, 0}, 90.0f);
  box.apply_rotation(turn);
  EXPECT_VEC_NEAR(poly->get_vertices()[6], {11, 1, 1}, 1e-5f);
  // The turn is about the geometry's origin, not the centre of the shifted box, so the corner's x
  // of 11 swings over to z. The absolute value leaves the sign open.
  EXPECT_NEAR(std::fabs(box.corners()[6].z), 11.0f, 1e-4f);
}

TEST(Box, PolyhedronIsTheClosedBox) {
  cd_geo_box_t box({2, 4, 6}, nullptr, -1, -1);
  const cd_polyhedron_t& p = *box.get_polyhedron();
  ASSERT_TRUE(p.ready());
  EXPECT_EQ(p.vertices().size(), 8u);
  EXPECT_EQ(p.edges().size(), 12u);
  EXPECT_EQ(p.faces().size(), 6u);
  for (const auto& v : p.vertices()) EXPECT_EQ(v.link_count, 3);
  for (const auto& e : p.edges()) EXPECT_TRUE(e.face_a && e.face_b);
  for (const auto& f : p.faces()) EXPECT_EQ(f.edges.size(), 4u);
  // Resizing reuses the leaf and the records and moves the planes.
  void* cookie = nullptr;
  aabb_node_t* leaf = box.get_tree(&cookie);
  const cd_poly_face_t* bottom = p.first_face();
  box.set_size({4, 8, 12}, nullptr, -1, -1);
  // Resizing rewrites leaf and faces in place, so pointers taken before it stay valid and show the
  // new values.
  EXPECT_EQ(box.get_tree(&cookie), leaf);
  EXPECT_EQ(p.first_face(), bottom);
  // The bottom face moves to y = -8 / 2, which puts w at -4.
  EXPECT_FLOAT_EQ(bottom->plane.w, -4.0f);
}

TEST(Box, MaterialAndUserValueAreAnsweredOnlyWhenGiven) {
  struct {
    int32_t material, user;
  } cases[] = {{-1, -1}, {7, 9}, {0x10005, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "material " << c.material << " user " << c.user);
    cd_geo_box_t box({1, 1, 1}, nullptr, c.material, c.user);
    cd_primitive_t pri{};
    pri.id = 3;
    pri.flags = cd_pri_material | cd_pri_user;
    box.get_primitive(&pri, false);
    // Only the low 16 bits of the material are answered: 0x10005 gives 5. A negative value means
    // none was given, while 0 counts as given.
    EXPECT_EQ(pri.material, c.material < 0 ? -1 : (c.material & 0xffff));
    EXPECT_EQ(pri.user, c.user);
    // A requested flag is cleared when the box has nothing to answer, so callers must look at the
    // flags after the call.
    EXPECT_EQ((pri.flags & cd_pri_material) != 0, c.material >= 0);
    EXPECT_EQ((pri.flags & cd_pri_user) != 0, c.user >= 0);
  }
}

TEST(Box, UnknownPrimitiveIdIsAnsweredEmpty) {
  cd_geo_box_t box({1, 1, 1}, nullptr, -1, -1);
  cd_primitive_t pri{};
  // Valid ids run from 0 to 11, so 12 is the first one past the table.
  pri.id = 12;
  pri.flags = cd_pri_vertices | cd_pri_bounds;
  host::log_clear();
  box.get_primitive(&pri, false);
  EXPECT_EQ(pri.flags, 0u);
  EXPECT_TRUE(host::log_contains("<cd_geo_box_t> error"));
}

TEST(Box, SegmentHitsTheTopFace) {
  cd_geo_box_t box({2, 2, 2}, nullptr, -1, -1);
  float t = -1.0f;
  // Down through the top face (y = 1), primitives 4 and 5.
  int hits = 0;
  for (uint32_t id : {4u, 5u})
    hits += box.intersect_segment({0.2f, 3, 0.1f}, {0, -4, 0}, id, &t, 0);
  // The point x = 0.2, z = 0.1 lies off both diagonals of the square face, so just one of its two
  // triangles is hit.
  EXPECT_EQ(hits, 1);
  // The second vector is the full displacement, not an end point: from y = 3 the face at y = 1 is
  // 2 of 4 units away, hence 0.5.
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_EQ(box.intersect_segment({5, 3, 5}, {0, -4, 0}, 4, &t, 0), 0);
}

// pri_collide: another geometry's primitive given in its own query frame.
struct collide_case_t {
  const char* name;
  uint16_t type;
  vec_t v[3];  // triangle, or centre and (x) radius for a sphere
  bool hit;
};

class BoxCollide : public ::testing::TestWithParam<collide_case_t> {};

TEST_P(BoxCollide, TriangleOrSphere) {
  const collide_case_t& c = GetParam();
  // A box 2 x 2 x 2 turned 45 degrees about y: its corners reach x = +-sqrt(2) on the axes.
  cd_geo_box_t box({2, 2, 2}, nullptr, -1, -1);
  quat_t turn;
  turn.set({0, 1, 0}, 45.0f);
  box.apply_rotation(turn);
  axial_t frames;
  frames.identity();
  cd_primitive_t pri{};
  pri.type = c.type;
  float radius = c.v[1].x;
  pri.vertices[0] = &c.v[0];
  // A sphere passes its radius through the second vertex pointer, which here points at a single
  // float; only that one float may be read through it.
  pri.vertices[1] = c.type == cd_pri_sphere ? reinterpret_cast<const vec_t*>(&radius) : &c.v[1];
  pri.vertices[2] = &c.v[2];
  pri.vertex_count = 3;
  cd_geo_t* out_geo = nullptr;
  uint32_t out_id = 0;
  EXPECT_EQ(box.pri_collide(frames, pri, &out_geo, &out_id), c.hit);
  // The outputs are filled on a miss and for an unknown type too. The box is tested as a whole
  // solid, so no triangle id is named.
  EXPECT_EQ(out_geo, &box);
  EXPECT_EQ(out_id, cd_no_primitive);
}

// Half the diagonal of the 2 x 2 footprint, about 1.414. It stays above the cases because they use
// it during start-up, and definitions in one file are initialised in order.
const float r2 = std::sqrt(2.0f);

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxCollide,
    ::testing::Values(
        collide_case_t{
            "sphere_on_face_radius_zero", cd_pri_sphere, {{0, 1, 0}, {0, 0, 0}, {}}, true},
        collide_case_t{"sphere_just_above", cd_pri_sphere, {{0, 1.5f, 0}, {0.4f, 0, 0}, {}}, false},
        collide_case_t{
            "sphere_at_turned_corner", cd_pri_sphere, {{r2 + 0.1f, 0, 0}, {0.2f, 0, 0}, {}}, true},
        collide_case_t{"sphere_off_unturned_corner",
                       cd_pri_sphere,
                       {{1.1f, 0, 1.1f}, {0.2f, 0, 0}, {}},
                       false},
        collide_case_t{
            "triangle_touching_top", cd_pri_triangle, {{0, 1, 0}, {1, 3, 0}, {0, 3, 1}}, true},
        collide_case_t{
            "triangle_above", cd_pri_triangle, {{0, 1.1f, 0}, {1, 3, 0}, {0, 3, 1}}, false},
        collide_case_t{"triangle_at_turned_corner",
                       cd_pri_triangle,
                       {{r2 - 0.05f, 0, 0}, {3, 0, 1}, {3, 0, -1}},
                       true},
        collide_case_t{"unknown_type", 1, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, false}),
    [](const auto& info) { return info.param.name; });

TEST(Box, UnknownPrimitiveTypeIsLogged) {
  cd_geo_box_t box({2, 2, 2}, nullptr, -1, -1);
  axial_t frames;
  frames.identity();
  cd_primitive_t pri{};
  // The vertex pointers stay null, so the type has to be turned down before a vertex is read.
  pri.type = 3;
  cd_geo_t* out_geo = nullptr;
  uint32_t out_id = 0;
  host::log_clear();
  EXPECT_FALSE(box.pri_collide(frames, pri, &out_geo, &out_id));
  EXPECT_TRUE(host::log_contains("<cd_geo_box_t> pri_collide NOT FULLY IMPLEMENTED!"));
}

}  // namespace
