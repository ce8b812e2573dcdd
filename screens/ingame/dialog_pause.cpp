// What the dialogs over a running game share.
#include "screens/ingame/dialog_pause.h"

#include "engine/engine_api.h"
#include "engine/ui.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"

// Gives the in-game dialogs a shared way to pause the world, take over the Escape key and read key
// actions. A dialog calls pause when shown and resume when hidden, with paused_here carrying the
// result between the two.
world_proc_t* session_world() {
  game_bridge_t* bridge = current_bridge();
  return bridge ? bridge->world : nullptr;
}

void dialog_pause_t::pause() {
  world_proc_t* world = session_world();
  if (!world) return;
  // A dialog opened over an already paused world stores false, so closing it leaves that world
  // paused.
  paused_here = !world->is_paused();
  if (paused_here) world->set_paused(true, false);
}

void dialog_pause_t::resume() {
  world_proc_t* world = session_world();
  if (world && paused_here) world->set_paused(false, false);
  paused_here = false;
}

void take_game_menu_key() { eng::bind_del_command("game_menu"); }
void give_game_menu_key() { eng::bind_add_cmd("esc", "game_menu", 1, 0); }

uint16_t key_scan(const void* param) {
  return param ? static_cast<const ui_key_param_t*>(param)->scan : 0;
}

int view_id(const ui_view_t* view) { return view ? view->id : 0; }
