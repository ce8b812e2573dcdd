// car_truck_e: the drivable truck, a car_phys_e vehicle with an engine (torque table), a gearbox
// with delayed automatic or manual shifting, a fuel tank, exhaust smoke, a trail of past poses to
// recover to, repairs, and the property "truck_build". Its drivers (the player's controls, the
// police AI) write the throttle, brake and steering inputs of car_phys_e and call the gear
// operations; the handler turns them into a drive force every frame (vehicles/drivetrain.cpp).
//
// Units: the engine speed in rpm (0 to 3000 after each step), the truck's speed in cm/s (speed)
// and m/s (car_phys_e::speed_ms), fuel in litres, delays in seconds. Engine states: 1 off (also
// after running dry), 4 running; the driver classes use the others.
//
// Built from a make and its accessories by the build (which fills the torque table, the ratios,
// the tank, the models and the chassis points); a truck assembled in code sets those fields and
// calls set_torque_peak, set_base_points and build_collision_geometry itself.
#pragma once
#include <cstdint>

#include "vehicles/car_phys.h"

struct snd_t;

constexpr int truck_torque_points = 60;  // steps of 100 rpm
constexpr int truck_gear_max = 20;       // ratio 0 reverse, 1 to 19 forward
constexpr int truck_trail_points = 15;
constexpr int truck_build_size = 1025;  // "truck_build": at most 1024 characters
constexpr int truck_make_size = 64;
constexpr int truck_collision_sounds = 4;

constexpr int32_t engine_off = 1;
constexpr int32_t engine_running = 4;

class car_truck_e : public car_phys_e {
 public:
  static constexpr float drive_factor = 171.0f / 17.0f;
  static constexpr uint16_t engine_speed_limit = 3000;

  car_truck_e();
  ~car_truck_e() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  const level_list_t* get_init_list() override;

  // World position of the origin of the collision geometry: where a trailer couples.
  void get_hitch_point(vec_t& out) override;

  // Gear changes: with start a shift begins (neutral for the shift delay); without, the running
  // shift completes. Nothing while the engine is not running.
  void shift_up(bool start);
  void shift_down(bool start);
  // Torque at an engine speed: the table interpolated between its points of 100 rpm, scaled by
  // (1 - damage); 1.0 above 6099 rpm.
  float get_torque(int rpm) const;
  // The engine, the gearbox and the drag: one step of the drive train.
  void update_drivetrain();
  // Back three trail points (with a coupled trailer), landed; both trails start over there.
  void recover();
  // Dents, the first eight wheels and the damage lowered by amount; wheels no longer locked.
  void repair(float amount);
  // Paint colour (24-bit RGB; the top byte dropped), drawn opaque.
  void set_color(uint32_t colour);
  void get_fuel(float& tank_out, float& fuel_out) const;
  void set_fuel(float value) { fuel = value; }
  void get_position(vec_t& out) const;
  float get_speed() const { return speed; }
  float get_speed_mph() const;

  // The torque table of a peak torque: t[j] = (peak - 0.45 (j - 30)^2) / 4, highest at 3000 rpm.
  void set_torque_peak(float peak);
  // Skid factors from "/defs/materials/materials.def" and the five smoke emitters (init level 0).
  void load_skid_materials();
  void spawn_smoke();

  // --- fields ---
  uint16_t torque[truck_torque_points] = {};
  float gear_ratios[truck_gear_max] = {};
  uint8_t gear_count = 0;
  vec_t interior_offset{};
  vec_t drive_force{};  // last force of the drive train, world frame
  float current_ratio = 0.0f;
  float drive_efficiency = 0.7f;
  int32_t target_gear = 0;
  float shift_timer = 0.0f;
  float shift_delay = 0.0f;
  bool shift_running = false;
  bool shifting_up = false;
  uint16_t engine_speed = 0;  // rpm
  char truck_build[truck_build_size] = {};
  float brake_pressure = 0.0f;
  float speed = 0.0f;  // cm/s
  int32_t engine_state = engine_off;
  float fuel = 100.0f;
  float tank = 0.0f;
  float consumption = 1.0f;
  snd_t* engine_sound = nullptr;
  snd_t* shift_sound = nullptr;
  snd_t* collision_sounds[truck_collision_sounds] = {};
  snd_t* scratch_sound = nullptr;
  bool single_pipe = false;
  vec_t trail_positions[truck_trail_points] = {};
  quat_t trail_orientations[truck_trail_points] = {};
  vec_t trailer_trail_positions[truck_trail_points] = {};
  quat_t trailer_trail_orientations[truck_trail_points] = {};
  int32_t trail_newest = 0;
  bool speed_limiter = false;
  float speed_limit = 0.0f;  // m/s
  char make[truck_make_size] = {};
  float engine_power = 0.0f;  // percent, at most 100
  bool police = false;
  bool automatic_blinkers = true;
  bool automatic_transmission = true;

 private:
  // The ratio of a gear; gears outside the table have none.
  float ratio_of(int32_t gear_index) const;
  void play_shift_sound();
  // Starts a delayed shift unless one runs: the gear is kept as the target, neutral meanwhile.
  void begin_shift(bool up);
  void set_exhaust(bool on);
};
