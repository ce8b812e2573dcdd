#include "game/tests/drive/driver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace testdrive {

namespace {

constexpr float degrees = 57.29578f;
constexpr float lookahead_max = 4000.0f;    // cm
constexpr float reverse_look_min = 360.0f;  // cm
// In a tight bend (a junction's turn) an aim 12 m ahead lies round the corner: the arc to it cuts
// across the inside (1.6 m into a cross's corner) and the truck then swings out of the turn across
// its lane. There the aim comes nearer, to half the bend's radius, at least 6 m; the bend is the
// tightest over the 12 m ahead, measured over every 2 m.
constexpr float bend_look_share = 0.5f;
constexpr float bend_look_least = 600.0f;  // cm: a yard leg's own least aim
constexpr float bend_window = 1200.0f;     // cm
constexpr float bend_behind = 600.0f;  // cm: the aim stays near a truck's length out of the bend
constexpr float bend_span = 200.0f;    // cm over which the heading's turn is measured
// Towing, the rig's circle at full lock (12 to 15 m) grows with its speed: a bend tighter than
// 20 m is driven at a crawl.
constexpr float tow_tight_radius = 2000.0f;  // cm
constexpr float tow_tight_speed = 2.8f;      // m/s
constexpr float reverse_look_max = 1500.0f;
// The truck's place on the path is looked for from a little behind its last place to 10 m ahead
// of it (half a metre a frame at 90 km/h): a path that comes back near itself (a loop in a yard
// onto a trailer's line that passes where the loop began) had the place jump to the path's end
// while the truck was half way round, and the truck stopped there, 12 m beside the end. The
// first place of a drive is looked for along the path's first 200 m (the truck may stand some
// way along it): the earliest that is within 5 m as near as the nearest.
constexpr float track_reach = 1000.0f;  // cm
constexpr size_t track_first_pieces = 400;
constexpr float track_first_slack = 500.0f;  // cm
// Nearer than the stop's reach along the path but this far or farther from its end: the truck
// stands beside the end (a truck's width and more) and cannot get there by rolling on.
constexpr float beside_end_gap = 300.0f;  // cm
// A speed target this low from the traffic ahead or behind: the truck stands for a car.
constexpr float held_speed = 0.5f;           // m/s
constexpr float speed_window = 20000.0f;     // cm of path ahead whose limits count
constexpr float traffic_reach = 25000.0f;    // cm: cars farther are not looked at
constexpr float traffic_beside = 700.0f;     // cm off the path: a car farther is not in the way
constexpr float traffic_lane_half = 250.0f;  // cm: within, a car is in the truck's lane
constexpr float traffic_gap = 1200.0f;       // cm kept to a car ahead (the truck's length too)
constexpr float truck_nose = 430.0f;         // cm from the truck's position to its nose
// A car standing before the truck's nose, within half the truck's width, half the car's (of its
// type: a lorry's nose lies 4 m before its middle) and `nose_room`, is in its way for `nose_look`
// cm, whatever the path does beyond; the truck stops `nose_stop_short` short of it (clear_ahead
// reports it `traffic_gap` and that much less farther on than its body).
constexpr float nose_look = 600.0f;          // cm
constexpr float nose_room = 125.0f + 30.0f;  // cm across: half the truck and some
constexpr float nose_stop_short = 150.0f;    // cm
// A moving car's way ahead that the truck keeps out of: 10 m (the reach of a car's look for
// something in its way) and four seconds of its speed, at most 60 m, looked at every 2.5 m.
constexpr float traffic_moving = 100.0f;       // cm/s
constexpr float traffic_coming = 1000.0f;      // cm
constexpr float traffic_coming_time = 4.0f;    // s
constexpr float traffic_coming_max = 6000.0f;  // cm
constexpr float traffic_coming_step = 250.0f;  // cm
// Towing, a car whose way crosses the truck's, or comes up behind into the lane it turns into, is
// looked at for 9 s of its speed, at most 150 m: the rig crawls across a lane in a tight turn
// (2.8 m/s over its 17 m, the lane and some 10 m before it). Turning across a road into a yard,
// the truck saw a car coming along the far lane 44 m off only once its nose was at the lane,
// braked there, and the car stopped before the nose for the truck, which waited for the car, for
// good; turning left at a cross, it saw a car coming through into the lane it turned into only
// in the cross, stood there half turned, and set off again at full lock with the trailer cutting
// into a car that had come up to the cross meanwhile. That look holds a truck that stands, or
// that rolls on with 8 m or more to where it keeps clear of the car's way and can still stop
// there braking firmly (2.5 m/s^2): rolling within 8 m of it, in the turn, a fast car come within
// 150 m stopped it half turned in a cross, and it set off again from there at full lock, off its
// path and over the verge; held to stopping at its usual rate and 12 m room, it rolled at 6.5 m/s
// into a yard's mouth 15 m short of that place, seeing nothing, and met the car there nose to nose.
constexpr float traffic_crossing_time = 9.0f;         // s
constexpr float traffic_crossing_max = 15000.0f;      // cm
constexpr float traffic_crossing_standing = 0.3f;     // m/s
constexpr float traffic_crossing_committed = 800.0f;  // cm
constexpr float traffic_crossing_brake = 2.5f;        // m/s^2
// Waiting for a car that comes across its way (the far lane of a road it turns onto), a truck
// towing a trailer stands this much farther back, its nose clear of the near lane and of what its
// cars look at (a car stops for a rig within 2.5 m of its way): with its nose in that lane's edge,
// a lorry coming along it stopped beside the mouth for the truck, and the trailer, cutting inside
// the turn as the truck pulled across in front of it, struck the lorry; 2.5 m back, its front
// corner 2.3 m from the near lane's middle, a car coming up that lane stopped 3.6 m into the
// dock's fork for it, and the trailer struck that car as well. Without a trailer nothing cuts the
// turn, and standing back only kept the truck longer in a station's lot.
constexpr float traffic_crossing_room = 450.0f;  // cm
constexpr float traffic_decel = 1.5f;            // m/s^2 planned for a car ahead
constexpr float steer_band = 0.2f;               // degrees the wheel may stand off before a key
constexpr float arrived_speed = 0.15f;           // m/s
constexpr float turn_speed = 3.5f;               // m/s: the least speed a heading error slows to
constexpr float off_path_slow = 40.0f;           // cm off the path from which the truck slows
constexpr float creep_speed = 2.0f;              // m/s: the least it slows to for that
// Learning the turns: a measure every 30 cm rolled with the wheel at least 4 degrees off the
// centre, each moving the wheelbase learnt a tenth of the way to what it showed.
constexpr float turn_measure = 30.0f;        // cm
constexpr float turn_least_steering = 4.0f;  // degrees
constexpr float turn_learning = 0.1f;
constexpr float turn_base_min = 250.0f, turn_base_max = 3000.0f;  // cm
// The standoff: stood 1.5 s with a car waiting 25 m or nearer in front, and a front corner of the
// truck 25 cm or more over its lane's edge or its middle 0.9 m or farther off the lane (a car
// waits for a truck whose middle line comes 2.5 m or nearer across its way, lanes are 3.5 m apart
// and the truck 2.5 m wide). The corners too: a rig turning at full lock swings its nose into the
// other lane, where a car waits for it, while its middle stays in its own lane. It is over once
// the corners are back within the lane and the middle within 0.45 m of the lane's middle. It
// backs up at most 15 m, its nose at most 40 degrees towards the lane; passes the car with 3 m
// between its line and the car's centre (half the truck and half the car and room).
constexpr float truck_half_width = 125.0f;      // cm
constexpr float standoff_corner_out = 200.0f;   // cm from the lane's middle to the farther corner
constexpr float standoff_corner_back = 175.0f;  // cm: the lane's edge
constexpr float standoff_off_lane = 90.0f;      // cm
constexpr float standoff_reach = 2500.0f;       // cm
constexpr float standoff_wait = 1.5f;           // s
constexpr float standoff_back_most = 1500.0f;   // cm
// Towing, the trailer folds against the truck when backed far at full lock: a shorter back-up at
// half lock.
constexpr float standoff_back_most_towing = 500.0f;  // cm
constexpr float standoff_lock_towing = 15.0f;        // degrees
constexpr float standoff_turned_most = 0.766f;       // cos 40 degrees
constexpr float standoff_pass_clear = 300.0f;        // cm
constexpr float standoff_back_speed = 0.8f;          // m/s
constexpr float standoff_pass_speed = 1.5f;          // m/s
// Backing, a car behind the truck on its line is kept clear: a rig keeps it 25 m from the truck
// (the trailer's length and room), a truck alone 6.5 m from its rear axle (its overhang, half a
// car and a metre).
constexpr float standoff_behind = 2500.0f;    // cm
constexpr float standoff_rear_room = 650.0f;  // cm
// Boxed in by a car behind, the truck turns its nose towards its lane by turns: forwards with the
// wheels towards the lane until its position comes within 6 m of the waiting car along its
// heading (its nose, half the car and room), backwards with them the other way until the car
// behind is near, and passes the waiting car with its body's room once its line does.
constexpr float standoff_nose_room = 600.0f;  // cm
constexpr float standoff_least_turn = 20.0f;  // cm rolled: less is no way out
constexpr float standoff_beside = 220.0f;     // cm across its line: half the truck, half a car
constexpr float standoff_same_car = 400.0f;   // cm: the waiting car found again within
// A car that stands on the truck's path close ahead, come towards the truck across its heading,
// waits for the truck's nose in its way while the truck's way runs through the car: after 3 s the
// truck backs straight up to 8 m (towing 5) so that the car can pass, at most twice a drive.
constexpr float give_way_reach = 1500.0f;     // cm
constexpr float give_way_wait = 3.0f;         // s
constexpr float give_way_back_most = 800.0f;  // cm
constexpr int give_way_most = 2;
constexpr float give_way_across = 0.17f;  // sin 10 degrees: the car's line crosses the truck's
constexpr float steer_lock = 30.0f;       // degrees
// Setting off into a tight turn from a standstill (a dock's fork into its yard), the truck pivots
// about its rear axles and its tail, 8 m behind its position on both makes, swings out of its lane
// on the side away from the turn: a hauler turning right at full lock out of its lane's middle onto
// a 25-degree arc put its tail 1 m into the other lane within 2 s (its heading 13 degrees round)
// and wrecked a car passing it there at 13 m/s. It sets off only once no moving car's way in the
// next seconds (as in the look ahead) runs beside its body there: beyond the truck's side, up to
// the far lane's middle and some (half the truck, the swing, half a car).
constexpr float swing_turn_look = 800.0f;  // cm of path ahead whose turn counts
constexpr float swing_turn_least = 0.17f;  // sin 10 degrees: a gentler turn swings no tail out
constexpr float swing_start_speed = 0.5f;  // m/s: faster, the truck is on its way already
constexpr float swing_tail = 850.0f;       // cm from the truck's position to its tail, and room
constexpr float swing_reach = 450.0f;      // cm beside the truck's line on the outer side
constexpr float swing_along = 0.7f;        // cos 45 degrees: the car drives along the truck's line
// The keyboard's rates, for analog key values only: degrees per second away from the centre and
// back towards it at a held key of 1.
constexpr float analog_away = 25.0f, analog_back = 50.0f;

vec_t left_of(const vec_t& heading) { return {heading.z, 0.0f, -heading.x}; }

}  // namespace

driver_t::driver_t(path_t path, leg_t leg)
    : path_(std::move(path)), leg_(leg), turning_base_(leg.wheelbase) {}

void driver_t::place(float distance) {
  along_ = distance;
  piece_ = 0;
  while (piece_ + 2 < path_.size() && path_.along[piece_ + 1] <= distance) ++piece_;
}

bool driver_t::beside_end() const {
  return leg_.stop_at_end && path_.size() >= 2 && remaining() < leg_.stop_within &&
         end_gap_ > std::max(leg_.stop_within, beside_end_gap);
}

size_t driver_t::reach_end() const {
  size_t last = piece_ + 1;
  while (last + 1 < path_.size() && path_.along[last] < along_ + track_reach) ++last;
  return last;
}

void driver_t::track(const vec_t& point) {
  if (path_.size() < 2) return;
  if (!tracked_) {
    // The first place: the earliest piece nearly as near as the nearest (a line-up loop begun a
    // few metres off its start, where a back-up stopped short, ends close by: its end was the
    // nearest, and the truck drove straight there and stood across the trailer's line).
    tracked_ = true;
    const size_t last = std::min(piece_ + track_first_pieces, path_.size() - 1);
    size_t nearest = piece_;
    const float best =
        vec_dist(ground(point), path_.at(path_.project(point, piece_, last, nearest)));
    for (size_t k = piece_; k < last; ++k) {
      size_t one = k;
      if (vec_dist(ground(point), path_.at(path_.project(point, k, k + 1, one))) <=
          best + track_first_slack) {
        piece_ = k;
        along_ = path_.along[k];
        break;
      }
    }
  }
  const size_t first = piece_ > 2 ? piece_ - 2 : 0;
  along_ = path_.project(point, first, reach_end(), piece_);
  const vec_t on = path_.at(along_);
  off_path_ = vec_dist(ground(point), on);
  left_ = vec_dot(ground(point) - on, left_of(path_.heading_at(along_)));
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
    // Where the car stands, and where a moving car comes in the next seconds: the truck keeps
    // out of its lane before it comes (a car that finds the truck's nose in its lane stops in
    // front of it and waits for it, on the truck's way, for good).
    const vec_t way = ground_unit(o.direction);
    const bool moving = o.speed > traffic_moving;
    const float coming =
        moving ? std::min(traffic_coming + o.speed * traffic_coming_time, traffic_coming_max)
               : 0.0f;
    // Towing, as far as the long look (never shorter than `coming`).
    const float crossing =
        moving && towing_
            ? std::min(traffic_coming + o.speed * traffic_crossing_time, traffic_crossing_max)
            : coming;
    for (float ahead = 0.0f; ahead <= crossing; ahead += traffic_coming_step) {
      const vec_t at = ground(o.position) + way * ahead;
      size_t k = piece_;
      const float s = path_.project(at, piece_, last, k);
      if (s <= along_ + 100.0f || s >= path_.length()) continue;
      const vec_t on = path_.at(s);
      const float beside = vec_dist(at, on);
      if (beside > (ahead > 0.0f ? traffic_lane_half : traffic_beside)) continue;
      // A car standing across the path (waiting at a junction's stop point for the truck to
      // pass) is in the way only where its body reaches the truck's lane: its nose 4 m off the
      // path leaves room, and the truck waiting for it would wait for good.
      if (ahead == 0.0f && o.speed <= traffic_moving &&
          std::fabs(vec_dot(way, path_.heading_at(s))) < 0.7f &&
          body_beside(o, piece_, last) > traffic_lane_half)
        continue;
      const bool oncoming = vec_dot(way, path_.heading_at(s)) < -0.5f;
      // Where the truck runs now, which is its lane unless it stands off it: a car there is in
      // its way whichever way it heads. One coming the other way beside the lane is passed
      // while it drives with a lane's half of room; standing (it waits for the truck to go by),
      // with room for half the truck and half a car (the truck 0.7 m off its lane waited for a
      // car 2.46 m from its line, which waited for the truck).
      // The truck's body runs between its position and its nose, which swings out of a turn
      // (leaving a yard onto the road, its nose struck a car standing 2.5 m from the truck's line).
      const float lateral = vec_dot(at - on, left_of(path_.heading_at(s)));
      const float off_line = std::max(
          {0.0f, lateral - std::max(left_, nose_left_), std::min(left_, nose_left_) - lateral});
      const float line_half = o.speed > traffic_moving ? traffic_lane_half : standoff_beside;
      // So is one standing there whichever way it heads, its body beside the lane too (a wreck
      // beside the way out of a station's lot, planned round it, held the truck for good).
      const bool standing_beside = ahead == 0.0f && o.speed <= traffic_moving &&
                                   body_beside(o, piece_, last) > traffic_lane_half;
      if (beside > traffic_lane_half && off_line > line_half && (oncoming || standing_beside))
        continue;
      // Its way along the truck's lane (ahead of it, or coming towards it in it) is the car
      // itself: where it stands counts. Not so a car coming up from behind into a lane the truck
      // has yet to turn into: the truck pulling out in front of it was met at speed by it beside
      // its nose, and both stood for good.
      const bool along_the_way = std::fabs(vec_dot(way, path_.heading_at(s))) > 0.7f;
      if (ahead > 0.0f && along_the_way && !comes_up_behind(o, s)) continue;
      const float room = towing_ && ahead > 0.0f && !along_the_way ? traffic_crossing_room : 0.0f;
      if (ahead > coming && std::fabs(speed_) > traffic_crossing_standing &&
          s - along_ - room < std::max(traffic_crossing_committed,
                                       speed_ * speed_ / (2.0f * traffic_crossing_brake) * 100.0f))
        continue;
      if (s - along_ - room < nearest) {
        nearest = s - along_ - room;
        if (blocker) *blocker = &o;
      }
    }
    // A car standing before the nose: turning across a junction into a yard, the truck's front
    // corner ran into a car that had stopped on its curve in front of the nose, for the truck, with
    // its middle 2.8 m beside the path, which turned away from it.
    if (nose_known_ && !path_.reverse && o.speed <= traffic_moving) {
      const float before = before_nose(o);
      if (before < nearest) {
        nearest = before;
        if (blocker) *blocker = &o;
      }
    }
  }
  return nearest;
}

float driver_t::before_nose(const obstacle_t& car) const {
  float nearest = 1e30f;
  const vec_t way = ground_unit(car.direction);
  for (const float end : {-car.half_length, 0.0f, car.half_length}) {
    const vec_t d = ground(car.position) + way * end - nose_at_;
    const float ahead = vec_dot(d, nose_heading_);
    if (ahead > 0.0f && ahead < nose_look &&
        std::fabs(vec_dot(d, left_of(nose_heading_))) < nose_room + car.half_width)
      nearest = std::min(nearest, ahead + traffic_gap - nose_stop_short);
  }
  return nearest;
}

bool driver_t::comes_up_behind(const obstacle_t& car, float s) const {
  const vec_t heading = path_.heading_at(s);
  const vec_t on = path_.at(s);
  const vec_t here = path_.at(along_);
  const vec_t at = ground(car.position);
  // Going the path's way there, from behind the truck.
  if (vec_dot(ground_unit(car.direction), heading) < 0.7f) return false;
  if (vec_dot(at - here, heading) >= 0.0f) return false;
  // The truck is not yet in that lane: its line there lies more than half a lane beside it.
  if (std::fabs(vec_dot(here - on, left_of(heading))) <= traffic_lane_half) return false;
  // A car behind the truck on the truck's own way follows it.
  size_t k = 0;
  const float back = path_.project(at, 0, piece_ + 1, k);
  return back >= along_ || vec_dist(at, path_.at(back)) > traffic_lane_half;
}

float driver_t::body_beside(const obstacle_t& car, size_t first, size_t last) const {
  float nearest = 1e30f;
  const vec_t middle = ground(car.position), way = ground_unit(car.direction);
  for (const float end : {-car.half_length, 0.0f, car.half_length}) {
    const vec_t at = middle + way * end;
    size_t k = first;
    const float s = path_.project(at, first, last, k);
    const vec_t on = path_.at(s);
    nearest = std::min({nearest, vec_dist(at, on),
                        std::fabs(vec_dot(at - on, left_of(path_.heading_at(s))) - left_)});
  }
  return nearest;
}

void driver_t::learn_turning(const truck_view_t& truck) {
  const vec_t at = ground(truck.position);
  const vec_t heading = ground_unit(truck.forward);
  if (!turned_seen_) {
    turned_seen_ = true;
    turned_at_ = at;
    turned_heading_ = heading;
    return;
  }
  const float rolled = vec_dot(at - turned_at_, heading);
  if (std::fabs(rolled) < turn_measure) return;
  const float turned =
      std::atan2(vec_dot(heading, left_of(turned_heading_)), vec_dot(heading, turned_heading_));
  turned_at_ = at;
  turned_heading_ = heading;
  // Forwards only: backing, the trailer pushes the truck round.
  if (rolled < 0.0f || std::fabs(truck.steering) < turn_least_steering) return;
  const float curvature = turned / rolled;  // per cm, positive to the left
  if (curvature * truck.steering <= 0.0f) return;
  const float base = std::tan(std::fabs(truck.steering) / degrees) / std::fabs(curvature);
  turning_base_ += turn_learning * (std::clamp(base, turn_base_min, turn_base_max) - turning_base_);
}

float driver_t::wanted_steering(const truck_view_t& truck, const vec_t& point,
                                const vec_t& heading) const {
  const float speed = std::fabs(truck.speed) * 100.0f;
  const float look =
      path_.reverse ? std::clamp(speed * 0.72f, reverse_look_min, reverse_look_max)
                    : std::clamp(speed, std::min(leg_.lookahead_min, bend_look()), lookahead_max);
  const vec_t to = path_.at(along_ + look) - ground(point);
  const float alpha = std::atan2(vec_dot(to, left_of(heading)), vec_dot(to, heading));
  const float distance = std::max(vec_len(to), 1.0f);
  // Backwards the rear axle follows the path and the given wheelbase holds; forwards the one the
  // truck's turns showed.
  const float base = path_.reverse ? leg_.wheelbase : turning_base_;
  const float wanted = std::atan(2.0f * base * std::sin(alpha) / distance) * degrees;
  return path_.reverse ? -wanted : wanted;
}

float driver_t::bend_radius(float at) const {
  const float turned = std::acos(
      std::clamp(vec_dot(path_.heading_at(at), path_.heading_at(at + bend_span)), -1.0f, 1.0f));
  return turned > 1e-3f ? bend_span / turned : 1e30f;
}

float driver_t::bend_look() const {
  float tightest = 1e30f;
  for (float s = along_ - bend_behind; s < along_ + bend_window; s += bend_span)
    tightest = std::min(tightest, bend_radius(s));
  return std::max(bend_look_least, bend_look_share * tightest);
}

float driver_t::wanted_speed(const truck_view_t& truck, const std::vector<obstacle_t>& traffic) {
  float target = path_.reverse ? std::min(leg_.cruise, leg_.reverse_speed) : leg_.cruise;
  // The limits ahead, each reached by braking at the planned rate.
  for (size_t k = piece_; k < path_.size() && path_.along[k] - along_ < speed_window; ++k) {
    const float gap = std::max(path_.along[k] - along_, 0.0f) / 100.0f;
    float limit = path_.limit[k];
    if (truck.towing && !path_.reverse && limit > tow_tight_speed &&
        bend_radius(path_.along[k]) < tow_tight_radius)
      limit = tow_tight_speed;
    target = std::min(target, std::sqrt(limit * limit + 2.0f * leg_.decel * gap));
  }
  {
    // Backwards too: the cars behind the truck are in the way of its rear.
    const float gap = (clear_ahead(traffic, nullptr) - traffic_gap) / 100.0f;
    const float for_traffic = gap > 0.0f ? std::sqrt(2.0f * traffic_decel * gap) : 0.0f;
    held_ = held_ || for_traffic < held_speed;
    target = std::min(target, for_traffic);
  }
  // Waiting for a car to pass where the tail swings is waiting for traffic, however long the
  // stream in the other lane lasts: the truck is held, not idle.
  if (!path_.reverse && std::fabs(truck.speed) < swing_start_speed &&
      tail_swings_into(truck, traffic)) {
    target = 0.0f;
    held_ = true;
  }
  // Off the path (the truck does not turn as tight as the path bends): slower, as a player does
  // when a turn does not come round.
  if (off_path_ > off_path_slow)
    target =
        std::min(target, std::max(creep_speed, leg_.cruise - (off_path_ - off_path_slow) / 50.0f));
  // Heading the wrong way for the path: slow until it turns.
  const vec_t heading = path_.reverse ? truck.forward * -1.0f : truck.forward;
  const float error =
      std::acos(std::clamp(vec_dot(ground_unit(heading), path_.heading_at(along_)), -1.0f, 1.0f)) *
      degrees;
  target = std::min(target, std::max(turn_speed, leg_.cruise * (1.0f - error / 50.0f)));
  if (!leg_.stop_at_end) {
    if (remaining() < 100.0f) arrived_ = true;
    return target;
  }
  const vec_t point =
      path_.reverse ? truck.position - truck.forward * truck.rear_axle : truck.position;
  // The end's own distance counts only near the end along the path: a loop in a yard ends close
  // by where it began, and a truck passing by its end there stopped and was counted arrived.
  const float end_gap = remaining() < track_reach ? vec_dist(ground(point), path_.points.back())
                                                  : std::numeric_limits<float>::infinity();
  end_gap_ = end_gap;
  const float to_go = std::max(0.0f, std::min(remaining(), end_gap) - leg_.stop_within * 0.5f);
  target = std::min(target, std::sqrt(2.0f * leg_.decel * to_go / 100.0f));
  // Beside the end, rolling on does not bring the truck there: it stands (and the drive fails),
  // not arrived.
  if (beside_end()) return 0.0f;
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
void driver_t::pedals(const truck_view_t& truck, float target, bool reverse,
                      controls_t& out) const {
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
  held_ = false;
  towing_ = truck.towing;
  speed_ = truck.speed;
  if (path_.size() < 2) {
    arrived_ = std::fabs(truck.speed) < arrived_speed;
    pedals(truck, 0.0f, path_.reverse, out);
    return out;
  }
  const vec_t heading = ground_unit(path_.reverse ? truck.forward * -1.0f : truck.forward);
  const vec_t point =
      path_.reverse ? truck.position - truck.forward * truck.rear_axle : truck.position;
  track(point);
  nose_left_ = corner_left_ = left_;
  if (!path_.reverse) {
    const vec_t nose = ground(truck.position) + heading * truck_nose;
    nose_at_ = nose;
    nose_heading_ = heading;
    nose_known_ = true;
    size_t k = piece_;
    const size_t reach = reach_end();
    const float s = path_.project(nose, piece_, reach, k);
    nose_left_ = vec_dot(nose - path_.at(s), left_of(path_.heading_at(s)));
    // The front corner farther from the path.
    for (const float side : {1.0f, -1.0f}) {
      const vec_t corner = nose + left_of(heading) * (side * truck_half_width);
      const float c = path_.project(corner, piece_, reach, k);
      const float corner_left = vec_dot(corner - path_.at(c), left_of(path_.heading_at(c)));
      if (side > 0.0f || std::fabs(corner_left) > std::fabs(corner_left_))
        corner_left_ = corner_left;
    }
    learn_turning(truck);
    if (manoeuvre(truck, dt, traffic, out)) {
      held_ = true;
      return out;
    }
    // Counting the seconds before a standoff or a give-way: it stands for a car.
    held_ = standing_ > 0.0f || giving_ > 0.0f;
  }
  steer(wanted_steering(truck, point, heading), truck.steering, dt, out);
  pedals(truck, wanted_speed(truck, traffic), path_.reverse, out);
  return out;
}

bool driver_t::tail_swings_into(const truck_view_t& truck,
                                const std::vector<obstacle_t>& traffic) const {
  const vec_t forward = ground_unit(truck.forward);
  // The farthest the path's heading turns from the truck's over the next metres.
  float turn = 0.0f;
  for (float s = along_; s <= along_ + swing_turn_look && s <= path_.length(); s += bend_span) {
    const vec_t ahead = path_.heading_at(s);
    const float side = vec_dot(ahead, left_of(forward));
    const float away = vec_dot(ahead, forward) < 0.0f ? (side < 0.0f ? -1.0f : 1.0f) : side;
    if (std::fabs(away) > std::fabs(turn)) turn = away;
  }
  if (std::fabs(turn) < swing_turn_least) return false;
  // The tail swings out away from the turn.
  const vec_t outer = left_of(forward) * (turn > 0.0f ? -1.0f : 1.0f);
  const vec_t at = ground(truck.position);
  for (const obstacle_t& o : traffic) {
    if (o.speed <= traffic_moving) continue;
    const vec_t way = ground_unit(o.direction);
    if (std::fabs(vec_dot(way, forward)) < swing_along) continue;
    const float coming =
        std::min(traffic_coming + o.speed * traffic_coming_time, traffic_coming_max);
    for (float run = 0.0f; run <= coming; run += traffic_coming_step) {
      const vec_t d = ground(o.position) + way * run - at;
      const float along = vec_dot(d, forward), beside = vec_dot(d, outer);
      if (along > -swing_tail - o.half_length && along < truck_nose + o.half_length &&
          beside > truck_half_width && beside < swing_reach)
        return true;
    }
  }
  return false;
}

float driver_t::room_behind(const std::vector<obstacle_t>& traffic, const obstacle_t* except,
                            const truck_view_t& truck) const {
  const vec_t at = ground(truck.position);
  const vec_t forward = ground_unit(truck.forward);
  const float keep = truck.towing ? standoff_behind : truck.rear_axle + standoff_rear_room;
  float room = 1e30f;
  for (const obstacle_t& o : traffic) {
    if (&o == except) continue;
    const vec_t d = ground(o.position) - at;
    const float behind = -vec_dot(d, forward);
    if (behind > 0.0f && std::fabs(vec_dot(d, left_of(forward))) < standoff_beside)
      room = std::min(room, behind - keep);
  }
  return room;
}

bool driver_t::manoeuvre(const truck_view_t& truck, float dt,
                         const std::vector<obstacle_t>& traffic, controls_t& out) {
  const vec_t at = ground(truck.position);
  const vec_t forward = ground_unit(truck.forward);
  if (manoeuvre_ == manoeuvre_t::none) {
    const obstacle_t* blocker = nullptr;
    const float gap = clear_ahead(traffic, &blocker);
    // The car stands beside the truck's lane (in the lane the truck strayed into): in the lane
    // itself, going back to the lane is no way past it.
    bool beside = false;
    float blocker_along = along_;
    if (blocker) {
      size_t k = piece_;
      blocker_along = path_.project(ground(blocker->position), piece_, path_.size(), k);
      beside = vec_dist(ground(blocker->position), path_.at(blocker_along)) > traffic_lane_half;
    }
    const bool standoff =
        blocker && beside && blocker->speed < traffic_moving && gap < standoff_reach &&
        (std::fabs(corner_left_) > standoff_corner_out || std::fabs(left_) > standoff_off_lane) &&
        std::fabs(truck.speed) < 0.2f;
    standing_ = standoff ? standing_ + dt : 0.0f;
    // Only a car that comes towards the truck across its heading, or across its way where the
    // car stands (a car that came out of a side road into the lane the truck turns across meets
    // the truck nearly head on, across the way the truck turns onto), waits for the truck's nose
    // in its way, which backing takes out of it; one ahead in the lane, or head on along the
    // truck's line, is waited for.
    bool crossing = false;
    if (blocker) {
      const vec_t car_heading = ground_unit(blocker->direction);
      const auto across = [&](const vec_t& heading) {
        return std::fabs(vec_dot(car_heading, left_of(heading))) > give_way_across;
      };
      crossing = vec_dot(car_heading, at - ground(blocker->position)) > 0.0f &&
                 (across(forward) || across(path_.heading_at(blocker_along)));
    }
    // A car on the truck's way, or one whose body stands before the nose, wherever its middle
    // stands (a car that had stopped on its junction curve for the truck, nose to nose with it).
    const bool on_way = blocker && (!beside || before_nose(*blocker) < 1e29f) && crossing &&
                        blocker->speed < traffic_moving && gap < give_way_reach &&
                        std::fabs(truck.speed) < 0.2f && ways_given_ < give_way_most;
    giving_ = on_way ? giving_ + dt : 0.0f;
    if (giving_ >= give_way_wait) {
      giving_ = 0.0f;
      ++ways_given_;
      waiting_car_ = ground(blocker->position);
      backed_from_ = at;
      manoeuvre_ = manoeuvre_t::give_way;
      return give_way(truck, dt, traffic, out);
    }
    if (standing_ < standoff_wait) return false;
    standing_ = 0.0f;
    waiting_car_ = ground(blocker->position);
    // The lane lies away from the part that stands farther out of it.
    lane_side_ = (std::fabs(corner_left_) > standoff_corner_out ? corner_left_ : left_) > 0.0f
                     ? -1.0f
                     : 1.0f;
    backed_from_ = at;
    boxed_ = false;
    manoeuvre_ = manoeuvre_t::back;
  }
  if (manoeuvre_ == manoeuvre_t::give_way) return give_way(truck, dt, traffic, out);
  // The waiting car again (found near where it was last seen); once it is gone or behind the
  // truck, or the truck is back in its lane, the standoff is over and the path is driven as
  // before.
  const obstacle_t* car = nullptr;
  for (const obstacle_t& o : traffic)
    if (vec_dist(ground(o.position), waiting_car_) < standoff_same_car &&
        (!car || vec_dist(ground(o.position), waiting_car_) <
                     vec_dist(ground(car->position), waiting_car_)))
      car = &o;
  if (car) waiting_car_ = ground(car->position);
  const vec_t to_car = waiting_car_ - at;
  const float car_ahead = vec_dot(to_car, forward);
  const float car_towards_lane = vec_dot(to_car, left_of(forward)) * lane_side_;
  if (!car || car_ahead < -standoff_pass_clear ||
      (std::fabs(corner_left_) < standoff_corner_back &&
       std::fabs(left_) < standoff_off_lane * 0.5f)) {
    manoeuvre_ = manoeuvre_t::none;
    boxed_ = false;
    return false;
  }
  if (car->speed >= traffic_moving) {
    // The car drives on (the truck left its way): the truck stands and lets it by.
    pedals(truck, 0.0f, manoeuvre_ == manoeuvre_t::back, out);
    return true;
  }
  // The truck's way straight on passes the car on its lane's side; a little more room is asked
  // before it sets off than before it backs up again, so that it does not see-saw. Boxed in, the
  // room of the bodies side by side is enough.
  const float room = (boxed_ ? standoff_beside : standoff_pass_clear) +
                     (manoeuvre_ == manoeuvre_t::pass ? 0.0f : 50.0f);
  const bool passes = car_ahead < 0.0f || car_towards_lane < -room;

  if (manoeuvre_ == manoeuvre_t::turn) {
    if (passes) {
      manoeuvre_ = manoeuvre_t::pass;
    } else {
      // Forwards with the wheels towards the lane while the car leaves room ahead; then back again
      // (the truck rolled on, so the car behind leaves room again), or, when neither way gave
      // room, stand and wait as before.
      const float wheel = lane_side_ * steer_lock;
      if (car_ahead < standoff_nose_room) {
        const bool rolled = vec_dist(at, turned_from_) > standoff_least_turn;
        manoeuvre_ = rolled || vec_dist(at, backed_from_) > standoff_least_turn ? manoeuvre_t::back
                                                                                : manoeuvre_t::none;
        backed_from_ = at;
        pedals(truck, 0.0f, false, out);
        return true;
      }
      steer(wheel, truck.steering, dt, out);
      pedals(truck, std::fabs(wheel - truck.steering) < 3.0f ? standoff_back_speed : 0.0f, false,
             out);
      return true;
    }
  }

  if (manoeuvre_ == manoeuvre_t::back) {
    if (passes) {
      manoeuvre_ = manoeuvre_t::pass;
    } else {
      bool held = vec_dist(at, backed_from_) >
                  (truck.towing ? standoff_back_most_towing : standoff_back_most);
      // The nose turned far enough towards the lane: backing on turns it away from the car's side.
      const float towards = vec_dot(forward, left_of(path_.heading_at(along_))) * lane_side_;
      held = held ||
             (towards > 0.0f && vec_dot(forward, path_.heading_at(along_)) < standoff_turned_most);
      // Backing as far as a car behind the truck leaves room (it queues there for the truck, and
      // held by it for good the truck waited for the car ahead, which waited for the truck): then
      // the truck turns on forwards.
      if (!held && room_behind(traffic, car, truck) <= 0.0f) {
        boxed_ = true;
        manoeuvre_ = manoeuvre_t::turn;
        turned_from_ = at;
        pedals(truck, 0.0f, true, out);
        return true;
      }
      if (held) {
        // No room to turn out past the car: stand and wait for it, as before.
        manoeuvre_ = manoeuvre_t::none;
        pedals(truck, 0.0f, true, out);
        return true;
      }
      // Backing with the wheels away from the lane turns the nose towards it; the wheel is set
      // before the truck rolls.
      const float wheel = -lane_side_ * (truck.towing ? standoff_lock_towing : steer_lock);
      steer(wheel, truck.steering, dt, out);
      pedals(truck, std::fabs(wheel - truck.steering) < 3.0f ? standoff_back_speed : 0.0f, true,
             out);
      return true;
    }
  }
  // Passing: on towards the lane, never turning the nose back towards the car while it is ahead;
  // the car's lane sideways of the truck's line is clear, so the car is left out of the look ahead.
  if (!passes) {
    // The truck turned back towards the car before it was past: back up again.
    manoeuvre_ = manoeuvre_t::back;
    backed_from_ = at;
    pedals(truck, 0.0f, false, out);
    return true;
  }
  const vec_t point = truck.position;
  float wheel = wanted_steering(truck, point, forward);
  if (car_ahead > 0.0f && wheel * lane_side_ < 0.0f) wheel = 0.0f;
  steer(wheel, truck.steering, dt, out);
  // The wheel, still turned the other way from backing, is set before the truck rolls.
  if (car_ahead > 0.0f && (wheel - truck.steering) * lane_side_ > 5.0f) {
    pedals(truck, 0.0f, false, out);
    return true;
  }
  std::vector<obstacle_t> others;
  for (const obstacle_t& o : traffic)
    if (&o != car) others.push_back(o);
  pedals(truck, std::min(wanted_speed(truck, others), standoff_pass_speed), false, out);
  return true;
}

bool driver_t::give_way(const truck_view_t& truck, float dt, const std::vector<obstacle_t>& traffic,
                        controls_t& out) {
  const vec_t at = ground(truck.position);
  const vec_t forward = ground_unit(truck.forward);
  const obstacle_t* car = nullptr;
  for (const obstacle_t& o : traffic)
    if (vec_dist(ground(o.position), waiting_car_) < standoff_same_car &&
        (!car || vec_dist(ground(o.position), waiting_car_) <
                     vec_dist(ground(car->position), waiting_car_)))
      car = &o;
  // The car gone or behind the truck: the path is driven on.
  if (!car || vec_dot(ground(car->position) - at, forward) < 0.0f) {
    manoeuvre_ = manoeuvre_t::none;
    return false;
  }
  waiting_car_ = ground(car->position);
  steer(0.0f, truck.steering, dt, out);
  // The car drives on: the truck stands and lets it by.
  if (car->speed >= traffic_moving) {
    pedals(truck, 0.0f, true, out);
    return true;
  }
  bool held =
      vec_dist(at, backed_from_) > (truck.towing ? standoff_back_most_towing : give_way_back_most);
  held = held || room_behind(traffic, car, truck) <= 0.0f;
  if (held) {
    // As far back as it goes: it waits there for the car, as before.
    manoeuvre_ = manoeuvre_t::none;
    pedals(truck, 0.0f, true, out);
    return true;
  }
  pedals(truck, std::fabs(truck.steering) < 3.0f ? standoff_back_speed : 0.0f, true, out);
  return true;
}

}  // namespace testdrive
