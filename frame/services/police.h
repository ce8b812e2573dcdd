// What the police car ("actors.ai") offers the traffic and the player's truck.
#pragma once
#include <cstdint>

#include "engine/math.h"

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
