// Records that the traffic and the economy own and the game controller's lane operations read
// and write: one AI car (also a hired driver's truck) and one step of a hired driver's route.
#pragma once
#include <cstdint>

#include "engine/math.h"

// One step of a hired driver's route window. The economy fills driver and edge; the lane code
// fills exit node and lane.
struct route_step_t {
  int32_t driver = -1;
  int32_t edge = -1;
  int32_t exit_node =
      -1;             // definition node through which the route leaves this junction, -1 unknown
  int32_t lane = -1;  // junction lane 0-3 to use on this step's edge, -1 unknown
};
constexpr int route_window_steps = 6;

// Path states of a car.
constexpr int32_t car_path_unbuilt = 0;  // the piece is built before the next move
constexpr int32_t car_path_placed = 1;
constexpr int32_t car_path_built = 2;

struct traffic_car_t {
  float speed = 0.0f;  // cm/s
  float lane = 1.0f;   // counted from 1 on roads and city roads
  vec_t position{};
  vec_t direction{};  // unit heading along the path
  quat_t rotation = quat_t::identity();
  float lateral_offset = 0.0f;  // cm to the right of the path
  float own_offset = 0.0f;      // cm, the car's personal sideways offset
  float distance = 0.0f;        // cm along the current piece (or edge)
  int32_t edge = -1;
  int32_t entry_node = -1;
  bool forward = true;  // from the edge's first node to its second
  int32_t path_state = car_path_unbuilt;
  vec_t piece_start{}, piece_end{}, start_tangent{}, end_tangent{};
  float rate = 0.0f;  // 1 / piece length (per cm)
  int32_t curve_point = -1;
  int32_t curve = -1;
  int32_t curve_flags = 0;
  bool lane_change = false;
  float lane_change_distance = 0.0f;
  uint8_t lane_change_marker = 0;
  int32_t dock_end_point = -1;
  route_step_t* route = nullptr;  // route_window_steps steps; null for AI cars
};
