// Primitive intersection tests at their tolerances.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "physics/primitives.h"

namespace {

// Probes the triangle, box, sphere and segment intersection functions at the edges of their
// tolerances, where touching, coplanar, parallel and degenerate input decides the answer. The
// triangle pairs and the triangle-box cases are tables of named rows run through parameterised
// tests, while the sphere and segment rules are called directly. The segment function is also held
// against a plain branching version of its formula, over hand-picked cases and seeded random ones,
// comparing both the answer and the bits of the parameter it writes.
struct tri_t {
  vec_t a, b, c;
};

// One expected answer serves both argument orders, so a row must describe a relation that does not
// depend on which triangle comes first.
struct tri_tri_case_t {
  const char* name;
  tri_t v, u;
  bool overlap;
};

class tri_tri : public ::testing::TestWithParam<tri_tri_case_t> {};

// Runs every row twice with the triangles exchanged; an answer that depends on which triangle's
// plane is tried first fails in one of the two calls.
TEST_P(tri_tri, overlap_both_ways) {
  const auto& c = GetParam();
  EXPECT_EQ(tri_tri_overlap(c.v.a, c.v.b, c.v.c, c.u.a, c.u.b, c.u.c), c.overlap) << c.name;
  EXPECT_EQ(tri_tri_overlap(c.u.a, c.u.b, c.u.c, c.v.a, c.v.b, c.v.c), c.overlap)
      << c.name << " swapped";
}

// Lies in the plane y = 0 with its right angle at the origin, so a point of that plane is inside
// when x >= 0, z >= 0 and x + z <= 1.
const tri_t ground{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};

// The rows 1e-7 and 1e-3 above the ground bracket the distance at which two triangles still count
// as coplanar. "piercing" cuts y = 0 from (0.2, 0.2) to (0.3, 0.25) in x and z, inside the ground
// triangle; "crossing_plane_beside" cuts it from x = 2 to 2.5 at z = 2, where x + z is at least 4.
INSTANTIATE_TEST_SUITE_P(
    cases, tri_tri,
    ::testing::Values(
        tri_tri_case_t{"shared_edge_other_plane", ground, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, true},
        tri_tri_case_t{"coplanar_touching_vertex", ground, {{1, 0, 0}, {2, 0, 0}, {1, 0, 1}}, true},
        tri_tri_case_t{"coplanar_1e-7_apart",
                       ground,
                       {{0.2f, 1e-7f, 0.2f}, {0.6f, 1e-7f, 0.2f}, {0.2f, 1e-7f, 0.6f}},
                       true},
        tri_tri_case_t{"parallel_1e-3_apart",
                       ground,
                       {{0.2f, 1e-3f, 0.2f}, {0.6f, 1e-3f, 0.2f}, {0.2f, 1e-3f, 0.6f}},
                       false},
        tri_tri_case_t{"coplanar_disjoint", ground, {{2, 0, 2}, {3, 0, 2}, {2, 0, 3}}, false},
        tri_tri_case_t{"coplanar_contained",
                       ground,
                       {{0.1f, 0, 0.1f}, {0.3f, 0, 0.1f}, {0.1f, 0, 0.3f}},
                       true},
        tri_tri_case_t{
            "piercing", ground, {{0.2f, -1, 0.2f}, {0.2f, 1, 0.2f}, {0.4f, 1, 0.3f}}, true},
        tri_tri_case_t{"crossing_plane_beside", ground, {{2, -1, 2}, {2, 1, 2}, {3, 1, 2}}, false},
        tri_tri_case_t{"all_above", ground, {{0, 1, 0}, {1, 1, 0}, {0, 2, 1}}, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest accepts letters, digits and underscores in parameter names, so
      // "coplanar_1e-7_apart" becomes "coplanar_1e_7_apart". Names must stay unique after this.
      // The cast is needed because isalnum is undefined for negative char values.
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

struct tri_box_case_t {
  const char* name;
  tri_t t;
  bool overlap;
};

class tri_box : public ::testing::TestWithParam<tri_box_case_t> {};

// The box is centred on the origin and reaches 1, 2 and 3 along x, y and z. Three different half
// extents make a mix-up of axes show.
TEST_P(tri_box, against_unit_half_extents) {
  const auto& c = GetParam();
  EXPECT_EQ(tri_box_overlap({1, 2, 3}, c.t.a, c.t.b, c.t.c), c.overlap) << c.name;
}

// The last three rows follow from the triangle's plane. Beside the edge it is x/2.5 + y/3.5 = 1,
// and the box edge (1, 2) gives 0.97, just short. Beside the corner, (1, 2, 3) in x/4 + y/7 + z/10
// gives 0.84, a miss; in x/3 + y/3 + z/5 it gives 1.6, so the corner is cut off.
INSTANTIATE_TEST_SUITE_P(
    cases, tri_box,
    ::testing::Values(
        tri_box_case_t{"in_face_plane", {{-5, -5, 3}, {5, -5, 3}, {0, 5, 3}}, true},
        tri_box_case_t{"just_beyond_face", {{-5, -5, 3.01f}, {5, -5, 3.01f}, {0, 5, 3.01f}}, false},
        tri_box_case_t{"inside", {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}}, true},
        tri_box_case_t{"large_through", {{-100, 0, -100}, {100, 0, -100}, {0, 0, 100}}, true},
        // Across a box edge, its bounds overlapping the box on every axis.
        tri_box_case_t{"beside_box_edge", {{2.5f, 0, 0}, {0, 3.5f, 0}, {0, 3.5f, 1}}, false},
        tri_box_case_t{"beside_box_corner", {{4, 0, 0}, {0, 7, 0}, {0, 0, 10}}, false},
        tri_box_case_t{"cutting_box_corner", {{3, 0, 0}, {0, 3, 0}, {0, 0, 5}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(primitives, tri_sphere_touching_rules) {
  // A right triangle in y = 0 with legs of 10, so distances can be read off the coordinates. The
  // centre (8, 0, 8) used below is 6 / sqrt(2), about 4.24, from the long edge, well over its
  // radius of 1.
  const vec_t a{0, 0, 0}, b{10, 0, 0}, c{0, 0, 10};
  // Touching a vertex exactly overlaps.
  EXPECT_TRUE(tri_sphere_overlap(a, b, c, {-2, 0, 0}, 2.0f));
  // Beyond the far end of edge A->B at exactly r: the edge step says no, the vertex step of B yes.
  EXPECT_TRUE(tri_sphere_overlap(a, b, c, {12, 0, 0}, 2.0f));
  EXPECT_FALSE(tri_sphere_overlap(a, b, c, {12.01f, 0, 0}, 2.0f));
  // Near the middle of an edge, off the plane.
  EXPECT_TRUE(tri_sphere_overlap(a, b, c, {5, 1, -1}, 1.5f));
  // Above the face: the plane step.
  EXPECT_TRUE(tri_sphere_overlap(a, b, c, {2, 1.9f, 2}, 2.0f));
  EXPECT_FALSE(tri_sphere_overlap(a, b, c, {2, 2.1f, 2}, 2.0f));
  // Beside the triangle in its plane, far from every edge.
  EXPECT_FALSE(tri_sphere_overlap(a, b, c, {8, 0, 8}, 1.0f));
  // A degenerate triangle answers from its edges and vertices only.
  EXPECT_FALSE(tri_sphere_overlap(a, a, a, {0, 5, 0}, 1.0f));
}

TEST(primitives, spheres_touching_do_not_overlap) {
  // The centres are 2 apart and the radii add up to 2. Exact contact is no overlap here, the
  // opposite of the triangle-sphere rule above.
  EXPECT_FALSE(spheres_overlap({0, 0, 0}, 1.0f, {2, 0, 0}, 1.0f));
  EXPECT_TRUE(spheres_overlap({0, 0, 0}, 1.0f, {1.999f, 0, 0}, 1.0f));
}

TEST(primitives, segment_triangle) {
  const vec_t a{0, 0, 0}, b{10, 0, 0}, c{0, 0, 10};
  float t = -1;
  // Ends exactly on the triangle, from either side.
  EXPECT_TRUE(segment_tri_intersect(a, b, c, {2, 5, 2}, {0, -5, 0}, t));
  // The parameter is a fraction of the direction vector, and the end point at 1 still counts as a
  // hit.
  EXPECT_FLOAT_EQ(t, 1.0f);
  EXPECT_TRUE(segment_tri_intersect(a, b, c, {2, -5, 2}, {0, 5, 0}, t));
  EXPECT_FLOAT_EQ(t, 1.0f);
  // Parallel, even when lying in the plane.
  EXPECT_FALSE(segment_tri_intersect(a, b, c, {-1, 0, 2}, {20, 0, 0}, t));
  EXPECT_FALSE(segment_tri_intersect(a, b, c, {-1, 1, 2}, {20, 0, 0}, t));
  // Too short: the parameter is still written.
  t = -1;
  EXPECT_FALSE(segment_tri_intersect(a, b, c, {2, 5, 2}, {0, -1, 0}, t));
  // The plane is 5 away and the segment 1 long, hence 5. A caller must go by the return value,
  // since a written parameter does not mean a hit.
  EXPECT_FLOAT_EQ(t, 5.0f);
  // Outside the triangle: miss.
  EXPECT_FALSE(segment_tri_intersect(a, b, c, {8, 5, 8}, {0, -10, 0}, t));
}

// The segment test written as a chain of tests, as its formula reads: the test compiled without
// branches must answer the same and write the same parameter bits, or none, in every case.
bool segment_tri_plain(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& o,
                       const vec_t& d, float& t) {
  const vec_t e1 = b - a, e2 = c - a;
  const vec_t p = vec_cross(d, e2);
  const float det = vec_dot(e1, p);
  const vec_t s = o - a;
  const vec_t q = vec_cross(s, e1);
  const float u = vec_dot(s, p);
  const float v = vec_dot(d, q);
  // u and v stay scaled by det, which saves dividing before the inside test but makes every
  // comparison flip with its sign. "through the middle" has det = -1000, u = -200 and v = -200:
  // inside, as u + v = -400 is not below -1000.
  if (det > 1e-6f) {
    if (u < 0.0f || u > det || v < 0.0f || u + v > det) return false;
  } else if (det < -1e-6f) {
    if (u > 0.0f || u < det || v > 0.0f || u + v < det) return false;
  } else {
    // A NaN determinant fails both comparisons above and ends here too, leaving t untouched.
    return false;
  }
  // Written before the range check, so a segment that is too short still reports its parameter. A
  // NaN start also gets here, because comparisons with NaN are false: t becomes NaN and the range
  // check answers no.
  t = vec_dot(e2, q) / det;
  return t >= 0.0f && t <= 1.0f;
}

TEST(primitives, segment_triangle_answers_as_its_formula_reads) {
  struct case_t {
    const char* name;
    vec_t a, b, c, o, d;
  };
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Hits on a vertex or an edge come in pairs, from above and from below, so that both signs of
  // the determinant meet u = 0, v = 0 or u + v = det exactly.
  std::vector<case_t> cases = {
      {"through the middle", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {2, 5, 2}, {0, -10, 0}},
      {"from below", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {2, -5, 2}, {0, 10, 0}},
      {"on a vertex", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {0, 5, 0}, {0, -10, 0}},
      {"on a vertex from below", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {0, -5, 0}, {0, 10, 0}},
      {"on the long edge", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {5, 5, 5}, {0, -10, 0}},
      {"on the long edge from below", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {5, -5, 5}, {0, 10, 0}},
      {"on the x edge", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {5, 5, 0}, {0, -10, 0}},
      {"on the x edge from below", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {5, -5, 0}, {0, 10, 0}},
      {"on the z edge", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {0, 5, 5}, {0, -10, 0}},
      {"on the z edge from below", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {0, -5, 5}, {0, 10, 0}},
      {"just outside the long edge",
       {0, 0, 0},
       {10, 0, 0},
       {0, 0, 10},
       {5.001f, 5, 5},
       {0, -10, 0}},
      {"ends on the plane", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {2, 5, 2}, {0, -5, 0}},
      {"stops short", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {2, 5, 2}, {0, -1, 0}},
      {"starts behind", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {2, -1, 2}, {0, -5, 0}},
      {"parallel in the plane", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {-1, 0, 2}, {20, 0, 0}},
      // det = 1e-6 exactly: parallel.
      {"at the parallel limit",
       {0, 0, 0},
       {1, 0, 0},
       {0, 0, 1},
       {0.2f, -5e-7f, 0.2f},
       {0, 1e-6f, 0}},
      {"almost parallel", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {1, 1e-9f, 1}, {5, -1e-8f, 5}},
      {"degenerate triangle", {0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {5, 5, 0}, {0, -10, 0}},
      {"NaN start", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {nan, 5, 2}, {0, -10, 0}},
      {"NaN direction", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {2, 5, 2}, {0, nan, 0}},
      {"NaN vertex", {0, nan, 0}, {10, 0, 0}, {0, 0, 10}, {2, 5, 2}, {0, -10, 0}},
      {"infinite direction", {0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {2, 5, 2}, {0, -inf, 0}},
      {"negative zeros",
       {-0.0f, 0, -0.0f},
       {10, -0.0f, 0},
       {0, 0, 10},
       {0, 5, -0.0f},
       {-0.0f, -5, 0}},
  };
  // Random cases around one triangle, most near its edges and plane.
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
  for (int i = 0; i < 20000; ++i) {
    // Heights are scaled to -2..2 while the segments below run up to 40 in y, so many of them
    // cross the plane. Braces evaluate left to right, which fixes the order of the draws.
    const vec_t a{coord(rng), coord(rng) * 0.1f, coord(rng)};
    const vec_t b{coord(rng), coord(rng) * 0.1f, coord(rng)};
    const vec_t c{coord(rng), coord(rng) * 0.1f, coord(rng)};
    const vec_t o{coord(rng), coord(rng), coord(rng)};
    const vec_t d{coord(rng) * 0.2f, coord(rng) * 2.0f, coord(rng) * 0.2f};
    cases.push_back({"random", a, b, c, o, d});
  }
  int hits = 0;
  for (const case_t& k : cases) {
    // Both parameters start from the same bits, so a function that writes t where the formula
    // leaves it alone is caught.
    float expected_t = std::bit_cast<float>(0x7fc01234u), t = expected_t;
    const bool expected = segment_tri_plain(k.a, k.b, k.c, k.o, k.d, expected_t);
    EXPECT_EQ(segment_tri_intersect(k.a, k.b, k.c, k.o, k.d, t), expected) << k.name;
    // Compared as integers because a NaN does not equal itself, and 0.0 equals -0.0 as a float.
    EXPECT_EQ(std::bit_cast<uint32_t>(t), std::bit_cast<uint32_t>(expected_t)) << k.name;
    hits += expected;
  }
  EXPECT_GT(hits, 300);  // the random cases reach both answers
}

}  // namespace
