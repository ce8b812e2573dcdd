// Stateless intersection tests between collision primitives, all in one common frame (cm).
// Touching counts as overlap everywhere except between two spheres.
#pragma once
#include "engine/math_types.h"

// |det| at or below this: the segment runs parallel to the triangle's plane.
constexpr float segment_parallel_epsilon = 1e-6f;

// Triangles v0 v1 v2 and u0 u1 u2 (any winding). Distances to the other plane of magnitude
// <= 1e-6 count as zero; triangles whose distances are all zero are tested as coplanar.
bool tri_tri_overlap(const vec_t& v0, const vec_t& v1, const vec_t& v2, const vec_t& u0,
                     const vec_t& u1, const vec_t& u2);
// The coplanar case of tri_tri_overlap; `normal` is the shared plane's normal (any length).
bool tri_tri_coplanar(const vec_t& normal, const vec_t& v0, const vec_t& v1, const vec_t& v2,
                      const vec_t& u0, const vec_t& u1, const vec_t& u2);
// Triangle a b c against the axis-aligned box centred on the origin with the given half extents.
bool tri_box_overlap(const vec_t& half, const vec_t& a, const vec_t& b, const vec_t& c);
// Triangle a b c against the sphere (centre, radius).
bool tri_sphere_overlap(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& centre,
                        float radius);
// True when (ra + rb)^2 > squared distance of the centres.
bool spheres_overlap(const vec_t& ca, float ra, const vec_t& cb, float rb);
// Segment o + t d, t in [0, 1], against triangle a b c, two-sided. `t` is written whenever the
// barycentric tests pass, also when t then lies outside [0, 1]; a segment parallel to the plane
// (|det| <= 1e-6) never hits.
// Defined here so that the segment tests of every geometry, run for every candidate of a segment
// query, inline it.
inline bool segment_tri_intersect(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& o,
                                  const vec_t& d, float& t) {
  const vec_t e1 = b - a, e2 = c - a;
  const vec_t p = vec_cross(d, e2);
  const float det = vec_dot(e1, p);
  const vec_t s = o - a;
  const vec_t q = vec_cross(s, e1);
  const float u = vec_dot(s, p);
  const float v = vec_dot(d, q);
  const float uv = u + v;
  // The barycentric tests of both windings, combined without branches (most segments miss, and at
  // random): a side passes when det is beyond the parallel limit on that side and none of its
  // four tests fails (a NaN fails none, as in a chain of ifs).
  const bool front =
      (det > segment_parallel_epsilon) & !((u < 0.0f) | (u > det) | (v < 0.0f) | (uv > det));
  const bool back =
      (det < -segment_parallel_epsilon) & !((u > 0.0f) | (u < det) | (v > 0.0f) | (uv < det));
  if (!(front | back)) return false;
  t = vec_dot(e2, q) / det;
  return (t >= 0.0f) & (t <= 1.0f);
}

inline vec_t& vec3_sub_to(vec_t& dst, const vec_t& a, const vec_t& b) {
  dst = {a.x - b.x, a.y - b.y, a.z - b.z};
  return dst;
}
