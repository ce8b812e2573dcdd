// What the player's truck ("actors.car") offers the session commands, the economy, the game
// controller, the world and the screens: its pose and build, fuel and damage, its trailer, its save
// block, the controls page's settings, its camera and the emergency call. Positions are in cm, the
// vehicle's forward axis is -z.
#pragma once
#include <cstdint>

#include "engine/math.h"

// "actors.car", the player's truck: what the session commands, the economy, the game controller
// and the world call of it. Positions are in cm, the vehicle's forward axis is -z.
class player_truck_services_t {
 public:
  // Shows a localisation key as the HUD's pager line; with sound, plays the pager sound too.
  virtual void show_message(const char* text, bool sound) = 0;
  // Opens the ticket window for an offence code (120 hit traffic, 130 speeding, 150 wrong side,
  // 160 no lights, 180 weigh station) and charges the fine: the amount for 180, else 1000 (amount
  // -1: the standard fine). Ignored while a ticket window is open.
  virtual void show_ticket(uint8_t code, int32_t amount) = 0;

  // Pose of the truck's body.
  virtual void get_position(vec_t& out) = 0;
  virtual void get_orientation(quat_t& out) = 0;
  // Builds the truck from a make and 64 accessory names (empty names skipped).
  virtual void build(const char* make, const char (*accessories)[32]) = 0;
  // Paint colour, 24-bit RGB (the top byte is dropped).
  virtual void set_color(uint32_t colour) = 0;
  // Puts the truck at the game controller's start pose and lands it.
  virtual void move_to_start() = 0;
  // Teleports the body (orientation normalised) and re-files its geometry.
  virtual void set_pose(const vec_t& position, const quat_t& orientation) = 0;
  // Lands the truck on what lies below it; false when that is another vehicle (or, in mode 0, the
  // player's truck).
  virtual bool drop_to_ground(int32_t mode) = 0;

  // Tank capacity and fuel level (litres).
  virtual void get_fuel(float& tank, float& fuel) = 0;
  virtual void set_fuel(float fuel) = 0;
  // Damage 0 (intact) .. 1.
  virtual float get_damage() = 0;

  // The coupled trailer: whether there is one, its job (-1 none), damage (0 without a trailer),
  // position and orientation (outputs unchanged without a trailer). begin_reattach retries the
  // coupling for 2 s after a saved game placed the trailer.
  virtual bool has_trailer() = 0;
  virtual int32_t get_trailer_job() = 0;
  virtual void get_trailer_damage(float& out) = 0;
  virtual void get_trailer_position(vec_t& out) = 0;
  virtual void get_trailer_orientation(quat_t& out) = 0;
  virtual void begin_reattach() = 0;

  // The truck's 248-byte block of the economy's save section (dents, damage, pending offence):
  // the sum of the byte counts written or read.
  virtual int32_t save_state(int file) = 0;
  virtual int32_t load_state(int file) = 0;

  // The weather's precipitation on the windscreen this frame: positive rain, negative snow, 0
  // none; and whether the truck stands under a no-weather area.
  virtual void set_rain_amount(float amount) = 0;
  virtual void set_sheltered(bool sheltered) = 0;

 protected:
  ~player_truck_services_t() = default;
};

// "actors.car", the player's truck: what the controls page calls of it.
class player_controls_services_t {
 public:
  // Takes the control console variables over (after the options changed them).
  virtual void apply_control_settings() = 0;
  // Parks the wipers at rest (automatic wipers switched off).
  virtual void park_wipers() = 0;

 protected:
  ~player_controls_services_t() = default;
};

// The rear-view mirror ("ui.comp.mirror") writes the camera mode of its type into the player
// truck's camera-mode byte for its pass and lets the world process draw its secondary view from
// the truck's transform, with the mirror pass flag raised.
constexpr uint8_t mirror_camera_centre = 12;
constexpr uint8_t mirror_camera_left = 13;
constexpr uint8_t mirror_camera_right = 14;
constexpr uint8_t mirror_camera_trucker = 15;

// The player truck's active camera, the byte that chooses the view drawn from the avatar.
class truck_camera_services_t {
 public:
  virtual uint8_t view_camera_mode() = 0;
  virtual void set_view_camera_mode(uint8_t mode) = 0;

 protected:
  ~truck_camera_services_t() = default;
};

// The player's truck answering an emergency call: fuel, road, repairs and the call's price.
class emergency_call_services_t {
 public:
  virtual void call_911() = 0;

 protected:
  ~emergency_call_services_t() = default;
};
