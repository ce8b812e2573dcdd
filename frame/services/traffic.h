// What the traffic ("traffic") offers: its save section, and what the player's truck, the police
// car, the trailers and the economy call of it.
#pragma once
#include <cstdint>

#include "engine/math.h"
#include "frame/services/save_section.h"

// "traffic" (its section is its tag alone).
class traffic_services_t : public save_section_owner_t {
 public:
  // Prints "We have %d registered roads and %d of %d spawned cars".
  virtual void print_info() = 0;

 protected:
  ~traffic_services_t() = default;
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
