// car_player_e: the steps of the handler and the services whose pieces are not built yet. Each is
// a named call in its place of the frame, so that the piece that fills it changes nothing else.
#include "vehicles/player/car_player.h"

// WAITING(vehicles): the driving controls.
void car_player_e::process_controls() {}
void car_player_e::apply_control_settings() {}

// WAITING(vehicles): the start-up hold, offences, the police stop and the ticket.
void car_player_e::begin_startup_hold() {}
void car_player_e::update_startup_hold() {}
void car_player_e::update_ticket_hold() {}
void car_player_e::check_headlight_offence() {}
void car_player_e::check_wrong_side() {}
void car_player_e::show_ticket(uint8_t, int32_t) {}

// WAITING(vehicles): the CB radio's voice menu.
void car_player_e::setup_voice_menu() {}
void car_player_e::update_voice_menu() {}

// WAITING(vehicles): lights and trailer coupling.
void car_player_e::update_lights() {}
void car_player_e::try_couple() {}
int32_t car_player_e::get_trailer_job() { return -1; }

// WAITING(vehicles): cockpit instruments, wipers and rain sounds.
void car_player_e::update_wipers() {}
void car_player_e::update_gauges() {}
void car_player_e::update_cockpit() {}
void car_player_e::update_rain_sounds() {}

// WAITING(vehicles): the trail, tyre tracks, force feedback and the radar detector.
void car_player_e::update_trail() {}
void car_player_e::update_tyre_tracks(bool) {}
void car_player_e::update_force_feedback() {}
void car_player_e::update_rumble() {}
void car_player_e::update_radar(float) {}

// WAITING(vehicles): the truck's block of the economy's save section; nothing is written or read.
int32_t car_player_e::save_state(int) { return 0; }
int32_t car_player_e::load_state(int) { return 0; }
