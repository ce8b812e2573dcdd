// The test driver's headlights through a game night: the police fine a truck that drives without
// headlights between 23:00 and 4:00 of the game's clock, and a career's jobs run through several
// nights a week. The driver switches them on by their key before the night begins and off by it
// after the night; the truck's own night rule (the offence it reports) never finds them off.
#include <gtest/gtest.h>

#include <cstdio>

#include "game/tests/drive/player.h"
#include "vehicles/tests/rig_ground.h"
#include "vehicles/tests/truck_probe.h"

namespace {

constexpr float game_hour = 3600.0f;  // clock seconds
constexpr float clock_rate = 80.0f;   // clock seconds a second of the world's time
constexpr float frame_time = 0.02f;   // s
constexpr int settle_frames = 100;    // 2 s for a key press to take and be seen

class headlights : public vehicle_test::rig_ground {};

// Through the hours either side of the night's start and of its end, the truck driving along the
// ground: on by the key as the night comes (and a second press once it is on does nothing), at
// no frame of the night off, and off by the key once the day has come.
TEST_F(headlights, the_driver_switches_them_on_for_the_night_and_off_after_it) {
  ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 20000.0f}));
  testdrive::player_t player(h, truck);
  const int lights_key = testdrive::keyboard_t::key_of("im_lights");
  ASSERT_GT(lights_key, 0) << "the game binds a key to the lights";
  int presses = 0;
  player.keyboard.post = [&](const host::input_event_t& e) {
    if (e.kind == host::input_event_t::kind_t::key && e.scan == lights_key && e.down) ++presses;
    host::input_event_post(e);
  };
  struct span_t {
    const char* what;
    float from;     // clock hour the span starts at
    float hours;    // how long it runs
    bool on_after;  // the lights at its end
  };
  const span_t spans[] = {
      {"the evening into the night", 21.9f, 1.3f, true},
      {"the night's end into the morning", 3.9f, 1.3f, false},
  };
  for (const span_t& s : spans) {
    ctrl->clock().set(s.from * game_hour);
    const int frames = static_cast<int>(s.hours * game_hour / clock_rate / frame_time);
    int dark_without = 0, first_dark = -1;
    bool on = false;
    int hour = 0;
    for (int n = 0; n < frames; ++n) {
      // A slow pace straight ahead, and back, so the truck stays on the ground.
      player.keyboard.set((n / 1000) % 2 ? "im_backward" : "im_forward", n % 50 < 10 ? 1.0f : 0.0f);
      player.run(1);
      ASSERT_TRUE(truck_probe::headlights(truck, on, hour));
      if (headlight_hours(hour) && !on && ++dark_without == 1) first_dark = hour;
    }
    player.keyboard.release();
    player.run(settle_frames);
    ASSERT_TRUE(truck_probe::headlights(truck, on, hour));
    EXPECT_EQ(dark_without, 0) << s.what
                               << ": frames of the night without headlights, the first at "
                               << first_dark << ":00";
    EXPECT_EQ(on, s.on_after) << s.what << ", at " << hour << ":00";
    std::printf("%s: headlights %s at %d:00, %d frames of the night without them\n", s.what,
                on ? "on" : "off", hour, dark_without);
  }
  EXPECT_EQ(presses, 2) << "one press of the lights key on, one off";
}

}  // namespace
