#include "game/tests/drive/road_paths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <utility>

#include "road/tests/curve_support.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/segserver/seg_server.h"

namespace testdrive {

namespace {

constexpr float road_step = 200.0f;      // cm between the points along a road
constexpr float junction_step = 100.0f;  // cm between the points across a junction
// Round turns (road_paths.h): the lines before and after a junction count as straight within this.
constexpr float straight_within = 25.0f;  // cm
constexpr float turn_least = 0.35f;       // radians (20 degrees): less is straight on
constexpr float turn_most = 2.6f;         // radians (150 degrees): more turns back, left as it is
constexpr float mouth_swing = 150.0f;  // cm the arc may pass inside the lane at a junction's mouth
// A turn across the other lanes passes inside towards them: at the mouths it keeps within its own
// lane (3.5 m wide, the truck 2.5 m).
constexpr float mouth_swing_across = 40.0f;  // cm
// A truck stands on a road heading along it within 45 degrees, either way (the cosine).
constexpr float on_road_along = 0.7f;

bool valid_node(const road_map_t& map, int32_t n) { return n >= 0 && n < map.nodes.count; }
bool valid_edge(const road_map_t& map, int32_t e) { return e >= 0 && e < map.edges.count; }
bool is_road(const map_edge_t& e) {
  return e.kind == map_edge_road || e.kind == map_edge_city_road;
}

// The edges that hold node n (its back and forward edge).
std::vector<int32_t> edges_at(const road_map_t& map, int32_t n) {
  std::vector<int32_t> out;
  const map_node_t& node = map.nodes[n];
  for (int32_t e : {node.back_edge, node.forward_edge})
    if (valid_edge(map, e)) out.push_back(e);
  return out;
}

// The nodes of an edge other than n.
std::vector<int32_t> other_nodes(const road_map_t& map, int32_t edge, int32_t n) {
  std::vector<int32_t> out;
  const map_edge_t& e = map.edges[edge];
  const int count = is_road(e) ? 2 : 4;
  for (int i = 0; i < count; ++i)
    if (valid_node(map, e.node[i]) && e.node[i] != n) out.push_back(e.node[i]);
  return out;
}

// The edge on the other side of node n from `edge`, -1 none.
int32_t beyond(const road_map_t& map, int32_t n, int32_t edge) {
  const map_node_t& node = map.nodes[n];
  const int32_t e = node.forward_edge != edge ? node.forward_edge : node.back_edge;
  return valid_edge(map, e) && e != edge ? e : -1;
}

road_curve_t curve_of(const road_map_t& map, const map_edge_t& e) {
  return road_edge_curve(map.nodes[e.node[0]], map.nodes[e.node[1]], e.length);
}

// A node's direction turned to point `towards` (any way when it is perpendicular or zero).
vec_t pointing(const vec_t& direction, const vec_t& towards) {
  vec_t d = ground_unit(direction);
  if (vec_len_sq(d) < 0.5f) d = ground_unit(towards);
  return vec_dot(d, towards) < 0.0f ? d * -1.0f : d;
}

float lane_on(const lane_fn& lane, const road_map_t& map, int32_t edge, int32_t from) {
  return lane(edge, map.edges[edge].node[0] == from);
}

// The nodes a truck standing off the roads at `from`, heading `h`, may drive to first, in the
// order a driver takes them: those nearly straight ahead (3 m ahead at least, at most half that
// to either side) nearest first, then the rest nearest first, `most` in all. Each comes with the
// edge it is reached by: the one whose other end lies furthest back along the truck's way to it.
std::vector<std::pair<int32_t, int32_t>> off_road_starts(const road_map_t& map, const vec_t& from,
                                                         const vec_t& h, size_t most) {
  std::vector<std::pair<float, int32_t>> ahead, rest;  // squared distance, node
  for (int32_t n = 0; n < map.nodes.count; ++n) {
    if (edges_at(map, n).empty()) continue;
    const vec_t d = ground(map.nodes[n].position) - ground(from);
    const float along = vec_dot(d, h);
    const bool in_cone = along >= 300.0f && std::fabs(vec_dot(d, right_of(h))) <= 0.5f * along;
    (in_cone ? ahead : rest).emplace_back(vec_len_sq(d), n);
  }
  std::sort(ahead.begin(), ahead.end());
  std::sort(rest.begin(), rest.end());
  const size_t in_cone = ahead.size();
  ahead.insert(ahead.end(), rest.begin(), rest.end());
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t k = 0; k < ahead.size() && out.size() < most; ++k) {
    const int32_t n = ahead[k].second;
    const vec_t to = ground(map.nodes[n].position) - ground(from);
    // Ahead, the truck's heading is its way; else the line it turns onto towards the node.
    const vec_t way = k < in_cone || vec_len_sq(to) < 1.0f ? h : ground_unit(to);
    int32_t by = -1;
    float back = vec_dot(to, way);
    for (const int32_t e : edges_at(map, n))
      for (const int32_t other : other_nodes(map, e, n)) {
        const float along = vec_dot(ground(map.nodes[other].position) - ground(from), way);
        if (along < back) back = along, by = e;
      }
    out.emplace_back(n, by);
  }
  return out;
}

}  // namespace

lane_fn fixed_lane(float offset) {
  return [offset](int32_t, bool) { return offset; };
}

lane_fn outer_lane(game_ctrl_e& ctrl) {
  return [&ctrl](int32_t edge, bool forward) {
    const seg_road_def_t* def = ctrl.road_def(edge);
    if (!def) return 175.0f;
    const int32_t lanes = std::max(forward ? def->forward_lanes : def->backward_lanes, 1);
    return static_cast<float>(def->lane_base) +
           static_cast<float>(def->lane_width) * static_cast<float>(lanes);
  };
}

vec_t junction_centre(const road_map_t& map, int32_t edge) {
  vec_t sum{};
  int count = 0;
  if (!valid_edge(map, edge)) return sum;
  for (const int32_t n : map.edges[edge].node)
    if (valid_node(map, n)) {
      sum = sum + ground(map.nodes[n].position);
      ++count;
    }
  return count ? sum * (1.0f / static_cast<float>(count)) : sum;
}

route_t road_route(const road_map_t& map, int32_t from, int32_t by,
                   const std::vector<int32_t>& targets,
                   const std::function<bool(int32_t edge)>& usable) {
  route_t route;
  const int32_t count = map.nodes.count;
  if (!valid_node(map, from)) return route;
  // States: a node with the edge it was reached by (node x (edges + 1) + edge + 1).
  const size_t edges = static_cast<size_t>(map.edges.count) + 1;
  auto state = [&](int32_t node, int32_t edge) {
    return static_cast<size_t>(node) * edges + static_cast<size_t>(edge + 1);
  };
  std::vector<float> cost(static_cast<size_t>(count) * edges,
                          std::numeric_limits<float>::infinity());
  std::vector<size_t> came(cost.size(), SIZE_MAX);
  using entry_t = std::pair<float, size_t>;
  std::priority_queue<entry_t, std::vector<entry_t>, std::greater<>> open;
  const size_t first = state(from, valid_edge(map, by) ? by : -1);
  cost[first] = 0.0f;
  open.push({0.0f, first});
  size_t goal = SIZE_MAX;
  while (!open.empty()) {
    const auto [c, s] = open.top();
    open.pop();
    if (c > cost[s]) continue;
    const auto n = static_cast<int32_t>(s / edges);
    const auto arrived = static_cast<int32_t>(s % edges) - 1;
    if (std::find(targets.begin(), targets.end(), n) != targets.end()) {
      goal = s;
      break;
    }
    for (const int32_t e : edges_at(map, n)) {
      if (e == arrived || (usable && !usable(e))) continue;
      for (const int32_t m : other_nodes(map, e, n)) {
        const float next =
            c + vec_dist(ground(map.nodes[m].position), ground(map.nodes[n].position));
        const size_t t = state(m, e);
        if (next < cost[t]) {
          cost[t] = next;
          came[t] = s;
          open.push({next, t});
        }
      }
    }
  }
  if (goal == SIZE_MAX) return route;
  route.length = cost[goal];
  for (size_t s = goal;; s = came[s]) {
    route.nodes.insert(route.nodes.begin(), static_cast<int32_t>(s / edges));
    route.edges.insert(route.edges.begin(), static_cast<int32_t>(s % edges) - 1);
    if (s == first) break;
  }
  return route;
}

void add_edge(path_t& path, const road_map_t& map, int32_t edge, int32_t from, const lane_fn& lane,
              float t0) {
  const map_edge_t& e = map.edges[edge];
  const bool forward = e.node[0] == from;
  const road_curve_t curve = curve_of(map, e);
  const float offset = lane(edge, forward);
  const float start = t0 >= 0.0f ? t0 : (forward ? 0.0f : 1.0f);
  const float end = forward ? 1.0f : 0.0f;
  const int steps =
      std::max(1, static_cast<int>(std::ceil(std::fabs(end - start) * e.length / road_step)));
  for (int k = 0; k <= steps; ++k) {
    const float t = start + (end - start) * static_cast<float>(k) / static_cast<float>(steps);
    vec_t p, tangent;
    curve.at(t, p, tangent);
    const vec_t heading = ground_unit(forward ? tangent : tangent * -1.0f);
    path.add(p + right_of(heading) * offset, no_limit, edge);
  }
}

void add_junction(path_t& path, const road_map_t& map, int32_t edge, int32_t in, int32_t out,
                  float lane_in, float lane_out) {
  const vec_t centre = junction_centre(map, edge);
  const vec_t a = ground(map.nodes[in].position), b = ground(map.nodes[out].position);
  const vec_t d_in = pointing(map.nodes[in].direction, centre - a);
  const vec_t d_out = pointing(map.nodes[out].direction, b - centre);
  const vec_t p0 = a + right_of(d_in) * lane_in, p3 = b + right_of(d_out) * lane_out;
  const float reach = vec_dist(p0, p3) / 3.0f;
  const vec_t p1 = p0 + d_in * reach, p2 = p3 - d_out * reach;
  const int steps = std::max(2, static_cast<int>(std::ceil(3.0f * reach / junction_step)));
  for (int k = 0; k <= steps; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(steps), s = 1.0f - t;
    path.add(
        p0 * (s * s * s) + p1 * (3.0f * s * s * t) + p2 * (3.0f * s * t * t) + p3 * (t * t * t),
        junction_speed, edge);
  }
}

namespace {

// The length of the path's line from point `k` on (step +1) or back (step -1) along `way` before
// a point lies farther than straight_within from it.
float straight_from(const path_t& path, size_t k, int step, const vec_t& way) {
  const vec_t start = path.points[k];
  float length = 0.0f;
  for (size_t i = k; step > 0 ? i + 1 < path.size() : i > 0;) {
    i = step > 0 ? i + 1 : i - 1;
    const vec_t d = path.points[i] - start;
    if (std::fabs(vec_dot(d, right_of(way))) > straight_within) break;
    length = std::fabs(vec_dot(d, way));
  }
  return length;
}

// The run of points [first, last] across a junction rounded to `radius` where it turns tighter,
// as described in the header. `middle_in` is the middle of the road in at the junction's mouth.
// False when it was left as it was.
bool round_turn(path_t& path, size_t first, size_t last, float radius, const vec_t& middle_in) {
  // The junction's first and last points may have merged into the roads' (path_t::add): the
  // lines run through the points just outside the run, along the pieces beyond them.
  if (first < 2 || last + 2 >= path.size()) return false;
  --first;
  ++last;
  const vec_t p0 = path.points[first], p3 = path.points[last];
  const vec_t d_in = ground_unit(p0 - path.points[first - 1]);
  const vec_t d_out = ground_unit(path.points[last + 1] - p3);
  const float cross = vec_dot(d_out, right_of(d_in));  // > 0: a turn to the right
  // Turning towards the road's middle, the arc's inside lies in the other lanes of the roads in
  // and out: begun 7 m before the mouth, a rig's cab swung across into a car standing there.
  const bool across = (cross > 0.0f) != (vec_dot(p0 - middle_in, right_of(d_in)) > 0.0f);
  const float swing = across ? mouth_swing_across : mouth_swing;
  const float turn = std::atan2(std::fabs(cross), vec_dot(d_in, d_out));
  if (turn < turn_least || turn > turn_most) return false;
  // Where the line in meets the line out: p0 + d_in a = p3 - d_out b.
  const vec_t gap = p3 - p0;
  const float a = -vec_dot(gap, right_of(d_out)) / cross;
  const float b = vec_dot(gap, right_of(d_in)) / cross;
  if (a <= 0.0f || b <= 0.0f) return false;
  const float half = std::tan(turn * 0.5f);
  if (std::min(a, b) / half >= radius) return false;
  // The tangent's length, within the straight lines on either side and the swing at the mouths.
  float tangent = radius * half;
  tangent = std::min(tangent, a + straight_from(path, first, -1, d_in));
  tangent = std::min(tangent, b + straight_from(path, last, 1, d_out));
  const auto mouth = [&](float r, float reach) {
    const float e = std::max(0.0f, r * half - reach);
    return e > 0.0f ? r - std::sqrt(std::max(r * r - e * e, 0.0f)) : 0.0f;
  };
  for (int i = 0; i < 80 && (mouth(tangent / half, a) > swing || mouth(tangent / half, b) > swing);
       ++i)
    tangent *= 0.97f;
  const float r = tangent / half;
  if (r <= std::min(a, b) / half) return false;
  const vec_t corner = p0 + d_in * a;
  const vec_t from = corner - d_in * tangent, to = corner + d_out * tangent;
  const float side = cross > 0.0f ? 1.0f : -1.0f;
  const vec_t centre = from + right_of(d_in) * (side * r);
  const int32_t edge = path.edge[first + 1];
  const float limit = path.limit[first + 1];
  path_t out;
  // The path up to the arc's start (on the line in, before the junction or inside it).
  for (size_t k = 0; k <= first && path.along[k] < path.along[first] - (tangent - a) + 1.0f; ++k)
    out.add(path.points[k], path.limit[k], path.edge[k]);
  out.add(from, limit, edge);
  const int steps = std::max(2, static_cast<int>(std::ceil(r * turn / junction_step)));
  const vec_t start = from - centre;
  for (int k = 1; k <= steps; ++k) {
    const float angle = -side * turn * static_cast<float>(k) / static_cast<float>(steps);
    const float c = std::cos(angle), s = std::sin(angle);
    // Turned about the vertical: positive angles turn to the left (x towards -z).
    const vec_t turned{start.x * c + start.z * s, 0.0f, -start.x * s + start.z * c};
    out.add(centre + turned, limit, edge);
  }
  // On along the line out from the first point past the arc's end.
  const float resume = vec_dot(to - p3, d_out);
  size_t k = last;
  while (k < path.size() && vec_dot(path.points[k] - p3, d_out) <= resume + 1.0f) ++k;
  for (; k < path.size(); ++k) out.add(path.points[k], path.limit[k], path.edge[k]);
  path = std::move(out);
  return true;
}

// The node of junction `edge` nearest to `at`: the middle of the road at that mouth.
vec_t mouth_middle(const road_map_t& map, int32_t edge, const vec_t& at) {
  vec_t nearest = at;
  float best = 1e30f;
  for (const int32_t n : map.edges[edge].node)
    if (valid_node(map, n) && vec_dist_sq(ground(map.nodes[n].position), at) < best) {
      best = vec_dist_sq(ground(map.nodes[n].position), at);
      nearest = ground(map.nodes[n].position);
    }
  return nearest;
}

}  // namespace

void round_turns(path_t& path, const road_map_t& map, float radius) {
  for (size_t k = 0; k < path.size();) {
    const int32_t e = path.edge[k];
    size_t last = k;
    while (last + 1 < path.size() && path.edge[last + 1] == e) ++last;
    if (valid_edge(map, e) && map_edge_is_junction(map.edges[e].kind) && k > 0 &&
        round_turn(path, k, last, radius, mouth_middle(map, e, path.points[k - 1]))) {
      // The run changed its points: on from the junction's next edge.
      while (k < path.size() && path.edge[k] != e) ++k;
      while (k < path.size() && path.edge[k] == e) ++k;
      continue;
    }
    k = last + 1;
  }
}

void add_route(path_t& path, const road_map_t& map, const route_t& route, const lane_fn& lane) {
  // Roads in their lane; a junction from the lane of the road before it to that of the road after.
  float lane_in = 175.0f;
  for (size_t i = 1; i < route.nodes.size(); ++i) {
    const int32_t e = route.edges[i], from = route.nodes[i - 1], to = route.nodes[i];
    if (is_road(map.edges[e])) {
      add_edge(path, map, e, from, lane);
      lane_in = lane(e, map.edges[e].node[0] == from);
      continue;
    }
    float lane_out = lane_in;
    if (i + 1 < route.nodes.size() && is_road(map.edges[route.edges[i + 1]]))
      lane_out = lane_on(lane, map, route.edges[i + 1], to);
    add_junction(path, map, e, from, to, lane_in, lane_out);
  }
  round_turns(path, map, turn_radius);
}

int32_t straight_on(const road_map_t& map, int32_t edge, int32_t in) {
  const map_edge_t& j = map.edges[edge];
  int slot = 0;
  while (slot < 4 && j.node[slot] != in) ++slot;
  if (slot == 4) return -1;
  const bool cross = valid_node(map, j.node[3]) && valid_node(map, j.node[2]);
  if (cross) {
    int32_t exit = -1;
    float farthest = 0.0f;
    for (const int32_t n : other_nodes(map, edge, in)) {
      const float d = vec_dist(map.nodes[n].position, map.nodes[in].position);
      if (d > farthest) farthest = d, exit = n;
    }
    return exit;
  }
  if (j.kind == map_edge_fork && slot < 2 && valid_node(map, j.node[1 - slot]))
    return j.node[1 - slot];
  return -1;
}

road_place_t find_place(const road_map_t& map, const vec_t& position, const vec_t& heading,
                        float reach) {
  road_place_t place;
  float best = reach;
  const vec_t g = ground(position);
  for (int32_t i = 0; i < map.edges.count; ++i) {
    const map_edge_t& e = map.edges[i];
    if (!is_road(e) || !valid_node(map, e.node[0]) || !valid_node(map, e.node[1])) continue;
    const road_curve_t curve = curve_of(map, e);
    const int samples = std::max(8, static_cast<int>(e.length / 200.0f));
    for (int k = 0; k <= samples; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(samples);
      vec_t p, tangent;
      curve.at(t, p, tangent);
      const float d = vec_dist(ground(p), g);
      if (d < best) {
        best = d;
        place.edge = i;
        place.t = t;
        place.forward = vec_dot(tangent, heading) >= 0.0f;
        place.along = std::fabs(vec_dot(ground_unit(tangent), ground_unit(heading)));
      }
    }
  }
  if (place.edge >= 0) {
    const map_edge_t& e = map.edges[place.edge];
    place.ahead = place.forward ? e.node[1] : e.node[0];
  }
  return place;
}

bool on_road(const road_map_t& map, const vec_t& position, const vec_t& heading, float reach) {
  const road_place_t place = find_place(map, position, heading, reach);
  return place.edge >= 0 && place.along >= on_road_along;
}

path_t route_into_junction(const road_map_t& map, const vec_t& from, const vec_t& heading,
                           int32_t edge, float into, const lane_fn& lane, int32_t* entry) {
  path_t path;
  if (entry) *entry = -1;
  if (!valid_edge(map, edge)) return path;
  std::vector<int32_t> targets;
  for (const int32_t n : map.edges[edge].node)
    if (valid_node(map, n)) targets.push_back(n);
  const vec_t h = ground_unit(heading);
  path.add(from);
  route_t route;
  const road_place_t place = find_place(map, from, h, 800.0f);
  if (place.edge >= 0 && place.along >= on_road_along) {
    // On along the road the truck stands on.
    const int32_t start = place.ahead, by = place.edge;
    const int32_t behind =
        map.edges[by].node[0] == start ? map.edges[by].node[1] : map.edges[by].node[0];
    path_t rest;
    add_edge(rest, map, by, behind, lane, place.t);
    // Into the lane some way ahead, from wherever it stands across the road.
    for (size_t k = 0; k < rest.size(); ++k)
      if (rest.along[k] >= 1000.0f || k + 1 == rest.size()) path.add(rest.points[k], no_limit, by);
    route = road_route(map, start, by, targets);
  } else {
    // Off the roads (in a junction, a yard): the nearest node nearly straight ahead; where none
    // lies ahead or none of those leads to the junction (the truck stands in a yard facing its
    // far end, where it set a trailer down), the nearest of the others, which it turns towards.
    for (const auto& [node, edge_by] : off_road_starts(map, from, h, 8)) {
      route = road_route(map, node, edge_by, targets);
      // Turning in the yard, it may take the node's road either way.
      if (!route.found() && edge_by >= 0) route = road_route(map, node, -1, targets);
      if (route.found()) break;
    }
  }
  if (!route.found()) return {};
  add_route(path, map, route, lane);
  const int32_t in = route.nodes.back();
  if (entry) *entry = in;
  // Into the junction towards its centre, in the lane of the road it came by.
  const vec_t a = ground(map.nodes[in].position);
  const vec_t d = pointing(map.nodes[in].direction, junction_centre(map, edge) - a);
  const int32_t last = route.edges.back();
  const float offset = valid_edge(map, last) && is_road(map.edges[last])
                           ? lane(last, map.edges[last].node[1] == in)
                           : 175.0f;
  if (into < 0.0f) into = vec_dist(a, junction_centre(map, edge));
  for (float s = junction_step; s <= into; s += junction_step)
    path.add(a + right_of(d) * offset + d * s, junction_speed, edge);
  path.limit_bends(bend_pull);
  return path;
}

path_t lane_path_ahead(const road_map_t& map, const vec_t& start, const vec_t& heading,
                       float length, const lane_fn& lane) {
  path_t path;
  const road_place_t place = find_place(map, start, ground_unit(heading), 1e9f);
  if (place.edge < 0) return path;
  int32_t edge = place.edge;
  const map_edge_t& first = map.edges[edge];
  int32_t from = place.forward ? first.node[0] : first.node[1];
  float t0 = place.t;
  while (path.length() < length) {
    add_edge(path, map, edge, from, lane, t0);
    t0 = -1.0f;
    const int32_t at =
        map.edges[edge].node[0] == from ? map.edges[edge].node[1] : map.edges[edge].node[0];
    int32_t next = beyond(map, at, edge);
    if (next < 0) break;
    int32_t node = at;
    if (map_edge_is_junction(map.edges[next].kind)) {
      const int32_t exit = straight_on(map, next, at);
      if (exit < 0) break;
      const int32_t after = beyond(map, exit, next);
      if (after < 0 || !is_road(map.edges[after])) break;
      add_junction(path, map, next, at, exit, lane(edge, map.edges[edge].node[1] == at),
                   lane_on(lane, map, after, exit));
      next = after;
      node = exit;
    }
    edge = next;
    from = node;
  }
  path.limit_bends(bend_pull);
  return path;
}

}  // namespace testdrive
