// Trucks assembled in code on the vehicle tests' floor (vehicles/tests/vehicle_world.h): a chassis
// of two front and four rear wheels with its box corners, a cabin, a torque table and six gears;
// a game controller over the floor whose road items are the floor's columns, and an economy and
// an environment that record what the vehicles tell them.
//
// The fixture owns every truck it makes and destroys them in TearDown, before the floor goes.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "frame/services/car_smoke.h"
#include "frame/services/economy.h"
#include "frame/services/environment.h"
#include "host/engine/gfx_render.h"
#include "host/qsm/qsm_host.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/road.h"
#include "vehicles/car_truck.h"
#include "vehicles/tests/vehicle_world.h"

namespace vehicle_test {

constexpr float truck_mass = 3000.0f;
// Where the floor's road-surface column (material 4) and its column of material 3 lie.
// Trucks stand there facing -z, from z -550 to 300 (the last axle's wheels at 300).
constexpr vec_t on_road_column{-750.0f, 0.0f, -400.0f};
constexpr vec_t on_third_column{750.0f, 0.0f, -400.0f};
// The height at which a truck on the floor rests on its springs: the contact points are 50 below
// the body, the ground 75.5 below them.
constexpr float resting_height = 125.5f;

// A chassis whose origin lies at the front axle (wheels 0/1) with three rear axles: 2/3 at z 250,
// 4/5 at 450 (where the rear wheel rays start) and 6/7 at 700 (the last rear axle: the force
// corners lie 200 before and behind the origin); chassis box corners bb0 (-120, 0, -150) and
// bb1 (120, 0, 480).
inline car_base_points_t test_base() {
  car_base_points_t base;
  const float z[4] = {0.0f, 250.0f, 450.0f, 700.0f};
  for (int pair = 0; pair < 4; ++pair) {
    base.wheels[2 * pair] = {-100.0f, -60.0f, z[pair]};
    base.wheels[2 * pair + 1] = {100.0f, -60.0f, z[pair]};
  }
  base.rear_wheel_count = 6;
  base.wheel_size = 40.0f;
  base.has_box_corners = true;
  base.box_corner[0] = {-120.0f, 0.0f, -150.0f};
  base.box_corner[1] = {120.0f, 0.0f, 480.0f};
  return base;
}

// What a build gives a truck: the chassis, a cabin 200 high and 250 long, power 100 (peak 5500),
// six forward gears and reverse, brakes, a tank; engine off, automatic gears, gear 1.
inline void assemble_truck(car_truck_e& t, const car_base_points_t& base = test_base()) {
  t.set_base_points(base);
  t.cabin_height = 200.0f;
  t.cabin_length = 250.0f;
  t.set_mass(truck_mass);
  t.engine_power = 100.0f;
  t.set_torque_peak(5500.0f);
  const float ratios[7] = {8.0f, 8.0f, 5.0f, 3.5f, 2.5f, 1.8f, 1.3f};
  for (int i = 0; i < 7; ++i) t.gear_ratios[i] = ratios[i];
  t.gear_count = 6;
  t.current_ratio = t.gear_ratios[1];
  t.shift_delay = 0.5f;
  t.brake_force = 6000.0f;
  t.tank = 400.0f;
}

// A truck in a world process: assembled, through init levels -10 and 0, its collision geometry
// built and filed, and placed. free_truck destroys it again.
inline car_truck_e* make_truck(world_proc_t& world, const vec_t& position,
                               const quat_t& orientation = quat_t::identity(),
                               const car_base_points_t& base = test_base()) {
  auto* t = new car_truck_e;
  session_util::item_for(t);
  t->process = &world;
  assemble_truck(*t, base);
  t->init(-10);
  t->init(0);
  t->build_collision_geometry(0);
  t->set_pose(position, orientation);
  return t;
}

inline void free_truck(car_truck_e* t) {
  c_item_t* item = t->item;
  t->destroy(0);
  delete t;
  eng::ci_dec_refs(item);
}

// The economy as the vehicles see it: the damage shown and the player edges reported; every
// other call answers neutrally.
class recording_economy_e : public entity_t, public economy_vehicle_services_t {
 public:
  void show_damage(float value) override { damage_shown.push_back(value); }
  void set_player_edge(int32_t edge) override { edges.push_back(edge); }
  std::vector<float> damage_shown;
  std::vector<int32_t> edges;

  void add_money(int32_t, bool) override {}
  void add_prestige(float, bool) override {}
  void show_main_hud(bool) override {}
  int32_t get_call911_price() override { return 0; }
  void set_current_job(int32_t, const vec_t*) override {}
  void deliver_player_job(int32_t, float) override {}
  void release_dock_slot(int32_t, int32_t) override {}
  bool get_driver_string(int32_t, const char*, char* out, int32_t size) override {
    if (out && size > 0) out[0] = 0;
    return false;
  }
  int32_t get_driver_voice(int32_t) override { return 0; }
  int32_t get_driver_company(int32_t) override { return -1; }
  bool drives_company_truck(int32_t) override { return false; }
  bool get_company_name(int32_t, char* out, int32_t size) override {
    return get_driver_string(-1, nullptr, out, size);
  }
  void get_driver_edge(int32_t, int32_t& edge) override { edge = -1; }
  void get_driver_next_edge(int32_t, int32_t& edge) override { edge = -1; }
  void advance_driver_route(int32_t) override {}
  void get_driver_route_window(int32_t, route_step_t*) override {}
  void get_driver_route_lookahead(int32_t, route_step_t*) override {}
  void set_driver_in_traffic(int32_t, bool) override {}
};

// The environment: every climate handed to it; day, dry.
class recording_environment_e : public entity_t, public environment_vehicle_services_t {
 public:
  void set_climate(uint8_t zone) override { climates.push_back(zone); }
  bool is_night() override { return false; }
  int32_t get_rain_level() override { return 0; }
  int32_t get_snow_level() override { return 0; }
  std::vector<int> climates;
};

// A game controller whose road network is the test floor: the road item under a floor triangle
// is the index of its column (west to east), each column an edge of the map.
class floor_ctrl_e : public game_ctrl_e {
 public:
  explicit floor_ctrl_e(cd_geo_mesh_t& ground) : ground_(ground) {}
  cd_geo_t* get_road_geo() override { return &ground_; }
  int32_t get_geo_owner(int32_t feature) override {
    cd_primitive_t pri{};
    pri.id = static_cast<uint32_t>(feature);
    pri.flags = cd_pri_vertices;
    ground_.get_primitive(&pri, true);
    if (!(pri.flags & cd_pri_vertices)) return -1;
    const float x = (pri.vertices[0]->x + pri.vertices[1]->x + pri.vertices[2]->x) / 3.0f +
                    ground_.position().x;
    return static_cast<int32_t>((x - floor_start) / floor_cell);
  }
  // Column i becomes an edge of the kind and road shader given.
  void set_column(int column, int32_t kind, int32_t look) {
    while (map.edges.count <= column) new_edge();
    map.edges[column].kind = kind;
    map.edges[column].look = look;
  }

 private:
  cd_geo_mesh_t& ground_;
};

// A smoke emitter that keeps what the truck asks of it.
class recording_smoke_e : public object_e, public car_smoke_services_t {
 public:
  void set_position(const vec_t& position) override { placement.current_position = position; }
  void set_active(bool on) override { active = on; }
  bool active = false;
};

class truck_world : public vehicle_world {
 protected:
  void TearDown() override {
    for (car_truck_e* t : trucks_) free_truck(t);
    trucks_.clear();
    for (auto& [entity, item] : neighbours_) {
      delete entity;
      eng::ci_dec_refs(item);
    }
    neighbours_.clear();
    vehicle_world::TearDown();
  }

  car_truck_e* add_truck(const vec_t& position, const quat_t& orientation = quat_t::identity(),
                         const car_base_points_t& base = test_base()) {
    trucks_.push_back(make_truck(world, position, orientation, base));
    return trucks_.back();
  }
  // A truck resting on the floor's road column: let down and run until it settles.
  car_truck_e* add_resting_truck(const vec_t& at = on_road_column) {
    car_truck_e* t = add_truck(at + vec_t{0.0f, resting_height, 0.0f});
    run_trucks(100, 0.02);
    return t;
  }
  void remove_truck(car_truck_e* t) {
    std::erase(trucks_, t);
    free_truck(t);
  }

  // Frames of dt: the world steps the physics in pieces, then the trucks' handlers run.
  void run_trucks(int frames, double dt) {
    world.frame_time = dt;
    for (int i = 0; i < frames; ++i) {
      world.handler();
      world.running_time += dt;
      for (car_truck_e* t : trucks_) t->handler();
    }
  }

  // Session neighbours in their bridge slots (before the trucks that take them at init).
  template <typename T, typename... Args>
  T& add_neighbour(bridge_slot_t slot, Args&&... args) {
    auto* entity = new T(std::forward<Args>(args)...);
    c_item_t* item = session_util::item_for(entity);
    entity->process = &world;
    neighbours_.emplace_back(entity, item);
    EXPECT_TRUE(bridge->register_controller(slot, item));
    return *entity;
  }
  recording_economy_e& add_economy() {
    return add_neighbour<recording_economy_e>(bridge_slot_t::economy);
  }
  recording_environment_e& add_environment() {
    return add_neighbour<recording_environment_e>(bridge_slot_t::environment);
  }
  floor_ctrl_e& add_floor_ctrl() {
    return add_neighbour<floor_ctrl_e>(bridge_slot_t::base_ctrl, floor);
  }
  // A smoke emitter stand-in in one of a truck's smoke slots.
  recording_smoke_e& add_smoke(car_truck_e& t, int slot) {
    auto* smoke = new recording_smoke_e;
    c_item_t* item = session_util::item_for(smoke);
    neighbours_.emplace_back(smoke, item);
    t.smoke[slot] = item;
    return *smoke;
  }

 private:
  std::vector<car_truck_e*> trucks_;
  std::vector<std::pair<entity_t*, c_item_t*>> neighbours_;
};

// A model of one triangle with a root bone and a bone 150 up and 40 ahead of it.
inline constexpr char test_model[] =
    "qsm 1\n"
    "part body\n"
    "v 0 0 0 0 1 0 0 0\n"
    "v 10 0 0 0 1 0 1 0\n"
    "v 0 0 10 0 1 0 0 1\n"
    "t 0 1 2\n"
    "bone root -1 0 0 0\n"
    "bone roof 0 0 150 -40\n";

// Trucks with models from the test's data ("/models/test/box.qsm"), the draws and render records
// forgotten at the start; the camera is put back at the end.
class truck_drawing : public truck_world {
 protected:
  void SetUp() override {
    truck_world::SetUp();
    h.write_data("/models/test/box.qsm", test_model);
    host::qsm_draws_clear();
    host::render_records_clear();
  }
  void TearDown() override {
    eng::gfx_camera_reset();
    truck_world::TearDown();
  }
  static qsm_t* load_model() {
    qsm_t* model = eng::qsm_alloc("/models/test/box.qsm", 0, 0, 16);
    EXPECT_NE(model, nullptr);
    return model;
  }
  // A truck off the floor, upright, with one accessory model (record 1) and wheel models.
  car_truck_e* drawn_truck() {
    car_truck_e* t = add_truck({0.0f, 1000.0f, 0.0f});
    t->models[1] = new car_model_record_t;
    t->models[1]->model = load_model();
    t->models[1]->offset = {0.0f, 30.0f, 0.0f};
    t->model_count = 2;
    t->front_wheel_model = load_model();
    t->rear_wheel_model = load_model();
    return t;
  }
  static std::vector<host::qsm_draw_record> draws_of(const qsm_t* model) {
    std::vector<host::qsm_draw_record> out;
    for (const auto& d : host::qsm_draws())
      if (d.model == model) out.push_back(d);
    return out;
  }
  static void put_camera(const vec_t& at) {
    mat_sq_t world = mat_sq_t::identity(), inverse = mat_sq_t::identity();
    world.m[3][0] = at.x, world.m[3][1] = at.y, world.m[3][2] = at.z;
    inverse.m[3][0] = -at.x, inverse.m[3][1] = -at.y, inverse.m[3][2] = -at.z;
    eng::gfx_camera_load(&inverse, &world);
  }
};

}  // namespace vehicle_test
