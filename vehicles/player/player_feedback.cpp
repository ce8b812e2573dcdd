// car_player_e: the trail of road points and the emergency call, tyre tracks, the joystick's
// force-feedback effects with the rough ground and the rumble, and the radar detector.
#include <algorithm>
#include <cmath>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/qsm.h"
#include "frame/bridge.h"
#include "frame/services/economy.h"
#include "frame/services/traffic.h"
#include "frame/world_proc.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/trailer/car_trailor.h"

namespace {
// Keeps the truck's feedback going between frames: a ring of past poses, skid and wheel marks as
// decals, joystick effects and the radar lamp with its beep. The trail and the tracks both measure
// movement from a remembered position and act once it passes a threshold. The joystick part holds
// effect handles that setup fills, play and rumble use and destroy clears, with 0 meaning no
// effect. The radar part runs on two timers, which update_radar advances by the frame time.
constexpr eng::log_t logger{"car_player_e"};

constexpr float trail_step_sq = 12250000.0f;  // 3500 cm
constexpr float call911_fuel = 50.0f;
constexpr float call911_damage = 0.5f;

constexpr float track_travel_min = 625.0f;  // cm², the sum of squared steps
constexpr float track_side = 25.0f;
constexpr vec_t track_ray{0.0f, -500.0f, 0.0f};
constexpr float track_width = 100.0f;
constexpr float track_max_angle = 60.0f;
constexpr float skid_after = 1.0f;  // s of full brake
constexpr const char* track_road_script = "scripts/decals/track.esc";
constexpr const char* track_grass_script = "scripts/decals/track_grass.esc";

constexpr int joystick_device_base = 323;
constexpr int force_steady = 73;
constexpr int force_rough = 65;
constexpr int force_impact = 67;
constexpr int force_rumble = 70;
constexpr float rough_speed = 2.0f;  // m/s
constexpr float rumble_min = 10.0f;
constexpr float rumble_max = 40.0f;
constexpr float rumble_scale = 250.0f;

constexpr float radar_lamp_time = 0.3f;

}  // namespace

// --- trail and emergency call ---------------------------------------------------------------

void car_player_e::update_trail() {
  if (!geometry) return;
  const vec_t position = geometry->position();
  // Compares squared distances to avoid a root: 3500 x 3500 = 12250000. Standing still or creeping
  // adds no point, so the ring covers distance rather than time.
  if (vec_dist_sq(trail_positions[trail_newest], position) <= trail_step_sq) return;
  // The index wraps, so the oldest point is overwritten once the ring is full. The trailer's pose
  // goes into the same slot, which keeps the two trails paired by index.
  trail_newest = (trail_newest + 1) % truck_trail_points;
  trail_positions[trail_newest] = position;
  trail_orientations[trail_newest] = geometry->orientation();
  call_neighbour<car_trailor_e>(trailer, [&](car_trailor_e& t) {
    t.get_position(trailer_trail_positions[trail_newest]);
    t.get_orientation(trailer_trail_orientations[trail_newest]);
  });
}

// The index is a raw slot of the ring, not an age counted from the newest point. On a bad index
// both outputs keep the caller's values.
void car_player_e::get_trail_point(int32_t i, vec_t& position, quat_t& orientation) const {
  if (i < 0 || i >= truck_trail_points) {
    logger.warning("trail point %d outside 0..%d", i, truck_trail_points - 1);
    return;
  }
  position = trail_positions[i];
  orientation = trail_orientations[i];
}

void car_player_e::call_911() {
  // Fuel is only raised to the floor: 20 becomes 50, while 70 stays 70.
  if (fuel < call911_fuel) fuel = call911_fuel;
  recover();
  // Only the excess over one half is passed on: damage 0.8 asks for a repair of 0.3, and 0.5 or
  // less asks for none.
  if (damage > call911_damage) repair(damage - call911_damage);
  game_bridge_t* b = bridge();
  // Refuelling, recovery and repair are already done here; without a bridge only the traffic reset
  // and the charge are skipped.
  if (!b) return;
  call_neighbour<traffic_vehicle_services_t>(b->traffic,
                                             [](traffic_vehicle_services_t& t) { t.reset(); });
  call_neighbour<economy_vehicle_services_t>(
      b->economy, [](economy_vehicle_services_t& e) { e.add_money(-e.get_call911_price(), true); });
}

// --- tyre tracks ------------------------------------------------------------------------------

void car_player_e::update_tyre_tracks(bool road) {
  const body_state_t* s = motion();
  world_proc_t* w = world();
  if (!s || !geometry) return;
  const vec_t step = track_last_position - s->position;
  // Squares of the steps are summed, not their lengths, so the distance needed depends on the
  // step: at 10 cm a frame the seventh step passes 625 (700), while a single 26 cm step does at
  // once (676).
  track_travel += vec_dot(step, step);
  track_last_position = s->position;
  if (track_travel <= track_travel_min) return;

  const vec_t left = geometry->point_to_world(contact_points[2] - vec_t{track_side, 0.0f, 0.0f});
  const vec_t right = geometry->point_to_world(contact_points[3] + vec_t{track_side, 0.0f, 0.0f});
  // On the road a mark needs the brake held fully for over a second, and both sides get it
  // together. Off the road each side is judged by the material under its own wheel, without
  // braking.
  const bool lay_left =
      road ? full_brake_time > skid_after : ground_material[2] != car_material_road;
  const bool lay_right =
      road ? full_brake_time > skid_after : ground_material[3] != car_material_road;
  const char* script = road ? track_road_script : track_grass_script;
  auto lay = [&](const vec_t& from, const vec_t& to) {
    if (!w) return;
    // The decal is projected from the middle of the segment along the truck's own down direction,
    // so the ray tilts with the body on a slope.
    const vec_t centre = from + (to - from) * 0.5f;
    const vec_t end = centre + normal_rotate(track_ray, s->orientation);
    decal_request_t request{};
    request.width = track_width;
    request.length = vec_dist(to, from);
    request.depth = -1.0f;
    request.angle = cartes_2_ypr(to - from).y;
    request.max_angle = track_max_angle;
    request.flags = 0;
    request.colour = 0xffffffffu;
    w->spawn_decal(false, centre, end, script, request);
  };
  if (lay_left) lay(track_left, left);
  if (lay_right) lay(track_right, right);
  // The ends move on even when nothing was laid. Otherwise the next mark would stretch back to
  // where the last one stopped. This must follow the lay calls, which still need the old ends.
  track_left = left;
  track_right = right;
  track_travel = 0.0f;
}

// --- force feedback ---------------------------------------------------------------------------

int32_t car_player_e::force_device() const { return joystick_device + joystick_device_base; }

void car_player_e::destroy_force_feedback() {
  for (uint8_t& handle : force_effects) {
    if (handle) eng::inp_force_destroy(force_device(), handle);
    // Clearing the handle makes a second call harmless and lets play_force_effect skip the effect.
    handle = 0;
  }
}

// Stored handles are overwritten here without being released, so effects that already exist need
// destroy_force_feedback first.
void car_player_e::setup_force_feedback() {
  if (!force_feedback) return;
  const cvar_t* gain_var = eng::cvar_get("g_joy_ff_gain");
  // The controls page sets 0 to 1; a configuration's nan, inf or 1e30 would not fit the effects'
  // integer magnitudes: such a gain is taken as the default 1, others are held to 0 to 1.
  float gain = gain_var ? v_atof(gain_var->get()) : 0.0f;
  // The finite test comes first because clamp does not remove a nan. A gain of 0.5 gives
  // magnitudes of 2500 for rough ground and 11000 for an impact; a missing variable gives 0 for
  // both.
  gain = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 1.0f;
  const int32_t device = force_device();
  struct effect_t {
    int kind;
    int32_t values[force_record_size];
    bool start;
  };
  // The order must match the force_..._effect indices, since the handles are stored by position.
  // The two effects marked true start at once; the others wait for play_force_effect.
  const effect_t effects[force_effect_count] = {
      {force_steady, {3000, 3000, 0, 0, 0, 8000, 8000, 10000, 10000, 0}, true},
      {force_rough,
       {3000, 3000, 200000, static_cast<int32_t>(gain * 5000.0f), 0, 70000, 0, 10000, 10000, 0},
       false},
      {force_impact,
       {15000, 15000, 200000, static_cast<int32_t>(gain * 22000.0f), 0, 70000, 0, 10000, 10000, 0},
       false},
      {force_rumble, {1000, 1000, 0, 0, 0, 2000, 2000, 10000, 10000, 0}, true}};
  for (int i = 0; i < force_effect_count; ++i) {
    const effect_t& e = effects[i];
    force_effects[i] = static_cast<uint8_t>(eng::inp_force_create(device, e.kind));
    int32_t values[force_record_size];
    std::copy(std::begin(e.values), std::end(e.values), values);
    // The rumble's record is kept in the member because update_rumble changes two of its entries
    // and sends the whole record again.
    if (i == force_rumble_effect) std::copy(std::begin(values), std::end(values), rumble_record);
    eng::inp_force_change(device, force_effects[i],
                          i == force_rumble_effect ? rumble_record : values);
    if (e.start) eng::inp_force_play(device, force_effects[i], 1, 0);
  }
}

void car_player_e::play_force_effect(int effect) {
  if (!force_feedback || effect < 0 || effect >= force_effect_count || !force_effects[effect])
    return;
  eng::inp_force_play(force_device(), force_effects[effect], 1, 0);
}

void car_player_e::update_force_feedback() {
  const bool both_on_road =
      ground_material[0] == car_material_road && ground_material[1] == car_material_road;
  // One front-pair contact off the road is enough. The effect is played again on each call while
  // this holds.
  if (!both_on_road && speed_ms > rough_speed) play_force_effect(force_rough_effect);
}

void car_player_e::update_rumble() {
  if (!force_feedback) return;
  // The speed in miles per hour, as everywhere else.
  const float v = std::clamp(get_speed_mph(), rumble_min, rumble_max);
  // The clamped speed gives 2500 to 10000: 25 mph becomes 6250, and a standing truck still gets
  // 2500.
  rumble_record[5] = rumble_record[6] = static_cast<int32_t>(v * rumble_scale);
  if (force_effects[force_rumble_effect])
    eng::inp_force_change(force_device(), force_effects[force_rumble_effect], rumble_record);
  force_feedback_time = 0.0f;
}

// --- radar detector ---------------------------------------------------------------------------

void car_player_e::show_radar_lamp(bool visible) {
  qsm_t* m = interior_model;
  if (m && interior.radar_lamp_part >= 0)
    eng::qsm_part_set_visible(m, interior.radar_lamp_part, visible);
}

void car_player_e::set_radar_level(float period) {
  radar_period = period;
  // The lamp must go out here, because update_radar switches it off only while the period is
  // positive.
  if (period == 0.0f) show_radar_lamp(false);
}

// With a period of 1 s the lamp lights at the beep and goes out once 0.3 s have passed. The timers
// also run while the period is 0, so after a long silence a new level beeps on the next update.
void car_player_e::update_radar(float dt) {
  if (radar_period > 0.0f && time_since_beep > radar_period) {
    time_since_beep = 0.0f;
    show_radar_lamp(true);
    // A beep still sounding is not restarted, though the lamp is lit and the timers begin again.
    if (sounds.radar && !eng::snd_playing(sounds.radar)) eng::snd_play(sounds.radar);
    beep_time = 0.0f;
  }
  // With a period shorter than the lamp time, each beep resets beep_time before it gets this far,
  // so the lamp stays lit.
  if (radar_period > 0.0f && beep_time > radar_lamp_time) show_radar_lamp(false);
  time_since_beep += dt;
  beep_time += dt;
}
