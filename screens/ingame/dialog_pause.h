// What the dialogs over a running game share: the world paused while they are open (resumed on
// hide only when the dialog paused it), the game menu's Escape key taken away while they are
// shown and given back when they hide, and the key of a key action.
#pragma once
#include <cstdint>

class ui_view_t;
class world_proc_t;

// The session's world process, or null (no session, or a session without one).
world_proc_t* session_world();

// Pauses the session's world (still drawn) unless it is paused already; remembers which.
class dialog_pause_t {
 public:
  void pause();
  // Resumes the world only when pause() paused it.
  void resume();
  bool paused_here = false;
};

// The game menu's key: take_game_menu_key unbinds "game_menu", give_game_menu_key binds "esc"
// to it again.
void take_game_menu_key();
void give_game_menu_key();

constexpr uint16_t scan_escape = 1;
constexpr uint16_t scan_enter = 28;

// The scan code of a key action's parameter (0 without one).
uint16_t key_scan(const void* param);
// The view's id, 0 for none.
int view_id(const ui_view_t* view);
