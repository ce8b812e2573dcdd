// The console window and the mini console.
#include "screens/ingame/console.h"

#include <cstdio>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "screens/ingame/dialog_pause.h"
#include "screens/menu_handler.h"
#include "ui/ui.h"

namespace {

// Runs typed commands and pages through the message log, and swaps places with a small console
// window. Key actions in handle only set the paging state (scrolling, scroll_step, scroll_timer);
// handler, run over time, does the moving of the log view. Showing the console hides the small
// one, and hiding it brings that back if g_minicon allows.
constexpr int view_command = 1;
constexpr int view_log = 2;
constexpr int view_version = 99;
constexpr uint16_t scan_page_up = 201;
constexpr uint16_t scan_page_down = 209;
constexpr uint8_t mod_control = 0x30;
constexpr uint8_t mod_shift = 0x03;
constexpr int32_t shift_step = 5;
constexpr int32_t plain_step = 2;
constexpr int minicon_flags = 44;
constexpr const char* minicon_group = "system_03";
constexpr const char* minicon_name = "minicon";
constexpr const char* minicon_script = "/ui/system/minicon.esc";

// With make false it only looks the window up, so hiding or removing never creates one; with make
// true a missing window is inserted first.
c_item_t* minicon(bool make) {
  c_item_t* window = ui_wget(minicon_group, minicon_name, 0);
  if (!window && make)
    window = ui_winsert(minicon_group, minicon_name, minicon_flags, minicon_script, true);
  return window;
}

// Whether the view lies in the window of the item.
bool view_in_window(ui_view_t* view, c_item_t* window) {
  if (!view || !window || !window->object) return false;
  auto* top = static_cast<entity_t*>(window->object);
  // Climbs from the view through its parents until it meets the window's own object; running out
  // of parents means the view lies elsewhere.
  for (ui_view_t* v = view; v; v = v->parent_view())
    if (v == top) return true;
  return false;
}

}  // namespace

bool minicon_wanted() {
  const cvar_t* variable = eng::cvar_get("g_minicon");
  const char* text = variable ? variable->get() : nullptr;
  // A missing variable or a null text counts as yes. Only the first character is tested, so "0.5"
  // turns the mini console off as well.
  return !(text && text[0] == '0');
}

const char* ui_system_console_t::get_class_name() { return "ui.handler.system.console"; }

void ui_system_console_t::on_wcreate() {
  char version[256];
  std::snprintf(version, sizeof version, "<align hstyle=right>ver. %s</align>", "1.0");
  set_view_property(window, view_version, "text", version);
  c_item_t* mini = minicon(true);
  if (mini && minicon_wanted()) ui_wshow(mini, 0);
}

void ui_system_console_t::on_wdestroy() {
  if (c_item_t* mini = minicon(false)) ui_wremove(mini);
}

void ui_system_console_t::on_wshow() {
  c_item_t* mini = minicon(false);
  if (mini && ui_wvisible(mini)) ui_whide(mini);
  with_window_view(window, view_log, [](ui_view_t& view) {
    if (auto* log = dynamic_cast<ui_logview_t*>(&view)) log->offset = 0;
  });
  with_window_view(window, view_command, [this](ui_view_t& view) {
    if (window && window->object)
      static_cast<ui_window_t*>(static_cast<entity_t*>(window->object))->focus(&view);
  });
}

void ui_system_console_t::on_whide() {
  // A paging key released while the console was away never reaches it.
  scrolling = false;
  if (!minicon_wanted()) return;
  c_item_t* mini = minicon(true);
  if (mini && !ui_wvisible(mini)) ui_wshow(mini, 0);
}

bool ui_system_console_t::handle(ui_view_t* view, int type, void* param) {
  // Runs the command but does not return, so the click still goes on to the base handler.
  if (type == ui_action_click && view_id(view) == view_command) {
    if (auto* line = dynamic_cast<ui_inputline_t*>(view); line && line->text)
      eng::cmd_execute(line->text);
  }
  if (!view_in_window(view, window)) return ui_handler_t::handle(view, type, param);
  const uint16_t scan = key_scan(param);
  const bool paging_key = scan == scan_page_up || scan == scan_page_down;
  if (type == ui_action_key_up && paging_key) {
    scrolling = false;
    return true;
  }
  if (type == ui_action_key_down && paging_key) {
    // The parameter cannot be null here: key_scan answers 0 for null, which is no paging key.
    const uint8_t modifiers = static_cast<const ui_key_param_t*>(param)->modifiers;
    int32_t step = plain_step;
    // Either bit of a mask is enough, and Control wins when Shift is held too.
    if (modifiers & mod_control)
      step = eng::message_history_count();
    else if (modifiers & mod_shift)
      step = shift_step;
    scrolling = true;
    // A timer of 0 makes the next handler call step at once instead of waiting out an interval
    // left from earlier paging.
    scroll_timer = 0.0f;
    scroll_step = scan == scan_page_up ? step : -step;
    return true;
  }
  return ui_handler_t::handle(view, type, param);
}

void ui_system_console_t::handler() {
  // The timer also runs down while nothing scrolls; the next key press sets it back to 0.
  scroll_timer -= static_cast<float>(eng::sys_get_lastdelta());
  if (!scrolling || scroll_timer > 0.0f) return;
  with_window_view(window, view_log, [this](ui_view_t& view) {
    if (auto* log = dynamic_cast<ui_logview_t*>(&view)) log->offset += scroll_step;
  });
  // Set anew rather than added to, so a frame of 0.2 s gives one step, not four.
  scroll_timer = console_scroll_interval;
}
