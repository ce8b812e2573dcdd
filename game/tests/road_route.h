// Ground points for a drive along a map's road graph, for the test-side driver: the shortest way
// from one node to another through the edges that join them (a road edge along its curve, a
// junction through its centre), moved sideways into the lane on the right of the way travelled.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "engine/math.h"
#include "road/road.h"

namespace autopilot {

inline vec_t on_ground(const vec_t& v) { return {v.x, 0.0f, v.z}; }

inline float path_length(const std::vector<vec_t>& path) {
  float sum = 0.0f;
  for (size_t i = 1; i < path.size(); ++i) {
    const vec_t d = on_ground(path[i] - path[i - 1]);
    sum += std::sqrt(vec_dot(d, d));
  }
  return sum;
}

// The edges that hold node `n` (its back and forward edge).
inline std::vector<int32_t> edges_at(const road_map_t& map, int32_t n) {
  std::vector<int32_t> out;
  const map_node_t& node = map.nodes[n];
  for (int32_t e : {node.back_edge, node.forward_edge})
    if (e >= 0 && e < map.edges.count) out.push_back(e);
  return out;
}

inline vec_t junction_centre(const road_map_t& map, const map_edge_t& e) {
  vec_t sum{};
  int count = 0;
  for (int32_t n : e.node)
    if (n >= 0 && n < map.nodes.count) {
      sum = sum + on_ground(map.nodes[n].position);
      ++count;
    }
  return count ? sum * (1.0f / static_cast<float>(count)) : sum;
}

// The points of edge `e` from node a to node b, a excluded, b included.
inline std::vector<vec_t> edge_points(const road_map_t& map, int32_t e, int32_t a, int32_t b) {
  const map_edge_t& edge = map.edges[e];
  const vec_t pa = on_ground(map.nodes[a].position), pb = on_ground(map.nodes[b].position);
  if (map_edge_is_junction(edge.kind)) return {junction_centre(map, edge), pb};
  const vec_t chord = pb - pa;
  const float length = std::sqrt(vec_dot(chord, chord));
  auto toward_b = [&](vec_t d) {
    d = on_ground(d);
    const float l = std::sqrt(vec_dot(d, d));
    if (l < 1e-3f) return chord * (1.0f / std::max(length, 1.0f));
    d = d * (1.0f / l);
    return vec_dot(d, chord) < 0.0f ? d * -1.0f : d;
  };
  const vec_t ca = toward_b(map.nodes[a].direction) * (length / 3.0f);
  const vec_t cb = toward_b(map.nodes[b].direction) * (length / 3.0f);
  const vec_t p1 = pa + ca, p2 = pb - cb;
  std::vector<vec_t> out;
  const int steps = std::max(1, static_cast<int>(length / 1000.0f));
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps), s = 1.0f - t;
    out.push_back(pa * (s * s * s) + p1 * (3.0f * s * s * t) + p2 * (3.0f * s * t * t) +
                  pb * (t * t * t));
  }
  return out;
}

// The shortest way from node `from` to node `to` as ground points (empty when none), each
// segment moved `lane` cm to the right of its direction. The way never turns back: it leaves a
// node by another edge than the one it came by (`arrived_by` for the first node, -1 none), and
// leaves a junction by another of its nodes.
inline std::vector<vec_t> road_route(const road_map_t& map, int32_t from, int32_t to, float lane,
                                     int32_t arrived_by = -1) {
  const int32_t count = map.nodes.count;
  if (from < 0 || from >= count || to < 0 || to >= count) return {};
  // States: a node with the edge it was reached by (index: node x edges + edge + 1).
  const int32_t edges = map.edges.count + 1;
  auto state = [&](int32_t node, int32_t edge) { return static_cast<size_t>(node) * edges + edge + 1; };
  std::vector<float> cost(static_cast<size_t>(count) * edges, std::numeric_limits<float>::infinity());
  std::vector<size_t> came(cost.size(), SIZE_MAX);
  using entry = std::pair<float, size_t>;
  std::priority_queue<entry, std::vector<entry>, std::greater<>> open;
  const size_t first = state(from, arrived_by);
  cost[first] = 0.0f;
  open.push({0.0f, first});
  size_t goal = SIZE_MAX;
  while (!open.empty()) {
    const auto [c, s] = open.top();
    open.pop();
    if (c > cost[s]) continue;
    const auto n = static_cast<int32_t>(s / edges);
    const auto by = static_cast<int32_t>(s % edges) - 1;
    if (n == to) {
      goal = s;
      break;
    }
    for (int32_t e : edges_at(map, n)) {
      if (e == by) continue;
      for (int32_t m : map.edges[e].node) {
        if (m < 0 || m >= count || m == n) continue;
        const vec_t d = map.nodes[m].position - map.nodes[n].position;
        const float next = c + std::sqrt(vec_dot(d, d));
        const size_t t = state(m, e);
        if (next < cost[t]) {
          cost[t] = next;
          came[t] = s;
          open.push({next, t});
        }
      }
    }
  }
  if (goal == SIZE_MAX) return {};
  std::vector<std::pair<int32_t, int32_t>> steps;  // (node, edge that reached it)
  for (size_t s = goal; s != first; s = came[s])
    steps.push_back({static_cast<int32_t>(s / edges), static_cast<int32_t>(s % edges) - 1});
  std::vector<vec_t> centre{on_ground(map.nodes[from].position)};
  int32_t at = from;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    for (const vec_t& p : edge_points(map, it->second, at, it->first)) centre.push_back(p);
    at = it->first;
  }
  if (centre.size() == 1) return centre;
  // Into the lane: each point moves right of the way through it.
  std::vector<vec_t> out;
  for (size_t i = 0; i < centre.size(); ++i) {
    const vec_t a = centre[i == 0 ? 0 : i - 1], b = centre[i + 1 < centre.size() ? i + 1 : i];
    vec_t d = b - a;
    const float l = std::sqrt(vec_dot(d, d));
    if (l < 1e-3f) continue;
    d = d * (1.0f / l);
    const vec_t right{-d.z, 0.0f, d.x};
    out.push_back(centre[i] + right * lane);
  }
  return out;
}

}  // namespace autopilot
