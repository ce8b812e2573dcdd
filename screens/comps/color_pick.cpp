// The colour picker: HSV conversions, the strip and field geometry, cursors and picking.
#include "screens/comps/color_pick.h"

#include <algorithm>
#include <cmath>

#include "ui/ui.h"

namespace {

// Lets the player choose a colour from a hue strip at the right and a saturation and value field
// at the left. Hue, saturation and value are the master state; the packed colour is derived from
// them after each pick or set_color. rebuild turns the view's rectangle into vertices and hit
// rectangles, which the cursor placement and picking then read, so it has to run first. Pointer
// events start a drag that captures the window's events until the last button is up or the picker
// is hidden.
constexpr const char* strip_shader_path = "shaders/2d/uidefault.shd";
// The host view setting the picker gives itself; its meaning is the host's.
constexpr int32_t picker_view_setting = 3;

// The chain runs from the view's id through the cursors and widths to the color property, which is
// the root. Each of these four has its own change byte, which handler polls.
const evalue_def_t evd_sv_cursor = evd<&ui_color_pick_t::sv_cursor>("sv_cursor", &ui_view_t::evd_id)
                                       .changes<&ui_color_pick_t::sv_cursor_changes>();
const evalue_def_t evd_hue_cursor = evd<&ui_color_pick_t::hue_cursor>("hue_cursor", &evd_sv_cursor)
                                        .changes<&ui_color_pick_t::hue_cursor_changes>();
const evalue_def_t evd_sv_width = evd<&ui_color_pick_t::sv_width>("sv_width", &evd_hue_cursor)
                                      .changes<&ui_color_pick_t::sv_width_changes>();
const evalue_def_t evd_hue_width = evd<&ui_color_pick_t::hue_width>("hue_width", &evd_sv_width)
                                       .changes<&ui_color_pick_t::hue_width_changes>();

// Texture coordinates of the strip and the field: none are given, every vertex takes (0, 0).
const float no_uvs[2 * ui_color_pick_t::field_side * ui_color_pick_t::field_side] = {};

// a / b, or 0 for a rectangle without width or height.
float fraction(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

// The zeros matter: comp_hsv_to_rgb writes nothing for a hue outside its cases, and the result is
// then black.
uint32_t hsv_packed(float h, float s, float v) {
  float rgb[3] = {0.0f, 0.0f, 0.0f};
  comp_hsv_to_rgb(h, s, v, rgb);
  return comp_pack_rgb(rgb);
}

// The borders count as inside, so a click on the very edge can reach hue 6 or saturation 1. Tops
// are the larger y.
bool inside(const ui_rect_t& r, float x, float y) {
  return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top;
}

// A cursor quad from x0 to x1 and y0 (bottom) to y1 (top); the texture's top row at the top.
void cursor_quad(comp_quads_t<4>& q, float x0, float x1, float y0, float y1) {
  q.positions[0] = {x0, y1, 0.0f};
  q.positions[1] = {x1, y1, 0.0f};
  q.positions[2] = {x0, y0, 0.0f};
  q.positions[3] = {x1, y0, 0.0f};
}

// The record points into the caller's arrays and copies nothing. Strip and field share the no_uvs
// table, which is sized for the field, so 2 * hue_rows must not exceed field_side squared.
gfx_cache_t indexed_record(c_item_t* shader, const vec_t* positions, const uint32_t* colours,
                           int vertices, const uint16_t* indices, int index_count) {
  gfx_cache_t r{};
  r.format = comp_kind_indexed;
  r.vertex_count = vertices;
  r.index_count = index_count;
  r.shader = shader;
  r.positions = positions;
  r.colours = colours;
  r.texcoords = no_uvs;
  r.indices = indices;
  return r;
}

}  // namespace

// --- conversions ---------------------------------------------------------------------------------

void comp_hsv_to_rgb(float h, float s, float v, float rgb[3]) {
  // A hue of -1 stands for grey and ignores the saturation.
  if (h == -1.0f) {
    rgb[0] = rgb[1] = rgb[2] = v;
    return;
  }
  // The whole part of the hue picks one of six sectors and the rest blends within it. Hue 1.25
  // with s and v at 1 gives k 1, f 0.25, p 0 and q 0.75, so sector 1 yields (0.75, 1, 0).
  const float k = std::floor(h);
  const float f = h - k;
  const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
  auto put = [rgb](float r, float g, float b) {
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
  };
  switch (static_cast<int>(k)) {
    case 0:
    // Hue 6 is the top of the strip and also what comp_rgb_to_hsv returns for pure red; with f at
    // 0 it gives the same red as hue 0.
    case 6:
      put(v, t, p);
      break;
    case 1:
      put(q, v, p);
      break;
    case 2:
      put(p, v, t);
      break;
    case 3:
      put(p, q, v);
      break;
    case 4:
      put(t, p, v);
      break;
    case 5:
      put(v, p, q);
      break;
    // Any other hue leaves rgb untouched, so callers fill it beforehand.
    default:
      break;
  }
}

void comp_rgb_to_hsv(const float rgb[3], float& h, float& s, float& v) {
  const float r = rgb[0], g = rgb[1], b = rgb[2];
  v = std::max({r, g, b});
  const float m = std::min({r, g, b});
  // Greys have no hue, and leaving here also avoids dividing by a zero spread, or by a zero v for
  // black.
  if (v == m) {
    h = 0.0f;
    s = 0.0f;
    return;
  }
  const float spread = v - m;
  // The smallest channel picks the formula: red gives hues 2 to 4, green 4 to 6, blue 0 to 2. For
  // (0.75, 1, 0) blue is smallest and 1 - (0.75 - 1) / 1 gives 1.25. Pure red ties green with
  // blue; green is tested first, so the hue is 6 and not 0.
  if (r == m)
    h = 3.0f - (g - b) / spread;
  else if (g == m)
    h = 5.0f - (b - r) / spread;
  else
    h = 1.0f - (r - g) / spread;
  s = spread / v;
}

uint32_t comp_pack_rgb(const float rgb[3]) {
  uint32_t packed = 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    // Rounds to the nearest step and limits to a byte, so a channel cannot spill into its
    // neighbour: 0.5 becomes 128.
    const float c = std::clamp(std::floor(rgb[i] * 255.0f + 0.5f), 0.0f, 255.0f);
    packed |= static_cast<uint32_t>(c) << (8 * i);
  }
  return packed;
}

// --- the component -------------------------------------------------------------------------------

const evalue_def_t ui_color_pick_t::evd_color =
    evd<&ui_color_pick_t::color>("color", &evd_hue_width).hex().reported();

ui_color_pick_t::ui_color_pick_t() {
  layer_flags |= ui_layer_every_frame;
  tab = picker_view_setting;
  hue_mark.set_colours(0, 4, 0xFFFFFFFFu);
  field_mark.set_colours(0, 4, 0xFFFFFFFFu);
  // Two triangles for each step of the strip. Vertices 0 to hue_rows - 1 are the left edge from
  // the bottom up, and adding hue_rows gives the right edge at the same height; rebuild fills the
  // positions in this layout.
  for (int i = 0; i + 1 < hue_rows; ++i) {
    const uint16_t n = static_cast<uint16_t>(i);
    const uint16_t quad[6] = {static_cast<uint16_t>(n + hue_rows),
                              static_cast<uint16_t>(n + hue_rows + 1),
                              n,
                              n,
                              static_cast<uint16_t>(n + hue_rows + 1),
                              static_cast<uint16_t>(n + 1)};
    std::copy(quad, quad + 6, strip_indices + 6 * i);
  }
  int k = 0;
  for (int i = 0; i + 1 < field_side; ++i)
    for (int j = 0; j + 1 < field_side; ++j) {
      // u is the cell's lower left vertex, u + 1 its right neighbour and u + field_side the one
      // above. Indices have 16 bits, so field_side squared must stay within 65536. They depend on
      // the grid size alone and are never rebuilt.
      const int u = field_side * i + j;
      const int quad[6] = {u + field_side, u + field_side + 1, u, u, u + field_side + 1, u + 1};
      for (int q : quad) field_indices[k++] = static_cast<uint16_t>(q);
    }
}

ui_color_pick_t::~ui_color_pick_t() = default;

const evalue_def_t* ui_color_pick_t::get_evalue_root() { return &evd_color; }
const level_list_t* ui_color_pick_t::get_init_list() { return &ui_level_zero; }
const level_list_t* ui_color_pick_t::get_destroy_list() { return &ui_level_zero; }

void ui_color_pick_t::handler() {
  ui_view_t::handler();
  for (uint8_t* change :
       {&hue_width_changes, &sv_width_changes, &hue_cursor_changes, &sv_cursor_changes}) {
    if (!(*change & evalue_changed)) continue;
    *change &= static_cast<uint8_t>(~evalue_changed);
    // Each changed property triggers its own rebuild through changed, up to four in one pass.
    changed(ui_changed_content);
  }
  // A picker hidden in the middle of a drag lets the capture go.
  if (drag_buttons && !is_visible()) release_capture();
}

// The order counts: rebuild loads the cursor shaders and sets field_rect, both of which
// place_cursors needs.
int ui_color_pick_t::init(int level) {
  const int result = ui_view_t::init(level);
  if (level == 0 && result == 0) {
    comp_release_shader(strip_shader);
    comp_release_shader(field_shader);
    strip_shader = comp_load_shader(strip_shader_path);
    field_shader = comp_load_shader(strip_shader_path);
    rebuild();
    // Full saturation and value, whatever colour is picked, so the strip is coloured once. The
    // last row stops one step short of hue 6, the red that row 0 already shows.
    for (int i = 0; i < hue_rows; ++i)
      strip_colours[i] = strip_colours[i + hue_rows] =
          hsv_packed(static_cast<float>(i) * 6.0f / hue_rows, 1.0f, 1.0f);
    colour_field();
    place_cursors();
    color = get_color();
  }
  return result;
}

void ui_color_pick_t::destroy(int level) {
  if (level == 0) {
    // Done before the base is destroyed, since it looks the window up through the view.
    release_capture();
    comp_release_shader(strip_shader);
    comp_release_shader(field_shader);
    comp_release_shader(hue_mark.shader);
    comp_release_shader(field_mark.shader);
  }
  ui_view_t::destroy(level);
}

void ui_color_pick_t::draw() {
  if (!is_visible()) return;
  if (strip_shader)
    comp_draw_record(indexed_record(strip_shader, strip_positions, strip_colours, 2 * hue_rows,
                                    strip_indices, 6 * (hue_rows - 1)));
  if (field_shader)
    comp_draw_record(indexed_record(field_shader, field_positions, field_colours,
                                    field_side * field_side, field_indices,
                                    6 * (field_side - 1) * (field_side - 1)));
  comp_draw(hue_mark);
  comp_draw(field_mark);
}

void ui_color_pick_t::changed(uint32_t flags) {
  if (flags & (ui_changed_rect | ui_changed_content)) rebuild();
  ui_view_t::changed(flags);
}

void ui_color_pick_t::notify(uint32_t flags) {
  ui_view_t::notify(flags);
  // The capture is already gone, so clearing the buttons is enough; a later release_capture then
  // finds nothing held and returns.
  if (flags & ui_notify_capture_lost) drag_buttons = 0;
  // The window went away under a drag: the capture goes with it.
  if ((flags & ui_notify_press_ended) && drag_buttons && !is_visible()) release_capture();
}

void ui_color_pick_t::release_capture() {
  const int32_t held = drag_buttons;
  // Cleared before the window is called, so a notification raised by the release finds no drag in
  // progress and does not come back here. The check of captured keeps another view's capture
  // intact.
  drag_buttons = 0;
  if (!held) return;
  if (ui_window_t* w = ui_find_window(this))
    if (w->captured == this) w->capture_events(this, false, true);
}

void ui_color_pick_t::rebuild() {
  // An empty cursor name keeps the shader the mark already has.
  if (hue_cursor[0]) {
    comp_release_shader(hue_mark.shader);
    hue_mark.shader = comp_load_shader(hue_cursor);
  }
  if (sv_cursor[0]) {
    comp_release_shader(field_mark.shader);
    field_mark.shader = comp_load_shader(sv_cursor);
  }
  const float left = rect.left, right = rect.right, top = rect.top, bottom = rect.bottom;
  // The strip is measured from the right edge and the field from the left, each cut to the view.
  // In a view from 0 to 200, a hue_width of 20 and an sv_width of 170 give a strip at 180 to 200,
  // a field at 0 to 170 and a dead gap of 10.
  const float strip_left = std::max(left, right - static_cast<float>(hue_width));
  const float field_right = std::min(right, left + static_cast<float>(sv_width));
  for (int i = 0; i < hue_rows; ++i) {
    const float y = bottom + static_cast<float>(i) * (top - bottom) / (hue_rows - 1);
    strip_positions[i] = {strip_left, y, 0.0f};
    strip_positions[i + hue_rows] = {right, y, 0.0f};
  }
  for (int i = 0; i < field_side; ++i)
    for (int j = 0; j < field_side; ++j)
      field_positions[field_side * i + j] = {
          left + static_cast<float>(j) * (field_right - left) / (field_side - 1),
          bottom + static_cast<float>(i) * (top - bottom) / (field_side - 1), 0.0f};
  hue_rect = {strip_left, right, top, bottom};
  field_rect = {left, field_right, top, bottom};
}

// The field shows one hue, with saturation rising to the right and value rising upwards. It needs
// new colours when the hue changes, not when just the other two do.
void ui_color_pick_t::colour_field() {
  for (int i = 0; i < field_side; ++i)
    for (int j = 0; j < field_side; ++j)
      field_colours[field_side * i + j] =
          hsv_packed(hue, static_cast<float>(j) / field_side, static_cast<float>(i) / field_side);
}

void ui_color_pick_t::place_cursors() {
  const ui_rect_t& r = rect;
  int32_t w = 0, h = 0;
  // Without a texture the size is unknown and the quad stays where it was. Otherwise the mark sits
  // at the right edge, centred on the hue: hue 3 in a view from 0 to 120 is y 60, and a 16 high
  // texture covers 52 to 68.
  if (comp_shader_texture(hue_mark.shader, w, h)) {
    const float y = r.bottom + (r.top - r.bottom) * hue / 6.0f;
    const float half = std::floor(static_cast<float>(h) / 2.0f);
    cursor_quad(hue_mark, std::max(r.left, r.right - static_cast<float>(w)), r.right, y - half,
                y + half);
  }
  if (comp_shader_texture(field_mark.shader, w, h)) {
    const float x = r.left + (field_rect.right - r.left) * saturation;
    const float y = r.bottom + (r.top - r.bottom) * value;
    const float half_w = std::floor(static_cast<float>(w) / 2.0f);
    const float half_h = std::floor(static_cast<float>(h) / 2.0f);
    cursor_quad(field_mark, x - half_w, x + half_w, y - half_h, y + half_h);
  }
}

// In a strip from 0 to 120, y 30 gives hue 1.5. A point in neither rectangle changes nothing, and
// where a drag began is not remembered, so moving from the strip into the field goes on picking
// there.
void ui_color_pick_t::pick(float x, float y) {
  if (inside(hue_rect, x, y)) {
    hue = 6.0f * fraction(y - hue_rect.bottom, hue_rect.top - hue_rect.bottom);
    colour_field();
    place_cursors();
    picked = true;
  }
  if (inside(field_rect, x, y)) {
    saturation = fraction(x - field_rect.left, field_rect.right - field_rect.left);
    value = fraction(y - field_rect.bottom, field_rect.top - field_rect.bottom);
    place_cursors();
    picked = true;
  }
  color = get_color();
}

bool ui_color_pick_t::action(ui_view_t* source, int type, void* param) {
  ui_view_t::action(source, type, param);
  // Other action types may carry a different parameter, so the pointer is read just inside the
  // three branches below.
  const auto* pointer = static_cast<const ui_pointer_param_t*>(param);
  if (!pointer) return false;
  if (type == ui_action_mouse_down) {
    // The first button takes the capture and picks; further buttons are merely added to the mask.
    // The capture ends when the last one is up.
    if (drag_buttons == 0) {
      if (ui_window_t* w = ui_find_window(this)) w->capture_events(this, true, true);
      pick(pointer->x, pointer->y);
    }
    drag_buttons |= static_cast<int32_t>(pointer->buttons);
  } else if (type == ui_action_mouse_up) {
    drag_buttons &= ~static_cast<int32_t>(pointer->buttons);
    if (drag_buttons == 0)
      if (ui_window_t* w = ui_find_window(this)) w->capture_events(this, false, true);
  } else if (type == ui_action_pointer_move && drag_buttons == 1) {
    pick(pointer->x, pointer->y);
  }
  return false;
}

uint32_t ui_color_pick_t::get_color() const {
  float rgb[3] = {0.0f, 0.0f, 0.0f};
  comp_hsv_to_rgb(hue, saturation, value, rgb);
  return comp_pack_rgb(rgb);
}

// The alpha byte is ignored, and color comes back opaque. A grey resets the hue to 0, which sends
// the strip's mark to the bottom. Unlike pick, this leaves picked alone.
void ui_color_pick_t::set_color(uint32_t colour) {
  const float rgb[3] = {static_cast<float>(colour & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((colour >> 16) & 0xFF) / 255.0f};
  comp_rgb_to_hsv(rgb, hue, saturation, value);
  colour_field();
  place_cursors();
  color = get_color();
}
