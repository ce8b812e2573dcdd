// economy_t: the economy's state and rules without the entity around them. It holds the four
// companies, the counted tables of economy/records.h, the route table and the controller's scalar
// state, and runs the operations on them: reading the definitions, the AI data and the route
// table, generating jobs and special jobs, the first jobs of the drivers, trucks and the truck
// market with their values, and the set-up of a new career.
//
// What it needs of a session comes through the protected hooks below (world time, frame time,
// the truck's pager, the player's city, the car colours, the game view); their defaults answer as
// a session without those pieces would. The controller "economy.ctrl" (economy/economy_ctrl.h)
// derives from it and answers them from its world process; tests and benchmarks derive small
// stand-ins. Random numbers come from one source, the host's sys_rand unless set_random gave
// another.
//
// Tables live in the engine allocator and belong to the economy; release_tables frees them.
// Counts never exceed what was allocated: a table of cargos or jobs has one record more than its
// count (the spare cargo and the spare job, which carry a special job).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "economy/records.h"
#include "engine/engine_api.h"
#include "engine/log.h"

class def_obj_t;
struct route_step_t;

// A counted table of records in the engine allocator.
template <typename T>
struct econ_table_t {
  T* data = nullptr;
  int32_t count = 0;

  // Frees the old block and allocates `entries` zeroed records; the count becomes 0. False (and
  // an empty table) when the memory cannot be had; a request for no entries allocates nothing.
  bool allocate(int32_t entries) {
    release();
    if (entries <= 0) return entries == 0;
    data = static_cast<T*>(eng::mem_sys_alloc(sizeof(T) * static_cast<size_t>(entries)));
    if (!data) {
      eng::log_t{"economy"}.error("no memory for %d records of %d bytes", entries,
                                  static_cast<int>(sizeof(T)));
      return false;
    }
    std::memset(static_cast<void*>(data), 0, sizeof(T) * static_cast<size_t>(entries));
    return true;
  }
  void release() {
    if (data) eng::mem_sys_free(data);
    data = nullptr;
    count = 0;
  }
  bool valid(int32_t i) const { return i >= 0 && i < count; }
  T& operator[](int32_t i) const { return data[i]; }
};

// The route table of the map (the file beside the map with the extension "rte"): the offset of
// the route record of every pair of route points (dock points), and the route records from the
// first to the end of the file.
struct route_table_t {
  char path[129];    // 128 characters and the terminator
  uint16_t points;   // route point count n
  int32_t* offsets;  // n x n file offsets; entry a x n + b for a < b
  uint8_t* data;     // the file from offsets[1] on
  uint32_t data_size;
};

// One route between two route points, inside the route table's data.
struct route_t {
  uint16_t count = 0;   // edges
  uint32_t length = 0;  // metres
  const uint16_t* edges = nullptr;
  const uint16_t* distances = nullptr;  // cumulative metres, one per edge
};

// The uniform random numbers of the economy, in [0, 1).
using economy_random_fn = float (*)(void* user);

constexpr int32_t hud_clock_unwritten = -61;

class economy_t {
 public:
  economy_t();
  virtual ~economy_t();
  economy_t(const economy_t&) = delete;
  economy_t& operator=(const economy_t&) = delete;

  // --- randomness ---
  // The source of every random number (null: the host's sys_rand).
  void set_random(economy_random_fn fn, void* user) {
    random_fn_ = fn;
    random_user_ = user;
  }
  float random();

  // --- definitions (economy/definitions.cpp) ---
  // Folder readers, in the order a new career runs them: cities, cargos, drivers, traders,
  // dealers. Each allocates its table anew; a missing folder gives an empty table.
  void load_cities();
  void load_cargos();
  void load_drivers();
  void load_traders();
  void load_dealers();
  // One file each (name: the file name in its folder).
  void load_city(const char* file, int32_t index);
  void load_cargo(const char* file, int32_t index);
  void load_driver(const char* file, int32_t index);
  void load_trader(const char* file);
  void load_dealer(const char* file, int32_t index);
  // A kept cargo (case ignored), else special_cargo_base + a special cargo, else -1 (logged).
  int32_t find_cargo(const char* name);
  // A city by definition name (case ignored), -1 none.
  int32_t find_city(const char* name) const;
  // One key of an object of a definition file, loaded as a cache item each time. The string
  // reader empties out and copies at most size - 1 characters; the integer reader leaves out
  // unchanged without the object or the key. False when the file cannot be loaded ("Unable to
  // load def %s").
  bool read_def_string(const char* path, const char* object, const char* key, char* out,
                       int32_t size);
  bool read_def_int(const char* path, const char* object, const char* key, int32_t* out);
  // The lookups on them (names are definition names; make and accessory folder names).
  bool get_truck_string(const char* make, const char* key, char* out, int32_t size);
  bool get_truck_int(const char* make, const char* key, int32_t* out);
  bool get_truck_driver_string(int32_t truck, const char* key, char* out, int32_t size);
  bool get_driver_string(const char* driver, const char* key, char* out, int32_t size);
  bool get_driver_int(const char* driver, const char* key, int32_t* out);
  bool get_accessory_string(const char* make, const char* accessory, const char* key, char* out,
                            int32_t size);
  bool get_accessory_int(const char* make, const char* accessory, const char* key, int32_t* out);
  bool get_city_string(const char* city, const char* key, char* out, int32_t size);
  bool get_city_int(const char* city, const char* key, int32_t* out);
  bool get_cargo_string(const char* cargo, const char* key, char* out, int32_t size);
  bool get_dealer_string(const char* dealer, const char* key, char* out, int32_t size);
  bool get_dealer_int(const char* dealer, const char* key, int32_t* out);
  // The make's "access%d" keys up to the first empty one, joined with "|"; always true.
  bool get_default_accessories(const char* make, char* out, int32_t size);
  // The truck make folders joined with "|"; always true.
  bool list_truck_makes(char* out, int32_t size);
  // Precaches the base shaders of the cargo's trailer make for the cargo's variant.
  void precache_cargo_trailer(const cargo_t* cargo);

  // --- AI data and routes (economy/routes.cpp) ---
  // Reads the AI data and the route table beside the map; 1, or -1 when the AI data cannot be
  // used (no dock points then). Afterwards every trader's dock is one of the dock points that
  // names him, or -1: a dock a saved game kept that the map does not give him is logged and
  // dropped.
  int32_t read_ai_data(const char* map_path);
  // Reads the route table named by route_table.path; a file that is missing or not sound leaves
  // no routes.
  void load_route_table();
  void release_route_table();
  // The route between route points a < b: 0, or -1 (an empty route) when the table has no sound
  // route there.
  int32_t get_route(int32_t a, int32_t b, route_t& out) const;
  // The route of a job between its traders' dock points; backwards when the source's point has
  // the lower index (its edge is the route's last). False without a route.
  bool get_job_route(int32_t job, route_t& out, bool& backwards) const;
  // A driver's route: the current and the next edge (-1 none), the six-step window from the
  // current edge, its sixth step anew; one edge on (nothing during the loading pause); the
  // driver's truck entering or leaving the traffic.
  int32_t driver_edge(int32_t driver) const;
  int32_t driver_next_edge(int32_t driver) const;
  void fill_route_window(int32_t driver, route_step_t* window) const;
  void fill_route_lookahead(int32_t driver, route_step_t* window) const;
  driver_t* step_driver_route(int32_t driver);
  void mark_driver_in_traffic(int32_t driver, bool present);
  // Writes a route into a driver's route fields, at its first edge in his direction.
  void set_driver_route(driver_t& driver, const route_t& route, bool backwards);

  // --- jobs (economy/jobs.cpp) ---
  int32_t generate_jobs();
  int32_t find_accepting_traders(int32_t* out, int32_t cargo, int32_t excluded_city) const;
  bool is_job_unique(const job_t* job) const;
  bool create_special_job(int32_t source, int32_t goal_city);
  void update_special_offer(float clock);
  int32_t get_job_source_city(int32_t job) const;
  int32_t get_job_destination_city(int32_t job) const;
  // The payment of a job for a company driving a truck (prestige terms), with the damage
  // deduction and the city bonus written when asked; 0 for job -1.
  int32_t compute_job_payment(int32_t job, int32_t company, int32_t truck, float damage,
                              bool overweight_pays_double, int32_t* deduction,
                              int32_t* city_bonus) const;

  // --- drivers' first jobs (economy/drivers.cpp) ---
  void assign_initial_driver_jobs();
  void pick_driver_job(int32_t city, driver_t* driver, int32_t slot);
  void plan_driver_route(driver_t* driver);
  void start_driver_job(driver_t* driver);

  // --- loading docks and the player's job (economy/docks.cpp) ---
  // The game controller built or released a trader's dock edge. A trader without a dock point
  // logs "Dockless trader ! %s".
  void activate_trader_dock(int32_t edge, int32_t trader);
  void deactivate_trader_dock(int32_t edge, int32_t trader);
  // Every frame: the waiting slots of the docks on the player's edge within 120 m get their
  // trailers; one dock's free slots that hold a job wait again (round robin).
  void spawn_nearby_trailers();
  void rearm_dock_slots();
  // Spawns the trailer of a job in a slot: state 2 with its item, 4 when it cannot be set up; a
  // slot asked for no job, an unknown job or a job without a cargo becomes free. While a vehicle
  // stands in the slot's place the slot keeps waiting and is tried again later.
  void spawn_dock_trailer(dock_point_t* dock, int32_t slot, int32_t job);
  // A dock trailer went away from its slot.
  void release_dock_slot(int32_t dock, int32_t slot);
  // The player coupled a job's trailer (with its target) or it stopped being his job (null).
  void set_current_job(int32_t job, const vec_t* target);
  // The player delivered a job with the trailer's damage 0..1. It is booked to the player's
  // company with his truck, through his own driver's record when the truck has one.
  void deliver_player_job(int32_t job, float damage);
  // The driver record of the player's truck (the owner of his fleet's first truck), -1 for none.
  int32_t player_driver() const;
  // That driver when he works for the player (company 0), else -1: a career without a scenario,
  // a face of no driver and a session without a new career give the player a truck whose
  // driver record stays free.
  int32_t player_own_driver() const;
  // A player without a truck takes the first truck that no fleet holds (logged when there is
  // none).
  void take_player_truck();
  // Whether a dock point is in the active list.
  bool is_dock_active(int32_t dock) const;

  // --- deliveries and payments (economy/delivery.cpp) ---
  // Pays the company for a job and adds its prestige; answers the payment.
  int32_t book_job_payment(int32_t company, int32_t job, int32_t truck, float damage,
                           int32_t* deduction, int32_t* city_bonus);
  // Books the job in the driver's slot 0 to his owner (nothing for a free driver or no job); a
  // hired driver's delivery also pages the player and moves the driver to his next job.
  void complete_delivery(driver_t* driver, float damage, bool driver_delivery);
  // Game miles of a job: trunc(length x 6.213711e-6 x 135); 0 for an unknown job.
  int32_t job_miles(int32_t job) const;
  // Cities whose master is the company.
  int32_t mastered_cities(int32_t company) const;
  // A job index that names a job or the spare job, with a cargo.
  bool job_has_cargo(int32_t job) const;
  // The special job (the spare behind the table) is on the player's hook.
  bool special_job_taken() const;

  // --- hired drivers (economy/drivers.cpp) ---
  // One driver per frame: loading pause, progress, delivery, position.
  void update_next_driver();
  void update_driver_position(driver_t* driver);

  // --- opponents (economy/opponents.cpp) ---
  // One opponent per frame, in turn 1, 2, 3 (a module-wide counter that no save keeps).
  void update_opponent();
  static int32_t next_opponent();

  // --- the week, the time limit and the end of the game (economy/week.cpp) ---
  // The economy's work of one frame at the week clock, in its order: one driver, one opponent,
  // the trailers near the player, the special offer, the time limit, one dock's slots re-armed.
  void run_frame_steps(float clock);
  void close_week();
  void show_week_report(const company_t& company);
  void update_time_limit(float clock);
  void game_over_lost(int32_t reason, bool to_notebook);
  void game_over_won(bool to_notebook);
  // Level (-1 none) and colour of the company with its headquarters in the city (the last of
  // the four that has it there).
  void find_headquarters(int32_t city, int32_t* level, int32_t* colour) const;

  // --- the save section's tables (economy/save.cpp) ---
  // Items 2 to 20 of the economy's section (after its tag): the companies, the counted tables
  // (cargos and jobs with their spare record), the scalar state and the instructions, as
  // little-endian record images; reserved bytes and the drivers' route pointers are zeros.
  void write_section_tables(std::vector<uint8_t>& out) const;
  // Reads items 2 to 20 from a buffer that must hold `after` more bytes behind them. The tables
  // are read into new ones and replace the old only when every count fits, every read succeeded
  // and every index names an entry; answers the bytes read, or -1 with nothing changed.
  int32_t read_section_tables(const uint8_t* data, size_t size, size_t after);

  // --- trucks and the market (economy/trucks.cpp) ---
  void create_trucks(int32_t count);
  void build_market_offers();
  void assign_fleet_slot(int32_t company, int32_t slot, int32_t truck);
  int32_t compute_truck_value(const truck_record_t* truck);
  int32_t get_truck_value(int32_t truck);
  int32_t get_player_truck_value();
  bool compute_accessory_price(const char* make, const char* accessory, int32_t* price);
  float compute_truck_rating(truck_record_t* truck);
  int32_t sum_truck_prestige(truck_record_t* truck);
  int32_t get_truck_prestige(int32_t truck);
  int32_t compute_truck_maintenance(const truck_record_t* truck);
  // Fills a record's accessory names with its make's defaults (31 characters each at most).
  void fill_default_accessories(truck_record_t& truck);
  // The sum of an integer key over a truck's fitted accessories (a missing key counts 0).
  int32_t sum_accessory_key(const truck_record_t* truck, const char* key);

  // --- new career (economy/career.cpp) ---
  // Sets up the companies from the game-start context (null: nothing).
  void apply_scenario(const def_obj_t* context);
  void apply_difficulty(int32_t level);
  int32_t get_call911_price() const;
  int32_t get_loan_limit(const company_t* company) const;
  // The player's money grows by amount (negative pays); the controller also shows it.
  virtual void add_money(int32_t amount, bool show);
  // The player's prestige grows by amount, kept in 0..100; the controller also shows it.
  virtual void add_prestige(float amount, bool show);

  // Frees every table and the route table.
  void release_tables();

  // --- state ---
  company_t companies[economy_companies];
  econ_table_t<driver_t> drivers;
  econ_table_t<city_t> cities;
  econ_table_t<cargo_t> cargos;  // count + 1: the spare cargo follows
  econ_table_t<cargo_t> specials;
  econ_table_t<trader_t> traders;
  econ_table_t<dealer_t> dealers;
  econ_table_t<truck_record_t> trucks;
  econ_table_t<truck_record_t> offers;
  econ_table_t<job_t> jobs;  // count + 1: the spare job follows
  econ_table_t<dock_point_t> docks;
  route_table_t route_table{};

  float offer_timer = 0.0f;  // s to the next special-offer attempt
  bool special_offer_active = false;
  float offer_expiry = 0.0f;  // week clock
  char offer_text[2048] = {};
  float offer_reminder_at = 0.0f;
  int32_t offer_reminders = 0;
  int32_t week_number = 0;
  int32_t game_over_reason = -1;
  int32_t difficulty = 0;
  int32_t game_result = 0;  // 0 running, 1 won, -1 lost
  int32_t win_kind = 1;     // 1 none, 2 money, 3 delivered
  int32_t win_value = 0;
  float instructions_delay = 0.0f;
  char instructions[256] = {};
  float time_limit = -1.0f;  // game seconds; negative: none
  float time_limit_clock = 0.0f;
  int32_t current_job = -1;
  vec_t target_pos{};
  int32_t ai_money_reserve = 200000;
  float ai_hire_interval = 300.0f;
  // The whole clock second of the last HUD clock update; a minute before any clock, so that a
  // new session or week writes its clock in its first frame (the view stayed empty, or showed
  // last Sunday's time, for the first game minute).
  int32_t hud_clock_stamp = hud_clock_unwritten;
  int32_t dock_rr = 0;
  int32_t player_edge = -1;
  int32_t driver_rr = 0;
  econ_table_t<int32_t> active_docks;  // dock points of the built docks, each once

 protected:
  // --- session hooks ---
  // World process time and frame time, seconds.
  virtual double world_time() { return 0.0; }
  virtual float frame_time() { return 0.0f; }
  // The player's truck pager (a localisation-key text).
  virtual void show_message(const char* text, bool sound) {
    (void)text;
    (void)sound;
  }
  // The city the player's truck is in, -1 outside every city.
  virtual int32_t player_city() { return -1; }
  // The car colour table (24-bit RGB in the low bits); null and 0 without one.
  virtual const uint32_t* car_colours(int32_t& count) {
    count = 0;
    return nullptr;
  }
  // Widens a short game view after a new career's set-up.
  virtual void adjust_view_distance() {}
  // The player's truck position (cm); false without a truck.
  virtual bool truck_position(vec_t& out) {
    (void)out;
    return false;
  }
  // Spawns a job trailer (trailer make and variant, fragility and weight of the cargo) at a pose
  // with its dock, slot, job, target and mode (0 at a dock, 1 a saved game's); its entity item,
  // or null when it cannot be had.
  virtual c_item_t* spawn_job_trailer(const cargo_t& cargo, const vec_t& position,
                                      const quat_t& orientation, int32_t dock, int32_t slot,
                                      int32_t job, const vec_t& target, int32_t mode) {
    (void)cargo, (void)position, (void)orientation, (void)dock, (void)slot, (void)job;
    (void)target, (void)mode;
    return nullptr;
  }
  // Whether a job trailer set down at a dock place would stand clear of every vehicle (the
  // player's truck and trailer, traffic cars, the police, other trailers).
  virtual bool dock_place_clear(const vec_t& position, const quat_t& orientation) {
    (void)position, (void)orientation;
    return true;
  }
  // A dock slot's trailer whose dock edge went: removed unless the player coupled it.
  virtual void release_trailer(c_item_t* trailer) { (void)trailer; }
  // The cash sound of a payment to the player.
  virtual void play_cash_sound() {}
  // The game-over dialog, or the notebook's competition page.
  virtual void show_game_over(bool to_notebook) { (void)to_notebook; }
  // View 120 of the main HUD: the time left, or hidden (null).
  virtual void set_time_limit_view(const char* text) { (void)text; }
  // The start of a road edge (cm); false when unknown.
  virtual bool edge_start(int32_t edge, vec_t& out) {
    (void)edge, (void)out;
    return false;
  }
  // Offers a driver's truck to the traffic on an edge (the traffic may refuse).
  virtual void offer_driver_truck(int32_t edge, int32_t driver) { (void)edge, (void)driver; }
  // The game controller places the headquarters models again.
  virtual void clear_headquarters() {}

  // The AI data's records alone (read_ai_data), and the traders' docks checked against them.
  int32_t read_ai_records(const char* map_path);
  void keep_own_docks();
  // The trader of a dock notification when it has a dock point; null (logged) otherwise.
  const trader_t* dock_trader(int32_t edge, int32_t trader) const;

  // Definition name of a file (without its extension), cut to the field with a log line.
  static void copy_name(char* field, size_t size, const char* text, const char* what);

 private:
  economy_random_fn random_fn_ = nullptr;
  void* random_user_ = nullptr;
  // Precached trailer shaders, held until the tables go.
  c_item_t** shader_holds_ = nullptr;
  int32_t shader_hold_count_ = 0;
  int32_t shader_hold_room_ = 0;
  void hold_shader(c_item_t* item);
};

// Rounding to the nearest integer with ties to even, as the floating-point unit does by default.
int32_t econ_round(float value);
// round(r x (count - 1)): an index drawn from a random number, 0 for an empty range.
int32_t econ_pick(float r, int32_t count);
// Truncation toward zero, held at the ends of the int32 range.
int32_t econ_trunc(double value);
