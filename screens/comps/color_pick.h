// "ui.comp.color.pick" (ui_color_pick_t): a vertical hue strip at the right of the rectangle and a
// saturation-value field at the left, each with an optional cursor image; a press or a drag with
// the first button in either picks (hue in sextants 0 .. 6, saturation and value 0 .. 1) and
// raises `picked`, which the owner polls and clears. Colours are red in the lowest byte, alpha in
// the highest.
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "screens/comps/draw_record.h"

// HSV (hue in sextants) to 0..1 channels: a hue of exactly -1 is grey; a sextant outside 0 .. 6
// leaves the output as it was.
void comp_hsv_to_rgb(float h, float s, float v, float rgb[3]);
// 0..1 channels to HSV as the picker keeps it.
void comp_rgb_to_hsv(const float rgb[3], float& h, float& s, float& v);
// The packed colour (alpha 0xFF) of 0..1 channels, rounded to nearest.
uint32_t comp_pack_rgb(const float rgb[3]);

class ui_color_pick_t : public ui_view_t {
 public:
  static constexpr int hue_rows = 128;
  static constexpr int field_side = 32;
  static constexpr int cursor_size = 64;

  ui_color_pick_t();
  ~ui_color_pick_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  bool action(ui_view_t* source, int type, void* param) override;
  void changed(uint32_t flags) override;
  void notify(uint32_t flags) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.color.pick"; }

  uint32_t get_color() const;
  // Takes the colour's red, green and blue (alpha ignored); `picked` is left alone.
  void set_color(uint32_t colour);

  // "hue_width", "hue_cursor" ..., then the view's table; hidden "color" for reports.
  static const evalue_def_t evd_color;

  int32_t hue_width = 32;
  int32_t sv_width = 64;
  char hue_cursor[cursor_size] = {};
  char sv_cursor[cursor_size] = {};
  uint8_t hue_width_changes = 0, sv_width_changes = 0, hue_cursor_changes = 0,
          sv_cursor_changes = 0;

  float hue = 3.0f;
  float saturation = 0.0f;
  float value = 0.0f;
  bool picked = false;
  int32_t drag_buttons = 0;
  ui_rect_t hue_rect{0.0f, 0.0f, 0.0f, 0.0f};
  ui_rect_t field_rect{0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t color = 0xFF000000u;  // get_color() after the last change, for reports

  vec_t strip_positions[2 * hue_rows] = {};
  uint32_t strip_colours[2 * hue_rows] = {};
  uint16_t strip_indices[6 * (hue_rows - 1)] = {};
  vec_t field_positions[field_side * field_side] = {};
  uint32_t field_colours[field_side * field_side] = {};
  uint16_t field_indices[6 * (field_side - 1) * (field_side - 1)] = {};
  c_item_t* field_shader = nullptr;
  c_item_t* strip_shader = nullptr;
  comp_quads_t<4> hue_mark, field_mark;

  // Lays out the strip, the field and their rectangles over the view's rectangle (cursor
  // shaders are loaded when named).
  void rebuild();
  // Colours of the field for the current hue.
  void colour_field();
  void place_cursors();
  // Picks at a point in reference units.
  void pick(float x, float y);

 private:
  void release_capture();
};
