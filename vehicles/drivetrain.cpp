// car_truck_e: the drive train (drag, drive force, engine speed, roll-back stop, automatic
// gearbox, exhaust smoke) with the drive force applied in every physics piece, the torque lookup
// and the gear changes.
#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "frame/services/car_smoke.h"
#include "vehicles/car_truck.h"
#include "vehicles/neighbour_call.h"

namespace {

constexpr float wheel_off_road_drag = 1.5f;  // linear drag share per wheel off the road surface
constexpr float tilted_drive_drop = 50.0f;   // the drive direction leans down without 4 wheels
constexpr float engine_per_wheel_rpm = 3.42f;
constexpr float torque_above_table = 1.0f;
constexpr int torque_last_point = truck_torque_points - 1;

// Automatic gearbox thresholds (rpm).
constexpr int up_above = 3000;
constexpr int down_far_below = 500;
constexpr int down_below = 1000;
constexpr int down_near_below = 1200;
// Exhaust smoke runs between these engine speeds (rpm).
constexpr int smoke_above = 2700;
constexpr int smoke_below = 6000;
constexpr uint16_t blocked_shift_rpm = 5000;
constexpr float engine_brake_throttle = 0.1f;  // below this throttle the engine brakes

}  // namespace

float car_truck_e::forward_speed() const {
  const body_state_t* s = motion();
  return s ? vec_dot(forward_axis, s->linear_velocity) : 0.0f;
}

float car_truck_e::ratio_of(int32_t gear_index) const {
  return gear_index >= 0 && gear_index < truck_gear_max ? gear_ratios[gear_index] : 0.0f;
}

void car_truck_e::play_shift_sound() {
  if (shift_sound) eng::snd_play(shift_sound);
}

void car_truck_e::set_exhaust(bool on) {
  const auto set = [on](car_smoke_services_t& s) { s.set_active(on); };
  call_neighbour<car_smoke_services_t>(smoke[car_smoke_exhaust], set);
  if (!on || !single_pipe) call_neighbour<car_smoke_services_t>(smoke[car_smoke_exhaust + 1], set);
}

float car_truck_e::get_torque(int rpm) const {
  const int i = std::max(rpm, 0) / 100;
  if (i > truck_torque_points) return torque_above_table;
  const float scale = 1.0f - damage;
  // The last point has no neighbour above it: from 5900 rpm on the table ends at its last value.
  if (i >= torque_last_point) return scale * static_cast<float>(torque[torque_last_point]);
  const float low = torque[i], high = torque[i + 1];
  return scale * (low + (high - low) * static_cast<float>(std::max(rpm, 0) % 100) / 100.0f);
}

void car_truck_e::begin_shift(bool up) {
  if (shift_running) return;
  target_gear = gear;
  shift_timer = shift_delay;
  gear = -1;  // neutral while the shift runs
  shift_running = true;
  shifting_up = up;
  play_shift_sound();
}

void car_truck_e::shift_up(bool start) {
  if (gear >= gear_count || engine_state != engine_running) return;
  if (start) {
    begin_shift(true);
    return;
  }
  if (target_gear >= truck_gear_max - 1 || (target_gear < 0 && automatic_transmission)) {
    engine_speed = blocked_shift_rpm;
  } else {
    ++target_gear;
    current_ratio = ratio_of(target_gear);
  }
  gear = target_gear;
  shift_running = false;
  play_shift_sound();
}

void car_truck_e::shift_down(bool start) {
  if (engine_state != engine_running) return;
  if (start) {
    // Reverse while rolling on: the roll-back stop would halt the truck dead in one frame.
    if (gear == 1 && forward_speed() > reverse_shift_speed) return;
    begin_shift(false);
    return;
  }
  if (target_gear > 0) {
    --target_gear;
    current_ratio = ratio_of(target_gear);
  }
  gear = target_gear;
  shift_running = false;
  play_shift_sound();
}

void car_truck_e::pre_step() {
  car_phys_e::pre_step();
  if (!body || !geometry) return;
  // On the centre line at the height of the body centre, at the z of the front force corners.
  const vec_t at =
      (force_corners[0] + force_corners[1]) * 0.5f + vec_t{0.0f, box_height * 0.5f, 0.0f};
  body->add_force_at_point(drive_force, nullptr, at, geometry);
}

void car_truck_e::update_drivetrain() {
  body_state_t* s = motion();
  if (!s || !body || !geometry) return;
  float off_road = 1.0f;
  for (int i = 0; i < car_ray_count; ++i)
    if (ground_material[i] != car_material_road) off_road += wheel_off_road_drag;

  const vec_t v = s->linear_velocity;
  speed = vec_len(v);
  speed_ms = speed * 0.01f;
  const vec_t u = vec_normalise(v);  // zero when standing
  const vec_t quadratic = u * -(speed_ms * drag_quadratic * speed_ms);
  const vec_t linear = u * -(speed_ms * drag_linear * off_road);

  vec_t heading = forward_axis;
  if (wheels_on_ground != car_ray_count)
    heading = vec_normalise(heading - vec_t{0.0f, tilted_drive_drop, 0.0f});
  if (speed_limiter) throttle = speed_ms < speed_limit ? 1.0f : 0.0f;

  vec_t drive{0.0f, 0.0f, 0.0f};
  if (engine_speed < engine_speed_limit && engine_state == engine_running && gear != -1 &&
      wheels_on_ground > 2) {
    const float direction = gear == 0 ? -1.0f : 1.0f;
    // The wheels pass on no more than the traction of the rig's weight.
    const float push = std::min(
        get_torque(engine_speed) * drive_efficiency * current_ratio * throttle * drive_factor,
        traction_limit * mass * 0.01f);
    drive = heading * (push * direction);
  }
  // Engine braking: off the throttle with a gear in and the wheels on the ground, the engine holds
  // back the truck's travel along its heading; never more than stops it within the frame.
  if (throttle < engine_brake_throttle && gear != -1 && !shift_running && wheels_on_ground > 2) {
    const float along = vec_dot(forward_axis, v);
    const float hold = std::min(get_torque(engine_speed) * engine_brake_share * drive_efficiency *
                                    current_ratio * drive_factor,
                                std::fabs(along) * 0.01f * mass / std::max(frame_time(), 0.001f));
    drive += heading * (along > 0.0f ? -hold : hold);
  }
  // The frame's force: every physics piece of the next frame applies it (pre_step).
  drive_force = (drive + linear + quadratic) * 100.0f;

  const float rpm = static_cast<float>(wheel_speed) * current_ratio * engine_per_wheel_rpm;
  engine_speed = static_cast<uint16_t>(std::clamp(rpm, 0.0f, 65535.0f));

  // Rolling against the engaged direction with the wheels on the ground stops the truck.
  const float along = vec_dot(forward_axis, v) * (gear == 0 ? -1.0f : 1.0f);
  if (along < 0.0f && gear != -1 && wheels_on_ground > 2) {
    s->linear_velocity = {0.0f, 0.0f, 0.0f};
    body->next.linear_velocity = s->linear_velocity;
  }
  if (gear == -1) engine_speed = 0;

  if (automatic_transmission) {
    const int r = engine_speed;
    if (r > up_above && gear != 0 && gear < gear_count) shift_up(true);
    if (r < down_far_below && gear > 3) {
      gear -= 2;
      shift_down(true);
    } else if (r < down_below && gear > 2) {
      gear = 2;
      shift_down(true);
    } else if (r < down_near_below && gear > 1) {
      shift_down(true);
    }
  }

  set_exhaust(engine_speed > smoke_above && engine_speed < smoke_below);
  engine_speed = std::min(engine_speed, engine_speed_limit);
}
