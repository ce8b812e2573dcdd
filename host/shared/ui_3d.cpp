// 3-D windows: advanced by their owner and drawn into the scene as flat quads (engine/ui_win.h).
// In a captured frame the quad shows the window's markup: its layer cache drawn in software over
// its area (its rectangle, else the reference screen) into an image made for that frame.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/entity.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/host.h"
#include "host/engine/raster.h"
#include "host/shared/ui_3d_host.h"
#include "host/shared/ui_runtime.h"

namespace host {
namespace {

struct window3d_state {
  std::vector<window3d_draw> draws;
  int keep_frames = 0;  // 0: every draw
  int advances = 0;
  long pictures = 0;  // images made for captured frames
};

window3d_state& state() {
  static window3d_state s;
  return s;
}

// Pixels of a window's image: half a pixel for a reference unit.
constexpr float window3d_pixels = 0.5f;

// The image of the window's markup for this frame's copy; "" when it shows nothing.
std::string window_picture(c_item_t* window) {
  std::vector<zml_item_t> items;
  ui_rect_t area{};
  if (!ui_window_markup(window, items, area) || items.empty()) return "";
  texture_image image;
  image.width = std::clamp(static_cast<int>((area.right - area.left) * window3d_pixels), 1, 1024);
  image.height = std::clamp(static_cast<int>((area.top - area.bottom) * window3d_pixels), 1, 1024);
  image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  image.transient = true;
  raster(image).markup(items.data(), static_cast<int>(items.size()), area);
  const std::string path = "<window3d " + std::to_string(++state().pictures) + ">";
  texture_register(path, std::move(image));
  return path;
}

// The quad as two triangles: corners at centre -/+ half the width along `across`, -/+ half the
// height along `upward`; texture v = 0 on the top edge.
void capture_quad(draw_item&& item, const vec_t& centre, const vec_t& across, const vec_t& upward,
                  uint32_t colour) {
  const vec_t a = across * 0.5f, u = upward * 0.5f;
  item.vertices = {{centre - a + u, 0.0f, 0.0f, colour},
                   {centre + a + u, 1.0f, 0.0f, colour},
                   {centre - a - u, 0.0f, 1.0f, colour},
                   {centre + a - u, 1.0f, 1.0f, colour}};
  item.indices = {0, 1, 2, 2, 1, 3};
  item.blend = true;
  capture_item(std::move(item));
}

}  // namespace

const std::vector<window3d_draw>& window3d_draws() { return state().draws; }
int window3d_advances() { return state().advances; }
void window3d_reset() { state() = window3d_state{}; }
void window3d_draws_keep_frames(int frames) { state().keep_frames = frames > 0 ? frames : 0; }

}  // namespace host

void ui_wadvance3d(c_item_t* window) {
  entity_t* handler = ui_whandler(window);
  if (!handler) {
    host::log(host::channel::warning, "ui_wadvance3d: %p is no open window",
              static_cast<void*>(window));
    return;
  }
  ++host::state().advances;
  handler->handler();
  // Then the views, so that what they show follows (the window may be gone meanwhile).
  if (ui_whandler(window) == handler)
    if (auto* view = dynamic_cast<ui_view_t*>(static_cast<entity_t*>(window->object)))
      view->handler();
}

void ui_wdraw3d(c_item_t* window, const vec_t& position, const vec_t& x_axis, const vec_t& y_axis,
                bool face_camera, uint32_t colour) {
  const char* group = ui_wgroup(window);
  if (!group) {
    host::log(host::channel::warning, "ui_wdraw3d: %p is no open window",
              static_cast<void*>(window));
    return;
  }
  host::window3d_draw d;
  d.frame = host::gfx_frames().frames_begun;
  d.window = window;
  d.group = group;
  d.name = ui_wname(window);
  d.position = position;
  d.x_axis = x_axis;
  d.y_axis = y_axis;
  d.face_camera = face_camera;
  d.colour = colour;
  d.matrix = host::matrix_top();
  host::append_in_window(host::state().draws, host::window3d_draw(d), host::state().keep_frames);
  if (!host::render_capturing()) return;
  host::draw_item item = host::item_here();
  item.what = "ui_wdraw3d " + d.group + ":" + d.name;
  item.texture = host::window_picture(window);
  if (!face_camera) {
    host::capture_quad(std::move(item), position, x_axis, y_axis, colour);
    return;
  }
  vec_t right, up, eye;
  host::camera_axes(right, up, eye);
  const vec_t centre = host::transform(item.model, position);
  item.model = host::identity_matrix();
  host::capture_quad(std::move(item), centre, right * std::sqrt(vec_len_sq(x_axis)),
                     up * std::sqrt(vec_len_sq(y_axis)), colour);
}
