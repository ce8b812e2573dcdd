// The controls page "ui.handler.menu.options2" ("menu"/"options2" from
// "/ui/options/moptions2.esc") of the options frame: the key list of the input table (10), the
// controller (40: keyboard, mouse or a joystick), the mouse sensitivity (30), the automatic
// gearbox, wipers and blinkers (radio pairs 200/205, 210/215, 220/225), the joystick's axes (90,
// 100, 110 capture; 92, 102, 112 dead zones), steering sensitivity (80), force feedback (70 gain,
// 60/65 on and off), separate or combined pedals (50/55, component 116 shown while separate),
// reset (1000) and back (1001, Escape).
//
// Choosing a row or an axis button opens a capture prompt; the page finishes the capture in its
// handler once the prompt has hidden itself. A row keeps at most two keys, and a key is never
// bound to two rows.
#pragma once
#include <cstdint>

#include "screens/menu_handler.h"

class ui_menu_options2_t : public menu_handler_t {
 public:
  // Finishes a capture whose prompt has hidden; nothing else (no hint line, no host handler).
  void handler() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wshow() override;
  // The host's, then the player's truck takes the settings.
  void on_whide() override;
  virtual const char* get_class_name();

  // The key list: new (cleared and appended) or updated in place.
  void fill_key_list(bool update);
  void fill_controllers();
  void refresh_values();
  void refresh_joystick_fields();
  void reset();
  void back();
  void start_capture(bool axis);
  void finish_capture();

  c_item_t* prompt_window = nullptr;
  bool capture_axis = false;
  int32_t capture_target = -1;
  const char* capture_command = nullptr;
  int32_t controller = -1;
};
