// Property tables of the waiting UI classes and the stand-ins of the vehicles' neighbours (see
// frame/waiting_classes.h).
#include "frame/waiting_classes.h"

#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/frame.h"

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

