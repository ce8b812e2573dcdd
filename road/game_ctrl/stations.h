// Station HUDs of the game controller: near a gas station, a service or truck stop, a scales or a
// dealer point the stopped player truck opens the station's small window; the fuel and service
// keys then pay for fuel or repair in steps, and a scales passed without stopping may fine the
// driver. The truck, the economy and the traffic are reached through the interfaces below; while
// the truck is absent nothing happens, and without the economy no money changes hands.
//
// Units: centimetres (map), miles per hour, seconds, money units.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/math_types.h"

struct map_misc_item_t;
struct game_station_state_t;

// The player's truck as the stations see it.
class station_truck_t {
 public:
  virtual float get_speed_mph() = 0;
  virtual vec_t get_position() = 0;
  // Tank capacity in fuel units and fuel level in per cent.
  virtual void get_fuel(float& capacity, float& percent) = 0;
  virtual void set_fuel(float percent) = 0;
  virtual float get_damage() = 0;  // 0 to 1
  virtual void repair(float amount) = 0;
  virtual int32_t get_trailer_job() = 0;  // -1 without a trailer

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
  // Name of the key bound to the fuel impulse, null when none.
  virtual const char* fuel_key_name() = 0;
  // Shows the notebook on its trucks page with the dealer as its current dealer.
  virtual void open_dealer(int32_t dealer) = 0;
  virtual float random_unit() = 0;  // 0 to 1

 protected:
  ~station_output_t() = default;
};

constexpr int station_offence_scales = 180;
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
  // times x the job's payment over a divisor of 8 to 12.
  int32_t scales_fine(int32_t job, int32_t times);

  game_station_state_t& state_;
  station_run_t& run_;
};
