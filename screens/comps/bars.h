// Three small 2-D components, each drawn as four-vertex records in the view's reference units
// (y up):
//   "ui.comp.arrow" (ui_arrow_t): a shaft with an arrow head from a start to an end point, in a
//     style (2 green, 3 the current one, with a black marker along it, else plain white) and
//     with a hit test over its full length;
//   "ui.comp.double_bar" (ui_double_bar_t): a bar filled to a value a, with the stretch to a
//     second value b in the better or worse colour;
//   "ui.comp.progress" (ui_progress_t): a bar filled to a fraction (the loading screen's).
// The double bar and the progress bar show sample values while their window is being edited
// (ui_window_t::sample_values). Colours are red in the lowest byte, alpha in the highest.
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "frame/services/screens.h"
#include "screens/comps/draw_record.h"

class ui_arrow_t : public ui_view_t {
 public:
  ui_arrow_t();
  ~ui_arrow_t() override;

  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.arrow"; }

  // Stores the style and colours the shaft and the head by it.
  void set_type(int32_t style);
  // Stores the value and lays out shaft, head, hit rectangle and (style 3) the marker at the
  // fraction of the way; a width is halved (towards zero) for style 3.
  void set_geometry(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t value,
                    float fraction);
  void get_type_value(int32_t& style, int32_t& value) const;
  // Whether the point lies inside the hit rectangle (borders by the crossing rule); never while
  // the arrow's own shown flag is clear.
  bool hit(float x, float y) const;

  int32_t arrow_type = 1;
  int32_t arrow_value = -1;
  comp_quads_t<4> shaft, head, marker;
  vec_t hit_rect[4] = {};
};

class ui_double_bar_t : public ui_view_t {
 public:
  ui_double_bar_t();
  ~ui_double_bar_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  void changed(uint32_t flags) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.double_bar"; }

  // Value a (cut to 1) against reference b; invert swaps the better and worse colours.
  void set_values(float a, float b, bool invert);

  // "normal_color", "better_color", "worse_color" (hex), then the view's table.
  static const evalue_def_t evd_worse_color;

  uint32_t normal_color = 0xFFFFFFFFu;
  uint32_t better_color = 0xFF20F020u;
  uint32_t worse_color = 0xFF2020F0u;
  uint8_t color_changes = 0;  // one change byte for the three colours
  comp_quads_t<8> bar;
};

class ui_progress_t : public ui_view_t, public progress_services_t {
 public:
  ui_progress_t();
  ~ui_progress_t() override;

  const evalue_def_t* get_evalue_root() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  void changed(uint32_t flags) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.progress"; }

  // Fills the bar to the fraction (values above 1 count as 1; below 0 the quad reaches left of
  // the view). Answers 0.
  float set_value(float fraction) override;

  // Hidden "value": the fraction last set, for reports.
  static const evalue_def_t evd_value;

  float value = 0.0f;
  comp_quads_t<4> bar;
};

// Whether the view's window is being edited and its bars show sample values.
bool comp_sample_values(ui_view_t* view);
