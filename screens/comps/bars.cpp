// The arrow, the double bar and the progress bar.
#include "screens/comps/bars.h"

#include <algorithm>
#include <cmath>

#include "ui/ui.h"

namespace {

// Draws three flat components from coloured quads: an arrow between two points, a bar that
// compares two values and a bar filled to a fraction. In each, init loads the shaders at level 0
// and destroy gives them back, while the set functions write vertex positions that draw later
// submits unchanged. Positions are therefore as old as the last set call. The two bars share
// helpers that map a fraction to the view's rectangle, and in a window with sample values they
// fill themselves.
constexpr const char* white_shader = "/shaders/ui/white.shd";
constexpr const char* arrow_shader = "/shaders/ui/arrow.shd";
// The host view setting the three bars give themselves; its meaning is the host's.
constexpr uint32_t bar_view_setting = 1;

// With alpha in the top byte, 0x33 is 51 of 255, a shaft one fifth opaque; the red one has 0xB3,
// 179 of 255, about 70 percent.
constexpr uint32_t shaft_white = 0x33FFFFFFu;
constexpr uint32_t shaft_green = 0x3300FF00u;
constexpr uint32_t shaft_red = 0xB30000FFu;
constexpr uint32_t head_white = 0xFFFFFFFFu;
constexpr uint32_t marker_black = 0xFF000000u;

// The quad from x0 to x1 over the rectangle's height: (x0, bottom), (x0, top), (x1, bottom),
// (x1, top).
void span(vec_t* out, const ui_rect_t& r, float x0, float x1) {
  out[0] = {x0, r.bottom, 0.0f};
  out[1] = {x0, r.top, 0.0f};
  out[2] = {x1, r.bottom, 0.0f};
  out[3] = {x1, r.top, 0.0f};
}

// The fraction is not limited here: with left 100 and right 300, 0.5 gives 200 and 1.5 gives 400.
// Callers cut the upper end themselves.
float at_fraction(const ui_rect_t& r, float u) { return r.left + (r.right - r.left) * u; }

}  // namespace

// A view for which no window is found counts as not being edited, so its bar starts empty.
bool comp_sample_values(ui_view_t* view) {
  const ui_window_t* window = ui_find_window(view);
  return window && window->sample_values;
}

// --- arrow ---------------------------------------------------------------------------------------

ui_arrow_t::ui_arrow_t() {
  layer_flags |= ui_layer_every_frame;
  tab = static_cast<int32_t>(bar_view_setting);
  // These colours hold until the first set_type call, which gives shaft and head one common
  // colour. The marker stays black in every style.
  shaft.set_colours(0, 4, shaft_white);
  head.set_colours(0, 4, head_white);
  marker.set_colours(0, 4, marker_black);
}

ui_arrow_t::~ui_arrow_t() = default;

const level_list_t* ui_arrow_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_arrow_t::get_destroy_list() { return &ui_level_zero; }

// The base goes first, and when it fails no shader is loaded. Releasing before loading lets level
// 0 run again without keeping the earlier shaders.
int ui_arrow_t::init(int level) {
  const int result = ui_view_t::init(level);
  if (level == 0 && result == 0) {
    comp_release_shader(shaft.shader);
    comp_release_shader(head.shader);
    comp_release_shader(marker.shader);
    shaft.shader = comp_load_shader(white_shader);
    head.shader = comp_load_shader(arrow_shader);
    marker.shader = comp_load_shader(white_shader);
  }
  return result;
}

void ui_arrow_t::destroy(int level) {
  if (level == 0) {
    comp_release_shader(shaft.shader);
    comp_release_shader(head.shader);
    comp_release_shader(marker.shader);
  }
  ui_view_t::destroy(level);
}

// The marker comes last so that it lies over the shaft. Its corners are laid out by set_geometry
// in style 3 alone, so a change to style 3 needs a set_geometry call before the next draw.
void ui_arrow_t::draw() {
  if (!is_visible()) return;
  comp_draw(shaft);
  comp_draw(head);
  if (arrow_type == 3) comp_draw(marker);
}

// Call this before set_geometry, which reads the style to choose the width and to decide whether
// to place the marker. Changing the style alone recolours the arrow but leaves its shape as it
// was.
void ui_arrow_t::set_type(int32_t style) {
  arrow_type = style;
  const uint32_t colour = style == 2 ? shaft_green : style == 3 ? shaft_red : shaft_white;
  shaft.set_colours(0, 4, colour);
  head.set_colours(0, 4, colour);
}

// Builds all corners from the unit direction d and its perpendicular n. From (0,0) to (100,0) with
// width 6 in style 1, d is (1,0) and n is (0,-1): the shaft covers x 0 to 68 and y -6 to 6, the
// head x 68 to 100 and y -8 to 8.
void ui_arrow_t::set_geometry(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                              int32_t value, float fraction) {
  arrow_value = value;
  const vec_t s{static_cast<float>(x1), static_cast<float>(y1), 0.0f};
  const vec_t e{static_cast<float>(x2), static_cast<float>(y2), 0.0f};
  const vec_t d = vec_normalise(e - s);
  const vec_t n{d.y, -d.x, 0.0f};
  // The width is laid off on both sides of the centre line, so the shaft is twice as thick: 6
  // gives 12 units, or 6 units in style 3.
  const float w = static_cast<float>(arrow_type == 3 ? width / 2 : width);
  shaft.positions[0] = s + w * n;
  shaft.positions[1] = s - w * n;
  // The shaft ends 32 units before the end point, exactly where the head quad begins, so the two
  // translucent quads do not overlap.
  shaft.positions[2] = e + w * n - 32.0f * d;
  shaft.positions[3] = e - w * n - 32.0f * d;
  // These corners run round the outline, unlike the shaft's, because hit joins neighbouring
  // entries into edges. In the shaft's order two of the edges would cross.
  hit_rect[0] = s + w * n;
  hit_rect[1] = s - w * n;
  hit_rect[2] = e - w * n;
  hit_rect[3] = e + w * n;
  head.positions[0] = e - 8.0f * n;
  head.positions[1] = e + 8.0f * n;
  head.positions[2] = e - 32.0f * d - 8.0f * n;
  head.positions[3] = e - 32.0f * d + 8.0f * n;
  if (arrow_type == 3) {
    // The marker is a 16 by 16 square centred at the fraction: 0.25 of a 100 unit arrow puts its
    // centre at 25 and its ends at 17 and 33. The fraction is not limited.
    const vec_t p = s + (e - s) * fraction;
    marker.positions[0] = p + 8.0f * n + 8.0f * d;
    marker.positions[1] = p - 8.0f * n + 8.0f * d;
    marker.positions[2] = p + 8.0f * n - 8.0f * d;
    marker.positions[3] = p - 8.0f * n - 8.0f * d;
  }
}

void ui_arrow_t::get_type_value(int32_t& style, int32_t& value) const {
  style = arrow_type;
  value = arrow_value;
}

// Counts the outline's edges to the left of the point; an odd count means inside. For an outline
// of x 0 to 100 and y -6 to 6, the point (50,0) has the edge at 0 on its left and the one at 100
// on its right: one crossing, a hit.
bool ui_arrow_t::hit(float x, float y) const {
  if (!visible) return false;
  int crossings = 0;
  for (int i = 0; i < 4; ++i) {
    // The index (i + 3) % 4 is the previous corner, so i = 0 takes the edge from corner 3 and
    // closes the outline.
    const vec_t& a = hit_rect[(i + 3) % 4];
    const vec_t& b = hit_rect[i];
    // A horizontal edge would divide by zero in the line that computes edge_x.
    if (a.y == b.y) continue;
    if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
    const float edge_x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
    if (edge_x < x) ++crossings;
  }
  return (crossings & 1) != 0;
}

// --- double bar ----------------------------------------------------------------------------------

namespace {
// The definitions form a chain, each naming the one before it, which ends at the view's own id.
// get_evalue_root returns the last link, so a new property must be hooked in after it and become
// the root.
const evalue_def_t evd_normal_color =
    evd<&ui_double_bar_t::normal_color>("normal_color", &ui_view_t::evd_id)
        .hex()
        .changes<&ui_double_bar_t::color_changes>();
const evalue_def_t evd_better_color =
    evd<&ui_double_bar_t::better_color>("better_color", &evd_normal_color)
        .hex()
        .changes<&ui_double_bar_t::color_changes>();
}  // namespace

const evalue_def_t ui_double_bar_t::evd_worse_color =
    evd<&ui_double_bar_t::worse_color>("worse_color", &evd_better_color)
        .hex()
        .changes<&ui_double_bar_t::color_changes>();

ui_double_bar_t::ui_double_bar_t() {
  layer_flags |= ui_layer_every_frame;
  tab = static_cast<int32_t>(bar_view_setting);
  // The record holds two quads, but a count of 4 draws just the first until set_values finds a
  // second stretch to show.
  bar.kind = comp_kind_blended;
  bar.count = 4;
  bar.set_colours(0, 4, normal_color);
  bar.set_colours(4, 8, better_color);
}

ui_double_bar_t::~ui_double_bar_t() = default;

const evalue_def_t* ui_double_bar_t::get_evalue_root() { return &evd_worse_color; }
const level_list_t* ui_double_bar_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_double_bar_t::get_destroy_list() { return &ui_level_zero; }

void ui_double_bar_t::handler() {
  ui_view_t::handler();
  if (color_changes & evalue_changed) {
    // Clears just the changed bit and keeps the rest of the byte. In a window with sample values,
    // the changed call below lays the bar out again and picks the second quad's colour anew.
    color_changes &= static_cast<uint8_t>(~evalue_changed);
    bar.set_colours(0, 4, normal_color);
    bar.set_colours(4, 8, better_color);
    changed(ui_changed_content);
  }
}

int ui_double_bar_t::init(int level) {
  const int result = ui_view_t::init(level);
  if (level == 0 && result == 0) {
    if (comp_sample_values(this))
      set_values(0.5f, 0.2f, false);
    else
      set_values(0.0f, 0.0f, false);
    comp_release_shader(bar.shader);
    bar.shader = comp_load_shader(white_shader);
  }
  return result;
}

void ui_double_bar_t::destroy(int level) {
  if (level == 0) comp_release_shader(bar.shader);
  ui_view_t::destroy(level);
}

void ui_double_bar_t::draw() {
  if (is_visible()) comp_draw(bar);
}

// Lays out again with sample values only. Real values a and b are not stored, so after a change of
// the rectangle the bar keeps its old corners until the next set_values call.
void ui_double_bar_t::changed(uint32_t flags) {
  if ((flags & (ui_changed_rect | ui_changed_content)) && comp_sample_values(this))
    set_values(0.5f, 0.2f, false);
  ui_view_t::changed(flags);
}

void ui_double_bar_t::set_values(float a, float b, bool invert) {
  const float f = std::min(a, 1.0f);
  float first_end = f, second_end = b;
  if (b > 1.0f) {
    b = 1.0f;
    second_end = 1.0f;
  } else if (b > 0.001f && b < f) {
    first_end = b;
    second_end = f;
  }
  const float first_x = at_fraction(rect, first_end);
  span(bar.positions, rect, rect.left, first_x);
  span(bar.positions + 4, rect, first_x, at_fraction(rect, second_end));
  // No reference, or one equal to a, leaves no difference to show, so the second quad is dropped
  // from the count. The comparison uses b after its cut to 1: a 2 and b 3 are both 1 here.
  if (b < 0.001f || b == f) {
    bar.count = 4;
    return;
  }
  bar.count = 8;
  const uint32_t second =
      b > f ? (invert ? worse_color : better_color) : (invert ? better_color : worse_color);
  bar.set_colours(4, 8, second);
}

// --- progress bar --------------------------------------------------------------------------------

const evalue_def_t ui_progress_t::evd_value =
    evd<&ui_progress_t::value>("value", &ui_view_t::evd_id).reported();

ui_progress_t::ui_progress_t() {
  layer_flags |= ui_layer_every_frame;
  tab = static_cast<int32_t>(bar_view_setting);
  bar.set_colours(0, 4, shaft_white);
}

ui_progress_t::~ui_progress_t() = default;

const evalue_def_t* ui_progress_t::get_evalue_root() { return &evd_value; }
const level_list_t* ui_progress_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_progress_t::get_destroy_list() { return &ui_level_zero; }

int ui_progress_t::init(int level) {
  const int result = ui_view_t::init(level);
  if (level == 0 && result == 0) {
    set_value(comp_sample_values(this) ? 0.5f : 0.0f);
    comp_release_shader(bar.shader);
    bar.shader = comp_load_shader(white_shader);
  }
  return result;
}

void ui_progress_t::destroy(int level) {
  if (level == 0) comp_release_shader(bar.shader);
  ui_view_t::destroy(level);
}

void ui_progress_t::draw() {
  if (is_visible()) comp_draw(bar);
}

// As with the double bar, just the sample is laid out again; otherwise the quad keeps the
// rectangle it had at the last set_value call.
void ui_progress_t::changed(uint32_t flags) {
  if ((flags & (ui_changed_rect | ui_changed_content)) && comp_sample_values(this)) set_value(0.5f);
  ui_view_t::changed(flags);
}

float ui_progress_t::set_value(float fraction) {
  // The cut value is what gets stored, so a fraction of 1.7 is reported as 1.
  value = std::min(fraction, 1.0f);
  span(bar.positions, rect, rect.left, at_fraction(rect, value));
  return 0.0f;
}
