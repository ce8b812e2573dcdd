// A test-side driver for the player's truck that works only through the driving impulses, as a
// player at the keyboard does: it reads where the truck stands, where it heads, how fast it rolls,
// its steering angle and gear, and answers the values of im_forward, im_backward, im_left and
// im_right for the next frame. It follows a path of points on the ground either forward or in
// reverse (the truck's origin is then led backwards, as when the hitch is backed under a
// trailer's hook), slows down for turns and stops at the path's end.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/math.h"

namespace autopilot {

// What the driver sees of the truck this frame. Positions in cm, speed in m/s along the truck's
// forward axis (negative while it rolls backwards), steering in degrees (positive to the left).
struct truck_view {
  vec_t position{};
  vec_t forward{};
  float rear_axle = 0.0f;  // cm behind the position
  float speed = 0.0f;
  float steering = 0.0f;
  int gear = -1;  // -1 neutral, 0 reverse, 1 and up forward
};

// The key values for the next frame, each 0..1.
struct keys {
  float forward = 0.0f;
  float backward = 0.0f;
  float left = 0.0f;
  float right = 0.0f;
  bool operator==(const keys&) const = default;
};

// The keyboard steering's rates (degrees per second): away from the centre, back towards it, and
// the self-centring when no steering key is held; its largest angle.
struct steering_rates {
  float away = 25.0f;
  float back = 50.0f;
  float centring = 40.0f;
  float max = 30.0f;
};

struct leg {
  std::vector<vec_t> path;  // ground points, y ignored
  bool reverse = false;
  float cruise = 12.0f;       // m/s
  float stop_within = 150.0f;  // cm from the last point
  float decel = 1.2f;         // m/s^2 planned when slowing for the end
  float turn_speed = 3.5f;    // m/s: the least speed the driver slows to for a turn
};

class driver {
 public:
  explicit driver(leg l, steering_rates rates = {}) : leg_(std::move(l)), rates_(rates) {}

  // The distance left along the path from the truck's projection on it (cm).
  float remaining() const { return remaining_; }
  bool arrived() const { return arrived_; }

  keys step(const truck_view& t, float dt) {
    keys k;
    const vec_t heading = flat(leg_.reverse ? t.forward * -1.0f : t.forward);
    // In reverse the rear axle leads: the point that a reversing truck steers.
    const vec_t at = flat(leg_.reverse ? t.position - t.forward * t.rear_axle : t.position);
    advance(at);
    const float lookahead = std::clamp(std::fabs(t.speed) * 100.0f * 1.2f, 600.0f, 2500.0f) *
                            (leg_.reverse ? 0.6f : 1.0f);
    const vec_t aim = point_ahead(lookahead);
    const vec_t to_aim = aim - at;
    const vec_t left_of_heading{heading.z, 0.0f, -heading.x};
    const float side = vec_dot(to_aim, left_of_heading);
    const float ahead = vec_dot(to_aim, heading);
    const float alpha = std::atan2(side, ahead);
    // Pure pursuit with a wheelbase of about 4 m; in reverse the front wheels steer the other way.
    constexpr float wheelbase = 400.0f;
    const float distance = std::max(std::sqrt(vec_dot(to_aim, to_aim)), 1.0f);
    float wanted = std::atan(2.0f * wheelbase * std::sin(alpha) / distance) * 57.29578f;
    if (leg_.reverse) wanted = -wanted;
    wanted = std::clamp(wanted, -rates_.max, rates_.max);
    steer_to(wanted, t.steering, dt, k);

    // Speed: the cruise speed, lower in turns, and a braking curve to the end of the path.
    const float end_gap = std::sqrt(vec_dot(flat(leg_.path.back()) - at, flat(leg_.path.back()) - at));
    const float to_go = std::max(0.0f, std::min(remaining_, end_gap) - leg_.stop_within * 0.5f) / 100.0f;
    float target = std::min(leg_.cruise, std::sqrt(2.0f * leg_.decel * to_go));
    const float turn = std::fabs(alpha) * 57.29578f;
    // A slow truck hardly turns: the steering's side forces grow with the speed.
    target = std::min(target, std::max(leg_.turn_speed, leg_.cruise * (1.0f - turn / 50.0f)));
    if (leg_.reverse) target = std::min(target, 1.6f);
    const float along = leg_.reverse ? -t.speed : t.speed;
    if (end_gap < leg_.stop_within || remaining_ < leg_.stop_within * 0.5f) {
      arrived_ = std::fabs(t.speed) < 0.15f;
      target = 0.0f;
    }
    pedals(t, along, target, k);
    return k;
  }

 private:
  static vec_t flat(const vec_t& v) { return {v.x, 0.0f, v.z}; }

  // Moves the path index on while the truck has passed the current segment's end.
  void advance(const vec_t& at) {
    const auto& p = leg_.path;
    while (index_ + 1 < p.size()) {
      const vec_t a = flat(p[index_]), b = flat(p[index_ + 1]);
      const vec_t ab = b - a;
      const float len2 = std::max(vec_dot(ab, ab), 1.0f);
      const float u = vec_dot(at - a, ab) / len2;
      if (u < 1.0f) break;
      ++index_;
    }
    remaining_ = 0.0f;
    if (index_ + 1 >= p.size()) return;
    const vec_t a = flat(p[index_]), b = flat(p[index_ + 1]);
    const vec_t ab = b - a;
    const float len = std::max(std::sqrt(vec_dot(ab, ab)), 1.0f);
    const float u = std::clamp(vec_dot(at - a, ab) / (len * len), 0.0f, 1.0f);
    remaining_ = (1.0f - u) * len;
    for (size_t i = index_ + 1; i + 1 < p.size(); ++i) {
      const vec_t d = flat(p[i + 1]) - flat(p[i]);
      remaining_ += std::sqrt(vec_dot(d, d));
    }
    along_ = u * len;
  }

  // The point `distance` cm further along the path from the truck's projection; past the end,
  // on the last segment's line beyond it.
  vec_t point_ahead(float distance) const {
    const auto& p = leg_.path;
    if (p.size() < 2) return flat(p.back());
    size_t i = std::min(index_, p.size() - 2);
    float left = distance + along_;
    for (;; ++i) {
      const vec_t a = flat(p[i]), b = flat(p[i + 1]);
      const vec_t ab = b - a;
      const float len = std::max(std::sqrt(vec_dot(ab, ab)), 1.0f);
      if (left <= len || i + 2 >= p.size()) return a + ab * (left / len);
      left -= len;
    }
  }

  void steer_to(float wanted, float steering, float dt, keys& k) const {
    const float error = wanted - steering;
    if (error > 0.0f) {
      const float rate = steering < 0.0f ? rates_.back : rates_.away;
      k.left = std::clamp(error / (rate * dt), 0.0f, 1.0f);
    } else if (error < 0.0f) {
      const float rate = steering > 0.0f ? rates_.back : rates_.away;
      k.right = std::clamp(-error / (rate * dt), 0.0f, 1.0f);
    }
    // Tiny values only hold the wheel against its self-centring; a key value of 0 lets go.
    if (std::fabs(wanted) < 0.5f && std::fabs(error) < 0.5f) k.left = k.right = 0.0f;
    k.left = std::round(k.left * 20.0f) / 20.0f;
    k.right = std::round(k.right * 20.0f) / 20.0f;
    if (k.left == 0.0f && k.right == 0.0f && std::fabs(wanted) >= 0.5f) {
      (wanted > 0.0f ? k.left : k.right) = 0.05f;
    }
  }

  // Forward legs: forward is the throttle, backward the brake. Reverse legs: backward engages the
  // reverse gear once the truck stands and then drives, forward brakes.
  void pedals(const truck_view& t, float along, float target, keys& k) const {
    const bool want_gear = leg_.reverse ? t.gear == 0 : t.gear > 0 || t.gear == -1;
    if (target <= 0.0f) {
      if (std::fabs(t.speed) > 0.05f) (t.speed > 0.0f ? k.backward : k.forward) = 1.0f;
      return;
    }
    if (!leg_.reverse && t.gear == 0) {
      // Still in reverse from an earlier leg: forward brakes to a stop, then selects first gear.
      k.forward = 1.0f;
      return;
    }
    if (leg_.reverse && !want_gear) {
      k.backward = 1.0f;
      return;
    }
    if (along < target - 0.3f)
      (leg_.reverse ? k.backward : k.forward) = 1.0f;
    else if (along > target + 0.8f)
      (leg_.reverse ? k.forward : k.backward) = 1.0f;
  }

  leg leg_;
  steering_rates rates_;
  size_t index_ = 0;
  float along_ = 0.0f;
  float remaining_ = 0.0f;
  bool arrived_ = false;
};

}  // namespace autopilot
