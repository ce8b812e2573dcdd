// Cars in every lane that a road of two lanes a way brings into a junction of the career map (the
// city crossing, the dock and the stations at road ends, as the data tree's templates lay their
// lane curves) pass through it and leave by a road in its first lane, as the lane code moves the
// traffic's cars; from every lane every way out is taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "road/lanes.h"
#include "road/map_file.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"
#include "road/tests/segserver_fixture.h"

namespace {

constexpr float lane_width = 350.0f;
constexpr float lane_base = -175.0f;  // lane 1 runs 175 cm right of a road's middle
constexpr float approach = 20000.0f;  // each road's length up to its junction node

// The lane code's neighbours: the templates by edge, a traffic that always lets a car go and
// notes where it enters, and a random number the test chooses.
struct services_t final : lane_services_t {
  const seg_road_def_t* road_def(int32_t edge) override {
    return edge > 0 && edge < edges ? &road : nullptr;
  }
  const seg_prefab_def_t* junction_def(int32_t edge) override {
    return edge == 0 ? junction : nullptr;
  }
  bool leave_road(traffic_car_t&) override { return true; }
  void enter_road(traffic_car_t&, int32_t, int32_t lane, bool) override { entered_lane = lane; }
  void get_route_window(int32_t driver, route_step_t* window) override {
    for (int i = 0; i < route_window_steps; ++i) window[i] = {}, window[i].driver = driver;
  }
  void get_route_lookahead(int32_t, route_step_t* window) override {
    window[route_window_steps - 1] = {};
  }
  float random_unit() override { return random; }

  seg_road_def_t road{};
  const seg_prefab_def_t* junction = nullptr;
  int32_t edges = 0;
  int32_t entered_lane = -1;
  float random = 0.0f;
};

// A junction template of the data tree, loaded as the segment server loads it.
struct template_t {
  seg_prefab_def_t def{};
  explicit template_t(const char* path) { seg_server_t::load_prefab(def, path); }
  ~template_t() {
    if (def.mesh) eng::mem_sys_free(def.mesh);
  }
  template_t(const template_t&) = delete;
  template_t& operator=(const template_t&) = delete;
};

class junction_lanes : public seg_test::segserver {
 protected:
  // Junction edge 0 of `kind` at the origin, unturned; road i + 1 comes in to its node i from
  // `approach` away, heading into the junction.
  void lay(const seg_prefab_def_t& def, int32_t kind) {
    road_map_free(map);
    ASSERT_TRUE(road_map_init_arrays(map));
    const int32_t n = def.node_count;
    const int32_t junction = map.edges.append(map_edge_step);
    map.edges[junction].kind = kind;
    map.edges[junction].fields[map_field_origin] = 0;
    map.edges[junction].semaphore = 0;
    for (int32_t i = 0; i < n; ++i) {
      const vec_t at = def.nodes[i].position;
      // One-node stations: the road comes in heading +z in the template's frame.
      const vec_t in = vec_len_sq(at) > 1.0f ? vec_normalise(vec_t{-at.x, 0.0f, -at.z})
                                             : vec_t{0.0f, 0.0f, 1.0f};
      const int32_t far = map.nodes.append(map_node_step);
      map.nodes[far].position = at - in * approach;
      map.nodes[far].direction = in;
      const int32_t near = map.nodes.append(map_node_step);
      map.nodes[near].position = at;
      map.nodes[near].direction = in;
      map.edges[junction].node[i] = near;
      const int32_t road = map.edges.append(map_edge_step);
      map_edge_t& e = map.edges[road];
      e.kind = map_edge_road;
      e.node[0] = far, e.node[1] = near;
      e.length = approach;
      e.road_number = 100000 + road;
      map.nodes[far].forward_edge = road, map.nodes[far].forward_kind = map_edge_road;
      map.nodes[near].back_edge = road, map.nodes[near].back_kind = map_edge_road;
      map.nodes[near].forward_edge = junction, map.nodes[near].forward_kind = kind;
    }
    services.junction = &def;
    services.edges = map.edges.count;
  }
  void SetUp() override {
    segserver::SetUp();
    services.road.forward_lanes = 2, services.road.backward_lanes = 2;
    services.road.lane_base = static_cast<int32_t>(lane_base);
    services.road.lane_width = static_cast<int32_t>(lane_width);
    table = semaphore_table_alloc(table_size);
    ctrl.semaphores = {table, table_size};
  }
  void TearDown() override {
    eng::mem_sys_free(table);
    road_map_free(map);
  }

  static constexpr int32_t table_size = 256;
  road_map_t map;
  services_t services;
  semaphore_t* table = nullptr;
  lane_ctrl_t ctrl{map, services};
};

TEST_F(junction_lanes, cars_in_every_lane_pass_every_junction_of_the_career_map) {
  struct case_t {
    const char* path;
    int32_t kind;
  };
  for (const case_t& c : {case_t{"/prefabs/city_cross.pfb", map_edge_cross},
                          case_t{"/prefabs/dock.pfb", map_edge_fork},
                          case_t{"/prefabs/fuel_stop.pfb", map_edge_prefab},
                          case_t{"/prefabs/dealer_lot.pfb", map_edge_prefab}}) {
    SCOPED_TRACE(c.path);
    template_t t(c.path);
    ASSERT_GT(t.def.node_count, 0);
    ASSERT_NO_FATAL_FAILURE(lay(t.def, c.kind));
    const int32_t n = t.def.node_count;
    for (int32_t from = 0; from < n; ++from) {
      for (const int lane : {1, 2}) {
        SCOPED_TRACE("from node " + std::to_string(from) + " in lane " + std::to_string(lane));
        std::set<int32_t> exits;
        for (const float random : {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 0.99f}) {
          services.random = random;
          services.entered_lane = -1;
          traffic_car_t car;
          const int32_t road = from + 1;
          ASSERT_TRUE(ctrl.place_car(car, road, true, 1000.0f, static_cast<float>(lane), 0.9f));
          bool crossed = false, left = false;
          int32_t way = -1;
          for (int step = 0; step < 1200 && !left; ++step) {
            ASSERT_NE(ctrl.advance_car(car, 0.05f), -1) << "the car ran off the map";
            if (car.edge == 0) {
              crossed = true;
              ASSERT_GE(car.curve, 0) << "a car on the junction has a lane curve";
              way = car.curve;
            } else {
              left = crossed;
            }
          }
          ASSERT_TRUE(left) << "the car still stands on edge " << car.edge;
          // Out on a road, travelling away from the junction in the road's first lane; a right
          // turn from the second lane keeps to the second lane.
          ASSERT_GT(car.edge, 0);
          EXPECT_FALSE(car.forward);
          const bool second_right = c.kind == map_edge_cross && lane == 2 &&
                                    (t.def.curves[way].flags & seg_curve_blinker_right) != 0;
          const int32_t out = t.def.curves[way].type + 1;
          EXPECT_EQ(out, second_right ? 2 : 1) << t.def.curves[way].name;
          EXPECT_EQ(services.entered_lane, out) << t.def.curves[way].name;
          EXPECT_FLOAT_EQ(car.lateral_offset, static_cast<float>(out) * lane_width + lane_base);
          exits.insert(car.edge - 1);
        }
        std::set<int32_t> ways;
        for (int32_t to = 0; to < n; ++to)
          if (to != from || n == 1) ways.insert(to);
        EXPECT_EQ(exits, ways);
      }
    }
  }
}

}  // namespace
