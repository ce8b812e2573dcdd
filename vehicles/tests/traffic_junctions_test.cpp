// Cars of the traffic that meet at a junction of the career map: two cars whose ways through
// Tavenor's lit crossing cross (one straight on, one turning left from the opposite arm) come in
// the same green, and one waits for the other at its stop point; neither becomes a wreck and both
// leave the crossing by the roads they chose. And a long look at each kind of junction with the
// traffic full about it (VK_JUNCTION_FRAMES frames each): no car is wrecked there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "road/road.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/traffic/traffic_core.h"

namespace vehicle_test {
namespace {

class junction_traffic : public vehicle_session {
 protected:
  void SetUp() override {
    h.career_map();
    vehicle_session::SetUp();
    run(1);
    cross = city_cross_near(0.0f, 0.0f);
    ASSERT_GE(cross, 0) << "Tavenor's crossing";
    const vec_t middle = ctrl->map.nodes[ctrl->map.edges[cross].node[0]].position;
    // The truck stands off the roads in a corner of the crossing, so that the cars near it have
    // bodies that crash when they meet.
    ASSERT_NO_FATAL_FAILURE(
        park_at({middle.x - 2200.0f, middle.y, middle.z - 2200.0f}, middle, 40000.0f));
  }
  // Parks the truck at `at` and has the segments within `reach` of `middle` built: the traffic
  // registers their roads.
  void park_at(const vec_t& at, const vec_t& middle, float reach) {
    for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
      map_edge_t& e = ctrl->map.edges[i];
      const vec_t a = ctrl->map.nodes[e.node[0]].position;
      if (std::hypot(a.x - middle.x, a.z - middle.z) < reach) ctrl->segment_built(e, i);
    }
    auto* truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    truck->set_pose({at.x, at.y + 300.0f, at.z}, quat_t::identity());
    ASSERT_TRUE(truck->drop_to_ground(0));
    truck->hand_brake = 1.0f;
    run(2);
  }
  traffic_core_t& core() { return *slot_as<traffic_e>(bridge->traffic)->core(); }

  // The lit crossing whose middle lies nearest (x, z) (cm), -1 none.
  int32_t city_cross_near(float x, float z) const {
    int32_t best = -1;
    float best_d = 1e30f;
    for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
      const map_edge_t& e = ctrl->map.edges[i];
      if (e.kind != map_edge_cross || !ctrl->lanes().lights.of_edge(ctrl->map, i)) continue;
      const vec_t p = ctrl->map.nodes[e.node[0]].position;
      const float d = std::hypot(p.x - x, p.z - z);
      if (d < best_d) best_d = d, best = i;
    }
    return best;
  }
  // The crossing's node slot whose arm points along (dx, dz) from its middle.
  int32_t arm(float dx, float dz) const {
    const map_edge_t& e = ctrl->map.edges[cross];
    vec_t middle{};
    for (int32_t i = 0; i < 4; ++i) middle = middle + ctrl->map.nodes[e.node[i]].position * 0.25f;
    for (int32_t i = 0; i < 4; ++i) {
      const vec_t p = ctrl->map.nodes[e.node[i]].position - middle;
      if (p.x * dx + p.z * dz > 500.0f) return i;
    }
    return -1;
  }
  // The road beyond the node of a slot.
  int32_t road_of(int32_t slot) const {
    const map_node_t& n = ctrl->map.nodes[ctrl->map.edges[cross].node[slot]];
    return n.forward_edge == cross ? n.back_edge : n.forward_edge;
  }
  // A car put into play on the road of arm `slot`, `metres` before the crossing and driving
  // towards it at 8 m/s in its lane, that will take the lane curve with the blinker flag there
  // (0: the curve without a blinker, straight on).
  int32_t car_towards(int32_t slot, float metres, int32_t curve_flag) {
    traffic_core_t& c = core();
    const int32_t node = ctrl->map.edges[cross].node[slot];
    const int32_t edge = road_of(slot);
    const map_edge_t& road = ctrl->map.edges[edge];
    const bool forward = road.node[1] == node;
    const float fraction = std::clamp(100.0f * metres / road.length, 0.0f, 1.0f);
    const int32_t road_index = c.find_road(road.road_number);
    EXPECT_GE(road_index, 0) << "the arm's road is registered";
    EXPECT_GT(c.free_top, 0);
    if (road_index < 0 || c.free_top <= 0) return -1;
    const int32_t s = c.free_stack[--c.free_top];
    c.active[c.active_count++] = s;
    traffic_car_t& car = c.cars[s];
    car.type = 1;
    EXPECT_TRUE(ctrl->place_car(car, edge, forward, 1.0f - fraction, 800.0f, 1.0f, -1));
    car.road_index = car.spawn_road = road_index;
    car.driver_state = 1;
    ++c.roads[road_index].car_count;
    EXPECT_TRUE(c.insert_car(edge, road_index, s, 1, forward));
    car.speed = 800.0f;
    // Its curve at the crossing, chosen as the lane code plans it.
    const seg_prefab_def_t* def = ctrl->junction_def(cross);
    const int32_t* curves = seg_server_t::get_lane_curves(
        *def, slot, 0, ctrl->map.edges[cross].fields[map_field_origin]);
    for (int k = 0; curves && k < seg_prefab_lane_curves && curves[k] >= 0; ++k)
      if ((def->curves[curves[k]].flags & (seg_curve_blinker_left | seg_curve_blinker_right)) ==
          curve_flag)
        car.planned_curve = curves[k];
    EXPECT_GE(car.planned_curve, 0) << "a curve with flag " << curve_flag << " at slot " << slot;
    car.planned_junction = cross, car.planned_node = node, car.planned_lane = 1;
    return s;
  }
  // Only the test's cars are in play.
  void keep_only(int32_t a, int32_t b) {
    traffic_core_t& c = core();
    for (int32_t i = c.active_count - 1; i >= 0; --i)
      if (c.active[i] != a && c.active[i] != b && c.active[i] != 0) c.take_out_of_play(c.active[i]);
  }

  int32_t cross = -1;
};

// The brief's case: east through Tavenor on the straight curve, and from the east arm a left turn
// onto the south arm, in one go phase (lane 0 of both approaches opens at once). The cars start
// at distances that bring them to where their ways cross at about the same time.
TEST_F(junction_traffic, a_left_turn_and_the_oncoming_straight_run_never_meet_in_one_green) {
  const int32_t west = arm(-1.0f, 0.0f), east = arm(1.0f, 0.0f), south = arm(0.0f, 1.0f);
  ASSERT_TRUE(west >= 0 && east >= 0 && south >= 0);
  struct case_t {
    float straight_m, left_m;  // metres before the crossing
  };
  for (const case_t k : {case_t{20, 20}, case_t{20, 26}, case_t{26, 20}}) {
    SCOPED_TRACE("straight from " + std::to_string(k.straight_m) + " m, left from " +
                 std::to_string(k.left_m) + " m");
    keep_only(-1, -1);
    run(1);
    const int32_t a = car_towards(west, k.straight_m, 0);
    const int32_t b = car_towards(east, k.left_m, seg_curve_blinker_left);
    ASSERT_TRUE(a >= 0 && b >= 0);
    traffic_core_t& c = core();
    // A go phase that opens both their lanes.
    lane_ctrl_t& lanes = ctrl->lanes();
    uint8_t green = 0;
    for (const uint8_t mask : {0x80, 0x20, 0x08, 0x02}) {
      lanes.apply_light_phase(mask);
      if (lanes.semaphores.get_light(c.cars[a].next_semaphore) == semaphore_go &&
          lanes.semaphores.get_light(c.cars[b].next_semaphore) == semaphore_go)
        green = mask;
    }
    ASSERT_NE(green, 0) << "one go phase opens both approaches";
    uint8_t phase = 0;
    while ((0x80 >> phase) != green) ++phase;
    ctrl->light_cycle().restore(phase, 0.0f);
    lanes.phase_mask = green;
    lanes.apply_light_phase(green);

    float nearest = 1e30f;
    bool a_through = false, b_through = false;
    for (int frame = 0; frame < 750 && !(a_through && b_through); ++frame) {
      keep_only(a, b);
      run(1);
      const traffic_car_t& ca = c.cars[a];
      const traffic_car_t& cb = c.cars[b];
      ASSERT_FALSE(ca.flags & traffic_car_wreck) << "the straight car crashed at frame " << frame;
      ASSERT_FALSE(cb.flags & traffic_car_wreck) << "the turning car crashed at frame " << frame;
      nearest = std::min(nearest,
                         std::hypot(ca.position.x - cb.position.x, ca.position.z - cb.position.z));
      a_through = a_through || ca.edge == road_of(east);
      b_through = b_through || cb.edge == road_of(south);
    }
    EXPECT_TRUE(a_through) << "the straight car left by the east arm";
    EXPECT_TRUE(b_through) << "the turning car left by the south arm";
    // Passing in the next lane they are 3.5 m apart (less a car's own drift); where their ways
    // cross, a car's width (2 m) apart is a crash.
    EXPECT_GT(nearest, 200.0f) << "the cars came within " << nearest << " cm";
  }
}

// The traffic about every kind of junction of the career map (a lit crossing, a dock's fork, a
// fuel station's lot and the dealer's lot at road ends), with the truck parked off the roads
// beside it so that the cars there have bodies: every car wrecked is listed with its place, and
// none may be. A long look only: VK_JUNCTION_FRAMES gives the frames at each junction (20,000 take
// some minutes in the Release build).
TEST_F(junction_traffic, no_car_is_wrecked_about_any_kind_of_junction) {
  const char* frames_text = std::getenv("VK_JUNCTION_FRAMES");
  if (!frames_text) GTEST_SKIP() << "VK_JUNCTION_FRAMES sets the frames at each junction";
  const int frames = std::atoi(frames_text);
  ASSERT_GT(frames, 0);
  road_map_t& map = ctrl->map;
  // The road edges' curves as points, to keep the parked truck off them.
  std::vector<vec_t> road_points;
  for (int32_t i = 0; i < map.edges.count; ++i) {
    const map_edge_t& e = map.edges[i];
    const map_node_t& a = map.nodes[e.node[0]];
    if (e.kind > map_edge_road) {
      for (int32_t k = 0; k < 4; ++k)
        if (e.node[k] >= 0) road_points.push_back(map.nodes[e.node[k]].position);
      continue;
    }
    const map_node_t& b = map.nodes[e.node[1]];
    const float third = e.length / 3.0f;
    for (int k = 0; k <= 100; ++k) {
      vec_t p, t;
      smooth_curve(a.position, a.direction * third, b.position, b.direction * third, k / 100.0f, p,
                   t);
      road_points.push_back(p);
    }
  }
  const auto clearance = [&](const vec_t& p) {
    float d = 1e30f;
    for (const vec_t& q : road_points) d = std::min(d, std::hypot(p.x - q.x, p.z - q.z));
    return d;
  };
  struct place_t {
    const char* name;
    int32_t kind;
    float x, z;  // metres, the junction nearest
  };
  traffic_core_t& c = core();
  int wrecks = 0;
  for (const place_t& place :
       {place_t{"Tavenor's crossing", map_edge_cross, 0, 0},
        place_t{"the warehouse's fork", map_edge_fork, 0, -4300},
        place_t{"the fuel station by the warehouse", map_edge_prefab, 600, -4300},
        place_t{"the fuel station south of Zennick", map_edge_prefab, -5000, 5800},
        place_t{"the dealer south of Wyndham", map_edge_prefab, 5000, 5800}}) {
    int32_t junction = -1;
    float best = 1e30f;
    for (int32_t i = 0; i < map.edges.count; ++i) {
      const vec_t p = map.nodes[map.edges[i].node[0]].position;
      const float d = std::hypot(p.x - 100.0f * place.x, p.z - 100.0f * place.z);
      if (map.edges[i].kind == place.kind && d < best) best = d, junction = i;
    }
    ASSERT_GE(junction, 0) << place.name;
    const vec_t middle = map.nodes[map.edges[junction].node[0]].position;
    // The truck 25 to 45 m from the junction's node, where it stands farthest from any road.
    vec_t at = middle;
    float at_clear = -1.0f;
    for (float r = 2500.0f; r <= 4500.0f; r += 1000.0f)
      for (int a = 0; a < 16; ++a) {
        const float angle = static_cast<float>(a) * 0.3926991f;
        const vec_t p{middle.x + r * std::cos(angle), middle.y, middle.z + r * std::sin(angle)};
        const float d = clearance(p);
        if (d > at_clear) at_clear = d, at = p;
      }
    ASSERT_NO_FATAL_FAILURE(park_at(at, middle, 60000.0f));
    for (int32_t i = c.active_count - 1; i >= 0; --i)
      if (c.active[i] != 0) c.take_out_of_play(c.active[i]);
    std::vector<bool> was_wreck(traffic_slots, false);
    int passed = 0;
    std::vector<int32_t> last_edge(traffic_slots, -1);
    for (int frame = 0; frame < frames; ++frame) {
      if (frame % 100 == 0) {
        // A spawn burst, as after a reset: as many cars as the rules let in.
        c.burst = true;
        for (int tries = 0; tries < traffic_slots && c.active_count < traffic_slots - 1; ++tries)
          c.spawn_car();
        c.burst = false;
      }
      run(1);
      for (int32_t s = 0; s < traffic_slots; ++s) {
        const traffic_car_t& car = c.cars[s];
        const bool wreck = c.in_play(s) && (car.flags & traffic_car_wreck);
        if (wreck && !was_wreck[s]) {
          ++wrecks;
          ADD_FAILURE() << place.name << ": car " << s << " wrecked at frame " << frame << " at ("
                        << car.position.x << ", " << car.position.z << "), edge " << car.edge
                        << " (kind " << (car.edge >= 0 ? map.edges[car.edge].kind : -1)
                        << "), curve " << car.curve << ", "
                        << std::hypot(car.position.x - middle.x, car.position.z - middle.z) / 100.0f
                        << " m from the junction's node";
        }
        was_wreck[s] = wreck;
        if (c.in_play(s) && last_edge[s] == junction && car.edge != junction) ++passed;
        last_edge[s] = c.in_play(s) ? car.edge : -1;
      }
    }
    std::printf("%s: the truck %.0f m off the roads, %d cars passed the junction in %d frames\n",
                place.name, at_clear / 100.0f, passed, frames);
    EXPECT_GT(passed, 0) << place.name << ": cars pass the junction";
  }
  EXPECT_EQ(wrecks, 0);
}

}  // namespace
}  // namespace vehicle_test
