// The small matrix helpers of the engine's drawing calls (the engine library does not link the
// shared library's math). Row vectors: p' = p * m; a * b applies a first.
#pragma once
#include <cmath>

#include "engine/math.h"

namespace host {

inline mat_sq_t identity_matrix() {
  mat_sq_t m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

inline mat_sq_t multiply(const mat_sq_t& a, const mat_sq_t& b) {
  mat_sq_t r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

inline vec_t transform(const mat_sq_t& m, const vec_t& p) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Rotation about one axis (0 x, 1 y, 2 z) by degrees, right-handed, for row vectors.
inline mat_sq_t axis_rotation(int axis, float degrees) {
  constexpr float deg_to_rad = 3.14159265358979f / 180.0f;
  mat_sq_t r = identity_matrix();
  const float c = std::cos(degrees * deg_to_rad), s = std::sin(degrees * deg_to_rad);
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  r.m[a][a] = c;
  r.m[a][b] = s;
  r.m[b][a] = -s;
  r.m[b][b] = c;
  return r;
}

// The host's angle triple in degrees: roll (z) first, then pitch (x), then yaw (y).
inline mat_sq_t rotation(float x, float y, float z) {
  return multiply(multiply(axis_rotation(2, z), axis_rotation(0, x)), axis_rotation(1, y));
}

// The largest factor by which the matrix stretches a length (the longest of its first three rows),
// so that a radius taken to world space never shrinks.
inline float max_scale(const mat_sq_t& m) {
  float best = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float len_sq = m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2];
    if (len_sq > best) best = len_sq;
  }
  return __builtin_sqrtf(best);
}

// Grows the box [lo, hi] by a point; `empty` is set while the box holds no point yet.
inline void grow_box(vec_t& lo, vec_t& hi, bool& empty, const vec_t& p) {
  if (empty) {
    lo = hi = p;
    empty = false;
    return;
  }
  lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
  hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
}

// The world box of the eight corners of a model-frame box under a matrix.
inline void transform_box(const mat_sq_t& m, const vec_t& lo, const vec_t& hi, vec_t& out_lo,
                          vec_t& out_hi) {
  bool empty = true;
  for (int i = 0; i < 8; ++i)
    grow_box(out_lo, out_hi, empty,
             transform(m, {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}));
}

}  // namespace host
