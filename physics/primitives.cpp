// Primitive intersection tests: Moeller's triangle-triangle test (interval ends by division),
// Akenine-Moeller's separating-axis triangle-box test, triangle-sphere and sphere-sphere (the
// two-sided Moeller-Trumbore segment-triangle test is inline in the header).
#include "physics/primitives.h"

#include <cmath>
#include <utility>

#include "engine/math.h"

namespace {

constexpr float coplanar_epsilon = 1e-6f;

// Interval of one triangle on the intersection line: the projections p0..p2 of its vertices and
// their distances d0..d2 to the other plane. False when all distances are zero (coplanar).
bool compute_interval(float p0, float p1, float p2, float d0, float d1, float d2, float d0d1,
                      float d0d2, float& lo, float& hi) {
  auto isect = [&](float vv0, float vv1, float vv2, float e0, float e1, float e2) {
    lo = vv0 + (vv1 - vv0) * e0 / (e0 - e1);
    hi = vv0 + (vv2 - vv0) * e0 / (e0 - e2);
  };
  if (d0d1 > 0.0f)
    isect(p2, p0, p1, d2, d0, d1);  // d0, d1 on one side, d2 on the other or on the plane
  else if (d0d2 > 0.0f)
    isect(p1, p0, p2, d1, d0, d2);
  else if (d1 * d2 > 0.0f || d0 != 0.0f)
    isect(p0, p1, p2, d0, d1, d2);
  else if (d1 != 0.0f)
    isect(p1, p0, p2, d1, d0, d2);
  else if (d2 != 0.0f)
    isect(p2, p0, p1, d2, d0, d1);
  else
    return false;
  if (lo > hi) std::swap(lo, hi);
  return true;
}

// Edge v0-v1 (direction ax, ay) against edge u0-u1 in the projection plane i0, i1.
bool edge_edge(float ax, float ay, const vec_t& v0, const vec_t& u0, const vec_t& u1, int i0,
               int i1) {
  const float bx = vec_axis(u0, i0) - vec_axis(u1, i0);
  const float by = vec_axis(u0, i1) - vec_axis(u1, i1);
  const float cx = vec_axis(v0, i0) - vec_axis(u0, i0);
  const float cy = vec_axis(v0, i1) - vec_axis(u0, i1);
  const float f = ay * bx - ax * by;
  const float d = by * cx - bx * cy;
  if ((f > 0 && d >= 0 && d <= f) || (f < 0 && d <= 0 && d >= f)) {
    const float e = ax * cy - ay * cx;
    if (f > 0) {
      if (e >= 0 && e <= f) return true;
    } else {
      if (e <= 0 && e >= f) return true;
    }
  }
  return false;
}

bool edge_against_tri_edges(const vec_t& v0, const vec_t& v1, const vec_t& u0, const vec_t& u1,
                            const vec_t& u2, int i0, int i1) {
  const float ax = vec_axis(v1, i0) - vec_axis(v0, i0);
  const float ay = vec_axis(v1, i1) - vec_axis(v0, i1);
  return edge_edge(ax, ay, v0, u0, u1, i0, i1) || edge_edge(ax, ay, v0, u1, u2, i0, i1) ||
         edge_edge(ax, ay, v0, u2, u0, i0, i1);
}

// Whether p lies strictly inside triangle u0 u1 u2 in the projection plane.
bool point_in_tri(const vec_t& p, const vec_t& u0, const vec_t& u1, const vec_t& u2, int i0,
                  int i1) {
  auto side = [&](const vec_t& s, const vec_t& t) {
    const float a = vec_axis(t, i1) - vec_axis(s, i1);
    const float b = -(vec_axis(t, i0) - vec_axis(s, i0));
    const float c = -a * vec_axis(s, i0) - b * vec_axis(s, i1);
    return a * vec_axis(p, i0) + b * vec_axis(p, i1) + c;
  };
  const float d0 = side(u0, u1), d1 = side(u1, u2), d2 = side(u2, u0);
  return d0 * d1 > 0.0f && d0 * d2 > 0.0f;
}

// Signed distances (scaled by |n|) of p0..p2 to the plane through `on` with normal n, those of
// magnitude <= 1e-6 set to zero. False when all three share one non-zero sign (no overlap).
bool plane_distances(const vec_t& n, const vec_t& on, const vec_t& p0, const vec_t& p1,
                     const vec_t& p2, float& d0, float& d1, float& d2) {
  const float d = -vec_dot(n, on);
  d0 = vec_dot(n, p0) + d;
  d1 = vec_dot(n, p1) + d;
  d2 = vec_dot(n, p2) + d;
  if (std::fabs(d0) <= coplanar_epsilon) d0 = 0.0f;
  if (std::fabs(d1) <= coplanar_epsilon) d1 = 0.0f;
  if (std::fabs(d2) <= coplanar_epsilon) d2 = 0.0f;
  return !(d0 * d1 > 0.0f && d0 * d2 > 0.0f);
}

}  // namespace

bool tri_tri_coplanar(const vec_t& n, const vec_t& v0, const vec_t& v1, const vec_t& v2,
                      const vec_t& u0, const vec_t& u1, const vec_t& u2) {
  const float a0 = std::fabs(n.x), a1 = std::fabs(n.y), a2 = std::fabs(n.z);
  int i0, i1;
  if (a0 > a1) {
    if (a0 > a2) {
      i0 = 1;  // x dominant
      i1 = 2;
    } else {
      i0 = 0;  // z dominant
      i1 = 1;
    }
  } else if (a2 > a1) {
    i0 = 0;  // z dominant
    i1 = 1;
  } else {
    i0 = 0;  // y dominant
    i1 = 2;
  }
  if (edge_against_tri_edges(v0, v1, u0, u1, u2, i0, i1)) return true;
  if (edge_against_tri_edges(v1, v2, u0, u1, u2, i0, i1)) return true;
  if (edge_against_tri_edges(v2, v0, u0, u1, u2, i0, i1)) return true;
  if (point_in_tri(v0, u0, u1, u2, i0, i1)) return true;
  if (point_in_tri(u0, v0, v1, v2, i0, i1)) return true;
  return false;
}

bool tri_tri_overlap(const vec_t& v0, const vec_t& v1, const vec_t& v2, const vec_t& u0,
                     const vec_t& u1, const vec_t& u2) {
  const vec_t n1 = vec_cross(v1 - v0, v2 - v0);
  float du0, du1, du2;
  if (!plane_distances(n1, v0, u0, u1, u2, du0, du1, du2)) return false;
  const float du0du1 = du0 * du1, du0du2 = du0 * du2;
  const vec_t n2 = vec_cross(u1 - u0, u2 - u0);
  float dv0, dv1, dv2;
  if (!plane_distances(n2, u0, v0, v1, v2, dv0, dv1, dv2)) return false;
  const float dv0dv1 = dv0 * dv1, dv0dv2 = dv0 * dv2;

  const vec_t dir = vec_cross(n1, n2);
  int index = 0;
  float max = std::fabs(dir.x);
  if (std::fabs(dir.y) > max) {
    max = std::fabs(dir.y);
    index = 1;
  }
  if (std::fabs(dir.z) > max) index = 2;

  float a_lo, a_hi, b_lo, b_hi;
  if (!compute_interval(vec_axis(v0, index), vec_axis(v1, index), vec_axis(v2, index), dv0, dv1,
                        dv2, dv0dv1, dv0dv2, a_lo, a_hi))
    return tri_tri_coplanar(n1, v0, v1, v2, u0, u1, u2);
  if (!compute_interval(vec_axis(u0, index), vec_axis(u1, index), vec_axis(u2, index), du0, du1,
                        du2, du0du1, du0du2, b_lo, b_hi))
    return tri_tri_coplanar(n1, v0, v1, v2, u0, u1, u2);
  return !(a_hi < b_lo || b_hi < a_lo);
}

bool tri_box_overlap(const vec_t& h, const vec_t& a, const vec_t& b, const vec_t& c) {
  const vec_t& v0 = a;
  const vec_t& v1 = b;
  const vec_t& v2 = c;
  const vec_t e0 = v1 - v0, e1 = v2 - v1, e2 = v0 - v2;

  auto reject = [](float p0, float p1, float rad) {
    const float lo = p0 < p1 ? p0 : p1;
    const float hi = p0 < p1 ? p1 : p0;
    return lo > rad || hi < -rad;
  };
  // Cross products of the x, y and z box axes with an edge (ea, eb the edge's other components).
  auto test_x = [&](const vec_t& e, const vec_t& p, const vec_t& q) {
    const float fa = std::fabs(e.z), fb = std::fabs(e.y);
    return reject(e.z * p.y - e.y * p.z, e.z * q.y - e.y * q.z, fa * h.y + fb * h.z);
  };
  auto test_y = [&](const vec_t& e, const vec_t& p, const vec_t& q) {
    const float fa = std::fabs(e.z), fb = std::fabs(e.x);
    return reject(-e.z * p.x + e.x * p.z, -e.z * q.x + e.x * q.z, fa * h.x + fb * h.z);
  };
  auto test_z = [&](const vec_t& e, const vec_t& p, const vec_t& q) {
    const float fa = std::fabs(e.y), fb = std::fabs(e.x);
    return reject(e.y * p.x - e.x * p.y, e.y * q.x - e.x * q.y, fa * h.x + fb * h.y);
  };
  // For each edge the two vertices that project apart (the third projects like one of them).
  if (test_x(e0, v0, v2) || test_y(e0, v0, v2) || test_z(e0, v1, v2)) return false;
  if (test_x(e1, v0, v2) || test_y(e1, v0, v2) || test_z(e1, v0, v1)) return false;
  if (test_x(e2, v0, v1) || test_y(e2, v0, v1) || test_z(e2, v1, v2)) return false;

  for (int i = 0; i < 3; ++i) {
    float lo = vec_axis(v0, i), hi = lo;
    for (float x : {vec_axis(v1, i), vec_axis(v2, i)}) {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    if (lo > vec_axis(h, i) || hi < -vec_axis(h, i)) return false;
  }

  const vec_t n = vec_cross(e0, e1);
  vec_t vmin, vmax;
  for (int i = 0; i < 3; ++i) {
    const float v = vec_axis(v0, i), hb = vec_axis(h, i);
    if (vec_axis(n, i) > 0.0f) {
      vec_axis(vmin, i) = -hb - v;
      vec_axis(vmax, i) = hb - v;
    } else {
      vec_axis(vmin, i) = hb - v;
      vec_axis(vmax, i) = -hb - v;
    }
  }
  if (vec_dot(n, vmin) > 0.0f) return false;
  return vec_dot(n, vmax) >= 0.0f;
}

bool tri_sphere_overlap(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& m, float r) {
  const float r2 = r * r;
  // Edge from s to t: the foot point of the centre when it lies on the edge, else the far end.
  auto edge = [&](const vec_t& s, const vec_t& t) {
    const vec_t e = t - s;
    const vec_t ms = m - s;
    const float b_len = vec_dot(e, ms);
    if (b_len < 0.0f) return false;
    const float ee = vec_dot(e, e);
    if (ee <= 0.0f) return false;
    const float bb = b_len * b_len / ee;
    if (ee > bb) return vec_len_sq(ms) - bb <= r2;
    return vec_len_sq(m - t) < r2;
  };
  if (vec_len_sq(m - a) <= r2) return true;
  if (edge(a, b)) return true;
  if (vec_len_sq(m - b) <= r2) return true;
  if (edge(b, c)) return true;
  if (vec_len_sq(m - c) <= r2) return true;
  if (edge(c, a)) return true;

  vec4_t plane;
  if (!points_compute_equation(plane, a, c, b)) return false;  // degenerate: edges decided
  const vec_t n{plane.x, plane.y, plane.z};
  const float s = vec_dot(a - m, n);
  const float k = s / vec_dot(n, n);
  if (s * k > r2) return false;
  const vec_t foot = m + n * k;
  int i0, i1;
  axis_importance(n, i0, i1);
  return point_inside_triangle(foot, a, b, c, i0, i1);
}

bool spheres_overlap(const vec_t& ca, float ra, const vec_t& cb, float rb) {
  const float sum = ra + rb;
  return sum * sum > vec_len_sq(ca - cb);
}
