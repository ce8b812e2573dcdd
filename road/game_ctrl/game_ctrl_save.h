// The game controller's save section: the clock, the area map, the city and the sky swap, the
// station HUDs, the timers, and the player's profile from the game-start context.
//
// save_section_ctrl_t is the game controller's component for this. It moves the bytes; the
// controller gathers the kept values from its components and hands them back through
// save_section_services_t. A section is read whole before anything takes it: a cut or
// unreadable section leaves the controller and the context as they were.
#pragma once
#include <cstdint>

#include "road/game_ctrl/stations.h"
#include "road/game_ctrl/view_range.h"

class def_obj_t;

// Bytes of the controller's save section, tag included.
constexpr int game_ctrl_section_size = 651;

// The values of the section besides the profile.
struct game_ctrl_saved_t {
  float clock = 0.0f;         // game seconds into the week
  float hotkey_timer = 0.0f;  // s
  game_map_state_t map;
  game_station_state_t stations;
  float hazard_timer = 0.0f;  // s
  int32_t ambience = -1;      // city ambience loop, -1 none
  int32_t next_dealer = 0;
};

class save_section_services_t {
 public:
  virtual void gather(game_ctrl_saved_t& values) = 0;
  virtual void restore(const game_ctrl_saved_t& values) = 0;
  // The game-start context that holds the player's profile; null when there is none.
  virtual def_obj_t* profile() = 0;

 protected:
  ~save_section_services_t() = default;
};

class save_section_ctrl_t {
 public:
  explicit save_section_ctrl_t(save_section_services_t& services) : services_(&services) {}
  // The owner binds again after its memory moved.
  void bind(save_section_services_t& services) { services_ = &services; }

  // Bytes written or read (game_ctrl_section_size), -1 on failure; as save_section_owner_t.
  int write(int file);
  int read(int file);

 private:
  save_section_services_t* services_;
};
