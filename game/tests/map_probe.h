// What a truck finds on a map, seen through a session's physics: what a ray meets, the ground under
// a point, and whether a truck's body passes from one point to another. For the tests of docks,
// yards and verges; the error lines a session logged; the economy's hold on a map; and the fixture
// base of the tests that open a map and read its controllers.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "economy/economy_ctrl.h"
#include "economy/tests/session_economy.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/math_types.h"
#include "frame/bridge.h"
#include "game/tests/drive/freight.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "physics/physics.h"
#include "physics/tests/hit_material.h"
#include "vehicles/tests/traffic_internals.h"

namespace map_probe {

// The road collision's ground materials: terrain beside a road and the road surface.
constexpr int32_t terrain_material = 3;
constexpr int32_t road_surface_material = 4;
// Heights of a truck body's sides, from just above the ground to the cab's roof.
constexpr float body_heights[] = {30.0f, 100.0f, 200.0f, 350.0f};

inline const cd_hit_t* ray(physproc_t* physics, const vec_t& from, const vec_t& to) {
  return phys_trace_ray(physics, from, to, nullptr, nullptr, 0, 0);
}

// What lies under a point: empty when it is ground of a kind a truck drives on (road surface, or
// terrain too unless `road_only`) within `tolerance` of `level`, else what is wrong.
inline std::string ground_fault(physproc_t* physics, const vec_t& p, float level, bool road_only,
                                float tolerance) {
  const cd_hit_t* hit = ray(physics, p + vec_t{0.0f, 600.0f, 0.0f}, p - vec_t{0.0f, 300.0f, 0.0f});
  if (!hit) return "no ground";
  const int32_t m = hit_material(hit);
  if (std::fabs(hit->point.y - level) > tolerance)
    return "ground at height " + std::to_string(hit->point.y) + " material " + std::to_string(m);
  if (m != road_surface_material && (road_only || m != terrain_material))
    return "ground of material " + std::to_string(m);
  return {};
}

// Whether a truck's body moving from a to b (ground points) meets anything.
inline bool body_passes(physproc_t* physics, const vec_t& a, const vec_t& b) {
  for (const float y : body_heights)
    if (ray(physics, a + vec_t{0.0f, y, 0.0f}, b + vec_t{0.0f, y, 0.0f})) return false;
  return true;
}

// The texts of the error lines logged since the log was last cleared.
inline std::vector<std::string> error_lines() {
  std::vector<std::string> out;
  for (const host::log_line& line : host::log_lines())
    if (line.level == host::channel::error) out.push_back(line.text);
  return out;
}

// Every trader of the economy has its dock and its city, and every job has its route.
inline void expect_docked_and_routed(economy_ctrl_e& economy) {
  for (int32_t t = 0; t < economy.traders.count; ++t) {
    EXPECT_GE(economy.traders[t].dock, 0) << economy.traders[t].name;
    EXPECT_GE(economy.traders[t].city, 0) << economy.traders[t].name;
  }
  ASSERT_GT(economy.jobs.count, 0);
  for (int32_t j = 0; j < economy.jobs.count; ++j) {
    route_t route;
    bool backwards = false;
    EXPECT_TRUE(economy.get_job_route(j, route, backwards)) << "job " << j;
  }
}

// The base of a fixture that opens a map: the test host, and the economy and the game controller
// of its session once `find_controllers` has found them. The module must end with no object of
// its left and no engine call made that the host lacks.
class map_session : public ::testing::Test {
 protected:
  void TearDown() override {
    if (def_obj_t* context = career_opened ? context_def() : nullptr) context->clear();
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "module objects left at the end";
  }
  // The current session's economy and the game controller it reads the map through.
  void find_controllers() { session_economy::find(economy, ctrl); }
  // Starts the module on the career map at the fixed frame time, for a long session: the host
  // keeps no book of the draws, which no probe reads (all of them took the process to some 6 GB;
  // keeping the last frames' still took half of a drive's processor time). Call through
  // ASSERT_NO_FATAL_FAILURE.
  void start_career_map() {
    h.career_map();
    h.frame_time(0.02);
    h.record_draws(false);
    ASSERT_NE(h.start(), 0);
  }
  // Loads tavenor as a new free-mode career from Tavenor for `player`, the game-start context
  // filled as the new-game menu fills it (cleared again at the end), finds the controllers and
  // gives the player's truck. Call through ASSERT_NO_FATAL_FAILURE.
  void open_free_career(const char* player, car_player_e*& truck) {
    truck = nullptr;
    career_opened = true;
    def_obj_t* context = context_def();
    ASSERT_NE(context, nullptr);
    testdrive::set_career(*context, player);
    ASSERT_EQ(eng::cmd_execute("map tavenor"), 1);
    ASSERT_NO_FATAL_FAILURE(find_controllers());
    ASSERT_NE(current_bridge(), nullptr);
    truck = dynamic_cast<car_player_e*>(static_cast<entity_t*>(current_bridge()->avatar->object));
    ASSERT_NE(truck, nullptr);
  }

  host::test_host h;
  economy_ctrl_e* economy = nullptr;
  game_ctrl_e* ctrl = nullptr;
  bool career_opened = false;
};

}  // namespace map_probe
