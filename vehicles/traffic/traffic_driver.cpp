// traffic_core_t: the hired driver's truck in car slot 0 (its entry into the traffic, its route
// before and after the lane pass).
#include <algorithm>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "vehicles/traffic/traffic_core.h"

namespace {
constexpr eng::log_t logger{"traffic"};

constexpr int32_t flag_off_lanes = 64;  // edge flag: the driver's truck past its route's lanes
constexpr float driver_spawn_speed = 200.0f;  // cm/s
constexpr float off_lanes_done = 0.6f;        // of the path

float distance2(const vec_t& a, const vec_t& b) { return vec_len_sq(a - b); }

}  // namespace

int32_t traffic_core_t::find_road_of_segment(int32_t segment) const {
  for (int32_t i = 0; i < road_count; ++i) {
    const traffic_road_t& r = roads[i];
    if (std::find(r.segments, r.segments + r.segment_count, segment) !=
        r.segments + r.segment_count)
      return i;
  }
  return -1;
}

bool traffic_core_t::spawn_driver(int32_t edge, int32_t new_driver) {
  if (driver_out) return false;
  if (type_count_ <= traffic_driver_type) {
    logger.error("%d car types loaded; the driver's truck needs type %d", type_count_,
                 traffic_driver_type);
    return false;
  }
  const int32_t road = find_road_of_segment(edge);
  if (road < 0 || roads[road].junction_group) return false;
  traffic_car_t& car = cars[0];
  const int32_t next = world_->driver_next_edge(new_driver);
  bool forward = true;
  car.speed = driver_spawn_speed;
  if (!world_->place_driver_car(car, edge, next, new_driver, route_window, forward)) return false;
  // It may not appear in view.
  if (distance2(car.position, camera) < traffic_driver_hidden2) return false;
  driver = new_driver;
  driver_out = true;
  active[active_count++] = 0;
  car.road_index = car.spawn_road = road;
  car.driver_state = 1;
  car.speed_pick_time = world_time;
  car.lane = 1.0f;
  ++roads[road].car_count;
  if (!insert_car(edge, road, 0, 1, forward)) return driver_out;
  world_->driver_entered(driver);
  greeting_timer = 0.0f;
  greeting_pending = true;
  return true;
}

void traffic_core_t::update_driver(float dt) {
  if (!driver_out) return;
  traffic_car_t& car = cars[0];
  const int32_t edge = world_->driver_edge(driver);
  if (greeting_pending) {
    greeting_timer += dt;
    if (greeting_timer > traffic_greeting_delay) {
      greeting_pending = false;
      world_->driver_chatter(driver);
    }
  }
  if (car.edge != edge) {
    const int32_t next = world_->driver_next_edge(driver);
    world_->advance_driver_route(driver);
    if (car.edge != next || car.edge < 0) {
      // It left its route.
      take_out_of_play(0);
      driver = -1;
      return;
    }
  }
  if (car.route && car.route[0].lane != -1 && !car.lane_change) {
    const int32_t target = car.route[0].lane + 1;
    const auto lane = static_cast<int32_t>(car.lane);
    if (lane != target) change_lane(0, target > lane ? 1 : -1);
  }
  world_->place_driver_horn(car.position);
}

void traffic_core_t::driver_off_lanes() {
  traffic_car_t& car = cars[0];
  if (!driver_out || driver_met || !(car.curve_flags & flag_off_lanes)) return;
  world_->advance_car(car, step_time);
  if (car.flags & traffic_car_body) {
    car.flags &= static_cast<uint8_t>(~traffic_car_body);
    world_->release_body(0);
  }
  world_->fade_driver_trailer();
  // It leaves on the last piece of its dock curve (the route end is the curve's last point, the
  // route position the piece it drives), once past 0.6 of that piece.
  if (car.distance * car.rate > off_lanes_done && car.dock_end_point <= car.curve_point) {
    remove_car(0, true);
    car.ahead = car.behind = -1;
    car.road_index = -1;
    remove_wrecked(0);
  }
}
