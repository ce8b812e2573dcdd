// The model matrix calls on the recorded stack (gfx_record.h). Each builds on the local side: a
// translation, rotation or scale applies to points before the transform already on the top, as
// gfx_push_mult does. Rotations follow the host's math conventions: angle triples in degrees,
// roll (z) first, then pitch (x), then yaw (y); quaternions (x, y, z, w).
#include <cmath>

#include "engine/exports.h"
#include "engine/gfx_record.h"
#include "engine/gfx_render_math.h"
#include "engine/host.h"
#include "engine/math.h"

namespace host {
namespace {

constexpr float deg_to_rad = 3.14159265358979f / 180.0f;

// Rotation about one axis (0 x, 1 y, 2 z), right-handed, for row vectors.
mat_sq_t axis_rotation(int axis, float degrees) {
  mat_sq_t r = identity_matrix();
  const float c = std::cos(degrees * deg_to_rad), s = std::sin(degrees * deg_to_rad);
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  r.m[a][a] = c;
  r.m[a][b] = s;
  r.m[b][a] = -s;
  r.m[b][b] = c;
  return r;
}

void apply_local(const mat_sq_t& m) { matrix_set_top(multiply(m, matrix_top())); }

}  // namespace
}  // namespace host

extern "C" int gfx_push(void) { return gfx_push_mult(nullptr, nullptr); }

extern "C" int gfx_push_identity(void) {
  gfx_push_mult(nullptr, nullptr);
  host::matrix_set_top(host::identity_matrix());
  return 1;
}

extern "C" int gfx_identity(void) {
  host::matrix_set_top(host::identity_matrix());
  return 1;
}

extern "C" int gfx_load(const mat_sq_t* matrix) {
  if (!matrix) {
    host::log(host::channel::error, "gfx_load: no matrix");
    return 0;
  }
  host::matrix_set_top(*matrix);
  return 1;
}

extern "C" int gfx_push_load(const mat_sq_t* matrix, const mat_sq_t*) {
  if (!matrix) {
    host::log(host::channel::error, "gfx_push_load: no matrix");
    return 0;
  }
  gfx_push_mult(nullptr, nullptr);
  host::matrix_set_top(*matrix);
  return 1;
}

extern "C" int gfx_mult(const mat_sq_t* matrix, const mat_sq_t*) {
  if (!matrix) {
    host::log(host::channel::error, "gfx_mult: no matrix");
    return 0;
  }
  host::apply_local(*matrix);
  return 1;
}

extern "C" int gfx_translate(float x, float y, float z) {
  mat_sq_t t = host::identity_matrix();
  t.m[3][0] = x, t.m[3][1] = y, t.m[3][2] = z;
  host::apply_local(t);
  return 1;
}

extern "C" int gfx_scale(float x, float y, float z) {
  mat_sq_t s{};
  s.m[0][0] = x, s.m[1][1] = y, s.m[2][2] = z, s.m[3][3] = 1.0f;
  host::apply_local(s);
  return 1;
}

extern "C" int gfx_rotate(float x, float y, float z) {
  using host::axis_rotation;
  host::apply_local(host::multiply(host::multiply(axis_rotation(2, z), axis_rotation(0, x)), axis_rotation(1, y)));
  return 1;
}

extern "C" int gfx_qrotate(const quat_t* q) {
  if (!q) {
    host::log(host::channel::error, "gfx_qrotate: no rotation");
    return 0;
  }
  const float xx = q->x * q->x, yy = q->y * q->y, zz = q->z * q->z;
  const float xy = q->x * q->y, xz = q->x * q->z, yz = q->y * q->z;
  const float wx = q->w * q->x, wy = q->w * q->y, wz = q->w * q->z;
  mat_sq_t r = host::identity_matrix();
  r.m[0][0] = 1.0f - 2.0f * (yy + zz);
  r.m[1][0] = 2.0f * (xy - wz);
  r.m[2][0] = 2.0f * (xz + wy);
  r.m[0][1] = 2.0f * (xy + wz);
  r.m[1][1] = 1.0f - 2.0f * (xx + zz);
  r.m[2][1] = 2.0f * (yz - wx);
  r.m[0][2] = 2.0f * (xz - wy);
  r.m[1][2] = 2.0f * (yz + wx);
  r.m[2][2] = 1.0f - 2.0f * (xx + yy);
  host::apply_local(r);
  return 1;
}

// The model matrix: the top of the stack.
extern "C" const mat_sq_t* gfx_world_matrix(void) { return &host::matrix_top(); }
