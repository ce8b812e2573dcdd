// Stateless intersection tests between collision primitives, all in one common frame (cm).
// Touching counts as overlap everywhere except between two spheres.
#pragma once
#include "engine/math_types.h"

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
bool segment_tri_intersect(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& o,
                           const vec_t& d, float& t);

inline vec_t& vec3_sub_to(vec_t& dst, const vec_t& a, const vec_t& b) {
  dst = {a.x - b.x, a.y - b.y, a.z - b.z};
  return dst;
}
