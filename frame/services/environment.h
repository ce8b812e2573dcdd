// What the environment (time of day and weather, "environment") offers: its save section, and the
// time of day and weather that the vehicles ask of it.
#pragma once
#include <cstdint>

#include "frame/services/save_section.h"

// "environment" (its section: the weather state).
class environment_services_t : public save_section_owner_t {
 protected:
  ~environment_services_t() = default;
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
