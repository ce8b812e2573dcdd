// The main menu, the menu background and the credits.
#include "screens/menu_main.h"

#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/frame.h"

namespace {
constexpr eng::log_t logger{"ui_menu_credits_t"};

constexpr int background_scene_view = 100;
constexpr int credits_text_view = 10;
// At 50 units a second a frame of 0.02 seconds moves the text by 1 unit, and by half a unit during
// a fade.
constexpr float credits_speed = 50.0f;         // units a second
constexpr float credits_fading_speed = 25.0f;  // while the window fades
constexpr uint32_t credits_offset_flags = ui_offset_rect2 | ui_offset_keep;

// The windows the main menu opens, by button.
struct main_menu_entry_t {
  int id;
  const char* group;
  const char* name;
  int flags;
  const char* script;
};
// Searched by button id, so the order has no meaning. Quit is absent because it runs a command
// instead of opening a window.
constexpr main_menu_entry_t main_menu_windows[] = {
    {10, "menu", "newgame", 0, "/ui/mnewgame.esc"},
    {20, "menu", "load", 1, "/ui/mload.esc"},
    {30, "optionsmenu", "optionsbase", 0, "/ui/options/moptionsbase.esc"},
    {40, "menu", "credits", 2, "/ui/mcredits.esc"},
};
constexpr int quit_button = 50;
constexpr int credits_button = 40;

void background_show_view(c_item_t* background, bool visible) {
  if (auto* handler =
          background ? dynamic_cast<ui_mbackground_t*>(ui_whandler(background)) : nullptr)
    handler->show_view(visible);
}

}  // namespace

c_item_t* menu_background_window() {
  return session_window("menu_bgr", "background", 48, "/ui/mbackground.esc");
}

// Only looks the background up, so hiding never creates one.
void hide_menu_background() {
  if (c_item_t* background = find_session_window("menu_bgr", "background")) ui_whide(background);
}

// --- main menu ---------------------------------------------------------------------------------

const char* ui_menu_main_t::get_class_name() { return "ui.handler.menu.main"; }

// The switching flag is read before the base call clears it. When it is set, the menu is returning
// from a window it opened and the background was left showing; showing that again would restart
// the music. The scene view is switched on every time, because opening the credits turns it off.
void ui_menu_main_t::on_wshow() {
  c_item_t* background = menu_background_window();
  if (!switching && background) ui_wshow(background, 0);
  background_show_view(background, true);
  menu_handler_t::on_wshow();
}

// During a switch the background stays up, and its music plays on behind the next window.
void ui_menu_main_t::on_whide() {
  if (!switching) hide_menu_background();
  ui_handler_t::on_whide();
}

bool ui_menu_main_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type != ui_action_click || !view) return false;
  if (view->id == quit_button) {
    eng::cmd_execute("quit");
    return true;
  }
  for (const main_menu_entry_t& entry : main_menu_windows) {
    if (entry.id != view->id) continue;
    c_item_t* target = session_window(entry.group, entry.name, entry.flags, entry.script);
    // Set before switch_to, which hides the window at once when fading is off, and on_whide needs
    // the flag by then.
    switching = true;
    switch_to(target, 0);
    // Only the scene inside the background is hidden; the window itself stays, and the music with
    // it.
    if (entry.id == credits_button) background_show_view(menu_background_window(), false);
    return true;
  }
  return false;
}

// --- background --------------------------------------------------------------------------------

const char* ui_mbackground_t::get_class_name() { return "ui.handler.mbackground"; }

// The music follows this window: showing it starts the track from the beginning and hiding it
// deletes the track.
void ui_mbackground_t::on_wshow() {
  menu_music_start();
  menu_handler_t::on_wshow();
}

void ui_mbackground_t::on_whide() {
  menu_music_stop();
  ui_handler_t::on_whide();
}

void ui_mbackground_t::show_view(bool visible) {
  show_window_view(window, background_scene_view, visible);
}

// --- credits -----------------------------------------------------------------------------------

void ui_menu_credits_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  credits_text = window_component(window, credits_text_view);
  if (credits_text)
    eng::ci_inc_refs(credits_text);
  else
    logger.error("the credits window has no text view %d", credits_text_view);
}

void ui_menu_credits_t::on_wdestroy() {
  menu_handler_t::on_wdestroy();
  if (credits_text) eng::ci_dec_refs(credits_text);
  credits_text = nullptr;
}

// Moves the text to left 0 with its bottom one text height above the screen's top edge. For top
// 100 and bottom 700 the shift is -600 - 700 = -1300, giving top -1200 and bottom -600.
void ui_menu_credits_t::rewind(ui_view_t& text) {
  const ui_rect_t& r = text.rect;
  text.offset(-r.left, -std::fabs(r.bottom - r.top) - r.bottom, credits_offset_flags);
}

void ui_menu_credits_t::handler() {
  menu_handler_t::handler();
  ui_view_t* text = credits_text ? acquire_view(credits_text) : nullptr;
  if (!text) return;
  const float speed = fade_running ? credits_fading_speed : credits_speed;
  text->offset(0.0f, static_cast<float>(eng::sys_get_lastdelta()) * speed, credits_offset_flags);
  int width = 0, height = 0;
  ui_get_reference_mode(&width, &height);
  // The text moves downwards and starts again once its bottom passes the reference height. With a
  // height of 1080, a text 600 tall travels from -600 to 1080, which is 1680 units or 33.6 seconds
  // at full speed.
  if (static_cast<float>(height) < text->rect.bottom) rewind(*text);
  release_view(credits_text);
}

// The release of any key or mouse button leaves the credits, through the handler of the session's
// credits window; other messages are passed over.
bool ui_menu_credits_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type != ui_action_key_up && type != ui_action_mouse_up) return false;
  menu_window_back("menu", "credits");
  return true;
}

// Rewinds while hidden, so the next showing begins at the start of the roll.
void ui_menu_credits_t::on_whide() {
  ui_handler_t::on_whide();
  ui_view_t* text = credits_text ? acquire_view(credits_text) : nullptr;
  if (!text) return;
  rewind(*text);
  release_view(credits_text);
}
