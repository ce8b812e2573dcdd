// The game controller's car services on tavenor as the traffic and the hired drivers' trucks call
// them: edge 0 is a road of about 10,000 cm with one lane each way, edge 1 a fork, edge 3 a cross and edge
// 4 a city road.
#include <gtest/gtest.h>

#include <cmath>

#include "road/tests/tavenor_session.h"

namespace {

constexpr int32_t road = 0;
constexpr int32_t fork = 1;
constexpr int32_t cross = 3;
constexpr int32_t city_road = 4;

class car_services : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl)); }
  void TearDown() override { EXPECT_EQ(h.stop(), 0); }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
};

TEST_F(car_services, answer_by_edge_kind) {
  ASSERT_EQ(ctrl->map.edges[road].kind, map_edge_road);
  ASSERT_EQ(ctrl->map.edges[cross].kind, map_edge_cross);
  struct case_t {
    int32_t edge;
    int32_t speed_limit;
    int32_t lanes;  // in the first direction
    bool placeable;
  } cases[] = {
      {road, 10000, 1, true},
      {city_road, 800, 1, true},
      {fork, 800, -1, false},
      {cross, 800, -1, false},
  };
  for (const case_t& c : cases) {
    traffic_car_t car;
    car.edge = c.edge;
    EXPECT_EQ(ctrl->get_speed_limit(car), c.speed_limit) << c.edge;
    EXPECT_EQ(ctrl->get_lane_count(c.edge, true), c.lanes) << c.edge;
    traffic_car_t placed;
    EXPECT_EQ(ctrl->place_car(placed, c.edge, true, 0.5f, 600.0f, 1.0f, -1), c.placeable) << c.edge;
    EXPECT_EQ(placed.edge, c.placeable ? c.edge : -1) << "a refused car stays off the map";
    EXPECT_EQ(ctrl->start_lane_change(car, 1.0f), c.placeable) << c.edge;
  }
}

TEST_F(car_services, a_placed_car_drives_along_the_road_into_the_fork) {
  traffic_car_t car;
  // Direction, fraction, speed, lane: the argument order of the traffic's spawn.
  ASSERT_TRUE(ctrl->place_car(car, road, true, 0.5f, 1000.0f, 1.0f, -1));
  const float length = ctrl->map.edges[road].length;
  ASSERT_NEAR(length, 10000.0f, 2.0f);
  EXPECT_FLOAT_EQ(car.distance, 0.5f * length);
  EXPECT_FLOAT_EQ(car.speed, 1000.0f);
  EXPECT_EQ(car.entry_node, ctrl->map.edges[road].node[0]);
  vec_t start;
  ctrl->get_edge_start(road, start);
  const vec_t halfway = car.position;
  EXPECT_NEAR(std::sqrt(vec_len_sq(halfway - start)), 5000.0f, 300.0f);

  const float offset = car.lateral_offset;
  car.own_offset = 30.0f;
  ctrl->update_car_offset(car);
  EXPECT_FLOAT_EQ(car.lateral_offset, offset + 30.0f);

  const int32_t semaphore = ctrl->find_next_semaphore(car);
  EXPECT_GE(semaphore, 0) << "the fork ahead has a stopping place";
  EXPECT_LT(semaphore, ctrl->map.semaphore_count);

  EXPECT_NE(ctrl->advance_car(car, 2.0f), -1);
  EXPECT_EQ(car.edge, road);
  EXPECT_FLOAT_EQ(car.distance, 0.5f * length + 2000.0f);
  ctrl->advance_car(car, 4.0f);
  EXPECT_EQ(car.edge, fork) << "handed on at the end of the road";

  traffic_car_t nowhere;
  EXPECT_EQ(ctrl->advance_car(nowhere, 1.0f), -1);
  vec_t past_end{1.0f, 1.0f, 1.0f};
  ctrl->get_edge_start(ctrl->map.edges.count, past_end);
  EXPECT_EQ(past_end, (vec_t{0.0f, 0.0f, 0.0f}));
}

TEST_F(car_services, a_route_car_heads_for_its_next_edge) {
  route_step_t window[route_window_steps];
  traffic_car_t car;
  bool direction = false;
  // Speed 200, fraction 1.0 and 0, the direction out, driver, window and -1: the order of the
  // hired driver's truck.
  ASSERT_TRUE(ctrl->place_car_on_route(car, road, fork, 200.0f, 1.0f, 0, direction, 0, window, -1));
  EXPECT_TRUE(direction) << "the fork lies at the road's second node";
  EXPECT_EQ(car.route, window);
  EXPECT_FLOAT_EQ(car.lane, 1.0f) << "no route lane known: lane 1";

  route_step_t steps[route_window_steps];
  const int32_t edges[] = {road, fork, 2, -1, -1, -1};
  for (int i = 0; i < route_window_steps; ++i) steps[i].edge = edges[i];
  ctrl->select_route_lanes(steps);
  EXPECT_NE(steps[1].exit_node, -1) << "the fork's exit towards edge 2 is chosen";
}

}  // namespace
