// Ways for the test-side driver (freight_driver.h) through a session's road map and its
// economy's loading docks: a drive by road into a junction without turning back and the trailers
// waiting at a dock.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "economy/economy_ctrl.h"
#include "game/tests/freight_driver.h"
#include "game/tests/road_route.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/trailer_probe.h"

namespace autopilot {

constexpr float lane_offset = 175.0f;  // cm right of a road's centre line

inline vec_t facing(player_truck_services_t* truck) {
  quat_t q{};
  truck->get_orientation(q);
  return on_ground(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
}

// A drive from `from` (heading `heading`) into junction edge `edge`: to the nearest node nearly
// straight ahead, along the roads to the junction's nearest entry without turning back, to its
// centre and `beyond` cm on. Empty when there is no such way.
inline std::vector<vec_t> route_into_junction(const road_map_t& map, const vec_t& from,
                                              const vec_t& heading, int32_t edge,
                                              float beyond = 0.0f) {
  if (edge < 0 || edge >= map.edges.count) return {};
  const vec_t side{-heading.z, 0.0f, heading.x};
  int32_t first = -1;
  float nearest = 0.0f;
  for (int32_t n = 0; n < map.nodes.count; ++n) {
    const vec_t d = on_ground(map.nodes[n].position - from);
    const float ahead = vec_dot(d, heading);
    if (ahead < 300.0f || std::fabs(vec_dot(d, side)) > 0.5f * ahead) continue;
    if (first < 0 || vec_dot(d, d) < nearest) {
      first = n;
      nearest = vec_dot(d, d);
    }
  }
  if (first < 0) return {};
  // The truck comes to that node by its edge whose other end lies furthest back.
  int32_t arrived_by = -1;
  float back = vec_dot(on_ground(map.nodes[first].position - from), heading);
  for (int32_t e : edges_at(map, first))
    for (int32_t other : map.edges[e].node)
      if (other >= 0 && other < map.nodes.count && other != first) {
        const float along = vec_dot(on_ground(map.nodes[other].position - from), heading);
        if (along < back) {
          back = along;
          arrived_by = e;
        }
      }
  std::vector<vec_t> best;
  for (int32_t entry : map.edges[edge].node) {
    if (entry < 0 || entry >= map.nodes.count) continue;
    std::vector<vec_t> way = road_route(map, first, entry, lane_offset, arrived_by);
    if (way.empty()) continue;
    way.insert(way.begin(), on_ground(from));
    const vec_t centre = junction_centre(map, map.edges[edge]);
    vec_t d = centre - on_ground(map.nodes[entry].position);
    d = d * (1.0f / std::max(std::sqrt(vec_dot(d, d)), 1.0f));
    way.push_back(centre + vec_t{-d.z, 0.0f, d.x} * lane_offset + d * beyond);
    if (best.empty() || path_length(way) < path_length(best)) best = std::move(way);
  }
  return best;
}

inline int dock_trailers(const dock_point_t& dock) {
  int n = 0;
  for (int32_t i = 0; i < dock.slot_count; ++i) n += dock.slot_state[i] == slot_trailer;
  return n;
}

}  // namespace autopilot
