// The view record stack and the camera. gfx_view_push saves the current view and makes the given
// one current; gfx_view_pop brings the saved one back. The stack is bounded: a push beyond it, or
// a pop of an empty stack, is refused with a warning and leaves the current view alone.
#include <cstring>
#include <vector>

#include "engine/math.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_dev_local.h"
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
  view_state() { identity(); }
  void identity() {
    for (int i = 0; i < 16; ++i) world[i] = inverse[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
};
view_state& state() {
  static view_state s;
  return s;
}
}  // namespace

const gfx_view_t& gfx_current_view() { return state().current; }
int gfx_view_depth() { return static_cast<int>(state().stack.size()); }
const float* gfx_camera_world() { return state().world; }
const float* gfx_camera_inverse() { return state().inverse; }
void gfx_view_state_reset() { state() = view_state{}; }
bool gfx_camera_loaded() { return state().camera_loaded; }

}  // namespace host

// Back to the default view of the current screen, with an empty stack.
extern "C" void gfx_view_reset(void) {
  host::state().current = host::default_view();
  host::state().stack.clear();
}

extern "C" void gfx_view_push(const gfx_view_t* view) {
  auto& s = host::state();
  if (s.stack.size() >= host::max_views) {
    host::log(host::channel::warning, "gfx_view_push: view stack full (%zu)", host::max_views);
    return;
  }
  s.stack.push_back(s.current);
  if (view) s.current = *view;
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
  if (view) host::state().current = *view;
}

extern "C" void gfx_camera_reset(void) { host::state().identity(); }

// Both matrices are 4 x 4 floats (mat_sq_t).
extern "C" void gfx_camera_load(const mat_sq_t* inverse, const mat_sq_t* world) {
  if (!inverse || !world) {
    host::log(host::channel::warning, "gfx_camera_load: missing matrix");
    return;
  }
  std::memcpy(host::state().inverse, inverse, sizeof host::state().inverse);
  std::memcpy(host::state().world, world, sizeof host::state().world);
  host::state().camera_loaded = true;
}
