// The player at the keyboard for session tests of the freight run: it drives the player's truck
// along ground paths through the driving impulses only (autopilot.h), presses the coupling and
// uncoupling keys' impulses, and tells an optional recorder every impulse value it changes with
// the frame it changed in, so that a run can be written out as an input timeline (the recorder
// then delivers the impulse itself, the way a replay of that timeline will).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "frame/neighbours.h"
#include "game/tests/autopilot.h"
#include "host/engine/bind.h"
#include "host/testkit/testkit.h"
#include "vehicles/tests/truck_probe.h"

namespace autopilot {

class freight_driver {
 public:
  // recorder(frame, alias, value): called for each impulse change; frame counts the frames run
  // through this driver's run() plus the offset given.
  using recorder_t = std::function<void(long, const char*, float)>;

  freight_driver(host::test_host& h, player_truck_services_t* truck, float dt = 0.02f)
      : h_(h), truck_(truck), dt_(dt) {}

  void record(recorder_t r, long first_frame) {
    recorder_ = std::move(r);
    frame_ = first_frame;
  }
  long frame() const { return frame_; }
  void set_truck(player_truck_services_t* truck) {
    truck_ = truck;
    have_last_ = false;
  }

  truck_view view() {
    truck_view v;
    truck_->get_position(v.position);
    quat_t q{};
    truck_->get_orientation(q);
    v.forward = quat_rotate(q, {0.0f, 0.0f, -1.0f});
    if (have_last_) v.speed = vec_dot(v.position - last_, v.forward) / 100.0f / dt_;
    if (truck_probe::drive_state d; truck_probe::drive(truck_, d)) {
      v.steering = d.steering;
      v.gear = d.gear;
      v.rear_axle = d.rear_axle;
    }
    last_ = v.position;
    have_last_ = true;
    return v;
  }

  void run(int frames) {
    for (int n = 0; n < frames; ++n) {
      h_.run_frames(1);
      ++frame_;
    }
  }

  void set(const char* alias, float value) {
    const int number = host::impulse_by_alias(alias);
    if (number < 0) return;
    float& held = held_[alias];
    if (held == value) return;
    held = value;
    if (recorder_)
      recorder_(frame_, alias, value);
    else
      h_.impulse(number, value);
  }

  void apply(const keys& k) {
    set("im_forward", k.forward);
    set("im_backward", k.backward);
    set("im_left", k.left);
    set("im_right", k.right);
  }

  // Holds an impulse for a few frames and lets go (a key press).
  void press(const char* alias, int frames = 5) {
    set(alias, 1.0f);
    run(frames);
    set(alias, 0.0f);
  }

  // Drives a leg; true when the truck stopped at its end within `limit` frames. The keys are let
  // go at the end either way.
  bool drive(leg l, int limit, const std::function<void(const truck_view&)>& each = {}) {
    static const bool trace = std::getenv("VK_AUTOPILOT_TRACE") != nullptr;
    if (trace) {
      std::fprintf(stderr, "autopilot leg%s:", l.reverse ? " in reverse" : "");
      for (const vec_t& p : l.path)
        std::fprintf(stderr, " (%.0f %.0f)", static_cast<double>(p.x), static_cast<double>(p.z));
      std::fprintf(stderr, "\n");
    }
    driver d(std::move(l));
    int stalled = 0;
    for (int n = 0; n < limit; ++n) {
      const truck_view v = view();
      if (each) each(v);
      const keys k = d.step(v, dt_);
      if (trace && n % 25 == 0)
        std::fprintf(stderr,
                     "autopilot frame %ld at %.0f %.0f %.0f speed %.2f steer %.1f gear %d left %.0f"
                     " keys %.2f %.2f %.2f %.2f\n",
                     frame_, static_cast<double>(v.position.x), static_cast<double>(v.position.y),
                     static_cast<double>(v.position.z), static_cast<double>(v.speed),
                     static_cast<double>(v.steering), v.gear, static_cast<double>(d.remaining()),
                     static_cast<double>(k.forward), static_cast<double>(k.backward),
                     static_cast<double>(k.left), static_cast<double>(k.right));
      apply(k);
      if (d.arrived()) break;
      // A truck that stands still with a pedal held for 20 s is stuck.
      stalled = std::fabs(v.speed) < 0.05f && (k.forward > 0.0f || k.backward > 0.0f) ? stalled + 1 : 0;
      if (stalled > 1000) break;
      run(1);
    }
    apply({});
    return d.arrived();
  }

 private:
  host::test_host& h_;
  player_truck_services_t* truck_;
  float dt_;
  vec_t last_{};
  bool have_last_ = false;
  long frame_ = 0;
  recorder_t recorder_;
  std::map<std::string, float> held_;
};

}  // namespace autopilot
