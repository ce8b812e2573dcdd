// Player's trucks on the vehicle tests' floor (vehicles/tests/truck_world.h), without windows (the
// floor's session has no UI): assembled in code, through init levels -10, -1 and 0, with their
// collision geometry built and placed. The fixture destroys them in TearDown.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "host/engine/host.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/truck_world.h"

namespace vehicle_test {

class player_world : public truck_world {
 protected:
  void TearDown() override {
    for (car_player_e* t : players_) free_truck(t);
    players_.clear();
    truck_world::TearDown();
  }
  car_player_e* add_player(const vec_t& position) {
    auto* t = new car_player_e;
    session_util::item_for(t);
    t->process = &world;
    assemble_truck(*t);
    for (int level : {-10, -1, 0}) EXPECT_EQ(t->init(level), 0);
    t->build_collision_geometry(0);
    t->set_pose(position, quat_t::identity());
    players_.push_back(t);
    return t;
  }
  void run_players(int frames, double dt) {
    world.frame_time = dt;
    for (int i = 0; i < frames; ++i) {
      host::run_frame(dt);  // the engine's frame time, as the controls read it
      world.handler();
      world.running_time += dt;
      for (car_player_e* t : players_) t->handler();
    }
  }

 private:
  std::vector<car_player_e*> players_;
};

}  // namespace vehicle_test
