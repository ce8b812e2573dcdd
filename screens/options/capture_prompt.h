// The capture prompt "ui.handler.options.informer" ("options_dlg"/"informer" from
// "/ui/options/minformer.esc", text component 1) that the controls page opens to capture a key,
// mouse button or joystick button for a row (key mode), or a joystick axis (axis mode). The
// prompt hides itself when it has its answer; the controls page reads it and removes the window.
//
// Key mode answers a trigger code: a key's scan code, 262 + a mouse button, 280 + a joystick
// button; -1 after Escape. Axis mode answers the axis 0 .. 15 that moved more than 0.5 from the
// values it had after the first movement; 16 after Escape (no axis).
#pragma once
#include <cstdint>

#include "engine/inp.h"
#include "screens/menu_handler.h"

class ui_options_informer_t : public menu_handler_t {
 public:
  // The axis pick in axis mode; nothing else (no hint line, no host handler).
  void handler() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  // The base's, then every event of the window goes to component 1.
  void on_wshow() override;
  virtual const char* get_class_name();

  void start_key_capture();
  void start_axis_capture();
  int32_t get_picked_axis() const { return picked_axis; }
  int32_t get_key_code() const { return key_code; }

  bool axis_mode = false;
  bool baseline_taken = false;
  int32_t picked_axis = -1;  // 0 .. 15, -1 none yet, 16 Escape
  int32_t joystick = -1;
  int32_t key_code = -1;
  float baseline[inp_joystick_axis_count] = {};

 private:
  // Ends the capture of events and hides the window.
  void finish();
  // The current axis values of the watched joystick; false when it has no device trigger.
  bool read_axes(float (&out)[inp_joystick_axis_count]) const;
};
