// traffic_e: the player's offences and the police car. Hits on traffic cars count once per car
// and raise offence 120 at the third car of a 300 s window; the player's truck reports 150 and
// 160, the weigh station 180. With g_details 0 the ticket opens at once; otherwise the offence
// stays pending while the police car (spawned for it, or the speed trap already out) deals with
// it, and a police-type traffic car coming near settles it too (traffic_core_t::settle_offence).
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/bridge.h"
#include "frame/services/player_truck.h"
#include "frame/services/police.h"
#include "frame/shell.h"
#include "frame/world_proc.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/traffic/car_police.h"
#include "vehicles/traffic/traffic.h"

namespace {
constexpr eng::log_t logger{"traffic"};

constexpr const char* police_script = "/scripts/game/police.esc";
constexpr int32_t hits_for_offence = 3;
constexpr float lights_ticket_gap = 300.0f;  // s: no second lights offence sooner after a ticket

}  // namespace

void traffic_e::report_offence(uint8_t code, int32_t value) {
  if (!core_ || core_->pending_offence != -1) return;
  traffic_core_t& c = *core_;
  game_bridge_t* b = bridge_of(this);
  switch (code) {
    case offence_hit_traffic: {
      if (value < 0 || value >= traffic_slots) {
        logger.warning("offence %d names car slot %d outside 0..%d", code, value,
                       traffic_slots - 1);
        return;
      }
      traffic_car_t& car = c.cars[value];
      if (car.type == traffic_police_type) {
        ticket_player(code, -1);
        car.beacons |= 1;
        c.hit_counter = 0;
        stop_smoke();
        return;
      }
      if (value == c.last_hit_car) return;
      c.last_hit_car = value;
      if (++c.hit_counter < hits_for_offence) return;
      ticket_or_police(code, -1);
      return;
    }
    case offence_no_lights: {
      float since = lights_ticket_gap + 1.0f;
      call_neighbour<car_player_e>(b ? b->avatar : nullptr,
                                   [&](car_player_e& p) { since = p.get_time_since_ticket(); });
      if (since <= lights_ticket_gap) return;
      ticket_or_police(code, -1);
      return;
    }
    case offence_wrong_side:
      ticket_or_police(code, -1);
      return;
    case offence_overweight:
      ticket_or_police(code, value);
      return;
    default:
      return;
  }
}

void traffic_e::ticket_or_police(uint8_t code, int32_t value) {
  if (details_level() == 0)
    ticket_player(code, value);
  else
    call_police(code, value);
  if (core_) core_->hit_counter = 0;
}

void traffic_e::ticket_player(uint8_t code, int32_t value) {
  game_bridge_t* b = bridge_of(this);
  call_neighbour<player_truck_services_t>(
      b ? b->avatar : nullptr, [&](player_truck_services_t& p) { p.show_ticket(code, value); });
}

void traffic_e::call_police(uint8_t code, int32_t value) {
  if (!core_) return;
  core_->pending_offence = code;
  game_bridge_t* b = bridge_of(this);
  if (!b) return;
  if (b->police) {
    // The car out already takes the offence only as a speed trap. One that pursues (it settles
    // its own offence), has stopped the player for a ticket or is leaving never settles another:
    // kept pending, it would block every later offence for the rest of the session.
    bool taken = true;
    if (!call_neighbour<car_police_e>(
            b->police, [&](car_police_e& p) { taken = p.take_offence(code, value); }))
      call_neighbour<police_services_t>(
          b->police, [&](police_services_t& p) { p.record_offence(code, value); });
    if (!taken) {
      logger.message("the police car does not take offence %d: it is dropped", code);
      core_->pending_offence = -1;
    }
    return;
  }
  auto* w = dynamic_cast<world_proc_t*>(process);
  if (w) w->spawn_police(police_script);
  const bool pursued = call_neighbour<police_services_t>(
      b->police, [&](police_services_t& p) { p.begin_pursuit(code, -1, false, value); });
  if (!pursued) {
    // Without a police car nobody would ever settle it, and every later offence would be lost.
    logger.error("no police car for offence %d: the offence is dropped", code);
    core_->pending_offence = -1;
  }
}

void traffic_e::spawn_police(const vec_t& position, const quat_t& orientation, bool railing_7_9) {
  game_bridge_t* b = bridge_of(this);
  auto* w = dynamic_cast<world_proc_t*>(process);
  if (!b || !w || b->police) return;
  if (!w->spawn_police(police_script)) return;
  call_neighbour<police_services_t>(
      b->police, [&](police_services_t& p) { p.place(position, orientation, railing_7_9); });
}

void traffic_e::clear_offence() {
  if (core_) core_->pending_offence = -1;
  game_bridge_t* b = bridge_of(this);
  call_neighbour<car_player_e>(b ? b->avatar : nullptr,
                               [](car_player_e& p) { p.reset_offence_timer(); });
}

int32_t traffic_e::get_pending_offence() { return core_ ? core_->pending_offence : -1; }
