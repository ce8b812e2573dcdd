// A world for the vehicle tests: a world process with a game bridge and its physics over a flat
// mesh floor whose cells carry known materials, box vehicles (vehicle_e with one box as geometry
// and body) that record what reaches them, obstacle boxes with any owner code, and a player's
// truck stand-in in the bridge's avatar slot that records its tickets.
//
// The fixture owns every object it makes and takes them all out again in TearDown, so nothing of
// a test stays in the module (the actors' shared triangle included).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "physics/physics.h"
#include "vehicles/vehicle_bases.h"

namespace vehicle_test {

// The floor: 4 x 4 cells of 500 cm at y = 0, x and z from -1000 to 1000. Each column of cells
// along x has one material, west to east: the road surface 4, 0, 1 and 3.
constexpr float floor_cell = 500.0f;
constexpr int floor_cells = 4;
constexpr float floor_start = -1000.0f;
constexpr uint8_t floor_materials[floor_cells] = {4, 0, 1, 3};

inline quat_t about(const vec_t& axis, float degrees) {
  quat_t q;
  q.set(axis, degrees);
  return q;
}

struct impact_t {
  vclip_contact_t contact;
  cd_geo_t* geo;
  uint32_t id;
};

// A vehicle whose geometry and body are one box. With gravity its pre_step pulls it down; its
// listener calls and impacts are counted (fixed arrays: the host may move it with memcpy).
class box_vehicle_e : public vehicle_e {
 public:
  void take_impact(const vclip_contact_t& c, cd_geo_t* geo, uint32_t id) override {
    if (impact_count < max_impacts) impacts[impact_count] = {c, geo, id};
    ++impact_count;
  }
  void pre_step() override {
    ++pre_steps;
    if (gravity && body) body->add_force({0.0f, -981.0f * body->mass, 0.0f}, nullptr);
  }
  void add_forces() override { ++force_evaluations; }

  static constexpr int max_impacts = 32;
  impact_t impacts[max_impacts] = {};
  int impact_count = 0;
  int pre_steps = 0;
  int force_evaluations = 0;
  bool gravity = false;
};

// A box vehicle in a world process: bound to its box, through init levels -10 and 0 and filed in
// the world's physics. free_box_vehicle takes it out, through destroy level 0, and frees it.
inline box_vehicle_e* make_box_vehicle(world_proc_t& world, const vec_t& size, float mass,
                                       const vec_t& position,
                                       const quat_t& orientation = quat_t::identity()) {
  auto* v = new box_vehicle_e;
  session_util::item_for(v);
  v->process = &world;
  v->geometry = new cd_geo_box_t(size, nullptr, -1, -1);
  v->body = new rigid_body_t;
  v->body->set_box_mass(size, mass);
  v->bind_geometry();
  v->body->set_position(position);
  v->body->set_orientation(orientation);
  v->init(-10);
  v->init(0);
  world.physics.insert_geom(v->geometry);
  return v;
}

inline void free_box_vehicle(world_proc_t& world, box_vehicle_e* v) {
  if (v->geometry) world.physics.remove_geom(v->geometry);
  c_item_t* item = v->item;
  v->destroy(0);
  delete v;
  eng::ci_dec_refs(item);
}

// A box in the physics with an owner reference of the given code; with a mass it has a body.
struct obstacle_t {
  obstacle_t(const vec_t& size, float mass, const vec_t& position, const quat_t& orientation,
             int32_t code)
      : geo(new cd_geo_box_t(size, nullptr, -1, -1)) {
    owner.code = code;
    geo->owner = &owner;
    if (mass > 0.0f) {
      body = std::make_unique<rigid_body_t>();
      body->set_box_mass(size, mass);
      body->attach_geom(geo);
      body->set_position(position);
      body->set_orientation(orientation);
    } else {
      geo->set_position(position);
      geo->set_orientation(orientation);
      geo->apply_rotation(orientation);
    }
  }
  ~obstacle_t() {
    body.reset();
    delete geo;
  }
  cd_geo_box_t* geo;
  std::unique_ptr<rigid_body_t> body;
  cd_owner_t owner;
};

// The player's truck as the vehicles see it through the bridge: it records its tickets.
class ticket_truck_e : public session_util::neutral_truck_e {
 public:
  void show_ticket(uint8_t code, int32_t amount) override { tickets.push_back({code, amount}); }

  struct ticket_t {
    uint8_t code;
    int32_t amount;
    bool operator==(const ticket_t&) const = default;
  };
  std::vector<ticket_t> tickets;
};

class vehicle_world : public ::testing::Test {
 protected:
  void SetUp() override {
    host::log_clear();
    bridge = new (eng::mem_sys_alloc(sizeof(game_bridge_t))) game_bridge_t(&world, session_game);
    world.bridge = bridge;
    world.frame_time = 0.02;
    build_floor();
    ASSERT_TRUE(world.physics.insert_geom(&floor));
  }

  void TearDown() override {
    while (!vehicles_.empty()) remove_vehicle(vehicles_.back());
    for (auto& o : obstacles_) world.physics.remove_geom(o->geo);
    obstacles_.clear();
    world.physics.remove_geom(&floor);
    world.bridge = nullptr;
    bridge->~game_bridge_t();
    eng::mem_sys_free(bridge);
    if (avatar_item_) eng::ci_dec_refs(avatar_item_);
    avatar_.reset();
    EXPECT_EQ(phys_actor_e::instance_count(), 0);
    EXPECT_EQ(phys_actor_e::shared_triangle(), nullptr);
    h.expect_no_unimplemented_calls();
  }

  // A box vehicle, bound to its geometry, through init levels -10 and 0 and filed in the physics.
  box_vehicle_e* add_vehicle(const vec_t& size, float mass, const vec_t& position,
                             const quat_t& orientation = quat_t::identity()) {
    vehicles_.push_back(make_box_vehicle(world, size, mass, position, orientation));
    return vehicles_.back();
  }

  obstacle_t& add_obstacle(const vec_t& size, float mass, const vec_t& position, int32_t code,
                           const quat_t& orientation = quat_t::identity()) {
    obstacles_.push_back(std::make_unique<obstacle_t>(size, mass, position, orientation, code));
    world.physics.insert_geom(obstacles_.back()->geo);
    return *obstacles_.back();
  }

  // Puts a recording player's truck into the bridge's avatar slot.
  ticket_truck_e& add_avatar() {
    avatar_ = std::make_unique<ticket_truck_e>();
    avatar_item_ = session_util::item_for(avatar_.get());
    bridge->set_avatar(avatar_item_);
    return *avatar_;
  }

  // The hit record of the vehicle's sweep meeting a geometry's primitive, as the physics makes
  // it: the vehicle's box touched, the pose reached is the body's.
  static cd_hit_t hit_on(box_vehicle_e& v, cd_geo_t& other, uint32_t id = 0) {
    cd_hit_t hit;
    hit.mover = v.geometry;
    hit.geo = &other;
    hit.point = v.body->working_state().position;
    hit.orientation = v.body->working_state().orientation;
    hit.mover_id = 0;
    hit.hit_id = id;
    hit.blocking = 1;
    return hit;
  }

  // The id of the floor triangle under a point.
  uint32_t floor_triangle_below(const vec_t& p) {
    const cd_hit_t* hit = phys_trace_ray(&world.physics, p + vec_t{0.0f, 100.0f, 0.0f},
                                         p - vec_t{0.0f, 100.0f, 0.0f}, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(hit && hit->geo == &floor) << "no floor under the point";
    return hit ? hit->hit_id : cd_no_primitive;
  }

  // Frames of dt: the world steps its physics in pieces, then the vehicles' handlers run.
  void run(int frames, double dt) {
    world.frame_time = dt;
    for (int i = 0; i < frames; ++i) {
      world.handler();
      world.running_time += dt;
      for (box_vehicle_e* v : vehicles_) v->handler();
    }
  }

  // Takes a vehicle out of the physics, through its destroy level 0, and frees it.
  void remove_vehicle(box_vehicle_e* v) {
    std::erase(vehicles_, v);
    free_box_vehicle(world, v);
  }

  host::test_host h;
  world_proc_t world;
  game_bridge_t* bridge = nullptr;
  cd_geo_mesh_t floor{4};

 private:
  void build_floor() {
    for (int i = 0; i < floor_cells; ++i)
      for (int j = 0; j < floor_cells; ++j) {
        const float x = floor_start + floor_cell * static_cast<float>(i);
        const float z = floor_start + floor_cell * static_cast<float>(j);
        const auto base = static_cast<uint16_t>(floor_vertices_.size());
        floor_vertices_.insert(floor_vertices_.end(), {{x, 0.0f, z},
                                                       {x, 0.0f, z + floor_cell},
                                                       {x + floor_cell, 0.0f, z + floor_cell},
                                                       {x + floor_cell, 0.0f, z}});
        // Triangles face the side from which they run clockwise: up.
        for (int k : {0, 2, 1, 0, 3, 2}) floor_indices_.push_back(static_cast<uint16_t>(base + k));
        floor_triangle_materials_.insert(floor_triangle_materials_.end(), 2, floor_materials[i]);
      }
    floor.build_begin(false);
    ASSERT_TRUE(floor.build_mesh(floor_vertices_.data(), static_cast<int>(floor_vertices_.size()),
                                 floor_indices_.data(), static_cast<int>(floor_indices_.size()),
                                 floor_triangle_materials_.data(),
                                 static_cast<int>(floor_triangle_materials_.size()), nullptr, 0));
    floor.build_tree(10.0f, 4);
    floor_owner_.code = owner_code_ground;
    floor.owner = &floor_owner_;
  }

  std::vector<vec_t> floor_vertices_;
  std::vector<uint16_t> floor_indices_;
  std::vector<uint8_t> floor_triangle_materials_;
  cd_owner_t floor_owner_;
  std::vector<box_vehicle_e*> vehicles_;
  std::vector<std::unique_ptr<obstacle_t>> obstacles_;
  std::unique_ptr<ticket_truck_e> avatar_;
  c_item_t* avatar_item_ = nullptr;
};

}  // namespace vehicle_test
