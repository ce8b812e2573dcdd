// The model matrix calls on the recorded stack (gfx_record.h). Each builds on the local side: a
// translation, rotation or scale applies to points before the transform already on the top, as
// gfx_push_mult does. Rotations follow the host's math conventions: angle triples in degrees,
// roll (z) first, then pitch (x), then yaw (y); quaternions (x, y, z, w).
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/math.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/host.h"

namespace host {
namespace {

void apply_local(const mat_sq_t& m) { matrix_set_top(multiply(m, matrix_top())); }

mat_sq_t transposed(const mat_sq_t& m) {
  mat_sq_t r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
  return r;
}

// --- the camera ----------------------------------------------------------------------------------
// The camera is the pair gfx_camera_load keeps: world to camera, and the camera's placement.
// Changes apply on the local side of the world-to-camera matrix (m * camera) and keep the
// placement its inverse (placement * m^-1). Saved pairs form a bounded stack.
constexpr size_t max_cameras = 32;

struct camera_pair {
  mat_sq_t to_camera, placement;
};

std::vector<camera_pair>& camera_stack() {
  static std::vector<camera_pair> stack;
  return stack;
}

camera_pair current_camera() {
  camera_pair c;
  std::memcpy(&c.to_camera, gfx_camera_inverse(), sizeof c.to_camera);
  std::memcpy(&c.placement, gfx_camera_world(), sizeof c.placement);
  return c;
}

}  // namespace

void camera_stack_reset() { camera_stack().clear(); }

namespace {

void camera_apply(const mat_sq_t& m, const mat_sq_t& inverse) {
  const camera_pair c = current_camera();
  const mat_sq_t to_camera = multiply(m, c.to_camera);
  const mat_sq_t placement = multiply(c.placement, inverse);
  ::gfx_camera_load(&to_camera, &placement);
}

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
  host::apply_local(host::rotation(x, y, z));
  return 1;
}

extern "C" int gfx_qrotate(const quat_t* q) {
  if (!q) {
    host::log(host::channel::error, "gfx_qrotate: no rotation");
    return 0;
  }
  const mat_sq_t r = quat_rotation_matrix(*q);
  host::apply_local(r);
  return 1;
}

// The model matrix: the top of the stack.
extern "C" const mat_sq_t* gfx_world_matrix(void) { return &host::matrix_top(); }

extern "C" int gfx_camera_push(void) {
  auto& stack = host::camera_stack();
  if (stack.size() >= host::max_cameras) {
    host::log(host::channel::warning, "gfx_camera_push: camera stack full (%zu)",
              host::max_cameras);
    return 0;
  }
  stack.push_back(host::current_camera());
  return 1;
}

extern "C" int gfx_camera_pop(void) {
  auto& stack = host::camera_stack();
  if (stack.empty()) {
    host::log(host::channel::warning, "gfx_camera_pop: camera stack empty");
    return 0;
  }
  const host::camera_pair c = stack.back();
  stack.pop_back();
  gfx_camera_load(&c.to_camera, &c.placement);
  return 1;
}

extern "C" int gfx_camera_identity(void) {
  const mat_sq_t id = host::identity_matrix();
  gfx_camera_load(&id, &id);
  return 1;
}

// `inverse` must be the inverse of `matrix`; without it the camera keeps no placement.
extern "C" int gfx_camera_mult(const mat_sq_t* matrix, const mat_sq_t* inverse) {
  if (!matrix || !inverse) {
    host::log(host::channel::error, "gfx_camera_mult: a matrix and its inverse are needed");
    return 0;
  }
  host::camera_apply(*matrix, *inverse);
  return 1;
}

extern "C" int gfx_camera_push_mult(const mat_sq_t* matrix, const mat_sq_t* inverse) {
  if (!gfx_camera_push()) return 0;
  return gfx_camera_mult(matrix, inverse);
}

extern "C" int gfx_camera_translate(float x, float y, float z) {
  mat_sq_t t = host::identity_matrix(), back = host::identity_matrix();
  t.m[3][0] = x, t.m[3][1] = y, t.m[3][2] = z;
  back.m[3][0] = -x, back.m[3][1] = -y, back.m[3][2] = -z;
  host::camera_apply(t, back);
  return 1;
}

extern "C" int gfx_camera_rotate(float x, float y, float z) {
  const mat_sq_t r = host::rotation(x, y, z);
  host::camera_apply(r, host::transposed(r));
  return 1;
}

extern "C" int gfx_camera_qrotate(const quat_t* q) {
  if (!q) {
    host::log(host::channel::error, "gfx_camera_qrotate: no rotation");
    return 0;
  }
  const mat_sq_t r = quat_rotation_matrix(*q);
  host::camera_apply(r, host::transposed(r));
  return 1;
}
