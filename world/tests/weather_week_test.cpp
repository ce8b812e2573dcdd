// A whole game week of tavenor's weather with the shipped data: the rain comes and goes as the
// weather rolls it, is drawn where the camera looks whenever it falls, and is heard: its sound
// plays in the mix while it rains and is gone in the clear spells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "frame/bridge.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_render.h"
#include "host/engine/snd_host.h"
#include "host/testkit/testkit.h"
#include "world/environment.h"
#include "world/rain_snow.h"

namespace {

template <typename T>
T* entity_as(c_item_t* item) {
  return item ? dynamic_cast<T*>(static_cast<entity_t*>(item->object)) : nullptr;
}

// The level (RMS, 0..1) of both channels of what the mixer plays over the next `seconds`.
float mix_level(double seconds) {
  std::vector<int16_t> out;
  host::snd_mix(seconds, 11025, out);
  if (out.empty()) return 0.0f;
  double sum = 0.0;
  for (const int16_t v : out) sum += static_cast<double>(v) * v;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(out.size())) / 32768.0);
}

class weather_week : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(h.start(), 0); }
  void TearDown() override {
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "module objects left at the end";
  }
  host::test_host h;
};

TEST_F(weather_week, rain_falls_and_clears_within_a_week_drawn_and_heard) {
  // Without traffic nothing else sounds while the truck stands: what the mix holds is the rain.
  h.cvar("g_traffic", "0");
  h.keep_draw_records(2);
  ASSERT_EQ(h.exec("map tavenor"), 1);
  game_bridge_t* bridge = current_bridge();
  ASSERT_NE(bridge, nullptr);
  auto* env = entity_as<environment_e>(bridge->environment);
  ASSERT_NE(env, nullptr);
  auto* rain = entity_as<env_rain_e>(env->rain);
  ASSERT_NE(rain, nullptr);
  ASSERT_NE(rain->sound, nullptr) << "/scripts/game/rain.esc names its sound";

  // A game week is 604,800 s at 80 times the real time: 7,560 frames of one second.
  constexpr int week_frames = 604800 / 80;
  h.frame_time(1.0);
  int raining = 0, drawn = 0, heard = 0, clear = 0, unheard_run = 0, longest_unheard = 0;
  float loud = -1.0f, quiet = -1.0f;
  for (int frame = 0; frame < week_frames; ++frame) {
    h.run_frames(1);
    const bool falls = env->weather.raining || env->weather.rain_fading;
    const int frame_drawn = host::gfx_frames().frames_begun;
    const bool on_screen =
        !host::render_records(frame_drawn, host::draw_kind::cache, "/shaders/effects/rain.shd")
             .empty();
    const bool sounding = eng::snd_playing(rain->sound) && rain->volume > 0.0f;
    raining += falls ? 1 : 0;
    clear += falls ? 0 : 1;
    drawn += on_screen ? 1 : 0;
    heard += sounding ? 1 : 0;
    unheard_run = on_screen && !sounding ? unheard_run + 1 : 0;
    longest_unheard = std::max(longest_unheard, unheard_run);
    if (loud < 0.0f && on_screen && rain->volume > 0.4f) loud = mix_level(0.5);
    if (quiet < 0.0f && !falls && !eng::snd_playing(rain->sound) && frame > 10)
      quiet = mix_level(0.5);
  }
  EXPECT_GT(raining, 0) << "no rain in a week";
  EXPECT_GT(clear, 0) << "no clear spell in a week";
  EXPECT_GT(drawn, 0) << "the rain is never drawn";
  EXPECT_GT(heard, 0) << "the rain is never heard";
  // Drawn rain is heard but for the one second (frame) in which a new shower's sound starts from
  // silence.
  EXPECT_LE(longest_unheard, 1) << "rain drawn for seconds without its sound";
  ASSERT_GE(loud, 0.0f) << "never a heavy shower to listen to";
  EXPECT_GT(loud, 0.02f) << "the rain is not in the mix";
  if (quiet >= 0.0f) {
    EXPECT_LT(quiet, 0.002f) << "sound in a clear spell";
  }
}

}  // namespace
