// The ground for driving the player's truck and rig by the keys (test_ground.h) in a tavenor
// session without traffic: the truck set down on it, built of a make's parts, a job trailer
// coupled on its hitch by the coupling key or standing alone, a truck's circle at full lock. The
// rig tests of the vehicles and the test driver's turns above them play on it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/cvar.h"
#include "engine/eproc.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/test_ground.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/car_police.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/trailer/car_trailor.h"

namespace vehicle_test {

// The impulses of the driving keys.
constexpr int im_forward = 100, im_backward = 101, im_left = 102, im_right = 103;
constexpr int im_attach = 155;

class rig_ground : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    // The truck alone: the traffic's cars leave the roads and stay away.
    cvar_t* traffic_switch = eng::cvar_get("g_traffic");
    ASSERT_NE(traffic_switch, nullptr);
    ASSERT_TRUE(traffic_switch->set("0"));
    if (traffic_e* t = slot_as<traffic_e>(bridge->traffic)) t->reset();
    prepare(ground);
    ASSERT_NO_FATAL_FAILURE(ground.insert(world->physics));
    run(200);  // past the start-up hold
  }
  void TearDown() override {
    release_trailer();
    ground.remove();
    if (cvar_t* traffic_switch = eng::cvar_get("g_traffic")) traffic_switch->set("1");
    eng::inp_reset_impulses();
    vehicle_session::TearDown();
  }
  // Walls and ramps of the test's ground, before it is filed.
  virtual void prepare(test_ground_t&) {}
  // A police car spawned from its script as the traffic spawns it, built and in the world.
  car_police_e* spawn_police() {
    c_item_t* block = world->spawn_entity("/scripts/game/police.esc");
    if (!block || !world->init_eblock(block)) {
      ADD_FAILURE() << "no police car";
      return nullptr;
    }
    c_item_t* item = eblock_entity(block, 0);
    return item ? dynamic_cast<car_police_e*>(static_cast<entity_t*>(item->object)) : nullptr;
  }

  // The truck set down at a point of the ground (cm from its middle) heading north (-z), or the
  // way given, and settled.
  void place(const vec_t& at, const quat_t& heading = quat_t::identity()) {
    eng::inp_reset_impulses();
    release_trailer();
    const vec_t p = test_ground_t::centre + at;
    truck->set_pose({p.x, ground.height(p.x, p.z) + 300.0f, p.z}, heading);
    ASSERT_TRUE(truck->drop_to_ground(0));
    truck->hand_brake = 0.0f;
    run(100);
  }
  // The truck built anew from a make's drive accessories.
  void build(const char* make) {
    static const std::map<std::string, std::vector<const char*>> makes = {
        {"basic",
         {"base", "cabin", "engine_small", "gearbox_5", "brakes_std", "wheels_std", "pipes"}},
        {"hauler",
         {"base", "cabin", "engine_v8", "gearbox_12", "brakes_air", "wheels_heavy", "pipes"}}};
    char names[truck_accessory_count][truck_accessory_name_input] = {};
    const std::vector<const char*>& list = makes.at(make);
    for (size_t i = 0; i < list.size(); ++i)
      std::snprintf(names[i], sizeof names[i], "%s", list[i]);
    truck->build(make, names);
  }
  // A job trailer of `make` loaded with `weight` empty trucks, its hook on the truck's hitch,
  // coupled with the coupling key; the rig settles in line.
  void couple(const char* make, float weight) {
    ASSERT_NO_FATAL_FAILURE(spawn_trailer());
    vec_t hitch{};
    truck->get_hitch_point(hitch);
    const quat_t turn = truck->motion()->orientation;
    trailer->setup_job(make, 0, 0.0f, weight, hitch, turn, -1, -1, -1, {}, 1);
    trailer->set_pose(hitch - quat_rotate(turn, trailer->hook_point), turn);
    run(5);  // the trailer offers itself
    press(im_attach);
    ASSERT_TRUE(truck->has_trailer());
    run(100);
  }
  // A job trailer standing alone at a point of the ground, heading north.
  void stand_trailer(const vec_t& at, float weight) {
    ASSERT_NO_FATAL_FAILURE(spawn_trailer());
    const vec_t p = test_ground_t::centre + at + vec_t{0.0f, 300.0f, 0.0f};
    trailer->setup_job("box", 0, 0.0f, weight, p, quat_t::identity(), -1, -1, 7, {}, 2);
    run(150);  // it settles and rests
  }
  // A new trailer entity in place of the last one, not yet set up.
  void spawn_trailer() {
    release_trailer();
    c_item_t* block = world->spawn_entity("/scripts/game/trailer.esc");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(world->init_eblock(block));
    c_item_t* item = eblock_entity(block, 0);
    trailer = item ? dynamic_cast<car_trailor_e*>(static_cast<entity_t*>(item->object)) : nullptr;
    ASSERT_NE(trailer, nullptr);
  }
  void release_trailer() {
    if (!trailer) return;
    if (truck->has_trailer()) truck->uncouple(false);
    trailer->release();
    trailer = nullptr;
    run(2);
  }
  void press(int impulse) {
    h.impulse(impulse, 1.0f);
    run(2);
    h.impulse(impulse, 0.0f);
  }
  // The forward key held or let go to keep about `target` m/s.
  void hold_speed(float target) { h.impulse(im_forward, truck->speed_ms < target ? 1.0f : 0.0f); }
  // Heading in radians from +x towards -z.
  float heading() const {
    const vec_t f = truck->to_world_vector({0.0f, 0.0f, -1.0f});
    return std::atan2(-f.z, f.x);
  }
  vec_t position() const { return truck->motion()->position; }

  // The radius (m) of the truck's circle at full lock, at about `pace` m/s with the key steering
  // `key` held: the distance its centre travels over the angle its heading turns, measured over
  // 8 s once the lock and the pace are reached.
  float turning_radius(float pace, int key) {
    h.impulse(key, 1.0f);
    for (int i = 0; i < 200; ++i) {
      hold_speed(pace);
      run(1);
    }
    float travelled = 0.0f, turned = 0.0f;
    float last_heading = heading();
    vec_t last = position();
    for (int i = 0; i < 400; ++i) {
      hold_speed(pace);
      run(1);
      float d = heading() - last_heading;
      if (d > 3.14159265f) d -= 6.2831853f;
      if (d < -3.14159265f) d += 6.2831853f;
      turned += d;
      last_heading = heading();
      travelled += vec_dist(position(), last);
      last = position();
    }
    h.impulse(key, 0.0f);
    h.impulse(im_forward, 0.0f);
    return std::fabs(turned) > 0.0f ? travelled / std::fabs(turned) * 0.01f : 1e9f;
  }

  test_ground_t ground;
  car_player_e* truck = nullptr;
  car_trailor_e* trailer = nullptr;
};

}  // namespace vehicle_test
