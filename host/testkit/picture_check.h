// Reading drawn frames the way a person looks at the UI in them: a rectangle of the UI's
// reference space (800 x 600, y up) as picture pixels, the background that fills it, the pixels
// that stand out from it, and the glyphs those form, line by line. Nothing here depends on the
// exact pixels of a font: a glyph is a run of columns holding text pixels, and monospace glyphs
// never touch (the last column of every cell stays empty).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/host_types.h"
#include "engine/math_types.h"
#include "host/engine/gfx_picture.h"

namespace host {

// Columns x0 .. x1 - 1 and rows y0 .. y1 - 1 counted from the picture's top; empty when x1 <= x0
// or y1 <= y0.
struct pixel_rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

// The pixels a rectangle of reference units covers, inset by `inset` pixels on each side and kept
// inside the picture.
pixel_rect picture_rect(const frame_picture& picture, const ui_rect_t& reference, int inset = 0);

// Where a world point lands (column, row from the top) in a 3-D view the UI drew into a rectangle
// of reference units (a map, a mirror): projected through the view and camera of the frame's
// last perspective draw of the UI whose viewport covers that rectangle. The picture's own
// `project` sees through the scene's camera. False when the frame drew no such view, or the point
// lies behind its camera or outside the view.
bool project_in_ui_view(const frame_picture& picture, const ui_rect_t& reference,
                        const vec_t& world, int& x, int& y);

// White where two pictures of one size differ, black where they agree: what a view adds to a
// picture when the other one was drawn without it, whatever the world behind it shows. Empty when
// the sizes differ.
frame_picture picture_difference(const frame_picture& a, const frame_picture& b);

// The most frequent colour of the rectangle (0xAARRGGBB), colours taken to 16 levels a channel
// and answered as the mean of the pixels of that bin.
uint32_t background_of(const frame_picture& picture, const pixel_rect& r);

// The largest difference of one channel between two colours.
int colour_distance(uint32_t a, uint32_t b);

// Text in a rectangle: pixels at least `threshold` away from the background are text pixels.
// Lines are bands of rows holding text pixels (a band at most two rows high, at most two rows
// below or above another, is part of it: an underscore, the dot of an i); a glyph is a run of
// columns of one band holding text pixels, the runs separated by at least one column without any.
struct text_scan {
  uint32_t background = 0;
  int text_pixels = 0;
  std::vector<int> glyphs;  // per line, top to bottom
  int total() const;
  std::string describe() const;  // "3 lines: 4 7 2 glyphs, 210 text pixels on 0xff203048"
};
text_scan scan_text(const frame_picture& picture, const pixel_rect& r, int threshold = 80);

// The non-blank characters of each line of a text, as scan_text should find their glyphs.
std::vector<int> glyphs_expected(const std::string& text);

// Writes the picture as a PNG named `name` (".png" added) into the build tree's "pictures" folder
// for a person to look at; answers the file's path ("" when it could not be written).
std::string keep_picture(const frame_picture& picture, const std::string& name);

// Whether the glyphs of a text show in a rectangle of reference units: as many lines as the text
// has lines with characters, each with as many glyphs as its non-blank characters. The failure
// message tells what the picture holds there.
::testing::AssertionResult text_drawn(const frame_picture& picture, const ui_rect_t& reference,
                                      const std::string& text, int inset = 1, int threshold = 80);

// Whether view `id` of a window shows a text in glyphs inside its rectangle: `text`, or when empty
// the plain text the view showed (host::ui_views). Fails for a view that is missing or hidden.
::testing::AssertionResult view_drawn(const frame_picture& picture, c_item_t* window, int id,
                                      const std::string& text = "", int inset = 1);

// Keeps a copy of a picture and writes it into the build tree's pictures folder (as
// keep_picture) when the test running is failing by the time the copy goes, or always while the
// environment sets VK_KEEP_PICTURES.
class keep_on_failure {
 public:
  keep_on_failure(const frame_picture* picture, std::string name);
  ~keep_on_failure();
  keep_on_failure(const keep_on_failure&) = delete;
  keep_on_failure& operator=(const keep_on_failure&) = delete;

 private:
  frame_picture copy_;
  bool have_ = false;
  std::string name_;
};

}  // namespace host
