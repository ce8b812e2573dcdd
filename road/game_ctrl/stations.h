// Station HUDs of the game controller: near a gas station, a service or truck stop, a scales or a
// dealer point the stopped player truck opens the station's small window; the fuel and service
// keys then pay for fuel or repair in steps, and a scales passed without stopping may fine the
// driver. The truck, the economy and the traffic are reached through the interfaces below; while
// the truck is absent nothing happens, and without the economy no money changes hands.
//
// station_ctrl_t is the game controller's component for this: it keeps the HUD state, the
// windows and the one-shot sounds, and reaches the active stations, the session's window list and
// the gas-flow loop through station_services_t, which the controller implements.
//
// Units: centimetres (map), miles per hour, seconds, money units.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/math_types.h"

struct map_misc_item_t;
struct road_map_t;
struct c_item_t;
struct snd_t;
class vptrlist_t;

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

// The player's truck as the stations and the controller's view range and city check see it.
class station_truck_t {
 public:
  virtual float get_speed_mph() = 0;
  virtual float get_speed() = 0;  // cm/s
  virtual vec_t get_position() = 0;
  // Tank capacity in fuel units and fuel level in per cent.
  virtual void get_fuel(float& capacity, float& percent) = 0;
  virtual void set_fuel(float percent) = 0;
  virtual float get_damage() = 0;  // 0 to 1
  virtual void repair(float amount) = 0;
  virtual int32_t get_trailer_job() = 0;  // -1 without a trailer
  // The load of the coupled trailer in kilograms, 0 without a trailer.
  virtual float get_trailer_load() { return 0.0f; }
  // Shows the truck's HUD view (while the area map is not shown) or hides it.
  virtual void show_hud(bool show) { (void)show; }

 protected:
  ~station_truck_t() = default;
};

// The economy (money, jobs, dealers) and the traffic's offence report.
class station_economy_t {
 public:
  virtual int32_t get_money() = 0;
  virtual void add_money(int32_t amount, bool notify) = 0;
  virtual int32_t get_player_truck_value() = 0;
  virtual int32_t compute_job_payment(int32_t job) = 0;
  virtual bool is_job_overweight(int32_t job) = 0;
  virtual void mark_dealer_known(int32_t dealer) = 0;
  virtual void report_offence(int32_t offence, int32_t fine) = 0;

 protected:
  ~station_economy_t() = default;
};

enum station_hud_t : int {
  station_hud_fuel,
  station_hud_service,
  station_hud_scales,
  station_hud_count
};

// Windows, sounds and randomness of the controller.
class station_output_t {
 public:
  // Shows the HUD's window, making it when missing; false when it cannot be made.
  virtual bool show_window(station_hud_t hud) = 0;
  // Hides the window when it exists.
  virtual void hide_window(station_hud_t hud) = 0;
  // Puts the text into the view; dropped when the window does not exist.
  virtual void set_text(station_hud_t hud, int view, const char* text) = 0;
  virtual void play_sound(const char* path) = 0;
  virtual void set_gas_flow(bool on) = 0;
  virtual bool gas_flow_playing() = 0;
  // The binding name of the first key bound to an impulse ("f5"), null when none is.
  virtual const char* impulse_key_name(int32_t impulse) = 0;
  // Shows the notebook on its trucks page with the dealer as its current dealer.
  virtual void open_dealer(int32_t dealer) = 0;
  // Whether a dealer may open the notebook now: not while the loading screen covers the game (the
  // truck's start-up hold runs under it, and the notebook would stop the world and the hold with
  // it). A dealer kept waiting stays ready and opens the notebook once the game shows.
  virtual bool notebook_may_open() { return true; }
  virtual float random_unit() = 0;  // 0 to 1

 protected:
  ~station_output_t() = default;
};

constexpr int station_offence_scales = 180;
// The fuel window's notice (view 140) when a step buys nothing: the tank is full (with nothing
// bought on this visit, nothing was charged either) or the money is short.
constexpr const char* station_fuel_full = "<color value=ffffd040>@@hud_fuel_full@@</color>";
constexpr const char* station_fuel_full_unpaid =
    "<color value=ffffd040>@@hud_fuel_full@@<br>@@hud_fuel_nothing_paid@@</color>";
constexpr const char* station_fuel_no_money = "<color value=ffff5a4a>@@hud_fuel_no_money@@</color>";
// The scales window: the verdict (view 100) and under it what it means (130), the trailer's load
// (120) and the fine (110).
constexpr const char* station_scales_passed =
    "<align hstyle=center><color value=ff70e070>@@ui_weight@@ @@ui_check@@ "
    "@@ui_passed@@</color></align>";
constexpr const char* station_scales_failed =
    "<align hstyle=center><color value=ffff5a4a>@@ui_weight@@ @@ui_check@@ "
    "@@ui_failed@@</color></align>";
constexpr const char* station_scales_within = "<align hstyle=center>@@hud_scales_within@@</align>";
constexpr const char* station_scales_over =
    "<align hstyle=center><color value=ffff5a4a>@@hud_scales_over@@</color></align>";
constexpr const char* station_scales_no_fine = "@@hud_scales_no_fine@@";
constexpr float station_start_fuel_price = 1.58f;  // the fuel price before any station was seen
constexpr int station_sound_count = 4;             // one-shot station sounds kept at once
constexpr float station_stopped_mph = 5.0f;
constexpr float station_step_time = 0.3f;  // s between paid steps
constexpr float station_scales_zone2 = 81000000.0f;
constexpr float station_scales_range2 = 90000.0f;
constexpr float station_dealer_range2 = 1000000.0f;
constexpr float station_range2 = 810000.0f;

// The price of one repair step (a tenth of the damage) for the repair cost still to pay: the cost
// over the tenths of damage left (the whole cost when no damage is left), at least 1 so that a
// step is never free; 0 when nothing is to pay.
int32_t station_repair_step_cost(int32_t cost, float damage);

// What the stations keep besides the saved HUD state.
struct station_run_t {
  int32_t repair_step_cost = 0;  // not saved: recomputed after a load and whenever it is 0
  uint8_t dealer_ready = 1;      // a dealer point may open the notebook
};

// Works on the controller's state for one call; make it anew for each (the controller moves).
class station_huds_t {
 public:
  station_huds_t(game_station_state_t& state, station_run_t& run) : state_(state), run_(run) {}

  // Set each frame before update; null pieces are absent.
  station_truck_t* truck = nullptr;
  station_economy_t* economy = nullptr;
  station_output_t* output = nullptr;

  // The active stations (misc items) in list order.
  void update(const map_misc_item_t* const* items, size_t count);
  // The fuel and service keys, read while their window is shown.
  void fuel_key(bool held, float dt);
  void service_key(bool held, float dt);
  void refuel_step(float dt);
  void repair_step(float dt);

 private:
  void close_all();
  void open_fuel(const map_misc_item_t& item);
  void open_service();
  void weigh();
  void end_refuel();
  void show_repair();
  void show_key(station_hud_t hud, int view, int32_t impulse);
  // times x the job's payment over a divisor of 8 to 12.
  int32_t scales_fine(int32_t job, int32_t times);

  game_station_state_t& state_;
  station_run_t& run_;
};

// The active stations: misc item indices in the controller's station list.
class station_list_services_t {
 public:
  virtual road_map_t& road_map() = 0;
  virtual const vptrlist_t& active_stations() = 0;

 protected:
  ~station_list_services_t() = default;
};

// The misc items of an active list in list order, without the indices outside the map.
void listed_misc_items(const road_map_t& map, const vptrlist_t& list,
                       std::vector<const map_misc_item_t*>& out);

// What the station component needs of the controller besides the list.
class station_services_t : public station_list_services_t {
 public:
  // Makes a window in the session's window list, which holds it; null when it cannot be made.
  virtual c_item_t* insert_window(const char* group, const char* name, int layer,
                                  const char* script) = 0;
  // The looped gas-flow sound of the music component; null when it could not be made.
  virtual snd_t* gas_flow_sound() = 0;
  // Shows the notebook on its trucks page with the dealer as its current dealer.
  virtual void show_notebook_at_dealer(int32_t dealer) = 0;
  virtual float random_unit() = 0;  // 0 to 1

 protected:
  ~station_services_t() = default;
};

// The controller's station HUDs. The truck and the economy set their interfaces once they exist;
// while the truck is absent the stations do nothing.
class station_ctrl_t final : private station_output_t {
 public:
  explicit station_ctrl_t(station_services_t& services) : services_(&services) {
    state_.fuel_price = station_start_fuel_price;
  }
  // The owner binds again after its memory moved.
  void bind(station_services_t& services) { services_ = &services; }

  // One frame of the HUDs over the active stations.
  void update();
  // The fuel and service keys, read while their window is shown.
  void keys(bool fuel_held, bool service_held, float dt);
  // Stops and deletes the one-shot sounds.
  void free_sounds();
  // The windows are held by the session's window list, which drops them with the session.
  void forget_windows();
  // After a saved game was read: the repair step cost follows the restored cost and damage.
  void restored();

  game_station_state_t& state() { return state_; }
  station_run_t& run() { return run_; }
  c_item_t* window(station_hud_t hud) const { return windows_[hud]; }
  void set_truck(station_truck_t* truck) { truck_ = truck; }
  void set_economy(station_economy_t* economy) { economy_ = economy; }
  station_economy_t* economy() const { return economy_; }

 private:
  // A HUD run over this component's state and the given pieces.
  station_huds_t huds();

  bool show_window(station_hud_t hud) override;
  void hide_window(station_hud_t hud) override;
  void set_text(station_hud_t hud, int view, const char* text) override;
  void play_sound(const char* path) override;
  void set_gas_flow(bool on) override;
  bool gas_flow_playing() override;
  const char* impulse_key_name(int32_t impulse) override;
  void open_dealer(int32_t dealer) override;
  bool notebook_may_open() override;
  float random_unit() override { return services_->random_unit(); }

  station_services_t* services_;
  station_truck_t* truck_ = nullptr;
  station_economy_t* economy_ = nullptr;
  game_station_state_t state_;
  station_run_t run_;
  c_item_t* windows_[station_hud_count] = {};  // held by the session's window list
  snd_t* sounds_[station_sound_count] = {};
  int next_sound_ = 0;
};
