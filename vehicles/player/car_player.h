// car_player_e ("actors.car"): the player's truck, the avatar of a game session. On top of the
// drivable truck it keeps the HUD and job HUD windows, the truck's sounds and pager, the two
// windscreen-drop batches of the cabin view, the damage that impacts above 5 m/s do, and the
// once-per-frame step of the traffic; its handler runs the frame's work in a fixed order of 22
// steps (vehicles/player/player_handler.cpp), of which the controls, cockpit, lights, wipers,
// trail, tracks, offences, force feedback, radar and voice menu are named calls that their own
// pieces fill (vehicles/player/player_waiting.cpp).
//
// Services: the player_truck_services_t of frame/neighbours.h (the session commands, the economy,
// the game controller) and the station_truck_t of the game controller's stations.
//
// Life: constructed by the avatar script "/scripts/game/car_actor.esc"; init level -1 makes the
// drops and gives the session's physics the world's collide callback by owner groups; level 10
// opens the HUD windows (held by the bridge and by the truck), loads the sounds and shows the
// mirror views by the details level; the economy (or its stand-in) builds it and puts it at the
// start. Destroy level 0 frees every sound, drop and window reference it holds.
//
// Units: centimetres, seconds; speeds in m/s (car_phys_e::speed_ms) unless said otherwise.
#pragma once
#include <cstdint>

#include "frame/neighbours.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/car_truck.h"

class screen_drops_t;
class ui_view_t;

constexpr int32_t engine_starting = 3;
constexpr int32_t engine_stopping = 6;

// Camera modes the truck's own work looks at.
constexpr uint8_t camera_flying = 1;
constexpr uint8_t camera_cabin = 4;
constexpr uint8_t camera_chase = 6;
constexpr uint8_t camera_none = 9;
constexpr uint8_t camera_inner_mirror = 12;

// HUD views the truck shows and hides.
constexpr int hud_view_left_mirror = 510;
constexpr int hud_view_centre_mirror = 500;
constexpr int hud_view_right_mirror = 520;
constexpr int hud_view_driver_panel = 530;

// The sounds of the player's truck beyond the build's (null when a file could not be loaded).
struct player_sounds_t {
  snd_t* cabin_rain[2] = {};
  snd_t* outside_rain[2] = {};
  snd_t* parking_brake_set = nullptr;
  snd_t* parking_brake_release = nullptr;
  snd_t* reverse_signal = nullptr;
  snd_t* trailer_attach = nullptr;
  snd_t* trailer_detach = nullptr;
  snd_t* jake_brake = nullptr;
  snd_t* air_brake = nullptr;
  snd_t* click = nullptr;
  snd_t* radar = nullptr;
  snd_t* pager = nullptr;  // made at its first use
};

class car_player_e : public car_truck_e,
                     public player_truck_services_t,
                     public station_truck_t,
                     public truck_camera_services_t {
 public:
  // The active camera (the rear-view mirrors swap it for their pass).
  uint8_t get_camera_mode() override { return camera_mode; }
  void set_camera_mode(uint8_t mode) override { camera_mode = mode; }

  static constexpr float impact_speed = 5.0f;      // m/s: faster impacts damage
  static constexpr float scrape_speed = 2.0f;      // m/s: faster scrapes sound
  static constexpr float impact_sound_gap = 2.0f;  // s between counted impacts
  static constexpr float impact_damage = 0.05f;
  static constexpr float trailer_impact_damage = 0.025f;
  static constexpr float wreck_damage = 0.8f;
  static constexpr float player_mass = 3000.0f;
  static constexpr int drops_per_wiper = 350;

  car_player_e();
  ~car_player_e() override;

  const char* get_class_name() { return "actors.car"; }

  // Entity operations.
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  // The view of the camera mode.
  void get_transform(mat_sq_t& world, mat_sq_t& inverse) override;

  // Listener: the traffic's step once per frame, then the ground model.
  void pre_step() override;
  // Collision sound, damage and the wreck message, then the dents of car_phys_e.
  void take_impact(const vclip_contact_t& contact, cd_geo_t* hit_geo, uint32_t hit_id) override;

  // Vehicle slots.
  bool drop_to_ground(int32_t mode) override;
  void build_collision_geometry(int32_t coupled) override;
  // The truck's build, then both drop batches at the interior's wiper bones.
  void build(const char* make_name, const char (*accessories)[truck_accessory_name_input]) override;
  // The driving controls. WAITING(vehicles): the controls fill it.
  virtual void process_controls();

  // The pager line (with sound: the pager sound too).
  void show_message(const char* text, bool sound) override;
  void show_trailer_lost();
  // HUD view 520 (the right mirror): hidden, or shown when mirror bit 1 is set.
  void show_hud(bool show);
  // The engine sound's volume ramps and rate for this frame.
  void update_engine_sound(float dt);

  // player_truck_services_t.
  void show_ticket(uint8_t code, int32_t amount) override;
  void get_position(vec_t& out) override { car_truck_e::get_position(out); }
  void get_orientation(quat_t& out) override;
  void set_color(uint32_t colour) override { car_truck_e::set_color(colour); }
  void move_to_start() override { car_phys_e::move_to_start(); }
  void set_pose(const vec_t& position, const quat_t& orientation) override;
  void get_fuel(float& tank_out, float& fuel_out) override {
    car_truck_e::get_fuel(tank_out, fuel_out);
  }
  void set_fuel(float value) override { car_truck_e::set_fuel(value); }
  float get_damage() override { return damage; }
  bool has_trailer() override { return trailer != nullptr; }
  int32_t get_trailer_job() override;
  void get_trailer_damage(float& out) override;
  void get_trailer_position(vec_t& out) override;
  void get_trailer_orientation(quat_t& out) override;
  void begin_reattach() override;
  int32_t save_state(int file) override;
  int32_t load_state(int file) override;
  void set_rain_amount(float amount) override;
  void set_sheltered(bool value) override { sheltered = value; }

  // station_truck_t.
  float get_speed_mph() override { return car_truck_e::get_speed_mph(); }
  float get_speed() override { return car_truck_e::get_speed(); }
  vec_t get_position() override;
  void repair(float amount) override { car_truck_e::repair(amount); }

  // --- fields ---
  c_item_t* hud_window = nullptr;      // "game1"/"hud", one reference of the truck's own
  c_item_t* job_hud_window = nullptr;  // "game2"/"jobhud"
  bool hud_switch = true;
  int32_t mirror_bits = 2;
  screen_drops_t* drops[2] = {};
  float time_since_impact_sound = 0.0f;
  bool scraping = false;
  float full_brake_time = 0.0f;
  float reverse_beep_time = 0.0f;
  vec_t handler_last_position{};  // body position after the previous handler run
  bool traffic_step = false;
  bool reattach = false;
  float reattach_time = 0.0f;
  bool force_feedback = false;
  float force_feedback_time = 0.0f;
  float radar_period = 0.0f;
  float time_since_beep = 0.0f;
  float beep_time = 0.0f;
  float sound_timer = 10.0f;
  float engine_ramp = 0.0f;
  bool jake_brake = false;
  bool startup_hold = false;
  bool ticket_hold = false;
  float time_since_ticket = 0.0f;
  float shift_wait = 0.0f;
  float rain_fade_time = 0.0f;
  int32_t week_seconds = 0;
  int32_t hour = 0;
  float wiper_sweep = 0.0f;  // degrees
  bool sheltered = false;
  vec_t camera_angles{};  // degrees (pitch, yaw, roll)
  // Tyre-track reference points (world): the body at the last track step, the last segments'
  // ends.
  vec_t track_last_position{};
  vec_t track_left{};
  vec_t track_right{};
  int32_t voice_menu[2] = {-1, -1};
  quat_t mirror_rotations[2];
  player_sounds_t sounds;

 private:
  void open_huds();
  void load_sounds();
  void release_player_sounds();
  // Every sound, the drops, the window holds and the trailer's reference.
  void release_held();
  void show_mirror_views();
  // A view of the HUD window by id (public views only), or null.
  ui_view_t* hud_view(int id);
  void update_brake_air(float dt);
  void update_traffic_points();
  void update_reverse_beep(float dt);
  void update_damage_smoke();

  // Steps of later pieces (vehicles/player/player_waiting.cpp).
  void update_startup_hold();
  void update_ticket_hold();
  void update_voice_menu();
  void check_headlight_offence();
  void update_lights();
  void update_wipers();
  void update_gauges();
  void update_cockpit();
  void update_tyre_tracks(bool road);
  void update_trail();
  void update_force_feedback();
  void update_rumble();
  void update_rain_sounds();
  void try_couple();
  void update_radar(float dt);
  void check_wrong_side();
  void apply_control_settings();
  void begin_startup_hold();
  void setup_voice_menu();
};
