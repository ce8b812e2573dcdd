// The player at the keyboard in a session: it sees the player's truck (driver.h's view of it),
// runs the session's frames, and presses the keys bound to the driving actions as input events
// of the host's input queue, the way gamehost replays a timeline's key lines; a key that a window
// does not take reaches its binding. Analog values (impulse values) go the same way for tests of
// analog input. A recorder hears every event with the frame it was posted before, so that a run
// can be written out as a timeline.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/services/player_truck.h"
#include "game/tests/drive/driver.h"
#include "game/tests/drive/path.h"
#include "host/shared/input_script.h"
#include "host/testkit/testkit.h"
#include "vehicles/tests/traffic_internals.h"

namespace testdrive {

// The keyboard: holds and lets go the keys bound to impulse aliases.
class keyboard_t {
 public:
  // post(event) hands an event to the host; a recorder replaces it to write the event as well.
  using post_t = std::function<void(const host::input_event_t&)>;

  // The keyboard key bound to an alias (by "bindimp"), -1 when none is.
  static int key_of(const char* alias);

  // Holds (value > 0) or lets go the control of `alias`: in key mode its bound key goes down or
  // up; with `analog`, the impulse takes the value. Only changes are posted, and the press of a
  // held key that did not take.
  void set(const char* alias, float value, bool analog = false);
  void apply(const controls_t& c, bool analog);
  // Lets go of everything held.
  void release();

  post_t post = host::input_event_post;

 private:
  std::map<std::string, float> held_;
  std::map<std::string, bool> analog_;
};

// The cars of the traffic in play, as obstacles.
std::vector<obstacle_t> traffic_obstacles(const traffic_core_t& traffic);

class player_t {
 public:
  player_t(host::test_host& h, player_truck_services_t* truck, float dt = 0.02f)
      : h_(h), truck_(truck), dt_(dt) {}

  void set_truck(player_truck_services_t* truck) {
    truck_ = truck;
    seen_ = false;
    last_.reset();
  }
  // The cars the truck keeps clear of, forwards and backwards (none without).
  void set_traffic(const traffic_core_t* traffic) { traffic_ = traffic; }
  // The recorder hears each event with the frame it is posted before; frames count from `first`.
  void record(std::function<void(long, const host::input_event_t&)> recorder, long first);
  long frame() const { return frame_; }
  // The ground distance the truck has moved over the frames run (cm).
  float odometer() const { return odometer_; }

  // What the driver sees now (the speed from the moves since the last look).
  truck_view_t view();
  void run(int frames);
  // Presses the key bound to `alias` for a few frames and lets it go.
  void press(const char* alias, int frames = 5);

  // Drives the path to its end: true when it got there within `limit` frames. `each` hears the
  // view of every frame; `done` (optional) ends the drive early, with a stop, when it holds. A
  // truck that stands 20 s with a pedal held is stuck: false; so is one that stands 4 s with no
  // pedal held and no car of the traffic holding it (beside the path's end, where rolling on does
  // not bring it), and one 30 m off the path. Everything is let go at the end.
  bool drive(const path_t& path, const leg_t& leg, int limit,
             const std::function<void(const truck_view_t&)>& each = {},
             const std::function<bool(const truck_view_t&)>& done = {});
  // The last drive's driver (for its figures).
  const driver_t* last_driver() const { return last_.get(); }
  // Why the last drive failed (empty when it arrived or ended by `done`); also written to stderr.
  const std::string& last_failure() const { return failure_; }

  keyboard_t keyboard;
  // Hears every frame run, after it ran (optional).
  std::function<void()> on_frame;
  // The headlights are minded as a player minds them (lights.cpp): on by their key before the
  // game's clock enters the night when the police want them, off by it after the night.
  bool mind_lights = true;

 private:
  host::test_host& h_;
  player_truck_services_t* truck_;
  const traffic_core_t* traffic_ = nullptr;
  float dt_;
  long frame_ = 0;
  long seen_frame_ = 0;
  vec_t seen_at_{};
  bool seen_ = false;
  float odometer_ = 0.0f;
  std::function<void(long, const host::input_event_t&)> recorder_;
  std::shared_ptr<driver_t> last_;
  void mind_headlights();
  void fail_drive(const driver_t& d, const truck_view_t& v, const char* what);
  std::string failure_;
  int lights_held_ = 0;  // frames the lights key is still held
  int lights_wait_ = 0;  // frames before the lights are looked at again
};

// What went wrong, and why the driver gave up the last drive (player_t::last_failure: stood 4 s
// without a pedal, ran off the path, ...): "what: why", or `what` alone when it did not say.
std::string drive_failure(const player_t& player, const std::string& what);

}  // namespace testdrive
