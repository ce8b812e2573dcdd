// The host's vector types: centimetres, y up, forward -z.
//
// Plain records (no constructors) so that they can sit inside file and host records; the small
// inline operators below are the only arithmetic defined here. Everything with a convention
// (matrices, rotations, planes, curves) lives in engine/math.h.
#pragma once

struct vec_t {
  float x, y, z;
};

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
// Component by axis number 0 (x), 1 (y), 2 (z).
inline float vec_axis(const vec_t& a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }
inline float& vec_axis(vec_t& a, int axis) { return axis == 0 ? a.x : axis == 1 ? a.y : a.z; }
