// Frustum tests of the current view and camera, the engine's visibility calls, the camera and
// projection matrices it answers, and the model matrix calls built on the recorded stack.
#include "host/engine/gfx_cull.h"

#include <cmath>
#include <cstring>

#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/host.h"

namespace host {
namespace {

constexpr float deg_to_rad = 3.14159265358979f / 180.0f;

mat_sq_t to_matrix(const float* m) {
  mat_sq_t r;
  std::memcpy(&r, m, sizeof r);
  return r;
}

// The bounding planes of the view in camera space as (a, b, c, d) with a x + b y + c z + d the
// signed distance, positive outside. Answers the plane count.
int view_planes(const gfx_view_t& view, float planes[6][4]) {
  auto set = [&](int i, float a, float b, float c, float d) {
    const float len = std::sqrt(a * a + b * b + c * c);
    planes[i][0] = a / len;
    planes[i][1] = b / len;
    planes[i][2] = c / len;
    planes[i][3] = d / len;
  };
  // Depth is -z: near  -z < znear  =>  z + znear > 0;  far  -z > zfar  =>  -z - zfar > 0.
  set(0, 0.0f, 0.0f, 1.0f, view.znear);
  set(1, 0.0f, 0.0f, -1.0f, -view.zfar);
  if (view.ortho) {
    const float left = std::fmin(view.window[0], view.window[1]);
    const float right = std::fmax(view.window[0], view.window[1]);
    const float bottom = std::fmin(view.window[2], view.window[3]);
    const float top = std::fmax(view.window[2], view.window[3]);
    set(2, 1.0f, 0.0f, 0.0f, -right);
    set(3, -1.0f, 0.0f, 0.0f, left);
    set(4, 0.0f, 1.0f, 0.0f, -top);
    set(5, 0.0f, -1.0f, 0.0f, bottom);
    return 6;
  }
  float aspect = view.aspect;
  if (!(aspect > 0.0f)) {
    const float w = std::fabs(view.viewport[1] - view.viewport[0]);
    const float h = std::fabs(view.viewport[2] - view.viewport[3]);
    aspect = (w > 0.0f && h > 0.0f) ? w / h : 4.0f / 3.0f;
  }
  float fov = view.fov;
  if (!(fov > 0.0f && fov < 179.0f)) fov = 90.0f;
  const float tx = std::tan(fov * 0.5f * deg_to_rad);
  const float ty = tx / aspect;
  // Right: x > -z tx  =>  x + tx z > 0; left: -x + tx z > 0; likewise top and bottom.
  set(2, 1.0f, 0.0f, tx, 0.0f);
  set(3, -1.0f, 0.0f, tx, 0.0f);
  set(4, 0.0f, 1.0f, ty, 0.0f);
  set(5, 0.0f, -1.0f, ty, 0.0f);
  return 6;
}

float distance(const float* plane, const vec_t& p) {
  return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

bool finite(const vec_t& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool frustum_sphere_visible(const gfx_view_t& view, const mat_sq_t& camera, const vec_t& centre,
                            float radius) {
  if (!finite(centre) || !std::isfinite(radius)) return false;
  const vec_t p = transform(camera, centre);
  float planes[6][4];
  const int n = view_planes(view, planes);
  for (int i = 0; i < n; ++i)
    if (distance(planes[i], p) > radius) return false;
  return true;
}

bool frustum_box_visible(const gfx_view_t& view, const mat_sq_t& camera, const vec_t& lo,
                         const vec_t& hi) {
  if (!finite(lo) || !finite(hi)) return false;
  vec_t corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i] =
        transform(camera, {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  float planes[6][4];
  const int n = view_planes(view, planes);
  for (int i = 0; i < n; ++i) {
    bool all_outside = true;
    for (const vec_t& c : corners)
      if (distance(planes[i], c) <= 0.0f) {
        all_outside = false;
        break;
      }
    if (all_outside) return false;
  }
  return true;
}

// The first matrix of gfx_camera_load takes world points into camera space.
bool frustum_sphere_visible(const vec_t& centre, float radius) {
  if (!gfx_camera_loaded()) return true;
  return frustum_sphere_visible(gfx_current_view(), to_matrix(gfx_camera_inverse()), centre,
                                radius);
}

bool frustum_box_visible(const vec_t& lo, const vec_t& hi) {
  if (!gfx_camera_loaded()) return true;
  return frustum_box_visible(gfx_current_view(), to_matrix(gfx_camera_inverse()), lo, hi);
}

}  // namespace host

// A sphere in the model frame that is visible and whose nearest point lies within `distance` cm
// of the camera.
extern "C" int gfx_sphere_visible_dist(const vec_t* centre, float radius, float distance) {
  if (!centre) return 0;
  if (!gfx_sphere_visible(centre, radius)) return 0;
  const vec_t world = host::transform(host::matrix_top(), *centre);
  const float* placement = host::gfx_camera_world();
  const vec_t d{world.x - placement[12], world.y - placement[13], world.z - placement[14]};
  return std::sqrt(vec_len_sq(d)) - radius * host::max_scale(host::matrix_top()) <= distance ? 1
                                                                                             : 0;
}

// A box given by its corners in the model frame; its world box is the bounds of the eight
// transformed corners.
extern "C" int gfx_box_visible(const vec_t* lo, const vec_t* hi) {
  if (!lo || !hi) return 0;
  vec_t wlo{}, whi{};
  host::transform_box(host::matrix_top(), *lo, *hi, wlo, whi);
  return host::frustum_box_visible(wlo, whi) ? 1 : 0;
}

// World to camera: the first matrix of gfx_camera_load.
extern "C" const mat_sq_t* gfx_camera_matrix(void) {
  return reinterpret_cast<const mat_sq_t*>(host::gfx_camera_inverse());
}

// Camera to world (the camera's placement): the second matrix of gfx_camera_load.
extern "C" const mat_sq_t* gfx_camera_inverse(void) {
  return reinterpret_cast<const mat_sq_t*>(host::gfx_camera_world());
}

// The camera position in world space.
extern "C" int gfx_get_camera(vec_t* out) {
  if (!out) return 0;
  const float* placement = host::gfx_camera_world();
  *out = {placement[12], placement[13], placement[14]};
  return 1;
}

namespace host {

mat_sq_t view_projection(const gfx_view_t& v) {
  mat_sq_t projection{};
  const float n = v.znear, f = v.zfar > v.znear ? v.zfar : v.znear + 1.0f;
  if (v.ortho) {
    const float l = v.window[0], r = v.window[1], t = v.window[2], b = v.window[3];
    projection.m[0][0] = r != l ? 2.0f / (r - l) : 1.0f;
    projection.m[1][1] = t != b ? 2.0f / (t - b) : 1.0f;
    projection.m[2][2] = -2.0f / (f - n);
    projection.m[3][0] = r != l ? -(r + l) / (r - l) : 0.0f;
    projection.m[3][1] = t != b ? -(t + b) / (t - b) : 0.0f;
    projection.m[3][2] = -(f + n) / (f - n);
    projection.m[3][3] = 1.0f;
    return projection;
  }
  float aspect = v.aspect;
  if (!(aspect > 0.0f)) {
    const float w = std::fabs(v.viewport[1] - v.viewport[0]),
                h = std::fabs(v.viewport[2] - v.viewport[3]);
    aspect = (w > 0.0f && h > 0.0f) ? w / h : 4.0f / 3.0f;
  }
  const float fov = (v.fov > 0.0f && v.fov < 179.0f) ? v.fov : 90.0f;
  const float sx = 1.0f / std::tan(fov * 0.5f * deg_to_rad);
  projection.m[0][0] = v.mirror ? -sx : sx;
  projection.m[1][1] = sx * aspect;
  projection.m[2][2] = -(f + n) / (f - n);
  projection.m[2][3] = -1.0f;
  projection.m[3][2] = -2.0f * f * n / (f - n);
  return projection;
}

}  // namespace host

// The projection of the current view (row vectors, camera space to clip space).
extern "C" const mat_sq_t* gfx_view_matrix(void) {
  static mat_sq_t projection;
  projection = host::view_projection(host::gfx_current_view());
  return &projection;
}
