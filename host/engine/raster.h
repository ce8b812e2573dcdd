// Software drawing into an RGBA image (rows top to bottom): filled and blended rectangles, bevels,
// and text in the UI's glyphs, each laid over what the image holds (its transparent parts stay
// transparent until drawn on). The dialogs' pictures and the markup of 3-D windows are drawn with
// it.
#pragma once
#include <cstdint>
#include <string>

#include "engine/zml.h"
#include "host/engine/gfx_draw.h"

namespace host {

// Columns x0 .. x1 - 1 and rows y0 .. y1 - 1 from the top.
struct raster_rect {
  int x0, y0, x1, y1;
};

class raster {
 public:
  // Draws into `image`, which keeps its size; the image is not cleared.
  explicit raster(texture_image& image) : im_(image) {}

  void fill(const raster_rect& r, uint32_t colour);  // 0xAARRGGBB, alpha blended
  // A box raised (light above and left) or sunken (shadow above and left).
  void bevel(const raster_rect& r, bool raised, uint32_t light, uint32_t shadow);
  void frame(const raster_rect& r, uint32_t colour);
  // One line of text in cells of cell_w x cell_h pixels: vertically centred in the rectangle,
  // aligned left (0), centred (1) or right (2), cut at the rectangle.
  void text(const raster_rect& r, const std::string& s, uint32_t colour, int cell_w, int cell_h,
            int align = 0);
  // One glyph of the UI's atlas (of a face, zml_face_*) in its cell at (x, y), cut at `clip`.
  void glyph(int code, int x, int y, int cell_w, int cell_h, const raster_rect& clip,
             uint32_t colour, int face = 0);

  // Markup items (in reference units, y up) over `area` stretched onto the whole image: images
  // in their look (a texture sampled, else the shader's colour) times the item's colour, glyphs
  // in the item's colour; clipped items are left out.
  void markup(const zml_item_t* items, int count, const ui_rect_t& area);

 private:
  void blend(int x, int y, uint32_t colour, int alpha);
  texture_image& im_;
};

}  // namespace host
