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
  // The car stands at the end of its road or junction curve: nothing it may drive on lies
  // beyond (no edge, or an edge without lanes). Cleared when the car is placed again.
  bool road_end = false;
  // The curve the car will take at the junction it comes to next, chosen before it gets there
  // (junction edge, entry node, entry lane and curve; -1 none): its entry takes that curve.
  int32_t planned_junction = -1;
  int32_t planned_node = -1;
  int32_t planned_lane = -1;
  int32_t planned_curve = -1;

  // The traffic's own fields; the controller never reads them.
  int32_t road_index = -1;  // the traffic's road record, -1 none
  int32_t ahead = -1;       // lane list links: the car toward the head, toward the tail
  int32_t behind = -1;
  vec_t previous_direction{};    // heading at the previous draw
  float steer_angle = 0.0f;      // degrees, shown front-wheel angle
  float body_pitch = 0.0f;       // degrees, shown nose pitch
  float wanted_offset = 0.0f;    // cm, own sideways offset the car drifts to (within +-70)
  float camera_distance = 0.0f;  // squared cm at the last draw, and at the draw before
  float previous_camera_distance = 0.0f;
  float motor_pitch = 0.0f;
  int32_t motor_voice = -1;
  int32_t cruise_speed = 0;   // cm/s
  float target_speed = 0.0f;  // cm/s
  int32_t next_semaphore = -1;
  int32_t held_semaphore = -1;
  float next_semaphore_distance = 0.0f;  // squared cm to the stop points
  float held_semaphore_distance = 0.0f;
  int32_t spawn_road = -1;
  uint8_t driver_state = 0;      // 0 to 6
  uint8_t flags = 0;             // traffic_car_jammed, _braking, _body, _wreck
  uint8_t type = 0;              // AI car type index
  uint8_t beacons = 0;           // bit 0: the beacons flash
  double speed_pick_time = 0.0;  // world time of the last cruise-speed pick
  int32_t follow_time = 0;       // whole seconds of world time
  float wait_time = 0.0f;        // s left in the waiting states
  float wreck_time = 0.0f;
  bool body_asleep = false;
  float horn_phase = 0.0f;  // 0..1
  bool honked = false;
  float wheel_angle = 0.0f;  // degrees, 0..720
  bool left_blinker = false;
  bool right_blinker = false;
  bool lights = false;
  uint32_t colour = 0;
  int32_t detail_level = 0;  // 0 not drawn, 1 far, 2 middle, 3 near
  bool drawn = false;        // the last draw drew the car (it was in view)
  float lane_change_stamp = 0.0f;
};

// Flags of traffic_car_t::flags.
constexpr uint8_t traffic_car_jammed = 1;
constexpr uint8_t traffic_car_braking = 2;
constexpr uint8_t traffic_car_body = 4;
constexpr uint8_t traffic_car_wreck = 8;

// What the game controller calls of the traffic: the roads of the segments it builds and
// releases, and the hand-over of a car from one lane list to the next.
class traffic_road_services_t {
 public:
  virtual void register_road(int32_t key, int32_t segment, bool junction_group,
                             int32_t first_curve) = 0;
  // segment -1: only the reference is dropped.
  virtual void unregister_road(int32_t key, int32_t segment) = 0;
  // False while the car is not the head of its lane list.
  virtual bool leave_road(traffic_car_t& car) = 0;
  virtual void enter_road(traffic_car_t& car, int32_t key, int32_t lane, bool direction) = 0;

 protected:
  ~traffic_road_services_t() = default;
};
