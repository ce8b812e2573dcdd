// car_player_e: the per-frame handler in its 22 steps, the engine sound, impacts, drawing with the
// cabin interior, and what a run's report shows of the drive.
#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/qsm.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/services/car_smoke.h"
#include "frame/services/economy.h"
#include "frame/services/game_ctrl.h"
#include "frame/services/traffic.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/player/screen_drops.h"

namespace {

constexpr float full_brake_input = 0.9f;
constexpr float air_pressure_full = 100.0f;
constexpr float air_refill_rate = 20.0f;  // per second
constexpr float air_use_rate = 10.0f;
constexpr float white_smoke_pressure = 80.0f;
constexpr float steering_wheel_turn = 5.0f;  // degrees of the wheel per degree of steering
constexpr float reverse_beep_period = 1.5f;  // s
constexpr float rain_sound_period = 10.0f;
constexpr float reattach_period = 2.0f;
constexpr float rumble_period = 2.0f;
constexpr float jake_stop_speed = 10.0f;  // m/s
constexpr float hours_per_second = 1.0f / 3600.0f;

// The engine sound: rate r / (r x 0.2 + 800) above 400 rpm, at most 2.26; the jake brake at 0.6
// of it; below that the idle rates.
constexpr float idle_rpm = 400.0f;
constexpr float rate_max = 2.26f;
constexpr float idle_engine_rate = 0.625f;
constexpr float idle_jake_rate = 0.375f;
constexpr float jake_rate_share = 0.6f;
constexpr float engine_ramp_time = 1.0f;  // s

// The cabin view's own planes.
constexpr float cabin_near = 2.0f;
constexpr float cabin_far = 10000.0f;

void set_smoke(c_item_t* item, bool on) {
  call_neighbour<car_smoke_services_t>(item, [on](car_smoke_services_t& s) { s.set_active(on); });
}

}  // namespace

void car_player_e::handler() {
  const float dt = frame_time();
  // 1. The traffic steps in the next physics piece; the timers of the frame.
  traffic_step = true;
  time_since_ticket += dt;
  shift_wait += dt;
  rain_fade_time += dt;
  time_since_impact_sound += dt;

  // 2. Start-up hold, or the controls, the voice menu and the ticket hold.
  if (startup_hold) {
    update_startup_hold();
  } else {
    if (camera_mode != camera_flying) process_controls();
    update_voice_menu();
    if (ticket_hold) {
      update_ticket_hold();
      return;
    }
  }

  // 3. Full brake.
  full_brake_time = brake > full_brake_input ? full_brake_time + dt : 0.0f;

  // 4. The game clock and the headlight offence.
  game_bridge_t* b = bridge();
  float week = 0.0f;
  call_neighbour<game_ctrl_services_t>(
      b ? b->base_ctrl : nullptr, [&](game_ctrl_services_t& ctrl) { week = ctrl.get_week_time(); });
  week_seconds = static_cast<int32_t>(std::lround(week));
  hour = static_cast<int32_t>(week_seconds * hours_per_second) % 24;
  check_headlight_offence();

  // 5. Brake air and the white smoke.
  update_brake_air(dt);

  // 6. The scratch sound stops once nothing scrapes.
  if (scraping)
    scraping = false;
  else if (scratch_sound && eng::snd_playing(scratch_sound))
    eng::snd_stop(scratch_sound);

  // 7. Physics base, engine, gearbox and fuel.
  car_truck_e::handler();

  // 8. The truck's points for the traffic.
  update_traffic_points();

  // 9. Lights and wipers.
  update_lights();
  update_wipers();

  // 10. The steering wheel in the cabin.
  if (camera_mode == camera_cabin && interior_model && interior.steering_bone >= 0) {
    quat_t turn;
    turn.set({1.0f, 0.0f, 0.0f}, steering * steering_wheel_turn);
    eng::qsm_bone_set_ext_rot(interior_model, &turn, interior.steering_bone);
  }

  // 11. Engine sound, gauges and cockpit.
  update_engine_sound(dt);
  update_gauges();
  update_cockpit();

  // 12. Reverse beep.
  update_reverse_beep(dt);

  // 13. Where the body is now.
  if (const body_state_t* s = motion()) {
    handler_last_position = s->position;
    placement.current_position = s->position;
  }

  // 14. Tyre tracks (and the trail on the road surface).
  if (ground_material[2] == car_material_road || ground_material[3] == car_material_road) {
    update_tyre_tracks(true);
    update_trail();
  } else {
    update_tyre_tracks(false);
  }

  // 15. Force feedback of the ground.
  if (force_feedback) update_force_feedback();

  // 16. Rain sounds every 10 s.
  sound_timer += dt;
  if (sound_timer > rain_sound_period) {
    sound_timer = 0.0f;
    update_rain_sounds();
  }

  // 17. Coupling retried after a load.
  if (reattach) {
    try_couple();
    reattach_time += dt;
    if (reattach_time > reattach_period) reattach = false;
  }

  // 18. Rumble every 2 s.
  if (force_feedback) {
    force_feedback_time += dt;
    if (force_feedback_time > rumble_period) {
      update_rumble();
      force_feedback_time = 0.0f;
    }
  }

  // 19. The jake brake stops at low speed.
  if (jake_brake && speed_ms < jake_stop_speed) {
    jake_brake = false;
    if (sounds.jake_brake) eng::snd_stop(sounds.jake_brake);
  }

  // 20. Radar detector.
  update_radar(dt);

  // 21. The damage smoke follows the engine.
  update_damage_smoke();

  // 22. Wrong side of the road.
  check_wrong_side();
  update_drive_report();
}

void car_player_e::update_drive_report() {
  if (const body_state_t* s = motion()) drive_position = s->position;
  drive_speed_kmh = speed_ms * 3.6f;
  drive_gear = gear;
  drive_ground_edge = road_item;
}

void car_player_e::update_brake_air(float dt) {
  if (air_pressure < air_pressure_full)
    air_pressure = std::min(air_pressure + air_refill_rate * dt, air_pressure_full);
  if (brake > 0.0f) {
    air_pressure = std::max(air_pressure - brake_pressure * brake * dt * air_use_rate, 0.0f);
    if (!white_smoke && air_pressure < white_smoke_pressure) {
      set_smoke(smoke[car_smoke_white], true);
      set_smoke(smoke[car_smoke_white + 1], true);
      white_smoke = true;
    }
  } else if (white_smoke) {
    set_smoke(smoke[car_smoke_white], false);
    set_smoke(smoke[car_smoke_white + 1], false);
    white_smoke = false;
  }
}

void car_player_e::update_traffic_points() {
  const vec_t front = to_world(axle_mid[0]);
  const vec_t rear = to_world(axle_mid[1]);
  // Without a trailer the rear point stands in for it.
  vec_t third = rear;
  call_neighbour<car_phys_e>(trailer, [&](car_phys_e& t) {
    if (const body_state_t* s = t.motion()) third = s->position;
  });
  game_bridge_t* b = bridge();
  call_neighbour<traffic_vehicle_services_t>(
      b ? b->traffic : nullptr,
      [&](traffic_vehicle_services_t& t) { t.set_player_points(front, rear, third); });
}

void car_player_e::update_reverse_beep(float dt) {
  // Reverse is gear 0.
  if (gear == 0 && reverse_beep_time > reverse_beep_period) {
    reverse_beep_time = 0.0f;
    if (sounds.reverse_signal) eng::snd_play(sounds.reverse_signal);
  }
  reverse_beep_time += dt;
}

void car_player_e::update_damage_smoke() {
  if (details_level() <= 0 || damage <= wreck_damage) return;
  const vec_t at = to_world(cabin.damage_smoke_point);
  call_neighbour<car_smoke_services_t>(smoke[car_smoke_damage],
                                       [&](car_smoke_services_t& s) { s.set_position(at); });
}

void car_player_e::update_engine_sound(float dt) {
  if (engine_state == engine_starting) {
    engine_ramp += dt;
    if (engine_ramp >= engine_ramp_time) {
      engine_ramp = 0.0f;
      engine_state = engine_running;
      if (engine_sound) eng::snd_volume(engine_sound, 1.0f);
    } else if (engine_sound) {
      eng::snd_volume(engine_sound, engine_ramp);
    }
  } else if (engine_state == engine_stopping) {
    engine_ramp += dt;
    if (engine_ramp > engine_ramp_time) {
      engine_ramp = 0.0f;
      if (engine_sound) eng::snd_stop(engine_sound);
      engine_state = engine_off;
    }
  }
  const float r = engine_speed;
  float rate = idle_engine_rate, jake_rate = idle_jake_rate;
  if (r > idle_rpm) {
    rate = std::min(r / (r * 0.2f + 800.0f), rate_max);
    jake_rate = rate * jake_rate_share;
  }
  if (engine_sound) eng::snd_rate(engine_sound, rate);
  if (sounds.jake_brake) eng::snd_rate(sounds.jake_brake, jake_rate);
}

void car_player_e::take_impact(const vclip_contact_t& contact, cd_geo_t* hit_geo, uint32_t hit_id) {
  const auto k = static_cast<int>(std::lround(eng::sys_rand() * 3.0f));
  snd_t* sound = collision_sounds[std::clamp(k, 0, truck_collision_sounds - 1)];
  if (speed_ms > impact_speed) {
    // The impact counts whether or not its sound could be loaded.
    if (time_since_impact_sound > impact_sound_gap) {
      if (sound) eng::snd_play(sound);
      time_since_impact_sound = 0.0f;
      play_force_effect(force_impact_effect);
      damage = std::min(damage + impact_damage, 1.0f);
      game_bridge_t* b = bridge();
      call_neighbour<economy_vehicle_services_t>(
          b ? b->economy : nullptr, [&](economy_vehicle_services_t& e) { e.show_damage(damage); });
      call_neighbour<car_phys_e>(trailer,
                                 [](car_phys_e& t) { t.add_damage(trailer_impact_damage); });
      if (details_level() > 0 && damage > wreck_damage) {
        set_smoke(smoke[car_smoke_damage], true);
        show_message("@@ui_wrecked@@", true);
      }
    }
  } else {
    scraping = true;
    if (speed_ms > scrape_speed && scratch_sound && !eng::snd_playing(scratch_sound)) {
      eng::snd_play(scratch_sound);
      play_force_effect(force_rough_effect);
    }
  }
  car_phys_e::take_impact(contact, hit_geo, hit_id);
}

void car_player_e::draw() {
  if (camera_mode == camera_flying) process_controls();
  if (camera_mode == camera_none || camera_mode == camera_inner_mirror) return;
  if (camera_mode != camera_cabin) {
    car_phys_e::draw();
    return;
  }
  if (!interior_model) return;
  gfx_view_t view{};
  eng::gfx_view_get(&view);
  view.znear = cabin_near;
  view.zfar = cabin_far;
  eng::gfx_view_push(&view);
  eng::gfx_push();
  // The cockpit is drawn in the camera's frame, turned back by the camera's own angles.
  eng::gfx_load(eng::gfx_camera_inverse());
  eng::gfx_rotate(-camera_angles.x, -camera_angles.y, -camera_angles.z);
  eng::qsm_draw(interior_model, 1, paint_colour | 0xff000000u);
  for (screen_drops_t* d : drops)
    if (d) d->draw();
  eng::gfx_pop();
  eng::gfx_view_pop();
}
