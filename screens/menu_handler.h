// The menu handler base: the window handler of nearly every screen. It gives each screen
// - the hint line: view 999 of the window shows the tooltip of the component under the pointer,
//   written at the handler tick after the pointer entered it, " " when it leaves;
// - the click sound shared by every menu window (made by the first window created, deleted with
//   the last one destroyed), played on clicks (2) and chosen items (20) unless mute_click is set;
// - the faded window switch: switch_to fades the window out (510 alpha units per second, so half a
//   second), hides it and only then shows the target, which fades in; show_faded fades a window in;
// - the switching and mute_click flags the screens coordinate with.
// Module-wide besides: the menu music, the two sound-mode sequences, the windows a screen goes
// back to (by session mode) and how every menu window is found or created in the session.
//
// Everything runs on the host's one thread. A handler's window is the `window` item the host
// gives it; views are reached through it for one call at a time.
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "frame/services/screens.h"

class menu_handler_t : public ui_handler_t, public menu_handler_services_t {
 public:
  menu_handler_t();

  // The host's handler, then the pending hint.
  void handler() override;
  // Hint and click sound; always false. Does nothing while the window is not visible.
  bool handle(ui_view_t* view, int type, void* param) override;
  intptr_t reserved_1() override { return 0; }
  intptr_t reserved_2() override { return 0; }
  // Counts the menu windows (the first makes the click sound) and blanks the hint line.
  void on_wcreate() override;
  // The last menu window deletes the click sound.
  void on_wdestroy() override;
  // The host's, then switching := false.
  void on_wshow() override;
  // One step of a running fade (see menu_handler.cpp).
  void pre_wdraw() override;
  // Writes the text into the "value" of the window's public view 999, when there is one.
  virtual void set_hint(const char* text);

  // Hides the window and shows target (null: only hides); with fading, through a fade-out of this
  // window and a fade-in of the target. The own window as target fades it in without showing it.
  void switch_to(c_item_t* target, uint32_t show_flags) override;
  // Starts a fade-in when no fade runs, then shows the window.
  void show_faded(c_item_t* window, uint32_t show_flags) override;
  // Switches to the menu of the session: the main menu (menu session), the game menu (game and
  // preview sessions); in other sessions the window only fades out and hides.
  void back_to_menu();
  // The back of the load and new-game menus: as back_to_menu, and in a game-over session to the
  // game-over dialog.
  void go_back();

  bool fading = true;
  int32_t fade_dir = 0;  // -1 out, 0 none, 1 in
  c_item_t* fade_target = nullptr;
  uint32_t fade_target_flags = 0;
  float fade_alpha = 0.0f;  // 0 .. 255, set whenever a fade starts
  bool mute_click = false;
  ui_view_t* hover_view = nullptr;
  bool hint_shown = false;
  bool switching = false;
  bool fade_running = false;
};

// The menu handler of a window item, or null (no window, no handler, another kind of handler).
menu_handler_t* menu_handler_of(c_item_t* window);

// The window of the current session with that group and name, or a new one made from the script
// (ui_winsert with the flags) and kept in the session's window list. Null without a session or
// when the window cannot be made.
c_item_t* session_window(const char* group, const char* name, int flags, const char* script);
// The same without making one: what is hidden need not exist, and a closing session's windows
// are not made anew.
c_item_t* find_session_window(const char* group, const char* name);

// The window a screen goes back to by session mode: 1 the main menu, 2 and 4 the game menu, and
// with game_over 5 the game-over dialog; null for other modes and without a session.
c_item_t* menu_back_target(bool game_over);

// back_to_menu on the handler of the session's window (group, name), when it has one.
void menu_window_back(const char* group, const char* name);

// The menu music: start stops the old track and plays "/music/Menu Theme.ogg" anew (looped,
// streamed, music; menu tag); stop stops and deletes it.
void menu_music_start();
void menu_music_stop();
// The same start with another track in the menu music slot.
void menu_music_play(const char* path);

// The sound modes: menu_sound_mode mutes the game's sounds (tag 10) and makes the menu tag 20
// current; game_sound_mode does the reverse.
void menu_sound_mode();
void game_sound_mode();

// Runs fn(view) on the window's public component with the id (acquired for the call); false when
// the window or the component is missing.
template <typename F>
bool with_window_view(c_item_t* window, int id, F&& fn);

// Writes a property of the window's public component from text; false when the component or the
// property is missing.
bool set_view_property(c_item_t* window, int id, const char* property, const char* text);
// Shows or hides the window's public component; false when it is missing.
bool show_window_view(c_item_t* window, int id, bool visible);

// The module-wide menu state as a fresh load has it (no click sound, no music, no users). The
// sounds themselves belong to the host, which drops them with its own state.
void menu_module_reset();
// The module-wide state, for tests and reports.
struct snd_t;
snd_t* menu_click_sound();
int32_t menu_click_users();
snd_t* menu_music_sound();

// --- template definitions ----------------------------------------------------------------------
c_item_t* window_component(c_item_t* window, int id);
// The view of a component item, acquired (null when it is no view: nothing is then held).
ui_view_t* acquire_view(c_item_t* component);
void release_view(c_item_t* component);

template <typename F>
bool with_window_view(c_item_t* window, int id, F&& fn) {
  c_item_t* component = window_component(window, id);
  ui_view_t* view = component ? acquire_view(component) : nullptr;
  if (!view) return false;
  fn(*view);
  release_view(component);
  return true;
}
