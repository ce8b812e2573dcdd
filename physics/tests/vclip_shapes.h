// Shapes, poses and brute-force references for the polyhedron and V-Clip tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/math.h"
#include "physics/polyhedron.h"

namespace vclip_test {

// Box faces over the corner numbering 0 (L,L,L) 1 (H,L,L) 2 (H,L,H) 3 (L,L,H) 4 (L,H,L)
// 5 (H,H,L) 6 (H,H,H) 7 (L,H,H), clockwise as seen from outside.
inline const int32_t box_faces[24] = {0, 3, 2, 1, 3, 7, 6, 2, 7, 4, 5, 6,
                                      4, 0, 1, 5, 2, 6, 5, 1, 0, 4, 7, 3};

inline void box_corners(const vec_t& size, vec_t* out) {
  const vec_t h = size * 0.5f;
  const vec_t c[8] = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z},
                      {-h.x, h.y, -h.z},  {h.x, h.y, -h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z}};
  std::copy(c, c + 8, out);
}

// A convex shape: its vertex array and the polyhedron over it, with its faces as a triangle list
// (quads split) for the brute-force references.
struct shape_t {
  std::vector<vec_t> points;
  std::vector<int32_t> triangles;
  cd_polyhedron_t poly;
  float size = 0.0f;  // largest extent
};

inline std::unique_ptr<shape_t> make_box(const vec_t& size) {
  auto s = std::make_unique<shape_t>();
  s->points.resize(8);
  box_corners(size, s->points.data());
  for (int f = 0; f < 6; ++f) {
    const int32_t* q = box_faces + 4 * f;
    s->triangles.insert(s->triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  }
  s->poly.set_vertices(s->points.data());
  s->poly.add_faces(box_faces, 4, 6);
  s->poly.compute_planes();
  s->size = std::max({size.x, size.y, size.z});
  return s;
}

// Convex hull of points in general position (brute force over all triples), faces wound
// clockwise as seen from outside. Points inside the hull stay in the array but in no face.
inline std::unique_ptr<shape_t> make_hull(const std::vector<vec_t>& points) {
  auto s = std::make_unique<shape_t>();
  s->points = points;
  const int n = static_cast<int>(points.size());
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      for (int k = j + 1; k < n; ++k) {
        const vec_t &a = points[i], &b = points[j], &c = points[k];
        vec_t normal = vec_cross(b - a, c - a);
        int above = 0, below = 0;
        for (int m = 0; m < n; ++m) {
          if (m == i || m == j || m == k) continue;
          float d = vec_dot(normal, points[m] - a);
          (d > 0.0f ? above : below)++;
        }
        // Clockwise from outside: (b - a) x (c - a) points inwards.
        if (above == 0)
          s->triangles.insert(s->triangles.end(), {i, k, j});
        else if (below == 0)
          s->triangles.insert(s->triangles.end(), {i, j, k});
      }
  s->poly.set_vertices(s->points.data());
  s->poly.add_faces(s->triangles.data(), 3, static_cast<int>(s->triangles.size() / 3));
  s->poly.compute_planes();
  vec_t lo = points[0], hi = points[0];
  for (const auto& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  s->size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  return s;
}

// Placement of a shape: local to world and back.
struct pose_t {
  mat_sq_t m;
  mat_sq_t inv;
};
inline pose_t make_pose(const vec_t& position, const quat_t& rotation = quat_t::identity()) {
  axial_t a;
  a.identity();
  a.translate(position);
  a.qrotate(rotation);
  return {a.m, a.inv};
}
inline axial_t to_axial(const pose_t& p) {
  axial_t a;
  a.m = p.m;
  a.inv = p.inv;
  return a;
}
// Transform taking from's frame into to's frame.
inline mat_sq_t between(const pose_t& from, const pose_t& to) {
  return mult_matrix_matrix_lo(from.m, to.inv);
}

inline quat_t random_rotation(std::mt19937& rng) {
  std::normal_distribution<float> g(0.0f, 1.0f);
  quat_t q{g(rng), g(rng), g(rng), g(rng)};
  q.normalize();
  return q;
}

// ---- brute-force references in double precision -------------------------------------------------

struct dvec {
  double x, y, z;
};
inline dvec dv(const vec_t& v) { return {v.x, v.y, v.z}; }
inline dvec operator-(const dvec& a, const dvec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline dvec operator+(const dvec& a, const dvec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline dvec operator*(const dvec& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double ddot(const dvec& a, const dvec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline dvec dcross(const dvec& a, const dvec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double dlen(const dvec& a) { return std::sqrt(ddot(a, a)); }

// Closest point of triangle abc to p (Ericson's region test).
inline dvec closest_on_triangle(const dvec& p, const dvec& a, const dvec& b, const dvec& c) {
  dvec ab = b - a, ac = c - a, ap = p - a;
  double d1 = ddot(ab, ap), d2 = ddot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  dvec bp = p - b;
  double d3 = ddot(ab, bp), d4 = ddot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  dvec cp = p - c;
  double d5 = ddot(ab, cp), d6 = ddot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  double denom = 1.0 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

// Distance of segments p0p1 and q0q1.
inline double segment_distance(const dvec& p0, const dvec& p1, const dvec& q0, const dvec& q1) {
  dvec d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  double a = ddot(d1, d1), e = ddot(d2, d2), f = ddot(d2, r);
  double s = 0, t = 0;
  if (a <= 1e-18 && e <= 1e-18) return dlen(r);
  if (a <= 1e-18) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    double c = ddot(d1, r);
    if (e <= 1e-18) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      double b = ddot(d1, d2), denom = a * e - b * b;
      s = denom > 1e-18 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  return dlen((p0 + d1 * s) - (q0 + d2 * t));
}

// A shape's hull vertices and triangles in world coordinates.
struct world_shape_t {
  std::vector<dvec> points;  // every point of the array, placed
  std::vector<int32_t> triangles;
  std::vector<bool> used;  // the point is a vertex of the hull
};
inline world_shape_t place(const shape_t& s, const pose_t& pose) {
  world_shape_t w;
  for (const auto& p : s.points) w.points.push_back(dv(mult_point_matrix(pose.m, p)));
  w.triangles = s.triangles;
  w.used.assign(s.points.size(), false);
  for (int32_t i : s.triangles) w.used[static_cast<size_t>(i)] = true;
  return w;
}

// Whether p lies inside (or on) the convex shape.
inline bool contains(const world_shape_t& s, const dvec& p) {
  for (size_t t = 0; t < s.triangles.size(); t += 3) {
    const dvec &a = s.points[s.triangles[t]], &b = s.points[s.triangles[t + 1]],
               &c = s.points[s.triangles[t + 2]];
    dvec outward = dcross(c - a, b - a);  // clockwise from outside
    if (ddot(outward, p - a) > 0) return false;
  }
  return true;
}
// Whether segment p0p1 crosses triangle abc.
inline bool segment_hits_triangle(const dvec& p0, const dvec& p1, const dvec& a, const dvec& b,
                                  const dvec& c) {
  dvec n = dcross(b - a, c - a);
  double d0 = ddot(n, p0 - a), d1 = ddot(n, p1 - a);
  if ((d0 > 0 && d1 > 0) || (d0 < 0 && d1 < 0) || d0 == d1) return false;
  dvec x = p0 + (p1 - p0) * (d0 / (d0 - d1));
  double s1 = ddot(dcross(b - a, x - a), n), s2 = ddot(dcross(c - b, x - b), n),
         s3 = ddot(dcross(a - c, x - c), n);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

template <typename fn_t>
void for_each_edge(const world_shape_t& s, fn_t fn) {
  for (size_t t = 0; t < s.triangles.size(); t += 3)
    for (int k = 0; k < 3; ++k)
      fn(s.points[s.triangles[t + k]], s.points[s.triangles[t + (k + 1) % 3]]);
}

inline bool overlapping(const world_shape_t& a, const world_shape_t& b) {
  for (size_t i = 0; i < a.points.size(); ++i)
    if (a.used[i] && contains(b, a.points[i])) return true;
  for (size_t i = 0; i < b.points.size(); ++i)
    if (b.used[i] && contains(a, b.points[i])) return true;
  bool hit = false;
  auto edges_against = [&](const world_shape_t& e, const world_shape_t& f) {
    for_each_edge(e, [&](const dvec& p0, const dvec& p1) {
      for (size_t t = 0; !hit && t < f.triangles.size(); t += 3)
        hit = segment_hits_triangle(p0, p1, f.points[f.triangles[t]], f.points[f.triangles[t + 1]],
                                    f.points[f.triangles[t + 2]]);
    });
  };
  edges_against(a, b);
  if (!hit) edges_against(b, a);
  return hit;
}

// Distance between the surfaces of two separated convex shapes.
inline double brute_distance(const world_shape_t& a, const world_shape_t& b) {
  double best = std::numeric_limits<double>::max();
  auto points_against = [&](const world_shape_t& p, const world_shape_t& f) {
    for (size_t i = 0; i < p.points.size(); ++i) {
      if (!p.used[i]) continue;
      for (size_t t = 0; t < f.triangles.size(); t += 3) {
        dvec q = closest_on_triangle(p.points[i], f.points[f.triangles[t]],
                                     f.points[f.triangles[t + 1]], f.points[f.triangles[t + 2]]);
        best = std::min(best, dlen(q - p.points[i]));
      }
    }
  };
  points_against(a, b);
  points_against(b, a);
  for_each_edge(a, [&](const dvec& p0, const dvec& p1) {
    for_each_edge(b, [&](const dvec& q0, const dvec& q1) {
      best = std::min(best, segment_distance(p0, p1, q0, q1));
    });
  });
  return best;
}

// Features of a polyhedron by position in its lists.
inline const cd_poly_feature_t* vertex_at(const cd_polyhedron_t& p, size_t i) {
  return &p.vertices()[i % p.vertices().size()];
}
inline const cd_poly_feature_t* edge_at(const cd_polyhedron_t& p, size_t i) {
  return &p.edges()[i % p.edges().size()];
}
inline const cd_poly_feature_t* face_at(const cd_polyhedron_t& p, size_t i) {
  return &p.faces()[i % p.faces().size()];
}

}  // namespace vclip_test
