// The UI's markup and pointer as copies of a drawn frame (gfx_ui.h).
#include "host/engine/gfx_ui.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_dev_local.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_glyphs.h"
#include "host/engine/gfx_render_math.h"

namespace host {
namespace {

// Screen pixels and reference units of the frame being copied, and the pixels drawn for a screen
// pixel (text and the pointer are made for the drawn pixels, so that a larger picture shows them
// sharp).
struct flat_space {
  float screen_w, screen_h;
  float ref_w, ref_h;
  float scale;
  float to_px_x() const { return screen_w / ref_w; }
  float to_px_y() const { return screen_h / ref_h; }
  float to_drawn_x() const { return to_px_x() * scale; }
  float to_drawn_y() const { return to_px_y() * scale; }
};

bool flat_space_of(float reference_w, float reference_h, flat_space& out) {
  out.screen_w = static_cast<float>(gfx_screen_width());
  out.screen_h = static_cast<float>(gfx_screen_height());
  out.ref_w = reference_w;
  out.ref_h = reference_h;
  out.scale = gfx_ui_pixel_scale();
  return out.screen_w > 0 && out.screen_h > 0 && reference_w > 0 && reference_h > 0 &&
         out.scale > 0;
}

// An orthographic item over the reference rectangle, drawn on the whole screen.
draw_shape flat_item(const flat_space& space) {
  draw_shape shape;
  draw_item& item = shape.item;
  item.model = identity_matrix();
  item.camera = identity_matrix();
  item.view.znear = -1.0f;
  item.view.zfar = 1.0f;
  item.view.ortho = 1;
  const float viewport[4] = {0.0f, space.screen_w, space.screen_h, 0.0f};
  const float window[4] = {0.0f, space.ref_w, space.ref_h, 0.0f};
  for (int i = 0; i < 4; ++i) item.view.viewport[i] = viewport[i], item.view.window[i] = window[i];
  item.blend = true;
  return shape;
}

// A quad from (l, b) to (r, t) in reference units with its texture rectangle (v0 on the top edge).
void add_quad(draw_shape& shape, float l, float b, float r, float t, float u0, float v0, float u1,
              float v1, uint32_t colour) {
  const uint32_t first = static_cast<uint32_t>(shape.vertices.size());
  shape.vertices.push_back({{l, t, 0.0f}, u0, v0, colour});
  shape.vertices.push_back({{r, t, 0.0f}, u1, v0, colour});
  shape.vertices.push_back({{l, b, 0.0f}, u0, v1, colour});
  shape.vertices.push_back({{r, b, 0.0f}, u1, v1, colour});
  for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) shape.indices.push_back(first + k);
}

// An image item: its shader's look (a ".png" named directly is its own texture).
void image_quad(draw_shape& shape, const zml_item_t& it, float dx, float dy,
                const flat_space& space, const shader_look& look, const texture_image* texture) {
  const uint32_t base = texture ? 0xFFFFFFFFu : look.colour;
  const uint32_t colour = modulate(base, it.color);
  float u0 = it.u0, u1 = it.u1, v0 = it.v0, v1 = it.v1;
  // A repeated image keeps its natural size (its texture's pixels) and tiles the item.
  if (texture && (it.repeat & zml_repeat_x) && texture->width > 0) {
    const float natural = static_cast<float>(texture->width) / space.to_px_x();
    u1 = u0 + (u1 - u0) * it.width / natural;
  }
  if (texture && (it.repeat & zml_repeat_y) && texture->height > 0) {
    const float natural = static_cast<float>(texture->height) / space.to_px_y();
    v1 = v0 + (v1 - v0) * it.height / natural;
  }
  const float l = it.x + it.hoffset + dx, b = it.y + dy;
  add_quad(shape, l, b, l + it.width, b + it.height, u0, v0, u1, v1, colour);
}

// A character: its cell of the atlas, on whole drawn pixels.
void glyph_quad(draw_shape& shape, const zml_item_t& it, float dx, float dy, int cell_w, int cell_h,
                const flat_space& space) {
  const int cell = it.code - glyph_first;
  const float atlas_w = static_cast<float>(cell_w * glyph_columns);
  const float atlas_h = static_cast<float>(cell_h * glyph_rows);
  const float u0 = static_cast<float>((cell % glyph_columns) * cell_w) / atlas_w;
  const float v0 = static_cast<float>((cell / glyph_columns) * cell_h) / atlas_h;
  const float u1 = u0 + static_cast<float>(cell_w) / atlas_w;
  const float v1 = v0 + static_cast<float>(cell_h) / atlas_h;
  const float left_px = std::round((it.x + it.hoffset + dx) * space.to_drawn_x());
  const float bottom_px = std::round((it.y + dy) * space.to_drawn_y());
  const float l = left_px / space.to_drawn_x(), b = bottom_px / space.to_drawn_y();
  const float r = (left_px + static_cast<float>(cell_w)) / space.to_drawn_x();
  const float t = (bottom_px + static_cast<float>(cell_h)) / space.to_drawn_y();
  add_quad(shape, l, b, r, t, u0, v0, u1, v1, it.color);
}

}  // namespace

void capture_markup(const zml_item_t* items, int count, float dx, float dy, float reference_w,
                    float reference_h) {
  if (!render_capturing() || !items || count <= 0) return;
  flat_space space{};
  if (!flat_space_of(reference_w, reference_h, space)) return;
  // Consecutive items of one texture go into one copy; the order of the buffer is kept.
  draw_shape shape;
  bool open = false;
  auto flush = [&] {
    if (open && !shape.vertices.empty()) capture_shape(shape);
    open = false;
  };
  auto use = [&](const std::string& texture) {
    if (open && shape.item.texture == texture) return;
    flush();
    shape = flat_item(space);
    shape.item.texture = texture;
    open = true;
  };
  for (int i = 0; i < count; ++i) {
    const zml_item_t& it = items[i];
    if (it.flags & zml_item_clipped) continue;
    if (!(it.width > 0.0f) || !(it.height > 0.0f) || !std::isfinite(it.x) || !std::isfinite(it.y))
      continue;
    if (it.id < 0 || (it.flags & zml_item_not_char)) {
      if (!it.src || !*it.src) continue;
      const shader_look look = look_of_image(it.src);
      const texture_image* texture = look.texture.empty() ? nullptr : texture_of(look.texture);
      use(texture ? look.texture : std::string());
      image_quad(shape, it, dx, dy, space, look, texture);
      continue;
    }
    if (it.code <= glyph_first || it.code == 0x7F) continue;  // blanks and controls draw nothing
    const int cell_w = static_cast<int>(std::lround(it.width * space.to_drawn_x()));
    const int cell_h = static_cast<int>(std::lround(it.height * space.to_drawn_y()));
    if (cell_w < 1 || cell_h < 1) continue;
    const std::string& atlas = glyph_atlas(cell_w, cell_h, it.face);
    use(atlas);
    glyph_quad(shape, it, dx, dy, std::min(cell_w, glyph_cell_max),
               std::min(cell_h, glyph_cell_max), space);
  }
  flush();
}

void capture_pointer(float x, float y, float reference_w, float reference_h) {
  if (!render_capturing()) return;
  flat_space space{};
  if (!flat_space_of(reference_w, reference_h, space)) return;
  draw_shape pointer = flat_item(space);
  // An arrow 18 drawn pixels tall whatever the screen: a black outline around a white body.
  const float px = 1.0f / space.to_drawn_x(), py = 1.0f / space.to_drawn_y();
  auto arrow = [&](float grow, uint32_t colour) {
    const float shape[][2] = {{0, 0}, {0, -17}, {4, -13}, {7, -19}, {10, -18}, {7, -12}, {12, -12}};
    const uint32_t first = static_cast<uint32_t>(pointer.vertices.size());
    for (const auto& p : shape) {
      const float gx = p[0] == 0 ? -grow : grow * 0.7f;
      const float gy = p[1] == 0 ? grow : -grow * 0.7f;
      pointer.vertices.push_back(
          {{x + (p[0] + gx) * px, y + (p[1] + gy) * py, 0.0f}, 0, 0, colour});
    }
    // A fan around the tip, split where the tail turns in.
    const uint32_t fan[][3] = {{0, 1, 2}, {0, 2, 5}, {0, 5, 6}, {2, 3, 4}, {2, 4, 5}};
    for (const auto& tri : fan)
      for (uint32_t k : tri) pointer.indices.push_back(first + k);
  };
  arrow(1.2f, 0xFF000000u);
  arrow(0.0f, 0xFFFFFFFFu);
  capture_shape(pointer);
}

}  // namespace host
