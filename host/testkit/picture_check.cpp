/*
 * Checks text in a drawn frame by counting shapes instead of comparing font pixels. A reference
 * rectangle becomes a pixel rectangle, its most common colour is taken as background, pixels far
 * enough from that colour become ink, and the ink is split into lines and then into runs of
 * columns. text_drawn compares those counts with the ones glyphs_expected derives from the string,
 * and view_drawn takes rectangle and text from a UI view. The remaining functions project world
 * points into UI views, compare two pictures and save them as PNG files.
 */
#include "host/testkit/picture_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/png.h"
#include "engine/ui.h"
#include "host/engine/gfx_capture.h"
#include "host/shared/ui_win_host.h"

#ifndef VK_PICTURE_DIR
// Fallback when the build defines no folder; being relative, it depends on the directory the
// program runs in.
#define VK_PICTURE_DIR "pictures"
#endif

namespace host {
namespace {

// Output callback for png_compress in keep_picture; it passes on write's own result, the byte
// count or -1.
int write_fd(int file, const void* data, int size) {
  return static_cast<int>(::write(file, data, static_cast<size_t>(size)));
}

int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

}  // namespace

// The corners may come in either order. Edges are rounded inward, so a pixel only partly covered
// is left out: in a picture 1600 wide, left 10.25 and right 20.25 scale to 20.5 and 40.5 and give
// columns 21 to 39. Rows are flipped because reference y points up: at height 1200, top 590
// becomes row 20. A large inset can make the width or height negative, which callers must treat as
// empty.
pixel_rect picture_rect(const frame_picture& picture, const ui_rect_t& reference, int inset) {
  const float sx = static_cast<float>(picture.width) / 800.0f;
  const float sy = static_cast<float>(picture.height) / 600.0f;
  const float left = std::min(reference.left, reference.right);
  const float right = std::max(reference.left, reference.right);
  const float top = std::max(reference.top, reference.bottom);
  const float bottom = std::min(reference.top, reference.bottom);
  pixel_rect r;
  r.x0 = static_cast<int>(std::ceil(left * sx)) + inset;
  r.x1 = static_cast<int>(std::floor(right * sx)) - inset;
  r.y0 = picture.height - static_cast<int>(std::floor(top * sy)) + inset;
  r.y1 = picture.height - static_cast<int>(std::ceil(bottom * sy)) - inset;
  r.x0 = std::clamp(r.x0, 0, picture.width);
  r.x1 = std::clamp(r.x1, 0, picture.width);
  r.y0 = std::clamp(r.y0, 0, picture.height);
  r.y1 = std::clamp(r.y1, 0, picture.height);
  return r;
}

bool project_in_ui_view(const frame_picture& picture, const ui_rect_t& reference,
                        const vec_t& world, int& x, int& y) {
  const float sx = static_cast<float>(picture.width) / 800.0f;
  const float sy = static_cast<float>(picture.height) / 600.0f;
  // In the order of the viewport array it is compared with: left, right, top, bottom, in pixels
  // with y still pointing up.
  const float want[4] = {reference.left * sx, reference.right * sx, reference.top * sy,
                         reference.bottom * sy};
  const draw_item* found = nullptr;
  for (const draw_item& item : captured_items()) {
    if (!item.overlay || item.view.ortho) continue;
    bool same = true;
    for (int k = 0; k < 4; ++k) same = same && std::fabs(item.view.viewport[k] - want[k]) <= 1.5f;
    // No break here: a later match replaces an earlier one, so the last draw into the rectangle
    // wins.
    if (same) found = &item;
  }
  if (!found) return false;
  // Only the size, the view and the camera take part in a projection.
  frame_picture through;
  through.width = picture.width;
  through.height = picture.height;
  through.view = found->view;
  through.camera = found->camera;
  if (!through.project(world, x, y)) return false;
  const pixel_rect r = picture_rect(picture, reference);
  // x1 and y1 are exclusive, so this grants one pixel of slack on every side for points on a
  // border that picture_rect rounded away. x and y may already be set when the answer is false.
  return x >= r.x0 - 1 && x <= r.x1 && y >= r.y0 - 1 && y <= r.y1;
}

frame_picture picture_difference(const frame_picture& a, const frame_picture& b) {
  frame_picture out;
  // The buffer sizes are compared too, since the loop indexes both pictures with one offset.
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return out;
  out.frame = a.frame;
  out.width = a.width;
  out.height = a.height;
  out.drawn = a.drawn && b.drawn;
  out.view = a.view;
  out.camera = a.camera;
  out.rgba.assign(a.rgba.size(), 0);
  for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
    // Alpha takes no part in the comparison, and the result is always opaque.
    const bool differ =
        a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
    const uint8_t v = differ ? 0xFF : 0x00;
    out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = v;
    out.rgba[i + 3] = 0xFF;
  }
  return out;
}

// The shifts 0, 8 and 16 leave alpha out. 0xff203048 and 0xff20308c differ only in blue, 72
// against 140, so their distance is 68, below scan_text's default threshold of 80.
int colour_distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs(channel(a, shift) - channel(b, shift)));
  return d;
}

uint32_t background_of(const frame_picture& picture, const pixel_rect& r) {
  struct bin {
    long count = 0;
    long sum[3] = {0, 0, 0};
  };
  std::map<uint32_t, bin> bins;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const uint32_t c = picture.pixel(x, y);
      // Dropping the low four bits of each channel lets slightly varying shades count together:
      // 0xff203048 and 0xff21324f both land in bin 0x00203040, and their mean is 0xff20314b. On
      // equal counts the lowest key wins, as the map is walked in key order. An empty rectangle
      // has no bins and gives 0.
      bin& b = bins[c & 0x00F0F0F0u];
      ++b.count;
      b.sum[0] += channel(c, 16), b.sum[1] += channel(c, 8), b.sum[2] += channel(c, 0);
    }
  const bin* best = nullptr;
  for (const auto& [key, b] : bins)
    if (!best || b.count > best->count) best = &b;
  if (!best) return 0;
  auto mean = [&](int i) { return static_cast<uint32_t>(best->sum[i] / best->count); };
  return 0xFF000000u | mean(0) << 16 | mean(1) << 8 | mean(2);
}

int text_scan::total() const {
  int n = 0;
  for (int g : glyphs) n += g;
  return n;
}

std::string text_scan::describe() const {
  std::string s = std::to_string(glyphs.size()) + " lines:";
  for (int g : glyphs) s += " " + std::to_string(g);
  char tail[80];
  std::snprintf(tail, sizeof tail, " glyphs, %d text pixels on 0x%08x", text_pixels, background);
  return s + tail;
}

text_scan scan_text(const frame_picture& picture, const pixel_rect& r, int threshold) {
  text_scan scan;
  scan.background = background_of(picture, r);
  // A negative size would turn into a huge one in the casts below, so it is cut to zero; the scan
  // then finds no lines.
  const int w = std::max(0, r.width()), h = std::max(0, r.height());
  std::vector<uint8_t> ink(static_cast<size_t>(w) * h, 0);
  std::vector<int> row_ink(static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (colour_distance(picture.pixel(r.x0 + x, r.y0 + y), scan.background) >= threshold) {
        ink[static_cast<size_t>(y) * w + x] = 1;
        ++row_ink[static_cast<size_t>(y)];
        ++scan.text_pixels;
      }
  // Bands of rows with text pixels; a thin band just below another (an underscore, a caret under
  // the line) belongs to the line above, one just above another (the dot of a small font's i or
  // j) to the line below.
  std::vector<std::pair<int, int>> bands;
  // Bands are half-open, top to y. An underscore in row 16 under letters in rows 5 to 14 is band
  // 16 to 17 after band 5 to 15; it is one row high with a gap of one, so the line becomes 5 to
  // 17.
  for (int y = 0; y < h;) {
    if (!row_ink[static_cast<size_t>(y)]) {
      ++y;
      continue;
    }
    const int top = y;
    while (y < h && row_ink[static_cast<size_t>(y)]) ++y;
    if (!bands.empty() && y - top <= 2 && top - bands.back().second <= 2)
      bands.back().second = y;
    else
      bands.emplace_back(top, y);
  }
  // Runs after the pass above, so a thin band close to both neighbours has already joined the
  // upper one. A dot in row 3 over a stem in rows 6 to 11 merges into band 3 to 12. k stays put
  // after a merge so that the joined band is tested against the next one.
  for (size_t k = 0; k + 1 < bands.size();) {
    const auto& [top, bottom] = bands[k];
    if (bottom - top <= 2 && bands[k + 1].first - bottom <= 2) {
      bands[k + 1].first = top;
      bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
  for (const auto& [top, y] : bands) {
    int runs = 0;
    bool in_run = false;
    for (int x = 0; x < w; ++x) {
      bool any = false;
      // A column counts if any row of the band has ink in it, so a dot and the stem below it form
      // one glyph.
      for (int k = top; k < y && !any; ++k) any = ink[static_cast<size_t>(k) * w + x];
      if (any && !in_run) ++runs;
      in_run = any;
    }
    scan.glyphs.push_back(runs);
  }
  return scan;
}

std::vector<int> glyphs_expected(const std::string& text) {
  std::vector<int> lines;
  int n = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // The end of the text closes the last line like a line break. Lines without characters are
    // dropped because they leave no band of ink: "ab c", an empty line and "d" give 3 and 1.
    if (i == text.size() || text[i] == '\n') {
      if (n > 0) lines.push_back(n);
      n = 0;
    } else if (text[i] != ' ') {
      ++n;
    }
  }
  return lines;
}

// The result of mkdir is not checked, as the folder usually exists already; if it could not be
// made, the open below fails and the answer is "".
std::string keep_picture(const frame_picture& picture, const std::string& name) {
  const std::string dir = VK_PICTURE_DIR;
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name + ".png";
  // Written beside and renamed into place: test programs running side by side may write it.
  const std::string part = path + "." + std::to_string(::getpid());
  const int file = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return "";
  png_conv_struct_t conv{};
  conv.width = picture.width;
  conv.height = picture.height;
  conv.format = 1;
  conv.depth = 8;
  const bool written = png_compress(&conv, write_fd, file, picture.rgba.data()) >= 0;
  ::close(file);
  // The rename is tried only after a complete compression, so the final name never receives a
  // picture whose compression failed; the partial file is removed on either failure.
  if (!written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return "";
  }
  return path;
}

::testing::AssertionResult text_drawn(const frame_picture& picture, const ui_rect_t& reference,
                                      const std::string& text, int inset, int threshold) {
  const pixel_rect r = picture_rect(picture, reference, inset);
  if (r.width() <= 0 || r.height() <= 0)
    return ::testing::AssertionFailure() << "the rectangle lies outside the picture";
  const text_scan scan = scan_text(picture, r, threshold);
  const std::vector<int> want = glyphs_expected(text);
  // A text of blanks would match an empty rectangle and prove nothing, so it counts as a failure.
  if (want.empty()) return ::testing::AssertionFailure() << "\"" << text << "\" has no glyphs";
  if (scan.glyphs == want) return ::testing::AssertionSuccess();
  std::string lines;
  for (int g : want) lines += " " + std::to_string(g);
  return ::testing::AssertionFailure()
         << "\"" << text << "\" wants" << lines << " glyphs; pixels " << r.x0 << ".." << r.x1
         << " x " << r.y0 << ".." << r.y1 << " hold " << scan.describe();
}

::testing::AssertionResult view_drawn(const frame_picture& picture, c_item_t* window, int id,
                                      const std::string& text, int inset) {
  for (const view_info& v : ui_views(window)) {
    // The first view with the id decides the result; later ones with the same id are not looked
    // at.
    if (v.id != id) continue;
    if (!v.visible) return ::testing::AssertionFailure() << "view " << id << " is hidden";
    const std::string& shown = text.empty() ? v.text : text;
    if (shown.empty()) return ::testing::AssertionFailure() << "view " << id << " shows no text";
    ::testing::AssertionResult r = text_drawn(picture, v.view->rect, shown, inset);
    if (!r) r << " (view " << id << ", " << v.class_name << ")";
    return r;
  }
  return ::testing::AssertionFailure() << "no view " << id;
}

keep_on_failure::keep_on_failure(const frame_picture* picture, std::string name)
    : name_(std::move(name)) {
  // With a null picture nothing is copied and the destructor does nothing.
  if (picture) copy_ = *picture, have_ = true;
}

// Sees failures recorded up to this moment, including those from before the object was made, but
// none that come later. Setting the variable to any value, even an empty one, keeps the picture.
keep_on_failure::~keep_on_failure() {
  if (!have_ || (!::testing::Test::HasFailure() && !std::getenv("VK_KEEP_PICTURES"))) return;
  const std::string path = keep_picture(copy_, name_);
  std::fprintf(stderr, "picture kept: %s\n",
               path.empty() ? "(could not be written)" : path.c_str());
}

}  // namespace host
