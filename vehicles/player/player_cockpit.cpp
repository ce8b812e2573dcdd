// car_player_e: the cabin instruments (needles eased at 150 degrees per second, the HUD's gauges
// and gear texts, the dial shaders by the headlights), the wipers with the windscreen drops, the
// rain amount, and the rain sounds that follow the view and the rain level.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/misc.h"
#include "engine/qsm.h"
#include "engine/ui.h"
#include "frame/frame.h"
#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/player/screen_drops.h"
#include "vehicles/truck_accessory.h"

namespace {

constexpr float needle_rate = 150.0f;  // degrees per second
constexpr float rpm_min_shown = 300.0f;
// Degrees per rpm: 1500 rpm stand at 108 degrees, and the 300 rpm floor at 21.6.
constexpr float rpm_needle_scale = 0.072f;
// The factor is miles per metre, so it turns m/s into miles per second; the next constant brings
// in the 3600. 20 m/s give about 134 degrees, which is 3 for each of 44.7 mph.
constexpr float mph_per_ms = 0.0006213711f;
constexpr float needle_per_mile_per_second = 10799.57f;  // 3 degrees per mile per hour
constexpr float wiper_rate = 180.0f;                     // degrees per second
constexpr float wiper_top = 120.0f;
constexpr float wiper_rest = 6.0f;  // degrees the drops' wiper lies beyond the bones' zero
constexpr float radians_per_degree = 0.01745329f;
constexpr float drops_speed_max = 50.0f;  // mph
constexpr float rain_fade_done = 5.0f;    // s
constexpr int dial_shader_count = 5;
const vec_t needle_axis{-1.0f, 0.0f, 0.0f};

// The angle is the whole turn about the axis, not a step from the last one. A missing model or a
// negative bone index is passed over, so callers need not check what the interior or cabin has.
void turn_bone(qsm_t* model, int32_t bone, float degrees) {
  if (!model || bone < 0) return;
  quat_t q;
  q.set(needle_axis, degrees);
  eng::qsm_bone_set_ext_rot(model, &q, bone);
}

}  // namespace

void car_player_e::update_cockpit() {
  const float dt = frame_time();
  const float step = needle_rate * dt;
  // Only a running engine has a target above 0; in the other states the needle sinks back at its
  // usual rate.
  const float rpm_target =
      engine_state == engine_running
          ? std::max(static_cast<float>(engine_speed), rpm_min_shown) * rpm_needle_scale
          : 0.0f;
  rpm_needle = move_towards(rpm_needle, rpm_target, step);
  speed_needle =
      move_towards(speed_needle, speed_ms * mph_per_ms * needle_per_mile_per_second, step);
  cruise_needle =
      move_towards(cruise_needle, speed_limit * mph_per_ms * needle_per_mile_per_second, step);
  turn_bone(interior_model, interior.rpm_bone, rpm_needle);
  turn_bone(interior_model, interior.mph_bone, speed_needle);
  turn_bone(interior_model, interior.cruise_bone, cruise_needle);
  // Fuel and air pressure are shown without easing. Both scales reach 0 degrees at 100: fuel 50
  // gives -35, fuel 0 gives -70, and air pressure 0 gives -60.
  turn_bone(interior_model, interior.fuel_bone, fuel * 0.7f - 70.0f);
  turn_bone(interior_model, interior.brake_bone, air_pressure * 0.6f - 60.0f);
}

// Hands the HUD the plain values without easing: mph, rpm and fuel go in as they are, not as
// degrees.
void car_player_e::update_gauges() {
  if (!hud_window) return;
  set_hud_gauge(110, get_speed_mph());
  char text[16];
  // gear holds 0 for reverse and -1 for neutral, so a forward gear is its own number.
  if (gear == 0)
    std::snprintf(text, sizeof text, "R");
  else if (gear == -1)
    std::snprintf(text, sizeof text, "N");
  else
    std::snprintf(text, sizeof text, "%d", static_cast<int>(gear));
  set_hud_text(140, text);
  set_hud_text(200, text);
  set_hud_gauge(120, engine_state == engine_running
                         ? std::max(static_cast<float>(engine_speed), rpm_min_shown)
                         : 0.0f);
  set_hud_gauge(100, fuel);
}

// Picks the dial shaders for the present state of the headlights. It has to be called again after
// a change: switch_keys does so in the cabin view, and set_camera_mode on entering that view.
void car_player_e::setup_cockpit() {
  if (!interior_model) return;
  const char* list =
      (light_flags & car_light_head) ? interior.no_light_shader : interior.light_shader;
  arg_t entries;
  // The table below uses entry numbers 0 to 4, so a list of another length leaves the dials with
  // the shaders they have.
  if (entries.separate(list, ':', -1, true, false) != dial_shader_count) return;
  // The interior accessory's own folder (the base shares its record's name slot, and a make may
  // list either first).
  const char* folder = interior.folder;
  struct dial_t {
    const char* part;
    int entry;
  };
  // The first four dials have an entry each; the h_ parts and cc share the fifth.
  const dial_t dials[] = {{"mph", 0},    {"rpm", 1},   {"fuel", 2},  {"brake", 3}, {"h_brake", 4},
                          {"h_fuel", 4}, {"h_mph", 4}, {"h_rpm", 4}, {"cc", 4}};
  const qsm_info_t* info = eng::qsm_get_info(interior_model);
  for (const dial_t& d : dials) {
    const int part = info ? eng::qsm_part_find(info, d.part) : -1;
    if (part < 0) continue;
    char path[accessory_path_size];
    if (accessory_shader_path(path, sizeof path, truck_makes_root, make, folder,
                              entries.get(d.entry)))
      eng::qsm_set_shader(interior_model, part, path);
  }
}

// Under shelter the amount is 0 whatever the caller passes. update_wipers reads rain_amount, so
// with automatic wipers, shelter also brings on the last sweep.
void car_player_e::set_rain_amount(float amount) {
  rain_amount = sheltered ? 0.0f : amount;
  for (screen_drops_t* d : drops)
    if (d) d->amount = rain_amount;
}

// Swings one angle, wiper_sweep, between 0 and 120 degrees, about 0.67 s each way. The interior
// bones, the cabin bones and the drops all take their angle from it, which keeps them together.
void car_player_e::update_wipers() {
  const float dt = frame_time();
  const float mph = std::min(get_speed_mph(), drops_speed_max);
  // The drops go first because parked wipers return early below, and the drops have to move on
  // then too.
  for (screen_drops_t* d : drops) {
    if (!d) continue;
    d->speed = mph;
    d->update(dt);
  }
  const cvar_t* automatic = eng::cvar_get("g_wipers_auto");
  if (automatic && std::string_view(automatic->get()) == "1") {
    // Automatic wipers follow the rain each frame: rain overrides even a last sweep already under
    // way, and dry weather lets the running sweep finish before parking.
    if (rain_amount != 0.0f) {
      wiper_state = wiper_wiping;
    } else if (wiper_state == wiper_parked) {
      return;
    } else {
      wiper_state = wiper_last_sweep;
    }
  } else if (wiper_state == wiper_parked) {
    return;
  }
  wiper_sweep += wiper_direction * wiper_rate * dt;
  const bool cabin_view = camera_mode == camera_cabin;
  if (wiper_sweep > wiper_top) {
    wiper_direction = -wiper_direction;
    // Held at the end stop, so the overshoot of a long frame is not carried into the way back.
    wiper_sweep = wiper_top;
    if (cabin_view && cabin_sounds.wiper_up) eng::snd_play(cabin_sounds.wiper_up);
  } else if (wiper_sweep < 0.0f) {
    wiper_direction = -wiper_direction;
    wiper_sweep = 0.0f;
    // The wipers park only here at the bottom: a last sweep that begins on the way up still goes
    // to the top and back first.
    if (wiper_state == wiper_last_sweep) wiper_state = wiper_parked;
    if (cabin_view && cabin_sounds.wiper_down) eng::snd_play(cabin_sounds.wiper_down);
  }
  for (int i = 0; i < 2; ++i) {
    turn_bone(interior_model, interior.wiper_bones[i], wiper_sweep);
    turn_bone(cabin_model(), cabin.wiper_bones[i], wiper_sweep);
  }
  // The drops take radians, offset by the rest angle: a sweep of 120 becomes 126 degrees, about
  // 2.2 radians.
  for (screen_drops_t* d : drops)
    if (d) d->set_wiper_angle((wiper_sweep + wiper_rest) * radians_per_degree);
}

// Puts the wipers at rest at once, without a last sweep. The drops get the rest angle, not 0, to
// match what update_wipers gives them at the bottom.
void car_player_e::park_wipers() {
  wiper_state = wiper_parked;
  wiper_sweep = 0.0f;
  for (int i = 0; i < 2; ++i) {
    turn_bone(interior_model, interior.wiper_bones[i], 0.0f);
    turn_bone(cabin_model(), cabin.wiper_bones[i], 0.0f);
  }
  for (screen_drops_t* d : drops)
    if (d) d->set_wiper_angle(wiper_rest * radians_per_degree);
}

void car_player_e::update_rain_sounds() {
  if (rain_fade && rain_fade_time > rain_fade_done) {
    rain_fade_time = rain_fade_done;
    rain_fade = false;
    // Level 0 asks for no sound, so all four stop whatever the view; with the flag cleared first
    // this happens once.
    rain_sound_for_view(false, 0);
  }
  const int32_t r = rain_level();
  if (r == 1 || r == 2) {
    // Rain at level 1 or 2 calls off a pending stop.
    rain_fade = false;
    rain_sound_for_view(camera_mode == camera_cabin, r);
  } else if (r == 0) {
    rain_fade_time = 0.0f;
    rain_fade = true;
  }
}

// The one rain sound of the view and level plays (level 0: none); the other three stop.
void car_player_e::rain_sound_for_view(bool cabin_view, int32_t level) {
  snd_t* wanted = nullptr;
  if (level == 1 || level == 2)
    wanted = cabin_view ? sounds.cabin_rain[level - 1] : sounds.outside_rain[level - 1];
  for (snd_t* s : {sounds.cabin_rain[0], sounds.cabin_rain[1], sounds.outside_rain[0],
                   sounds.outside_rain[1]}) {
    if (!s || s == wanted) continue;
    eng::snd_stop(s);
  }
  // Checked so that repeated calls for the same view and level let the sound run on instead of
  // starting it over.
  if (wanted && !eng::snd_playing(wanted)) {
    eng::snd_play(wanted);
    eng::snd_volume(wanted, 1.0f);
  }
}

// An id without a view, or a view that offers no gauge service, is passed over, so callers can set
// gauges without knowing which ones the HUD has.
void car_player_e::set_hud_gauge(int id, float value) {
  if (ui_view_t* view = hud_view(id))
    if (auto* gauge = neighbour_as<gauge_services_t>(view)) gauge->set_value(value);
}

void car_player_e::set_hud_text(int id, const char* text) {
  if (ui_view_t* view = hud_view(id)) evalue_set(view, "value", text);
}

void car_player_e::show_hud_view(int id, bool show) {
  if (ui_view_t* view = hud_view(id)) view->show(show);
}
