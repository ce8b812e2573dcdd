// The menu handler base, the menu music, the sound modes and the session's menu windows.
#include "screens/menu_handler.h"

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/snd.h"
#include "engine/ui_win.h"
#include "engine/zml.h"
#include "frame/bridge.h"
#include "frame/frame.h"

namespace {

constexpr int hint_view = 999;
constexpr float fade_per_second = 510.0f;
constexpr float alpha_opaque = 255.0f;
constexpr const char* click_path = "/sounds/ui/click.ogg";
constexpr const char* music_path = "/music/Menu Theme.ogg";
constexpr int music_flags = snd_flag_music | snd_flag_looped | snd_flag_streamed;  // 14

// Shared by every menu handler. The click sound is owned by the count: click_users rises in
// on_wcreate and falls in on_wdestroy, and the sound lives only while the count is above zero. The
// music has a single slot, so one menu track exists at a time.
struct menu_state_t {
  snd_t* click_sound = nullptr;
  int32_t click_users = 0;
  snd_t* menu_music = nullptr;
};

// Built on the first call, so no other static initialiser can find it unready; the reference lets
// callers change the state in place.
menu_state_t& menu_state() {
  static menu_state_t state;
  return state;
}

}  // namespace

// --- views of a window -------------------------------------------------------------------------

c_item_t* window_component(c_item_t* window, int id) {
  // The window is held only during the search and released on both branches, group or not. The
  // component comes back without a hold of its own, so callers acquire it before touching the
  // view.
  if (!window) return nullptr;
  auto* entity = static_cast<entity_t*>(citem_acquire(window));
  if (!entity) return nullptr;
  auto* group = dynamic_cast<ui_group_t*>(entity);
  c_item_t* found = group ? find_component(group, id, true) : nullptr;
  citem_release(window);
  return found;
}

// A non-null result must be paired with release_view on the same component. When the item is an
// entity but no view, the hold is given back here, because the caller sees null and would not
// release it.
ui_view_t* acquire_view(c_item_t* component) {
  auto* entity = static_cast<entity_t*>(citem_acquire(component));
  auto* view = dynamic_cast<ui_view_t*>(entity);
  if (entity && !view) citem_release(component);
  return view;
}

void release_view(c_item_t* component) { citem_release(component); }

// Starts at false and is changed only inside the callback, so a missing component and a refused
// property give the same result.
bool set_view_property(c_item_t* window, int id, const char* property, const char* text) {
  bool set = false;
  with_window_view(window, id,
                   [&](ui_view_t& view) { set = evalue_set(&view, property, text ? text : ""); });
  return set;
}

bool show_window_view(c_item_t* window, int id, bool visible) {
  return with_window_view(window, id, [&](ui_view_t& view) { view.show(visible); });
}

// --- windows of the session --------------------------------------------------------------------

menu_handler_t* menu_handler_of(c_item_t* window) {
  return window ? dynamic_cast<menu_handler_t*>(ui_whandler(window)) : nullptr;
}

// Looks the window up before making it, so the flags and the script count only the first time;
// later calls return the existing window whatever they pass.
c_item_t* session_window(const char* group, const char* name, int flags, const char* script) {
  game_bridge_t* bridge = current_bridge();
  if (!bridge) return nullptr;
  if (c_item_t* window = bridge->find_window(group, name)) return window;
  return bridge->insert_window(group, name, flags, script);
}

c_item_t* find_session_window(const char* group, const char* name) {
  game_bridge_t* bridge = current_bridge();
  return bridge ? bridge->find_window(group, name) : nullptr;
}

c_item_t* menu_back_target(bool game_over) {
  game_bridge_t* bridge = current_bridge();
  const uint32_t mode = bridge ? bridge->mode : 0;
  if (mode == session_menu) return session_window("menu", "main", 0, "/ui/mmain.esc");
  if (mode == session_game || mode == session_preview)
    return session_window("menu", "game", 1, "/ui/mgame.esc");
  if (game_over && mode == session_game_over)
    return session_window("dialog", "game_over", 1, "/ui/gameover.esc");
  return nullptr;
}

void menu_window_back(const char* group, const char* name) {
  if (menu_handler_t* handler = menu_handler_of(find_session_window(group, name)))
    handler->back_to_menu();
}

// --- music and sound modes ---------------------------------------------------------------------

void menu_music_start() { menu_music_play(music_path); }

// The old track is stopped and deleted before the slot is overwritten; otherwise its pointer would
// be lost while it kept playing. If the new sound cannot be made, the slot stays null and the menu
// is silent.
void menu_music_play(const char* path) {
  menu_music_stop();
  menu_state().menu_music = eng::snd_new(path, music_flags, snd_tag_menu);
  if (menu_state().menu_music) eng::snd_play(menu_state().menu_music);
}

void menu_music_stop() {
  // A reference to the slot itself, so that clearing it at the end makes a second stop do nothing.
  snd_t*& music = menu_state().menu_music;
  if (!music) return;
  if (eng::snd_playing(music)) eng::snd_stop(music);
  eng::snd_delete(music);
  music = nullptr;
}

void menu_sound_mode() {
  eng::snd_disable_tag(snd_tag_game);
  eng::snd_set_current_tag(snd_tag_menu);
  eng::snd_enable_tag(snd_tag_menu, 0);
}

void game_sound_mode() {
  eng::snd_disable_tag(snd_tag_menu);
  eng::snd_set_current_tag(snd_tag_game);
  eng::snd_enable_tag(snd_tag_game, 0);
}

void menu_module_reset() { menu_state() = menu_state_t{}; }
snd_t* menu_click_sound() { return menu_state().click_sound; }
int32_t menu_click_users() { return menu_state().click_users; }
snd_t* menu_music_sound() { return menu_state().menu_music; }

// --- the handler -------------------------------------------------------------------------------

menu_handler_t::menu_handler_t() = default;

// Writes the hint once per hover: hint_shown blocks further writes until handle sees a new
// highlight. A pointer that leaves before this tick clears hover_view, and its hint is never
// written.
void menu_handler_t::handler() {
  ui_handler_t::handler();
  if (hover_view && !hint_shown) {
    set_hint(hover_view->tooltip.text());
    hint_shown = true;
  }
}

bool menu_handler_t::handle(ui_view_t* view, int type, void*) {
  bool visible = false;
  if (auto* own = window ? acquire_view(window) : nullptr) {
    visible = own->is_visible();
    release_view(window);
  }
  if (!visible || !view) return false;
  switch (type) {
    case ui_action_highlight:
      if (view->tooltip.text()[0]) {
        hover_view = view;
        hint_shown = false;
      }
      break;
    case ui_action_unhighlight:
      // Only the view that owns the hint may blank it. If the pointer enters B before A's
      // unhighlight arrives, hover_view is already B, and A's late message must not erase B's
      // hint.
      if (view == hover_view) {
        hover_view = nullptr;
        hint_shown = false;
        set_hint(" ");
      }
      break;
    case ui_action_click:
    case ui_action_row_click:
      if (!mute_click && menu_state().click_sound) eng::snd_play(menu_state().click_sound);
      break;
    default:
      break;
  }
  return false;
}

void menu_handler_t::on_wcreate() {
  menu_state_t& state = menu_state();
  // The old count is tested: with three windows it reads 0, 1, 2, and only the first makes the
  // sound.
  if (state.click_users++ == 0) state.click_sound = eng::snd_new(click_path, 0, snd_tag_menu);
  set_hint(" ");
}

void menu_handler_t::on_wdestroy() {
  menu_state_t& state = menu_state();
  // The test for a positive count comes first, so a window destroyed after menu_module_reset
  // cannot push the count below zero.
  if (state.click_users > 0 && --state.click_users == 0 && state.click_sound) {
    eng::snd_delete(state.click_sound);
    state.click_sound = nullptr;
  }
}

void menu_handler_t::on_wshow() {
  ui_handler_t::on_wshow();
  switching = false;
}

void menu_handler_t::set_hint(const char* text) {
  set_view_property(window, hint_view, "value", text);
}

// With fading on, this only records the target and the direction; pre_wdraw does the hiding and
// showing over the following frames. Without fading both happen at once, the hide first.
void menu_handler_t::switch_to(c_item_t* target, uint32_t show_flags) {
  if (!fading) {
    if (window) ui_whide(window);
    if (target) ui_wshow(target, show_flags);
    return;
  }
  fade_target = target;
  fade_target_flags = show_flags;
  if (target && target == window) {
    fade_dir = 1;
    fade_alpha = 0.0f;
  } else {
    fade_dir = -1;
    fade_alpha = alpha_opaque;
  }
}

// Called by the leaving window's pre_wdraw on the target's handler. The fade is set up before the
// show, so the window starts from alpha 0; a fade already running keeps its direction and alpha.
void menu_handler_t::show_faded(c_item_t* shown, uint32_t show_flags) {
  if (fading && fade_dir == 0) {
    fade_dir = 1;
    fade_alpha = 0.0f;
  }
  if (shown) ui_wshow(shown, show_flags);
}

void menu_handler_t::back_to_menu() {
  switching = true;
  switch_to(menu_back_target(false), 0);
}

void menu_handler_t::go_back() {
  switching = true;
  switch_to(menu_back_target(true), 0);
}

// A fade step: the alpha moves by 510 a second; at the end of a fade-out the target's handler
// fades the target in and this window hides. While a fade runs (also in the frame it ends) the
// window renders again under the alpha as colour modulation.
void menu_handler_t::pre_wdraw() {
  entity_t::pre_draw();
  if (fade_dir == 0) return;
  fade_running = true;
  // A frame of 0.02 seconds moves the alpha by 10.2.
  const auto step = static_cast<float>(eng::sys_get_lastdelta() * fade_per_second);
  if (fade_dir > 0) {
    fade_alpha += step;
    if (fade_alpha > alpha_opaque) {
      fade_alpha = alpha_opaque;
      fade_dir = 0;
      fade_running = false;
    }
  } else {
    fade_alpha -= step;
    if (fade_alpha < 0.0f) {
      // Back to opaque, since the alpha is negative here and is converted to unsigned below.
      fade_alpha = alpha_opaque;
      fade_dir = 0;
      fade_running = false;
      c_item_t* target = fade_target;
      if (target) {
        if (menu_handler_t* next = menu_handler_of(target))
          next->show_faded(target, fade_target_flags);
        else
          ui_wshow(target, fade_target_flags);  // a window without a menu handler just appears
      }
      // Runs after the target was shown, and also for a null target, where the window simply fades
      // away.
      if (window) ui_whide(window);
    }
  }
  if (!window) return;
  ui_view_t* own = acquire_view(window);
  if (!own) return;
  own->notify(ui_notify_rerender);
  const auto alpha = static_cast<uint32_t>(fade_alpha);
  // White with the alpha in the top byte: 127.5 is cut to 127 (0x7F) and gives 0x7FFFFFFF. The
  // clamps above keep the value within one byte.
  zml_colormod((alpha << 24) + 0xFFFFFFu);
  own->handler();
  // Restores plain white, or whatever is drawn next would be faded too.
  zml_colormod(0xFFFFFFFFu);
  release_view(window);
}
