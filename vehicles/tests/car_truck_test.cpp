// The drivable truck car_truck_e: fuel, the drive train, the torque table, the gearbox, exhaust
// smoke, recovery along the trail, repair and its accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/evalue.h"
#include "vehicles/tests/truck_world.h"

namespace vehicle_test {
namespace {

// Off the floor: no ground under it.
constexpr vec_t in_the_air{5000.0f, 1000.0f, 0.0f};

float length(const vec_t& v) { return std::sqrt(vec_len_sq(v)); }

TEST_F(truck_world, fuel_runs_down_with_the_throttle_only_while_the_engine_is_not_off) {
  struct case_t {
    const char* what;
    int32_t state;
    float throttle, consumption;
    float per_second;
  } cases[] = {
      {"engine off, full throttle", engine_off, 1.0f, 1.0f, 0.0f},
      {"running, no throttle", engine_running, 0.0f, 1.0f, 0.005f},
      {"running, full throttle", engine_running, 1.0f, 2.0f, 2.0f * 0.07f + 0.005f},
      {"starting (state 3)", 3, 0.5f, 1.0f, 0.5f * 0.07f + 0.005f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    car_truck_e* t = add_truck(in_the_air);
    t->engine_state = c.state;
    t->throttle = c.throttle;
    t->consumption = c.consumption;
    for (int i = 0; i < 50; ++i) t->handler();  // 1 s of 0.02 s frames
    EXPECT_NEAR(t->fuel, 100.0f - c.per_second, 1e-4f);
    remove_truck(t);
  }
}

TEST_F(truck_world, running_dry_stops_the_engine_and_keeps_the_fuel_at_0) {
  car_truck_e* t = add_truck(in_the_air);
  t->engine_state = engine_running;
  t->fuel = 0.00005f;
  t->handler();
  EXPECT_EQ(t->fuel, 0.0f);
  EXPECT_EQ(t->engine_state, engine_off);
  t->handler();
  EXPECT_EQ(t->fuel, 0.0f);
}

// The drive: torque x efficiency x ratio x throttle x the drive factor, up to what the wheels'
// traction passes on (a quarter of g on the truck's mass), which the test truck's first gear at
// full throttle reaches.
TEST_F(truck_world, the_drive_force_needs_three_wheels_a_gear_and_an_engine_below_3000) {
  car_truck_e* t = add_truck(in_the_air);
  t->automatic_transmission = false;
  struct case_t {
    const char* what;
    uint8_t wheels;
    int32_t gear;
    uint16_t rpm;
    int32_t state;
    float throttle;
    float direction;  // of the drive along the body's forward axis; 0: no drive
  } cases[] = {
      {"four wheels, gear 1", 4, 1, 1000, engine_running, 1.0f, 1.0f},
      {"a quarter of the throttle", 4, 1, 1000, engine_running, 0.25f, 1.0f},
      {"three wheels", 3, 1, 1000, engine_running, 1.0f, 1.0f},
      {"two wheels", 2, 1, 1000, engine_running, 1.0f, 0.0f},
      {"reverse", 4, 0, 1000, engine_running, 1.0f, -1.0f},
      {"neutral", 4, -1, 1000, engine_running, 1.0f, 0.0f},
      {"engine off", 4, 1, 1000, engine_off, 1.0f, 0.0f},
      {"2999 rpm", 4, 1, 2999, engine_running, 1.0f, 1.0f},
      {"3000 rpm", 4, 1, 3000, engine_running, 1.0f, 0.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    t->motion()->linear_velocity = {};  // no drag
    t->wheels_on_ground = c.wheels;
    for (int32_t& m : t->ground_material) m = car_material_road;
    t->forward_axis = {0.0f, 0.0f, -1.0f};
    t->gear = c.gear;
    t->current_ratio = t->gear_ratios[1];
    t->engine_speed = c.rpm;
    t->engine_state = c.state;
    t->throttle = c.throttle;
    t->update_drivetrain();
    const float drive = std::min(t->get_torque(c.rpm) * t->drive_efficiency * t->gear_ratios[1] *
                                     c.throttle * car_truck_e::drive_factor * 100.0f,
                                 car_truck_e::traction_limit * t->mass);
    EXPECT_NEAR(length(t->drive_force), std::fabs(c.direction) * drive, 1.0f);
    if (c.direction == 0.0f) continue;
    // Four wheels push along the forward axis; three along it tilted down by (0, 50, 0).
    vec_t heading = t->forward_axis;
    if (c.wheels != 4) heading = vec_normalise(heading - vec_t{0.0f, 50.0f, 0.0f});
    EXPECT_NEAR(vec_dot(vec_normalise(t->drive_force), heading), c.direction, 1e-4f);
  }
}

TEST_F(truck_world, the_speed_limiter_holds_full_throttle_below_its_limit_and_none_at_it) {
  car_truck_e* t = add_truck(in_the_air);
  t->speed_limiter = true;
  t->speed_limit = 10.0f;
  struct case_t {
    float speed_ms;
    float throttle;
  } cases[] = {{9.9f, 1.0f}, {10.0f, 0.0f}, {25.0f, 0.0f}, {0.0f, 1.0f}};
  for (const case_t& c : cases) {
    t->throttle = 0.5f;
    t->motion()->linear_velocity = {0.0f, 0.0f, -100.0f * c.speed_ms};
    t->update_drivetrain();
    EXPECT_FLOAT_EQ(t->throttle, c.throttle) << c.speed_ms << " m/s";
  }
}

// The drag, in neutral: a quarter of the design's coefficients (5.4257 and 100), so that an empty
// truck rolling free at 90 km/h slows at about 0.5 m/s^2 (it slowed at 2, as hard as a light
// touch of the brakes).
TEST_F(truck_world, drag_grows_with_the_speed_and_off_the_road_surface) {
  car_truck_e* t = add_truck(in_the_air);
  t->engine_state = engine_off;
  t->gear = -1;
  t->wheels_on_ground = 4;
  struct case_t {
    int off_road;  // wheels on other ground than the road surface
    float force;   // at 20 m/s: -(s^2 x 1.3564 + s x 25 x (1 + 1.5 x off_road)) x 100
  } cases[] = {{0, (400.0f * 5.4257f + 2000.0f) * 25.0f},
               {4, (400.0f * 5.4257f + 2000.0f * 7.0f) * 25.0f}};
  for (const case_t& c : cases) {
    for (int i = 0; i < 4; ++i) t->ground_material[i] = i < c.off_road ? 0 : car_material_road;
    t->motion()->linear_velocity = {0.0f, 0.0f, -2000.0f};
    t->update_drivetrain();
    EXPECT_NEAR(t->drive_force.z, c.force, 1.0f) << c.off_road << " wheels off the road";
    EXPECT_FLOAT_EQ(t->speed, 2000.0f);
    EXPECT_FLOAT_EQ(t->speed_ms, 20.0f);
  }
  EXPECT_NEAR(t->get_speed_mph(), 20.0f * 2.2369363f, 1e-3f);
}

// Off the throttle with a gear in, the engine holds the truck back along its heading with a
// quarter of its torque through the gear (engine braking), never more than stops it within the
// frame (the drag aside); in neutral, during a shift, on the throttle or with two wheels in the
// air, it does not.
TEST_F(truck_world, engine_braking_holds_back_a_truck_in_gear_off_the_throttle) {
  car_truck_e* t = add_truck(in_the_air);
  t->automatic_transmission = false;
  t->engine_state = engine_running;
  t->forward_axis = {0.0f, 0.0f, -1.0f};
  for (int32_t& m : t->ground_material) m = car_material_road;
  struct case_t {
    const char* what;
    int32_t gear;
    float throttle;
    uint8_t wheels;
    bool shifting;
    float vz;       // cm/s, forward is -z
    float holding;  // the share of the full engine braking that holds it back: 0 none
  } cases[] = {
      {"rolling forward in gear 1", 1, 0.0f, 4, false, -300.0f, 1.0f},
      {"backing in reverse", 0, 0.0f, 4, false, 300.0f, 1.0f},
      {"on the throttle", 1, 1.0f, 4, false, -300.0f, 0.0f},
      {"in neutral", -1, 0.0f, 4, false, -300.0f, 0.0f},
      {"shifting", 1, 0.0f, 4, true, -300.0f, 0.0f},
      {"two wheels on the ground", 1, 0.0f, 2, false, -300.0f, 0.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    t->gear = c.gear;
    t->current_ratio = t->gear_ratios[c.gear > 0 ? c.gear : 0];
    t->throttle = c.throttle;
    t->wheels_on_ground = c.wheels;
    t->shift_running = c.shifting;
    t->engine_speed = 1000;
    t->motion()->linear_velocity = {0.0f, 0.0f, c.vz};
    const float full = t->get_torque(t->engine_speed) * car_truck_e::engine_brake_share *
                       t->drive_efficiency * t->current_ratio * car_truck_e::drive_factor * 100.0f;
    t->update_drivetrain();
    const float speed = std::fabs(c.vz) * 0.01f;
    const float drag = (speed * speed * t->drag_quadratic + speed * t->drag_linear) * 100.0f;
    const float along = -t->drive_force.z * (c.vz < 0.0f ? -1.0f : 1.0f) - drag;
    if (c.throttle > 0.0f) {
      EXPECT_LT(along, 0.0f) << "the drive pushes on";
    } else {
      EXPECT_NEAR(along, full * c.holding, 1.0f) << "against the travel";
    }
  }
  // Slow, the engine holds no more than stops the truck in the frame.
  t->shift_running = false;
  t->gear = 1;
  t->current_ratio = t->gear_ratios[1];
  t->throttle = 0.0f;
  t->wheels_on_ground = 4;
  t->motion()->linear_velocity = {0.0f, 0.0f, -1.0f};
  t->update_drivetrain();
  EXPECT_LE(t->drive_force.z, t->mass * 1.0f / 0.02f + 100.0f) << "1 cm/s stopped in 0.02 s";
  EXPECT_GT(t->drive_force.z, 0.0f);
}

TEST_F(truck_world, rolling_against_the_gear_stops_the_truck_and_neutral_lets_it_roll) {
  car_truck_e* t = add_resting_truck();
  t->automatic_transmission = false;
  struct case_t {
    const char* what;
    int32_t gear;
    float vz;  // forward is -z
    bool stopped;
  } cases[] = {{"backwards in gear 1", 1, 50.0f, true},
               {"forwards in gear 1", 1, -50.0f, false},
               {"forwards in reverse", 0, -50.0f, true},
               {"backwards in reverse", 0, 50.0f, false},
               {"backwards in neutral", -1, 50.0f, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    t->gear = c.gear;
    t->motion()->linear_velocity = {0.0f, 0.0f, c.vz};
    t->update_drivetrain();
    EXPECT_EQ(t->motion()->linear_velocity.z == 0.0f, c.stopped);
  }
  // Rolling back in a frame: the handler after the frame's physics stops it dead.
  t->gear = 1;
  t->motion()->linear_velocity = {0.0f, 0.0f, 50.0f};
  run_trucks(1, 0.02);
  EXPECT_EQ(t->motion()->linear_velocity.z, 0.0f);
}

TEST_F(truck_world, a_shift_runs_in_neutral_for_its_delay_then_engages_the_next_ratio) {
  car_truck_e* t = add_truck(in_the_air);
  t->automatic_transmission = false;
  t->engine_state = engine_running;
  t->gear = 2;
  t->current_ratio = t->gear_ratios[2];
  // Rolling 11.5 cm a frame: the wheels turn at about 100 rpm.
  const auto roll = [&] {
    t->last_position = t->geometry->position() + vec_t{0.0f, 0.0f, 11.5f};
    t->handler();
  };
  t->shift_up(true);
  EXPECT_EQ(t->gear, -1);
  EXPECT_TRUE(t->shift_running);
  t->shift_up(true);  // a second start while it runs changes nothing
  EXPECT_EQ(t->target_gear, 2);
  int frames = 0;
  while (t->gear == -1 && frames < 100) {
    roll();
    ++frames;
    if (t->gear == -1) {
      EXPECT_EQ(t->engine_speed, 0) << "frame " << frames;
    }
  }
  EXPECT_NEAR(frames, 25, 1) << "0.5 s of 0.02 s frames, completed once the timer is below 0";
  EXPECT_EQ(t->gear, 3);
  EXPECT_FLOAT_EQ(t->current_ratio, t->gear_ratios[3]);
  roll();
  EXPECT_NEAR(t->engine_speed, t->wheel_speed * t->gear_ratios[3] * 3.42f, 1.0f)
      << "the engine speed jumps to the new ratio";
  EXPECT_GT(t->wheel_speed, 95);

  // Down from gear 1 engages reverse; nothing shifts with the engine off.
  t->gear = 1;
  t->shift_down(true);
  t->shift_down(false);
  EXPECT_EQ(t->gear, 0);
  EXPECT_FLOAT_EQ(t->current_ratio, t->gear_ratios[0]);
  t->engine_state = engine_off;
  t->shift_up(true);
  EXPECT_EQ(t->gear, 0);
  EXPECT_FALSE(t->shift_running);
}

TEST_F(truck_world, an_automatic_truck_in_gear_5_below_500_rpm_lands_in_gear_2_after_one_delay) {
  car_truck_e* t = add_truck(in_the_air);
  t->engine_state = engine_running;
  t->gear = 5;
  std::vector<int32_t> gears;
  for (int frame = 0; frame < 30 && gears.size() < 2; ++frame) {
    t->handler();
    if (gears.empty() || gears.back() != t->gear) gears.push_back(t->gear);
  }
  EXPECT_EQ(gears, (std::vector<int32_t>{-1, 2}));
}

TEST_F(truck_world, the_automatic_gearbox_shifts_up_above_3000_rpm_below_the_top_gear) {
  car_truck_e* t = add_truck(in_the_air);
  t->engine_state = engine_running;
  struct case_t {
    int32_t gear;
    uint16_t wheel_speed;
    bool up;
  } cases[] = {{1, 110, true}, {1, 100, false}, {6, 1000, false}, {0, 110, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "gear " << c.gear << ", wheels " << c.wheel_speed);
    t->shift_running = false;
    t->gear = c.gear;
    t->current_ratio = t->gear_ratios[c.gear];
    t->wheel_speed = c.wheel_speed;
    t->update_drivetrain();
    EXPECT_EQ(t->shift_running && t->shifting_up, c.up);
    EXPECT_LE(t->engine_speed, 3000) << "capped at the end of the step";
  }
}

TEST_F(truck_world, exhaust_smoke_runs_between_2700_and_6000_rpm_from_one_or_both_pipes) {
  car_truck_e* t = add_truck(in_the_air);
  recording_smoke_e& left = add_smoke(*t, car_smoke_exhaust);
  recording_smoke_e& right = add_smoke(*t, car_smoke_exhaust + 1);
  t->automatic_transmission = false;
  t->current_ratio = 1.0f;
  struct case_t {
    uint16_t wheel_speed;  // x 3.42 = rpm
    bool single;
    bool left_on, right_on;
  } cases[] = {{1000, false, true, true},   // 3420
               {700, false, false, false},  // 2394
               {1000, true, true, false},
               {1800, false, false, false}};  // 6156
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wheel_speed * 3.42 << " rpm");
    t->single_pipe = c.single;
    t->wheel_speed = c.wheel_speed;
    t->update_drivetrain();
    EXPECT_EQ(left.active, c.left_on);
    EXPECT_EQ(right.active, c.right_on);
  }
}

TEST_F(truck_world, torque_is_the_table_interpolated_and_never_read_past_its_last_point) {
  car_truck_e* t = add_truck(in_the_air);
  t->set_torque_peak(500.0f);  // power 0
  EXPECT_EQ(t->torque[30], 125);
  EXPECT_EQ(t->torque[0], 23);
  t->set_torque_peak(5500.0f);
  EXPECT_EQ(t->torque[30], 1375);
  for (int j = 0; j < truck_torque_points; ++j) t->torque[j] = static_cast<uint16_t>(100 + j);
  t->damage = 0.25f;
  struct case_t {
    int rpm;
    float value;
  } cases[] = {
      {2950, 0.75f * (129.0f + 130.0f) / 2.0f},
      {3000, 0.75f * 130.0f},
      {0, 0.75f * 100.0f},
      {5850, 0.75f * 158.5f},
      {5950, 0.75f * 159.0f},  // the last point has no neighbour: its own value
      {6050, 0.75f * 159.0f},
      {6099, 0.75f * 159.0f},
      {6100, 1.0f},
      {9000, 1.0f},
      {-50, 0.75f * 100.0f},
  };
  for (const case_t& c : cases) EXPECT_FLOAT_EQ(t->get_torque(c.rpm), c.value) << c.rpm << " rpm";
}

TEST_F(truck_world, recover_puts_truck_and_trailer_three_trail_points_back_and_refills_the_trail) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, resting_height, 0.0f});
  car_truck_e* trailer = add_truck(in_the_air);
  trailer->is_trailer = true;
  t->trailer = trailer->item;
  for (int i = 0; i < truck_trail_points; ++i) {
    t->trail_positions[i] = {-750.0f, 300.0f, static_cast<float>(-40 * i)};
    t->trail_orientations[i] = quat_t::identity();
    t->trailer_trail_positions[i] = {5000.0f + 100.0f * static_cast<float>(i), 1000.0f, 0.0f};
    t->trailer_trail_orientations[i] = quat_t::identity();
  }
  t->trail_newest = 1;  // three back: point 13
  t->motion()->linear_velocity = {0.0f, 0.0f, -500.0f};
  t->recover();
  const vec_t p = t->geometry->position();
  EXPECT_FLOAT_EQ(p.x, -750.0f);
  EXPECT_FLOAT_EQ(p.z, -520.0f);
  EXPECT_NEAR(p.y, 25.0f + 80.0f, 6.0f) << "landed: its box on the floor, 80 above";
  EXPECT_EQ(t->motion()->linear_velocity, (vec_t{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(trailer->geometry->position(), (vec_t{6300.0f, 1000.0f, 0.0f}));
  for (int i = 0; i < truck_trail_points; ++i) {
    EXPECT_EQ(t->trail_positions[i], p) << i;
    EXPECT_EQ(t->trailer_trail_positions[i], (vec_t{6300.0f, 1000.0f, 0.0f})) << i;
  }
  t->trailer = nullptr;
}

TEST_F(truck_world, repair_lowers_every_dent_wheel_and_the_damage_and_frees_the_wheels) {
  recording_economy_e& economy = add_economy();
  car_truck_e* t = add_truck(in_the_air);
  recording_smoke_e& smoke = add_smoke(*t, car_smoke_damage);
  smoke.active = true;
  t->deform_count = 2;
  t->deform[0].amount = 0.5f;
  t->deform[1].amount = 0.1f;
  t->wheel_damage[0].damage = 1.0f;
  t->wheel_damage[7].damage = 0.2f;
  t->wheel_damage[8].damage = 0.5f;  // beyond the first eight
  t->damage = 0.9f;
  t->wheels_locked = true;
  t->repair(0.3f);
  EXPECT_FLOAT_EQ(t->deform[0].amount, 0.2f);
  EXPECT_FLOAT_EQ(t->deform[1].amount, 0.0f);
  EXPECT_FLOAT_EQ(t->wheel_damage[0].damage, 0.7f);
  EXPECT_FLOAT_EQ(t->wheel_damage[7].damage, 0.0f);
  EXPECT_FLOAT_EQ(t->wheel_damage[8].damage, 0.5f);
  EXPECT_FLOAT_EQ(t->damage, 0.6f);
  ASSERT_EQ(economy.damage_shown.size(), 1u);
  EXPECT_FLOAT_EQ(economy.damage_shown[0], 0.6f);
  EXPECT_FALSE(t->wheels_locked);
  EXPECT_FALSE(smoke.active) << "below 0.8 the damage smoke stops";
}

TEST_F(truck_world, the_truck_build_property_holds_at_most_1024_characters) {
  car_truck_e* t = add_truck(in_the_air);
  const std::string longest(1024, 'a');
  EXPECT_TRUE(evalue_set(t, "truck_build", longest.c_str()));
  EXPECT_EQ(std::string(t->truck_build), longest);
  host::log_clear();
  EXPECT_FALSE(evalue_set(t, "truck_build", (longest + "b").c_str()));
  EXPECT_EQ(std::string(t->truck_build), longest) << "kept";
  EXPECT_EQ(session_util::error_count("property truck_build"), 1) << "refused with a log line";
  EXPECT_TRUE(evalue_set(t, "position", "1 2 3")) << "the table goes on with object_e's";
}

TEST_F(truck_world, paint_and_fuel_accessors) {
  car_truck_e* t = add_truck(in_the_air);
  t->paint_alpha = 40.0f;
  t->set_color(0x7f123456u);
  EXPECT_EQ(t->paint_colour, 0x123456u);
  EXPECT_FLOAT_EQ(t->paint_alpha, 255.0f);
  t->set_fuel(12.5f);
  float tank = 0.0f, fuel = 0.0f;
  t->get_fuel(tank, fuel);
  EXPECT_FLOAT_EQ(tank, 400.0f);
  EXPECT_FLOAT_EQ(fuel, 12.5f);
  vec_t at{};
  t->get_position(at);
  EXPECT_EQ(at, in_the_air);
}

}  // namespace
}  // namespace vehicle_test
