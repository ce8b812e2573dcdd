// The slider: a knob on a track, drawn from markups, keeping an integer value in a range. The user
// drags the knob (the window's events are captured meanwhile), presses the track to step towards
// the pointer (repeating every 0.15 s, at most `tick` values a step), or steps by one with the
// direction keys while the slider is highlighted. A slider taller than wide is vertical; its
// value grows downwards.
//
// Actions: 2 a new value (the parameter's first 32-bit field holds it; during a drag only with
// `action_on_drag`, else once at its end), 5 a drag began (with the host's press parameter), 6 it
// ended.
#pragma once
#include <cstdint>

#include "engine/ui.h"

class ui_slider_t : public ui_view_t {
 public:
  ui_slider_t();
  ~ui_slider_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  void draw() override;
  void zml_precache() override;
  bool handle_event(ui_event_t* event) override;
  bool action(ui_view_t* source, int type, void* param) override;
  void notify(uint32_t flags) override;
  void changed(uint32_t flags) override;

  // floor((max - min) x position + min + 0.5).
  int32_t get_value() const;
  // The position of a value: (v - min) / (max - min); 0 for an empty range.
  float position_of(int32_t value) const;
  // Sets the position from a point of the view: the distance along the track from its start
  // (less the margin), over the travel, gives the value nearest to it. With no travel (the knob
  // and margins fill the track) the position stays.
  void move_to(float x, float y);
  // Works out knob, track, orientation and travel from the rendered buffers.
  void update_geometry();
  // The knob's offset from where it was rendered, at a position.
  void knob_offset(float at, float& dx, float& dy) const;
  // The knob's rectangle at a position.
  ui_rect_t knob_rect(float at) const;

  // "n_background", "d_background", "s_zml", "n_zml", "p_zml", "d_zml", "action_on_drag", "tick",
  // "margin", then the view's table.
  static const evalue_def_t evd_n_background;
  static const evalue_def_t evd_d_background;
  static const evalue_def_t evd_s_zml;
  static const evalue_def_t evd_n_zml;
  static const evalue_def_t evd_p_zml;
  static const evalue_def_t evd_d_zml;
  static const evalue_def_t evd_action_on_drag;
  static const evalue_def_t evd_tick;
  static const evalue_def_t evd_margin;

  // Buffers: the knob normal (0), highlighted (1), dragged (2), inactive (3), the background
  // normal (4) and inactive (5).
  static constexpr int buffer_count = 6;
  uint8_t rendered[buffer_count] = {};
  zml_buffer_t buffers[buffer_count];
  ui_rect_t knob_bounds{};
  ui_rect_t track_bounds{};
  int32_t travel = 0;
  uint8_t vertical = 0;
  int32_t min = 0;
  int32_t max = 100;
  float position = 0.0f;
  uint8_t dragging = 0;
  uint8_t geometry_valid = 0;
  int32_t shown_state = -1;  // -1 hidden, -2 precache again, 0 to 3 the knob state shown
  uint8_t held = 0;          // a press on the track repeats
  uint8_t toward_start = 0;  // the repeat's direction
  float repeat_timer = 0.0f;
  dstring_t n_background, d_background, s_zml, n_zml, p_zml, d_zml;
  bool action_on_drag = false;
  uint32_t tick = 1;
  int32_t margin = 0;
  uint8_t n_changes = 0, s_changes = 0, d_changes = 0, p_changes = 0, background_changes = 0,
          margin_changes = 0;

 private:
  const dstring_t& markup(int buffer) const;
  // The track's area: the background's bounds, or the view's rectangle without a background.
  ui_rect_t track_area() const;
  // Sets the value's position, re-renders and reports action 2.
  void step_to(int32_t value);
  void repeat_step();
};
