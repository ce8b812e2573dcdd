/*
 * Plays the truck through key events, one frame at a time. In drive() each round looks at the
 * truck with view(), has a driver_t choose the controls, posts their changes through keyboard_t,
 * checks whether the drive is over and then runs one frame. run() alone advances frame_, which
 * numbers the recorded events and also gives view() the time between two looks. Events are
 * therefore posted before the frame that bears their number. The last driver is kept after the
 * drive, for its figures and for the next drive's start.
 */
#include "game/tests/drive/player.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/engine/bind.h"
#include "vehicles/tests/truck_probe.h"

namespace testdrive {

namespace {

// A truck that stands this long with a pedal held is stuck; one that stands this long with none
// held and no car holding it has nothing left to do (a driver that sets its wheel before it rolls
// stands some 2 s with the steering keys alone).
constexpr float stuck_seconds = 20.0f;
constexpr float idle_seconds = 4.0f;
constexpr float lost_off_path = 3000.0f;  // cm

}  // namespace

// The first binding that fits wins. Codes outside 1 to 255 are passed over, so an alias bound only
// to those counts as having no key.
int keyboard_t::key_of(const char* alias) {
  for (const host::binding_t& b : host::bindings())
    if (b.impulse && b.code > 0 && b.code < 256 && b.target == alias) return b.code;
  return -1;
}

void keyboard_t::set(const char* alias, float value, bool analog) {
  // An alias not seen before starts as let go and in key mode, so letting it go posts nothing.
  float& held = held_[alias];
  const bool was_analog = analog_[alias];
  // A key is either down or up: in key mode a value of 0.3 becomes a full press.
  if (!analog) value = value > 0.0f ? 1.0f : 0.0f;
  if (held == value && was_analog == analog) {
    // A key held whose press did not take (the game's input was not on yet, a window took it):
    // pressed again, as a player does when nothing happens.
    const host::impulse_t* i = host::impulse(host::impulse_by_alias(alias));
    if (analog || value == 0.0f || !i || i->value > 0.0f) return;
  }
  host::input_event_t e;
  if (analog || was_analog) {
    // Impulse values, and the value of an impulse held at a fraction taken back first.
    e.kind = host::input_event_t::kind_t::impulse;
    e.impulse = host::impulse_by_alias(alias);
    e.alias = alias;
    e.value = analog ? value : 0.0f;
    // `held` is not changed here, nor where no key is found below, so the next call with the same
    // value tries again instead of taking the press as done.
    if (e.impulse < 0) return;
    post(e);
    held = analog ? value : 0.0f;
    analog_[alias] = analog;
    // For an analog value, or for letting one go, the impulse event is enough. Going from 0.4
    // analog to a pressed key first posts the impulse at 0 here, then goes on to post the key
    // going down.
    if (analog || value == 0.0f) return;
  }
  const int key = key_of(alias);
  if (key < 0) {
    std::fprintf(stderr, "testdrive: no key is bound to %s\n", alias);
    return;
  }
  e = {};
  e.kind = host::input_event_t::kind_t::key;
  e.scan = static_cast<uint16_t>(key);
  e.down = value > 0.0f;
  post(e);
  held = value;
}

// Only the steering follows `analog`. The pedals go by key, so whatever the driver asks above 0 is
// a full press.
void keyboard_t::apply(const controls_t& c, bool analog) {
  set("im_forward", c.forward);
  set("im_backward", c.backward);
  set("im_left", c.left, analog);
  set("im_right", c.right, analog);
}

// Each alias is let go in the mode it was held in. set() finds it already in held_, so the map
// gains no entries while the loop walks it.
void keyboard_t::release() {
  for (auto& [alias, value] : held_)
    if (value != 0.0f) set(alias.c_str(), 0.0f, analog_[alias]);
}

std::vector<obstacle_t> traffic_obstacles(const traffic_core_t& traffic) {
  std::vector<obstacle_t> out;
  // `active` lists indices into `cars`, and only its first active_count entries count.
  for (int32_t a = 0; a < traffic.active_count; ++a) {
    const traffic_car_t& car = traffic.cars[traffic.active[a]];
    out.push_back({car.position, car.direction, car.speed, traffic.half_length(car),
                   traffic.half_width(car)});
  }
  return out;
}

// This takes the place of the post to the host, so the recorder itself must pass an event on if
// the session is to get it. The lambda reads frame_ at the time of each event and holds `this`, so
// the player must stay where it is in memory while it records.
void player_t::record(std::function<void(long, const host::input_event_t&)> recorder, long first) {
  recorder_ = std::move(recorder);
  frame_ = first;
  keyboard.post = [this](const host::input_event_t& e) { recorder_(frame_, e); };
}

// Each look moves the mark the next speed is measured from, so drive() looks once a round and
// shares the result. A truck must be set.
truck_view_t player_t::view() {
  truck_view_t v;
  truck_->get_position(v.position);
  quat_t q{};
  truck_->get_orientation(q);
  v.forward = ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
  // The move along the truck's heading over the time since the last look: 20 cm in one frame of
  // 0.02 s is 10 m/s, and backing gives a negative speed. The first look at a truck, or a second
  // one in the same frame, has no time to divide by and leaves the speed at its default.
  if (seen_ && frame_ > seen_frame_)
    v.speed = vec_dot(v.position - seen_at_, v.forward) / 100.0f /
              (dt_ * static_cast<float>(frame_ - seen_frame_));
  if (truck_probe::drive_state d; truck_probe::drive(truck_, d)) {
    v.steering = d.steering;
    v.gear = d.gear;
    v.rear_axle = d.rear_axle;
  }
  v.towing = truck_->has_trailer();
  seen_at_ = v.position;
  seen_frame_ = frame_;
  seen_ = true;
  return v;
}

void player_t::run(int frames) {
  vec_t before{};
  if (truck_) truck_->get_position(before);
  for (int n = 0; n < frames; ++n) {
    h_.run_frames(1);
    ++frame_;
    if (on_frame) on_frame();
    // Without a truck the frames still run and on_frame still hears them.
    if (!truck_) continue;
    // After the frame is counted, so a press of the lights key is posted under the next frame's
    // number.
    if (mind_lights) mind_headlights();
    vec_t after{};
    truck_->get_position(after);
    // Summed frame by frame, so 5 m forwards and 5 m back add up to 1000 cm, not 0.
    odometer_ += vec_dist(ground(after), ground(before));
    before = after;
  }
}

void player_t::press(const char* alias, int frames) {
  keyboard.set(alias, 1.0f);
  run(frames);
  keyboard.set(alias, 0.0f);
}

bool player_t::drive(const path_t& path, const leg_t& leg, int limit,
                     const std::function<void(const truck_view_t&)>& each,
                     const std::function<bool(const truck_view_t&)>& done) {
  // Read once per process: setting the variable after the first drive has no effect.
  static const bool trace = std::getenv("VK_DRIVE_TRACE") != nullptr;
  if (trace && !path.empty())
    std::fprintf(
        stderr, "drive %s %.0f cm from %.0f %.0f by %.0f %.0f to %.0f %.0f\n",
        path.reverse ? "backwards" : "forwards", static_cast<double>(path.length()),
        static_cast<double>(path.points.front().x), static_cast<double>(path.points.front().z),
        static_cast<double>(path.at(path.length() / 2).x),
        static_cast<double>(path.at(path.length() / 2).z),
        static_cast<double>(path.points.back().x), static_cast<double>(path.points.back().z));
  const std::shared_ptr<driver_t> before = last_;
  last_ = std::make_shared<driver_t>(path, leg);
  driver_t& d = *last_;
  // The turning base carries over from the drive before. set_truck() drops the last driver, so
  // another truck starts without it.
  if (before) d.set_turning_base(before->turning_base());
  // An old reason left here would be taken for this drive's own and hide a passed frame limit at
  // the end.
  failure_.clear();
  int stalled = 0;
  int idle = 0;
  int still = 0;
  bool stopping = false;
  for (int n = 0; n < limit; ++n) {
    const truck_view_t v = view();
    if (each) each(v);
    if (done && !stopping && done(v)) {
      // Returns at once with the keys still held as the last round left them, so the truck rolls
      // on until the caller drives again or lets go.
      if (!leg.stop_when_done) return true;
      stopping = true;
    }
    controls_t c;
    if (stopping) {
      // Stopped once it stood still a fifth of a second: a frame's jolt (the rig shoved at the
      // end of a hard stop) measured as a standstill let go of the brake at 12 km/h.
      still = std::fabs(v.speed) < 0.15f ? still + 1 : 0;
      if (still >= 10) {
        keyboard.release();
        return true;
      }
      // Brakes with the pedal against the motion. Below 0.15 m/s neither is pressed, or the truck
      // would set off the other way.
      if (std::fabs(v.speed) >= 0.15f) (v.speed > 0.0f ? c.backward : c.forward) = 1.0f;
    } else {
      // While stopping, the driver is no longer asked, so its figures stay as they were when
      // `done` held.
      c = d.step(v, dt_, traffic_ ? traffic_obstacles(*traffic_) : std::vector<obstacle_t>{});
    }
    if (trace && n % 25 == 0 && traffic_ && !path.reverse) {
      const std::vector<obstacle_t> cars = traffic_obstacles(*traffic_);
      const obstacle_t* blocker = nullptr;
      const float gap = d.clear_ahead(cars, &blocker);
      if (blocker)
        std::fprintf(
            stderr,
            "drive frame %ld: a car %.0f cm ahead at %.0f %.0f heading %.2f %.2f, %.0f cm/s\n",
            frame_, static_cast<double>(gap), static_cast<double>(blocker->position.x),
            static_cast<double>(blocker->position.z), static_cast<double>(blocker->direction.x),
            static_cast<double>(blocker->direction.z), static_cast<double>(blocker->speed));
    }
    if (trace && n % 25 == 0 && traffic_)
      std::fprintf(stderr, "drive frame %ld: the rig's points %.0f %.0f, %.0f %.0f, %.0f %.0f\n",
                   frame_, static_cast<double>(traffic_->player_points[0].x),
                   static_cast<double>(traffic_->player_points[0].z),
                   static_cast<double>(traffic_->player_points[1].x),
                   static_cast<double>(traffic_->player_points[1].z),
                   static_cast<double>(traffic_->player_points[2].x),
                   static_cast<double>(traffic_->player_points[2].z));
    if (trace && n % 25 == 0 && traffic_)
      for (int32_t a = 0; a < traffic_->active_count; ++a) {
        const int32_t slot = traffic_->active[a];
        const traffic_car_t& car = traffic_->cars[slot];
        if (vec_dist(ground(car.position), ground(v.position)) > 3000.0f) continue;
        std::fprintf(stderr,
                     "drive frame %ld: car %d at %.0f %.0f heading %.2f %.2f, %.0f cm/s, state %d "
                     "flags %d edge %d curve %d at %.0f\n",
                     frame_, slot, static_cast<double>(car.position.x),
                     static_cast<double>(car.position.z), static_cast<double>(car.direction.x),
                     static_cast<double>(car.direction.z), static_cast<double>(car.speed),
                     car.driver_state, car.flags, car.edge, car.curve,
                     static_cast<double>(car.distance));
      }
    if (trace && n % 25 == 0)
      std::fprintf(stderr,
                   "drive frame %ld at %.0f %.0f %.0f speed %.2f steer %.1f gear %d left %.0f off "
                   "%.0f keys %.2f %.2f %.2f %.2f\n",
                   frame_, static_cast<double>(v.position.x), static_cast<double>(v.position.y),
                   static_cast<double>(v.position.z), static_cast<double>(v.speed),
                   static_cast<double>(v.steering), v.gear, static_cast<double>(d.remaining()),
                   static_cast<double>(d.off_path()), static_cast<double>(c.forward),
                   static_cast<double>(c.backward), static_cast<double>(c.left),
                   static_cast<double>(c.right));
    keyboard.apply(c, leg.analog);
    if (d.arrived()) break;
    const bool standing = std::fabs(v.speed) < 0.05f;
    const bool pedal = c.forward > 0.0f || c.backward > 0.0f;
    // Any movement or a let-go pedal starts the count again. At 0.02 s a frame, 20 s is 1000
    // frames in a row.
    stalled = standing && pedal ? stalled + 1 : 0;
    if (stalled > static_cast<int>(stuck_seconds / dt_)) {
      fail_drive(d, v, "stuck: stood 20 s with a pedal held");
      break;
    }
    // Far off the path the driver is lost (backing under a hook from across the trailer's line,
    // a truck ran 189 m off before the frame limit).
    if (d.off_path() > lost_off_path) {
      fail_drive(d, v, "ran off the path");
      break;
    }
    // Standing with no pedal held and no car to wait for, the leg not done: the driver has
    // nothing left to do there (beside the path's end, which rolling on does not reach).
    idle = standing && !pedal && !d.held() && !stopping ? idle + 1 : 0;
    if (idle > static_cast<int>(idle_seconds / dt_)) {
      fail_drive(d, v, d.beside_end() ? "stood beside the path's end" : "stood with nothing to do");
      break;
    }
    run(1);
  }
  keyboard.release();
  // Only a loop that ran out comes here with no reason noted, since the other failures have set
  // failure_ before they break.
  if (!d.arrived() && failure_.empty()) fail_drive(d, view(), "the frame limit passed");
  return d.arrived();
}

// Distances are given in metres and the truck's place in the world's centimetres, to match the
// trace. A text longer than the buffer is cut off.
void player_t::fail_drive(const driver_t& d, const truck_view_t& v, const char* what) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%s (%.1f m from the end along the path, %.1f m off it; truck at %.0f %.0f, "
                "frame %ld)",
                what, static_cast<double>(d.remaining() / 100.0f),
                static_cast<double>(d.off_path() / 100.0f), static_cast<double>(v.position.x),
                static_cast<double>(v.position.z), frame_);
  failure_ = text;
  std::fprintf(stderr, "testdrive: a %s drive failed: %s\n",
               d.path().reverse ? "backwards" : "forwards", text);
}

// The reason stays until the next drive() clears it, so ask before driving again.
std::string drive_failure(const player_t& player, const std::string& what) {
  return player.last_failure().empty() ? what : what + ": " + player.last_failure();
}

}  // namespace testdrive
