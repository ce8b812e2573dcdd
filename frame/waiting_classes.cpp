// Property tables of the waiting UI classes and the stand-ins of the vehicles' neighbours (see
// frame/waiting_classes.h).
#include "frame/waiting_classes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/frame.h"

namespace {
const evalue_def_t text_value = evd<&waiting_text_t::value>("value", &ui_view_t::evd_id);
const evalue_def_t progress_value = evd<&ui_progress_t::value>("value", &ui_view_t::evd_id);
}  // namespace

const evalue_def_t* waiting_text_t::get_evalue_root() { return &text_value; }
const evalue_def_t* ui_progress_t::get_evalue_root() { return &progress_value; }

// --- stand-ins of the vehicles' neighbours ---------------------------------------------------

void waiting_calls_t::note(const char* call) {
  for (int i = 0; i < count_; ++i)
    if (std::strcmp(names_[i], call) == 0) return;
  eng::message("<%s> not built: %s", neighbour_, call);
  if (count_ < capacity) names_[count_++] = call;
}

void waiting_register(entity_t& entity, bridge_slot_t slot) {
  if (game_bridge_t* bridge = bridge_of(&entity)) bridge->register_controller(slot, entity.item);
}

namespace {

void clear_text(char* out, int32_t size) {
  if (out && size > 0) out[0] = 0;
}

}  // namespace

// economy.ctrl

void waiting_economy_e::add_money(int32_t, bool) { calls.note("add_money"); }
void waiting_economy_e::add_prestige(float, bool) { calls.note("add_prestige"); }
void waiting_economy_e::show_damage(float) { calls.note("show_damage"); }
void waiting_economy_e::show_main_hud(bool) { calls.note("show_main_hud"); }
void waiting_economy_e::set_player_edge(int32_t) { calls.note("set_player_edge"); }

int32_t waiting_economy_e::get_call911_price() {
  calls.note("get_call911_price");
  return 0;
}

void waiting_economy_e::set_current_job(int32_t, const vec_t*) { calls.note("set_current_job"); }
void waiting_economy_e::deliver_player_job(int32_t, float) { calls.note("deliver_player_job"); }
void waiting_economy_e::release_dock_slot(int32_t, int32_t) { calls.note("release_dock_slot"); }

bool waiting_economy_e::get_driver_string(int32_t, const char*, char* out, int32_t size) {
  calls.note("get_driver_string");
  clear_text(out, size);
  return false;
}

int32_t waiting_economy_e::get_driver_voice(int32_t) {
  calls.note("get_driver_voice");
  return 0;
}

int32_t waiting_economy_e::get_driver_company(int32_t) {
  calls.note("get_driver_company");
  return -1;
}

bool waiting_economy_e::drives_company_truck(int32_t) {
  calls.note("drives_company_truck");
  return false;
}

bool waiting_economy_e::get_company_name(int32_t, char* out, int32_t size) {
  calls.note("get_company_name");
  clear_text(out, size);
  return false;
}

void waiting_economy_e::get_driver_edge(int32_t, int32_t& edge) {
  calls.note("get_driver_edge");
  edge = -1;
}

void waiting_economy_e::get_driver_next_edge(int32_t, int32_t& edge) {
  calls.note("get_driver_next_edge");
  edge = -1;
}

void waiting_economy_e::advance_driver_route(int32_t) { calls.note("advance_driver_route"); }

void waiting_economy_e::get_driver_route_window(int32_t, route_step_t*) {
  calls.note("get_driver_route_window");
}

void waiting_economy_e::get_driver_route_lookahead(int32_t, route_step_t*) {
  calls.note("get_driver_route_lookahead");
}

void waiting_economy_e::set_driver_in_traffic(int32_t, bool) {
  calls.note("set_driver_in_traffic");
}

// environment

void waiting_environment_e::set_climate(uint8_t zone) {
  calls.note("set_climate");
  climate = zone;
}

bool waiting_environment_e::is_night() {
  calls.note("is_night");
  game_bridge_t* bridge = bridge_of(this);
  c_item_t* ctrl = bridge ? bridge->base_ctrl : nullptr;
  auto* entity = ctrl ? static_cast<entity_t*>(citem_acquire(ctrl)) : nullptr;
  auto* clock = neighbour_as<game_ctrl_services_t>(entity);
  const float seconds = clock ? clock->get_week_time() : -1.0f;
  if (entity) citem_release(ctrl);
  if (seconds < 0.0f) return false;
  const long hour = std::lround(seconds) / 3600 % 24;
  return hour >= 20 || hour <= 5;
}

int32_t waiting_environment_e::get_rain_level() {
  calls.note("get_rain_level");
  return 0;
}

int32_t waiting_environment_e::get_snow_level() {
  calls.note("get_snow_level");
  return 0;
}

// traffic

void waiting_traffic_e::update() { calls.note("update"); }
void waiting_traffic_e::set_player_points(const vec_t&, const vec_t&, const vec_t&) {
  calls.note("set_player_points");
}
void waiting_traffic_e::report_offence(uint8_t, int32_t) { calls.note("report_offence"); }
void waiting_traffic_e::clear_offence() { calls.note("clear_offence"); }

int32_t waiting_traffic_e::get_pending_offence() {
  calls.note("get_pending_offence");
  return -1;
}

void waiting_traffic_e::reset() { calls.note("reset"); }
void waiting_traffic_e::stop_smoke() { calls.note("stop_smoke"); }

int32_t waiting_traffic_e::get_driver_in_traffic() {
  calls.note("get_driver_in_traffic");
  return -1;
}

void waiting_traffic_e::rearm_driver_horn() { calls.note("rearm_driver_horn"); }

int32_t waiting_traffic_e::get_density() {
  calls.note("get_density");
  return 0;
}

void waiting_traffic_e::get_car_pose(int32_t, vec_t&, quat_t&) { calls.note("get_car_pose"); }

bool waiting_traffic_e::is_car_wrecked(int32_t) {
  calls.note("is_car_wrecked");
  return false;
}

void waiting_traffic_e::spawn_driver_truck(int32_t, int32_t, const char*, int32_t, const char*,
                                           const char (*)[32], int32_t) {
  calls.note("spawn_driver_truck");
}

// actors.ai

void waiting_police_e::place(const vec_t& position, const quat_t&, bool) {
  calls.note("place");
  placement.current_position = position;
}

void waiting_police_e::record_offence(uint8_t, int32_t) { calls.note("record_offence"); }
void waiting_police_e::begin_pursuit(uint8_t, int32_t, bool, int32_t) {
  calls.note("begin_pursuit");
}
void waiting_police_e::request_dismiss() { calls.note("request_dismiss"); }

void waiting_police_e::get_position(vec_t& out) {
  calls.note("get_position");
  out = placement.current_position;
}

// ui.handler.hud

void waiting_hud_e::set_message(const char* text) {
  calls.note("set_message");
  std::memcpy(pager_older, pager, sizeof pager);
  std::snprintf(pager, sizeof pager, "%s", text ? text : "");
}

void waiting_hud_e::show_trailer_lost() {
  calls.note("show_trailer_lost");
  ++trailer_lost;
}

// ui.comp.gauge

float waiting_gauge_t::set_value(float shown) {
  calls.note("set_value");
  const float old = value;
  value = shown;
  return old;
}

// ui.handler.menu.notebook

int32_t waiting_notebook_e::show_page(int32_t shown) {
  calls.note("show_page");
  const int32_t old = page;
  page = shown;
  return old;
}
