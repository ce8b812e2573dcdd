// Host math: angle conventions, quaternion and matrix agreement, matrix pairs, planes, curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/math.h"
#include "host/testkit/test_support.h"

namespace {

void expect_matrix_near(const mat_sq_t& a, const mat_sq_t& b, float tol) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << r << "," << c;
}

vec_t normalized(const vec_t& v) { return v * (1.0f / std::sqrt(vec_len_sq(v))); }

TEST(host_math, angle_triples_are_degrees_by_axis) {
  // Yaw 90 turns forward (-z) to the left (-x); pitch 90 lifts it to +y; roll 90 turns +x to +y.
  EXPECT_VEC_NEAR(normal_rotate({0, 0, -1}, vec_t{0, 90, 0}), {-1, 0, 0}, 1e-6f) << "yaw";
  EXPECT_VEC_NEAR(normal_rotate({0, 0, -1}, vec_t{90, 0, 0}), {0, 1, 0}, 1e-6f) << "pitch";
  EXPECT_VEC_NEAR(normal_rotate({1, 0, 0}, vec_t{0, 0, 90}), {0, 1, 0}, 1e-6f) << "roll";
  // The quarter turn about up: (x, y, z) -> (z, y, -x).
  quat_t q;
  q.set({0, 1, 0}, 90.0f);
  EXPECT_VEC_NEAR(quat_rotate(q, {1, 2, 3}), {3, 2, -1}, 1e-5f) << "quat set";
  EXPECT_VEC_NEAR(cartes_2_ypr({0, 0, -5}), {0, 0, 0}, 1e-6f) << "forward";
  EXPECT_VEC_NEAR(cartes_2_ypr({-1, 0, 0}), {0, 90, 0}, 1e-5f) << "left";
  EXPECT_VEC_NEAR(cartes_2_ypr({0, 3, 0}), {90, 0, 0}, 1e-5f) << "up";
  EXPECT_VEC_NEAR(cartes_2_ypr({0, 0, 0}), {0, 0, 0}, 0.0f) << "zero";
}

TEST(host_math, ypr_round_trips) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    const vec_t d{u(rng), u(rng) * 0.9f, u(rng)};
    if (vec_len_sq(d) < 1e-3f) continue;
    const vec_t ypr = cartes_2_ypr(d);
    EXPECT_VEC_NEAR(normal_rotate({0, 0, -1}, ypr), normalized(d), 1e-5f) << "cartes_2_ypr";
    quat_t q;
    q.set_cartes(d);
    EXPECT_VEC_NEAR(quat_rotate(q, {0, 0, -1}), normalized(d), 1e-5f) << "set_cartes";
    // Full triples (with roll) survive quaternion -> angles -> matrix.
    const vec_t angles{u(rng) * 80.0f, u(rng) * 179.0f, u(rng) * 179.0f};
    quat_t r;
    r.set_ypr(angles);
    EXPECT_VEC_NEAR(r.get_ypr(), angles, 2e-3f) << "get_ypr";
    expect_matrix_near(matrix_set_quat(r), matrix_set_rotate(angles), 1e-5f);
  }
}

TEST(host_math, quaternion_and_matrix_agree) {
  quat_t a, b;
  a.set({1, 2, 3}, 40.0f);
  b.set({-2, 1, 0.5f}, -75.0f);
  const vec_t p{3, -4, 5};
  // Products: a * b applies b first; the matrix product applies its left factor first.
  EXPECT_VEC_NEAR(quat_rotate(a * b, p), quat_rotate(a, quat_rotate(b, p)), 1e-5f) << "compose";
  const mat_sq_t mb = matrix_set_quat(b), ma = matrix_set_quat(a);
  EXPECT_VEC_NEAR(mult_point_matrix(mult_matrix_matrix_no(mb, ma), p), quat_rotate(a * b, p), 1e-5f)
      << "matrix";
  expect_matrix_near(mult_matrix_matrix_lo(mb, ma), mult_matrix_matrix_no(mb, ma), 1e-6f);
  mat_sq_t m, inv;
  a.get_matrix_pair(m, inv);
  expect_matrix_near(mult_matrix_matrix_no(m, inv), mat_sq_t::identity(), 1e-6f);
  a.get_imatrix(inv);
  EXPECT_VEC_NEAR(mult_normal_matrix(inv, mult_normal_matrix(m, p)), p, 1e-5f) << "imatrix";
  // Delta and slerp.
  EXPECT_VEC_NEAR(quat_rotate(a.get_delta(b) * a, p), quat_rotate(b, p), 1e-5f) << "delta";
  quat_t h = quat_t::slerp(quat_t::identity(), a, 0.5f);
  EXPECT_VEC_NEAR(quat_rotate(h * h, p), quat_rotate(a, p), 1e-5f) << "slerp half";
  EXPECT_TRUE(quat_t::identity().is_zero());
  EXPECT_FALSE(a.is_zero());
}

TEST(host_math, matrix_pairs_follow_the_stack_order) {
  // identity, translate, rotate: rotate the point first, then move it.
  axial_t t;
  t.identity();
  t.translate({100, 0, 0});
  t.rotate({0, 90, 0});
  EXPECT_VEC_NEAR(mult_point_matrix(t.m, {0, 0, -1}), {99, 0, 0}, 1e-5f) << "stack";
  EXPECT_VEC_NEAR(mult_point_matrix(t.inv, {99, 0, 0}), {0, 0, -1}, 1e-5f) << "inverse";
  // mult_i applies after: a scale then a move.
  axial_t s;
  s.identity();
  s.scale({2, 2, 2});
  s.mult_i(matrix_set_translate({0, 10, 0}), matrix_set_translate({0, -10, 0}));
  EXPECT_VEC_NEAR(mult_point_matrix(s.m, {1, 1, 1}), {2, 12, 2}, 1e-6f) << "mult_i";
  expect_matrix_near(mult_matrix_matrix_no(s.m, s.inv), mat_sq_t::identity(), 1e-6f);
  // set() from axes, with a general inverse.
  axial_t f;
  f.set({1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  EXPECT_VEC_NEAR(mult_point_matrix(f.m, {1, 2, 3}), {1, 3, 2}, 0.0f) << "set";
  expect_matrix_near(mult_matrix_matrix_no(f.m, f.inv), mat_sq_t::identity(), 1e-6f);
  // Arrays with strides, in place.
  struct vert_t {
    vec_t p;
    float uv[5];
  } verts[2] = {{{1, 0, 0}, {}}, {{0, 1, 0}, {}}};
  mult_point_matrix_fast(t.m, &verts[0].p, &verts[0].p, 2, sizeof(vert_t), sizeof(vert_t));
  EXPECT_VEC_NEAR(verts[0].p, {100, 0, -1}, 1e-5f) << "fast 0";
  EXPECT_VEC_NEAR(verts[1].p, {100, 1, 0}, 1e-5f) << "fast 1";
  vec_t n[1] = {{1, 0, 0}};
  mult_normal_matrix_fast(t.m, n, n, 1);
  EXPECT_VEC_NEAR(n[0], {0, 0, -1}, 1e-5f) << "normal fast";
  EXPECT_VEC_NEAR(mult_zero_matrix(t.m), {100, 0, 0}, 0.0f) << "zero";
  // Mirror in the plane x = 5.
  EXPECT_VEC_NEAR(mult_point_matrix(matrix_set_mirror({2, 0, 0}, -10), {7, 1, 1}), {3, 1, 1}, 1e-5f)
      << "mirror";
}

TEST(host_math, plane_helpers) {
  const vec_t a{0, 0, 0}, b{0, 0, 10}, c{10, 0, 0};
  vec4_t plane;
  // Counter-clockwise from above: the normal points up.
  ASSERT_TRUE(points_compute_equation(plane, a, b, c));
  EXPECT_NEAR(plane.y, 1.0f, 1e-6f);
  EXPECT_NEAR(plane.w, 0.0f, 1e-6f);
  EXPECT_FALSE(points_compute_equation(plane, a, a, c));
  EXPECT_FALSE(points_compute_equation(plane, a, b, c, 1000.0f));
  EXPECT_VEC_NEAR(points_compute_normal(a, c, b), {0, -1, 0}, 1e-6f) << "normal";
  const vec4_t p = construct_equation({0, 5, 0}, {0, 1, 0});
  EXPECT_FLOAT_EQ(p.w, -5.0f);
  const vec4_t side = compute_equation({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
  EXPECT_NEAR(side.x, 1.0f, 1e-6f);
  EXPECT_NEAR(side.w, -1.0f, 1e-6f);
  // Transform: rotate the plane y = 5 by 90 degrees about z and move it by (3, 0, 0).
  axial_t t;
  t.identity();
  t.translate({3, 0, 0});
  t.rotate({0, 0, 90});
  const vec4_t moved = transform_plane(t.m, p);
  const vec_t on = mult_point_matrix(t.m, {7, 5, -2});
  EXPECT_NEAR(moved.x * on.x + moved.y * on.y + moved.z * on.z + moved.w, 0.0f, 1e-4f);
  EXPECT_NEAR(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z, 1.0f, 1e-5f);
  const vec4_t shifted = translate_plane(p, {0, 2, 0});
  EXPECT_FLOAT_EQ(shifted.w, -7.0f);
  // Projection axes and the inside test, either winding, edges included.
  int i0, i1;
  EXPECT_EQ(axis_importance({0.2f, -0.9f, 0.3f}, i0, i1), 1);
  EXPECT_EQ(i0, 0);
  EXPECT_EQ(i1, 2);
  EXPECT_EQ(axis_importance({1, 1, 0}, i0, i1), 0);  // ties go to the earlier axis
  EXPECT_TRUE(point_inside_triangle({2, 0, 2}, a, b, c, 0, 2));
  EXPECT_TRUE(point_inside_triangle({2, 0, 2}, a, c, b, 0, 2));
  EXPECT_TRUE(point_inside_triangle({5, 0, 5}, a, b, c, 0, 2));
  EXPECT_FALSE(point_inside_triangle({6, 0, 6}, a, b, c, 0, 2));
  EXPECT_VEC_NEAR(project_vector({1, 2, 3}, {0, 2, 0}), {1, 0, 3}, 1e-6f) << "project";
  EXPECT_VEC_NEAR(project_vector2vector({1, 2, 3}, {0, 2, 0}), {0, 2, 0}, 1e-6f) << "project2";
}

// A plane taken through a matrix holds the images of the points that lay on it, and keeps the
// side a point lies on, whatever the matrix does besides turning: scaling one axis, shearing,
// mirroring, or a projective last column.
TEST(host_math, transformed_planes_hold_the_transformed_points) {
  const vec_t on[3] = {{1, 2, 3}, {4, -1, 2}, {0, 5, -3}};
  vec4_t plane{};
  ASSERT_TRUE(points_compute_equation(plane, on[0], on[1], on[2]));
  const float side = plane.x * 10.0f + plane.y * 10.0f + plane.z * 10.0f + plane.w;
  auto affine = [](std::initializer_list<float> rows) {
    mat_sq_t m{};
    auto v = rows.begin();
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] = *v++;
    m.m[3][3] = 1.0f;
    return m;
  };
  mat_sq_t projective = affine({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  projective.m[0][3] = 0.001f;
  const struct {
    const char* what;
    mat_sq_t m;
  } cases[] = {
      {"turned and moved", affine({0, 1, 0, -1, 0, 0, 0, 0, 1, 3, -7, 2})},
      {"one axis scaled", affine({4, 0, 0, 0, 1, 0, 0, 0, 0.25f, 0, 0, 0})},
      {"sheared", affine({1, 0.5f, 0, 0, 1, 0, 0.3f, 0, 1, 1, 1, 1})},
      {"mirrored", affine({-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0})},
      {"projective", projective},
  };
  for (const auto& c : cases) {
    const vec4_t moved = transform_plane(c.m, plane);
    EXPECT_NEAR(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z, 1.0f, 1e-5f) << c.what;
    auto distance = [&](const vec_t& p) {
      vec_t q = mult_point_matrix(c.m, p);
      const float w = p.x * c.m.m[0][3] + p.y * c.m.m[1][3] + p.z * c.m.m[2][3] + c.m.m[3][3];
      q = q * (1.0f / w);
      return moved.x * q.x + moved.y * q.y + moved.z * q.z + moved.w;
    };
    if (c.m.m[0][3] == 0.0f) {
      for (const vec_t& p : on) EXPECT_NEAR(distance(p), 0.0f, 1e-3f) << c.what;
      EXPECT_GT(distance({10, 10, 10}) * side, 0.0f) << c.what << ": the side flipped";
    }
  }
}

// A box turns its six planes through one matrix after another: the inverse worked out for one
// matrix serves only that matrix, to the bit, never one that differs in a single element.
TEST(host_math, transformed_planes_follow_each_matrix_in_turn) {
  const vec4_t plane = construct_equation({5, 0, 0}, {1, 0, 0});
  axial_t a;
  a.identity();
  a.rotate({0, 0, 30});
  mat_sq_t b = a.m;
  b.m[1][0] += 0.5f;  // one element of the linear part: y now shears x
  const vec4_t first = transform_plane(a.m, plane);
  const vec4_t second = transform_plane(b, plane);
  const vec4_t again = transform_plane(a.m, plane);
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0) << "the first matrix again";
  for (const vec_t& p : {vec_t{5, 2, -2}, vec_t{5, -3, 4}}) {
    const vec_t on = mult_point_matrix(b, p);
    EXPECT_NEAR(second.x * on.x + second.y * on.y + second.z * on.z + second.w, 0.0f, 1e-4f);
  }
  EXPECT_GT(std::fabs(second.x - first.x) + std::fabs(second.y - first.y), 1e-3f);
}

TEST(host_math, smooth_curve_is_the_cubic_bezier) {
  const vec_t pa{0, 0, 0}, pb{300, 30, 0};
  const vec_t ca{100, 0, 0}, cb{0, 0, 100};
  vec_t p, t;
  smooth_curve(pa, ca, pb, cb, 0.0f, p, t);
  EXPECT_EQ(p, pa);
  EXPECT_VEC_NEAR(t, ca * 3.0f, 1e-4f) << "start tangent";
  smooth_curve(pa, ca, pb, cb, 1.0f, p, t);
  EXPECT_EQ(p, pb);
  EXPECT_VEC_NEAR(t, cb * 3.0f, 1e-4f) << "end tangent";
  // Midpoint of the Bezier pa, pa + ca, pb - cb, pb, and the tangent as a difference quotient.
  smooth_curve(pa, ca, pb, cb, 0.5f, p, t);
  const vec_t expected = (pa + (pa + ca) * 3.0f + (pb - cb) * 3.0f + pb) * 0.125f;
  EXPECT_VEC_NEAR(p, expected, 1e-4f) << "midpoint";
  vec_t p1, p2, unused;
  smooth_curve(pa, ca, pb, cb, 0.499f, p1, unused);
  smooth_curve(pa, ca, pb, cb, 0.501f, p2, unused);
  EXPECT_VEC_NEAR((p2 - p1) * (1.0f / 0.002f), t, 0.05f) << "derivative";
}

}  // namespace
