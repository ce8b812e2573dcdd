// The UI as the host's runner and tests see it: the window list, input to post, what the views
// show, and the actions handed to window handlers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/host_types.h"

class ui_view_t;

namespace host {

struct window_info {
  std::string group;
  std::string name;
  std::string script;
  std::string handler_class;  // the class named by the script's window node
  int flags = 0;              // order flags of ui_winsert
  bool visible = false;
  uint32_t show_flags = 0;   // of the last ui_wshow
  c_item_t* item = nullptr;  // the window item (object: the window view)
};

// Open windows in creation order; pointer windows are listed with group "pointer" and their
// index as name.
std::vector<window_info> windows();
// The shown pointer index, -1 when hidden.
int pointer_shown();
int ui_recache_count();
int ui_process_count();

// Input for the next UI frame, delivered in the order posted. The pointer is in reference units
// (800 x 600, y up); buttons are the mouse buttons held from then on (bit 0 left, 1 right,
// 2 middle). Keys are DirectInput scan codes.
void ui_post_mouse(float x, float y, uint32_t buttons, uint8_t modifiers = 0);
void ui_post_key(uint16_t scan, bool down, uint8_t character = 0, uint8_t modifiers = 0);
// A joystick button (0 to 31) went down or up.
void ui_post_joy_button(int button, bool down);
// The mouse wheel turned by `notches` (positive away from the player): the view under the pointer
// gets action 16 (a list scrolls); when no view takes it, the wheel's binding acts for that frame.
void ui_post_wheel(float notches);
float ui_pointer_x();
float ui_pointer_y();
uint32_t ui_buttons();

// A view of a window as a report shows it: shown means its own flag and every flag above it;
// pressed means a mouse button went down on it and is still held; text is the plain text of the
// markup it showed when its layer was last drawn and what it drew itself in the last frame.
struct view_info {
  ui_view_t* view = nullptr;
  int id = 0;
  std::string class_name;
  bool visible = false;
  bool active = false;
  bool highlight = false;
  bool pressed = false;
  std::string text;
};
// Every view of a window, depth first in tree order (the window view itself is not listed).
std::vector<view_info> ui_views(c_item_t* window);
// The first view of a window with the id (null when none).
ui_view_t* ui_find_view(c_item_t* window, int id);

// Actions that reached a window's handler, oldest first (of a very long run, the newer ones);
// with the trace on, each also makes a log line "ui: GROUP:NAME gets action TYPE from view ID
// (CLASS)".
struct ui_action_record {
  std::string group;
  std::string name;
  int type = 0;
  int view_id = 0;
  std::string view_class;
};
void ui_set_trace(bool on);
const std::vector<ui_action_record>& ui_actions();
void ui_actions_clear();

}  // namespace host
