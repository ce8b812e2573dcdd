// The message box.
#include "screens/msgbox.h"

#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"

namespace {

constexpr int view_first = 10;   // OK or Yes
constexpr int view_close = 20;   // Close
constexpr int view_second = 30;  // Cancel or No
constexpr int view_title = 100;
constexpr int view_text = 110;
constexpr int view_frame = 200;
constexpr uint16_t scan_escape = 1;
constexpr uint16_t scan_enter = 28;

void pause_session_world(bool pause) {
  game_bridge_t* bridge = current_bridge();
  // Without a session world there is nothing to pause, and the box still works.
  if (bridge && bridge->world) bridge->world->set_paused(pause, false);
}

void set_button(c_item_t* window, int id, const char* caption) {
  // A null caption hides the button and leaves its old text alone. A non-null one also shows it
  // again, since an earlier layout may have hidden it.
  if (caption) set_view_property(window, id, "value", caption);
  show_window_view(window, id, caption != nullptr);
}

}  // namespace

const char* ui_msgbox_t::get_class_name() { return "ui.handler.msgbox"; }

void ui_msgbox_t::setup(const char* title, const char* text, int buttons, bool pause) {
  // Only stored here; on_wshow does the pausing, so setup has to run before the box is shown.
  pause_world = pause;
  set_view_property(window, view_title, "value", title);
  set_view_property(window, view_text, "value", text);
  const bool error_look = (buttons & msgbox_error_look) != 0;
  set_view_property(window, view_frame, "look", error_look ? "6" : "4");
  // The look bit is removed so the layout can be compared alone: 12 gives look 6 and then matches
  // yes/no, 4.
  buttons &= ~msgbox_error_look;
  const char* first = nullptr;
  const char* close = nullptr;
  const char* second = nullptr;
  switch (buttons) {
    case msgbox_ok_cancel:
      first = "@@ui_ok@@";
      second = "@@ui_cancel@@";
      break;
    case msgbox_close:
      close = "@@ui_close@@";
      break;
    case msgbox_yes_no:
      first = "@@ui_yes@@";
      second = "@@ui_no@@";
      break;
    default:
      return;  // the buttons stay as the last box had them
  }
  set_button(window, view_first, first);
  set_button(window, view_close, close);
  set_button(window, view_second, second);
}

void ui_msgbox_t::on_wshow() {
  menu_sound_mode();
  ui_pshow(0);
  menu_handler_t::on_wshow();
  if (pause_world) pause_session_world(true);
  result = msgbox_result_open;
}

void ui_msgbox_t::on_whide() {
  // Tied to the same flag as the pause, so a box that did not pause the world does not resume it
  // either.
  if (pause_world) pause_session_world(false);
  ui_handler_t::on_whide();
  // Clears bit 0 only: 1 becomes 0, while 2, 4 and 8 do not contain that bit and survive.
  result &= ~1;
}

bool ui_msgbox_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type == ui_action_click) {
    const int id = view ? view->id : 0;
    const int32_t answer = id == view_first    ? msgbox_result_yes
                           : id == view_close  ? msgbox_result_close
                           : id == view_second ? msgbox_result_no
                                               : 0;
    if (answer) {
      // Stored before hiding, so on_whide already finds the answer instead of the open state.
      result = answer;
      if (window) ui_whide(window);
    }
    return false;
  }
  if (type != ui_action_key_up || !param) return false;
  const uint16_t scan = static_cast<const ui_key_param_t*>(param)->scan;
  bool close_shown = false;
  // Read from the view rather than from a remembered layout, because setup can leave the previous
  // buttons in place.
  with_window_view(window, view_close, [&](ui_view_t& v) { close_shown = v.visible; });
  if (scan == scan_enter) {
    result = close_shown ? msgbox_result_close : msgbox_result_yes;
    if (window) ui_whide(window);
    return true;
  }
  if (scan == scan_escape) {
    // The result is not touched here, so on_whide turns the open state into 0.
    if (close_shown && window) ui_whide(window);
    return true;
  }
  return false;
}
