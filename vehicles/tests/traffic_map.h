// A small road network for the traffic's tests: straight edges laid end to end along x, each with
// its kind, nodes and lanes, and the controller's car services over them (a car is placed at a
// fraction of its edge and moved along it, never handed on). Random numbers come from a script
// first and then from a seeded generator.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "vehicles/traffic/traffic_core.h"

namespace traffic_test {

inline int log_count(const std::string& text) {
  int n = 0;
  for (const auto& line : host::log_lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

struct test_edge_t {
  int32_t kind = 1;
  int32_t node[2] = {-1, -1};
  float length = 10000.0f;    // cm
  vec_t start{};              // position of node 0; the edge runs along +x
  int32_t lanes[2] = {1, 1};  // backward, forward
  bool city = false;
  bool has_model = true;
};

struct test_node_t {
  int32_t back = -1;
  int32_t forward = -1;
};

class test_map_t : public traffic_world_t {
 public:
  // A chain of `count` road edges of `length` cm from x = 0, joined by nodes 0..count.
  void chain(int count, float length, int32_t kind = 1) {
    edges.clear();
    nodes.assign(static_cast<size_t>(count) + 1, {});
    for (int i = 0; i < count; ++i) {
      test_edge_t e;
      e.kind = kind;
      e.node[0] = i;
      e.node[1] = i + 1;
      e.length = length;
      e.start = {length * static_cast<float>(i), 0.0f, 0.0f};
      edges.push_back(e);
      nodes[i].forward = i;
      nodes[i + 1].back = i;
    }
  }
  // Closes the chain into a ring: the last node is the first.
  void close_ring() {
    const auto last = static_cast<int32_t>(edges.size()) - 1;
    edges[last].node[1] = 0;
    nodes[0].back = last;
    nodes.pop_back();
  }

  bool enabled() override { return traffic_on; }
  int32_t edge_kind(int32_t e) override { return valid(e) ? edges[e].kind : -1; }
  int32_t edge_node(int32_t e, int end) override { return valid(e) ? edges[e].node[end] : -1; }
  int32_t node_other_edge(int32_t n, int32_t from) override {
    if (n < 0 || n >= static_cast<int32_t>(nodes.size())) return -1;
    return nodes[n].forward != from ? nodes[n].forward : nodes[n].back;
  }
  bool is_city_road(int32_t e) override { return valid(e) && edges[e].city; }
  int32_t lane_count(int32_t e, bool forward) override {
    return valid(e) && edges[e].kind <= 1 ? edges[e].lanes[forward ? 1 : 0] : -1;
  }
  bool place_car(traffic_car_t& car, int32_t e, bool forward, float fraction, float speed,
                 float lane, int32_t) override {
    if (!valid(e) || !edges[e].has_model) return false;
    car.edge = e;
    car.forward = forward;
    car.speed = speed;
    car.lane = lane;
    car.distance = fraction * edges[e].length;
    car.rate = 1.0f / edges[e].length;
    car.position = position_on(e, forward, car.distance);
    ++placed;
    return true;
  }
  int32_t advance_car(traffic_car_t& car, float dt) override {
    if (!valid(car.edge)) return -1;
    car.distance += car.speed * dt;
    // With road ends: a car past the end of its edge where no edge follows stands at the end.
    const test_edge_t& e = edges[car.edge];
    const int32_t end = e.node[car.forward ? 1 : 0];
    if (road_ends && car.distance >= e.length && (end < 0 || node_other_edge(end, car.edge) < 0)) {
      car.distance = e.length;
      car.road_end = true;
    }
    car.position = position_on(car.edge, car.forward, car.distance);
    ++advanced;
    return 0;
  }
  int32_t find_next_semaphore(traffic_car_t&) override { return next_semaphore; }
  // The way a car on a junction edge has still to drive there: on_junction_pieces.
  int32_t junction_way_on(const traffic_car_t& car, vec_t* ends, int32_t max) override {
    if (!valid(car.edge) || edges[car.edge].kind < 2) return 0;
    return copy_pieces(on_junction_pieces, ends, max);
  }
  // The ways through the junction ahead: junction_pieces, the same for every car.
  int32_t junction_ways(traffic_car_t&, vec_t* ends, int32_t max) override {
    return copy_pieces(junction_pieces, ends, max);
  }
  // The pieces' ends in pairs, as many as `max` ends hold; answers the pieces written.
  static int32_t copy_pieces(const std::vector<std::pair<vec_t, vec_t>>& pieces, vec_t* ends,
                             int32_t max) {
    int32_t n = 0;
    for (const auto& piece : pieces) {
      if (2 * n + 2 > max) break;
      ends[2 * n] = piece.first, ends[2 * n + 1] = piece.second;
      ++n;
    }
    return n;
  }
  void release_semaphore(int32_t index) override {
    released_semaphores.push_back(index);
    if (test_semaphore_t* s = semaphore(index)) s->holder = -10;
  }
  int32_t get_semaphore(int32_t index, vec_t& stop) override {
    const test_semaphore_t* s = semaphore(index);
    stop = s ? s->stop : vec_t{1e6f, 0.0f, 1e6f};
    return s ? s->holder : -10;
  }
  int32_t semaphore_light(int32_t index) override {
    const test_semaphore_t* s = semaphore(index);
    return s ? s->light : -10;
  }
  float reserve_semaphore(int32_t index, int32_t holder) override {
    test_semaphore_t* s = semaphore(index);
    if (!s) return 0.0f;
    s->holder = holder;
    return s->wait;
  }
  bool create_body(int32_t slot) override {
    if (!make_bodies) return false;
    bodies.insert(slot);
    return true;
  }
  void release_body(int32_t slot) override { bodies.erase(slot); }
  bool has_geometry(int32_t slot) override { return bodies.count(slot) != 0; }
  void sleep_body(int32_t slot) override { slept.push_back(slot); }
  void add_prestige(int32_t points) override { prestige += points; }
  bool play_horn(int32_t slot, int32_t number) override {
    if (horn_busy) return false;
    horns.emplace_back(slot, number);
    return true;
  }
  int32_t speed_limit(const traffic_car_t&) override { return 10000; }
  void add_light_group(int32_t e) override { light_groups.push_back(e); }
  void remove_light_group(int32_t e) override { removed_light_groups.push_back(e); }
  float random() override {
    if (!script.empty()) {
      const float r = script.front();
      script.pop_front();
      return r;
    }
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  }
  bool police_spot(int32_t, const vec_t&, vec_t&, quat_t&, bool&) override { return false; }
  void spawn_police(const vec_t&, const quat_t&, bool) override {}
  void driver_left(int32_t) override {}
  void stop_crash_smoke() override {}
  // The driver's trailer reaches `driver_trailer` cm behind car 0's middle (none when 0).
  bool driver_trailer_tail(vec_t& tail) override {
    if (driver_trailer <= 0.0f || !cars_) return false;
    tail = cars_[0].position - cars_[0].direction * driver_trailer;
    return true;
  }
  float driver_trailer = 0.0f;
  const traffic_car_t* cars_ = nullptr;

  // A point `distance` cm along edge e in the travel direction.
  vec_t position_on(int32_t e, bool forward, float distance) const {
    const test_edge_t& edge = edges[e];
    const float x = forward ? distance : edge.length - distance;
    return {edge.start.x + x, edge.start.y, edge.start.z};
  }

  struct test_semaphore_t {
    int32_t holder = -10;
    int32_t light = -10;  // -10 go, -20 stop
    float wait = 0.0f;
    vec_t stop{};
  };
  test_semaphore_t* semaphore(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(semaphores.size()) ? &semaphores[index]
                                                                         : nullptr;
  }

  std::vector<test_edge_t> edges;
  std::vector<test_node_t> nodes;
  std::vector<test_semaphore_t> semaphores;
  int32_t next_semaphore = -1;                              // what find_next_semaphore answers
  std::vector<std::pair<vec_t, vec_t>> junction_pieces;     // what junction_ways answers
  std::vector<std::pair<vec_t, vec_t>> on_junction_pieces;  // what junction_way_on answers
  std::vector<std::pair<int32_t, int32_t>> horns;           // (slot, horn number) played
  bool horn_busy = false;
  bool make_bodies = true;
  std::set<int32_t> bodies;  // slots whose bodies are in the physics
  std::vector<int32_t> slept;
  int32_t prestige = 0;
  std::deque<float> script;
  uint32_t seed = 12345u;
  bool traffic_on = true;
  bool road_ends = false;  // cars stand at the ends of the chain
  int placed = 0;
  int advanced = 0;
  std::vector<int32_t> light_groups, removed_light_groups, released_semaphores;

 private:
  bool valid(int32_t e) const { return e >= 0 && e < static_cast<int32_t>(edges.size()); }
};

// One type with the given speed (m/s) and probabilities 1.
inline ai_car_type_t plain_type(uint8_t speed, uint8_t happy_hour = 0) {
  ai_car_type_t t;
  t.speed = speed;
  t.day_prob = t.night_prob = t.city_prob = t.outback_prob = 1.0f;
  t.happy_hour = happy_hour;
  return t;
}

// Steps of `dt` s for `seconds` s, the world clock `now` running on.
inline void step_core(traffic_core_t& core, double& now, float seconds, float dt = 0.02f) {
  traffic_frame_t frame;
  frame.dt = dt;
  for (int i = 0; i < static_cast<int>(seconds / dt + 0.5f); ++i) {
    now += dt;
    frame.now = now;
    core.update(frame);
  }
}

// A host (the core logs through the engine) and a core over a test map.
class traffic_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(h.start(), 0);
    map.chain(4, 10000.0f);
    types = {plain_type(25), plain_type(30), plain_type(15), plain_type(22)};
    core.set_types(types.data(), static_cast<int32_t>(types.size()));
  }
  void TearDown() override { h.expect_no_unimplemented_calls(); }

  // Puts a car into play in slot taken from the free stack at `distance` cm of edge `edge`, and
  // links it into the road's lane list; answers the slot.
  int32_t add_car(int32_t road, int32_t edge, float distance, int32_t lane = 1,
                  bool forward = true) {
    const int32_t slot = core.free_stack[--core.free_top];
    core.active[core.active_count++] = slot;
    traffic_car_t& car = core.cars[slot];
    map.place_car(car, edge, forward, distance / map.edges[edge].length, 600.0f,
                  static_cast<float>(lane), -1);
    EXPECT_TRUE(core.insert_car(edge, road, slot, lane, forward));
    return slot;
  }
  // The slots of a lane list from head to tail (checking the links both ways).
  std::vector<int32_t> list(int32_t road, int32_t lane = 1, int dir = 1) {
    std::vector<int32_t> out;
    int32_t prev = -1;
    for (int32_t c = core.roads[road].heads[dir][lane]; c >= 0 && out.size() < 200;
         c = core.cars[c].behind) {
      EXPECT_EQ(core.cars[c].ahead, prev) << "slot " << c;
      out.push_back(c);
      prev = c;
    }
    EXPECT_EQ(core.roads[road].tails[dir][lane], prev);
    return out;
  }

  host::test_host h;
  test_map_t map;
  std::vector<ai_car_type_t> types;
  traffic_core_t core{map};
};

}  // namespace traffic_test
