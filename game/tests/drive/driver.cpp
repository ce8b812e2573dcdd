#include "game/tests/drive/driver.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace testdrive {

namespace {

constexpr float degrees = 57.29578f;
constexpr float lookahead_max = 4000.0f;       // cm
constexpr float reverse_look_min = 360.0f;     // cm
constexpr float reverse_look_max = 1500.0f;
constexpr float speed_window = 20000.0f;       // cm of path ahead whose limits count
constexpr float traffic_reach = 25000.0f;      // cm: cars farther are not looked at
constexpr float traffic_beside = 700.0f;       // cm off the path: a car farther is not in the way
constexpr float traffic_lane_half = 250.0f;    // cm: within, a car is in the truck's lane
constexpr float traffic_gap = 1200.0f;         // cm kept to a car ahead (the truck's length too)
constexpr float traffic_decel = 1.5f;          // m/s^2 planned for a car ahead
constexpr float traffic_foresight = 3.0f;      // s a crossing car's way is followed ahead
constexpr float traffic_foresight_step = 0.25f;
constexpr float steer_band = 0.2f;             // degrees the wheel may stand off before a key
constexpr float arrived_speed = 0.15f;         // m/s
constexpr float turn_speed = 3.5f;             // m/s: the least speed a heading error slows to
constexpr float off_path_slow = 40.0f;         // cm off the path from which the truck slows
constexpr float creep_speed = 2.0f;            // m/s: the least it slows to for that
// The keyboard's rates, for analog key values only: degrees per second away from the centre and
// back towards it at a held key of 1.
constexpr float analog_away = 25.0f, analog_back = 50.0f;

vec_t left_of(const vec_t& heading) { return {heading.z, 0.0f, -heading.x}; }

}  // namespace

driver_t::driver_t(path_t path, leg_t leg) : path_(std::move(path)), leg_(leg) {}

void driver_t::place(float distance) {
  along_ = distance;
  piece_ = 0;
  while (piece_ + 2 < path_.size() && path_.along[piece_ + 1] <= distance) ++piece_;
}

void driver_t::track(const vec_t& point) {
  if (path_.size() < 2) return;
  const size_t first = piece_ > 2 ? piece_ - 2 : 0;
  along_ = path_.project(point, first, piece_ + 400, piece_);
  off_path_ = vec_dist(ground(point), path_.at(along_));
}

float driver_t::clear_ahead(const std::vector<obstacle_t>& traffic,
                            const obstacle_t** blocker) const {
  float nearest = 1e30f;
  if (blocker) *blocker = nullptr;
  if (path_.size() < 2) return nearest;
  size_t last = piece_;
  while (last + 1 < path_.size() && path_.along[last] - along_ < traffic_reach) ++last;
  const vec_t here = path_.at(along_);
  for (const obstacle_t& o : traffic) {
    if (vec_dist_sq(ground(o.position), here) > traffic_reach * traffic_reach) continue;
    size_t k = piece_;
    const float s = path_.project(o.position, piece_, last, k);
    const vec_t direction = ground_unit(o.direction);
    float gap = 1e30f;
    if (s > along_ + 100.0f && s < path_.length()) {
      const float beside = vec_dist(ground(o.position), path_.at(s));
      const bool oncoming = vec_dot(direction, path_.heading_at(s)) < -0.5f;
      if (beside <= traffic_beside && !(beside > traffic_lane_half && oncoming)) gap = s - along_;
    }
    // A moving car whose way crosses the path: where it will be in the next seconds, as a player
    // looks where a car coming from the side goes before he pulls across its lane (it stops only
    // for a truck already in its way, and would wait for the truck as the truck waits for it).
    if (o.speed > 100.0f)
      for (float t = traffic_foresight_step; t <= traffic_foresight; t += traffic_foresight_step) {
        const vec_t p = o.position + direction * (o.speed * t);
        size_t kp = piece_;
        const float sp = path_.project(p, piece_, last, kp);
        if (sp <= along_ + 100.0f || sp >= path_.length() || sp - along_ >= gap) continue;
        if (std::fabs(vec_dot(direction, path_.heading_at(sp))) >= 0.5f) continue;
        if (vec_dist(ground(p), path_.at(sp)) <= traffic_lane_half) gap = sp - along_;
      }
    if (gap < nearest) {
      nearest = gap;
      if (blocker) *blocker = &o;
    }
  }
  return nearest;
}

float driver_t::wanted_steering(const truck_view_t& truck, const vec_t& point,
                                const vec_t& heading) const {
  const float speed = std::fabs(truck.speed) * 100.0f;
  const float look = path_.reverse
                         ? std::clamp(speed * 0.72f, reverse_look_min, reverse_look_max)
                         : std::clamp(speed, leg_.lookahead_min, lookahead_max);
  const vec_t to = path_.at(along_ + look) - ground(point);
  const float alpha = std::atan2(vec_dot(to, left_of(heading)), vec_dot(to, heading));
  const float distance = std::max(vec_len(to), 1.0f);
  const float wanted = std::atan(2.0f * leg_.wheelbase * std::sin(alpha) / distance) * degrees;
  return path_.reverse ? -wanted : wanted;
}

float driver_t::wanted_speed(const truck_view_t& truck, const std::vector<obstacle_t>& traffic) {
  float target = path_.reverse ? std::min(leg_.cruise, leg_.reverse_speed) : leg_.cruise;
  // The limits ahead, each reached by braking at the planned rate.
  for (size_t k = piece_; k < path_.size() && path_.along[k] - along_ < speed_window; ++k) {
    const float gap = std::max(path_.along[k] - along_, 0.0f) / 100.0f;
    target = std::min(target, std::sqrt(path_.limit[k] * path_.limit[k] + 2.0f * leg_.decel * gap));
  }
  if (!path_.reverse) {
    const float gap = (clear_ahead(traffic, nullptr) - traffic_gap) / 100.0f;
    target = std::min(target, gap > 0.0f ? std::sqrt(2.0f * traffic_decel * gap) : 0.0f);
  }
  // Off the path (the truck does not turn as tight as the path bends): slower, as a player does
  // when a turn does not come round.
  if (off_path_ > off_path_slow)
    target = std::min(target, std::max(creep_speed, leg_.cruise - (off_path_ - off_path_slow) / 50.0f));
  // Heading the wrong way for the path: slow until it turns.
  const vec_t heading = path_.reverse ? truck.forward * -1.0f : truck.forward;
  const float error = std::acos(std::clamp(vec_dot(ground_unit(heading), path_.heading_at(along_)),
                                           -1.0f, 1.0f)) * degrees;
  target = std::min(target, std::max(turn_speed, leg_.cruise * (1.0f - error / 50.0f)));
  if (!leg_.stop_at_end) {
    if (remaining() < 100.0f) arrived_ = true;
    return target;
  }
  const vec_t point = path_.reverse ? truck.position - truck.forward * truck.rear_axle : truck.position;
  const float end_gap = vec_dist(ground(point), path_.points.back());
  const float to_go = std::max(0.0f, std::min(remaining(), end_gap) - leg_.stop_within * 0.5f);
  target = std::min(target, std::sqrt(2.0f * leg_.decel * to_go / 100.0f));
  if (end_gap < leg_.stop_within || remaining() < leg_.stop_within * 0.5f) {
    arrived_ = std::fabs(truck.speed) < arrived_speed;
    target = 0.0f;
  }
  return target;
}

void driver_t::steer(float wanted, float steering, float dt, controls_t& out) const {
  const float error = wanted - steering;
  if (!leg_.analog) {
    if (error > steer_band) out.left = 1.0f;
    if (error < -steer_band) out.right = 1.0f;
    return;
  }
  // Analog: the fraction of a held key that turns the wheel by the error in one frame.
  if (error > 0.0f) {
    const float rate = steering < 0.0f ? analog_back : analog_away;
    out.left = std::clamp(error / (rate * dt), 0.0f, 1.0f);
  } else if (error < 0.0f) {
    const float rate = steering > 0.0f ? analog_back : analog_away;
    out.right = std::clamp(-error / (rate * dt), 0.0f, 1.0f);
  }
  // Tiny values only hold the wheel against its self-centring; a value of 0 lets go.
  if (std::fabs(wanted) < 0.5f && std::fabs(error) < 0.5f) out.left = out.right = 0.0f;
  out.left = std::round(out.left * 20.0f) / 20.0f;
  out.right = std::round(out.right * 20.0f) / 20.0f;
  if (out.left == 0.0f && out.right == 0.0f && std::fabs(wanted) >= 0.5f)
    (wanted > 0.0f ? out.left : out.right) = 0.05f;
}

// Forward paths: forward is the throttle, backward the brake. Reverse paths: backward engages the
// reverse gear once the truck stands and then drives, forward brakes.
void driver_t::pedals(const truck_view_t& truck, float target, controls_t& out) const {
  const bool reverse = path_.reverse;
  const float along = reverse ? -truck.speed : truck.speed;
  if (target <= 0.0f) {
    if (std::fabs(truck.speed) > 0.05f) (truck.speed > 0.0f ? out.backward : out.forward) = 1.0f;
    return;
  }
  if (!reverse && (truck.gear == 0 || along < -0.1f)) {
    // Still in reverse, or rolling back: forward brakes to a stop, then takes the first gear.
    out.forward = 1.0f;
    return;
  }
  if (reverse && truck.gear != 0) {
    out.backward = 1.0f;
    return;
  }
  if (along < target - 0.3f)
    (reverse ? out.backward : out.forward) = 1.0f;
  else if (along > target + 0.8f)
    (reverse ? out.forward : out.backward) = 1.0f;
}

controls_t driver_t::step(const truck_view_t& truck, float dt,
                          const std::vector<obstacle_t>& traffic) {
  controls_t out;
  if (path_.size() < 2) {
    arrived_ = std::fabs(truck.speed) < arrived_speed;
    pedals(truck, 0.0f, out);
    return out;
  }
  const vec_t heading = ground_unit(path_.reverse ? truck.forward * -1.0f : truck.forward);
  const vec_t point =
      path_.reverse ? truck.position - truck.forward * truck.rear_axle : truck.position;
  track(point);
  steer(wanted_steering(truck, point, heading), truck.steering, dt, out);
  pedals(truck, wanted_speed(truck, traffic), out);
  return out;
}

}  // namespace testdrive
