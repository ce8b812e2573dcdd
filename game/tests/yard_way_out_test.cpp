// The test driver's way out of a dock's yard with a trailer on the hitch, on the career map: from
// where the rig stands coupled at each trailer place of every dock, the planned way onto the road
// towards the job's target keeps the truck on the wrong side of the road (as the game's own side
// check sees it: the road under the truck and its heading) only briefly, in the yard alone and
// with a car of the traffic waiting at each road's mouth, as cars wait there for a rig that turns
// out across their way. The police fine a truck counted on the wrong side past ten net checks,
// one a second. With the cars waiting, the planner found no way at its tightest turn that joined
// the road's lane early and took one 30 m on, diagonally through the other lane: 23.8 m on the
// wrong side out of the farm's yard, 12 s at a walking pace (the papermill's such way was fined
// $1,000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "game/tests/drive/freight.h"
#include "game/tests/drive/yard_paths.h"
#include "game/tests/map_probe.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/traffic_internals.h"
#include "vehicles/tests/trailer_probe.h"

namespace {

constexpr float hitch_short = 100.0f;  // cm the truck's front stands ahead of the hook, coupled
constexpr float rig_half = 180.0f;     // cm: half the rig's swept width and some room
constexpr float leaving_pace = 2.0f;   // m/s: the driver's pace out of a yard
constexpr float side_step = 25.0f;     // cm between the points looked at
constexpr float car_gap = 250.0f;      // cm from a junction's node to a car waiting there
// The game fines past ten net seconds on the wrong side; a way out keeps under half of that at
// the yard's pace, for the rig slows down in its turns and may wait for a car on the way.
constexpr float most_wrong_side = 5.0f * leaving_pace * 100.0f;  // cm

class rig_way_out : public map_probe::map_session {
 protected:
  void SetUp() override {
    h.career_map();
    h.frame_time(0.02);
    ASSERT_NE(h.start(), 0);
    def_obj_t* context = context_def();
    ASSERT_NE(context, nullptr);
    testdrive::set_career(*context, "Leaver");
    h.cvar("g_traffic", "0");  // the yard as the map makes it, and the cars the test sets
    ASSERT_EQ(eng::cmd_execute("map tavenor"), 1);
    ASSERT_NO_FATAL_FAILURE(find_controllers());
    h.run_frames(2);
  }
  void TearDown() override {
    if (def_obj_t* context = context_def()) context->clear();
    map_session::TearDown();
  }

  // The road edge under a point, as a truck's wheels find it (-1 off the roads).
  int32_t road_below(const vec_t& p, vec_t& ground) const {
    game_bridge_t& bridge = *current_bridge();
    if (!bridge.world) return -1;
    const cd_hit_t* hit = map_probe::ray(&bridge.world->physics, p + vec_t{0.0f, 400.0f, 0.0f},
                                         p - vec_t{0.0f, 600.0f, 0.0f});
    if (!hit || hit->geo != ctrl->get_road_geo()) return -1;
    ground = hit->point;
    const int32_t key = ctrl->get_geo_owner(static_cast<int32_t>(hit->hit_id));
    return key >= 0 && key < ctrl->map.edges.count ? key : -1;
  }

  // How far along a way (cm) the truck stands on the wrong side of the road it is on.
  float wrong_side_length(const testdrive::path_t& way, const float level) const {
    float wrong = 0.0f;
    for (float s = 0.0f; s < way.length(); s += side_step) {
      vec_t p = way.at(s);
      p.y = level;
      vec_t ground{};
      const int32_t edge = road_below(p, ground);
      if (edge >= 0 && !ctrl->check_driving_side(edge, ground, way.heading_at(s)))
        wrong += std::min(side_step, way.length() - s);
    }
    return wrong;
  }

  // Cars of the traffic standing in every lane into junction `edge` at its stop point (their
  // middle `car_gap` cm out on the road), as a car waits there while the rig turns out across its
  // way; answers their slots, for `drive_on`.
  std::vector<int32_t> wait_at(int32_t edge) {
    std::vector<int32_t> slots;
    traffic_core_t* core = traffic_core();
    if (!core) return slots;
    for (const int32_t n : nodes_of(edge)) {
      const map_node_t& node = ctrl->map.nodes[n];
      const int32_t road = node.forward_edge != edge ? node.forward_edge : node.back_edge;
      if (road < 0 || road >= ctrl->map.edges.count || core->free_top <= 0) continue;
      const map_edge_t& e = ctrl->map.edges[road];
      if (map_edge_is_junction(e.kind) || e.length <= car_gap) continue;
      // Into the junction: towards node n.
      const bool forward = e.node[1] == n;
      traffic_car_t car{};
      if (!ctrl->place_car(car, road, forward,
                           forward ? 1.0f - car_gap / e.length : car_gap / e.length, 0.0f, 1.0f,
                           -1))
        continue;
      const int32_t slot = core->free_stack[--core->free_top];
      core->cars[slot] = car;
      core->cars[slot].type = 1;
      core->active[core->active_count++] = slot;
      slots.push_back(slot);
    }
    return slots;
  }
  void drive_on(const std::vector<int32_t>& slots) {
    traffic_core_t* core = traffic_core();
    for (const int32_t slot : slots) {
      for (int32_t a = 0; a < core->active_count; ++a)
        if (core->active[a] == slot) core->active[a] = core->active[--core->active_count];
      core->free_stack[core->free_top++] = slot;
    }
  }
  traffic_core_t* traffic_core() const {
    game_bridge_t* bridge = current_bridge();
    auto* traffic = bridge && bridge->traffic && bridge->traffic->object
                        ? dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object))
                        : nullptr;
    return traffic ? traffic->core() : nullptr;
  }

  std::vector<int32_t> nodes_of(int32_t edge) const {
    std::vector<int32_t> out;
    for (const int32_t n : ctrl->map.edges[edge].node)
      if (n >= 0 && n < ctrl->map.nodes.count) out.push_back(n);
    return out;
  }
};

TEST_F(rig_way_out, leaves_every_yard_with_a_short_stretch_on_the_wrong_side) {
  const road_map_t& map = ctrl->map;
  const testdrive::lane_fn lane = testdrive::outer_lane(*ctrl);
  game_bridge_t& bridge = *current_bridge();
  int places = 0;
  for (int32_t t = 0; t < economy->traders.count; ++t) {
    const int32_t d = economy->traders[t].dock;
    if (!economy->docks.valid(d)) continue;
    dock_point_t& dock = economy->docks[d];
    // The dock's offer, its trailers set down and settled as the player finds them.
    economy->activate_trader_dock(dock.edge, t);
    for (int32_t i = 0; i < dock.slot_count; ++i)
      if (dock.slot_state[i] == slot_waiting)
        economy->spawn_dock_trailer(&dock, i, dock.slot_job[i]);
    h.run_frames(150);
    for (int32_t i = 0; i < dock.slot_count; ++i) {
      vec_t hook{};
      quat_t turn{};
      if (dock.slot_state[i] != slot_trailer ||
          !trailer_probe::hook_pose(dock.slot_trailer[i], hook, turn))
        continue;
      const int32_t target = testdrive::destination_edge(*economy, dock.slot_job[i]);
      if (target < 0) continue;
      const vec_t heading = testdrive::ground_unit(quat_rotate(turn, {0.0f, 0.0f, -1.0f}));
      // Where the truck stands coupled: its front just ahead of the hook.
      const testdrive::pose_t coupled{testdrive::ground(hook) + heading * hitch_short, heading};
      const float level = testdrive::ground_below(bridge, hook);
      // The yard alone, and with a car waiting at each road's mouth for the rig to turn out.
      for (const bool cars : {false, true}) {
        const std::vector<int32_t> waiting = cars ? wait_at(dock.edge) : std::vector<int32_t>{};
        SCOPED_TRACE(std::string(economy->traders[t].name) + ", trailer place " +
                     std::to_string(i) + (cars ? ", cars waiting" : ""));
        ASSERT_TRUE(!cars || !waiting.empty());
        int32_t exit = -1;
        const testdrive::yard_plan_t out = testdrive::plan_way_out(
            map, dock.edge, coupled, lane,
            testdrive::world_fits(bridge, level, rig_half, dock.slot_trailer[i]),
            [&](int32_t node) {
              const testdrive::route_t r =
                  testdrive::road_route(map, node, dock.edge, nodes_of(target));
              return r.found() ? r.length : std::numeric_limits<float>::infinity();
            },
            exit);
        drive_on(waiting);
        ASSERT_TRUE(out.found()) << "no way out of the yard";
        const float wrong = wrong_side_length(out.legs.front(), level);
        EXPECT_LE(wrong, most_wrong_side)
            << wrong / 100.0f << " m on the wrong side of the road, "
            << wrong / leaving_pace / 100.0f << " s at the yard's pace";
      }
      ++places;
    }
    economy->deactivate_trader_dock(dock.edge, t);
    h.run_frames(2);
  }
  EXPECT_GT(places, 10) << "trailers set down at the docks";
}

}  // namespace
