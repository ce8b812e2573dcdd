// A driver for the player's truck in long sessions (the soak test, the drive benchmark): it holds
// the keys a player would hold, steering towards a point ahead on the lane and keeping a speed.
// The path is the right lane of the road as the map records it, followed from the truck's start
// straight on through every junction (the node across a cross, the other end of a fork's main
// road), sampled every 2 m.
//
// Steering is a pure pursuit of the point a lookahead distance ahead: the wheel angle that would
// put a truck of the given wheelbase on an arc through it. The keyboard moves the wheel at a
// rate, so each frame the keys are pressed just enough to reach that angle. The speed is held
// below what lets the truck stop (at a gentle 1.5 m/s2) short of the nearest obstacle ahead: a
// car in its lane (waiting at a light, slower, coming head on) or a car beside the lane that is
// not going the other way (crossing or merging); and through junctions, where cars cross and
// merge, at most 50 km/h.
//
// A car coming head on in the truck's lane (a junction's lane curves may lead the oncoming cars
// across it) stops for a truck standing in its way within 10 m, and the truck stops for it: as a
// player would, the truck then backs off a few metres, straight and slowly, until that car drives
// on, and waits for it again. Each time the car gets nearer to where its way leaves the truck's
// lane.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "host/testkit/testkit.h"
#include "road/road.h"
#include "road/tests/curve_support.h"
#include "vehicles/tests/traffic_internals.h"

namespace drive_test {

constexpr float path_step = 200.0f;  // cm between path points
constexpr float lane_offset = 175.0f;  // the right lane's centre, cm right of the road's

struct drive_path_t {
  std::vector<vec_t> points;
  std::vector<float> along;  // cm from the first point
  std::vector<int32_t> edges;  // the edge each point lies on
  std::vector<bool> junction;  // the point lies on a fork, cross or prefab

  float length() const { return along.empty() ? 0.0f : along.back(); }
  void add(const vec_t& p, int32_t edge, bool on_junction = false) {
    along.push_back(points.empty() ? 0.0f : along.back() + vec_dist(points.back(), p));
    points.push_back(p);
    edges.push_back(edge);
    junction.push_back(on_junction);
  }
  // The index of the point nearest to p, searched around a previous answer.
  size_t nearest(const vec_t& p, size_t hint) const {
    size_t best = hint;
    float best_d = 1e30f;
    const size_t lo = hint > 200 ? hint - 200 : 0, hi = std::min(points.size(), hint + 400);
    for (size_t i = lo; i < hi; ++i) {
      const float dx = points[i].x - p.x, dz = points[i].z - p.z;
      const float d = dx * dx + dz * dz;
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    return best;
  }
  // The point `distance` cm along the path from its start.
  vec_t at(float distance) const {
    if (points.empty()) return {};
    const auto it = std::lower_bound(along.begin(), along.end(), distance);
    if (it == along.end()) return points.back();
    return points[static_cast<size_t>(it - along.begin())];
  }
};

// The right lane from the road edge nearest to `start`, heading along `heading`, for `length` cm
// (shorter where the road ends).
inline drive_path_t path_ahead(const road_map_t& map, const vec_t& start, const vec_t& heading,
                               float length) {
  drive_path_t path;
  // The road edge passing nearest to the start, and the way along it that the heading points.
  int32_t edge = -1;
  bool forward = true;
  float best = 1e30f, start_t = 0.0f;
  for (int32_t e = 0; e < map.edges.count; ++e) {
    const map_edge_t& r = map.edges[e];
    if (r.kind != map_edge_road && r.kind != map_edge_city_road) continue;
    const road_curve_t curve = road_edge_curve(map.nodes[r.node[0]], map.nodes[r.node[1]], r.length);
    for (int k = 0; k <= 32; ++k) {
      vec_t p, t;
      curve.at(static_cast<float>(k) / 32.0f, p, t);
      const float d = vec_dist(p, start);
      if (d < best) {
        best = d;
        edge = e;
        start_t = static_cast<float>(k) / 32.0f;
        forward = vec_dot(t, heading) >= 0.0f;
      }
    }
  }
  if (edge < 0) return path;
  auto lane_point = [](const vec_t& centre, const vec_t& tangent) {
    const vec_t side = road_unit(vec_cross(tangent, vec_t{0.0f, 1.0f, 0.0f}));
    return centre + side * lane_offset;
  };
  float from = start_t;
  while (path.length() < length && edge >= 0) {
    const map_edge_t& r = map.edges[edge];
    const map_node_t& a = map.nodes[r.node[0]];
    const map_node_t& b = map.nodes[r.node[1]];
    const road_curve_t curve = road_edge_curve(a, b, r.length);
    const int steps = std::max(1, static_cast<int>(std::ceil(r.length / path_step)));
    for (int k = 0; k <= steps; ++k) {
      const float u = static_cast<float>(k) / static_cast<float>(steps);
      const float t = forward ? from + (1.0f - from) * u : from * (1.0f - u);
      vec_t p, tangent;
      curve.at(t, p, tangent);
      path.add(lane_point(p, forward ? tangent : -tangent), edge);
    }
    // On from the end node; a junction is crossed straight to its opposite node.
    int32_t at = forward ? r.node[1] : r.node[0];
    int32_t next = forward ? map.nodes[at].forward_edge : map.nodes[at].back_edge;
    if (next >= 0 && map_edge_is_junction(map.edges[next].kind)) {
      const map_edge_t& j = map.edges[next];
      int slot = 0;
      while (slot < 4 && j.node[slot] != at) ++slot;
      const int nodes = j.node[3] >= 0 ? 4 : 3;
      int32_t exit = -1;
      if (nodes == 4 && slot < 4) {
        // Across a cross: the arm farthest from the one the path comes in by.
        float farthest = 0.0f;
        for (const int32_t n : j.node) {
          if (n < 0 || n == at) continue;
          const float d = vec_dist(map.nodes[n].position, map.nodes[at].position);
          if (d > farthest) farthest = d, exit = n;
        }
      } else if (slot < 2) {
        exit = j.node[1 - slot];
      }
      if (exit < 0) break;
      const vec_t p0 = map.nodes[at].position, p1 = map.nodes[exit].position;
      const vec_t along_j = road_unit(p1 - p0);
      for (int k = 1; k < 10; ++k)
        path.add(lane_point(p0 + (p1 - p0) * (static_cast<float>(k) / 10.0f), along_j), next, true);
      const map_node_t& x = map.nodes[exit];
      next = x.back_edge == next ? x.forward_edge : x.back_edge;
      at = exit;
    }
    if (next < 0 || map_edge_is_junction(map.edges[next].kind)) break;
    forward = map.edges[next].node[0] == at;
    edge = next;
    from = forward ? 0.0f : 1.0f;
  }
  return path;
}

struct obstacle_t {
  vec_t position;
  vec_t direction;     // of travel (zero when unknown)
  float speed = 0.0f;  // cm/s
};

// The traffic's cars in play.
inline std::vector<obstacle_t> traffic_obstacles(const traffic_core_t& traffic) {
  std::vector<obstacle_t> out;
  for (int32_t a = 0; a < traffic.active_count; ++a) {
    const traffic_car_t& car = traffic.cars[traffic.active[a]];
    out.push_back({car.position, car.direction, car.speed});
  }
  return out;
}

// Keys for the truck, one frame at a time.
struct autopilot_t {
  static constexpr float back_off_wait = 3.0f;      // s standing before the truck backs off
  static constexpr float back_off_length = 500.0f;  // cm backed at most at a time
  static constexpr float back_off_room = 1500.0f;   // cm kept to a car behind (centre to centre)
  static constexpr float back_off_pace = 150.0f;    // cm/s
  float speed_kmh = 90.0f;
  float wheelbase = 450.0f;  // cm
  size_t index = 0;          // nearest path point of the last frame

  // Backing off from a car coming head on that waits for the truck.
  float stood = 0.0f;          // s the truck and that car have stood facing each other
  float backing_from = -1.0f;  // cm along the path where the truck began to back, -1 none

  // Whether the obstacle drives against the path at point k.
  static bool oncoming(const drive_path_t& path, size_t k, const obstacle_t& o) {
    const vec_t along_path = road_unit(path.points[k + 1] - path.points[k]);
    return vec_dot(road_unit(o.direction), along_path) < -0.5f;
  }
  // The distance along the path from the truck to the nearest obstacle ahead (1e30 when none);
  // `nearest_out` gets that obstacle (null when none).
  float clear_ahead(const drive_path_t& path, const std::vector<obstacle_t>& obstacles,
                    const obstacle_t** nearest_out = nullptr) const {
    constexpr float lane_half = 250.0f, beside = 700.0f, reach = 25000.0f;
    float nearest = 1e30f;
    if (nearest_out) *nearest_out = nullptr;
    const vec_t here = path.points[index];
    for (const obstacle_t& o : obstacles) {
      const float dx = o.position.x - here.x, dz = o.position.z - here.z;
      if (dx * dx + dz * dz > reach * reach) continue;
      const size_t k = path.nearest(o.position, index);
      if (k <= index || k + 1 >= path.points.size()) continue;
      vec_t d = path.points[k] - o.position;
      d.y = 0.0f;
      const float off = vec_len(d);
      if (off > beside) continue;
      if (off > lane_half && oncoming(path, k, o)) continue;
      const float ahead = path.along[k] - path.along[index];
      if (ahead < nearest) {
        nearest = ahead;
        if (nearest_out) *nearest_out = &o;
      }
    }
    return nearest;
  }
  // The distance along the path from the truck back to the nearest car behind it in its lane
  // (1e30 when none).
  float clear_behind(const drive_path_t& path, const std::vector<obstacle_t>& obstacles) const {
    constexpr float lane_half = 250.0f, reach = 5000.0f;
    float nearest = 1e30f;
    const vec_t here = path.points[index];
    for (const obstacle_t& o : obstacles) {
      const float dx = o.position.x - here.x, dz = o.position.z - here.z;
      if (dx * dx + dz * dz > reach * reach) continue;
      const size_t k = path.nearest(o.position, index);
      if (k > index) continue;
      vec_t d = path.points[k] - o.position;
      d.y = 0.0f;
      if (vec_len(d) > lane_half) continue;
      nearest = std::min(nearest, path.along[index] - path.along[k]);
    }
    return nearest;
  }
  // Whether the truck, standing, should back off from the car that stops it: that car comes head
  // on, close, and stands too.
  bool held_head_on(const drive_path_t& path, const obstacle_t* blocker, float clear) const {
    constexpr float close = 2500.0f, standing = 10.0f;
    if (!blocker || clear > close || blocker->speed > standing) return false;
    const size_t k = path.nearest(blocker->position, index);
    return k + 1 < path.points.size() && oncoming(path, k, *blocker);
  }
  // Whether a junction lies on the path within `distance` cm ahead.
  bool junction_ahead(const drive_path_t& path, float distance) const {
    for (size_t k = index; k < path.points.size() && path.along[k] - path.along[index] < distance;
         ++k)
      if (path.junction[k]) return true;
    return false;
  }

  // Presses the keys for the next frame. Answers the cm left to the path's end.
  float step(host::test_host& h, car_player_e& truck, const drive_path_t& path, float dt,
             const std::vector<obstacle_t>& obstacles = {}) {
    const body_state_t* body = truck.motion();
    if (!body || path.points.empty()) return 0.0f;
    const vec_t p = body->position;
    vec_t heading = truck.to_world_vector({0.0f, 0.0f, -1.0f});
    heading.y = 0.0f;
    heading = road_unit(heading);
    index = path.nearest(p, index);
    const float speed = std::fabs(truck.speed_ms) * 100.0f;  // cm/s
    const float lookahead = std::clamp(speed * 0.9f, 1200.0f, 4000.0f);
    const vec_t target = path.at(path.along[index] + lookahead);
    vec_t to = target - p;
    to.y = 0.0f;
    const float distance = std::max(vec_len(to), 1.0f);
    const float sine = (heading.z * to.x - heading.x * to.z) / distance;  // > 0: target to the left
    float wanted = std::atan(2.0f * wheelbase * sine / distance) * 57.29578f;
    wanted = std::clamp(wanted, -30.0f, 30.0f);
    // The keyboard turns the wheel 25 degrees a second away from the centre and 50 back, times
    // the key's value; without a key the wheel returns to the centre.
    const float change = wanted - truck.steering;
    const bool left = change > 0.0f;
    const bool back = left ? truck.steering < 0.0f : truck.steering > 0.0f;
    const float rate = back ? 50.0f : 25.0f;
    const float value = std::clamp(std::fabs(change) / (rate * dt), 1e-4f, 1.0f);
    h.impulse(im_left, left ? value : 0.0f);
    h.impulse(im_right, left ? 0.0f : value);
    // The speed that stops the truck 12 m short of the obstacle (its own length and a gap).
    const obstacle_t* blocker = nullptr;
    const float clear = clear_ahead(path, obstacles, &blocker);
    const float gap = clear - 1200.0f;
    const float stop_speed = gap > 0.0f ? std::sqrt(2.0f * 150.0f * gap) : 0.0f;  // cm/s
    const float limit = junction_ahead(path, 8000.0f) ? 50.0f : speed_kmh;
    const float wanted_speed = std::min(limit / 0.036f, stop_speed);
    const bool rolling_back = vec_dot(body->linear_velocity, heading) < -10.0f;
    if (backing_from < 0.0f) {
      stood = speed < 30.0f && held_head_on(path, blocker, clear) ? stood + dt : 0.0f;
      if (stood > back_off_wait) backing_from = path.along[index], stood = 0.0f;
    } else if (!held_head_on(path, blocker, clear) ||
               backing_from - path.along[index] > back_off_length ||
               clear_behind(path, obstacles) < back_off_room) {
      backing_from = -1.0f;
    }
    if (backing_from >= 0.0f) {
      // Straight back, slowly: the wheel to the centre, the reverse gear's throttle held below
      // the pace.
      h.impulse(im_left, truck.steering < 0.0f ? 1.0f : 0.0f);
      h.impulse(im_right, truck.steering > 0.0f ? 1.0f : 0.0f);
      h.impulse(im_forward, 0.0f);
      h.impulse(im_backward, speed < back_off_pace ? 1.0f : 0.0f);
    } else if (rolling_back) {
      h.impulse(im_forward, 1.0f);  // brakes, then takes the first gear again
      h.impulse(im_backward, 0.0f);
    } else {
      h.impulse(im_forward, speed < wanted_speed - 30.0f ? 1.0f : 0.0f);
      h.impulse(im_backward, speed > wanted_speed + 50.0f ? 1.0f : 0.0f);
    }
    return path.length() - path.along[index];
  }
  // The truck's distance from the lane at the last step, cm.
  float off_lane(const car_player_e& truck, const drive_path_t& path) const {
    const body_state_t* body = truck.motion();
    if (!body || path.points.empty()) return 0.0f;
    vec_t d = path.points[index] - body->position;
    d.y = 0.0f;
    return vec_len(d);
  }
};

}  // namespace drive_test
