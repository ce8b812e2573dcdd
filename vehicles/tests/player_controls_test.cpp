// The player truck's driving controls on the test floor: the automatic gearbox's standstill logic
// with its pending shifts, the debounced switch keys on their one timer, keyboard, mouse and
// joystick steering, the engine key, the gear-down limit, and the flying camera's keys.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_api.h"
#include "host/engine/bind.h"
#include "host/engine/cvar.h"
#include "host/engine/inp_host.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/player_world.h"

namespace vehicle_test {
namespace {

constexpr double dt = 0.02;

class controls_world : public player_world {
 protected:
  void SetUp() override {
    player_world::SetUp();
    eng::inp_reset_impulses();
    truck = add_player(on_road_column + vec_t{0.0f, resting_height, 0.0f});
    run_players(60, dt);  // settles on its springs
    truck->engine_state = engine_running;
    truck->shift_delay = 0.0f;  // as the basic make's gearbox
    truck->key_timer = 1.0f;
  }
  // Frames run until the condition holds (at most max; answers max + 1 when it never did).
  template <typename F>
  int frames_until(F&& condition, int max) {
    for (int n = 1; n <= max; ++n) {
      run_players(1, dt);
      if (condition()) return n;
    }
    return max + 1;
  }
  void TearDown() override {
    eng::inp_reset_impulses();
    host::inp_reset();
    player_world::TearDown();
  }
  void hold(int impulse, float value = 1.0f) { h.impulse(impulse, value); }
  void release(int impulse) { h.impulse(impulse, 0.0f); }

  car_player_e* truck = nullptr;
};

// Forward held while the truck stands in reverse: it brakes, goes to neutral once it moves less
// than the square root of 20 cm a frame and one second later shifts into first, after which the
// key gives throttle.
TEST_F(controls_world, forward_in_reverse_brakes_then_neutral_then_first_gear_a_second_later) {
  truck->gear = 0;
  truck->current_ratio = truck->gear_ratios[0];
  // Rolling back faster than the standstill limit: only the brake.
  truck->handler_last_position = truck->motion()->position + vec_t{0.0f, 0.0f, -5.0f};
  hold(im_forward);
  truck->process_controls();
  EXPECT_EQ(truck->brake, 1.0f);
  EXPECT_EQ(truck->throttle, 0.0f);
  EXPECT_EQ(truck->gear, 0) << "still moving 5 cm a frame";
  truck->handler_last_position = truck->motion()->position + vec_t{0.0f, 0.0f, -4.4f};
  truck->process_controls();
  EXPECT_EQ(truck->gear, -1) << "4.4 cm a frame is standing";
  EXPECT_TRUE(truck->pending_forward);
  truck->shift_wait = 0.0f;
  // Held on: first gear once the wait passed one second.
  const int frames = frames_until([&] { return truck->gear != -1; }, 80);
  EXPECT_EQ(truck->gear, 1) << "shifted into first";
  EXPECT_GE(frames, 50);
  EXPECT_LE(frames, 52);
  EXPECT_FALSE(truck->pending_forward);
  run_players(1, dt);
  EXPECT_EQ(truck->throttle, 1.0f);
  EXPECT_EQ(truck->brake, 0.0f);
}

// Backward at standstill in a forward gear arms reverse; a second later the gearbox shifts down
// into reverse and the same key gives throttle.
TEST_F(controls_world, backward_at_standstill_arms_reverse_and_drives_back_a_second_later) {
  ASSERT_EQ(truck->gear, 1);
  hold(im_backward);
  run_players(1, dt);
  EXPECT_EQ(truck->gear, -1);
  EXPECT_TRUE(truck->pending_reverse);
  EXPECT_EQ(truck->brake, 1.0f);
  const int frames = frames_until([&] { return truck->gear != -1; }, 80);
  EXPECT_EQ(truck->gear, 0) << "reverse";
  EXPECT_GE(frames, 50);
  EXPECT_LE(frames, 52);
  run_players(1, dt);
  EXPECT_EQ(truck->throttle, 1.0f);
  EXPECT_EQ(truck->brake, 0.0f);
  run_players(50, dt);
  EXPECT_GT(truck->motion()->position.z, on_road_column.z + 5.0f) << "it drove back (+z)";
}

// The handbrake key sets and releases the parking brake: while it is set the wheels hold a truck
// rolling back with the full brake force, not half of it as a hand brake alone would.
TEST_F(controls_world, the_handbrake_key_sets_the_parking_brake_that_holds_a_rolling_back_truck) {
  const float full_step = 981.0f * truck->brake_force * static_cast<float>(dt) / truck->mass;
  for (const bool set : {true, false}) {
    SCOPED_TRACE(set ? "set" : "released");
    truck->key_timer = 1.0f;
    hold(im_handbrake);
    truck->process_controls();
    release(im_handbrake);
    EXPECT_EQ(truck->hand_brake, set ? 1.0f : 0.0f);
    EXPECT_EQ(truck->parking_brake, set);
    // Rolling back (+z, the truck faces -z) at 100 cm/s, no pedal: one piece of the wheel model.
    truck->brake = 0.0f;
    truck->hand_brake = 1.0f;  // the hand brake alone would take half a step
    truck->motion()->linear_velocity = {0.0f, 0.0f, 100.0f};
    truck->pre_step();
    const float taken = 100.0f - truck->motion()->linear_velocity.z;
    EXPECT_NEAR(taken, set ? full_step : 0.5f * full_step, 0.01f * full_step);
    truck->hand_brake = set ? 1.0f : 0.0f;
  }
}

// One accepted switch key blocks every other one until the key timer passes that key's threshold.
TEST_F(controls_world, a_debounced_key_blocks_the_others_until_their_thresholds_pass) {
  hold(im_lights);
  run_players(1, dt);
  EXPECT_TRUE(truck->light_flags & car_light_head);
  release(im_lights);
  const int32_t bits = truck->mirror_bits;
  hold(im_mirrors);    // 0.2 s
  hold(im_4wflasher);  // 0.4 s
  const int mirrors = frames_until([&] { return truck->mirror_bits != bits; }, 40);
  EXPECT_GE(mirrors, 10);
  EXPECT_LE(mirrors, 11);
  EXPECT_EQ(truck->mirror_bits, (bits + 1) % 4);
  EXPECT_FALSE(truck->hazard) << "blocked by the mirrors' key in the same frame";
  release(im_mirrors);
  const int hazard = frames_until([&] { return truck->hazard; }, 40);
  EXPECT_GE(hazard, 20);
  EXPECT_LE(hazard, 21);
  // The mirror bits go round 0..3.
  release(im_4wflasher);
  for (int i = 0; i < 4; ++i) {
    const int32_t before = truck->mirror_bits;
    truck->key_timer = 1.0f;
    hold(im_mirrors);
    truck->process_controls();
    release(im_mirrors);
    EXPECT_EQ(truck->mirror_bits, (before + 1) % 4);
  }
}

// Keyboard steering: away from the centre at 25 degrees per second, back towards it at 50,
// within +-30, and without a key back to 0 at 40 degrees per second without crossing it.
TEST_F(controls_world, keyboard_steering_rates_cap_and_self_centring) {
  struct steer_case_t {
    float start;
    int impulse;  // 0: no key
    int frames;
    float expected;
  };
  const steer_case_t cases[] = {
      {0.0f, im_left, 10, 5.0f},  {0.0f, im_right, 10, -5.0f}, {-10.0f, im_left, 5, -5.0f},
      {10.0f, im_right, 5, 5.0f}, {29.9f, im_left, 10, 30.0f}, {-29.9f, im_right, 10, -30.0f},
      {20.0f, 0, 10, 12.0f},      {-20.0f, 0, 10, -12.0f},     {0.5f, 0, 1, 0.0f},
      {-0.5f, 0, 1, 0.0f},
  };
  for (const steer_case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " key " << c.impulse);
    truck->steering = c.start;
    if (c.impulse) hold(c.impulse);
    for (int i = 0; i < c.frames; ++i) {
      host::run_frame(dt);
      truck->process_controls();
    }
    if (c.impulse) release(c.impulse);
    EXPECT_NEAR(truck->steering, c.expected, 1e-3f);
  }
}

// Mouse steering: the wheel follows the look axis, the angle is |w| w 30.
TEST_F(controls_world, mouse_steering_squares_the_wheel_and_turns_the_camera_only_when_asked) {
  host::cvar_set_by_name("g_mouse_control", "1");
  host::cvar_set_by_name("g_joy_axis_steer_sens", "0.5");
  truck->apply_control_settings();
  ASSERT_EQ(truck->steering_mode, steering_mouse);
  hold(im_look_x_plus, 25.0f);
  truck->process_controls();
  const float w = 25.0f * (0.5f * 0.008f + 0.0005f);
  EXPECT_NEAR(truck->mouse_wheel, w, 1e-6f);
  EXPECT_NEAR(truck->steering, std::fabs(w) * w * 30.0f, 1e-4f);
  EXPECT_EQ(truck->camera_angles.y, 0.0f) << "the look axis steers";
  hold(im_look_x_plus, 1000.0f);
  truck->process_controls();
  EXPECT_EQ(truck->mouse_wheel, 1.0f);
  EXPECT_NEAR(truck->steering, 30.0f, 1e-4f);
  // With the rotate key held the axis turns the camera and the wheel stays.
  hold(im_cam_rotate);
  hold(im_look_x_plus, -4.0f);
  truck->process_controls();
  EXPECT_EQ(truck->mouse_wheel, 1.0f);
  EXPECT_EQ(truck->camera_angles.y, -4.0f);
}

// The joystick's axes by the combine setting, its dead zones at the host, and a device the host
// does not have, which leaves the keyboard steering.
TEST_F(controls_world, joystick_axes_map_by_the_combine_setting) {
  h.joystick(0, {0.5f, -1.0f, 0.2f});
  for (const auto& [name, value] : {std::pair{"i_joystick1", "0"},
                                    {"g_joy_axis_steer", "0"},
                                    {"g_joy_axis_throttle", "1"},
                                    {"g_joy_axis_brake", "2"},
                                    {"g_joy_axis_throttle_dz", "0.05"},
                                    {"g_joy_axis_steer_dz", "0.1"},
                                    {"g_joy_axis_combine", "0"}})
    host::cvar_set_by_name(name, value);
  truck->apply_control_settings();
  ASSERT_EQ(truck->steering_mode, steering_joystick);
  EXPECT_FLOAT_EQ(host::inp_joy_dead_zone(0, 0), 0.1f);
  EXPECT_FLOAT_EQ(host::inp_joy_dead_zone(0, 1), 0.05f);
  host::run_frame(dt);
  truck->process_controls();
  // Throttle 0.5 - 0.5 x -1 = 1; brake 0.5 - 0.5 x 0.2 = 0.4; steering towards -15 at 20 deg/s.
  EXPECT_FLOAT_EQ(truck->throttle, 1.0f);
  EXPECT_FLOAT_EQ(truck->brake, 0.4f);
  EXPECT_NEAR(truck->steering, -0.4f, 1e-5f);
  for (int i = 0; i < 100; ++i) truck->process_controls();
  EXPECT_NEAR(truck->steering, -15.0f, 1e-4f) << "no overshoot";

  // Combined: one axis, negative throttle, positive brake.
  host::cvar_set_by_name("g_joy_axis_combine", "1");
  truck->apply_control_settings();
  EXPECT_EQ(truck->brake_axis, truck->throttle_axis);
  truck->automatic_transmission = false;  // the pedals as they are
  struct pedal_case_t {
    float axis, throttle, brake;
  };
  for (const pedal_case_t& c : {pedal_case_t{-0.6f, 0.6f, 0.0f}, pedal_case_t{0.7f, 0.0f, 0.7f},
                                pedal_case_t{0.05f, 0.0f, 0.0f}}) {
    SCOPED_TRACE(c.axis);
    h.joystick(0, {0.0f, c.axis});
    truck->process_controls();
    EXPECT_NEAR(truck->throttle, c.throttle, 1e-6f);
    EXPECT_NEAR(truck->brake, c.brake, 1e-6f);
  }

  // A joystick the host does not have: the keyboard steers, nothing is read through it.
  host::cvar_set_by_name("i_joystick1", "3");
  truck->apply_control_settings();
  EXPECT_EQ(truck->joystick, nullptr);
  truck->steering = 0.0f;
  hold(im_left);
  truck->process_controls();
  EXPECT_NEAR(truck->steering, 0.5f, 1e-5f);
  host::cvar_set_by_name("i_joystick1", "-1");
}

// Gear down from first into reverse is refused while the truck rolls forward faster than 1 m/s
// (reverse would stop it dead in one frame); slower, the shift goes through.
TEST_F(controls_world, gear_down_into_reverse_is_refused_while_rolling_forward) {
  truck->automatic_transmission = false;
  struct case_t {
    float forward;  // cm/s
    int32_t gear_after;
  };
  for (const case_t c : {case_t{500.0f, 1}, case_t{101.0f, 1}, case_t{60.0f, 0}}) {
    SCOPED_TRACE(c.forward);
    truck->gear = 1;
    truck->current_ratio = truck->gear_ratios[1];
    truck->motion()->linear_velocity = truck->forward_axis * c.forward;
    truck->key_timer = 1.0f;
    hold(im_gear_down);
    truck->process_controls();
    release(im_gear_down);
    truck->handler();  // a shift of no delay completes in the truck's next frame
    EXPECT_EQ(truck->gear, c.gear_after);
    EXPECT_FALSE(truck->shift_running);
    if (c.gear_after == 1) {
      EXPECT_NEAR(truck->motion()->linear_velocity.z, -c.forward, 1.0f) << "rolls on";
    }
  }
}

// The engine key acts on its release; gear down is refused from 3000 rpm.
TEST_F(controls_world, the_engine_key_acts_on_release_and_gear_down_stops_at_3000_rpm) {
  truck->engine_state = engine_off;
  hold(im_engine);
  truck->process_controls();
  truck->process_controls();
  EXPECT_EQ(truck->engine_state, engine_key_off);
  release(im_engine);
  truck->process_controls();
  EXPECT_EQ(truck->engine_state, engine_starting);
  truck->engine_state = engine_running;
  hold(im_engine);
  truck->process_controls();
  EXPECT_EQ(truck->engine_state, engine_key_running);
  release(im_engine);
  truck->process_controls();
  EXPECT_EQ(truck->engine_state, engine_stopping);

  truck->engine_state = engine_running;
  for (const auto& [rpm, shifts] : {std::pair{uint16_t{3000}, false}, {uint16_t{2999}, true}}) {
    SCOPED_TRACE(rpm);
    truck->shift_running = false;
    truck->gear = 3;
    truck->engine_speed = rpm;
    truck->key_timer = 1.0f;
    hold(im_gear_down);
    truck->process_controls();
    release(im_gear_down);
    EXPECT_EQ(truck->shift_running, shifts);
  }
}

// In the flying camera the driving keys move the camera, not the truck; the camera keys work.
TEST_F(controls_world, the_flying_camera_takes_the_camera_keys_but_not_the_driving_keys) {
  host::cvar_set_by_name("g_flyspeed", "1000");
  truck->set_camera_mode(camera_flying);
  truck->fly_position = {};
  hold(im_forward);
  hold(im_left);
  host::run_frame(dt);
  truck->draw();  // the flying camera's controls run from the draw
  EXPECT_EQ(truck->throttle, 0.0f);
  EXPECT_EQ(truck->steering, 0.0f);
  EXPECT_NEAR(truck->fly_position.z, -20.0f, 1e-4f);
  EXPECT_NEAR(truck->fly_position.x, -20.0f, 1e-4f);
  release(im_forward);
  release(im_left);
  hold(im_insidecam);
  truck->draw();
  EXPECT_EQ(truck->camera_mode, camera_cabin);
}

}  // namespace
}  // namespace vehicle_test
