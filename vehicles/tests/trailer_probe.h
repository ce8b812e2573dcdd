// What session tests of the folders above the vehicles read and move of a job trailer that the
// economy spawned: its hook in the world (the point the truck's hitch couples to), its pose and
// damage. Each answers false (outputs unchanged) for an item that holds no trailer.
#pragma once
#include "engine/entity.h"
#include "engine/math.h"
#include "vehicles/trailer/car_trailor.h"

namespace trailer_probe {

inline car_trailor_e* trailer_of(c_item_t* item) {
  return item && item->object ? dynamic_cast<car_trailor_e*>(static_cast<entity_t*>(item->object))
                              : nullptr;
}

// The hook where it stands now (refreshed by the trailer's frame while nobody tows it) and the
// trailer's orientation.
inline bool hook_pose(c_item_t* item, vec_t& hook, quat_t& orientation) {
  car_trailor_e* t = trailer_of(item);
  if (!t || !t->geometry) return false;
  t->get_coupling_point(hook);
  t->get_orientation(orientation);
  return true;
}

inline bool position(c_item_t* item, vec_t& out) {
  car_trailor_e* t = trailer_of(item);
  if (!t || !t->geometry) return false;
  t->get_position(out);
  return true;
}

// Teleports the trailer (as a truck's recovery does).
inline bool set_pose(c_item_t* item, const vec_t& position, const quat_t& orientation) {
  car_trailor_e* t = trailer_of(item);
  if (!t || !t->geometry) return false;
  t->set_pose(position, orientation);
  return true;
}

inline bool job(c_item_t* item, int32_t& out) {
  car_trailor_e* t = trailer_of(item);
  if (!t) return false;
  out = t->get_job();
  return true;
}

}  // namespace trailer_probe
