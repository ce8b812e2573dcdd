// The test driver: each frame it sees the truck as a player does (where it stands and heads, how
// fast it rolls, where the steering wheel stands, which gear is in), and answers the driving
// controls for the next frame. It follows a path (path.h) forwards or backwards, keeps a speed
// below the path's limits and below what lets it stop short of the end and of a car in its way,
// and stops at the end.
//
// Steering is a pure pursuit: the wheel angle that would put the truck on an arc through a point
// some way ahead on the path (in reverse, the rear axle follows the path and the wheels turn the
// other way). The loop closes on what is measured: the wheel is turned towards that angle from
// where it stands, the arc a wheel angle gives is learnt from how the truck's heading turns as it
// rolls (a rig with a trailer turns far wider than its wheelbase says, and ran wide of its lane
// in every bend), and the speed is held by throttle and brake against the speed measured from the
// truck's moves, so the driver needs no figure of the truck's tuning.
//
// Stood off its lane, or with its nose off it (a front corner in the next lane), with a car
// waiting in front of it (the rig swung wide in a turn and the car waits for it to leave its
// lane), it does what a player does: backs up a few metres with the wheels turned so that the
// nose points back towards its lane, until its way forwards passes beside the car, then creeps
// past the car into its lane. With keys (the default)
// each control is pressed or let go, as a keyboard player does; analog values (for tests of
// analog input) press the steering keys just enough to reach the angle at the keyboard's rates.
//
// Units: centimetres, seconds, speeds in m/s, angles in degrees (steering positive to the left).
#pragma once
#include <cstddef>
#include <vector>

#include "engine/math.h"
#include "game/tests/drive/path.h"

namespace testdrive {

// What the driver sees of the truck this frame.
struct truck_view_t {
  vec_t position{};
  vec_t forward{};         // unit, on the ground
  float rear_axle = 0.0f;  // cm behind the position
  float speed = 0.0f;      // along forward, negative while rolling backwards
  float steering = 0.0f;
  int gear = -1;        // -1 neutral, 0 reverse, 1 and up forward
  bool towing = false;  // a trailer is coupled
};

// The driving controls for the next frame, each 0 (let go) to 1 (held).
struct controls_t {
  float forward = 0.0f;
  float backward = 0.0f;
  float left = 0.0f;
  float right = 0.0f;
  bool operator==(const controls_t&) const = default;
};

// A car of the traffic as the driver sees it.
struct obstacle_t {
  vec_t position{};
  vec_t direction{};           // of travel; zero when unknown
  float speed = 0.0f;          // cm/s
  float half_length = 250.0f;  // cm from its middle to its nose or tail (a lorry's 4 m)
  float half_width = 90.0f;    // cm
};

// How a path is driven.
struct leg_t {
  float cruise = 12.0f;           // m/s at most
  bool stop_at_end = true;        // false: the path runs on into another one
  bool stop_when_done = true;     // false: a drive's `done` ends it at speed, for the next drive
  float stop_within = 150.0f;     // cm from the end where a stop counts as arrived
  float decel = 1.2f;             // m/s^2 planned for slowing down
  float lateral = 1.5f;           // m/s^2 sideways in bends
  float reverse_speed = 1.6f;     // m/s at most backwards
  float lookahead_min = 1200.0f;  // cm: nearer aims steer sharper (yards), farther ones calmer
  float wheelbase = 420.0f;       // cm: the arc through the aim, until the truck's turns tell
  bool analog = false;            // steering keys held at fractions instead of pressed or let go
};

class driver_t {
 public:
  driver_t(path_t path, leg_t leg);

  // The controls for the next frame; `traffic` are the cars near the truck (legs keep
  // clear of them).
  controls_t step(const truck_view_t& truck, float dt, const std::vector<obstacle_t>& traffic = {});

  bool arrived() const { return arrived_; }
  // True when a car of the traffic held the truck at the last step: its speed cut to a stand
  // for a car ahead or behind, a standoff or a give-way counted or under way.
  bool held() const { return held_; }
  // The truck stands beside the path's end: at most `stop_within` along the path from it, but
  // farther than that beside it, so that rolling on does not bring it there.
  bool beside_end() const;
  // The wheelbase the truck's turns showed so far (cm): the arc a wheel angle gives, as
  // tan(angle) / curvature.
  float turning_base() const { return turning_base_; }
  // Starts from what an earlier drive of the same truck learnt.
  void set_turning_base(float base) { turning_base_ = base; }
  // True while it backs out of a standoff or creeps past the car it stood before.
  bool manoeuvring() const { return manoeuvre_ != manoeuvre_t::none; }
  // Along the path from the start to the truck's projection, and from it to the end (cm).
  float along() const { return along_; }
  float remaining() const { return path_.length() - along_; }
  // The truck's (in reverse: the rear axle's) distance from the path at the last step.
  float off_path() const { return off_path_; }
  const path_t& path() const { return path_; }
  const leg_t& leg() const { return leg_; }

  // The distance along the path from the truck to the nearest car in its way (in its lane or on
  // the line the truck runs when it stands off its lane, or beside it and not coming the other
  // way: crossing, merging), 1e30 when none within 250 m; `blocker` gets that car (null when none).
  float clear_ahead(const std::vector<obstacle_t>& traffic, const obstacle_t** blocker) const;
  // Places the truck's projection on the path at `distance` (for tests of the look ahead).
  void place(float distance);

 private:
  // back: backs out of a standoff; turn: boxed in by a car behind, forwards with the wheels
  // towards the lane; pass: creeps past the waiting car; give_way: backs for a car across its way.
  enum class manoeuvre_t { none, back, turn, pass, give_way };

  void track(const vec_t& point);
  // One past the last piece within the tracking reach ahead of the truck's place.
  size_t reach_end() const;
  void learn_turning(const truck_view_t& truck);
  // Whether a car whose way meets the path at `s` going the path's way there comes up from
  // behind the truck into a lane the truck has yet to turn into.
  bool comes_up_behind(const obstacle_t& car, float s) const;
  // How near a car's body (its nose, middle and tail along `way`) comes to the path or to the
  // line the truck runs, over pieces [first, last).
  float body_beside(const obstacle_t& car, size_t first, size_t last) const;
  // What clear_ahead counts for a standing car whose body lies before the truck's nose within
  // its width (the nose as at the last step forwards): none (1e30) where it does not.
  float before_nose(const obstacle_t& car) const;
  // The radius of the path's bend over the 2 m from `at` on (cm, 1e30 straight).
  float bend_radius(float at) const;
  // The nearest aim ahead that keeps the truck on the bend ahead of it (cm).
  float bend_look() const;
  float wanted_steering(const truck_view_t& truck, const vec_t& point, const vec_t& heading) const;
  float wanted_speed(const truck_view_t& truck, const std::vector<obstacle_t>& traffic);
  void steer(float wanted, float steering, float dt, controls_t& out) const;
  void pedals(const truck_view_t& truck, float target, bool reverse, controls_t& out) const;
  // Whether a moving car passes beside the truck, on the side away from a tight turn the path
  // takes from where the truck stands, where the truck's tail swings out as it sets off.
  bool tail_swings_into(const truck_view_t& truck, const std::vector<obstacle_t>& traffic) const;
  // How far the truck may back before it comes too near a car other than `except` that stands
  // or drives behind it on its line (the rig's length and room kept); negative once it is too
  // near, 1e30 when none is.
  float room_behind(const std::vector<obstacle_t>& traffic, const obstacle_t* except,
                    const truck_view_t& truck) const;
  // The standoff manoeuvre: true when it drove this frame (`out` set).
  bool manoeuvre(const truck_view_t& truck, float dt, const std::vector<obstacle_t>& traffic,
                 controls_t& out);
  // Backs along its heading to give way to a car that stands on the path waiting for the truck.
  bool give_way(const truck_view_t& truck, float dt, const std::vector<obstacle_t>& traffic,
                controls_t& out);

  path_t path_;
  leg_t leg_;
  size_t piece_ = 0;
  float along_ = 0.0f;
  float off_path_ = 0.0f;
  float left_ = 0.0f;         // the point's distance left of the path at the last step (cm)
  float nose_left_ = 0.0f;    // the truck's nose's, forwards (cm)
  float corner_left_ = 0.0f;  // its front corner's farther from the path, forwards (cm)
  vec_t nose_at_{};           // the truck's nose and heading at the last step forwards
  vec_t nose_heading_{};
  bool nose_known_ = false;
  bool towing_ = false;  // the truck had a trailer coupled at the last step
  float speed_ = 0.0f;   // m/s, its speed then
  bool arrived_ = false;
  bool held_ = false;
  float end_gap_ = 1e30f;  // the truck's (in reverse: the rear axle's) distance from the end (cm)
  bool tracked_ = false;   // the truck's place was found once
  // The turns learnt: where the truck stood and headed when last measured.
  float turning_base_;
  bool turned_seen_ = false;
  vec_t turned_at_{}, turned_heading_{};
  // The standoff: how long it has stood off its lane before a waiting car, the car, and where
  // the back-up began.
  manoeuvre_t manoeuvre_ = manoeuvre_t::none;
  float standing_ = 0.0f;
  float giving_ = 0.0f;  // s stood before a car that waits on the path
  int ways_given_ = 0;   // give-way back-ups on this drive
  vec_t waiting_car_{};
  vec_t backed_from_{};
  vec_t turned_from_{};     // where the last turn forwards began
  bool boxed_ = false;      // a car behind cut a back-up short on this standoff
  float lane_side_ = 0.0f;  // +1: the lane is left of the truck, -1: right
};

}  // namespace testdrive
