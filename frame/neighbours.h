// What the subsystems call of one another across the folders that build them: the save sections
// of the environment, the game controller, the traffic and the economy, the economy's time stamp,
// the calls the session commands make, the message box handler and the world presentation's decal
// pool (defined in world/decals/); and the services of and around the vehicles: what the player's
// truck, the trailer, the traffic and the police car offer, and what they call of the economy, the
// environment, the smoke emitters and the screens.
//
// A neighbour offers these by deriving from the interface besides its entity base; the caller
// reaches it through the item it holds (a bridge slot, a window's handler, a spawned block's
// entity), acquired for the call and released after it, and asks the entity for the interface
// (neighbour_as). An entity that does not offer it is skipped by its callers: its save section
// then holds its tag alone.
#pragma once
#include <cstdint>

#include "engine/entity.h"
#include "engine/host_types.h"
#include "engine/math.h"
#include "physics/physics.h"

class vprocess_t;
struct route_step_t;

// Save section tags, each written with its terminating zero byte.
inline constexpr char save_tag_environment[] = "3nv1r0nm3nth34d3r";  // 18 bytes
inline constexpr char save_tag_game_ctrl[] = "g4m3ctrlh34d3r";       // 15 bytes
inline constexpr char save_tag_traffic[] = "tr4ff1ch34d3r";          // 14 bytes
inline constexpr char save_tag_economy[] = "3c0n0m7ctrlh34d3r";      // 18 bytes
inline constexpr char save_tag_time_stamp[] = "t1m3st4mph34d3r";     // 16 bytes
static_assert(sizeof save_tag_environment == 18 && sizeof save_tag_game_ctrl == 15 &&
                  sizeof save_tag_traffic == 14 && sizeof save_tag_economy == 18 &&
                  sizeof save_tag_time_stamp == 16,
              "save tags are stored with their zero byte");

// One controller's section of the save game. save_section writes the tag (with its zero byte) and
// the data behind it and answers the bytes written, or -1 when a write failed. load_section reads
// exactly the tag's bytes, answers -1 when they differ from the tag or the data is cut short, and
// otherwise the bytes read in all.
class save_section_owner_t {
 public:
  virtual int save_section(int file) = 0;
  virtual int load_section(int file) = 0;

 protected:
  ~save_section_owner_t() = default;
};

// "environment" (its section: the weather state).
class environment_services_t : public save_section_owner_t {
 protected:
  ~environment_services_t() = default;
};

// "game.ctrl".
class game_ctrl_services_t : public save_section_owner_t {
 public:
  // After a saved game was read: rebuilds what the section restored.
  virtual void post_load() = 0;
  // Game seconds into the week, 0 to 604,800.
  virtual float get_week_time() = 0;

 protected:
  ~game_ctrl_services_t() = default;
};

// "traffic" (its section is its tag alone).
class traffic_services_t : public save_section_owner_t {
 public:
  // Prints "We have %d registered roads and %d of %d spawned cars".
  virtual void print_info() = 0;

 protected:
  ~traffic_services_t() = default;
};

// "economy.ctrl": rebuilds the player's truck from the company's current truck record (called
// with 1 when a new career starts).
class player_truck_source_t {
 public:
  virtual void apply_player_truck(int flag) = 0;

 protected:
  ~player_truck_source_t() = default;
};

// "economy.ctrl" (its section carries the player truck's block).
class economy_services_t : public save_section_owner_t, public player_truck_source_t {
 public:
  // The last 24 bytes of a save: tag, the economy's week (int32), the game clock (float).
  // Answers 24, or -1 (write failed / tag differs or cut short). Loading keeps nothing.
  virtual int save_time_stamp(int file) = 0;
  virtual int load_time_stamp(int file) = 0;
  // Shows the scenario instructions 4.5 s after a loaded game starts.
  virtual void schedule_instructions() = 0;

 protected:
  ~economy_services_t() = default;
};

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

// "actors.trailer": what the economy calls of a job trailer it spawned.
class trailer_services_t {
 public:
  // Places the trailer of a job at a dock slot (mode 0) or where a saved game left it (mode 1):
  // make and cargo variant, fragility and weight of the cargo, pose, dock and slot (-1 none), job
  // index and delivery target.
  virtual void setup_job(const char* make, int32_t variant, float fragility, float weight,
                         const vec_t& position, const quat_t& orientation, int32_t dock,
                         int32_t slot, int32_t job, const vec_t& target, int32_t mode) = 0;
  // Marks an uncoupled trailer for removal (its dock segment was released).
  virtual void release_if_uncoupled() = 0;
  virtual void set_damage(float damage) = 0;

 protected:
  ~trailer_services_t() = default;
};

// "traffic": what the player's truck, the police car, the trailers and the economy call of it.
class traffic_vehicle_services_t {
 public:
  // One step of the whole traffic; the player's truck runs it once per frame from its first
  // physics piece.
  virtual void update() = 0;
  // Points of the player's truck and trailer that traffic cars keep clear of (world, cm).
  virtual void set_player_points(const vec_t& first, const vec_t& second, const vec_t& third) = 0;
  // Offences of the player (codes as show_ticket; value: a car slot for 120, the fine for 180).
  virtual void report_offence(uint8_t code, int32_t value) = 0;
  virtual void clear_offence() = 0;
  // The offence handed to the police and not settled yet, -1 none.
  virtual int32_t get_pending_offence() = 0;
  // Takes every car out of play and spawns anew around the camera.
  virtual void reset() = 0;
  // Switches the crash smoke off.
  virtual void stop_smoke() = 0;
  // Car slot 0, the hired driver's truck: the driver index while it is out, else -1; its horn
  // greets again after the player's horn.
  virtual int32_t get_driver_in_traffic() = 0;
  virtual void rearm_driver_horn() = 0;
  // 0, 1 or 2: how full the traffic's 128 car slots are.
  virtual int32_t get_density() = 0;
  // Pose and wreck flag of a car slot (outputs unchanged for a slot out of range).
  virtual void get_car_pose(int32_t slot, vec_t& position, quat_t& orientation) = 0;
  virtual bool is_car_wrecked(int32_t slot) = 0;
  // A hired driver's truck enters the traffic as car slot 0 on the driver's edge, with its
  // trailer, truck make, 64 accessory names and paint colour.
  virtual void spawn_driver_truck(int32_t edge, int32_t driver, const char* trailer_make,
                                  int32_t trailer_variant, const char* truck_make,
                                  const char (*accessories)[32], int32_t colour) = 0;

 protected:
  ~traffic_vehicle_services_t() = default;
};

// "actors.ai", the police car: what the traffic and the player's truck call of it.
class police_services_t {
 public:
  // Waits beside the road as a speed trap; with direction_check an offence counts only while the
  // player's truck heads the same way.
  virtual void place(const vec_t& position, const quat_t& orientation, bool direction_check) = 0;
  virtual void record_offence(uint8_t code, int32_t amount) = 0;
  // Pursues along the player's trail from a trail point (-1: moved behind the player first).
  virtual void begin_pursuit(uint8_t code, int32_t trail_point, bool keep_gap, int32_t amount) = 0;
  // Removes the car in its next frame (the ticket window closed).
  virtual void request_dismiss() = 0;
  virtual void get_position(vec_t& out) = 0;

 protected:
  ~police_services_t() = default;
};

// "economy.ctrl": what the vehicles call of the economy.
class economy_vehicle_services_t {
 public:
  // The player's money grows by amount (negative pays), prestige by amount (kept in 0..100);
  // with show the main HUD shows the new value.
  virtual void add_money(int32_t amount, bool show) = 0;
  virtual void add_prestige(float amount, bool show) = 0;
  // The truck's damage 0..1 on the main HUD (condition below 0.8, the wreck warning from 0.8).
  virtual void show_damage(float damage) = 0;
  virtual void show_main_hud(bool show) = 0;
  // The loading-dock edge under the player's truck, -1 none (every physics piece).
  virtual void set_player_edge(int32_t edge) = 0;
  virtual int32_t get_call911_price() = 0;

  // The job trailer: coupled (with its target; null when it stops being the current job),
  // delivered with its damage, gone from its dock slot.
  virtual void set_current_job(int32_t job, const vec_t* target) = 0;
  virtual void deliver_player_job(int32_t job, float damage) = 0;
  virtual void release_dock_slot(int32_t dock, int32_t slot) = 0;

  // Drivers on the CB radio: a key of a driver's definition file ("name", "imgs"; false and an
  // empty text when missing), a driver's voice (driver -1: the player's own), the company that
  // employs a driver (-1 none), whether the driver drives that company's own truck, and a
  // company's name (0 the player's).
  virtual bool get_driver_string(int32_t driver, const char* key, char* out, int32_t size) = 0;
  virtual int32_t get_driver_voice(int32_t driver) = 0;
  virtual int32_t get_driver_company(int32_t driver) = 0;
  virtual bool drives_company_truck(int32_t driver) = 0;
  virtual bool get_company_name(int32_t company, char* out, int32_t size) = 0;

  // A hired driver's route, for the driver's truck in the traffic: the current and next route
  // edge (-1 none), one step on, the six-step window from the current edge and its last step
  // filled anew; whether the driver's truck is in the traffic.
  virtual void get_driver_edge(int32_t driver, int32_t& edge) = 0;
  virtual void get_driver_next_edge(int32_t driver, int32_t& edge) = 0;
  virtual void advance_driver_route(int32_t driver) = 0;
  virtual void get_driver_route_window(int32_t driver, route_step_t* window) = 0;
  virtual void get_driver_route_lookahead(int32_t driver, route_step_t* window) = 0;
  virtual void set_driver_in_traffic(int32_t driver, bool present) = 0;

 protected:
  ~economy_vehicle_services_t() = default;
};

// "economy.ctrl": what the game controller asks of the economy.
class economy_road_services_t {
 public:
  // The city the player's truck starts from (the player company's headquarters), -1 none.
  virtual int32_t get_start_city() = 0;
  // An integer key of a city's definition file (object "city"); false, out unchanged, for a city
  // that does not exist or a file that cannot be loaded.
  virtual bool get_city_int(int32_t city, const char* key, int32_t& out) = 0;
  // The number of dealer definition files; the game controller numbers its dealer points by it.
  virtual int32_t get_dealer_count() = 0;
  // The week clock wrapped past 604,800 game seconds: the economy closes its week.
  virtual void close_week() = 0;
  // A loading-dock fork edge (its index and its shipper, a trader index) was built or released.
  virtual void activate_trader_dock(int32_t edge, int32_t trader) = 0;
  virtual void deactivate_trader_dock(int32_t edge, int32_t trader) = 0;
  // The level (the headquarters model, -1 when no company has its headquarters in the city) and
  // the colour of the company whose headquarters lies in the city.
  virtual void find_headquarters(int32_t city, int32_t& level, int32_t& colour) = 0;

 protected:
  ~economy_road_services_t() = default;
};

// "environment": what the vehicles call of the time of day and the weather.
class environment_vehicle_services_t {
 public:
  // The surface class of the road under a vehicle's wheels (on each change).
  virtual void set_climate(uint8_t zone) = 0;
  virtual bool is_night() = 0;
  // 0 none, 1 light, 2 heavy.
  virtual int32_t get_rain_level() = 0;
  virtual int32_t get_snow_level() = 0;

 protected:
  ~environment_vehicle_services_t() = default;
};

// "particle.car_smoke": an exhaust, white or damage smoke emitter of a vehicle.
class car_smoke_services_t {
 public:
  virtual void set_position(const vec_t& position) = 0;
  virtual void set_active(bool on) = 0;

 protected:
  ~car_smoke_services_t() = default;
};

// --- screens, as the vehicles reach them through a window's handler or a view ---------------

// The HUD ("game1"/"hud"): the two-line pager and the trailer-lost banner.
class hud_services_t {
 public:
  virtual void set_message(const char* text) = 0;
  virtual void show_trailer_lost() = 0;

 protected:
  ~hud_services_t() = default;
};

// The job HUD ("game2"/"jobhud") and the 3-D job marker ("/ui/job.esc"). show_job fills the job
// HUD and writes the suggested route (when the economy finds one) into out; set_job fills the
// marker with the job's cargo, cities and payment.
class job_hud_services_t {
 public:
  virtual void show_job(int32_t job, char* out, int32_t size) = 0;
  virtual void set_job(int32_t job) = 0;

 protected:
  ~job_hud_services_t() = default;
};

// The menu handler base of the windows that fade: switch_to hides the handler's window and shows
// the target (null: only fades out and hides); show_faded shows a window, fading it in.
class menu_handler_services_t {
 public:
  virtual void switch_to(c_item_t* target, uint32_t show_flags) = 0;
  virtual void show_faded(c_item_t* window, uint32_t show_flags) = 0;

 protected:
  ~menu_handler_services_t() = default;
};

// A HUD gauge ("ui.comp.gauge"): sets the shown value (clamped to 0 .. its range) and answers the
// old one.
class gauge_services_t {
 public:
  virtual float set_value(float value) = 0;

 protected:
  ~gauge_services_t() = default;
};

// A progress bar ("ui.comp.progress", the loading screen's component 110): fills the bar to the
// fraction (values above 1 count as 1). Answers 0.
class progress_services_t {
 public:
  virtual float set_value(float fraction) = 0;

 protected:
  ~progress_services_t() = default;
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

// The notebook ("ui.handler.menu.notebook"): shows a page (1 the trucks, 3 the competition),
// answering the page shown before; nothing when the page is already shown. set_dealer names the
// truck dealer at whose station it was opened (-1 none) until it is hidden.
constexpr int32_t notebook_page_trucks = 1;
constexpr int32_t notebook_page_competition = 3;
class notebook_services_t {
 public:
  virtual int32_t show_page(int32_t page) = 0;
  virtual void set_dealer(int32_t dealer) = 0;

 protected:
  ~notebook_services_t() = default;
};

// The player's truck answering an emergency call: fuel, road, repairs and the call's price.
class emergency_call_services_t {
 public:
  virtual void call_911() = 0;

 protected:
  ~emergency_call_services_t() = default;
};

// The bug report ("ui.handler.system.bugreport"): the position the report names (cm), written by
// the game controller from the main view's camera before it shows the window.
class bugreport_services_t {
 public:
  virtual void set_report_position(const vec_t& position) = 0;

 protected:
  ~bugreport_services_t() = default;
};

// The handler of the message box window ("dialog"/"msgbox", "/ui/msgbox.esc").
class msgbox_services_t {
 public:
  // Title into view 100, text into view 110; buttons 1 OK and Cancel, 2 Close, 4 Yes and No;
  // pause: the game pauses while the box is open.
  virtual void setup(const char* title, const char* text, int buttons, bool pause) = 0;
  // 1 while open; after closing 2, 8 or 4 for the buttons of views 10, 20 and 30.
  virtual int get_state() = 0;

 protected:
  ~msgbox_services_t() = default;
};

// The interface an entity offers, or null (also for a null entity).
template <typename T>
T* neighbour_as(entity_t* entity) {
  return dynamic_cast<T*>(entity);
}

// --- decal pool of the world presentation ---------------------------------------------------
class world_proc_t;

// Flags of decal_spawn_t.
constexpr uint32_t decal_flag_depth_shading = 0x1;  // greyer towards the box's near and far faces
constexpr uint32_t decal_flag_zero_alpha = 0x2;     // every point's alpha byte 0

// The parameters of one decal placement. Where a caller passes none, the decal's own properties
// decide.
struct decal_spawn_t {
  float rotation;  // degrees: roll of the projection about its axis
  float scale_x;   // scale of the projection frame
  float scale_y;
  float width;  // factors on the decal's x_scale and y_scale
  float height;
  float depth;          // cm: full depth of the projection box; 0 or less derives it
  float max_angle;      // degrees: polygons turned further from `direction` are skipped (180: none)
  vec_t direction;      // reference of the angle test
  float radius_factor;  // limited to 0..1 and squared: polygons farther from the hit are skipped
  int32_t excluded_count;
  const int32_t* excluded;  // material numbers whose polygons are skipped
  uint32_t colour;          // packed colour of every point
  uint32_t flags;           // decal_flag_*

  void set_defaults() {
    rotation = 0.0f;
    scale_x = scale_y = 1.0f;
    width = height = 1.0f;
    depth = -1.0f;
    max_angle = 180.0f;
    direction = {0.0f, 1.0f, 0.0f};
    radius_factor = 1.0f;
    excluded_count = 0;
    excluded = nullptr;
    colour = 0xFFFFFFFFu;
    flags = 0;
  }
};

// The decal pool (world presentation): one decal entity per decal script and world process, the
// pieces of every type class counted against its limit, the oldest dropped first. It lives while
// a reference is held: decal_pool_init adds one (the first sets every class 0-254 to max(limit,
// 0)), decal_pool_release drops one (the last fades every decal and empties the tables).
void decal_pool_init(int32_t limit);
void decal_pool_release();
// The limit of one type class; entries above it are dropped first.
void decal_pool_set_limit(uint8_t decal_class, uint32_t limit);
// The decal of `script` at the first hit of the ray from..to through the process's physics
// (collide: the callback record, or null for the process's own). size > 0: one placement on every
// geometry within `size` of the hit. Answers the decal of the last placement, or null when the ray
// hit nothing or the script cannot be spawned. keep: the pieces are never dropped.
c_item_t* decal_pool_spawn(world_proc_t* process, const vec_t& from, const vec_t& to,
                           const phys_collide_cb_t* collide, const char* script,
                           const decal_spawn_t* params, uint8_t keep, float size);
// Starts the fade-out of a pooled decal; false (nothing changed) for any other item.
bool decal_pool_fade(c_item_t* item);

// The pool as the world process reaches it: world_decal_pool() answers the functions above, or a
// stand-in that a test put in their place with world_decal_pool_replace (null puts the pool back).
class decal_pool_services_t {
 public:
  virtual void init(int32_t limit) = 0;
  virtual void release() = 0;
  virtual void set_limit(uint8_t decal_class, uint32_t limit) = 0;
  virtual c_item_t* spawn(world_proc_t* process, const vec_t& from, const vec_t& to,
                          const phys_collide_cb_t* collide, const char* script,
                          const decal_spawn_t* params, uint8_t keep, float size) = 0;
  virtual bool fade(c_item_t* item) = 0;

 protected:
  ~decal_pool_services_t() = default;
};
decal_pool_services_t& world_decal_pool();
void world_decal_pool_replace(decal_pool_services_t* pool);
