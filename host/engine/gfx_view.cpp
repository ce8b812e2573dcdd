// The view record stack and the camera. gfx_view_push saves the current view and makes the given
// one current; gfx_view_pop brings the saved one back. The stack is bounded: a push beyond it, or
// a pop of an empty stack, is refused with a warning and leaves the current view alone. A pinned
// camera (gfx_picture.h) replaces every camera loaded and keeps the far plane of every current
// view at least pinned_far_plane.
#include <cstring>
#include <vector>

#include "engine/math.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_dev_local.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/host.h"

static_assert(sizeof(mat_sq_t) == 16 * sizeof(float), "matrices are copied as 16 floats");

namespace host {
namespace {
constexpr size_t max_views = 32;

gfx_view_t default_view() {
  auto w = static_cast<float>(gfx_screen_width());
  auto h = static_cast<float>(gfx_screen_height());
  gfx_view_t v{};
  v.znear = 10.0f;
  v.zfar = 50000.0f;
  v.fov = 70.0f;
  float rect[4] = {0.0f, w, h, 0.0f};
  std::memcpy(v.viewport, rect, sizeof rect);
  std::memcpy(v.window, rect, sizeof rect);
  return v;
}

struct view_state {
  gfx_view_t current = default_view();
  std::vector<gfx_view_t> stack;
  float world[16];
  float inverse[16];
  bool camera_loaded = false;  // a gfx_camera_load since the last reset
  bool pinned = false;
  mat_sq_t pinned_inverse{}, pinned_world{};
  view_state() { identity(); }
  void identity() {
    if (pinned) {
      load(pinned_inverse, pinned_world);
      return;
    }
    for (int i = 0; i < 16; ++i) world[i] = inverse[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  void load(const mat_sq_t& to_camera, const mat_sq_t& placement) {
    std::memcpy(inverse, &to_camera, sizeof inverse);
    std::memcpy(world, &placement, sizeof world);
    camera_loaded = true;
  }
  // The view made current, with the pinned camera's far plane.
  void make_current(const gfx_view_t& view) {
    current = view;
    if (pinned && current.zfar < pinned_far_plane) current.zfar = pinned_far_plane;
  }
};
view_state& state() {
  static view_state s;
  return s;
}
}  // namespace

void pin_camera(const vec_t& position, float pitch, float yaw, float roll) {
  auto& s = state();
  const mat_sq_t turn = rotation(pitch, yaw, roll);
  mat_sq_t to_origin = identity_matrix(), back = identity_matrix();
  to_origin.m[3][0] = -position.x, to_origin.m[3][1] = -position.y, to_origin.m[3][2] = -position.z;
  back.m[3][0] = position.x, back.m[3][1] = position.y, back.m[3][2] = position.z;
  mat_sq_t turn_back{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) turn_back.m[i][j] = turn.m[j][i];
  s.pinned = true;
  s.pinned_world = multiply(turn, back);
  s.pinned_inverse = multiply(to_origin, turn_back);
  s.load(s.pinned_inverse, s.pinned_world);
  s.make_current(s.current);
  for (gfx_view_t& v : s.stack)
    if (v.zfar < pinned_far_plane) v.zfar = pinned_far_plane;
}

void unpin_camera() { state().pinned = false; }
bool camera_pinned() { return state().pinned; }

const gfx_view_t& gfx_current_view() { return state().current; }
int gfx_view_depth() { return static_cast<int>(state().stack.size()); }
const float* gfx_camera_world() { return state().world; }
const float* gfx_camera_inverse() { return state().inverse; }
void gfx_view_state_reset() { state() = view_state{}; }
bool gfx_camera_loaded() { return state().camera_loaded; }

}  // namespace host

// Back to the default view of the current screen, with an empty stack.
extern "C" void gfx_view_reset(void) {
  host::state().make_current(host::default_view());
  host::state().stack.clear();
}

extern "C" void gfx_view_push(const gfx_view_t* view) {
  auto& s = host::state();
  if (s.stack.size() >= host::max_views) {
    host::log(host::channel::warning, "gfx_view_push: view stack full (%zu)", host::max_views);
    return;
  }
  s.stack.push_back(s.current);
  if (view) s.make_current(*view);
}

extern "C" void gfx_view_pop(void) {
  auto& s = host::state();
  if (s.stack.empty()) {
    host::log(host::channel::warning, "gfx_view_pop: view stack empty");
    return;
  }
  s.current = s.stack.back();
  s.stack.pop_back();
}

extern "C" void gfx_view_get(gfx_view_t* out) {
  if (out) *out = host::state().current;
}

extern "C" void gfx_view_set(const gfx_view_t* view) {
  if (view) host::state().make_current(*view);
}

extern "C" void gfx_camera_reset(void) { host::state().identity(); }

// Both matrices are 4 x 4 floats (mat_sq_t). A pinned camera is loaded in their place.
extern "C" void gfx_camera_load(const mat_sq_t* inverse, const mat_sq_t* world) {
  if (!inverse || !world) {
    host::log(host::channel::warning, "gfx_camera_load: missing matrix");
    return;
  }
  auto& s = host::state();
  if (s.pinned)
    s.load(s.pinned_inverse, s.pinned_world);
  else
    s.load(*inverse, *world);
}
