// economy_ctrl_e ("economy.ctrl"): the economy of a game session. The game script creates one per
// world process. It registers in the bridge's economy slot at init level -10, reads the
// definitions and makes the trucks and the market at level 0, reads the map's AI data, generates
// the jobs, gives the drivers their first jobs and sets up the companies at level 10 (not when a
// saved game is loaded), and runs its per-frame steps in its handler. It owns the main HUD window
// ("game3"/"mainhud") and the 3-D target marker of the player's current job.
//
// The state and rules are economy_t's (economy/economy_core.h); this class adds the entity, the
// HUD, the marker and the services other subsystems reach it through: the save sections and
// time stamp (economy_services_t), what the vehicles call (economy_vehicle_services_t), what the
// game controller asks (economy_road_services_t) and the stations' money and jobs
// (station_economy_t). The player's truck is reached only through player_truck_services_t.
//
// Units: seconds of world process time; the week clock in game seconds (80 x real time);
// centimetres.
#pragma once
#include <cstddef>
#include <cstdint>

#include "economy/economy_core.h"
#include "engine/containers.h"
#include "engine/entity.h"
#include "frame/services/economy.h"
#include "frame/services/player_truck.h"
#include "road/game_ctrl/game_ctrl.h"

class game_bridge_t;
struct qsm_t;
struct snd_t;

// Ids of the main HUD's views.
constexpr int hud_panel = 10;
constexpr int hud_clock = 100;
constexpr int hud_money = 110;
constexpr int hud_time_limit = 120;
constexpr int hud_prestige = 130;
constexpr int hud_condition = 140;
constexpr int hud_wreck = 150;

class economy_ctrl_e : public entity_t,
                       public economy_t,
                       public economy_services_t,
                       public economy_vehicle_services_t,
                       public economy_road_services_t,
                       public station_economy_t {
 public:
  economy_ctrl_e();
  ~economy_ctrl_e() override;

  const char* get_class_name() { return "economy.ctrl"; }
  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  // The target marker of the current job.
  void draw() override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  // The dock points and the route table of a map (economy_t::read_ai_data); 1, or -1.
  virtual int32_t load_ai_data(const char* map_path);
  // What a run's report shows (a hidden property): each docked trader with its dock's edge.
  const evalue_def_t* get_evalue_root() override;

  // --- the main HUD ---
  void add_money(int32_t amount, bool show) override;
  void add_prestige(float amount, bool show) override;
  void show_damage(float damage) override;
  void show_main_hud(bool show) override;
  // Builds the player's truck from his fleet slot 0 (to_start: at the start pose, else where it
  // stands) and opens the HUD; with no truck in the session only the HUD.
  void apply_player_truck(int to_start) override;

  // --- save sections (economy_services_t) ---
  int save_section(int file) override;
  int load_section(int file) override;
  int save_time_stamp(int file) override;
  int load_time_stamp(int file) override;
  void schedule_instructions() override { instructions_delay = 4.5f; }

  // --- vehicles (economy_vehicle_services_t) ---
  void set_player_edge(int32_t edge) override { player_edge = edge; }
  int32_t get_call911_price() override { return economy_t::get_call911_price(); }
  void set_current_job(int32_t job, const vec_t* target) override {
    economy_t::set_current_job(job, target);
  }
  void deliver_player_job(int32_t job, float damage) override {
    economy_t::deliver_player_job(job, damage);
  }
  void release_dock_slot(int32_t dock, int32_t slot) override {
    economy_t::release_dock_slot(dock, slot);
  }
  using economy_t::get_driver_string;
  bool get_driver_string(int32_t driver, const char* key, char* out, int32_t size) override;
  int32_t get_driver_voice(int32_t driver) override;
  int32_t get_driver_company(int32_t driver) override;
  bool drives_company_truck(int32_t driver) override;
  bool get_company_name(int32_t company, char* out, int32_t size) override;
  void get_driver_edge(int32_t driver, int32_t& edge) override { edge = driver_edge(driver); }
  void get_driver_next_edge(int32_t driver, int32_t& edge) override {
    edge = driver_next_edge(driver);
  }
  void advance_driver_route(int32_t driver) override { step_driver_route(driver); }
  void get_driver_route_window(int32_t driver, route_step_t* window) override {
    fill_route_window(driver, window);
  }
  void get_driver_route_lookahead(int32_t driver, route_step_t* window) override {
    fill_route_lookahead(driver, window);
  }
  void set_driver_in_traffic(int32_t driver, bool present) override {
    mark_driver_in_traffic(driver, present);
  }

  // --- game controller (economy_road_services_t) ---
  int32_t get_start_city() override { return companies[0].headquarters; }
  using economy_t::get_city_int;
  bool get_city_int(int32_t city, const char* key, int32_t& out) override;
  int32_t get_dealer_count() override { return dealers.count; }
  void close_week() override { economy_t::close_week(); }
  void activate_trader_dock(int32_t edge, int32_t trader) override {
    economy_t::activate_trader_dock(edge, trader);
  }
  void deactivate_trader_dock(int32_t edge, int32_t trader) override {
    economy_t::deactivate_trader_dock(edge, trader);
  }
  void find_headquarters(int32_t city, int32_t& level, int32_t& colour) override {
    economy_t::find_headquarters(city, &level, &colour);
  }

  // --- stations (station_economy_t) ---
  int32_t get_money() override { return companies[0].money; }
  int32_t get_player_truck_value() override { return economy_t::get_player_truck_value(); }
  using economy_t::compute_job_payment;
  int32_t compute_job_payment(int32_t job) override;
  bool is_job_overweight(int32_t job) override;
  void mark_dealer_known(int32_t dealer) override;
  void report_offence(int32_t offence, int32_t fine) override;

  // The session's pieces, or null.
  game_bridge_t* bridge() const;
  game_ctrl_e* game_ctrl() const;
  // The week clock of the game controller, 0 without one.
  float week_clock() const;

  c_item_t* main_hud = nullptr;  // held by the bridge's window list
  qsm_t* target_model = nullptr;
  snd_t* cash = nullptr;  // the payment sound
  int32_t target_anim = -1;
  char trader_docks[512] = {};  // "trader:edge" pairs after the last AI data read

 protected:
  double world_time() override;
  float frame_time() override;
  void show_message(const char* text, bool sound) override;
  int32_t player_city() override;
  const uint32_t* car_colours(int32_t& count) override;
  void adjust_view_distance() override;
  bool truck_position(vec_t& out) override;
  c_item_t* spawn_job_trailer(const cargo_t& cargo, const vec_t& position,
                              const quat_t& orientation, int32_t dock, int32_t slot, int32_t job,
                              const vec_t& target, int32_t mode) override;
  bool dock_place_clear(const vec_t& position, const quat_t& orientation) override;
  void release_trailer(c_item_t* trailer) override;
  void play_cash_sound() override;
  void show_game_over(bool to_notebook) override;
  void set_time_limit_view(const char* text) override;
  bool edge_start(int32_t edge, vec_t& out) override;
  void offer_driver_truck(int32_t edge, int32_t driver) override;
  void clear_headquarters() override;

 private:
  // Runs fn(view) on the main HUD's view with that id.
  template <typename F>
  void with_hud_view(int id, F&& fn);
  void set_hud_text(int id, const char* text);
  void show_hud_view(int id, bool shown);
  // Finds or opens the main HUD window; null when it cannot be made.
  c_item_t* open_main_hud();
  void create_marker();
  void free_marker();
  bool loading_saved_game() const;
};
