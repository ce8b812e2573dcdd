#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "road/lanes.h"
#include "road/map_file.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

// Neighbours of the lane code: templates by edge, the traffic's lane lists as a record of calls,
// the economy's route window and a fixed random number.
struct fake_services_t final : lane_services_t {
  const seg_road_def_t* road_def(int32_t edge) override {
    return edge >= 0 && edge < static_cast<int32_t>(roads.size()) ? roads[edge] : nullptr;
  }
  const seg_prefab_def_t* junction_def(int32_t edge) override {
    return edge >= 0 && edge < static_cast<int32_t>(junctions.size()) ? junctions[edge] : nullptr;
  }
  bool leave_road(traffic_car_t&) override {
    ++leaves;
    return may_leave;
  }
  void enter_road(traffic_car_t&, int32_t key, int32_t lane, bool direction) override {
    entered.push_back({key, lane, direction});
  }
  void get_route_window(int32_t driver, route_step_t* window) override {
    for (int i = 0; i < route_window_steps; ++i)
      window[i] = route[static_cast<size_t>(i)], window[i].driver = driver;
  }
  void get_route_lookahead(int32_t, route_step_t* window) override {
    window[route_window_steps - 1] = {};
  }
  float random_unit() override { return random; }

  struct entry_t {
    int32_t key, lane;
    bool direction;
    bool operator==(const entry_t& o) const {
      return key == o.key && lane == o.lane && direction == o.direction;
    }
  };
  std::vector<const seg_road_def_t*> roads;
  std::vector<const seg_prefab_def_t*> junctions;
  std::vector<entry_t> entered;
  std::vector<route_step_t> route = std::vector<route_step_t>(route_window_steps);
  int leaves = 0;
  bool may_leave = true;
  float random = 0.0f;
};

// A hand-built junction definition: four nodes round the origin, lane curves of one straight
// piece each.
struct junction_def_t {
  std::vector<seg_prefab_node_t> nodes;
  std::vector<int32_t> lanes;  // node x lane x 3
  std::vector<seg_curve_t> curves;
  std::vector<std::vector<float>> lengths;
  std::vector<std::vector<vec_t>> points;  // starts, start tangents, ends, end tangents per curve
  seg_prefab_def_t def{};

  explicit junction_def_t(int32_t node_count) {
    nodes.resize(static_cast<size_t>(node_count));
    const vec_t at[4] = {{0, 0, 1000}, {1000, 0, 0}, {0, 0, -1000}, {-1000, 0, 0}};
    for (int32_t i = 0; i < node_count; ++i) nodes[static_cast<size_t>(i)].position = at[i];
    lanes.assign(static_cast<size_t>(node_count) * seg_prefab_lanes * seg_prefab_lane_curves, -1);
  }
  // A one-piece straight curve from `from` to `to` (definition coordinates).
  int32_t add_curve(const vec_t& from, const vec_t& to, int32_t type, int32_t output,
                    int32_t flags = 0) {
    seg_curve_t c{};
    c.point_count = 1;
    c.flags = flags;
    c.type = type;
    if (output >= 0) c.output_used[output] = 1, c.output_lane[output] = 0xF;
    for (int32_t& n : c.next) n = -1;
    const vec_t d = to - from;
    const float len = std::sqrt(vec_len_sq(d));
    lengths.push_back({len});
    const vec_t u = d * (1.0f / len);
    points.push_back({from, u, to, u});
    curves.push_back(c);
    return static_cast<int32_t>(curves.size()) - 1;
  }
  void set_lane(int32_t node, int32_t lane, int32_t curve, int k = 0) {
    lanes[(static_cast<size_t>(node) * seg_prefab_lanes + static_cast<size_t>(lane)) *
              seg_prefab_lane_curves +
          static_cast<size_t>(k)] = curve;
  }
  const seg_prefab_def_t* finish() {
    for (size_t i = 0; i < curves.size(); ++i) {
      curves[i].lengths = lengths[i].data();
      curves[i].starts = &points[i][0];
      curves[i].start_tangents = &points[i][1];
      curves[i].ends = &points[i][2];
      curves[i].end_tangents = &points[i][3];
    }
    def.node_count = static_cast<int32_t>(nodes.size());
    def.nodes = nodes.data();
    def.lanes =
        reinterpret_cast<int32_t(*)[seg_prefab_lanes][seg_prefab_lane_curves]>(lanes.data());
    def.curve_count = static_cast<int32_t>(curves.size());
    def.curves = curves.data();
    return &def;
  }
};

constexpr float lane_width = 350.0f;
constexpr float lane_base = -175.0f;  // lane 1 runs 175 cm right of the curve

// The map:
//   edge 0 road   node 0 (0,0,0) -> node 1 (10000,0,0)       heading +x
//   edge 1 road   node 1 -> node 2 (20000,0,0)
//   edge 2 city   node 3 (0,0,5000) -> node 4 (0,0,-5000)    heading -z
//   edge 3 cross  nodes 5-8; origin definition node 0 on node 5 (50000,0,1000), orientation 1
//   edge 4 road   node 7 (49000,0,1000) -> node 9 (39000,0,1000)   leaves the cross at slot 2
//   edge 5 road   node 10 (60000,0,1000) -> node 5              enters the cross at slot 0
// Orientation 1 turns a definition point (x, z) into (z, -x): placed = (49000 + z, y, 1000 - x).
class lanes_test : public ::testing::Test {
 protected:
  void SetUp() override {
    host::log_clear();
    ASSERT_TRUE(road_map_init_arrays(map));
    road.forward_lanes = 2, road.backward_lanes = 1;
    road.lane_base = static_cast<int32_t>(lane_base),
    road.lane_width = static_cast<int32_t>(lane_width);
    const vec_t px{1, 0, 0}, mx{-1, 0, 0}, mz{0, 0, -1};
    node({0, 0, 0}, px);
    node({10000, 0, 0}, px);
    node({20000, 0, 0}, px);
    node({0, 0, 5000}, mz);
    node({0, 0, -5000}, mz);
    for (int i = 0; i < 4; ++i) node({}, mx);  // 5-8: cross nodes
    map.nodes[5].position = {50000, 0, 1000};
    map.nodes[7].position = {49000, 0, 1000};
    node({39000, 0, 1000}, mx);  // 9
    node({60000, 0, 1000}, mx);  // 10
    edge(map_edge_road, 0, 1, 10000);
    edge(map_edge_road, 1, 2, 10000);
    edge(map_edge_city_road, 3, 4, 10000);
    const int32_t cross = edge(map_edge_cross, 5, 6, 0);
    map.edges[cross].node[2] = 7, map.edges[cross].node[3] = 8;
    map.edges[cross].fields[map_field_flags] = 1;  // orientation 1
    map.edges[cross].fields[map_field_origin] = 0;
    map.edges[cross].fields[map_field_use_lights] = 1;
    map.edges[cross].semaphore = 10;
    edge(map_edge_road, 7, 9, 10000);
    edge(map_edge_road, 10, 5, 10000);
    link(0, 0, 1), link(1, 1, 2), link(2, 3, 4), link(4, 7, 9), link(5, 10, 5);
    map.nodes[5].forward_edge = 3, map.nodes[5].forward_kind = map_edge_cross;
    map.nodes[7].back_edge = 3, map.nodes[7].back_kind = map_edge_cross;

    // Curve 0: from node 0 straight through to node 2 (leaves by output 2); lane 0 at node 0.
    // Curve 1: lane 1 at node 0, leaves by output 1.
    cross_def.add_curve({0, 0, 1000}, {0, 0, -1000}, 2, 2);
    cross_def.add_curve({50, 0, 1000}, {1000, 0, 0}, 1, 1);
    cross_def.set_lane(0, 0, 0);
    cross_def.set_lane(0, 1, 1);
    services.roads = {&road, &road, &road, nullptr, &road, &road};
    services.junctions = {nullptr, nullptr, nullptr, cross_def.finish(), nullptr, nullptr};
    table = semaphore_table_alloc(table_size);
    ctrl.semaphores = {table, table_size};
  }
  void TearDown() override {
    eng::mem_sys_free(table);
    road_map_free(map);
  }
  void node(const vec_t& p, const vec_t& d) {
    const int32_t i = map.nodes.append(map_node_step);
    map.nodes[i].position = p, map.nodes[i].direction = d;
  }
  int32_t edge(int32_t kind, int32_t a, int32_t b, float length) {
    const int32_t i = map.edges.append(map_edge_step);
    map_edge_t& e = map.edges[i];
    e.kind = kind, e.node[0] = a, e.node[1] = b, e.length = length;
    e.road_number = map_edge_is_junction(kind) ? -1 : 100000 + i;
    return i;
  }
  // A car put on edge 5 at `fraction` and driven at 10 m/s for `seconds` into the cross.
  traffic_car_t into_cross(float fraction, float seconds) {
    traffic_car_t car;
    EXPECT_TRUE(ctrl.place_car(car, 5, true, 1000, 1, fraction));
    ctrl.advance_car(car, seconds);
    EXPECT_EQ(car.edge, 3);
    return car;
  }
  void link(int32_t e, int32_t a, int32_t b) {
    map.nodes[a].forward_edge = e, map.nodes[a].forward_kind = map.edges[e].kind;
    map.nodes[b].back_edge = e, map.nodes[b].back_kind = map.edges[e].kind;
  }

  static constexpr int32_t table_size = 40;
  road_map_t map;
  seg_road_def_t road{};
  junction_def_t cross_def{4};
  fake_services_t services;
  semaphore_t* table = nullptr;
  lane_ctrl_t ctrl{map, services};
};

TEST_F(lanes_test, placed_car_stands_in_its_lane_on_the_right_of_travel_either_way) {
  struct place_case_t {
    bool forward;
    float lane, fraction, own;
    vec_t position, direction;
    int32_t entry;
  };
  // Lateral offset = 350 lane - 175 + own; the right of +x is +z, of -x is -z.
  const place_case_t cases[] = {
      {true, 1, 0.5f, 0, {5000, 0, 175}, {1, 0, 0}, 0},
      {true, 2, 0.1f, 30, {1000, 0, 555}, {1, 0, 0}, 0},
      {false, 1, 0.25f, 0, {7500, 0, -175}, {-1, 0, 0}, 1},
  };
  for (const auto& c : cases) {
    traffic_car_t car;
    car.own_offset = c.own;
    ASSERT_TRUE(ctrl.place_car(car, 0, c.forward, 1000, c.lane, c.fraction));
    EXPECT_VEC_NEAR(car.position, c.position, 0.05f);
    EXPECT_VEC_NEAR(car.direction, c.direction, 1e-4f);
    EXPECT_VEC_NEAR(quat_rotate(car.rotation, {0, 0, -1}), c.direction,
                    1e-4f);  // faces along its path
    EXPECT_EQ(car.entry_node, c.entry);
    EXPECT_EQ(car.path_state, car_path_placed);
    EXPECT_FLOAT_EQ(car.lateral_offset, lane_width * c.lane + lane_base + c.own);
  }
  traffic_car_t car;
  EXPECT_FALSE(ctrl.place_car(car, 3, true, 1000, 1, 0.5f));  // a junction has no road model
  EXPECT_EQ(car.edge, -1);
  EXPECT_EQ(ctrl.get_lane_count(0, true), 2);
  EXPECT_EQ(ctrl.get_lane_count(0, false), 1);
  EXPECT_EQ(ctrl.get_lane_count(3, true), -1);
}

TEST_F(lanes_test, car_running_off_a_road_carries_its_remaining_distance_into_the_next_edge) {
  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 0, true, 1000, 1, 0.5f));
  EXPECT_EQ(ctrl.advance_car(car, 6.0f), 0);
  EXPECT_EQ(car.edge, 1);
  EXPECT_EQ(car.entry_node, 1);
  EXPECT_NEAR(car.distance, 1000.0f, 0.01f);
  EXPECT_VEC_NEAR(car.position, {11000, 0, 175}, 0.05f);
  EXPECT_EQ(services.leaves, 0);  // road to road: the car keeps its lane list

  EXPECT_FALSE(car.road_end);
}

// Where no edge a car may drive on lies beyond (none at all, or a terrain-only edge), the car
// stands at the end of its road in its lane, keeps its edge and its lane list, and is marked.
TEST_F(lanes_test, car_at_the_end_of_its_road_stands_there_on_its_edge) {
  struct end_case_t {
    const char* what;
    bool terrain_beyond;  // else nothing beyond node 2
  };
  for (const end_case_t c :
       {end_case_t{"no edge beyond", false}, end_case_t{"a terrain-only edge beyond", true}}) {
    SCOPED_TRACE(c.what);
    if (c.terrain_beyond) {
      node({30000, 0, 0}, {1, 0, 0});
      const int32_t beyond = edge(map_edge_road, 2, map.nodes.count - 1, 10000);
      link(beyond, 2, map.nodes.count - 1);
      map.edges[beyond].fields[map_field_flags] = static_cast<int32_t>(map_edge_terrain_only);
      services.roads.resize(static_cast<size_t>(map.edges.count), &road);
      traffic_car_t on_terrain;
      EXPECT_FALSE(ctrl.place_car(on_terrain, beyond, true, 1000, 1, 0.5f))
          << "no car is put on a terrain-only edge";
      EXPECT_FALSE(ctrl.drivable(beyond));
    }
    traffic_car_t car;
    ASSERT_TRUE(ctrl.place_car(car, 1, true, 1000, 1, 0.5f));
    services.leaves = 0;
    EXPECT_EQ(ctrl.advance_car(car, 10.0f), 0);
    EXPECT_EQ(car.edge, 1);
    EXPECT_TRUE(car.road_end);
    EXPECT_EQ(services.leaves, 0) << "it stays in its lane list";
    EXPECT_VEC_NEAR(car.position, {20000, 0, 175}, 0.05f);
    EXPECT_VEC_NEAR(car.direction, {1, 0, 0}, 1e-4f);
    const vec_t kept = car.position;
    EXPECT_EQ(ctrl.advance_car(car, 1.0f), 0);
    EXPECT_EQ(car.position, kept);
    EXPECT_EQ(car.edge, 1);
    // Placed again, it drives on.
    ASSERT_TRUE(ctrl.place_car(car, 0, true, 1000, 1, 0.5f));
    EXPECT_FALSE(car.road_end);
  }
}

// A junction's way out with nothing to drive on beyond: a car without a route never chooses it
// while another way leads on, and a car that is on it stands at its end, still in the junction's
// lane list.
TEST_F(lanes_test, junction_ways_out_into_a_dead_end_are_avoided_and_end_the_car_there) {
  // Lane 1 at node 5 also gets curve 1, whose output 1 leaves by slot 1: node 6, which has no
  // edge beyond.
  cross_def.set_lane(0, 0, 1, 1);
  services.junctions[3] = cross_def.finish();
  for (const float r : {0.0f, 0.4f, 0.6f, 0.99f}) {
    services.random = r;
    EXPECT_EQ(into_cross(0.5f, 6.0f).curve, 0) << "random " << r;
  }
  // Both curves dead: one is taken at random as before, and the car stands at its end.
  map.nodes[7].forward_edge = -1;
  services.random = 0.0f;
  traffic_car_t car = into_cross(0.5f, 6.0f);
  ASSERT_EQ(car.curve, 0);
  services.leaves = 0;
  ctrl.advance_car(car, 2.0f);
  EXPECT_EQ(car.edge, 3);
  EXPECT_TRUE(car.road_end);
  EXPECT_EQ(services.leaves, 0) << "it stays in the junction's lane list";
  EXPECT_VEC_NEAR(car.position, {48000, 0, 1000}, 1.0f);
  EXPECT_FALSE(host::log_contains("Junction edge"));
}

TEST_F(lanes_test, city_road_runs_straight_and_turns_towards_the_node_headings_at_its_ends) {
  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 2, true, 1000, 1, 0.5f));
  EXPECT_VEC_NEAR(car.position, {175, 0, 0}, 0.05f);  // heading -z: its right is +x
  EXPECT_VEC_NEAR(car.direction, {0, 0, -1}, 1e-4f);

  // A first node heading turned towards +x: at t = 0 the heading is the node's, at t = 0.01
  // halfway between it and the chord.
  map.nodes[3].direction = {1, 0, 0};
  traffic_car_t start;
  ASSERT_TRUE(ctrl.place_car(start, 2, true, 1000, 1, 0.0f));
  EXPECT_VEC_NEAR(start.direction, {1, 0, 0}, 1e-4f);
  ctrl.advance_car(start, 0.1f);  // 100 cm: t = 0.01
  const float h = std::sqrt(0.5f);
  EXPECT_VEC_NEAR(start.direction, {h, 0, -h}, 1e-4f);
  EXPECT_VEC_NEAR(start.position, vec_t{0, 0, 4900} + vec_t{h, 0, h} * 175.0f, 0.05f);
}

TEST_F(lanes_test, city_road_car_waits_while_the_traffic_keeps_it_on_its_lane) {
  // Edge 2 ends in another city road: the car must leave its lane list first.
  node({0, 0, -15000}, {0, 0, -1});
  edge(map_edge_city_road, 4, 11, 10000);
  link(6, 4, 11);
  services.roads.push_back(&road);
  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 2, true, 1000, 1, 0.9f));
  services.may_leave = false;
  ctrl.advance_car(car, 2.0f);
  EXPECT_EQ(services.leaves, 1);
  EXPECT_EQ(car.edge, 2);
  EXPECT_FLOAT_EQ(car.distance, 9000.0f);
  services.may_leave = true;
  ctrl.advance_car(car, 2.0f);
  EXPECT_EQ(car.edge, 6);
  EXPECT_NEAR(car.distance, 1000.0f, 0.01f);
}

TEST_F(lanes_test, car_crosses_a_junction_along_its_lane_curve_and_leaves_by_the_curves_output) {
  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 5, true, 1000, 1, 0.5f));  // heading -x at x = 55000
  ctrl.advance_car(car, 6.0f);  // 5000 to the cross, then 1000 along curve 0
  ASSERT_EQ(car.edge, 3);
  EXPECT_EQ(services.leaves, 1);
  EXPECT_EQ(car.curve, 0);
  EXPECT_FLOAT_EQ(car.lateral_offset, 0.0f);
  ASSERT_EQ(services.entered.size(), 1u);
  EXPECT_EQ(services.entered[0], (fake_services_t::entry_t{3 * 50 + 300000, 0, true}));
  // Curve 0 runs from definition (0,0,1000) to (0,0,-1000): placed (50000,0,1000) to
  // (48000,0,1000).
  EXPECT_VEC_NEAR(car.position, {49000, 0, 1000}, 0.05f);
  EXPECT_VEC_NEAR(car.direction, {-1, 0, 0}, 1e-4f);

  ctrl.advance_car(car, 1.5f);  // the last 1000 of the curve, then 500 on edge 4
  // Output 2: slot (4 - 0 + 2) mod 4 = 2, node 7; lane 3 of edge 4.
  EXPECT_EQ(car.edge, 4);
  EXPECT_EQ(car.entry_node, 7);
  EXPECT_TRUE(car.forward);
  EXPECT_EQ(car.curve, -1);
  ASSERT_EQ(services.entered.size(), 2u);
  EXPECT_EQ(services.entered[1], (fake_services_t::entry_t{100004, 3, true}));
  EXPECT_FLOAT_EQ(car.lateral_offset, 3 * lane_width + lane_base);
  EXPECT_VEC_NEAR(car.position, {48500, 0, 1000 - (3 * lane_width + lane_base)}, 0.05f);
}

// What the traffic tests the player's rig against before a car enters a junction: the curves of
// its lane, placed as the car would drive them, and 10 m on past the way out.
TEST_F(lanes_test, junction_ways_follow_the_lanes_curves_and_run_on_past_the_way_out) {
  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 5, true, 1000, 1, 0.5f));  // heading -x at x = 55000
  vec_t ends[64];
  // Curve 0 in four pieces, then the run-out along its end.
  ASSERT_EQ(ctrl.junction_ways(car, ends, 64), 5);
  EXPECT_VEC_NEAR(ends[0], {50000, 0, 1000}, 0.05f);
  EXPECT_VEC_NEAR(ends[7], {48000, 0, 1000}, 0.05f);
  EXPECT_VEC_NEAR(ends[8], {48000, 0, 1000}, 0.05f);
  EXPECT_VEC_NEAR(ends[9], {47000, 0, 1000}, 0.5f);
  for (int i = 1; i < 4; ++i) EXPECT_VEC_NEAR(ends[2 * i], ends[2 * i - 1], 0.05f);

  // Lane 2 turns by curve 1: definition (50,0,1000) to (1000,0,0), placed (50000,0,950) to
  // (49000,0,0).
  car.lane = 2.0f;
  ASSERT_EQ(ctrl.junction_ways(car, ends, 64), 5);
  EXPECT_VEC_NEAR(ends[0], {50000, 0, 950}, 0.05f);
  EXPECT_VEC_NEAR(ends[7], {49000, 0, 0}, 0.05f);
  EXPECT_NEAR(vec_len(ends[9] - ends[8]), 1000.0f, 0.5f);
  EXPECT_EQ(ctrl.junction_ways(car, ends, 3), 1) << "no more pieces than the room given";

  // None on a road that leads to no junction, and none once the car is on the junction.
  traffic_car_t plain;
  ASSERT_TRUE(ctrl.place_car(plain, 0, true, 1000, 1, 0.5f));
  EXPECT_EQ(ctrl.junction_ways(plain, ends, 64), 0);
  car.lane = 1.0f;
  EXPECT_EQ(ctrl.junction_way_on(car, ends, 64), 0) << "not yet on the junction";
  ctrl.advance_car(car, 6.0f);
  ASSERT_EQ(car.edge, 3);
  EXPECT_EQ(ctrl.junction_ways(car, ends, 64), 0);
  // On it, the way it has still to drive: its curve from the piece it is on, and the run-out.
  ASSERT_EQ(ctrl.junction_way_on(car, ends, 64), 5);
  EXPECT_VEC_NEAR(ends[0], {50000, 0, 1000}, 0.05f);
  EXPECT_VEC_NEAR(ends[9], {47000, 0, 1000}, 0.5f);
}

TEST_F(lanes_test, junction_car_waits_at_the_curve_end_while_another_car_is_ahead) {
  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 5, true, 1000, 1, 0.5f));
  ctrl.advance_car(car, 6.5f);
  ASSERT_EQ(car.edge, 3);
  services.may_leave = false;
  ctrl.advance_car(car, 1.0f);
  EXPECT_EQ(car.edge, 3);
  EXPECT_EQ(car.curve_point, 0);
  services.may_leave = true;
  ctrl.advance_car(car, 0.5f);
  EXPECT_EQ(car.edge, 4);
}

TEST_F(lanes_test, lane_change_targets_two_seconds_ahead_but_at_least_ten_metres) {
  struct change_case_t {
    float speed, ahead;
  };
  for (const change_case_t c : {change_case_t{300, 1000}, change_case_t{800, 1600}}) {
    traffic_car_t car;
    ASSERT_TRUE(ctrl.place_car(car, 0, true, c.speed, 1, 0.2f));
    ASSERT_NE(ctrl.start_lane_change(car, 2), nullptr);
    EXPECT_TRUE(car.lane_change);
    EXPECT_EQ(car.lane_change_marker, 1);
    EXPECT_FLOAT_EQ(car.lateral_offset, 2 * lane_width + lane_base);
    EXPECT_VEC_NEAR(car.piece_start, {2000, 0, 175}, 0.05f);
    EXPECT_VEC_NEAR(car.piece_end, {2000 + c.ahead, 0, 525}, 0.05f);
    // Drive through the change; the car ends up in lane 2 on the edge's own path.
    const float seconds = 2.0f * c.ahead / c.speed;
    for (int i = 0; i < 100; ++i) ctrl.advance_car(car, seconds / 100.0f);
    EXPECT_FALSE(car.lane_change);
    EXPECT_EQ(car.lane_change_marker, 0);
    EXPECT_NEAR(car.position.z, 525.0f, 0.5f);
  }
  traffic_car_t on_cross;
  on_cross.edge = 3;
  EXPECT_EQ(ctrl.start_lane_change(on_cross, 2), nullptr);
  EXPECT_FALSE(on_cross.lane_change);
}

TEST_F(lanes_test,
       next_semaphore_of_a_road_car_is_the_entry_curve_of_the_junction_ahead_lit_by_the_phase) {
  struct light_case_t {
    float lane;
    uint8_t mask;
    int32_t id, light;
  };
  // Slot 0 of a four-node cross: lane 0 goes with 0x80, lanes 1-3 with 0x20.
  const light_case_t cases[] = {
      {1, 0x80, 10, semaphore_go},   {1, 0x20, 10, semaphore_stop}, {2, 0x20, 11, semaphore_go},
      {2, 0x80, 11, semaphore_stop}, {2, 0x40, 11, semaphore_stop},
  };
  for (const auto& c : cases) {
    for (int32_t i = 0; i < table_size; ++i) table[i] = semaphore_t{};
    ctrl.phase_mask = c.mask;
    traffic_car_t car;
    ASSERT_TRUE(ctrl.place_car(car, 5, true, 1000, c.lane, 0.1f));
    EXPECT_EQ(ctrl.find_next_semaphore(car), c.id);
    EXPECT_EQ(table[c.id].holder, semaphore_free);
    EXPECT_EQ(table[c.id].light, c.light) << c.lane << " " << int(c.mask);
    // The stop point is the placed start of the lane's first curve.
    EXPECT_VEC_NEAR(table[c.id].stop, c.id == 10 ? vec_t{50000, 0, 1000} : vec_t{50000, 0, 950},
                    0.05f);
  }
  // Set up once: a second car does not change the entry.
  table[10].light = semaphore_go;
  ctrl.phase_mask = 0x20;
  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 5, true, 1000, 1, 0.1f));
  table[10].holder = 7;
  EXPECT_EQ(ctrl.find_next_semaphore(car), 10);
  EXPECT_EQ(table[10].holder, 7);
  EXPECT_EQ(table[10].light, semaphore_go);

  // Away from the junction: none ahead.
  traffic_car_t away;
  ASSERT_TRUE(ctrl.place_car(away, 0, true, 1000, 1, 0.1f));
  EXPECT_EQ(ctrl.find_next_semaphore(away), -1);
}

TEST_F(lanes_test, next_semaphore_on_a_junction_is_the_next_curve_or_the_exit_lane) {
  // Curve 2 (stop) leads into curve 3: the entry of curve 3 gets a wait of 10 + 5 r.
  const int32_t stop = cross_def.add_curve({0, 0, 1000}, {0, 0, 0}, seg_curve_stop, -1);
  const int32_t after = cross_def.add_curve({0, 0, 0}, {-1000, 0, 0}, 3, 3);
  cross_def.curves[static_cast<size_t>(stop)].next[0] = after;
  cross_def.curves[static_cast<size_t>(stop)].next_count = 1;
  services.junctions[3] = cross_def.finish();
  services.random = 0.5f;
  traffic_car_t car;
  car.edge = 3, car.curve = stop;
  EXPECT_EQ(ctrl.find_next_semaphore(car), 10 + after);
  EXPECT_FLOAT_EQ(table[10 + after].wait, 12.5f);
  EXPECT_VEC_NEAR(table[10 + after].stop, {49000, 0, 1000}, 0.05f);

  // Curve 0 leaves by output 2 onto a road: id = base + curve count + type + 4 x exit slot.
  car.curve = 0;
  const int32_t exit_id = 10 + cross_def.def.curve_count + 2 + 4 * 2;
  EXPECT_EQ(ctrl.find_next_semaphore(car), exit_id);
  EXPECT_VEC_NEAR(table[exit_id].stop, {48000, 0, 1000}, 0.05f);
  EXPECT_EQ(table[exit_id].wait, 0.0f);

  host::log_clear();
  car.curve = -1;
  EXPECT_EQ(ctrl.find_next_semaphore(car), -1);
  EXPECT_TRUE(host::log_contains("Wrong curve idx 3"));
}

TEST_F(lanes_test, semaphore_queries_answer_holder_wait_and_light_and_refuse_bad_indices) {
  semaphore_table_t& s = ctrl.semaphores;
  table[4].stop = {1, 2, 3};
  table[4].wait = 12.5f;
  vec_t stop{};
  EXPECT_EQ(s.get(4, stop), semaphore_unset);
  EXPECT_EQ(stop, (vec_t{1, 2, 3}));
  float wait = 0;
  const uint32_t bits = s.reserve(4, 17, wait);
  EXPECT_FLOAT_EQ(wait, 12.5f);
  uint32_t want;
  std::memcpy(&want, &table[4].wait, sizeof want);
  EXPECT_EQ(bits, want);
  EXPECT_EQ(s.get(4, stop), 17);
  EXPECT_EQ(s.get_light(4), semaphore_go);

  for (int32_t bad : {-1, table_size, -5}) {
    host::log_clear();
    vec_t untouched{9, 9, 9};
    float w = 7;
    EXPECT_EQ(s.get(bad, untouched), semaphore_free);
    EXPECT_EQ(s.reserve(bad, 3, w), 0u);
    EXPECT_EQ(s.get_light(bad), 0);
    EXPECT_EQ(untouched, (vec_t{9, 9, 9}));
    EXPECT_EQ(w, 7.0f);
    EXPECT_TRUE(host::log_contains("Wrong semaphore index"));
  }
}

// Light groups over a cross with lanes 0 and 1 at every node (curves numbered 2 n + lane).
class light_group_test : public lanes_test {
 protected:
  void build(int32_t nodes, int32_t origin = 1) {
    lit = std::make_unique<junction_def_t>(nodes);
    for (int32_t n = 0; n < nodes; ++n)
      for (int32_t l = 0; l < 2; ++l)
        lit->set_lane(n, l, lit->add_curve({0, 0, 0}, {0, 0, -100}, 4, -1));
    services.junctions[3] = lit->finish();
    map.edges[3].fields[map_field_origin] = origin;
    ctrl.add_light_group(3);
  }
  std::unique_ptr<junction_def_t> lit;
};

TEST_F(
    light_group_test,
    group_lists_the_first_curve_of_each_lane_by_approach_and_three_node_crosses_lack_the_fourth) {
  build(3);
  const traffic_light_group_t* g = ctrl.lights.of_edge(map, 3);
  ASSERT_NE(g, nullptr);
  // Node i sits at approach (i + 1) mod 3; entry 4 a + l = 10 + curve of lane l at node i.
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t a = (i + 1) % 3;
    EXPECT_EQ(g->semaphores[4 * a], 10 + (2 * a));
    EXPECT_EQ(g->semaphores[4 * a + 1], 10 + (2 * a) + 1);
    EXPECT_EQ(g->semaphores[4 * a + 2], -1);
  }
  for (int l = 0; l < 4; ++l) EXPECT_EQ(g->semaphores[12 + l], -1);
  ctrl.add_light_group(3);  // one group per edge
  EXPECT_EQ(ctrl.lights.live_count(), 1);
  ctrl.remove_light_group(3);
  EXPECT_EQ(ctrl.lights.of_edge(map, 3), nullptr);
  EXPECT_EQ(map.edges[3].noise_row, 0);
  map.edges[3].fields[map_field_use_lights] = 0;
  ctrl.add_light_group(3);
  EXPECT_EQ(ctrl.lights.live_count(), 0);
}

// A car that first meets a semaphore of a lit cross finds the light its approach shows in the
// cross's group: the group numbers approaches by definition node, (slot + origin) mod n, and so
// does the first light, also on an editor-made cross whose origin is not 0.
TEST_F(light_group_test, a_first_light_is_the_light_its_approach_shows_in_the_group) {
  for (int32_t origin = 0; origin < 4; ++origin)
    for (const uint8_t mask : {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01})
      for (const float lane : {1.0f, 2.0f}) {
        ctrl.remove_light_group(3);
        for (int32_t i = 0; i < table_size; ++i) table[i] = semaphore_t{};
        build(4, origin);
        ctrl.phase_mask = mask;
        traffic_car_t car;
        ASSERT_TRUE(ctrl.place_car(car, 5, true, 1000, lane, 0.1f));
        const int32_t id = ctrl.find_next_semaphore(car);
        ASSERT_GE(id, 0);
        const int32_t first = table[id].light;
        ctrl.apply_light_phase(mask);
        EXPECT_EQ(first, table[id].light)
            << "origin " << origin << ", mask " << int(mask) << ", lane " << lane;
      }
}

TEST_F(light_group_test, phases_open_their_approaches_and_a_held_junction_stays_at_stop) {
  struct phase_case_t {
    int32_t nodes;
    uint8_t mask;
    std::vector<int> open;  // group entries at go
  };
  const phase_case_t cases[] = {
      {4, 0x80, {0, 4}}, {4, 0x20, {1, 5}},    {4, 0x08, {8, 12}}, {4, 0x02, {9, 13}},
      {4, 0x40, {}},     {3, 0x20, {0, 1, 5}}, {3, 0x80, {4}},
  };
  for (const auto& c : cases) {
    ctrl.remove_light_group(3);
    for (int32_t i = 0; i < table_size; ++i) table[i] = semaphore_t{};
    build(c.nodes);
    const traffic_light_group_t* g = ctrl.lights.of_edge(map, 3);
    ASSERT_NE(g, nullptr);
    ctrl.apply_light_phase(c.mask);
    for (int e = 0; e < 16; ++e) {
      if (g->semaphores[e] < 0) continue;
      const bool open = std::find(c.open.begin(), c.open.end(), e) != c.open.end();
      EXPECT_EQ(table[g->semaphores[e]].light, open ? semaphore_go : semaphore_stop)
          << c.nodes << " nodes, mask " << int(c.mask) << ", entry " << e;
    }
    // A car holding any stopping place of the junction keeps every approach at stop.
    table[10 + lit->def.curve_count + 5].holder = 3;
    ctrl.apply_light_phase(c.mask);
    for (int e = 0; e < 16; ++e) {
      if (g->semaphores[e] >= 0) {
        EXPECT_EQ(table[g->semaphores[e]].light, semaphore_stop);
      }
    }
    table[10 + lit->def.curve_count + 5].holder = semaphore_free;
    ctrl.apply_light_phase(c.mask);
    for (int e : c.open) EXPECT_EQ(table[g->semaphores[e]].light, semaphore_go);
  }
}

TEST_F(lanes_test,
       curve_choice_follows_the_route_exit_and_lane_else_a_random_curve_for_all_vehicles) {
  junction_def_t d(4);
  const int32_t a = d.add_curve({0, 0, 0}, {0, 0, -1}, seg_curve_plain, 1);  // output 1, lanes 0-3
  const int32_t b = d.add_curve({0, 0, 0}, {0, 0, -1}, 1, 1);
  const int32_t c = d.add_curve({0, 0, 0}, {0, 0, -1}, 2, 2);
  const int32_t dock =
      d.add_curve({0, 0, 0}, {0, 0, -1}, seg_curve_plain, -1, seg_curve_truck_dock);
  const int32_t trucks =
      d.add_curve({0, 0, 0}, {0, 0, -1}, seg_curve_plain, 1, seg_curve_trucks_only);
  d.curves[static_cast<size_t>(a)].output_lane[1] = 0x3;
  d.curves[static_cast<size_t>(b)].output_lane[1] = 0x4;
  d.curves[static_cast<size_t>(trucks)].output_lane[1] = 0x4;
  const seg_prefab_def_t* def = d.finish();

  struct choice_case_t {
    bool route;
    int32_t exit, lane;
    std::vector<int32_t> candidates;
    float random;
    int32_t want;
  };
  const choice_case_t cases[] = {
      {false, 0, 0, {a, b, c}, 0.0f, a},
      {false, 0, 0, {a, b, c}, 0.5f, c},           // round(1.5) = 2
      {false, 0, 0, {trucks, a}, 0.0f, a},         // trucks-only curves are passed over
      {false, 0, 0, {trucks}, 0.0f, trucks},       // unless nothing else is left
      {true, -1, -1, {a, dock, c}, 0.0f, dock},    // route without exit: the truck dock
      {true, -1, -1, {a, c}, 0.5f, c},             // no dock: random, round(0.5 x 2) = 1
      {true, 1, 0, {a, b, c}, 0.9f, a},            // one match
      {true, 1, 2, {a, b, trucks}, 0.0f, trucks},  // several matches: a trucks-only curve first
      {true, 1, -1, {a, b, c}, 0.0f, b},           // several: the first leaving curve (type 0-3)
      {true, 1, -1, {a, dock}, 0.0f, a},           // one match among two
      {true, 3, 0, {a, b, c}, 0.9f, a},            // no match: random, round(0.9 x 3) mod 3 = 0
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& k = cases[i];
    route_step_t window[route_window_steps];
    window[0].exit_node = k.exit, window[0].lane = k.lane;
    traffic_car_t car;
    car.route = k.route ? window : nullptr;
    services.random = k.random;
    EXPECT_EQ(ctrl.choose_curve(car, def->curves, k.candidates.data(),
                                static_cast<int32_t>(k.candidates.size())),
              k.want)
        << "case " << i;
  }
  traffic_car_t car;
  EXPECT_EQ(ctrl.choose_curve(car, def->curves, nullptr, 0), -1);
}

TEST_F(lanes_test, hired_driver_route_picks_the_junction_exit_and_the_lane_that_reaches_it) {
  // A second start curve in lane 0 at node 0 that turns off by output 1 (onto a road from node 6);
  // random picks it first.
  cross_def.set_lane(0, 0, 1, 0);
  cross_def.set_lane(0, 0, 0, 1);
  node({51000, 0, -9000}, {0, 0, -1});
  const int32_t side = edge(map_edge_road, 6, map.nodes.count - 1, 10000);
  link(side, 6, map.nodes.count - 1);
  services.roads.resize(static_cast<size_t>(map.edges.count), &road);
  services.random = 0.0f;
  EXPECT_EQ(into_cross(0.9f, 1.5f).curve, 1);
  services.entered.clear();
  services.route[0].edge = 5, services.route[1].edge = 3, services.route[2].edge = 4;
  route_step_t window[route_window_steps];
  traffic_car_t car;
  bool forward = false;
  ASSERT_TRUE(ctrl.place_car_on_route(car, 5, 3, 1000, 0.9f, forward, 42, window));
  EXPECT_TRUE(forward);  // edge 3 is not at edge 5's first node: the car heads towards it
  EXPECT_EQ(window[0].driver, 42);
  EXPECT_EQ(window[1].exit_node, 2);  // leaves the cross by node slot 2 (origin 0)
  EXPECT_EQ(window[0].lane, 0);       // lane 0 at the entry slot has a curve to output 2
  EXPECT_EQ(car.lane, 0.0f);
  ctrl.advance_car(car, 1.5f);
  ASSERT_EQ(car.edge, 3);
  EXPECT_EQ(car.curve, 0);       // the route's curve, not the random one
  EXPECT_EQ(window[0].edge, 3);  // the window moved on by one step
  EXPECT_EQ(window[1].edge, 4);

  // The car coming from the opposite end of edge 5 heads away from the cross.
  EXPECT_TRUE(ctrl.place_car_on_route(car, 5, -7, 1000, 0.5f, forward, 42, window));
  map.nodes[10].back_edge = 9;
  EXPECT_TRUE(ctrl.place_car_on_route(car, 5, 9, 1000, 0.5f, forward, 42, window));
  EXPECT_FALSE(forward);
}

TEST_F(lanes_test, road_queries_answer_by_edge_kind_railings_and_look) {
  traffic_car_t car;
  struct limit_case_t {
    int32_t edge, limit;
  };
  for (const limit_case_t c : {limit_case_t{0, 10000}, {2, 800}, {3, 800}, {-1, 800}}) {
    car.edge = c.edge;
    EXPECT_EQ(ctrl.get_speed_limit(car), c.limit) << c.edge;
  }
  vec_t start{5, 5, 5};
  ctrl.get_edge_start(4, start);
  EXPECT_EQ(start, (vec_t{49000, 0, 1000}));
  ctrl.get_edge_start(map.edges.count, start);
  EXPECT_EQ(start, (vec_t{0, 0, 0}));

  EXPECT_TRUE(ctrl.is_city_road(2));
  EXPECT_FALSE(ctrl.is_city_road(0));
  struct railing_case_t {
    int32_t right, left;
    bool r34, r79;
  };
  const railing_case_t railings[] = {{0, 0, false, false}, {3, 0, true, false},
                                     {0, 4, true, false},  {7, 2, false, true},
                                     {5, 9, false, true},  {10, 6, false, false}};
  for (const auto& r : railings) {
    map.edges[0].fields[map_field_right_railing_model] = r.right;
    map.edges[0].fields[map_field_left_railing_model] = r.left;
    EXPECT_EQ(ctrl.has_railing_3_4(0), r.r34) << r.right << " " << r.left;
    EXPECT_EQ(ctrl.has_railing_7_9(0), r.r79) << r.right << " " << r.left;
  }
  struct surface_case_t {
    int32_t edge, look, surface;
  };
  for (const surface_case_t c :
       {surface_case_t{0, 1, 0}, {0, 4, 1}, {0, 2, 3}, {2, 4, 2}, {3, 1, -1}, {-1, 1, -1}}) {
    if (c.edge >= 0) map.edges[c.edge].look = c.look;
    EXPECT_EQ(ctrl.get_surface_class(c.edge), c.surface) << c.edge << " look " << c.look;
  }
}

TEST_F(lanes_test,
       roadside_point_lies_past_the_first_direction_lanes_and_driving_side_checks_the_heading) {
  vec_t p;
  quat_t q;
  ctrl.get_roadside_point(0, p, q);
  // Middle of edge 0, moved right of +x (towards +z) by -175 + (2 + 1) x 350.
  EXPECT_VEC_NEAR(p, {5000, 0, 875}, 0.05f);
  ctrl.get_roadside_point(3, p, q);  // a junction keeps the curve point (its nodes 5 and 6)
  EXPECT_TRUE(std::isfinite(p.x));

  struct side_case_t {
    vec_t position, heading;
    bool right;
  };
  const side_case_t cases[] = {
      {{3000, 0, 175}, {1, 0, 0}, true},
      {{3000, 0, -175}, {1, 0, 0}, false},
      {{3000, 0, -175}, {-1, 0, 0}, true},
      {{3000, 0, 175}, {-1, 0, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ctrl.check_driving_side(0, c.position, c.heading), c.right)
        << c.position.z << " " << c.heading.x;
  EXPECT_TRUE(ctrl.check_driving_side(3, {0, 0, 0}, {1, 0, 0}));
}

// On a tight bend the side is judged at the curve's point nearest the truck: a road bending 150
// degrees round 50 m (a hairpin), the truck in either lane over its last fifth. Judged at the
// point the straight distance from the edge's start gives (it lags behind on a bend), the lane on
// the bend's inside and the one on its outside came out on the same side, and a truck keeping to
// its lane was fined for the wrong side.
TEST_F(lanes_test, driving_side_on_a_hairpin_bend_goes_by_the_nearest_point_of_the_curve) {
  const float radius = 5000.0f, sweep = 150.0f * 3.14159265f / 180.0f;
  for (const float turn : {1.0f, -1.0f}) {  // bending right (towards +z), then left
    const vec_t start{0.0f, 0.0f, 20000.0f};
    node(start, {1, 0, 0});
    node(start + vec_t{radius * std::sin(sweep), 0.0f, turn * radius * (1.0f - std::cos(sweep))},
         {std::cos(sweep), 0.0f, turn * std::sin(sweep)});
    const int32_t bend =
        edge(map_edge_road, map.nodes.count - 2, map.nodes.count - 1, radius * sweep);
    for (const float t : {0.8f, 0.9f, 0.95f}) {
      vec_t p, tangent;
      const map_edge_t& e = map.edges[bend];
      const map_node_t &a = map.nodes[e.node[0]], &b = map.nodes[e.node[1]];
      smooth_curve(a.position, a.direction * (e.length / 3.0f), b.position,
                   b.direction * (e.length / 3.0f), t, p, tangent);
      const vec_t along = tangent * (1.0f / vec_len(tangent));
      const vec_t right{-along.z, 0.0f, along.x};  // the right of +x is +z
      for (const float way : {1.0f, -1.0f})
        for (const float lane : {1.0f, -1.0f}) {  // right of travel, left of it
          const vec_t at = p + right * (way * lane * 175.0f);
          EXPECT_EQ(ctrl.check_driving_side(bend, at, along * way), lane > 0.0f)
              << "bending " << (turn > 0.0f ? "right" : "left") << " at " << t << ", driving "
              << (way > 0.0f ? "along the edge" : "against it") << " in the lane on the "
              << (lane > 0.0f ? "right" : "left");
        }
    }
  }
}

TEST_F(lanes_test, car_leaving_a_junction_into_another_takes_the_lane_of_its_output_there) {
  // Cross edge 6 (orientation 0, origin node 0 on (48000,0,2000)) has node 7 in slot 1, where
  // cross 3's curve 0 comes out; its curve 0 runs from definition node 1 to node 3 in lane 2.
  junction_def_t second(4);
  const int32_t through = second.add_curve({1000, 0, 0}, {-1000, 0, 0}, 0, 0);
  second.set_lane(1, 2, through);
  const int32_t first_node = map.nodes.count;
  node({48000, 0, 2000}, {});
  node({}, {});
  node({}, {});
  const int32_t cross = edge(map_edge_cross, first_node, 7, 0);
  map.edges[cross].node[2] = first_node + 1, map.edges[cross].node[3] = first_node + 2;
  map.edges[cross].semaphore = 30;
  map.nodes[7].forward_edge = cross, map.nodes[7].forward_kind = map_edge_cross;
  services.roads.push_back(nullptr);
  services.junctions.push_back(second.finish());
  EXPECT_EQ(ctrl.place_point(cross, second.def, {1000, 0, 0}), (vec_t{49000, 0, 1000}));

  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 5, true, 1000, 1, 0.5f));
  // On cross 3, curve 0 (output 2, type 2): the next stopping place is lane 2 of cross 6's slot 1.
  ctrl.advance_car(car, 6.0f);
  ASSERT_EQ(car.edge, 3);
  EXPECT_EQ(ctrl.find_next_semaphore(car), 30 + through);
  EXPECT_VEC_NEAR(table[30 + through].stop, {49000, 0, 1000}, 0.05f);

  ctrl.advance_car(car, 1.5f);  // 1000 to the end of curve 0, then 500 into cross 6
  EXPECT_EQ(car.edge, cross);
  EXPECT_EQ(car.entry_node, 7);
  EXPECT_EQ(car.curve, through);
  ASSERT_EQ(services.entered.size(), 2u);
  EXPECT_EQ(services.entered[1],
            (fake_services_t::entry_t{junction_road_key(cross, through), through % 8, true}));
  EXPECT_VEC_NEAR(car.position, {48500, 0, 1000}, 0.05f);
}

TEST(junction_placement, orientations_turn_definition_points_about_the_vertical) {
  struct turn_case_t {
    int orientation;
    vec_t turned;
  };
  const turn_case_t cases[] = {
      {0, {3, 7, 5}}, {1, {5, 7, -3}}, {2, {-3, 7, -5}}, {3, {-5, 7, 3}}, {5, {5, 7, -3}}};
  for (const auto& c : cases)
    EXPECT_EQ(junction_rotate({3, 7, 5}, c.orientation), c.turned) << c.orientation;
}

TEST_F(lanes_test,
       a_curve_of_vanishing_length_that_leads_into_itself_stops_the_move_with_a_log_line) {
  const int32_t loop = cross_def.add_curve({0, 0, 0}, {0, 0, -1}, seg_curve_plain, -1);
  cross_def.curves[static_cast<size_t>(loop)].next[0] = loop;
  cross_def.curves[static_cast<size_t>(loop)].next_count = 1;
  cross_def.lengths[static_cast<size_t>(loop)][0] = 1e-30f;
  services.junctions[3] = cross_def.finish();
  traffic_car_t car;
  car.edge = 3, car.curve = loop, car.speed = 1000;
  host::log_clear();
  EXPECT_EQ(ctrl.advance_car(car, 1.0f), 0);
  EXPECT_TRUE(host::log_contains("path pieces in one move"));
  EXPECT_EQ(car.edge, 3);
  EXPECT_TRUE(std::isfinite(car.position.x));
  // The next move starts afresh.
  host::log_clear();
  traffic_car_t other;
  ASSERT_TRUE(ctrl.place_car(other, 0, true, 1000, 1, 0.5f));
  EXPECT_EQ(ctrl.advance_car(other, 1.0f), 0);
  EXPECT_VEC_NEAR(other.position, {6000, 0, 175}, 0.05f);
  EXPECT_FALSE(host::log_contains("path pieces"));
}

TEST_F(lanes_test, city_road_lane_change_aims_at_the_new_lane_along_the_straight_piece) {
  traffic_car_t car;
  ASSERT_TRUE(ctrl.place_car(car, 2, true, 500, 1, 0.2f));  // (175, 0, 3000), heading -z
  ASSERT_NE(ctrl.start_lane_change(car, 2), nullptr);
  EXPECT_VEC_NEAR(car.piece_start, {175, 0, 3000}, 0.05f);
  // 1000 ahead on the straight piece, then 525 to the right of the node heading -z (towards +x).
  EXPECT_VEC_NEAR(car.piece_end, {525, 0, 2000}, 0.05f);
  for (int i = 0; i < 40; ++i) ctrl.advance_car(car, 0.1f);  // 2000 cm: through the change
  EXPECT_FALSE(car.lane_change);
  EXPECT_NEAR(car.position.x, 525.0f, 0.5f);
  EXPECT_EQ(car.edge, 2);
}

}  // namespace
