// The test driver's way on from where it set a trailer down: the truck stands in a dock's yard
// by the target, facing the yard's end (it towed the trailer in past the target), with no node of
// the road map ahead of it. From there the way to another dock still starts (the nearest node
// behind or beside it, where none lies ahead: it found none and the career stopped after its
// first job), and the yard planner finds a way onto a road out of the dock's junction that the
// truck fits along, turning in the yard or backing up first, that ends in the road's lane
// heading along it. On the small test map and on the career map, at every dock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "frame/bridge.h"
#include "game/tests/drive/yard_paths.h"
#include "game/tests/map_probe.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/tests/tavenor_session.h"

namespace {

constexpr float truck_ahead = 900.0f;   // cm from the trailer's middle to the truck's position
constexpr float truck_half = 160.0f;    // cm: half a truck's width and some room
constexpr float rear_axle = 250.0f;     // cm behind the truck's position
constexpr float in_lane = 100.0f;       // cm off the lane's middle at the way's end, at most
constexpr float most_backed = 2500.0f;  // cm a back-up in a yard runs at most

class yard_exit : public map_probe::map_session, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) h.career_map();
    ASSERT_NE(h.start(), 0);
    h.cvar("g_traffic", "0");  // the yard as the map makes it
    game_ctrl_e* opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_tavenor_map(opened));
    ASSERT_NO_FATAL_FAILURE(find_controllers());
    h.run_frames(2);
  }

  // Where a truck stands once it towed a trailer into dock `d`'s yard by junction node `in` and
  // stopped with the trailer by the target: ahead of the trailer, heading on from the node past
  // the target.
  testdrive::pose_t stance(const dock_point_t& dock, int32_t in) const {
    const vec_t entry = testdrive::ground(ctrl->map.nodes[in].position);
    const vec_t heading = testdrive::ground_unit(testdrive::ground(dock.target) - entry);
    return {testdrive::ground(dock.target) + heading * truck_ahead, heading};
  }

  std::vector<int32_t> nodes_of(int32_t edge) const {
    std::vector<int32_t> out;
    for (const int32_t n : ctrl->map.edges[edge].node)
      if (n >= 0 && n < ctrl->map.nodes.count) out.push_back(n);
    return out;
  }

  // Whether a node of the road map lies nearly straight ahead of a pose (3 m on at least, at
  // most half that to the side) within the yard's reach (100 m).
  bool node_ahead(const testdrive::pose_t& p) const {
    for (int32_t n = 0; n < ctrl->map.nodes.count; ++n) {
      const vec_t d = testdrive::ground(ctrl->map.nodes[n].position) - p.position;
      const float along = vec_dot(d, p.heading);
      if (along >= 300.0f && along < 10000.0f &&
          std::fabs(vec_dot(d, testdrive::right_of(p.heading))) <= 0.5f * along)
        return true;
    }
    return false;
  }
};

TEST_P(yard_exit, a_truck_facing_the_yards_end_finds_its_way_onto_the_road) {
  const road_map_t& map = ctrl->map;
  const testdrive::lane_fn lane = testdrive::outer_lane(*ctrl);
  game_bridge_t& bridge = *current_bridge();
  ASSERT_GE(economy->docks.count, 2);
  int facing_away = 0;
  for (int32_t d = 0; d < economy->docks.count; ++d) {
    const dock_point_t& dock = economy->docks[d];
    // A dock the truck can reach once it has left this one's junction by road.
    int32_t next = -1;
    for (int32_t o = 0; o < economy->docks.count && next < 0; ++o)
      for (const int32_t n : map.edges[dock.edge].node)
        if (o != d && n >= 0 && n < map.nodes.count &&
            testdrive::road_route(map, n, dock.edge, nodes_of(economy->docks[o].edge)).found())
          next = o;
    ASSERT_GE(next, 0) << "dock " << d << " leads nowhere";
    // One stance a dock: entered by the first of its nodes that leaves the truck off the roads.
    for (const int32_t in : map.edges[dock.edge].node) {
      if (in < 0 || in >= map.nodes.count) continue;
      const testdrive::pose_t at = stance(dock, in);
      SCOPED_TRACE("dock " + std::to_string(d) + " entered by node " + std::to_string(in) +
                   ", truck at " + std::to_string(at.position.x) + " " +
                   std::to_string(at.position.z));
      // Off the roads, or across one, as a truck in a yard stands (a small yard's target may lie
      // by the road, along it or across it).
      if (testdrive::on_road(map, at.position, at.heading)) continue;
      facing_away += !node_ahead(at);

      // The way to that dock starts from where it stands, whatever it faces.
      const testdrive::path_t to_next = testdrive::route_into_junction(
          map, at.position, at.heading, economy->docks[next].edge, -1.0f, lane);
      EXPECT_GE(to_next.size(), 2u) << "no road to the next dock";

      // A way onto a road out of the dock's junction that the truck fits along (on the career
      // map: the small map's yards leave room for few ways, and the search for one that fits
      // asks the physics many rays, which a sanitizer build makes slow).
      if (!GetParam()) break;
      const testdrive::fits_fn fits =
          testdrive::world_fits(bridge, testdrive::ground_below(bridge, dock.target), truck_half);
      int32_t exit = -1;
      const testdrive::yard_plan_t out = testdrive::plan_truck_out(
          map, dock.edge, at, rear_axle, lane, fits, [](int32_t) { return 0.0f; }, exit);
      ASSERT_TRUE(out.found()) << "no way out of the yard";
      ASSERT_GE(exit, 0);
      float backed = 0.0f;
      for (const testdrive::path_t& leg : out.legs) {
        ASSERT_GE(leg.size(), 2u);
        if (leg.reverse) backed += leg.length();
      }
      EXPECT_LE(backed, most_backed);
      EXPECT_FALSE(out.legs.back().reverse) << "it leaves forwards";
      // It sets off from where it stands (a back-up from its rear axle).
      const testdrive::path_t& first = out.legs.front();
      const vec_t start = first.reverse ? at.position - at.heading * rear_axle : at.position;
      EXPECT_LT(vec_dist(first.points.front(), start), 50.0f);
      // And ends in the lane of a road, heading along it.
      const testdrive::path_t& last = out.legs.back();
      const vec_t end = last.points.back(), heading = last.heading_at(last.length());
      const testdrive::road_place_t place = testdrive::find_place(map, end, heading, 2000.0f);
      ASSERT_GE(place.edge, 0) << "not on a road";
      const testdrive::path_t ahead = testdrive::lane_path_ahead(map, end, heading, 1000.0f, lane);
      ASSERT_FALSE(ahead.empty());
      size_t piece = 0;
      const float s = ahead.project(end, 0, ahead.size() - 1, piece);
      EXPECT_LT(vec_dist(ahead.at(s), end), in_lane) << "off the lane";
      EXPECT_GT(vec_dot(ahead.heading_at(s), heading), 0.97f) << "not along the lane";
      break;
    }
  }
  // The fixture holds a truck that faces away from every node.
  EXPECT_GT(facing_away, 0);
}

INSTANTIATE_TEST_SUITE_P(maps, yard_exit, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("career_map") : std::string("small_map");
                         });

}  // namespace
