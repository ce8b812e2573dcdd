// Stateless intersection tests between collision primitives, all in one common frame (cm).
// Touching counts as overlap everywhere except between two spheres.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>
#endif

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
// query, inline it. The SSE form works the differences, cross products and the four dot products
// in lanes, each lane with the scalar formula in the scalar order ((x + y) + z), so its answers and
// t are bit for bit those of the scalar form.
#if defined(__SSE2__)
namespace segment_tri_lanes {
// x, y, z and 0 of a vector, read without touching the bytes behind it.
inline __m128 load(const vec_t& v) {
  double xy;
  std::memcpy(&xy, &v.x, sizeof xy);
  return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_load_ss(&v.z));
}
template <int mask>
inline __m128 swizzle(__m128 v) {
  return _mm_shuffle_ps(v, v, mask);
}
// a.y b.z - a.z b.y, a.z b.x - a.x b.z, a.x b.y - a.y b.x.
inline __m128 cross(__m128 a, __m128 b) {
  constexpr int yzx = _MM_SHUFFLE(3, 0, 2, 1), zxy = _MM_SHUFFLE(3, 1, 0, 2);
  return _mm_sub_ps(_mm_mul_ps(swizzle<yzx>(a), swizzle<zxy>(b)),
                    _mm_mul_ps(swizzle<zxy>(a), swizzle<yzx>(b)));
}
}  // namespace segment_tri_lanes
#endif

inline bool segment_tri_intersect(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& o,
                                  const vec_t& d, float& t) {
#if defined(__SSE2__)
  using namespace segment_tri_lanes;
  const __m128 va = load(a), vd = load(d);
  const __m128 e1 = _mm_sub_ps(load(b), va), e2 = _mm_sub_ps(load(c), va);
  const __m128 s = _mm_sub_ps(load(o), va);
  const __m128 p = cross(vd, e2), q = cross(s, e1);
  // Rows det, u, v and the numerator of t; after the transpose lanes hold their x, y, z terms.
  __m128 m0 = _mm_mul_ps(e1, p), m1 = _mm_mul_ps(s, p), m2 = _mm_mul_ps(vd, q),
         m3 = _mm_mul_ps(e2, q);
  _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
  const __m128 dots = _mm_add_ps(_mm_add_ps(m0, m1), m2);
  const float det = _mm_cvtss_f32(dots);
  // The barycentric tests of both windings from two compares of (u, v, u, u + v) against
  // (0, 0, det, det): the front fails where u or v < 0 or u or u + v > det, the back where u or
  // v > 0 or u or u + v < det. Ordered compares are false for NaN, as the scalar tests' are.
  const __m128 uv =
      _mm_add_ss(swizzle<_MM_SHUFFLE(1, 1, 1, 1)>(dots), swizzle<_MM_SHUFFLE(2, 2, 2, 2)>(dots));
  const __m128 lhs = _mm_shuffle_ps(dots, uv, _MM_SHUFFLE(0, 1, 2, 1));  // u, v, u, u + v
  const __m128 rhs =
      _mm_and_ps(_mm_shuffle_ps(dots, dots, 0), _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1)));
  const int below = _mm_movemask_ps(_mm_cmplt_ps(lhs, rhs));
  const int above = _mm_movemask_ps(_mm_cmpgt_ps(lhs, rhs));
  const bool front = (det > segment_parallel_epsilon) & (((below & 3) | (above & 12)) == 0);
  const bool back = (det < -segment_parallel_epsilon) & (((above & 3) | (below & 12)) == 0);
  if (!(front | back)) return false;
  t = _mm_cvtss_f32(swizzle<_MM_SHUFFLE(3, 3, 3, 3)>(dots)) / det;
#else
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
#endif
  return (t >= 0.0f) & (t <= 1.0f);
}

// The standard segment test of a geometry (cd_geo_t::segment_test_standard) on the corners of a
// triangle that the geometry has looked up itself: a missing corner is no hit; 1 on a hit, with
// the parameter written to `t` when given, else 0.
inline int32_t segment_test_corners(const vec_t* a, const vec_t* b, const vec_t* c, const vec_t& o,
                                    const vec_t& d, float* t) {
  if (!a || !b || !c) return 0;
  float hit = 0.0f;
  if (!segment_tri_intersect(*a, *b, *c, o, d, hit)) return 0;
  if (t) *t = hit;
  return 1;
}

inline vec_t& vec3_sub_to(vec_t& dst, const vec_t& a, const vec_t& b) {
  dst = {a.x - b.x, a.y - b.y, a.z - b.z};
  return dst;
}
