// game_ctrl_e ("game.ctrl"): the controller of a game session. On top of the controller base it
// registers as the session's base controller in the bridge, loads the map and the segment server,
// builds the road collision geometry and files it in the session's physics, runs the week clock
// and the traffic-light cycle, and answers the lane and road queries of the traffic through its
// lane component.
//
// Pieces that wait for a subsystem not built yet are marked "WAITING(<folder>):" in the source:
// the render slot meshes and the segment server's run-time models (road), the traffic's roads and
// lanes (vehicles), docks, the week's close and the headquarters (economy), the area map and the
// screens the hotkeys open (screens), the sky and the environment (world).
//
// Units: centimetres, seconds.
#pragma once
#include <cstdint>
#include <vector>

#include "frame/neighbours.h"
#include "physics/physics.h"
#include "road/base_ctrl.h"
#include "road/collision/road_geo.h"
#include "road/game_ctrl/clock.h"
#include "road/game_ctrl/music.h"
#include "road/game_ctrl/sign_bodies.h"
#include "road/game_ctrl/stations.h"
#include "road/lanes.h"

class game_bridge_t;

// Raised by the rear-view mirror for the time of its pass: the controller's draw then keeps the
// camera position of the main view and lets the map drawing expire nothing.
extern bool game_ctrl_mirror_pass;
// The five-axis slab of the current view: the camera position and the four corners of the far
// plane in world space. Empty when the host has no camera or screen.
map_bounds_t game_ctrl_view_slab(const vec_t& camera);
class physproc_t;

constexpr float game_ctrl_ground_depth =
    3000.0f;                                    // cm below a point that get_ground_point searches
constexpr float game_ctrl_hotkey_delay = 0.4f;  // s
constexpr uint32_t game_ctrl_window_show = 0x20000000;  // ui_wshow flags of the hotkey windows
constexpr int game_ctrl_station_sounds = 4;             // one-shot station sounds kept at once

// Impulses of the hotkeys.
constexpr int game_impulse_bugreport = 90;
constexpr int game_impulse_map = 160;
constexpr int game_impulse_jukebox = 161;
constexpr int game_impulse_gas_pump = 180;
constexpr int game_impulse_service = 181;
constexpr int game_impulse_notebook = 182;

// Bytes of the controller's save section, tag included.
constexpr int game_ctrl_section_size = 651;

// The area map, the city and the sky swap as the save game keeps them.
struct game_map_state_t {
  uint8_t map_shown = 0;
  uint8_t in_city = 1;
  uint8_t city_zoom = 1;
  float map_zoom = 69000.0f;   // cm: the city zoom of the area map
  int32_t city = -1;           // city index, -1 none
  int32_t sky_swap_item = -1;  // misc item of the current sky swap, -1 none
  float swap_entry[2] = {};    // x, z
  float swap_exit[2] = {};     // x, z
  float swap_direction[2] = {};
  float swap_length = 0.0f;
  int32_t sky_exit = -1;     // sky index of the exit end, -1 none
  int32_t sky_entry = -1;    // sky index of the entry end, -1 none
  int32_t sky_applied = -1;  // sky index last applied, -1 none
};

// The station HUDs (fuel, service, scales) as the save game keeps them.
struct game_station_state_t {
  uint8_t fuel_shown = 0;
  uint8_t service_shown = 0;
  float fuel_price = 0.0f;
  int32_t refuel_steps = 0;
  int32_t fuel_paid = 0;
  float refuel_timer = 0.0f;
  int32_t repair_cost = 0;
  float damage = 0.0f;
  float repair_timer = 0.0f;
  uint8_t scales_shown = 0;
  float scales_point[2] = {};  // x, z
  uint8_t scales_zone = 0;
  uint8_t weighed = 0;
};

// A prefab edge that shows one of several prefab variants; variant 0 is the edge's own model.
constexpr int road_hazard_variants = 8;
constexpr float road_hazard_period = 600.0f;  // s of frame time between re-rolls
struct road_hazard_t {
  int32_t edge = -1;
  int32_t variant_count = 0;                       // 1 to 8 once read
  int32_t models[road_hazard_variants] = {};       // prefab indices
  int32_t first_signs[road_hazard_variants] = {};  // first map sign made for the variant, -1 none
  int32_t current = 0;
};

class game_ctrl_e : public base_ctrl_e, public game_ctrl_services_t, public lane_services_t {
 public:
  game_ctrl_e();
  ~game_ctrl_e() override;

  // Entity operations.
  const char* get_default_name() override { return "game_ctrl"; }
  const char* get_class_name() { return "game.ctrl"; }
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // Controller hooks.
  void segment_built(map_edge_t& edge, int32_t index) override;
  void segment_released(map_edge_t& edge, int32_t index) override;
  void dock_built(map_edge_t& edge) override;
  void dock_released(map_edge_t& edge) override;
  void get_start_pose(vec_t& position, quat_t& rotation) override;
  int32_t get_geo_owner(int32_t feature) override;
  cd_geo_t* get_road_geo() override { return road_geo_; }
  // The ground (group -200 only) under the position, down to 3000 cm below it; the out point is
  // written only on a hit.
  bool get_ground_point(const vec_t& position, vec_t& out) override;
  void place_headquarters(map_misc_item_t& item) override;
  void clear_headquarters() override;
  // Movers without the night bit (bit 7) stay inactive at night.
  void activate_mover(map_misc_item_t& item) override;

  // Semaphore states for the traffic: holder (stop point written), reservation (wait time
  // written, its bits answered) and light. A bad index is logged and answered as free / 0.
  int32_t get_semaphore(int32_t index, vec_t& stop) const;
  uint32_t reserve_semaphore(int32_t index, int32_t holder, float& wait) const;
  int32_t get_semaphore_light(int32_t index) const;
  // Traffic-light groups of lit crosses (the traffic calls these when it registers a junction).
  void add_light_group(int32_t edge) { lanes_.add_light_group(edge); }
  void remove_light_group(int32_t edge) { lanes_.remove_light_group(edge); }

  // Car services of the traffic and the hired drivers' trucks, in the argument orders their
  // callers use (see lane_ctrl_t). place_car and place_car_on_route put a car on an edge with a
  // road model (false elsewhere); their trailing arguments are not used: cars are placed on roads
  // only, and a route car's lane comes from its route window.
  bool place_car(traffic_car_t& car, int32_t edge, bool direction, float fraction, float speed,
                 float lane, int32_t first_curve) {
    (void)first_curve;
    return lanes_.place_car(car, edge, direction, speed, lane, fraction);
  }
  bool place_car_on_route(traffic_car_t& car, int32_t edge, int32_t next_edge, float speed,
                          float fraction, int32_t unused, bool& direction, int32_t driver,
                          route_step_t* window, int32_t first_curve) {
    (void)unused, (void)first_curve;
    return lanes_.place_car_on_route(car, edge, next_edge, speed, fraction, direction, driver,
                                     window);
  }
  void select_route_lanes(route_step_t* window) { lanes_.select_route_lanes(window); }
  // -1 when the car is on no edge.
  int32_t advance_car(traffic_car_t& car, float dt) { return lanes_.advance_car(car, dt); }
  void update_car_offset(traffic_car_t& car) { lanes_.update_car_offset(car); }
  // Lanes of a road or city road in one direction; -1 on junction edges.
  int32_t get_lane_count(int32_t edge, bool direction) {
    return lanes_.get_lane_count(edge, direction);
  }
  // False on a junction or an edge without a road model.
  bool start_lane_change(traffic_car_t& car, float lane) {
    return lanes_.start_lane_change(car, lane) != nullptr;
  }
  int32_t find_next_semaphore(traffic_car_t& car) { return lanes_.find_next_semaphore(car); }

  // Road queries of the traffic, the police and the player's truck (see lane_ctrl_t).
  int32_t get_speed_limit(const traffic_car_t& car) const { return lanes_.get_speed_limit(car); }
  void get_edge_start(int32_t edge, vec_t& position) const {
    lanes_.get_edge_start(edge, position);
  }
  void get_roadside_point(int32_t edge, vec_t& position, quat_t& rotation) {
    lanes_.get_roadside_point(edge, position, rotation);
  }
  bool check_driving_side(int32_t edge, const vec_t& position, const vec_t& heading) const {
    return lanes_.check_driving_side(edge, position, heading);
  }
  bool is_city_road(int32_t edge) const { return lanes_.is_city_road(edge); }
  bool has_railing_3_4(int32_t edge) const { return lanes_.has_railing_3_4(edge); }
  bool has_railing_7_9(int32_t edge) const { return lanes_.has_railing_7_9(edge); }
  int32_t get_surface_class(int32_t edge) const { return lanes_.get_surface_class(edge); }
  // Sun direction, diffuse and ambient colour for the lit props. WAITING(road): the segment
  // server's model instances take them once its run time exists.
  void relight_props(const vec_t& sun, const vec_t& diffuse, const vec_t& ambient) {
    (void)sun, (void)diffuse, (void)ambient;
  }

  // Save section and clock (game_ctrl_services_t).
  int save_section(int file) override;
  int load_section(int file) override;
  void post_load() override;
  float get_week_time() override { return clock.get(); }

  // Lane services: templates from the segment server; the traffic and the economy through the
  // bridge.
  const seg_road_def_t* road_def(int32_t edge) override;
  const seg_prefab_def_t* junction_def(int32_t edge) override;
  bool leave_road(traffic_car_t& car) override;
  void enter_road(traffic_car_t& car, int32_t road_key, int32_t lane, bool direction) override;
  void get_route_window(int32_t driver, route_step_t* window) override;
  void get_route_lookahead(int32_t driver, route_step_t* window) override;
  // The host's sys_rand (uniform in [0, 1)); the stations and the lanes draw from it too.
  float random_unit() override;

  // One step of the traffic-light cycle: on a phase change the semaphores of the lit crosses
  // take the new mask.
  void step_light_cycle(float dt);
  // The hotkeys: the notebook at once, jukebox and bug report each only while the 0.4 s
  // debounce timer has run out (the first of them in a frame restarts it).
  void handle_hotkeys();
  // Finds the window in the bridge's list or inserts it there (layer 1), then shows it.
  c_item_t* show_game_window(const char* group, const char* name, const char* script);

  // Reads an impulse (non-zero: pressed) in place of the host's impulse values when set.
  using impulse_fn = int (*)(void* user, int impulse);
  impulse_fn impulse_reader = nullptr;
  void* impulse_user = nullptr;

  // Traffic road keys of the groups of eight curves of a junction edge with `curves` curves
  // (at least one group).
  static int32_t junction_group_count(int32_t curves) {
    return curves > 0 ? (curves - 1) / 8 + 1 : 1;
  }

  lane_ctrl_t& lanes() { return lanes_; }
  game_bridge_t* bridge() const;
  physproc_t* physics() const;
  // The entity in the bridge's economy slot, or null; its services are asked for by interface.
  entity_t* economy_entity() const;

  // Generated map items and road hazards, made at init level 10 before the spatial index.
  void create_service_points();
  // Fuel prices of gas stations and truck stops drawn anew; dealer points numbered from the next
  // dealer number (which stays as it is, so every call numbers them alike).
  void reroll_misc_values();
  void load_road_hazards();
  void create_noweather_areas();
  // The junction template with a hazard's current variant put in place (model and signs of the
  // edge); the flag, when given, tells whether a variant other than 0 is in place.
  const seg_prefab_def_t* get_edge_def(const map_edge_t& edge, int variant) override;
  const seg_prefab_def_t* hazard_edge_def(const map_edge_t& edge, uint8_t* variant_flag);
  // Every 600 s of frame time the hazards whose edge is not built draw a new variant.
  void reroll_hazards(float dt);

  // Loose sign boxes (road/game_ctrl/sign_bodies.cpp): made at init level 10, stepped each frame.
  // The truck's position (the camera's while there is no truck) chooses the nearest signs.
  void create_sign_bodies();
  void step_sign_bodies();
  void sign_placed(seg_sign_instance_t& instance);
  void sign_released(seg_sign_instance_t& instance);
  sign_bodies_t* sign_bodies() { return sign_bodies_; }
  // Per-frame cut planes and sky swaps (road/game_ctrl/view_range.cpp). The sky swaps follow the
  // truck (the camera while there is no truck).
  // WAITING(world): sky_env stays null until the environment exists.
  void step_cut_planes();
  void update_sky_swap();
  class sky_swap_env_t* sky_env = nullptr;
  // WAITING(road): the segment server's sign list once its run time exists; null: no signs.
  seg_sign_instance_t* sign_list = nullptr;

  game_clock_t clock;
  light_cycle_t light_cycle;
  game_map_state_t map_state;
  game_station_state_t stations;
  float hazard_timer = 0.0f;  // s of frame time since the last hazard re-roll
  int32_t ambience = -1;      // city ambience loop playing, -1 none
  game_music_t music;

  // Station HUDs (road/game_ctrl/stations.cpp). The truck and the economy set their interfaces
  // once they exist; while the truck is absent the stations do nothing.
  void update_stations();
  // The fuel and service keys, read while their window is shown.
  void station_keys(bool fuel_held, bool service_held, float dt);
  void free_station_sounds();
  station_truck_t* station_truck = nullptr;
  station_economy_t* station_economy = nullptr;
  station_run_t station_run;
  c_item_t* station_windows[station_hud_count] = {};  // held by the bridge's window list
  snd_t* station_sounds[game_ctrl_station_sounds] = {};
  int next_station_sound = 0;
  // Target models over the active stations: general, gas, service, weigh. Made at init level 10,
  // animated and drawn with the map, freed at level 0.
  void create_targets();
  void draw_targets(float dt);
  void free_targets();
  struct qsm_t* targets[4] = {};

  // Music and city ambience. play_track: the n-th track of the list, a negative n stops the
  // track; start_track: one list entry, null stops; advance_track: the next track once the current
  // one has ended (true when one was started).
  void load_sounds();
  void free_sounds();
  void load_music_list();
  void play_track(int32_t n);
  void start_track(const music_entry_t* entry);
  void stop_music();
  bool advance_track();
  // Inside a city a loop is chosen and played; outside every city it stops.
  void update_city_ambience();
  // Plays the chosen ambience loop (after a saved game is read).
  void play_ambience();
  vec_t last_map_check_pos{};  // where the city and the area map were last checked
  std::vector<road_hazard_t> hazards;
  // The economy's dealer count (files in "/defs/dealers/"), read at init level 10.
  int32_t dealer_count = 0;
  float hotkey_timer = 0.0f;
  c_item_t* traffic_item = nullptr;  // held without a reference
  c_item_t* notebook = nullptr;      // held by the bridge's window list; null when not made
  c_item_t* map_window = nullptr;    // likewise
  int32_t next_dealer = 0;

 private:
  road_geo_t* road_geo_ = nullptr;
  // On the heap: the road geometry keeps a reference to it across moves of the controller.
  road_ctrl_source_t* geo_source_ = nullptr;
  cd_owner_t geo_owner_{};
  sign_bodies_t* sign_bodies_ = nullptr;  // on the heap: the physics keeps its geometries
  lane_ctrl_t lanes_;
  bool registered_ = false;
};
