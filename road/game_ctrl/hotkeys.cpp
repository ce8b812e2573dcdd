// The game controller's hotkeys.
#include "road/game_ctrl/hotkeys.h"

#include "engine/engine_api.h"

// Turns the impulses of a frame into calls on the services, asking the set reader first and the
// engine otherwise. handle only tests and restarts the one shared timer, so count_down has to run
// as well, or the map, jukebox and bug report keys stay blocked after a press.
bool hotkey_ctrl_t::pressed(int impulse) const {
  return reader_ ? reader_(reader_user_, impulse) != 0 : eng::inp_impulse_value(impulse, 0) != 0.0f;
}

void hotkey_ctrl_t::handle(float dt) {
  if (pressed(game_impulse_notebook)) services_->show_notebook();
  if (pressed(game_impulse_map) && timer_ <= 0.0f) {
    timer_ = game_ctrl_hotkey_delay;
    services_->step_map();
  }
  if (pressed(game_impulse_jukebox) && timer_ <= 0.0f) {
    timer_ = game_ctrl_hotkey_delay;
    services_->show_game_window("jukebox", "game", "/ui/jukebox.esc");
  }
  if (pressed(game_impulse_bugreport) && timer_ <= 0.0f) {
    timer_ = game_ctrl_hotkey_delay;
    services_->show_game_window("system_04", "bugreport", "/ui/system/bugreport.esc");
  }
  services_->station_keys(pressed(game_impulse_gas_pump), pressed(game_impulse_service), dt);
}
