// The test driver turning at a junction with the real truck and rig: the way across the small
// map's cross, as road_paths.h lays it, is laid on a flat test ground beside tavenor (no traffic)
// and driven by the keys, a quarter turn to the right and one to the left, by the truck alone and
// by the truck towing the heaviest cargo. A careful player comes out of the turn in the lane he
// turned into; the driver ran 1 to 3.5 m wide with a rig, into the lane of the cars coming the
// other way, which then waited for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "game/tests/drive/player.h"
#include "game/tests/drive/road_paths.h"
#include "road/road.h"
#include "vehicles/tests/rig_ground.h"

namespace {

constexpr float approach = 4000.0f;  // cm of lane before the junction
constexpr float exit_run = 6000.0f;  // cm of lane after it
constexpr float lane_kept = 80.0f;   // cm off the lane at most once out of the turn
constexpr float heaviest = 3.0f;     // the heaviest cargo's weight (empty trucks)

class driver_turn : public vehicle_test::rig_ground {
 protected:
  // The small map's first cross, with a node of it and the nodes a turn to the right and to the
  // left from it leave by.
  struct turns_t {
    int32_t cross = -1, in = -1, right = -1, left = -1;
  };
  turns_t find_turns() const {
    const road_map_t& map = ctrl->map;
    turns_t t;
    for (int32_t e = 0; e < map.edges.count && t.cross < 0; ++e)
      if (map.edges[e].kind == map_edge_cross) t.cross = e;
    if (t.cross < 0) return t;
    t.in = map.edges[t.cross].node[0];
    const vec_t centre = testdrive::junction_centre(map, t.cross);
    const vec_t way = testdrive::ground_unit(centre - map.nodes[t.in].position);
    float most = 0.0f, least = 0.0f;
    for (const int32_t n : map.edges[t.cross].node) {
      if (n < 0 || n == t.in) continue;
      const float side =
          vec_dot(testdrive::ground(map.nodes[n].position - centre), testdrive::right_of(way));
      if (side > most) most = side, t.right = n;
      if (side < least) least = side, t.left = n;
    }
    return t;
  }

  // The road at a node of the cross, and the node at its other end.
  int32_t road_at(int32_t cross, int32_t node, int32_t& far) const {
    const road_map_t& map = ctrl->map;
    const map_node_t& n = map.nodes[node];
    const int32_t road = n.forward_edge == cross ? n.back_edge : n.forward_edge;
    if (road < 0) return -1;
    far = map.edges[road].node[0] == node ? map.edges[road].node[1] : map.edges[road].node[0];
    return road;
  }

  // The route up the road to node `in`, across the cross to node `out` and on along the road
  // there, laid as road_paths.h lays it, and moved onto the test ground (the cross's centre on
  // the ground's middle): from 40 m before the junction to 60 m after it. `exit_at` gets the
  // distance along the path where the way across the junction ends.
  testdrive::path_t turn_path(const turns_t& t, int32_t out, float& exit_at) const {
    const road_map_t& map = ctrl->map;
    testdrive::route_t route;
    int32_t before = -1, after = -1;
    const int32_t road_in = road_at(t.cross, t.in, before), road_out = road_at(t.cross, out, after);
    if (road_in < 0 || road_out < 0) return {};
    route.nodes = {before, t.in, out, after};
    route.edges = {-1, road_in, t.cross, road_out};
    testdrive::path_t full;
    testdrive::add_route(full, map, route, testdrive::outer_lane(*ctrl));
    float first = -1.0f, last = -1.0f;
    for (size_t k = 0; k < full.size(); ++k)
      if (full.edge[k] == t.cross) {
        if (first < 0.0f) first = full.along[k];
        last = full.along[k];
      }
    const vec_t shift =
        vehicle_test::test_ground_t::centre - testdrive::junction_centre(map, t.cross);
    testdrive::path_t path;
    for (size_t k = 0; k < full.size(); ++k)
      if (full.along[k] >= first - approach && full.along[k] <= last + exit_run)
        path.add(full.points[k] + shift, full.limit[k], full.edge[k]);
    exit_at = last - (first - approach);
    path.limit_bends(testdrive::bend_pull);
    return path;
  }

  // The truck set down at the path's start, heading along it, settled.
  void place_on(const testdrive::path_t& path) {
    const vec_t way = path.heading_at(0.0f);
    quat_t heading;
    heading.set({0.0f, 1.0f, 0.0f}, std::atan2(-way.x, -way.z) * 57.29578f);
    place(path.points.front() - vehicle_test::test_ground_t::centre, heading);
  }
};

// Out of a quarter turn either way the truck is back in its lane within a truck's length and stays
// there (a lane is 3.5 m wide and a truck 2.5 m: 0.8 m off leaves it inside its lane's lines), the
// truck alone and the loaded rig alike, at the pace the turn allows.
TEST_F(driver_turn, comes_out_of_a_junction_turn_in_its_lane) {
  const turns_t t = find_turns();
  ASSERT_GE(t.cross, 0) << "no cross on the small map";
  ASSERT_GE(t.right, 0);
  ASSERT_GE(t.left, 0);
  for (const bool towing : {false, true})
    for (const int32_t out : {t.right, t.left}) {
      const std::string what = std::string(towing ? "the rig" : "the truck") + " turning " +
                               (out == t.right ? "right" : "left");
      float exit_at = 0.0f;
      const testdrive::path_t path = turn_path(t, out, exit_at);
      ASSERT_GE(path.size(), 2u) << what << ": no road on an arm of the cross";
      ASSERT_NO_FATAL_FAILURE(place_on(path));
      if (towing) {
        ASSERT_NO_FATAL_FAILURE(couple("box", heaviest));
      }
      testdrive::player_t player(h, truck);
      float worst = 0.0f, top = 0.0f;
      const bool arrived =
          player.drive(path, testdrive::leg_t{}, 4000, [&](const testdrive::truck_view_t& v) {
            const testdrive::driver_t* d = player.last_driver();
            top = std::max(top, v.speed);
            // From a truck's length past the junction's end.
            if (d && d->along() > exit_at + 600.0f) worst = std::max(worst, d->off_path());
          });
      EXPECT_TRUE(arrived) << what;
      EXPECT_EQ(truck->has_trailer(), towing) << what;
      EXPECT_LT(worst, lane_kept) << what << ": cm off its lane after the turn";
      EXPECT_GT(top, 3.0f) << what << ": it drove at a pace";
      std::printf("%s: %.0f cm off its lane at most after the turn, %.1f m/s at most\n",
                  what.c_str(), static_cast<double>(worst), static_cast<double>(top));
    }
}

// A turn across a compact cross (its mouths 6 m from the middle) is rounded for the rig, but one
// towards the road's middle passes inside towards the other lanes: outside the junction it stays
// in its own lane (begun 7 m before the mouth, a rig turning across the other lane swung its cab
// into a car standing there). A turn away from the middle may cut inside by up to 1.5 m at the
// mouths, on its own side of the road.
TEST_F(driver_turn, rounds_a_turn_across_the_other_lanes_within_its_lane) {
  road_map_t map;
  ASSERT_TRUE(road_map_init_arrays(map));
  constexpr float mouth = 600.0f, lane = 175.0f, road = 4000.0f;  // cm
  // Nodes south, west, north and east of the middle (north is -z).
  const vec_t arms[4] = {
      {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}};
  const int32_t cross = map.edges.append(map_edge_step);
  ASSERT_GE(cross, 0);
  map.edges[cross].kind = map_edge_cross;
  for (int i = 0; i < 4; ++i) {
    const int32_t n = map.nodes.append(map_node_step);
    ASSERT_EQ(n, i);
    map.nodes[n].position = arms[i] * mouth;
    map.nodes[n].direction = arms[i];
    map.edges[cross].node[i] = n;
  }
  struct turn_case_t {
    const char* what;
    int32_t out;  // the node it leaves by, coming in from the south (node 0)
    bool across;
  } const cases[] = {{"a left turn, across", 1, true}, {"a right turn", 3, false}};
  for (const turn_case_t& c : cases) {
    // Up the lane from 40 m south, across, and 40 m on along the lane out.
    const vec_t in_way{0.0f, 0.0f, -1.0f}, out_way = arms[c.out];
    const vec_t in_at = arms[0] * mouth + testdrive::right_of(in_way) * lane;
    const vec_t out_at = arms[c.out] * mouth + testdrive::right_of(out_way) * lane;
    testdrive::path_t path;
    for (float d = road; d >= 0.0f; d -= 200.0f) path.add(in_at - in_way * d);
    testdrive::add_junction(path, map, cross, 0, c.out, lane, lane);
    for (float d = 0.0f; d <= road; d += 200.0f) path.add(out_at + out_way * d);
    const size_t laid = path.size();
    testdrive::round_turns(path, map, testdrive::turn_radius);
    EXPECT_NE(path.size(), laid) << c.what << ": not rounded";
    // Towards the middle at most, outside the junction: left of the lanes in and out.
    float inside = 0.0f;
    for (const vec_t& p : path.points) {
      if (vec_dot(p - in_at, in_way) < 0.0f)
        inside = std::max(inside, -vec_dot(p - in_at, testdrive::right_of(in_way)));
      if (vec_dot(p - out_at, out_way) > 0.0f)
        inside = std::max(inside, -vec_dot(p - out_at, testdrive::right_of(out_way)));
    }
    EXPECT_LT(inside, c.across ? 45.0f : 1.0f) << c.what;
    std::printf("%s: %.0f cm towards the other lanes outside the junction\n", c.what,
                static_cast<double>(inside));
  }
}

}  // namespace
