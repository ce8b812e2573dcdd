// Software drawing into RGBA images (raster.h).
#include "host/engine/raster.h"

#include <algorithm>
#include <cmath>

#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_glyphs.h"

namespace host {

// Source over: the colour at `alpha` over what the pixel holds (a transparent pixel takes it as
// it is, so that an image started transparent keeps its empty parts transparent).
void raster::blend(int x, int y, uint32_t c, int alpha) {
  // No bounds check here: fill, glyph and markup clip x and y to the image before they call.
  uint8_t* p = im_.rgba.data() + (static_cast<size_t>(y) * im_.width + x) * 4;
  // What still shows of the old pixel. Alpha 128 over an opaque pixel leaves below = 127 and out =
  // 255, so a channel of 200 over 100 becomes (200 * 128 + 100 * 127) / 255 = 150.
  const int below = p[3] * (255 - alpha) / 255;
  const int out = alpha + below;
  // Nothing above and nothing below: returning here also keeps the division by out from dividing
  // by zero.
  if (out <= 0) return;
  const int channels[3] = {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                           static_cast<int>(c & 0xFF)};
  for (int k = 0; k < 3; ++k)
    p[k] = static_cast<uint8_t>((channels[k] * alpha + p[k] * below) / out);
  p[3] = static_cast<uint8_t>(out);
}

void raster::fill(const raster_rect& r, uint32_t colour) {
  const int alpha = static_cast<int>(colour >> 24);
  if (alpha == 0) return;
  // The limits are clamped to the image, so a rectangle partly outside is cut, and one wholly
  // outside or with its edges reversed draws nothing.
  for (int y = std::max(r.y0, 0); y < std::min(r.y1, im_.height); ++y)
    for (int x = std::max(r.x0, 0); x < std::min(r.x1, im_.width); ++x) blend(x, y, colour, alpha);
}

void raster::bevel(const raster_rect& r, bool raised, uint32_t light, uint32_t shadow) {
  const uint32_t a = raised ? light : shadow, b = raised ? shadow : light;
  fill({r.x0, r.y0, r.x1, r.y0 + 1}, a);
  fill({r.x0, r.y0, r.x0 + 1, r.y1}, a);
  // Drawn after the top and left edges, so with opaque colours the bottom left and top right
  // corners end up in b.
  fill({r.x0, r.y1 - 1, r.x1, r.y1}, b);
  fill({r.x1 - 1, r.y0, r.x1, r.y1}, b);
}

void raster::frame(const raster_rect& r, uint32_t colour) {
  fill({r.x0, r.y0, r.x1, r.y0 + 1}, colour);
  fill({r.x0, r.y1 - 1, r.x1, r.y1}, colour);
  fill({r.x0, r.y0, r.x0 + 1, r.y1}, colour);
  fill({r.x1 - 1, r.y0, r.x1, r.y1}, colour);
}

void raster::glyph(int code, int x, int y, int cell_w, int cell_h, const raster_rect& clip,
                   uint32_t colour, int face) {
  // The first code is skipped along with those below it, although cell 0 of the atlas layout
  // belongs to it.
  if (code <= glyph_first || code >= glyph_first + glyph_columns * glyph_rows) return;
  // markup may pass a size of 0 when a small item's edges round to the same pixel; the clamp makes
  // that one pixel. The atlas is requested at the clamped size, so the cell offsets below must use
  // it too.
  cell_w = std::clamp(cell_w, 1, glyph_cell_max);
  cell_h = std::clamp(cell_h, 1, glyph_cell_max);
  const texture_image* atlas = texture_of(glyph_atlas(cell_w, cell_h, face));
  if (!atlas) return;
  const int cell = code - glyph_first;
  // Cells run row by row: if a row had 16 columns, cell 35 would lie in column 3 of row 2.
  const int ax = (cell % glyph_columns) * cell_w, ay = (cell / glyph_columns) * cell_h;
  const int opacity = static_cast<int>(colour >> 24);
  for (int j = 0; j < cell_h; ++j)
    for (int i = 0; i < cell_w; ++i) {
      const int px = x + i, py = y + j;
      if (px < std::max(clip.x0, 0) || py < std::max(clip.y0, 0) ||
          px >= std::min(clip.x1, im_.width) || py >= std::min(clip.y1, im_.height))
        continue;
      const int alpha = atlas->alpha(ax + i, ay + j);
      // The atlas coverage is scaled by the colour's own alpha: coverage 128 at opacity 128 blends
      // at 64.
      if (alpha > 0) blend(px, py, colour, alpha * opacity / 255);
    }
}

void raster::text(const raster_rect& r, const std::string& s, uint32_t colour, int cell_w,
                  int cell_h, int align) {
  // Each byte of the string takes one cell. Centring 5 bytes of 8 pixels between x0 = 10 and x1 =
  // 110 starts at (120 - 40) / 2 = 40; a line too wide starts left of the rectangle and is cut
  // there by the clip.
  const int width = static_cast<int>(s.size()) * cell_w;
  int x = r.x0 + 2;
  if (align == 1) x = (r.x0 + r.x1 - width) / 2;
  if (align == 2) x = r.x1 - 2 - width;
  const int y = (r.y0 + r.y1 - cell_h) / 2;
  for (const char c : s) {
    glyph(static_cast<unsigned char>(c), x, y, cell_w, cell_h, r, colour);
    x += cell_w;
  }
}

namespace {

uint32_t texel(const texture_image& t, float u, float v) {
  // Keeps the fraction, so the texture repeats: 1.25 and -0.75 both sample at 0.25. A tiny
  // negative value can round up to exactly 1.0, which is why the column and row are capped below.
  u -= std::floor(u), v -= std::floor(v);
  const int x = std::min(t.width - 1, static_cast<int>(u * static_cast<float>(t.width)));
  const int y = std::min(t.height - 1, static_cast<int>(v * static_cast<float>(t.height)));
  const uint8_t* p = t.rgba.data() + (static_cast<size_t>(y) * t.width + x) * 4;
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[2];
}

}  // namespace

void raster::markup(const zml_item_t* items, int count, const ui_rect_t& area) {
  const float aw = area.right - area.left, ah = area.top - area.bottom;
  if (!items || count <= 0 || !(aw > 0.0f) || !(ah > 0.0f)) return;
  const float sx = static_cast<float>(im_.width) / aw, sy = static_cast<float>(im_.height) / ah;
  const raster_rect all{0, 0, im_.width, im_.height};
  for (int i = 0; i < count; ++i) {
    const zml_item_t& it = items[i];
    if ((it.flags & zml_item_clipped) || !(it.width > 0.0f) || !(it.height > 0.0f)) continue;
    const float left = (it.x + it.hoffset - area.left) * sx;
    // Turns y from upwards to downwards: with the area's top at 480, an item at y 400 and 20 high
    // starts 60 units from the top.
    const float top = (area.top - (it.y + it.height)) * sy;
    const int x0 = static_cast<int>(std::lround(left)), y0 = static_cast<int>(std::lround(top));
    // The far edge is rounded from its own position, not from a rounded width, so neighbours meet.
    // At sx 1.5, items 5 wide at 0 and 5 cover 0..8 and 8..15, with no gap or overlap.
    const int x1 = static_cast<int>(std::lround(left + it.width * sx));
    const int y1 = static_cast<int>(std::lround(top + it.height * sy));
    if (it.id >= 0 && !(it.flags & zml_item_not_char)) {
      glyph(it.code, x0, y0, x1 - x0, y1 - y0, all, it.color, it.face);
      continue;
    }
    if (!it.src || !*it.src) continue;
    const shader_look look = look_of_image(it.src);
    const texture_image* t = look.texture.empty() ? nullptr : texture_of(look.texture);
    if (!t) {
      fill({x0, y0, x1, y1}, modulate(look.colour, it.color));
      continue;
    }
    for (int y = std::max(y0, 0); y < std::min(y1, im_.height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, im_.width); ++x) {
        // Samples at pixel centres: across 4 pixels fu is 0.125, 0.375, 0.625 and 0.875. It counts
        // from the unclipped x0, so an item cut by the image edge keeps its texture in place.
        const float fu = (static_cast<float>(x - x0) + 0.5f) / static_cast<float>(x1 - x0);
        const float fv = (static_cast<float>(y - y0) + 0.5f) / static_cast<float>(y1 - y0);
        const uint32_t c = modulate(
            texel(*t, it.u0 + (it.u1 - it.u0) * fu, it.v0 + (it.v1 - it.v0) * fv), it.color);
        if (c >> 24) blend(x, y, c, static_cast<int>(c >> 24));
      }
  }
}

}  // namespace host
