// What session tests of the folders above the vehicles read of the player's truck for driving it
// by its keys: the steering angle, the gear and where its last rear axle lies; and its headlights,
// switched while the world stands still (its keys act only while it runs). Each answers false
// (outputs unchanged) for an object that is no player's truck.
#pragma once
#include "frame/services/player_truck.h"
#include "vehicles/player/car_player.h"

namespace truck_probe {

struct drive_state {
  float steering = 0.0f;   // degrees, positive to the left
  int gear = -1;           // -1 neutral, 0 reverse, 1 and up forward
  float rear_axle = 0.0f;  // cm behind the truck's position
};

inline bool drive(player_truck_services_t* truck, drive_state& out) {
  auto* p = dynamic_cast<car_player_e*>(truck);
  if (!p) return false;
  out.steering = p->steering;
  out.gear = p->gear;
  out.rear_axle = p->rear_axle_z;
  return true;
}

// Whether the headlights are on, and the game clock's hour the truck goes by.
inline bool headlights(player_truck_services_t* truck, bool& on, int& hour) {
  auto* p = dynamic_cast<car_player_e*>(truck);
  if (!p) return false;
  on = (p->light_flags & car_light_head) != 0;
  hour = p->hour;
  return true;
}

inline bool switch_headlights(player_truck_services_t* truck, bool on) {
  auto* p = dynamic_cast<car_player_e*>(truck);
  if (!p) return false;
  if (on)
    p->light_flags |= car_light_head;
  else
    p->light_flags &= static_cast<uint8_t>(~car_light_head);
  return true;
}

}  // namespace truck_probe
