// The weather with scripted random numbers: the climate zones, the rolls, the drift, the steps,
// the fades, the truck's amounts and levels, and the save section byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "host/testkit/testkit.h"
#include "world/weather.h"

namespace {

// Random numbers from a script (then `rest`); what the weather switches and sets, recorded.
class script_sink_t final : public weather_sink_t {
 public:
  // With no script each draw gives `rest`, which suits the cases that are not about a roll.
  explicit script_sink_t(std::initializer_list<float> script = {}) : randoms(script) {}
  // Numbers leave in the order the weather asks for them, so a script must list them in the order
  // of the roll: drift, rain, snow if there is no rain, third flag.
  float random() override {
    if (randoms.empty()) return rest;
    const float r = randoms.front();
    randoms.pop_front();
    return r;
  }
  void set_rain_active(bool on) override { rain_active.push_back(on); }
  void set_snow_active(bool on) override { snow_active.push_back(on); }
  void set_rain_intensity(float v) override { rain_intensity.push_back(v); }
  void set_snow_intensity(float v) override { snow_intensity.push_back(v); }
  void set_truck_amount(float amount) override { amounts.push_back(amount); }

  // The script is used up as it is read, so what is left shows how many numbers were not drawn.
  // The vectors below keep each call in order: their size counts the calls and back() is the
  // latest value.
  std::deque<float> randoms;
  float rest = 0.99f;  // no rain, no snow, no third flag, drift upwards
  std::vector<bool> rain_active, snow_active;
  std::vector<float> rain_intensity, snow_intensity, amounts;
};

// A weather that rolled long ago and stepped just now: a frame changes only what a case sets up.
weather_state_t settled() {
  weather_state_t w;
  w.weather_timer = 0.0f;
  w.step_timer = 0.0f;
  return w;
}

// One frame does both the roll and an intensity step. Since rain is chosen, snow is not asked for,
// and the third number goes to the third flag.
TEST(weather, starts_with_its_timers_past_due_and_rolls_in_the_first_frame) {
  weather_state_t w;
  EXPECT_EQ(w.climate, 3);
  script_sink_t sink({0.7f, 0.1f, 0.99f, 0.99f});  // drift up, rain (0.1 < 0.15)
  weather_update(w, 0.02f, sink);
  EXPECT_EQ(w.raining, 1);
  EXPECT_EQ(sink.rain_active, std::vector<bool>{true});
  // The first number, 0.7, picks the upward drift; 0.2 in a later case picks the downward one.
  EXPECT_FLOAT_EQ(w.cloud_drift, 0.05f);
  EXPECT_FLOAT_EQ(w.weather_timer, 0.0f);
  EXPECT_FLOAT_EQ(w.step_timer, 0.0f) << "stepped in the same frame";
  // The new rain starts at 0 and takes one step of 0.05 towards the default cloud cover of 0.5.
  EXPECT_EQ(sink.rain_intensity, std::vector<float>{0.05f}) << "towards the cloud cover";
}

// A roll succeeds when the number is below the chance, not equal to it, so a chance of 0 can never
// succeed. Rain is tried first and snow only if it fails, which is why rainy rows script three
// numbers and the others four.
TEST(weather, climate_zones_set_the_chances_of_rain_and_snow) {
  struct zone_case {
    uint8_t before, zone;
    std::initializer_list<float> randoms;  // drift, rain, snow (when asked), third
    bool raining, snowing;
    float rain, snow, third;
  } cases[] = {
      // Zone 1 never rains: even a roll of 0 does not beat a chance of 0; it snows instead.
      {3, 1, {0.7f, 0.0f, 0.4f, 0.9f}, false, true, 0.0f, 0.5f, 0.7f},
      // Zone 0 never snows: no rain at 0.9, and a roll of 0 for snow does not beat 0.
      {3, 0, {0.7f, 0.9f, 0.0f, 0.9f}, false, false, 0.05f, 0.0f, 0.1f},
      {3, 0, {0.7f, 0.04f, 0.9f}, true, false, 0.05f, 0.0f, 0.1f},
      {1, 2, {0.7f, 0.14f, 0.9f}, true, false, 0.15f, 0.0f, 0.5f},
      // Zone 5 keeps the chances of the zone before it.
      {1, 5, {0.7f, 0.0f, 0.4f, 0.9f}, false, true, 0.0f, 0.5f, 0.7f},
  };
  for (const zone_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.zone));
    weather_state_t w;
    // Two calls are needed because a zone such as 5 has no chances of its own: it becomes the
    // climate, yet the chances of zone 1 stay at 0, 0.5 and 0.7.
    weather_set_climate(w, c.before);
    weather_set_climate(w, c.zone);
    EXPECT_EQ(w.climate, c.zone);
    EXPECT_FLOAT_EQ(w.rain_probability, c.rain);
    EXPECT_FLOAT_EQ(w.snow_probability, c.snow);
    EXPECT_FLOAT_EQ(w.third_probability, c.third);
    script_sink_t sink(c.randoms);
    weather_update(w, 0.02f, sink);
    EXPECT_EQ(w.raining != 0, c.raining);
    EXPECT_EQ(w.snowing != 0, c.snowing);
    // A number left over would mean the roll skipped a draw, for example by not asking for snow
    // after the rain failed.
    EXPECT_TRUE(sink.randoms.empty()) << "each roll draws its numbers in order";
  }
}

TEST(weather, a_roll_keeps_rain_it_chooses_again_and_fades_rain_it_does_not) {
  weather_state_t w = settled();
  w.raining = 1;
  w.rain_intensity = 0.6f;
  // Makes the roll due while the step timer stays at rest, so the intensity of 0.6 can change
  // through the roll alone.
  w.weather_timer = 121.0f;
  script_sink_t again({0.2f, 0.1f, 0.9f});  // drift down, rain again
  weather_update(w, 0.02f, again);
  EXPECT_EQ(w.raining, 1);
  EXPECT_EQ(w.rain_fading, 0) << "no fade when the rain goes on";
  EXPECT_FLOAT_EQ(w.rain_intensity, 0.6f);

  // The roll has reset the timer, so it must be made due again.
  w.weather_timer = 121.0f;
  script_sink_t dry({0.2f, 0.9f, 0.9f, 0.9f});
  weather_update(w, 0.02f, dry);
  EXPECT_EQ(w.raining, 0);
  EXPECT_EQ(w.rain_fading, 1);
  // The fade begins in the frame of the roll and takes its first 0.001 there, so 0.6 has already
  // become 0.599.
  EXPECT_NEAR(w.rain_fade_level, 0.6f - 0.001f, 1e-6f) << "the fade starts from the intensity";
  EXPECT_NEAR(dry.rain_intensity.back(), 0.599f, 1e-6f);
  // The truck follows the fade level while rain fades, though the raining flag is already 0.
  EXPECT_NEAR(dry.amounts.back(), 0.599f, 1e-6f);
}

// A fade loses 0.001 a frame and not per second: 0.5 / 0.001 = 500 frames for both frame times.
// The bounds of 499 and 502 leave room for rounding, as the subtractions add up a small error.
TEST(weather, a_rain_fade_from_half_lasts_500_frames_whatever_the_frame_time) {
  for (const float dt : {0.02f, 0.05f}) {
    SCOPED_TRACE(dt);
    weather_state_t w = settled();
    w.rain_fading = 1;
    w.rain_fade_level = 0.5f;
    w.rain_intensity = 0.5f;
    script_sink_t sink;
    int frames = 0;
    // The limit of 1000 ends the loop if a fade should fail to finish.
    while (w.rain_fading && frames < 1000) {
      w.step_timer = 0.0f;  // no intensity steps: they do not touch a fade
      weather_update(w, dt, sink);
      ++frames;
    }
    EXPECT_GE(frames, 499);
    EXPECT_LE(frames, 502);
    // Comparing the whole vector shows that the rain is switched off once, not again in each frame
    // of the fade.
    EXPECT_EQ(sink.rain_active, std::vector<bool>{false}) << "the rain goes off at the end";
    EXPECT_FLOAT_EQ(w.rain_intensity, 0.0f);
    EXPECT_FLOAT_EQ(sink.rain_intensity.back(), 0.0f);
    EXPECT_FLOAT_EQ(sink.amounts.back(), 0.0f);
  }
}

// The drift is per second: 0.05 x 0.02 = 0.001 a frame. Fifty frames would carry 0.99 to 1.04, so
// the cover stops at 1.0. Ten frames down then give 0.99, which shows that the surplus was dropped
// and not kept.
TEST(weather, the_cloud_cover_drifts_within_zero_and_one) {
  weather_state_t w = settled();
  w.cloud_cover = 0.99f;
  w.cloud_drift = 0.05f;
  script_sink_t sink;
  for (int i = 0; i < 50; ++i) weather_update(w, 0.02f, sink);
  EXPECT_FLOAT_EQ(w.cloud_cover, 1.0f);
  w.cloud_drift = -0.05f;
  for (int i = 0; i < 10; ++i) weather_update(w, 0.02f, sink);
  EXPECT_NEAR(w.cloud_cover, 0.99f, 1e-5f);
}

// With the clouds at 0.5, rain goes down from 0.7 by 0.05 to 0.65, and snow goes up from 0.2 by
// the frame time of 0.02 to 0.22.
TEST(weather, rain_steps_by_a_twentieth_and_snow_by_the_frame_time_towards_the_clouds) {
  weather_state_t w = settled();
  w.raining = w.snowing = 1;
  w.cloud_cover = 0.5f;
  w.rain_intensity = 0.7f;
  w.snow_intensity = 0.2f;
  // Past the five seconds, so the next frame takes a step and starts the timer again.
  w.step_timer = 5.5f;
  script_sink_t sink;
  weather_update(w, 0.02f, sink);
  EXPECT_FLOAT_EQ(w.rain_intensity, 0.65f);
  EXPECT_FLOAT_EQ(w.snow_intensity, 0.22f);
  // Intensities are sent when a step is taken, so one step means one call each.
  ASSERT_EQ(sink.rain_intensity.size(), 1u);
  ASSERT_EQ(sink.snow_intensity.size(), 1u);
  EXPECT_FLOAT_EQ(sink.rain_intensity[0], 0.65f);
  EXPECT_FLOAT_EQ(sink.snow_intensity[0], 0.22f);
  weather_update(w, 0.02f, sink);
  EXPECT_EQ(sink.rain_intensity.size(), 1u) << "the next step comes after five seconds";
}

TEST(weather, the_truck_gets_rain_above_0_4_and_snow_as_a_negative_amount) {
  struct amount_case {
    bool raining;
    float rain;
    bool snowing;
    float snow;
    float amount;
  } cases[] = {{true, 0.4f, false, 0.0f, 0.0f},
               {true, 0.45f, false, 0.0f, 0.45f},
               {false, 0.0f, true, 0.6f, -0.6f},
               {false, 0.0f, true, 0.3f, 0.0f},
               {true, 0.9f, true, 0.6f, -0.6f}};  // the snow speaks last
  for (const amount_case& c : cases) {
    weather_state_t w = settled();
    w.raining = c.raining;
    w.rain_intensity = c.rain;
    w.snowing = c.snowing;
    w.snow_intensity = c.snow;
    script_sink_t sink;
    weather_update(w, 0.02f, sink);
    // An amount is sent even when it is 0. The assertion must be fatal, because back() on an empty
    // vector is undefined.
    ASSERT_FALSE(sink.amounts.empty());
    EXPECT_FLOAT_EQ(sink.amounts.back(), c.amount) << c.rain << " " << c.snow;
  }
}

// Both limits are exclusive: 0.5 is still level 0 and 0.7 still level 1. The levels are worked out
// from the state alone, so no update is needed.
TEST(weather, levels_count_from_above_a_half_and_above_0_7) {
  struct level_case {
    float value;
    int32_t level;
  } cases[] = {{0.5f, 0}, {0.6f, 1}, {0.7f, 1}, {0.71f, 2}};
  for (const level_case& c : cases) {
    weather_state_t w;
    w.raining = 1;
    w.rain_intensity = c.value;
    EXPECT_EQ(weather_rain_level(w), c.level) << c.value;
    w.raining = 0;
    // The intensity still holds its value here, so the flags decide whether it counts.
    EXPECT_EQ(weather_rain_level(w), 0) << "neither raining nor fading";
    w.rain_fading = 1;
    w.rain_fade_level = c.value;
    EXPECT_EQ(weather_rain_level(w), c.level) << "fading " << c.value;
    w.snowing = 1;
    w.snow_intensity = c.value;
    EXPECT_EQ(weather_snow_level(w), c.level) << "snow " << c.value;
  }
}

// --- the save section ----------------------------------------------------------------------------

using bytes_t = std::vector<uint8_t>;

class weather_section : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.load());
    ASSERT_FALSE(h.mount_home().empty());
  }
  void TearDown() override { h.expect_no_unimplemented_calls(); }

  bytes_t save(const weather_state_t& w, int* answered) {
    const int file = eng::vfs_open(path, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_GE(file, 0);
    *answered = weather_save_section(w, file);
    eng::vfs_close(file);
    // Larger than the 59 bytes expected, so that a section written too long shows up in the size.
    bytes_t bytes(256);
    const int in = eng::vfs_open(path, vfs_o_rdonly, 438);
    const int n = eng::vfs_read(in, bytes.data(), static_cast<int>(bytes.size()));
    eng::vfs_close(in);
    // A failed read gives an empty vector instead of a negative size turned into a huge one.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  // Reads the section back from the bytes; `consumed` is where the file stood afterwards.
  int load(const bytes_t& bytes, weather_state_t& w, int* consumed) {
    // Truncating matters, since a shorter section written over a longer one would otherwise keep
    // the old tail and not look cut.
    const int out = eng::vfs_open(path, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
    if (!bytes.empty()) eng::vfs_write(out, bytes.data(), static_cast<int>(bytes.size()));
    eng::vfs_close(out);
    const int file = eng::vfs_open(path, vfs_o_rdonly, 438);
    const int read = weather_load_section(w, file);
    *consumed = eng::vfs_seek(file, 0, vfs_seek_cur);
    eng::vfs_close(file);
    return read;
  }

  host::test_host h;
  const char* path = "/weather_section.bin";
};

// The float fields all differ, and so do the rain and snow flags of each pair, so two fields
// swapped in the section would be noticed. Zone 1 supplies the chances 0, 0.5 and 0.7.
weather_state_t busy_weather() {
  weather_state_t w;
  w.cloud_cover = 0.8125f;
  w.cloud_drift = -0.05f;
  weather_set_climate(w, 1);
  w.rain_fading = 1;
  w.snow_fading = 0;
  w.snow_fade_level = 0.25f;
  w.rain_fade_level = 0.375f;
  w.snow_intensity = 0.625f;
  w.rain_intensity = 0.125f;
  w.raining = 0;
  w.snowing = 1;
  w.third = 1;
  return w;
}

// The layout adds up to 18 bytes of tag, five floats, two flags, four floats and three flags: 18 +
// 20 + 2 + 16 + 3 = 59. Saves depend on these offsets, so a field added or moved changes the
// format.
TEST_F(weather_section, writes_59_bytes_in_their_order_and_reads_them_back_the_same) {
  const weather_state_t w = busy_weather();
  int answered = 0;
  const bytes_t bytes = save(w, &answered);
  ASSERT_EQ(answered, 59);
  ASSERT_EQ(bytes.size(), 59u);
  // The 17 characters are followed by their terminator, which belongs to the section and is
  // compared too.
  EXPECT_EQ(std::memcmp(bytes.data(), "3nv1r0nm3nth34d3r", 18), 0);
  const auto f32_at = [&bytes](size_t at) {
    float v;
    // Copied rather than read through a float pointer, because offsets such as 18 are not aligned
    // to four bytes.
    std::memcpy(&v, &bytes.at(at), 4);
    return v;
  };
  EXPECT_FLOAT_EQ(f32_at(18), 0.8125f);
  EXPECT_FLOAT_EQ(f32_at(22), -0.05f);
  EXPECT_FLOAT_EQ(f32_at(26), 0.0f);   // rain chance of zone 1
  EXPECT_FLOAT_EQ(f32_at(30), 0.5f);   // snow chance
  EXPECT_FLOAT_EQ(f32_at(34), 0.7f);   // third chance
  EXPECT_EQ(bytes[38], 1);             // rain fading
  EXPECT_EQ(bytes[39], 0);             // snow fading
  EXPECT_FLOAT_EQ(f32_at(40), 0.25f);  // snow fade level
  EXPECT_FLOAT_EQ(f32_at(44), 0.375f);
  EXPECT_FLOAT_EQ(f32_at(48), 0.625f);  // snow intensity
  EXPECT_FLOAT_EQ(f32_at(52), 0.125f);
  EXPECT_EQ(bytes[56], 0);  // raining
  EXPECT_EQ(bytes[57], 1);  // snowing
  EXPECT_EQ(bytes[58], 1);  // third flag

  weather_state_t loaded;  // a fresh one: every kept field comes from the file
  int consumed = 0;
  EXPECT_EQ(load(bytes, loaded, &consumed), 59);
  int again = 0;
  // Saving the loaded state again compares all the stored fields at once.
  EXPECT_EQ(save(loaded, &again), bytes) << "byte for byte";
  EXPECT_EQ(loaded.climate, 3) << "the zone is not kept";
  EXPECT_FLOAT_EQ(loaded.weather_timer, 1000.0f) << "nor are the timers";
}

TEST_F(weather_section, a_foreign_tag_or_a_cut_section_is_refused_and_changes_nothing) {
  int answered = 0;
  const bytes_t good = save(busy_weather(), &answered);
  bytes_t foreign = good;
  // Damages one character in the middle. The whole tag is read before it is compared, so the file
  // stands at 18.
  foreign[3] = 'X';
  struct refused_case {
    const char* what;
    bytes_t bytes;
    int consumed;  // where the file stands afterwards
  } cases[] = {
      {"a foreign tag", foreign, 18},
      {"cut in the fields", bytes_t(good.begin(), good.begin() + 40), 40},
      {"cut before the last flag", bytes_t(good.begin(), good.end() - 1), 58},
      {"cut in the tag", bytes_t(good.begin(), good.begin() + 10), 10},
  };
  for (const refused_case& c : cases) {
    weather_state_t w;
    int consumed = -1;
    EXPECT_EQ(load(c.bytes, w, &consumed), -1) << c.what;
    EXPECT_EQ(consumed, c.consumed) << c.what;
    // The saved cover was 0.8125 and snowing was 1, so the defaults here prove that nothing was
    // taken over. Even with 58 of 59 bytes present, the state must stay untouched, so fields may
    // be applied only after the last one has been read.
    EXPECT_FLOAT_EQ(w.cloud_cover, 0.5f) << c.what << ": the weather keeps its values";
    EXPECT_EQ(w.snowing, 0) << c.what;
  }
}

// A damaged save: strengths, fade levels, chances and the cloud cover out of 0..1, a drift beyond
// 0.05 a second and values that are no number are clamped (no number: 0); the rest stays.
TEST_F(weather_section, values_out_of_range_are_clamped_and_no_number_is_taken_as_zero) {
  int answered = 0;
  const bytes_t good = save(busy_weather(), &answered);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct clamp_case {
    size_t at;
    float stored;
    float loaded;
    // A pointer to the member lets one loop check a different field for each row; it has to match
    // the offset in `at`.
    float weather_state_t::*field;
  } cases[] = {
      {18, 7.5f, 1.0f, &weather_state_t::cloud_cover},
      {22, -3.0f, -0.05f, &weather_state_t::cloud_drift},
      {26, nan, 0.0f, &weather_state_t::rain_probability},
      {34, -0.5f, 0.0f, &weather_state_t::third_probability},
      {40, 5.68e24f, 1.0f, &weather_state_t::snow_fade_level},
      {48, std::numeric_limits<float>::infinity(), 1.0f, &weather_state_t::snow_intensity},
      {52, nan, 0.0f, &weather_state_t::rain_intensity},
  };
  for (const clamp_case& c : cases) {
    bytes_t bytes = good;
    // Overwrites the four bytes of one float and leaves the tag and length intact, so the section
    // is accepted and still answers 59.
    std::memcpy(&bytes.at(c.at), &c.stored, 4);
    weather_state_t w;
    int consumed = 0;
    EXPECT_EQ(load(bytes, w, &consumed), 59) << c.at;
    // Compared exactly, since clamping gives the limit itself. A value that is no number would
    // fail here, as it equals nothing, not even itself.
    EXPECT_EQ(w.*c.field, c.loaded) << c.at;
    // This field lies at offset 44, which no row overwrites.
    EXPECT_FLOAT_EQ(w.rain_fade_level, 0.375f) << c.at << ": the other fields as stored";
    EXPECT_EQ(w.snowing, 1) << c.at;
  }
}

}  // namespace
