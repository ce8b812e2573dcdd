// car_player_e ("actors.car"): the player's truck, the avatar of a game session. On top of the
// drivable truck it keeps the HUD and job HUD windows, the truck's sounds and pager, the two
// windscreen-drop batches of the cabin view, the damage that impacts above 5 m/s do, and the
// once-per-frame step of the traffic; its handler runs the frame's work in a fixed order of 22
// steps (vehicles/player/player_handler.cpp). Its pieces: the driving controls
// (player_controls.cpp), the fifteen camera views (player_camera.cpp), the cabin instruments,
// wipers and rain sounds (player_cockpit.cpp), offences, the ticket and the two holds
// (player_offences.cpp), the trailer and the signal lights (player_trailer.cpp), the trail, the
// emergency call, tyre tracks, force feedback and the radar detector (player_feedback.cpp), the CB
// radio with its voice menu and driver panel (player_radio.cpp) and the truck's block of the
// economy's save section (player_save.cpp).
//
// Services: the player_truck_services_t of frame/services/player_truck.h (the session commands, the economy,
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

#include "frame/services/player_truck.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/car_truck.h"

class screen_drops_t;
class ui_view_t;
struct inp_trigger_t;

// Engine states besides off (1) and running (4): the key held while off (2) or running (5),
// starting (3) and stopping (6).
constexpr int32_t engine_key_off = 2;
constexpr int32_t engine_starting = 3;
constexpr int32_t engine_key_running = 5;
constexpr int32_t engine_stopping = 6;

// Camera modes.
constexpr uint8_t camera_flying = 1;
constexpr uint8_t camera_driver_orbit = 2;
constexpr uint8_t camera_orbit = 3;
constexpr uint8_t camera_cabin = 4;
constexpr uint8_t camera_top = 5;
constexpr uint8_t camera_chase = 6;
constexpr uint8_t camera_upper = 7;
constexpr uint8_t camera_chase_far = 8;
constexpr uint8_t camera_none = 9;  // the bumper: the truck itself is not drawn
constexpr uint8_t camera_side = 10;
constexpr uint8_t camera_police = 11;
constexpr uint8_t camera_inner_mirror = 12;
constexpr uint8_t camera_left_mirror = 13;
constexpr uint8_t camera_right_mirror = 14;
constexpr uint8_t camera_driver_behind = 15;

// Steering modes.
constexpr uint8_t steering_keyboard = 0;
constexpr uint8_t steering_joystick = 1;
constexpr uint8_t steering_mouse = 2;

// Wiper states.
constexpr int32_t wiper_parked = 1;
constexpr int32_t wiper_wiping = 2;
constexpr int32_t wiper_last_sweep = 3;

// The impulses the truck reads.
enum player_impulse : int {
  im_move_to_camera = 91,
  im_forward = 100,
  im_backward = 101,
  im_left = 102,
  im_right = 103,
  im_look_x_plus = 110,
  im_look_x_minus = 111,
  im_look_y_plus = 112,
  im_look_y_minus = 113,
  im_handbrake = 125,
  im_jakebrake = 126,
  im_insidecam = 130,
  im_back1cam = 131,
  im_uppercam = 132,
  im_topcam = 133,
  im_freecam = 134,
  im_sidecam = 135,
  im_back2cam = 136,
  im_bumpercam = 137,
  im_flycam = 141,
  im_gear_up = 150,
  im_gear_down = 151,
  im_lights = 152,
  im_lblinker = 153,
  im_rblinker = 154,
  im_attach = 155,
  im_detach = 156,
  im_cruise_ctrl = 157,
  im_engine = 158,
  im_hidehud = 159,
  im_mirrors = 162,
  im_horn = 163,
  im_4wflasher = 164,
  im_voice = 165,
  im_wipers = 166,
  im_cam_rotate = 167,
  im_call911 = 183,
  im_leftmirrorplus = 184,
  im_leftmirrorminus = 185,
  im_rightmirrorplus = 186,
  im_rightmirrorminus = 187,
};

// value moved towards target by at most step (step >= 0), without passing it.
inline float move_towards(float value, float target, float step) {
  if (value < target) return value + step < target ? value + step : target;
  return value - step > target ? value - step : target;
}

// Offence codes (the ids of the ticket window's reason views too).
constexpr uint8_t offence_hit_traffic = 120;
constexpr uint8_t offence_speeding = 130;
constexpr uint8_t offence_wrong_side = 150;
constexpr uint8_t offence_no_lights = 160;
constexpr uint8_t offence_overweight = 180;

// The night, by the game clock's hour, when the police fine a truck driving without headlights
// (offence_no_lights): from 23:00 up to 4:00.
constexpr int night_from_hour = 23;
constexpr int night_until_hour = 4;
constexpr bool headlight_hours(int hour) {
  return hour >= night_from_hour || hour < night_until_hour;
}

// HUD views the truck shows and hides.
constexpr int hud_view_left_mirror = 510;
constexpr int hud_view_centre_mirror = 500;
constexpr int hud_view_right_mirror = 520;
constexpr int hud_view_driver_panel = 530;
constexpr int hud_view_voice_menu = 540;

// The voice menu's states (car_player_e::voice_menu): closed, the main menu; 1 and 2 the weather
// and traffic answers.
constexpr int voice_menu_closed = -1;
constexpr int voice_menu_main = 0;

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
                     public truck_camera_services_t,
                     public player_controls_services_t,
                     public emergency_call_services_t {
 public:
  // The view byte alone, as a mirror pass swaps it for its own camera and back.
  uint8_t view_camera_mode() override { return camera_mode; }
  void set_view_camera_mode(uint8_t mode) override { camera_mode = mode; }

  static constexpr float impact_speed = 5.0f;      // m/s: faster impacts damage
  static constexpr float scrape_speed = 2.0f;      // m/s: faster scrapes sound
  static constexpr float impact_sound_gap = 2.0f;  // s between counted impacts
  static constexpr float impact_damage = 0.05f;
  static constexpr float trailer_impact_damage = 0.025f;
  static constexpr float wreck_damage = 0.8f;
  static constexpr float player_mass = 3000.0f;
  static constexpr int drops_per_wiper = 350;
  static constexpr int force_effect_count = 4;
  static constexpr int force_record_size = 10;
  static constexpr int force_steady_effect = 0;
  static constexpr int force_rough_effect = 1;
  static constexpr int force_impact_effect = 2;
  static constexpr int force_rumble_effect = 3;

  car_player_e();
  ~car_player_e() override;

  const char* get_class_name() { return "actors.car"; }
  const evalue_def_t* get_evalue_root() override;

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
  // The driving controls: input impulses into the driving inputs, the switches and the camera
  // mode (vehicles/player/player_controls.cpp).
  virtual void process_controls();
  // The control console variables into the truck (init level 10, the controls page).
  void apply_control_settings() override;

  // Cameras (vehicles/player/player_camera.cpp). The mode with its rain sounds, cabin lamps,
  // job-marker flag, HUD panels and headlight-decal offset.
  void set_camera_mode(uint8_t mode);

  // Cabin instruments, wipers and rain sounds (vehicles/player/player_cockpit.cpp).
  void update_cockpit();
  void update_gauges();
  void update_wipers();
  void update_rain_sounds();
  // The dial shaders of the cabin by the headlights.
  void setup_cockpit();
  // Wipers parked at rest (the option of automatic wipers changed).
  void park_wipers() override;

  // Offences, the ticket and the holds (vehicles/player/player_offences.cpp).
  void hide_ticket_reasons();
  void show_ticket_reason(uint8_t code);
  void show_ticket_fine(int32_t fine);
  bool is_ticket_hold() const { return ticket_hold; }
  float get_time_since_ticket() const { return time_since_ticket; }
  void reset_offence_timer() { time_since_side_report = 0.0f; }
  void begin_startup_hold();
  void update_startup_hold();
  void update_ticket_hold();
  void check_headlight_offence();
  void check_wrong_side();

  // The trailer (vehicles/player/player_trailer.cpp). try_couple couples the candidate when its
  // hook stands within 180 cm of the truck (a farther one is let go; a traffic trailer only
  // pages); uncouple with deliver lets the trailer check its delivery. The job HUD fades in or
  // out; its view 140 shows the trailer's damage in percent.
  void try_couple();
  void uncouple(bool deliver);
  void show_job_hud(bool show);
  void set_trailer_damage_text(int32_t percent);
  // Blinkers, hazard, brake and reverse bits; the cabin's blinker lamps and click.
  void update_lights();
  // Every trail point takes the truck's pose, every trailer point the trailer's.
  void refill_trails();

  // Trail and emergency call (vehicles/player/player_feedback.cpp). The trail takes a point
  // each time the truck is more than 3500 cm from the newest one (on the road surface only);
  // the call fills the tank to 50, recovers the truck three points back, repairs it to 0.5,
  // resets the traffic and pays the economy's price.
  void update_trail();
  void get_trail_point(int32_t i, vec_t& position, quat_t& orientation) const;
  int32_t get_trail_index() const { return trail_newest; }
  void call_911() override;

  // Tyre tracks, force feedback and the radar detector (vehicles/player/player_feedback.cpp).
  // Tracks: skid marks on the road after 1 s of full brake, grass tracks off it, a segment each
  // time the squared steps add up to more than 625 cm². Force feedback: four effects on the
  // joystick's device (steady, rough, impact, rumble) while it is switched on; the rumble follows
  // the speed every 2 s. Radar: a beep each period with the cabin lamp lit for 0.3 s.
  void update_tyre_tracks(bool road);
  void setup_force_feedback();
  void destroy_force_feedback();
  void update_force_feedback();
  void update_rumble();
  void play_force_effect(int effect);
  int32_t force_device() const;
  void set_radar_level(float period);
  void update_radar(float dt);
  void show_radar_lamp(bool visible);

  // CB radio (vehicles/player/player_radio.cpp). A hired driver in the traffic's car slot 0 now
  // and then asks or remarks something (driver_chatter); the player answers or starts a talk
  // through the voice menu (keys "1" to "6" while it is open). say plays one line (speaker -1 the
  // player; category 0 questions, replies and remarks, 1 weather answers, 2 traffic answers) from
  // "/defs/voices/" and shows its text on the pager; the driver panel shows the speaker for 20 s.
  void setup_voice_menu();
  void update_voice_menu();
  void driver_chatter(int32_t driver);
  void say(int32_t speaker, int32_t category, int32_t kind);
  void show_driver_panel(bool show, int32_t driver);
  void delete_voice_sound();

  // The pager line (with sound: the pager sound too).
  void show_message(const char* text, bool sound) override;
  void show_trailer_lost();
  // HUD view 520 (the right mirror): hidden, or shown when mirror bit 1 is set.
  void show_hud(bool show) override;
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
  float get_trailer_load() override;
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
  int32_t startup_hold = 0;  // 1 while the start-up hold runs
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
  float track_travel = 0.0f;  // cm², squared steps since the last track segment
  vec_t track_last_position{};
  vec_t track_left{};
  vec_t track_right{};
  uint8_t force_effects[force_effect_count] = {};  // handles, 0 none
  int32_t rumble_record[force_record_size] = {};
  int32_t voice_menu[2] = {-1, -1};  // the menu's state and the state whose text is shown
  // CB radio: the open question (-1 none, 0 weather, 1 traffic, 2 remark), who opened it (a
  // driver, -1 the player), the kind of the driver's last question, the player's line waiting for
  // the driver's reaction (-1 none, 0 weather answer, 1 traffic answer, 2 generic reply, 3 the
  // "cops" answer), their clocks (s) and the driver panel's remaining time (s).
  int32_t open_question = -1;
  int32_t question_speaker = -1;
  int32_t driver_question_kind = -1;
  float question_time = 0.0f;
  int32_t pending_reply = -1;
  float reply_time = 0.0f;
  float panel_time = 0.0f;
  snd_t* voice_sound = nullptr;  // the last line's sound
  bool line_said = false;        // a menu line was said: the menu closes in the next frame
  quat_t mirror_rotations[2];
  player_sounds_t sounds;

  // Driving controls.
  float key_timer = 0.0f;  // s since the last accepted switch key
  vec_t fly_position{};
  bool left_blinker = false;
  bool right_blinker = false;
  float blink_time = 0.0f;
  bool blinker_auto_set = false;
  bool pending_forward = false;  // automatic gearbox: waits for 1 s of standstill
  bool pending_reverse = false;
  bool hazard = false;
  uint8_t previous_light_flags = 0;
  inp_trigger_t* joystick = nullptr;  // the host's record of the joystick device
  int32_t joystick_device = -1;       // -1 none; the host's device is this + 323
  int32_t steer_axis = -1;
  int32_t throttle_axis = -1;
  int32_t brake_axis = -1;
  float throttle_scale = -0.5f;
  float throttle_offset = 0.5f;
  float brake_scale = -0.5f;
  float brake_offset = 0.5f;
  float steer_sensitivity = 0.0f;
  bool self_centring = false;
  uint8_t steering_mode = steering_keyboard;
  float mirror_angles[2] = {};  // degrees, -20..20: left, right
  float mouse_wheel = 0.0f;     // -1..1
  bool handbrake_hint = true;
  bool airbrake_pending = false;
  float airbrake_time = 0.0f;

  // Cameras.
  vec_t chase_angles{};  // degrees
  bool chase_restart = true;
  float distance_target = 0.0f;
  float yaw_target = 0.0f;
  float distance = 0.0f;
  float yaw_offset = 0.0f;
  bool view_clear = true;
  float lift = 0.0f;  // degrees, -90..0
  float trailer_lift = 0.0f;
  float reverse_lift = 0.0f;
  // The chase view's turn to look back over the cab while the reverse gear is in: 0 the chase
  // view behind the truck, 1 the view back over the cab onto the hitch.
  float reverse_view = 0.0f;
  bool job_marker = true;  // the coupled trailer draws its job marker

  // Cabin instruments and wipers.
  float rpm_needle = 0.0f;  // degrees
  float speed_needle = 0.0f;
  float cruise_needle = 0.0f;
  float wiper_direction = 1.0f;
  int32_t wiper_state = wiper_parked;
  float rain_amount = 0.0f;
  bool rain_fade = false;

  // Offences and holds.
  float hold_time = 0.0f;
  uint8_t saved_camera_mode = camera_chase;    // the view the ticket hold gives back
  uint8_t startup_camera_mode = camera_chase;  // the view the start-up hold gives back
  c_item_t* ticket_window = nullptr;           // one reference of the truck's own
  bool ticket_shown = false;
  vec_t police_viewpoint{};
  float side_check_time = 0.0f;
  float time_since_side_report = 0.0f;
  int32_t wrong_side_count = 0;

  // What a run's report shows of the drive (hidden properties): body position (cm), speed in
  // km/h, the gear and the road edge under the last ground ray that hit (-1 none).
  vec_t drive_position{};
  float drive_speed_kmh = 0.0f;
  int32_t drive_gear = 0;
  int32_t drive_ground_edge = -1;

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

  // The driving controls' steps.
  void fly_camera(float dt);
  void forward_key(float amount);
  void backward_key(float amount);
  void start_engine();
  void steer(float dt);
  void update_air_brake_hiss(float dt);
  void update_auto_blinkers();
  void switch_keys();
  void engine_key();
  void look_axes();
  void camera_keys();
  // A debounced key: held and the key timer above its threshold (the timer restarts then).
  bool debounced(int impulse, float threshold);
  float impulse_value(int impulse) const;
  void open_call911();
  // The truck has moved less than the square root of 20 cm since the last handler run.
  bool standing() const;
  // Cameras' steps.
  void build_camera(axial_t& view, float dt);
  void chase_smoothing();
  void far_chase_targets(bool at_once);
  bool line_of_sight(const axial_t& view);
  // A gauge of the HUD gets a value; a text view of the HUD a text.
  void set_hud_gauge(int id, float value);
  void set_hud_text(int id, const char* text);
  void show_hud_view(int id, bool show);
  void stop_rain_sounds(snd_t* const (&pair)[2]);
  void rain_sound_for_view(bool cabin, int32_t level);
  int32_t rain_level();
  // The player's speed or gear in the drive report.
  void update_drive_report();

  // One blink cycle of the light bits (vehicles/player/player_trailer.cpp).
  void blink(uint8_t bits, float dt);
  // The CB radio's steps: the driver's answer to the player's question, the driver's reaction to
  // the player's line, and the menu's keys.
  void answer_question(float dt);
  void react_to_reply(float dt);
  void read_voice_keys();
  // True while the voice sound plays.
  bool voice_playing() const;
};
