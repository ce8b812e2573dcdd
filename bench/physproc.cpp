// One 0.02 s physics step of 100 moving boxes (40 cm, with gravity) sliding over a flat floor
// mesh of 20,000 triangles (a 100 x 100 grid of 50 cm cells), the shape of a busy road scene.
// Every box lands on the floor each step, so each step runs the whole move solver: the blocked
// first sweep, the impact, the re-sweeps and the stair step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "physics/cd_geo_box.h"
#include "physics/cd_geo_mesh.h"
#include "physics/phys_listener.h"
#include "physics/physproc.h"
#include "physics/rigid_body.h"

namespace {

constexpr int grid = 100;
constexpr float cell = 50.0f;
constexpr float half_extent = grid * cell * 0.5f;
constexpr int box_count = 100;

// Gravity, bounces off the floor's rim, and impacts that take away the velocity into the floor.
struct car_t : phys_listener_t {
  car_t(const vec_t& position, const vec_t& velocity) : geo({40, 40, 40}, nullptr, -1, -1) {
    item.flags = ci_flag_loaded;
    item.object = this;
    item.ref_count = 1;
    flags = flag_pre_step;
    body.set_box_mass({40, 40, 40}, 1000.0f);
    body.attach_geom(&geo);
    body.step_length = 10.0f;
    geo.set_position(position);
    geo.owner_item = &item;
    geo.state.linear_velocity = velocity;
  }
  void pre_step() override {
    vec_t& v = geo.state.linear_velocity;
    const vec_t& p = geo.position();
    if ((p.x > half_extent - 200.0f && v.x > 0) || (p.x < 200.0f - half_extent && v.x < 0))
      v.x = -v.x;
    if ((p.z > half_extent - 200.0f && v.z > 0) || (p.z < 200.0f - half_extent && v.z < 0))
      v.z = -v.z;
    body.add_force({0, -981.0f * body.mass, 0}, nullptr);
  }
  bool on_impact(int mode, vec_t* linear, vec_t*, void* record) override {
    const auto* r = static_cast<const phys_impact_record_t*>(record);
    if (mode == 0 && r && r->sweep) {
      const float into = vec_dot(*linear, r->sweep->normal);
      if (into < 0.0f) *linear -= r->sweep->normal * into;
    }
    return mode != 2;
  }
  cd_geo_box_t geo;
  rigid_body_t body;
  c_item_t item{};
};

struct scene_t {
  scene_t() : floor(4) {
    for (int i = 0; i <= grid; ++i)
      for (int k = 0; k <= grid; ++k)
        vertices.push_back({cell * static_cast<float>(i) - half_extent, 0.0f,
                            cell * static_cast<float>(k) - half_extent});
    const auto at = [](int i, int k) { return static_cast<uint16_t>(i * (grid + 1) + k); };
    for (int i = 0; i < grid; ++i)
      for (int k = 0; k < grid; ++k) {
        // Clockwise as seen from above: the triangles face up.
        indices.insert(indices.end(), {at(i, k), at(i + 1, k), at(i + 1, k + 1)});
        indices.insert(indices.end(), {at(i, k), at(i + 1, k + 1), at(i, k + 1)});
      }
    floor.build_begin(false);
    floor.build_mesh(vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                     static_cast<int>(indices.size()), nullptr, 0, nullptr, 0);
    floor.build_tree(10.0f, 4);
    world.insert_geom(&floor);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> speed(100.0f, 300.0f), angle(0.0f, 6.2831853f);
    for (int b = 0; b < box_count; ++b) {
      const float x = (static_cast<float>(b % 10) - 4.5f) * 300.0f,
                  z = (static_cast<float>(b / 10) - 4.5f) * 300.0f;
      const float s = speed(random), a = angle(random);
      cars.push_back(std::make_unique<car_t>(vec_t{x, 20.5f, z},
                                             vec_t{s * std::cos(a), 0.0f, s * std::sin(a)}));
      world.insert_geom(&cars.back()->geo);
    }
  }
  ~scene_t() {
    for (auto& car : cars) world.remove_geom(&car->geo);
    world.remove_geom(&floor);
  }
  std::vector<vec_t> vertices;
  std::vector<uint16_t> indices;
  cd_geo_mesh_t floor;
  physproc_t world;
  std::vector<std::unique_ptr<car_t>> cars;
};

void BM_PhysprocStep100BoxesOnFloor(benchmark::State& state) {
  scene_t scene;
  for (int i = 0; i < 25; ++i) scene.world.step(0.02f);  // settle onto the floor
  for (auto _ : state) scene.world.step(0.02f);
  float lowest = 1e9f;
  for (auto& car : scene.cars) lowest = std::fmin(lowest, car->geo.position().y);
  state.counters["lowest_y"] = lowest;
  state.counters["triangles"] = static_cast<double>(scene.indices.size() / 3);
}
BENCHMARK(BM_PhysprocStep100BoxesOnFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
