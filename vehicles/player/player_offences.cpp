// car_player_e: the offences the truck notices itself (160 no headlights at night, 150 the wrong
// side of the road), the ticket window with its fine, and the two holds: the eight seconds the
// truck stands after a ticket, watched from the police viewpoint, and the 3.2 s start-up hold
// behind the loading screen.
#include <cmath>
#include <cstdio>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/services/economy.h"
#include "frame/services/police.h"
#include "frame/services/traffic.h"
#include "frame/shell.h"
#include "frame/world_proc.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"

namespace {
constexpr eng::log_t logger{"car_player_e"};

constexpr float side_check_period = 1.0f;  // s
constexpr int32_t wrong_side_max = 10;
constexpr float wrong_side_report_gap = 30.0f;  // s
constexpr float ticket_hold_time = 8.0f;
constexpr float startup_hold_time = 3.2f;
constexpr float startup_progress_total = 320.0f;
constexpr int32_t standard_fine = 1000;
constexpr float police_view_max = 5000.0f;  // cm
constexpr int ticket_layer = 0;
constexpr uint8_t first_reason = 110;
constexpr uint8_t last_reason = 180;
constexpr uint8_t reason_step = 10;
constexpr int fine_view = 200;  // the ticket window's line with the fine

void report(game_bridge_t* b, uint8_t code, int32_t value) {
  call_neighbour<traffic_vehicle_services_t>(
      b ? b->traffic : nullptr,
      [&](traffic_vehicle_services_t& t) { t.report_offence(code, value); });
}

bool is_reason(uint8_t code) {
  return code >= first_reason && code <= last_reason && code % reason_step == 0;
}

// A hold keeps the truck where it stands, and the speed it shows is none (the drive train that
// measures it does not run while a ticket holds the truck).
void hold_still(car_player_e& truck) {
  if (body_state_t* s = truck.motion()) {
    s->linear_velocity = {0.0f, 0.0f, 0.0f};
    if (truck.body) truck.body->next.linear_velocity = {0.0f, 0.0f, 0.0f};
  }
  truck.speed = truck.speed_ms = 0.0f;
}

}  // namespace

void car_player_e::check_headlight_offence() {
  if (light_flags & car_light_head) return;
  if (!headlight_hours(hour)) return;
  report(bridge(), offence_no_lights, 0);
}

void car_player_e::check_wrong_side() {
  const float dt = frame_time();
  side_check_time += dt;
  time_since_side_report += dt;
  if (road_item == -1 || side_check_time <= side_check_period) return;
  game_bridge_t* b = bridge();
  const body_state_t* s = motion();
  if (!s) return;
  const vec_t heading = to_world_vector({0.0f, 0.0f, -1.0f});
  bool right_side = true;
  const bool asked = call_neighbour<game_ctrl_e>(b ? b->base_ctrl : nullptr, [&](game_ctrl_e& c) {
    right_side = c.check_driving_side(road_item, s->position, heading);
  });
  if (asked) {
    if (!right_side)
      ++wrong_side_count;
    else if (wrong_side_count > 0)
      --wrong_side_count;
    if (wrong_side_count > wrong_side_max) {
      wrong_side_count = wrong_side_max;
      if (time_since_side_report > wrong_side_report_gap) {
        time_since_side_report = 0.0f;
        report(b, offence_wrong_side, 0);
      }
    }
  }
  side_check_time = 0.0f;
}

void car_player_e::hide_ticket_reasons() {
  auto* window = ticket_window ? static_cast<ui_group_t*>(ticket_window->object) : nullptr;
  if (!window) return;
  for (int id = first_reason; id <= last_reason; id += reason_step)
    if (c_item_t* found = find_component(window, id, true))
      static_cast<ui_view_t*>(found->object)->show(false);
}

void car_player_e::show_ticket_reason(uint8_t code) {
  if (!is_reason(code)) {
    logger.error("unknown reason %d", code);
    return;
  }
  auto* window = ticket_window ? static_cast<ui_group_t*>(ticket_window->object) : nullptr;
  if (!window) return;
  if (c_item_t* found = find_component(window, code, true))
    static_cast<ui_view_t*>(found->object)->show(true);
}

// The ticket window's line with the fine, so that the player reads what the ticket cost.
void car_player_e::show_ticket_fine(int32_t fine) {
  auto* window = ticket_window ? static_cast<ui_group_t*>(ticket_window->object) : nullptr;
  c_item_t* found = window ? find_component(window, fine_view, true) : nullptr;
  if (!found) return;
  char money[64], text[96];
  format_money(-fine, money, sizeof money, 0xFFFFFFFFu);
  std::snprintf(text, sizeof text, "@@ui_ticket_fine@@ %s", money);
  evalue_set(static_cast<ui_view_t*>(found->object), "value", text);
}

void car_player_e::show_ticket(uint8_t code, int32_t amount) {
  if (ticket_shown) return;
  time_since_ticket = 0.0f;
  ticket_shown = true;

  game_bridge_t* b = bridge();
  if (!ticket_window && b) {
    ticket_window = b->insert_window("gpolice1", "ticket_hud", ticket_layer, "/ui/gticket.esc");
    if (ticket_window) eng::ci_inc_refs(ticket_window);
  }
  const int32_t fine = code == offence_overweight && amount != -1 ? amount : standard_fine;
  if (ticket_window) {
    hide_ticket_reasons();
    show_ticket_reason(code);
    show_ticket_fine(fine);
    ui_wshow(ticket_window, 0);
  } else if (!is_reason(code)) {
    logger.error("unknown reason %d", code);
  }

  saved_camera_mode = camera_mode;
  ticket_hold = true;
  hold_time = 0.0f;
  set_camera_mode(camera_police);
  if (engine_sound) eng::snd_volume(engine_sound, 0.0f);
  call_neighbour<traffic_vehicle_services_t>(b ? b->traffic : nullptr,
                                             [](traffic_vehicle_services_t& t) { t.stop_smoke(); });
  call_neighbour<economy_vehicle_services_t>(b ? b->economy : nullptr,
                                             [&](economy_vehicle_services_t& e) {
                                               e.add_prestige(0.0f, true);
                                               e.add_money(-fine, true);
                                             });

  vec_t body{};
  if (const body_state_t* s = motion()) body = s->position;
  police_viewpoint = body + vec_t{0.0f, 0.0f, 500.0f};
  call_neighbour<police_services_t>(b ? b->police : nullptr, [&](police_services_t& p) {
    vec_t at{};
    p.get_position(at);
    if (vec_len(at - body) <= police_view_max) police_viewpoint = at;
  });
  side_check_time = 0.0f;
}

void car_player_e::update_ticket_hold() {
  hold_still(*this);
  // Nor does it turn: the turn rate from the moment of the ticket, kept through the hold, swung
  // the truck off its lane when the hold let it go.
  if (body_state_t* s = motion()) {
    s->angular_velocity = {0.0f, 0.0f, 0.0f};
    if (body) body->next.angular_velocity = {0.0f, 0.0f, 0.0f};
  }
  hold_time += frame_time();
  if (hold_time <= ticket_hold_time) return;
  ticket_hold = false;
  hold_time = 0.0f;
  game_bridge_t* b = bridge();
  call_neighbour<police_services_t>(b ? b->police : nullptr,
                                    [](police_services_t& p) { p.request_dismiss(); });
  set_camera_mode(saved_camera_mode);
  if (engine_sound) eng::snd_volume(engine_sound, 1.0f);
  if (ticket_window) {
    ui_wremove(ticket_window);
    eng::ci_dec_refs(ticket_window);
    ticket_window = nullptr;
  }
  ticket_shown = false;
  call_neighbour<traffic_vehicle_services_t>(b ? b->traffic : nullptr,
                                             [](traffic_vehicle_services_t& t) { t.reset(); });
}

void car_player_e::begin_startup_hold() {
  startup_hold = 1;
  hold_time = 0.0f;
  startup_camera_mode = camera_mode;
  set_camera_mode(camera_orbit);
}

void car_player_e::update_startup_hold() {
  hold_still(*this);
  hold_time += frame_time();
  loading_screen_progress(std::round(hold_time * 100.0f), startup_progress_total);
  if (hold_time <= startup_hold_time) return;
  startup_hold = 0;
  hold_time = 0.0f;
  // A ticket given during the start-up (a saved game with a pending offence) keeps its police
  // view; its end gives back the view from before the start-up, not the start-up's own.
  if (ticket_hold)
    saved_camera_mode = startup_camera_mode;
  else
    set_camera_mode(startup_camera_mode);
  splash_close();
  if (world_proc_t* w = world()) w->pausing_allowed = 1;
  eng::inp_set_active(1);
}
