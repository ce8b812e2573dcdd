// Player's trucks on the vehicle tests' floor (vehicles/tests/truck_world.h), without windows (the
// floor's session has no UI): assembled in code, through init levels -10, -1 and 0, with their
// collision geometry built and placed. The fixture destroys them in TearDown.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "frame/services/traffic.h"
#include "host/engine/host.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/truck_world.h"

namespace vehicle_test {

// A traffic that answers every call of the player's truck neutrally; tests override what they
// watch.
class quiet_traffic_e : public object_e, public traffic_vehicle_services_t {
 public:
  void update() override {}
  void set_player_points(const vec_t&, const vec_t&, const vec_t&) override {}
  void report_offence(uint8_t, int32_t) override {}
  void clear_offence() override {}
  int32_t get_pending_offence() override { return -1; }
  void reset() override {}
  void stop_smoke() override {}
  int32_t get_driver_in_traffic() override { return -1; }
  void rearm_driver_horn() override {}
  int32_t get_density() override { return 0; }
  void get_car_pose(int32_t, vec_t&, quat_t&) override {}
  bool is_car_wrecked(int32_t) override { return false; }
  void spawn_driver_truck(int32_t, int32_t, const char*, int32_t, const char*, const char (*)[32],
                          int32_t) override {}
};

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
