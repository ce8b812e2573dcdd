// The host's vector types: centimetres, y up, forward -z.
//
// Plain records (no constructors) so that they can sit inside file and host records. The small
// inline operators and vec_* helpers below are the module's one set of vector arithmetic; the
// game frame's vec3_* helper set (frame/frame.h) stays as part of the module's interface.
// Everything with a convention (matrices, rotations, planes, curves) lives in engine/math.h.
#pragma once
#include <cmath>
#include <iosfwd>

struct vec_t {
  float x, y, z;
};

// How GoogleTest prints a vector, as (x, y, z). Defined by the test kit (testkit/test_support.cpp);
// declared with the type so that every test sees the same printer.
void PrintTo(const vec_t& v, std::ostream* os);

struct vec4_t {
  float x, y, z, w;
};

// A rectangle of the UI: left, right, top, bottom. The UI's y axis grows upwards, so top is above
// bottom (top > bottom for a rectangle of positive height).
struct ui_rect_t {
  float left, right, top, bottom;
};

static_assert(sizeof(vec_t) == 12, "vec_t is three floats");
static_assert(sizeof(ui_rect_t) == 16, "ui_rect_t is four floats");
static_assert(sizeof(vec4_t) == 16, "vec4_t is four floats");

inline vec_t operator+(const vec_t& a, const vec_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec_t operator-(const vec_t& a, const vec_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec_t operator-(const vec_t& a) { return {-a.x, -a.y, -a.z}; }
inline vec_t operator*(const vec_t& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline vec_t operator*(float s, const vec_t& a) { return {a.x * s, a.y * s, a.z * s}; }
inline vec_t& operator+=(vec_t& a, const vec_t& b) {
  a.x += b.x;
  a.y += b.y;
  a.z += b.z;
  return a;
}
inline vec_t& operator-=(vec_t& a, const vec_t& b) {
  a.x -= b.x;
  a.y -= b.y;
  a.z -= b.z;
  return a;
}
inline vec_t& operator*=(vec_t& a, float s) {
  a.x *= s;
  a.y *= s;
  a.z *= s;
  return a;
}
inline bool operator==(const vec_t& a, const vec_t& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const vec_t& a, const vec_t& b) { return !(a == b); }

inline float vec_dot(const vec_t& a, const vec_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: vec_cross((1,0,0), (0,1,0)) = (0,0,1).
inline vec_t vec_cross(const vec_t& a, const vec_t& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float vec_len_sq(const vec_t& a) { return vec_dot(a, a); }
inline float vec_len(const vec_t& a) { return std::sqrt(vec_dot(a, a)); }
// a * (1 / |a|), or a unchanged when its length is 0.
inline vec_t vec_normalise(const vec_t& a) {
  const float len = vec_len(a);
  return len > 0.0f ? a * (1.0f / len) : a;
}
inline float vec_dist_sq(const vec_t& a, const vec_t& b) { return vec_len_sq(a - b); }
inline float vec_dist(const vec_t& a, const vec_t& b) { return vec_len(a - b); }
// The distance squared on the ground: x and z, the height left out.
inline float vec_ground_dist_sq(const vec_t& a, const vec_t& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}
// a + t (b - a) on each component.
inline vec_t vec_lerp(const vec_t& a, const vec_t& b, float t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}
// The smaller and the larger value on each component (the first argument on ties and NaN).
inline vec_t vec_min(const vec_t& a, const vec_t& b) {
  return {b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z};
}
inline vec_t vec_max(const vec_t& a, const vec_t& b) {
  return {a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y, a.z < b.z ? b.z : a.z};
}
// Component by axis number 0 (x), 1 (y), 2 (z).
inline float vec_axis(const vec_t& a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }
inline float& vec_axis(vec_t& a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }
// -1 when the point's coordinate on `axis` (0 x, 1 y, 2 z) is below `value`, +1 when above, 0
// when equal (or not comparable); the result is negated when `negate` is set. An axis outside
// 0-2 compares nothing and answers 0.
inline int vec_compare_axis(const vec_t& point, int axis, float value, bool negate) {
  if (axis < 0 || axis > 2) return 0;
  const float c = vec_axis(point, axis);
  const int side = c < value ? -1 : (c > value ? 1 : 0);
  return negate ? -side : side;
}
