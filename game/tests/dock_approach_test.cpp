// The ground a truck needs at tavenor's loading docks, seen through the session's physics: in
// front of every trailer place (where the economy sets a job trailer down) a straight run along
// the trailer's heading, as wide as a truck and free of walls, railings and items up to a cab's
// height, on level road surface; and that run joined to the dock's fork by ground a truck fits on,
// so it can come from the road, line up and back under the hook.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "host/testkit/testkit.h"
#include "game/tests/map_probe.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/tests/tavenor_session.h"

namespace {

// A job trailer's hook stands 1000 ahead of its place; a truck backs under it from its front.
constexpr float hook_ahead = 1000.0f;
constexpr float run_length = 3000.0f;  // the straight run a truck lines up on
constexpr float half_width = 175.0f;   // half a truck's width and a little room

class dock_approach : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
    bridge = current_bridge();
    economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
    ASSERT_NE(economy, nullptr);
  }
  void TearDown() override {
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0);
  }

  physproc_t* physics() const { return &bridge->world->physics; }
  std::string ground_fault(const vec_t& p, float level, bool road_only) {
    return map_probe::ground_fault(physics(), p, level, road_only, 10.0f);
  }
  bool body_passes(const vec_t& a, const vec_t& b) {
    return map_probe::body_passes(physics(), a, b);
  }

  host::test_host h;
  game_bridge_t* bridge = nullptr;
  economy_ctrl_e* economy = nullptr;
  game_ctrl_e* ctrl = nullptr;
};

TEST_F(dock_approach, before_every_trailer_place_lies_a_clear_level_run_of_road_surface) {
  ASSERT_EQ(economy->docks.count, 7);
  for (int32_t d = 0; d < economy->docks.count; ++d) {
    const dock_point_t& dock = economy->docks[d];
    ASSERT_GE(dock.slot_count, 3) << "dock " << d;
    for (int32_t i = 0; i < dock.slot_count; ++i) {
      SCOPED_TRACE("dock " + std::to_string(d) + " place " + std::to_string(i));
      const vec_t heading = quat_rotate(dock.slot_rot[i], {0.0f, 0.0f, -1.0f});
      ASSERT_NEAR(heading.y, 0.0f, 1e-3f) << "a trailer stands level";
      const vec_t side{-heading.z, 0.0f, heading.x};
      const vec_t hook = dock.slot_pos[i] + heading * hook_ahead;
      for (float across = -half_width; across <= half_width; across += half_width / 2.0f) {
        const vec_t start = hook + side * across;
        EXPECT_TRUE(body_passes(start, start + heading * run_length)) << "across " << across;
        for (float along = 0.0f; along <= run_length; along += 100.0f) {
          const std::string fault = ground_fault(start + heading * along, dock.slot_pos[i].y, true);
          EXPECT_EQ(fault, "") << "across " << across << " along " << along;
          if (!fault.empty()) break;
        }
      }
    }
  }
}

// The ground round a dock's fork on a grid of 1 m: a cell is open when its ground is level
// with the fork's and a truck's body passes from it to its neighbours; a truck fits where a
// cell's whole 3 m square is open. From the fork's centre every trailer's run is reached
// through such cells.
TEST_F(dock_approach, every_run_is_reached_from_the_fork_on_ground_a_truck_fits) {
  constexpr int reach = 60;  // cells each way from the fork's centre
  constexpr int size = 2 * reach + 1;
  constexpr float cell = 100.0f;
  for (int32_t d = 0; d < economy->docks.count; ++d) {
    SCOPED_TRACE("dock " + std::to_string(d));
    const dock_point_t& dock = economy->docks[d];
    const map_edge_t& fork = ctrl->map.edges[dock.edge];
    vec_t centre{};
    int corners = 0;
    for (const int32_t n : fork.node)
      if (n >= 0 && n < ctrl->map.nodes.count) {
        centre = centre + ctrl->map.nodes[n].position;
        ++corners;
      }
    ASSERT_GT(corners, 0);
    centre = centre * (1.0f / static_cast<float>(corners));
    const float level = centre.y;
    auto at = [&](int i, int j) {
      return vec_t{centre.x + static_cast<float>(i - reach) * cell, level,
                   centre.z + static_cast<float>(j - reach) * cell};
    };
    std::vector<char> open(size * size, 0);
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i)
        open[j * size + i] = ground_fault(at(i, j), level, false).empty();
    // Walls between cells close both.
    std::vector<char> passable = open;
    for (int j = 0; j + 1 < size; ++j)
      for (int i = 0; i + 1 < size; ++i)
        for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{0, 1}})
          if (open[j * size + i] && open[(j + dj) * size + i + di] &&
              !body_passes(at(i, j), at(i + di, j + dj)))
            passable[j * size + i] = passable[(j + dj) * size + i + di] = 0;
    auto fits = [&](int i, int j) {
      if (i < 1 || j < 1 || i + 1 >= size || j + 1 >= size) return false;
      for (int b = -1; b <= 1; ++b)
        for (int a = -1; a <= 1; ++a)
          if (!passable[(j + b) * size + i + a]) return false;
      return true;
    };
    std::vector<char> reached(size * size, 0);
    std::queue<std::pair<int, int>> next;
    ASSERT_TRUE(fits(reach, reach)) << "the fork's centre";
    reached[reach * size + reach] = 1;
    next.push({reach, reach});
    while (!next.empty()) {
      const auto [i, j] = next.front();
      next.pop();
      for (const auto& [di, dj] :
           {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const int a = i + di, b = j + dj;
        if (!fits(a, b) || reached[b * size + a]) continue;
        reached[b * size + a] = 1;
        next.push({a, b});
      }
    }
    for (int32_t s = 0; s < dock.slot_count; ++s) {
      const vec_t heading = quat_rotate(dock.slot_rot[s], {0.0f, 0.0f, -1.0f});
      for (float along = hook_ahead + 500.0f; along <= hook_ahead + run_length; along += 500.0f) {
        const vec_t p = dock.slot_pos[s] + heading * along;
        const int i = static_cast<int>(std::lround((p.x - centre.x) / cell)) + reach;
        const int j = static_cast<int>(std::lround((p.z - centre.z) / cell)) + reach;
        ASSERT_TRUE(i >= 0 && j >= 0 && i < size && j < size)
            << "place " << s << " along " << along;
        EXPECT_TRUE(reached[j * size + i]) << "place " << s << " along " << along;
      }
    }
  }
}

}  // namespace
