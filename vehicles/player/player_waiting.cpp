// car_player_e: the steps of the handler and the services whose pieces are not built yet. Each is
// a named call in its place of the frame, so that the piece that fills it changes nothing else.
#include "vehicles/player/car_player.h"

// WAITING(vehicles): the CB radio's voice menu.
void car_player_e::setup_voice_menu() {}
void car_player_e::update_voice_menu() {}
void car_player_e::driver_chatter(int32_t) {}
void car_player_e::say(int32_t, int32_t, int32_t) {}
void car_player_e::show_driver_panel(bool, int32_t) {}
void car_player_e::delete_voice_sound() {}
