// car_truck_e: the drivable truck, a car_phys_e vehicle with an engine (torque table), a gearbox
// with delayed automatic or manual shifting, a fuel tank, exhaust smoke, a trail of past poses to
// recover to, repairs, and the property "truck_build". Its drivers (the player's controls, the
// police AI) write the throttle, brake and steering inputs of car_phys_e and call the gear
// operations; the handler turns them into a drive force every frame (vehicles/drivetrain.cpp).
//
// Units: the engine speed in rpm (0 to 3000 after each step), the truck's speed in cm/s (speed)
// and m/s (car_phys_e::speed_ms), fuel in per cent of the tank, delays in seconds. Engine states: 1 off (also
// after running dry), 4 running; the driver classes use the others.
//
// Built from a make and its accessories by the build (vehicles/truck_build.cpp, which fills the
// torque table, the ratios, the tank, the models, the chassis points and the cabin's dents); a
// truck assembled in code sets those fields and calls set_torque_peak, set_base_points and
// build_collision_geometry itself.
//
// Accessories: "/makes/truck/<make>/acc/<accessory>/!desc.def" with its models, shaders and
// sounds in the same folder (shaders also from "/makes/truck/<make>/acc/shared/"). Make and
// accessory names are plain names (vehicles/truck_accessory.h); others are refused with a log
// line, as is an accessory beyond the 64 model records.
#pragma once
#include <cstdint>

#include "vehicles/car_phys.h"

struct snd_t;
class def_obj_t;

constexpr int truck_torque_points = 60;  // steps of 100 rpm
constexpr int truck_gear_max = 20;       // ratio 0 reverse, 1 to 19 forward
constexpr int truck_trail_points = 15;
constexpr int truck_build_size = 1025;  // "truck_build": at most 1024 characters
constexpr int truck_make_size = 64;
constexpr int truck_collision_sounds = 4;
constexpr int truck_accessory_count = 64;       // accessory names given to a build
constexpr int truck_accessory_name_input = 32;  // each a fixed field of 32 characters
constexpr int truck_accessory_name_size = 20;   // names kept per model record (19 characters)
constexpr int truck_shader_list_size = 512;     // the interior's shader lists

// Bones and parts the build finds on the interior (cockpit) and the cabin model: -1 when missing.
struct truck_interior_t {
  int32_t wiper_bones[2] = {-1, -1};
  int32_t steering_bone = -1;
  int32_t rpm_bone = -1;
  int32_t mph_bone = -1;
  int32_t cruise_bone = -1;
  int32_t brake_bone = -1;
  int32_t fuel_bone = -1;
  int32_t left_lamp_part = -1;   // "dl"
  int32_t right_lamp_part = -1;  // "dr"
  int32_t radar_lamp_part = -1;  // "d"
  char light_shader[truck_shader_list_size] = {};
  char no_light_shader[truck_shader_list_size] = {};
  char folder[truck_accessory_name_input] = {};  // the interior accessory's name: its folder
};

struct truck_cabin_t {
  vec_t damage_smoke_point{};  // vehicle frame (bone "d" plus the cabin record's offset)
  vec_t blinker_points[2] = {};
  vec_t side_camera_point{};
  vec_t roof_camera_point{};
  int32_t wiper_bones[2] = {-1, -1};  // kept only when both exist
  int32_t left_lamp_part = -1;        // "dl"
  int32_t right_lamp_part = -1;       // "dr"
  int32_t radar_lamp_part = -1;       // "d"
  int32_t paint_part = -1;            // "cabin"
};

// The sounds a build loads from the cabin accessory for the player's truck (null when missing).
struct truck_cabin_sounds_t {
  snd_t* engine_start = nullptr;
  snd_t* engine_stop = nullptr;
  snd_t* horn = nullptr;
  snd_t* wiper_up = nullptr;
  snd_t* wiper_down = nullptr;
};

constexpr int32_t engine_off = 1;
constexpr int32_t engine_running = 4;

// Deletes a sound of a truck when there is one and forgets it.
void truck_sound_delete(snd_t*& sound);

class car_truck_e : public car_phys_e {
 public:
  // The drive force of a unit of torque and ratio: a quarter of the design's 171 / 17, as the
  // drag is a quarter of the design's (car_phys.h). The engine speed grows with the gear ratio
  // as the force does, so a first gear that turns the engine to its limit at 18 km/h pushes five
  // times as hard as a top gear that does at 90; with the design's drag the top gear had to push
  // at 2 m/s^2 and the first gear at 10. Now an empty truck's top gear pushes at under 1 m/s^2.
  static constexpr float drive_factor = 171.0f / 17.0f * 0.25f;
  // The most drive force the driven wheels pass to the road, per unit of the vehicle's mass
  // (cm/s^2): a quarter of g. An empty truck in its first gears spins no faster than that; a
  // loaded rig, whose load presses the wheels down, is held back by its engine instead.
  static constexpr float traction_limit = 0.25f * 981.0f;
  // Off the throttle with a gear in, the engine holds the truck back with this share of its
  // torque at the engine speed (engine braking).
  static constexpr float engine_brake_share = 0.25f;
  static constexpr uint16_t engine_speed_limit = 3000;
  // A shift into reverse is refused while the truck rolls forward faster than this (cm/s).
  static constexpr float reverse_shift_speed = 100.0f;

  car_truck_e();
  ~car_truck_e() override;

  // "truck_build", then object_e's properties.
  static const evalue_def_t evalue_table;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  const level_list_t* get_init_list() override;
  // Listener: the ground model's step, then the drive force of the last drive-train step, so
  // that each piece of a frame is driven for its own time whatever the frame time.
  void pre_step() override;

  // Builds the truck from a make and 64 accessory names of up to 31 characters (empty names are
  // skipped): frees the old models, loads each accessory, dents the cabin by its deformation
  // records, rebuilds the collision shape where the old one stood and fills the torque table
  // from the power. A make or accessory name that is no plain name is refused with a log line.
  virtual void build(const char* make_name, const char (*accessories)[truck_accessory_name_input]);
  // Reads and applies one accessory; nothing (logged) when its definition cannot be loaded.
  void load_accessory(const char* make_name, const char* accessory);
  // On the interior model only the cockpit parts and the interior parts of the model records
  // stay visible.
  void show_interior_parts();
  // The four collision sounds and the scratch sound (volume 0.6); loaded again, the old ones go.
  void load_collision_sounds();
  // Deletes every sound of the truck (engine, shift, collision, scratch and the cabin's).
  void release_sounds();

  // World position of the origin of the collision geometry: where a trailer couples.
  void get_hitch_point(vec_t& out) override;

  // Gear changes: with start a shift begins (neutral for the shift delay); without, the running
  // shift completes. Nothing while the engine is not running, and no shift from gear 1 down into
  // reverse while the truck rolls forward faster than reverse_shift_speed.
  void shift_up(bool start);
  void shift_down(bool start);
  // Speed along the truck's forward axis, cm/s (negative rolling back).
  float forward_speed() const;
  // Torque at an engine speed: the table interpolated between its points of 100 rpm, scaled by
  // (1 - damage); 1.0 above 6099 rpm.
  float get_torque(int rpm) const;
  // The engine, the gearbox and the drag: one step of the drive train (once per frame; it sets
  // the drive force that the physics pieces apply).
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
  vec_t drive_force{};  // last force of the drive train, world frame; applied in every piece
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
  // Filled by the build.
  char accessory_names[car_model_max][truck_accessory_name_size] = {};  // per model record
  truck_interior_t interior;
  truck_cabin_t cabin;
  truck_cabin_sounds_t cabin_sounds;

 private:
  // The kinds of accessory (vehicles/truck_build.cpp).
  void load_wheels(const char* make_name, const char* accessory, const def_obj_t& def);
  void load_interior(const char* make_name, const char* accessory, const def_obj_t& def);
  void load_base(const char* make_name, const char* accessory, const def_obj_t& def);
  void load_pipes(int record);
  void load_paint(const char* make_name, const char* accessory, const def_obj_t& def);
  void load_cabin(const char* make_name, const char* accessory, const def_obj_t& def, int record);
  void load_lights(const char* make_name, const char* accessory, const def_obj_t& def, int record);
  // The name kept for a model record (cut to 19 characters with a log line).
  void keep_accessory_name(int record, const char* accessory);

  // The ratio of a gear; gears outside the table have none.
  float ratio_of(int32_t gear_index) const;
  void play_shift_sound();
  // Starts a delayed shift unless one runs: the gear is kept as the target, neutral meanwhile.
  void begin_shift(bool up);
  void set_exhaust(bool on);
};
