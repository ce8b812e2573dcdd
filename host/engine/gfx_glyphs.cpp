// Glyph atlases of markup text (gfx_glyphs.h): DejaVu Sans Mono through FreeType, one atlas per
// cell size, made when a frame first draws text of that size.
#include "host/engine/gfx_glyphs.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

#include "host/engine/gfx_draw.h"
#include "host/engine/host.h"

#ifdef HOST_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace host {
namespace {

constexpr int faces = 2;  // regular, bold

// Where Debian's fonts-dejavu-core puts the faces.
constexpr const char* font_files[faces][2] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
     "/usr/share/fonts/dejavu/DejaVuSansMono.ttf"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
     "/usr/share/fonts/dejavu/DejaVuSansMono-Bold.ttf"},
};

struct glyph_state {
  std::map<std::tuple<int, int, int>, std::string> atlases;
#ifdef HOST_HAVE_FREETYPE
  bool started = false;
  FT_Library library = nullptr;
  bool tried[faces] = {};
  FT_Face face[faces] = {};
#endif
};

glyph_state& state() {
  static glyph_state s;
  return s;
}

// Coverage (0..255) into one texel of the atlas (white, the coverage as alpha).
void cover(texture_image& atlas, int x, int y, int alpha) {
  if (x < 0 || y < 0 || x >= atlas.width || y >= atlas.height || alpha <= 0) return;
  uint8_t& a = atlas.rgba[static_cast<size_t>(y) * static_cast<size_t>(atlas.width) + x];
  a = static_cast<uint8_t>(std::max<int>(a, std::min(alpha, 255)));
}

// The stand-in glyph: the outline of a box inside the cell (nothing for the blank).
void box_glyph(texture_image& atlas, int left, int top, int w, int h, int code) {
  if (code == ' ' || w < 3 || h < 4) return;
  const int x0 = left + 1, x1 = left + w - 3, y0 = top + h / 4, y1 = top + h - 2;
  for (int x = x0; x <= x1; ++x) cover(atlas, x, y0, 255), cover(atlas, x, y1, 255);
  for (int y = y0; y <= y1; ++y) cover(atlas, x0, y, 255), cover(atlas, x1, y, 255);
}

#ifdef HOST_HAVE_FREETYPE
bool open_face(int face) {
  glyph_state& s = state();
  if (!s.started) {
    s.started = true;
    if (FT_Init_FreeType(&s.library) != 0) {
      log(channel::error, "glyphs: FreeType does not start; boxes stand in for characters");
      s.library = nullptr;
    }
  }
  if (!s.library) return false;
  if (s.tried[face]) return s.face[face] != nullptr;
  s.tried[face] = true;
  for (const char* file : font_files[face])
    if (FT_New_Face(s.library, file, 0, &s.face[face]) == 0) return true;
  s.face[face] = nullptr;
  log(channel::error,
      "glyphs: DejaVu Sans Mono%s (fonts-dejavu-core) is not installed; boxes stand in for "
      "characters",
      face ? " Bold" : "");
  return false;
}

// The largest pixel size whose advance leaves the cell's last column free and whose ascent and
// descent fit its height; at least 1.
int fitting_size(FT_Face face, int cell_w, int cell_h) {
  for (int size = cell_h; size > 1; --size) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) continue;
    const FT_Size_Metrics& m = face->size->metrics;
    const long advance = (m.max_advance + 63) >> 6;
    const long height = (m.ascender - m.descender + 63) >> 6;
    if (advance <= cell_w - 1 && height <= cell_h) return size;
  }
  FT_Set_Pixel_Sizes(face, 0, 1);
  return 1;
}

// Draws the characters into their cells; false when the face cannot give them.
bool font_glyphs(texture_image& atlas, int cell_w, int cell_h, int which) {
  if (!open_face(which)) return false;
  FT_Face face = state().face[which];
  fitting_size(face, cell_w, cell_h);
  const FT_Size_Metrics& m = face->size->metrics;
  const int ascent = static_cast<int>((m.ascender + 63) >> 6);
  const int descent = static_cast<int>((-m.descender + 63) >> 6);
  const int advance = static_cast<int>((m.max_advance + 63) >> 6);
  // The line box stands in the middle of the cell; the glyph box in the middle of the columns
  // before the free last one.
  const int baseline = (cell_h - (ascent + descent)) / 2 + ascent;
  const int pen = std::max(0, (cell_w - 1 - advance) / 2);
  for (int code = glyph_first + 1; code < glyph_first + glyph_columns * glyph_rows; ++code) {
    const int cell = code - glyph_first;
    const int left = (cell % glyph_columns) * cell_w, top = (cell / glyph_columns) * cell_h;
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
      box_glyph(atlas, left, top, cell_w, cell_h, code);
      continue;
    }
    const FT_Bitmap& b = face->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    const int x0 = left + pen + face->glyph->bitmap_left;
    const int y0 = top + baseline - face->glyph->bitmap_top;
    for (unsigned row = 0; row < b.rows; ++row)
      for (unsigned col = 0; col < b.width; ++col) {
        const int x = x0 + static_cast<int>(col), y = y0 + static_cast<int>(row);
        // Kept inside the cell, its last column free.
        if (x < left || x >= left + cell_w - 1 || y < top || y >= top + cell_h) continue;
        cover(atlas, x, y, b.buffer[static_cast<long>(row) * b.pitch + col]);
      }
  }
  return true;
}
#else
bool font_glyphs(texture_image&, int, int, int) {
  static bool logged = false;
  if (!logged) {
    logged = true;
    log(channel::error, "glyphs: built without FreeType; boxes stand in for characters");
  }
  return false;
}
#endif

}  // namespace

const std::string& glyph_atlas(int cell_w, int cell_h, int face) {
  cell_w = std::clamp(cell_w, 1, glyph_cell_max);
  cell_h = std::clamp(cell_h, 1, glyph_cell_max);
  if (face < 0 || face >= faces) face = 0;
  glyph_state& s = state();
  auto found = s.atlases.find({cell_w, cell_h, face});
  if (found != s.atlases.end()) return found->second;
  texture_image atlas;
  atlas.width = cell_w * glyph_columns;
  atlas.height = cell_h * glyph_rows;
  atlas.exact = true;
  atlas.channels = 1;
  atlas.rgba.assign(static_cast<size_t>(atlas.width) * atlas.height, 0);
  if (!font_glyphs(atlas, cell_w, cell_h, face))
    for (int code = glyph_first; code < glyph_first + glyph_columns * glyph_rows; ++code) {
      const int cell = code - glyph_first;
      box_glyph(atlas, (cell % glyph_columns) * cell_w, (cell / glyph_columns) * cell_h, cell_w,
                cell_h, code);
    }
  char path[48];
  std::snprintf(path, sizeof path, "<glyphs %dx%d%s>", cell_w, cell_h, face ? " bold" : "");
  texture_register(path, std::move(atlas));
  return s.atlases.emplace(std::make_tuple(cell_w, cell_h, face), path).first->second;
}

void glyphs_reset() { state().atlases.clear(); }

bool glyphs_from_font(int face) {
#ifdef HOST_HAVE_FREETYPE
  return face >= 0 && face < faces && open_face(face);
#else
  (void)face;
  return false;
#endif
}

}  // namespace host
