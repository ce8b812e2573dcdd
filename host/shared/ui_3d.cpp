// 3-D windows: advanced by their owner and drawn into the scene as flat quads (engine/ui_win.h).
// In a captured frame the quad shows the window's markup: its layer cache drawn in software over
// its area (its rectangle, else the reference screen) into an image that is kept while frames
// draw the same markup.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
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

// A picture of a window's markup, kept while frames draw it: boards whose text does not change
// are rasterised and uploaded once, not every frame.
struct window_picture_t {
  std::string path;
  int last_frame = 0;  // the last frame that drew it
};

struct window3d_state {
  std::vector<window3d_draw> draws;
  int keep_frames = 0;  // 0: every draw
  bool recording = true;
  int advances = 0;
  long pictures_made = 0;                                   // markup pictures rasterised
  std::unordered_map<uint64_t, window_picture_t> pictures;  // by what they show
  int last_drawing_frame = -1;  // the last frame that asked for a picture
};

window3d_state& state() {
  static window3d_state s;
  return s;
}

// Pixels of a window's image: half a pixel for a reference unit.
constexpr float window3d_pixels = 0.5f;

// FNV-1a over the fields that decide what a markup picture shows.
struct markup_hash {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<const uint8_t*>(p)[i];
      h *= 1099511628211ull;
    }
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
};

uint64_t hash_markup(const std::vector<zml_item_t>& items, const ui_rect_t& area) {
  markup_hash m;
  m.value(area.left), m.value(area.right), m.value(area.top), m.value(area.bottom);
  for (const zml_item_t& it : items) {
    m.value(it.id), m.value(it.flags), m.value(it.code), m.value(it.repeat), m.value(it.face);
    m.value(it.color), m.value(it.x), m.value(it.y), m.value(it.hoffset), m.value(it.width);
    m.value(it.height), m.value(it.u0), m.value(it.v0), m.value(it.u1), m.value(it.v1);
    const char* src = it.src ? it.src : "";
    m.bytes(src, std::strlen(src) + 1);
  }
  return m.h;
}

// Pictures that the last frame drawing 3-D windows did not use go when another frame asks for one.
void forget_unused_pictures(int frame) {
  window3d_state& s = state();
  if (frame == s.last_drawing_frame) return;
  for (auto it = s.pictures.begin(); it != s.pictures.end();) {
    if (it->second.last_frame < s.last_drawing_frame) {
      texture_forget(it->second.path);
      it = s.pictures.erase(it);
    } else {
      ++it;
    }
  }
  s.last_drawing_frame = frame;
}

// The image of the window's markup; "" when it shows nothing. Made again only when the markup
// changed since a frame last drew it.
std::string window_picture(c_item_t* window) {
  std::vector<zml_item_t> items;
  ui_rect_t area{};
  if (!ui_window_markup(window, items, area) || items.empty()) return "";
  window3d_state& s = state();
  const int frame = gfx_frames().frames_begun;
  forget_unused_pictures(frame);
  const uint64_t key = hash_markup(items, area);
  window_picture_t& picture = s.pictures[key];
  picture.last_frame = frame;
  if (!picture.path.empty()) return picture.path;
  texture_image image;
  image.width = std::clamp(static_cast<int>((area.right - area.left) * window3d_pixels), 1, 1024);
  image.height = std::clamp(static_cast<int>((area.top - area.bottom) * window3d_pixels), 1, 1024);
  image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  raster(image).markup(items.data(), static_cast<int>(items.size()), area);
  picture.path = "<window3d " + std::to_string(++s.pictures_made) + ">";
  texture_register(picture.path, std::move(image));
  return picture.path;
}

// The quad as two triangles: corners at centre -/+ half the width along `across`, -/+ half the
// height along `upward`; texture v = 0 on the top edge.
void capture_quad(draw_shape& quad, const vec_t& centre, const vec_t& across, const vec_t& upward,
                  uint32_t colour) {
  const vec_t a = across * 0.5f, u = upward * 0.5f;
  quad.vertices = {{centre - a + u, 0.0f, 0.0f, colour},
                   {centre + a + u, 1.0f, 0.0f, colour},
                   {centre - a - u, 0.0f, 1.0f, colour},
                   {centre + a - u, 1.0f, 1.0f, colour}};
  quad.indices = {0, 1, 2, 2, 1, 3};
  quad.item.blend = true;
  capture_shape(quad);
}

}  // namespace

const std::vector<window3d_draw>& window3d_draws() { return state().draws; }
int window3d_advances() { return state().advances; }
long window3d_pictures_made() { return state().pictures_made; }
void window3d_reset() {
  for (const auto& [key, picture] : state().pictures) texture_forget(picture.path);
  state() = window3d_state{};
}
void window3d_draws_keep_frames(int frames) { state().keep_frames = frames > 0 ? frames : 0; }
void window3d_draws_enable(bool on) {
  state().recording = on;
  if (!on) state().draws.clear();
}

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
  if (host::state().recording) {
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
    host::append_in_window(host::state().draws, std::move(d), host::state().keep_frames);
  }
  if (!host::render_capturing()) return;
  host::draw_shape quad = host::shape_here();
  quad.item.texture = host::window_picture(window);
  if (!face_camera) {
    host::capture_quad(quad, position, x_axis, y_axis, colour);
    return;
  }
  vec_t right, up, eye;
  host::camera_axes(right, up, eye);
  const vec_t centre = host::transform(quad.item.model, position);
  quad.item.model = host::identity_matrix();
  host::capture_quad(quad, centre, right * std::sqrt(vec_len_sq(x_axis)),
                     up * std::sqrt(vec_len_sq(y_axis)), colour);
}
