// car_player_e: the driving controls. Once per frame (from the handler, or from draw in the flying
// camera) the held input impulses become the driving inputs, the switches of the truck and the
// camera mode, in thirteen steps; the control console variables are read into the truck by
// apply_control_settings.
//
// The switch keys are debounced on one key timer: a key acts only when the time since the last
// accepted switch key exceeds its threshold, and an accepted key starts that time over, so one key
// blocks the others for their thresholds.
#include <algorithm>
#include <cmath>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "engine/inp.h"
#include "engine/log.h"
#include "engine/misc.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/services/economy.h"
#include "frame/services/traffic.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"

namespace {
constexpr eng::log_t logger{"car_player_e"};

// Compared with a squared length, so the limit is about 4.5 cm a frame, or some 2.7 m/s at 60
// frames a second.
constexpr float standstill_squared = 20.0f;  // cm^2 moved in one frame
constexpr float shift_wait_needed = 1.0f;    // s of standstill before a pending shift
constexpr float steer_away_rate = 25.0f;     // degrees per second per unit of the key
constexpr float steer_back_rate = 50.0f;
constexpr float self_centring_rate = 40.0f;
constexpr float steer_max = 30.0f;
constexpr float mouse_steer_base = 0.0005f;
constexpr float mouse_steer_per_sensitivity = 0.008f;
constexpr float joystick_steer_base = 20.0f;  // degrees per second
constexpr float joystick_steer_per_sensitivity = 300.0f;
constexpr float pedal_threshold = 0.1f;
constexpr float airbrake_delay = 1.0f;
constexpr float handbrake_set = 0.9f;
// One degree short of steer_max, so only nearly full lock sets a blinker.
constexpr float auto_blinker_angle = 29.0f;
constexpr float mirror_rate = 30.0f;  // degrees per second
constexpr float mirror_max = 20.0f;
constexpr float detach_speed_max = 10.0f;  // m/s
constexpr uint16_t gear_down_rpm_max = 3000;
// About 2.24, from miles per metre times the seconds of an hour.
constexpr float mph_per_ms = 0.0006213711f * 3600.0f;
constexpr float orbit_pitch_min = -5.0f, orbit_pitch_max = 15.0f;
constexpr float cabin_yaw_min = -55.0f, cabin_yaw_max = 35.0f;
constexpr uint32_t call911_show_flags = 0x20000000u;
constexpr int call911_layer = 4;

// Debounce thresholds (s).
constexpr float debounce_short = 0.1f;
constexpr float debounce_switch = 0.2f;
constexpr float debounce_long = 0.4f;

// HUD views the controls touch.
constexpr int hud_view_main = 10;
constexpr int hud_view_cruise = 160;
constexpr int hud_view_mouse_wheel = 170;
constexpr int hud_view_mouse_indicator = 180;

void play(snd_t* sound) {
  if (sound) eng::snd_play(sound);
}

}  // namespace

// The range test needs the camera impulses to be numbered in one run from im_insidecam to
// im_flycam; a key placed between them would count as a camera key.
float car_player_e::impulse_value(int impulse) const {
  // The camera keys are read apart from the voice menu's keys while the menu is open.
  const bool camera_key = impulse >= im_insidecam && impulse <= im_flycam;
  const int flags = camera_key && voice_menu[0] != voice_menu_closed ? 2 : 0;
  return eng::inp_impulse_value(impulse, flags);
}

// There is no wait for the key to be let go: a key held down acts again each time its threshold
// has passed, so a held im_4wflasher toggles about every 0.4 s. Within a frame the key asked for
// first wins, since it sets the timer to 0 for those after it.
bool car_player_e::debounced(int impulse, float threshold) {
  if (impulse_value(impulse) <= 0.0f || key_timer <= threshold) return false;
  key_timer = 0.0f;
  return true;
}

// Judges by the distance from handler_last_position, not by speed_ms. Without a motion state the
// truck counts as standing.
bool car_player_e::standing() const {
  const body_state_t* s = motion();
  if (!s) return true;
  const vec_t d = s->position - handler_last_position;
  return vec_dot(d, d) < standstill_squared;
}

// The order of the steps matters: the pedals are settled by the keys and then by steer, and only
// after that are brake, throttle and steering read for the hiss, the handbrake hint and the
// blinkers.
void car_player_e::process_controls() {
  const auto dt = static_cast<float>(eng::sys_get_lastdelta());
  key_timer += dt;

  // 1. The flying camera moves, looks and changes the view; the truck is left alone.
  if (camera_mode == camera_flying) {
    fly_camera(dt);
    look_axes();
    camera_keys();
    return;
  }

  // 2. to 4. Pedals (the keys act only with at least two wheels on the ground).
  throttle = 0.0f;
  brake = 0.0f;
  if (impulse_value(im_forward) > 0.0f && wheels_on_ground > 1) forward_key(1.0f);
  if (impulse_value(im_backward) > 0.0f && wheels_on_ground > 1) backward_key(1.0f);

  // 5. Steering (and the joystick's pedals).
  steer(dt);

  // 6. The air brake hisses a second after the brake was last applied.
  update_air_brake_hiss(dt);

  // 7. Driving off against the handbrake.
  if (throttle > pedal_threshold && hand_brake > handbrake_set && handbrake_hint) {
    show_message("@@ui_release_handbrake@@", false);
    handbrake_hint = false;
  }

  // 8. Blinkers set by the steering.
  if (automatic_blinkers) update_auto_blinkers();

  // 9. to 13.
  switch_keys();
  engine_key();
  look_axes();
  // Clamped after look_axes has added this frame's movement. The cabin view turns sideways only,
  // so its pitch is put back to 0 each frame.
  if (camera_mode == camera_orbit) {
    camera_angles.x = std::clamp(camera_angles.x, orbit_pitch_min, orbit_pitch_max);
  } else if (camera_mode == camera_cabin) {
    camera_angles.y = std::clamp(camera_angles.y, cabin_yaw_min, cabin_yaw_max);
    camera_angles.x = 0.0f;
  }
  camera_keys();
}

// Each direction is turned by the camera angles, so forward goes where the camera looks. Two held
// keys add up, and without g_flyspeed the speed is 0 and the camera stays put.
void car_player_e::fly_camera(float dt) {
  const float speed = static_cast<float>(cvar_int("g_flyspeed", 0));
  struct move_t {
    int impulse;
    vec_t direction;
  };
  const move_t moves[] = {{im_forward, {0.0f, 0.0f, -1.0f}},
                          {im_backward, {0.0f, 0.0f, 1.0f}},
                          {im_left, {-1.0f, 0.0f, 0.0f}},
                          {im_right, {1.0f, 0.0f, 0.0f}}};
  for (const move_t& m : moves)
    if (impulse_value(m.impulse) > 0.0f)
      fly_position = fly_position + normal_rotate(m.direction, camera_angles) * (speed * dt);
}

// A running shift ends above gear 0 (forward).
static bool shifting_forward(const car_truck_e& t) {
  if (!t.shift_running) return false;
  return t.shifting_up ? t.target_gear + 1 > 0 : t.target_gear - 1 > 0;
}

// Serves the forward key (amount 1) and the joystick's throttle. Either one ends the cruise
// setting. With the automatic it drives on in a forward gear and otherwise brakes first; with
// manual gears it is plainly the throttle, whatever the gear.
void car_player_e::forward_key(float amount) {
  speed_limiter = false;
  speed_limit = 0.0f;
  set_hud_gauge(hud_view_cruise, 0.0f);
  if (automatic_transmission) {
    // The wait set off below is over. gear goes to 0 first, so that the shift up ends in first
    // gear.
    if (shift_wait > shift_wait_needed && pending_forward) {
      pending_forward = false;
      gear = 0;
      shift_up(true);
    } else if (gear > 0 || shifting_forward(*this)) {
      throttle = amount;
    } else {
      // Rolling back: brake to a stop, then neutral, then first gear a second later.
      brake = amount;
      if (gear == 0 && standing()) {
        gear = -1;
        pending_forward = true;
        shift_wait = 0.0f;
      }
      // Here the driver had stopped to go backwards and changed his mind: the wait already served
      // for reverse is used for a shift into first instead.
      if (shift_wait > shift_wait_needed && pending_reverse) {
        pending_reverse = false;
        gear = 0;
        shift_up(true);
      }
    }
  } else {
    throttle = amount;
  }
  if (engine_state == engine_off) start_engine();
}

// The mirror image of forward_key. Held in third gear it brakes; once the truck stands, gear
// becomes -1 with reverse pending; a second later gear is set to 1 and shifted down to reverse;
// from then on the same key is the throttle.
void car_player_e::backward_key(float amount) {
  speed_limiter = false;
  speed_limit = 0.0f;
  set_hud_gauge(hud_view_cruise, 0.0f);
  if (automatic_transmission) {
    if (shift_wait > shift_wait_needed && pending_reverse) {
      pending_reverse = false;
      gear = 1;
      shift_down(true);
    } else if (gear > 0 || shifting_forward(*this)) {
      brake = amount;
      if (standing()) {
        gear = -1;
        pending_reverse = true;
        shift_wait = 0.0f;
      }
    } else if (gear == 0) {
      throttle = amount;
    }
    // Neutral keeps the brake on, so the truck does not roll while it waits for the shift.
    if (gear == -1) brake = amount;
    // The forward shift was pending when the driver turned to the back key: the time waited counts
    // for reverse.
    if (shift_wait > shift_wait_needed && pending_forward) {
      pending_forward = false;
      gear = 1;
      shift_down(true);
    }
  } else {
    brake = amount;
  }
  if (engine_state == engine_off) start_engine();
}

// Reached from either pedal and from the engine key. The engine sound starts at volume 0, so at
// first only the starter sound is heard.
void car_player_e::start_engine() {
  engine_state = engine_starting;
  engine_ramp = 0.0f;
  play(cabin_sounds.engine_start);
  if (engine_sound) {
    eng::snd_volume(engine_sound, 0.0f);
    eng::snd_play(engine_sound);
  }
}

// Turns the steering device's input into steering in degrees, positive to the left, within 30
// either way. self_centring is true unless a keyboard steering key is held, and only the keyboard
// branch brings the wheels back by it.
void car_player_e::steer(float dt) {
  self_centring = true;
  const bool rotating = impulse_value(im_cam_rotate) > 0.0f;
  // A joystick whose trigger the host does not have steers like the keyboard.
  const uint8_t mode =
      steering_mode == steering_joystick && !joystick ? steering_keyboard : steering_mode;
  if (mode == steering_mouse) {
    // While im_cam_rotate is held the mouse turns the camera, so the wheel stays where it is.
    // look_axes makes the opposite test, which gives each mouse movement to one of the two.
    if (rotating) return;
    const float sensitivity = steer_sensitivity * mouse_steer_per_sensitivity + mouse_steer_base;
    mouse_wheel =
        std::clamp(mouse_wheel + (impulse_value(im_look_x_plus) - impulse_value(im_look_x_minus)) *
                                     sensitivity,
                   -1.0f, 1.0f);
    // Squared with the sign kept, for fine control near the middle: half the wheel gives 7.5
    // degrees, the whole wheel 30.
    steering = std::fabs(mouse_wheel) * mouse_wheel * steer_max;
    set_hud_gauge(hud_view_mouse_wheel, 1.0f - mouse_wheel);
    return;
  }
  if (mode == steering_joystick) {
    // An axis that is not set (-1) or out of range reads as 0 instead of indexing outside the
    // array.
    auto axis = [this](int32_t index) {
      return index >= 0 && index < inp_joystick_axis_count ? joystick->axes[index] : 0.0f;
    };
    // The axis sets an angle to reach, not a rate. Sensitivity only changes how fast the wheels
    // get there: at 0 it is 20 degrees per second, 1.5 s from the middle to full lock.
    const float target = axis(steer_axis) * -steer_max;
    steering = move_towards(
        steering, target,
        (steer_sensitivity * joystick_steer_per_sensitivity + joystick_steer_base) * dt);
    // With separate axes the scale and offset turn -1 into a full pedal and 1 into none. The small
    // threshold matters, as forward_key would otherwise end the cruise setting at the slightest
    // reading.
    const float pedal = axis(throttle_axis) * throttle_scale + throttle_offset;
    if (pedal > pedal_threshold && wheels_on_ground > 1) forward_key(pedal);
    const float brake_pedal = axis(brake_axis) * brake_scale + brake_offset;
    if (brake_pedal > pedal_threshold && wheels_on_ground > 1) backward_key(brake_pedal);
    return;
  }
  // Keyboard: back towards the centre twice as fast as away from it.
  if (const float left = impulse_value(im_left); left > 0.0f) {
    self_centring = false;
    // From full right to full left takes 30 / 50 + 30 / 25 = 1.8 s.
    steering += left * dt * (steering < 0.0f ? steer_back_rate : steer_away_rate);
    steering = std::min(steering, steer_max);
  }
  if (const float right = impulse_value(im_right); right > 0.0f) {
    self_centring = false;
    steering -= right * dt * (steering > 0.0f ? steer_back_rate : steer_away_rate);
    steering = std::max(steering, -steer_max);
  }
  // At 40 degrees per second the wheels are straight 0.75 s after a full lock is let go.
  if (self_centring) steering = move_towards(steering, 0.0f, self_centring_rate * dt);
}

// As long as the brake is on, the time keeps going back to 0, so the second is counted from the
// release. The pending flag gives one hiss for each braking.
void car_player_e::update_air_brake_hiss(float dt) {
  if (brake > pedal_threshold) {
    airbrake_pending = true;
    airbrake_time = 0.0f;
  }
  airbrake_time += dt;
  if (airbrake_time > airbrake_delay && airbrake_pending) {
    play(sounds.air_brake);
    airbrake_pending = false;
  }
}

// A blinker is set only when neither side nor the hazard lights are on, so the driver's own choice
// stands.
void car_player_e::update_auto_blinkers() {
  if (steering > auto_blinker_angle) {
    if (!left_blinker && !right_blinker && !hazard) {
      left_blinker = true;
      light_flags &= static_cast<uint8_t>(~car_light_right);
      blinker_auto_set = true;
    }
  } else if (steering < -auto_blinker_angle) {
    if (!left_blinker && !right_blinker && !hazard) {
      right_blinker = true;
      light_flags &= static_cast<uint8_t>(~car_light_left);
      blinker_auto_set = true;
    }
  } else if (blinker_auto_set) {
    // Back inside 29 degrees, only a blinker set here is taken off; blinker_auto_set tells it from
    // one the driver switched on. The light bits are cleared too, so that no lamp is left lit.
    left_blinker = right_blinker = false;
    light_flags &= static_cast<uint8_t>(~(car_light_left | car_light_right));
    blinker_auto_set = false;
  }
}

// The keys are asked in a fixed order and share one timer, so when two debounced keys are down in
// the same frame the earlier one here acts. The mirror keys and im_call911 are not debounced and
// work in each frame they are held.
void car_player_e::switch_keys() {
  const auto dt = static_cast<float>(eng::sys_get_lastdelta());
  if (debounced(im_lights, debounce_switch)) {
    light_flags ^= car_light_head;
    // The dials in view have to change with the headlights; in other views set_camera_mode sees to
    // it later.
    if (camera_mode == camera_cabin) setup_cockpit();
    time_since_ticket = 0.0f;
  }
  if (debounced(im_mirrors, debounce_switch)) {
    // Steps through 0, 1, 2, 3 and back to 0.
    mirror_bits = (mirror_bits + 1) % 4;
    show_mirror_views();
  }
  if (debounced(im_4wflasher, debounce_long)) {
    hazard = !hazard;
    if (!hazard) light_flags &= static_cast<uint8_t>(~(car_light_left | car_light_right));
  }
  // The blinker switches: the one switched on turns the other off.
  struct blinker_t {
    int impulse;
    bool* own;
    bool* other;
    uint8_t own_bit;
    uint8_t other_bit;
  };
  const blinker_t blinkers[] = {
      {im_lblinker, &left_blinker, &right_blinker, car_light_left, car_light_right},
      {im_rblinker, &right_blinker, &left_blinker, car_light_right, car_light_left}};
  for (const blinker_t& b : blinkers) {
    // debounced comes first, so the key starts the timer over even when the hazard lights keep it
    // from acting.
    if (!debounced(b.impulse, debounce_long) || hazard) continue;
    if (*b.own) {
      *b.own = false;
      light_flags &= static_cast<uint8_t>(~b.own_bit);
    } else {
      *b.own = true;
      *b.other = false;
      light_flags &= static_cast<uint8_t>(~b.other_bit);
    }
    blink_time = 0.0f;
  }
  if (debounced(im_wipers, debounce_long)) {
    if (std::string_view(cvar_text("g_wipers_auto", "1")) == "0") {
      // During a last sweep the key does nothing; the wipers can be started again once parked.
      if (wiper_state == wiper_parked)
        wiper_state = wiper_wiping;
      else if (wiper_state == wiper_wiping)
        wiper_state = wiper_last_sweep;
    } else {
      show_message("@@ui_wipers_message@@", false);
    }
  }
  // The mirrors turn while their keys are held.
  struct mirror_key_t {
    int impulse;
    int mirror;
    float sign;
  };
  const mirror_key_t mirror_keys[] = {{im_leftmirrorplus, 0, 1.0f},
                                      {im_leftmirrorminus, 0, -1.0f},
                                      {im_rightmirrorplus, 1, 1.0f},
                                      {im_rightmirrorminus, 1, -1.0f}};
  for (const mirror_key_t& k : mirror_keys) {
    if (impulse_value(k.impulse) <= 0.0f) continue;
    float& angle = mirror_angles[k.mirror];
    // From the middle to either end takes 20 / 30, about 0.67 s.
    angle = std::clamp(angle + k.sign * mirror_rate * dt, -mirror_max, mirror_max);
    // The 180 degrees turn the view to the back; build_camera applies this rotation in the left
    // and right mirror views.
    mirror_rotations[k.mirror].set({0.0f, 1.0f, 0.0f}, angle + 180.0f);
  }
  if (debounced(im_detach, debounce_switch)) {
    if (speed_ms < detach_speed_max)
      uncouple(true);
    else
      show_message("@@ui_slow_down@@", false);
  }
  if (debounced(im_attach, debounce_switch)) try_couple();
  if (debounced(im_handbrake, debounce_switch)) {
    // hand_brake is a float, so the state is taken from its half-way point and then set fully to 0
    // or 1.
    const bool release = hand_brake > 0.5f;
    hand_brake = release ? 0.0f : 1.0f;
    // The handbrake key is the truck's parking brake: set, it holds a rolling-back truck fully.
    parking_brake = !release;
    play(release ? sounds.parking_brake_release : sounds.parking_brake_set);
    handbrake_hint = true;
  }
  if (debounced(im_jakebrake, debounce_switch)) {
    jake_brake = !jake_brake;
    if (sounds.jake_brake) {
      if (jake_brake)
        eng::snd_play(sounds.jake_brake);
      else
        eng::snd_stop(sounds.jake_brake);
    }
  }
  if (debounced(im_cruise_ctrl, debounce_switch)) {
    speed_limiter = true;
    // The limit is kept in m/s; only the gauge gets mph. The pedals are handled earlier in the
    // frame and clear the limit, so with a pedal still held the setting is gone in the next frame.
    speed_limit = speed_ms;
    set_hud_gauge(hud_view_cruise, speed_ms * mph_per_ms);
  }
  if (impulse_value(im_call911) > 0.0f) open_call911();
  if (debounced(im_gear_up, debounce_short)) shift_up(true);
  // Shifting down raises the revs, so it is refused from 3000 rpm on. The key is asked first and
  // starts the timer over even when the shift is refused.
  if (debounced(im_gear_down, debounce_short) && engine_speed < gear_down_rpm_max) shift_down(true);
}

// Looks for the window before inserting it, so a key held over several frames shows the one window
// again.
void car_player_e::open_call911() {
  game_bridge_t* b = bridge();
  if (!b) return;
  c_item_t* window = b->find_window("service", "call911");
  if (!window) window = b->insert_window("service", "call911", call911_layer, "/ui/gcall911.esc");
  if (window) ui_wshow(window, call911_show_flags);
}

// While the key is down the state only notes what it was pressed for, off or running, and the
// release then starts or stops the engine. Without those two states a held key would have to act
// at once and again in each frame. A press while the engine is starting or stopping does nothing.
void car_player_e::engine_key() {
  if (impulse_value(im_engine) > 0.0f) {
    if (engine_state == engine_off)
      engine_state = engine_key_off;
    else if (engine_state == engine_running)
      engine_state = engine_key_running;
    return;
  }
  // The key acts when it is let go.
  if (engine_state == engine_key_off) {
    start_engine();
  } else if (engine_state == engine_key_running) {
    engine_state = engine_stopping;
    engine_ramp = 0.0f;
    play(cabin_sounds.engine_stop);
  }
}

// The movements are added as they come, without the frame time. They pile up in camera_angles,
// which process_controls clamps for the orbit and cabin views.
void car_player_e::look_axes() {
  if (steering_mode == steering_mouse && impulse_value(im_cam_rotate) <= 0.0f) return;
  camera_angles.x += impulse_value(im_look_y_plus) - impulse_value(im_look_y_minus);
  camera_angles.y += impulse_value(im_look_x_plus) - impulse_value(im_look_x_minus);
}

// Also runs in the flying camera, which is how that view is left again.
void car_player_e::camera_keys() {
  if (impulse_value(im_insidecam) > 0.0f) {
    set_camera_mode(camera_cabin);
    camera_angles = {};
  }
  // The test for the current view keeps a held key from restarting the chase angles in each frame.
  if (impulse_value(im_back1cam) > 0.0f && camera_mode != camera_chase) {
    set_camera_mode(camera_chase);
    chase_restart = true;
  }
  if (impulse_value(im_uppercam) > 0.0f) set_camera_mode(camera_upper);
  if (impulse_value(im_topcam) > 0.0f) set_camera_mode(camera_top);
  if (impulse_value(im_freecam) > 0.0f) {
    set_camera_mode(camera_orbit);
    camera_angles = {};
  }
  if (debounced(im_sidecam, debounce_switch)) set_camera_mode(camera_side);
  if (impulse_value(im_back2cam) > 0.0f && camera_mode != camera_chase_far) {
    set_camera_mode(camera_chase_far);
    chase_restart = true;
    // Sets yaw and distance to their targets at once, so the far view does not slide in from where
    // it was last left.
    far_chase_targets(true);
  }
  if (debounced(im_bumpercam, debounce_switch)) set_camera_mode(camera_none);
  if (impulse_value(im_flycam) > 0.0f) {
    set_camera_mode(camera_flying);
    // The flight starts at the truck's position, not at the last camera's place.
    car_truck_e::get_position(fly_position);
  }

  // The cabin view is left out because it keeps the main HUD hidden. The switch is passed on to
  // three places, this HUD, the job window and the economy service, so that they show and hide
  // together.
  if (debounced(im_hidehud, debounce_switch) && camera_mode != camera_cabin) {
    hud_switch = !hud_switch;
    show_hud_view(hud_view_main, hud_switch);
    if (job_hud_window) {
      auto* window = static_cast<ui_group_t*>(job_hud_window->object);
      if (c_item_t* found = window ? find_component(window, hud_view_main, true) : nullptr)
        static_cast<ui_view_t*>(found->object)->show(hud_switch);
    }
    game_bridge_t* b = bridge();
    call_neighbour<economy_vehicle_services_t>(
        b ? b->economy : nullptr,
        [this](economy_vehicle_services_t& e) { e.show_main_hud(hud_switch); });
  }
  if (debounced(im_horn, debounce_long)) {
    play(cabin_sounds.horn);
    game_bridge_t* b = bridge();
    call_neighbour<traffic_vehicle_services_t>(
        b ? b->traffic : nullptr, [](traffic_vehicle_services_t& t) { t.rearm_driver_horn(); });
  }
  if (debounced(im_move_to_camera, debounce_switch)) {
    game_bridge_t* b = bridge();
    vec_t at{};
    const bool found = call_neighbour<base_ctrl_e>(b ? b->base_ctrl : nullptr,
                                                   [&](base_ctrl_e& c) { c.get_camera_pos(at); });
    if (found) {
      // The truck keeps its orientation and takes only the place of the camera, which may be up in
      // the air, so it is dropped to the ground after the move.
      quat_t orientation = quat_t::identity();
      get_orientation(orientation);
      set_pose(at, orientation);
      drop_to_ground(0);
    }
  }
  if (debounced(im_voice, debounce_switch)) {
    if (voice_menu[0] == voice_menu_closed) {
      voice_menu[0] = voice_menu_main;
    } else {
      // Both levels close together, so the next opening starts from the main menu with no submenu
      // left over.
      voice_menu[0] = voice_menu_closed;
      voice_menu[1] = voice_menu_closed;
    }
    show_hud_view(hud_view_voice_menu, voice_menu[0] != voice_menu_closed);
  }
}

// The old force feedback is destroyed first and set up again last, after the joystick and its axes
// are known. Calling this again after a settings change reads all of them afresh.
void car_player_e::apply_control_settings() {
  destroy_force_feedback();
  force_feedback = false;
  automatic_blinkers = cvar_int("g_blinkers_auto", 1) != 0;
  automatic_transmission = cvar_int("g_trans_auto", 1) != 0;
  force_feedback = cvar_int("g_joy_axis_ff", 0) != 0;
  joystick_device = cvar_int("i_joystick1", -1);
  joystick = nullptr;
  if (joystick_device >= 0) {
    // The mode stays joystick even when the device is not there; steer then falls back to the
    // keyboard by the null pointer.
    steering_mode = steering_joystick;
    joystick = eng::inp_trigger(joystick_device + inp_joystick_trigger_base);
    if (!joystick) logger.warning("joystick %d is not there: the keyboard steers", joystick_device);
  } else {
    // The mouse setting counts only when no joystick is chosen.
    steering_mode = cvar_int("g_mouse_control", 0) == 1 ? steering_mouse : steering_keyboard;
  }
  struct axis_t {
    int32_t* axis;
    const char* name;
    const char* dead_zone;
  };
  const axis_t axes[] = {{&throttle_axis, "g_joy_axis_throttle", "g_joy_axis_throttle_dz"},
                         {&brake_axis, "g_joy_axis_brake", "g_joy_axis_brake_dz"},
                         {&steer_axis, "g_joy_axis_steer", "g_joy_axis_steer_dz"}};
  for (const axis_t& a : axes) {
    *a.axis = cvar_int(a.name, -1);
    // A dead zone can only be set on a joystick that is there and an axis that is assigned; the
    // axis number itself is stored either way.
    if (joystick && *a.axis >= 0)
      eng::inp_joy_set_dead_zone(joystick_device + inp_joystick_trigger_base, *a.axis,
                                 v_atof(cvar_text(a.dead_zone, "0")));
  }
  steer_sensitivity = v_atof(cvar_text("g_joy_axis_steer_sens", "0"));
  if (cvar_int("g_joy_axis_combine", 0) == 0) {
    // Each pedal has its whole axis: -1 gives 0.5 + 0.5 = 1, the middle gives 0.5, and 1 gives 0.
    throttle_scale = brake_scale = -0.5f;
    throttle_offset = brake_offset = 0.5f;
  } else {
    // One axis for both pedals: throttle one way, brake the other.
    brake_axis = throttle_axis;
    throttle_scale = -1.0f;
    brake_scale = 1.0f;
    throttle_offset = brake_offset = 0.0f;
  }
  setup_force_feedback();
  // The cabin view is left out because set_camera_mode hides the indicator there; on leaving the
  // cabin it is set by the new steering mode.
  if (hud_window && camera_mode != camera_cabin)
    show_hud_view(hud_view_mouse_indicator, steering_mode == steering_mouse);
}
