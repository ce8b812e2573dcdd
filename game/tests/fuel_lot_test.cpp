// A truck leaves a fuel station's lot on the career map after filling up, driven by its keys as
// the career's player drives: by road into the lot, stopped by the pump, then round the lot and
// out by its entry into the road's right lane. The lot is 40 m across and the truck alone turns
// on some 8 m: the way out lines up on the lane before the entry and stays on the lot's paving
// (round the lot on the traffic's circle first, the truck came out too far across the lot to
// line up, and the way that fitted ran over the kerb onto the ground beyond, where it crept and
// stood).
//
// In one shuffled order the truck once stood 1 m short of Ulverton's lot entry on seed 2: the
// opponents' turn went on from a session an earlier test had played, which changed the traffic at
// the lot (the module's registration starts it over now; registry_test's module_registration case).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "game/tests/drive/freight.h"
#include "game/tests/drive/station_lot.h"
#include "game/tests/map_probe.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

using testdrive::ground;
using testdrive::ground_unit;

class fuel_lot : public map_probe::map_session {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_career_map()); }

  // A career from Tavenor on `seed`, the traffic in play.
  void open_career(uint32_t seed) {
    h.seed(seed);
    ASSERT_NO_FATAL_FAILURE(open_free_career("Filler", truck));
    bridge = current_bridge();
    if (auto* cars = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object)))
      traffic = cars->core();
  }

  // The truck on the road into the lot of the fuel station at `pump`, 40 m before the lot's
  // entry in the right lane, heading in.
  void place_before(const vec_t& pump) {
    const road_map_t& map = ctrl->map;
    int32_t node = -1;
    for (int32_t e = 0; e < map.edges.count; ++e) {
      const int32_t n = map.edges[e].node[0];
      if (map.edges[e].kind == map_edge_prefab && n >= 0 && n < map.nodes.count &&
          (node < 0 || vec_dist(ground(map.nodes[n].position), ground(pump)) <
                           vec_dist(ground(map.nodes[node].position), ground(pump))))
        node = n;
    }
    ASSERT_GE(node, 0);
    const vec_t entry = map.nodes[node].position;
    vec_t in = ground_unit(map.nodes[node].direction);
    if (vec_dot(in, ground(pump - entry)) < 0.0f) in = in * -1.0f;
    const vec_t at = entry - in * 4000.0f + testdrive::right_of(in) * 175.0f;
    quat_t facing;
    facing.set_cartes(in);
    truck->set_pose({at.x, at.y + 300.0f, at.z}, facing);
    ASSERT_TRUE(truck->drop_to_ground(0));
    truck->hand_brake = 0.0f;
  }

  game_bridge_t* bridge = nullptr;
  car_player_e* truck = nullptr;
  const traffic_core_t* traffic = nullptr;
};

TEST_F(fuel_lot, the_truck_stopped_by_the_pump_leaves_the_lot_on_its_paving_into_the_right_lane) {
  for (const uint32_t seed : {1u, 2u}) {
    ASSERT_NO_FATAL_FAILURE(open_career(seed));
    std::vector<vec_t> pumps;
    for (int32_t i = 0; i < ctrl->map.misc_items.count; ++i)
      if (ctrl->map.misc_items[i].type == map_misc_gas_station)
        pumps.push_back(ctrl->map.misc_items[i].point[0]);
    ASSERT_EQ(pumps.size(), 2u) << "the career map's two fuel stations";
    for (const vec_t& station : pumps) {
      SCOPED_TRACE(testing::Message()
                   << "seed " << seed << ", the station at " << station.x << " " << station.z);
      ASSERT_NO_FATAL_FAILURE(place_before(station));
      testdrive::player_t player(h, truck);
      player.set_traffic(traffic);
      player.run(170);  // the truck's start-up hold
      testdrive::truck_view_t view = player.view();
      vec_t pump{}, straight_in{}, entry{};
      const testdrive::path_t in =
          testdrive::way_to_station(*ctrl, view.position, view.forward, map_misc_gas_station, 0.5f,
                                    &pump, &straight_in, &entry);
      ASSERT_GE(in.size(), 2u);
      EXPECT_LT(vec_dist(ground(pump), ground(station)), 1.0f) << "the station it was put before";
      ASSERT_TRUE(player.drive(in, testdrive::leg_t{}, 3000)) << "the truck did not reach the pump";
      const float level = testdrive::ground_below(*bridge, player.view().position);
      // Out, with the ground under the truck watched: the lot's paving all the way.
      float lowest = 0.0f, fastest = 0.0f;
      player.on_frame = [&] {
        lowest =
            std::min(lowest, testdrive::ground_below(*bridge, truck->motion()->position) - level);
        fastest = std::max(fastest, std::fabs(truck->speed_ms));
      };
      const testdrive::pose_t gate = testdrive::lot_gate(entry, straight_in);
      EXPECT_EQ(testdrive::leave_lot(player, *bridge, gate), "");
      player.on_frame = nullptr;
      view = player.view();
      EXPECT_GT(lowest, -testdrive::paving_step) << "cm: the truck ran off the lot's paving";
      EXPECT_LT(fastest, 7.0f) << "m/s on the lot";
      // On the road beyond the entry, in its right lane, heading out.
      const vec_t off = ground(view.position) - gate.position;
      EXPECT_GT(vec_dot(off, gate.heading), 600.0f);
      EXPECT_LT(std::fabs(vec_dot(off, testdrive::right_of(gate.heading))), 100.0f)
          << "cm from the right lane's middle";
      EXPECT_GT(vec_dot(view.forward, gate.heading), 0.97f) << "heading out along the road";
    }
  }
}

}  // namespace
