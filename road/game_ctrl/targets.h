// Target models over the active stations of the game controller: one animated marker model each
// for dealer points, gas stations, services and scales, made with the map (init level 10),
// animated and drawn with the map and freed at level 0. The active stations come through the
// station list that the controller offers (station_list_services_t).
#pragma once
#include "road/game_ctrl/stations.h"

struct qsm_t;

enum target_kind_t : int { target_general, target_gas, target_service, target_weigh, target_count };

class target_ctrl_t {
 public:
  explicit target_ctrl_t(station_list_services_t& services) : services_(&services) {}
  // The owner binds again after its memory moved.
  void bind(station_list_services_t& services) { services_ = &services; }

  // Loads the four models (a model that cannot be loaded is logged and left out), lit by the
  // lights of `light_process` (the controller's process).
  void create(void* light_process);
  void free();
  // Advances the animations by dt (s) and draws the matching model at each active station.
  void draw(float dt);

  qsm_t* model(target_kind_t kind) const { return models_[kind]; }

 private:
  station_list_services_t* services_;
  qsm_t* models_[target_count] = {};
};
