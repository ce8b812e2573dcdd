// What a job trailer ("actors.trailer") offers the economy that spawned it.
#pragma once
#include <cstdint>

#include "engine/math.h"

// "actors.trailer": what the economy calls of a job trailer it spawned.
class trailer_services_t {
 public:
  // Places the trailer of a job at a dock slot (mode 0) or where a saved game left it (mode 1):
  // make and cargo variant, fragility and weight of the cargo, pose, dock and slot (-1 none), job
  // index and delivery target.
  virtual void setup_job(const char* make, int32_t variant, float fragility, float weight,
                         const vec_t& position, const quat_t& orientation, int32_t dock,
                         int32_t slot, int32_t job, const vec_t& target, int32_t mode) = 0;
  // Marks an uncoupled trailer for removal (its dock segment was released).
  virtual void release_if_uncoupled() = 0;
  virtual void set_damage(float damage) = 0;

 protected:
  ~trailer_services_t() = default;
};
