// The headlights as a player minds them: the police fine a truck that drives without them in the
// night hours of the game's clock, so the player presses the lights key in the hour before the
// night begins and presses it again once the night is over. The key toggles the lights, and a
// press that does not take (the switch keys share a debounce timer) is repeated.
#include "game/tests/drive/player.h"
#include "vehicles/tests/truck_probe.h"

namespace testdrive {

namespace {
// The lights are wanted from an hour before the night (a game hour is some 45 s of the world's
// time, so the press has long taken when the night begins) until it ends.
bool lights_wanted(int hour) { return headlight_hours(hour) || headlight_hours(hour + 1); }

constexpr int press_frames = 5;    // the key held 0.1 s: less than the switch keys' debounce
constexpr int settle_frames = 25;  // then half a second before the lights are looked at again
}  // namespace

void player_t::mind_headlights() {
  if (lights_held_ > 0) {
    if (--lights_held_ == 0) {
      keyboard.set("im_lights", 0.0f);
      lights_wait_ = settle_frames;
    }
    return;
  }
  if (lights_wait_ > 0) {
    --lights_wait_;
    return;
  }
  bool on = false;
  int hour = 0;
  if (!truck_probe::headlights(truck_, on, hour) || on == lights_wanted(hour)) return;
  keyboard.set("im_lights", 1.0f);
  lights_held_ = press_frames;
}

}  // namespace testdrive
