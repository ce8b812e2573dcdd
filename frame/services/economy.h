// What the economy ("economy.ctrl") offers: its save section and time stamp, the player's truck
// rebuilt from the company's record, and what the vehicles and the game controller call of it.
#pragma once
#include <cstdint>

#include "engine/math.h"
#include "frame/services/save_section.h"

struct route_step_t;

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
