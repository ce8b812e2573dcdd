// A career started from the main menu for a recorder program, with the test driver's player at
// its keys: every key the player presses is written to the timeline as it is posted; and the ways
// into a station's lot and round a fuel station's lot.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "economy/economy_ctrl.h"
#include "frame/bridge.h"
#include "frame/neighbours.h"
#include "game/tests/drive/freight.h"
#include "game/tests/drive/road_paths.h"
#include "game/tests/recorder/recorder_timeline.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/traffic_internals.h"

namespace recorder {

// The way by road from a truck at `from` heading `heading` into the lot of the nearest (by road)
// station of `type`: to the node where the road enters the lot, 6 m in, then to the point
// `towards` of the way from 15 m straight in to the station's point. Empty when there is none;
// `station` gets the station's point, `straight_in` the point 15 m in, `entry` the node.
inline testdrive::path_t way_to_station(game_ctrl_e& ctrl, const vec_t& from, const vec_t& heading,
                                        int32_t type, float towards, vec_t* station = nullptr,
                                        vec_t* straight_in = nullptr, vec_t* entry = nullptr) {
  const road_map_t& map = ctrl.map;
  using namespace testdrive;
  const lane_fn lane = outer_lane(ctrl);
  path_t best;
  vec_t point{};
  for (int32_t i = 0; i < map.misc_items.count; ++i) {
    const map_misc_item_t& item = map.misc_items[i];
    if (item.type != type) continue;
    int32_t edge = -1;
    float nearest = std::numeric_limits<float>::infinity();
    for (int32_t e = 0; e < map.edges.count; ++e) {
      const int32_t n = map.edges[e].node[0];
      if (map.edges[e].kind != map_edge_prefab || n < 0 || n >= map.nodes.count) continue;
      const float d = vec_dist(ground(map.nodes[n].position), ground(item.point[0]));
      if (d < nearest) nearest = d, edge = e;
    }
    path_t way;
    if (edge >= 0 && nearest < 4000.0f)
      way = route_into_junction(map, from, heading, edge, -1.0f, lane);
    if (way.size() >= 2 && (best.empty() || way.length() < best.length())) {
      best = way;
      point = item.point[0];
    }
  }
  if (best.empty()) return best;
  const vec_t node = best.points.back();
  const vec_t in = best.heading_at(best.length());
  const vec_t in_lot = node + in * 1500.0f;
  path_t lot;
  lot.add(node + in * 600.0f, 4.0f);
  lot.add(in_lot + (ground(point) - in_lot) * towards, 3.0f);
  best.append(lot);
  best.limit_bends(bend_pull);
  if (station) *station = point;
  if (straight_in) *straight_in = in_lot;
  if (entry) *entry = node;
  return best;
}

// Round a fuel station's lot from a truck standing by its pump at `at` heading `heading`, as the
// lot's traffic turns: a half circle of 10 m towards the service point across the lot from the
// pump, on 3 m beyond, so that the truck heads back the way it came in. Empty when no service
// point lies within 40 m of the pump.
inline testdrive::path_t round_the_lot(const road_map_t& map, const vec_t& pump, const vec_t& at,
                                       const vec_t& heading) {
  using namespace testdrive;
  const map_misc_item_t* service = nullptr;
  for (int32_t i = 0; i < map.misc_items.count; ++i)
    if (map.misc_items[i].type == map_misc_service &&
        (!service ||
         vec_dist(map.misc_items[i].point[0], pump) < vec_dist(service->point[0], pump)))
      service = &map.misc_items[i];
  path_t round;
  if (!service) return round;
  const vec_t across = ground(service->point[0]) - ground(pump);
  if (vec_len(across) >= 4000.0f) return round;
  const vec_t side = ground_unit(across);
  // Into the lot: across the line from the pump to the service point, the way the truck came.
  vec_t in{side.z, 0.0f, -side.x};
  if (vec_dot(in, heading) < 0.0f) in = in * -1.0f;
  // The service point lies 12 m to the side of the lot's middle, the pump 12 m to the other.
  const float radius = 1000.0f;
  const vec_t centre = ground(at) + side * radius;
  for (int k = 0; k <= 12; ++k) {
    const float a = 3.14159265f * static_cast<float>(k) / 12.0f;
    round.add(centre - side * (radius * std::cos(a)) + in * (radius * std::sin(a)), 2.0f);
  }
  round.add(centre + side * radius - in * 300.0f, 2.0f);
  return round;
}

struct career_t {
  game_bridge_t* bridge = nullptr;
  economy_ctrl_e* economy = nullptr;
  game_ctrl_e* ctrl = nullptr;
  player_truck_services_t* truck = nullptr;
  std::unique_ptr<testdrive::player_t> player;
  const traffic_core_t* traffic = nullptr;

  // New game from the main menu with `city` as the headquarters, the truck's start-up hold, and
  // the player at the keys, heard by the timeline; false (with a test failure) when it failed.
  bool start(host::test_host& h, timeline& t, const std::string& city) {
    if (!start_career(h, t, city)) return false;
    bridge = current_bridge();
    economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
    ctrl = economy ? economy->game_ctrl() : nullptr;
    truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
    if (!ctrl || !truck) {
      ADD_FAILURE() << "no economy, game controller or player truck";
      return false;
    }
    t.run(170);  // the truck's start-up hold
    player = std::make_unique<testdrive::player_t>(h, truck);
    if (auto* cars = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object)))
      traffic = cars->core();
    player->set_traffic(traffic);
    player->record([&t](long frame, const host::input_event_t& e) { t.post(frame, e); }, t.frame());
    return true;
  }

  testdrive::freight_session_t freight() {
    return testdrive::freight_session_t{*player, *economy, *ctrl, *bridge, truck};
  }
};

}  // namespace recorder
