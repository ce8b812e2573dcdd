// What a vehicle's smoke emitter ("particle.car_smoke") offers the vehicle.
#pragma once
#include "engine/math.h"

// "particle.car_smoke": an exhaust, white or damage smoke emitter of a vehicle.
class car_smoke_services_t {
 public:
  virtual void set_position(const vec_t& position) = 0;
  virtual void set_active(bool on) = 0;

 protected:
  ~car_smoke_services_t() = default;
};
