// Records the tour of tavenor (demo/drive/tavenor_tour.txt), which run.sh plays headless: on the
// small test map ("map tavenor" before the first frame, as `gamehost --exec "map tavenor"` runs
// it), the truck is driven by its keys (the test driver of game/tests/drive/) from the start up
// road 0 in its lane, through the fork, to the cross, where it waits behind the cars standing
// there and for its light to go green; it turns right onto the city road and stops on it. The
// truck's make, its wear and the traffic follow the seed, so a timeline fits the seed it was
// recorded on: the check records one for each seed it tries and replays it under gamehost.
//
//     drive_tour_recorder --out FILE [--seed N]
//
// It runs as a test program, so that each step's failure is named; it exits non-zero when one
// failed, and writes the timeline only when every step went through.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "game/tests/drive/player.h"
#include "game/tests/drive/road_paths.h"
#include "game/tests/recorder/recorder_timeline.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

std::string out_path;
uint32_t seed = 31;

// The stretch of the city road driven past the cross before the stop (cm).
constexpr float city_road_stretch = 2500.0f;
// Seconds into a green phase (of 8) after which the truck waits for the next one.
constexpr float green_time_to_go = 4.0f;

using recorder::timeline;

struct pose_t {
  vec_t position{};
  vec_t heading{};
};

pose_t truck_pose(player_truck_services_t& truck) {
  pose_t p;
  quat_t q{};
  truck.get_position(p.position);
  truck.get_orientation(q);
  p.heading = testdrive::ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
  return p;
}

// The cross nearest to `from` by road, -1 when none is reached.
int32_t nearest_cross(const road_map_t& map, const pose_t& from, const testdrive::lane_fn& lane) {
  int32_t best = -1;
  float shortest = std::numeric_limits<float>::max();
  for (int32_t e = 0; e < map.edges.count; ++e) {
    if (map.edges[e].kind != map_edge_cross) continue;
    const testdrive::path_t way =
        testdrive::route_into_junction(map, from.position, from.heading, e, 0.0f, lane);
    if (way.size() >= 2 && way.length() < shortest) shortest = way.length(), best = e;
  }
  return best;
}

// The node of junction `edge` that a right turn from node `in` leaves by: the one farthest to the
// right of the way in.
int32_t right_exit(const road_map_t& map, int32_t edge, int32_t in) {
  const vec_t centre = testdrive::junction_centre(map, edge);
  const vec_t right = testdrive::right_of(testdrive::ground_unit(centre - map.nodes[in].position));
  int32_t exit = -1;
  float most = 0.0f;
  for (const int32_t n : map.edges[edge].node) {
    if (n < 0 || n >= map.nodes.count || n == in) continue;
    const float r = vec_dot(testdrive::ground(map.nodes[n].position - centre), right);
    if (r > most) most = r, exit = n;
  }
  return exit;
}

// The road edge at node `node` other than `junction`, -1 when none.
int32_t road_at(const road_map_t& map, int32_t node, int32_t junction) {
  const map_node_t& n = map.nodes[node];
  for (const int32_t e : {n.forward_edge, n.back_edge})
    if (e >= 0 && e < map.edges.count && e != junction &&
        (map.edges[e].kind == map_edge_road || map.edges[e].kind == map_edge_city_road))
      return e;
  return -1;
}

TEST(drive_tour_recorder, the_truck_drives_through_the_fork_and_turns_right_at_the_cross) {
  ASSERT_FALSE(out_path.empty()) << "usage: drive_tour_recorder --out FILE [--seed N]";
  host::test_host h;
  h.seed(seed);
  ASSERT_NE(h.start(), 0);
  ASSERT_EQ(h.exec("map tavenor"), 1);
  timeline t(h);
  t.comment("The tour of tavenor (gamehost --data data --data testdata/tavenor_small --seed " +
            std::to_string(seed) + " --exec \"map tavenor\" --input tavenor_tour.txt).");
  t.comment("Written by drive_tour_recorder: key lines (DirectInput scan codes) for the keys a");
  t.comment("player presses and lets go; frames count from the first after the map command.");

  game_bridge_t* bridge = current_bridge();
  ASSERT_NE(bridge, nullptr);
  ASSERT_NE(bridge->avatar, nullptr);
  auto* ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object));
  auto* truck =
      neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
  ASSERT_TRUE(ctrl && truck);
  const road_map_t& map = ctrl->map;
  const testdrive::lane_fn lane = testdrive::outer_lane(*ctrl);

  t.run(170);  // the truck's start-up hold
  testdrive::player_t player(h, truck);
  if (auto* traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object)))
    player.set_traffic(traffic->core());
  player.record([&t](long frame, const host::input_event_t& e) { t.post(frame, e); }, t.frame());

  // Up the road in the truck's lane, through the fork, to the cross's stop line.
  const pose_t start = truck_pose(*truck);
  const int32_t cross = nearest_cross(map, start, lane);
  ASSERT_GE(cross, 0) << "no cross ahead of the start";
  int32_t entry = -1;
  const testdrive::path_t to_cross =
      testdrive::route_into_junction(map, start.position, start.heading, cross, 0.0f, lane, &entry);
  ASSERT_GE(entry, 0);
  testdrive::leg_t road;
  road.cruise = 60.0f / 3.6f;
  t.comment("Up the road to the cross (frame " + std::to_string(player.frame()) + ").");
  const bool reached = player.drive(to_cross, road, 6000);
  ASSERT_TRUE(reached) << "the truck did not reach the cross";

  // A wait for the light to go green. The lamps of the truck's approach: the cross's first two arms share lamps 0 and 1, the other
  // two lamps 2 and 3. The truck goes early in a green phase, with time to clear the cross.
  int slot = 0;
  while (slot < 4 && map.edges[cross].node[slot] != entry) ++slot;
  const int lamp = slot < 2 ? 0 : 2;
  const auto red = [&] {
    const light_cycle_t& cycle = ctrl->light_cycle();
    const bool green =
        light_lamp_value(cycle.mask(), lamp) == 2 || light_lamp_value(cycle.mask(), lamp + 1) == 2;
    return !green || cycle.timer() > green_time_to_go;
  };
  t.comment("At the cross (frame " + std::to_string(player.frame()) + "), the light " +
            (red() ? "red: a wait for green." : "green."));
  for (int n = 0; n < 3000 && red(); ++n) player.run(1);
  ASSERT_FALSE(red()) << "the light of the truck's way in stayed red";

  // Right across the cross and along the city road, to a stop there.
  const int32_t exit = right_exit(map, cross, entry);
  ASSERT_GE(exit, 0);
  const int32_t city = road_at(map, exit, cross);
  ASSERT_GE(city, 0) << "no road leaves the cross on the right";
  testdrive::route_t turn;
  turn.nodes = {entry, exit};
  turn.edges = {-1, cross};
  const int32_t far =
      map.edges[city].node[0] == exit ? map.edges[city].node[1] : map.edges[city].node[0];
  turn.nodes.push_back(far);
  turn.edges.push_back(city);
  testdrive::path_t full;
  full.add(truck_pose(*truck).position);
  testdrive::add_route(full, map, turn, lane);
  testdrive::path_t way;
  const float end =
      vec_dist(map.nodes[entry].position, map.nodes[exit].position) + city_road_stretch;
  for (size_t i = 0; i < full.size() && full.along[i] <= end; ++i)
    way.add(full.points[i], full.limit[i], full.edge[i]);
  t.comment("Right onto the city road (frame " + std::to_string(player.frame()) + ").");
  ASSERT_TRUE(player.drive(way, road, 3000)) << "the truck did not turn onto the city road";
  t.sync(player.frame());

  // The hand brake, a look around, and a report of where the truck stands.
  player.press("im_handbrake");
  t.sync(player.frame());
  t.run(50);
  t.line("report");
  t.run(5);
  const pose_t stop = truck_pose(*truck);
  char where[160];
  std::snprintf(where, sizeof where, "expect the truck at %.0f %.0f on edge %d", stop.position.x,
                stop.position.z, city);
  t.comment(where);
  recorder::write(t, out_path);
}

}  // namespace

int main(int argc, char** argv) {
  recorder::out_and_seed(argc, argv, out_path, seed);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
