// Sound stand-in: devices, scale, tags and the listener.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/containers.h"
#include "engine/math_types.h"
#include "engine/snd.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/report.h"
#include "host/engine/snd_host.h"
#include "host/tests/files_fixture.h"

namespace {

struct SndTest : ::testing::Test {
  void SetUp() override {
    host::snd_reset();
    host::log_clear();
  }
  void TearDown() override { host::snd_reset(); }
};

TEST_F(SndTest, TagsStartEnabledAndFollowEnableAndDisable) {
  ASSERT_EQ(snd_init_devices(), 1);
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_game));
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_menu));

  // The menu command's sequence: game muted, menu current and enabled.
  snd_disable_tag(snd_tag_game);
  snd_set_current_tag(snd_tag_menu);
  snd_enable_tag(snd_tag_menu, 0);
  EXPECT_FALSE(host::snd_tag_enabled(snd_tag_game));
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_menu));
  EXPECT_EQ(host::snd_state().current_tag, snd_tag_menu);

  // Pause twice returns to the state before.
  snd_disable_tag(snd_tag_menu);
  snd_enable_tag(snd_tag_menu, 0);
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_menu));
  snd_enable_tag(snd_tag_game, 0);
  EXPECT_TRUE(host::snd_tag_enabled(snd_tag_game));
}

TEST_F(SndTest, ScaleIsKeptAndBadValuesAreRefused) {
  snd_distance_factor(100.0f);
  snd_def_mm_distances(6000.0f, 35000.0f);
  EXPECT_EQ(host::snd_state().distance_factor, 100.0f);
  EXPECT_EQ(host::snd_state().min_distance, 6000.0f);
  EXPECT_EQ(host::snd_state().max_distance, 35000.0f);

  snd_distance_factor(0.0f);
  snd_def_mm_distances(500.0f, 100.0f);
  EXPECT_EQ(host::snd_state().distance_factor, 100.0f);
  EXPECT_EQ(host::snd_state().max_distance, 35000.0f);
  EXPECT_TRUE(host::log_contains("snd_def_mm_distances: bad range"));
}

TEST_F(SndTest, ListenerAndDeviceLifeCycle) {
  snd_init_devices();
  vec_t position{1.0f, 2.0f, 3.0f}, velocity{0.0f, 0.0f, 0.0f};
  float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // a mat_sq_t
  snd_listener(&position, reinterpret_cast<const mat_sq_t*>(world), &velocity);
  EXPECT_EQ(host::snd_state().listener_updates, 1);
  EXPECT_EQ(host::snd_state().listener_position[2], 3.0f);
  EXPECT_EQ(host::snd_state().listener_orientation[15], 1.0f);

  snd_device_shutdown();
  EXPECT_FALSE(host::snd_state().device_open);
  EXPECT_TRUE(host::snd_state().devices_ready);
  snd_shutdown_devices();
  EXPECT_FALSE(host::snd_state().devices_ready);
}

// A little-endian RIFF WAV header: byte rate in "fmt ", sample bytes in "data" (the samples
// themselves need not follow).
std::string wav_header(uint32_t byte_rate, uint32_t data_bytes) {
  std::string w = "RIFF";
  auto u32 = [&w](uint32_t v) {
    for (int k = 0; k < 4; ++k) w.push_back(static_cast<char>((v >> (8 * k)) & 0xFFu));
  };
  u32(36 + data_bytes);
  w += "WAVEfmt ";
  u32(16);
  w += std::string("\x01\x00\x02\x00", 4);  // PCM, two channels
  u32(byte_rate / 4);                       // sample rate
  u32(byte_rate);
  w += std::string("\x04\x00\x10\x00", 4);  // block align 4, 16 bits
  w += "data";
  u32(data_bytes);
  return w;
}

TEST(SndFileLength, StubsWavHeadersAndRawBytes) {
  struct {
    const char* what;
    std::string data;
    float seconds;
  } cases[] = {
      {"stub", "SNDSTUB 12.5\n", 12.5f},
      {"stub with a bad number", "SNDSTUB x", 0.0f},
      {"wav", wav_header(176400, 176400 * 3), 3.0f},
      {"wav cut inside the fmt chunk", wav_header(176400, 176400).substr(0, 22), 0.0f},
      {"wav with a zero byte rate", wav_header(0, 1000), 0.0f},
      {"raw bytes", std::string(32000, 'x'), 2.0f},
      {"empty", "", 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(host::snd_file_length(c.data), c.seconds) << c.what;
}

struct SndMixerTest : files_fixture {
  void SetUp() override {
    files_fixture::SetUp();
    host::snd_reset();
    put(data, "sounds/short.ogg", "SNDSTUB 1");
  }
  void TearDown() override {
    host::snd_reset();
    files_fixture::TearDown();
  }
};

TEST_F(SndMixerTest, APlayingSoundStopsAtItsLengthUnlessLooped) {
  snd_t* once = snd_new("/sounds/short.ogg", snd_flag_music | snd_flag_streamed, snd_tag_game);
  snd_t* loop = snd_new("/sounds/short.ogg", snd_flag_looped, snd_tag_game);
  ASSERT_NE(once, nullptr);
  ASSERT_NE(loop, nullptr);
  EXPECT_FLOAT_EQ(snd_get_stream_length_sec(once), 1.0f);
  EXPECT_EQ(snd_get_stream_length(once), 16000);
  EXPECT_EQ(snd_playing(once), 0);
  snd_play(once);
  snd_play(loop);
  host::snd_advance(0.75);
  EXPECT_EQ(snd_playing(once), 1);
  EXPECT_FLOAT_EQ(snd_get_stream_position_sec(once), 0.75f);
  host::snd_advance(0.5);
  EXPECT_EQ(snd_playing(once), 0);
  EXPECT_EQ(snd_playing(loop), 1);
  EXPECT_NEAR(snd_get_stream_position_sec(loop), 0.25f, 1e-5f);
  // Played again after its end, a sound starts from the beginning; a set position holds.
  snd_play(once);
  EXPECT_FLOAT_EQ(snd_get_stream_position_sec(once), 0.0f);
  EXPECT_EQ(snd_set_stream_position(once, 0.5f), 1);
  host::snd_advance(0.25);
  EXPECT_FLOAT_EQ(snd_get_stream_position_sec(once), 0.75f);
  snd_stop(once);
  EXPECT_EQ(snd_playing(once), 0);
  snd_delete(once);
  snd_delete(loop);
  EXPECT_TRUE(host::snd_sounds().empty());
}

TEST_F(SndMixerTest, ADisabledTagMutesItsSoundsAndBadHandlesAreRefused) {
  snd_t* s = snd_new("/sounds/short.ogg", 0, snd_tag_game);
  ASSERT_NE(s, nullptr);
  snd_disable_tag(snd_tag_game);
  ASSERT_EQ(host::snd_sounds().size(), 1u);
  EXPECT_TRUE(host::snd_sounds()[0].muted);
  snd_enable_tag(snd_tag_game, 0);
  EXPECT_FALSE(host::snd_sounds()[0].muted);

  EXPECT_EQ(snd_new("/sounds/missing.ogg", 0, snd_tag_game), nullptr);
  EXPECT_EQ(snd_new(nullptr, 0, snd_tag_game), nullptr);
  snd_delete(s);
  // A deleted or null handle is logged and answered as not playing.
  EXPECT_EQ(snd_playing(s), 0);
  EXPECT_EQ(snd_play(nullptr), 0);
  snd_delete(s);
}

}  // namespace

namespace {

TEST_F(SndMixerTest, RateAndDistancesAreRecordedPerSoundAndBadValuesRefused) {
  snd_def_mm_distances(100.0f, 2000.0f);
  snd_t* motor = snd_new("/sounds/short.ogg", snd_flag_looped, snd_tag_game);
  snd_t* horn = snd_new("/sounds/short.ogg", 0, snd_tag_game);
  ASSERT_NE(motor, nullptr);
  ASSERT_NE(horn, nullptr);
  snd_rate(motor, 1.75f);
  snd_distances(motor, 8000.0f, 10000.0f);
  const auto sounds = host::snd_sounds();
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_FLOAT_EQ(sounds[0].rate, 1.75f);
  EXPECT_FLOAT_EQ(sounds[0].min_distance, 8000.0f);
  EXPECT_FLOAT_EQ(sounds[0].max_distance, 10000.0f);
  // The other sound keeps rate 1 and the defaults it was made with.
  EXPECT_FLOAT_EQ(sounds[1].rate, 1.0f);
  EXPECT_FLOAT_EQ(sounds[1].min_distance, 100.0f);
  EXPECT_FLOAT_EQ(sounds[1].max_distance, 2000.0f);

  struct bad_t {
    float rate;
    float min;
    float max;
  } bad[] = {{0.0f, -1.0f, 5.0f}, {-2.0f, 10.0f, 5.0f}, {std::nanf(""), std::nanf(""), 5.0f}};
  for (const bad_t& b : bad) {
    snd_rate(motor, b.rate);
    snd_distances(motor, b.min, b.max);
  }
  EXPECT_FLOAT_EQ(host::snd_sounds()[0].rate, 1.75f);
  EXPECT_FLOAT_EQ(host::snd_sounds()[0].max_distance, 10000.0f);
  EXPECT_TRUE(host::log_contains("snd_rate: "));
  EXPECT_TRUE(host::log_contains("snd_distances: bad range"));
  snd_rate(nullptr, 1.0f);
  snd_distances(nullptr, 1.0f, 2.0f);
  snd_delete(motor);
  snd_delete(horn);
}

}  // namespace

namespace {

TEST_F(SndMixerTest, EmitterListsTakeNodesFromTheManagerAndTheReportShowsEverySound) {
  bmem_manager* manager = snd_get_msnd_mgr();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager, snd_get_msnd_mgr());
  EXPECT_GE(manager->block_size(), sizeof(vptrlist_t::node_t));
  const int out = manager->blocks_out();
  {
    vptrlist_t list(manager);
    for (int i = 0; i < 5; ++i) list.insert(nullptr);
    EXPECT_EQ(manager->blocks_out(), out + 5);
  }
  EXPECT_EQ(manager->blocks_out(), out);

  snd_t* s = snd_new("/sounds/short.ogg", snd_flag_positional | snd_flag_looped, snd_tag_game);
  ASSERT_NE(s, nullptr);
  snd_distances(s, 200.0f, 3000.0f);
  snd_volume(s, 0.8f);
  const vec_t at{0.0f, 100.0f, -3000.0f};
  snd_position(s, &at);
  snd_play(s);
  EXPECT_EQ(host::sound_report_lines(),
            std::vector<std::string>{"sound /sounds/short.ogg playing flags 5 volume 0.80 rate "
                                     "1.00 distances 200..3000 at 0 100 -3000"});
  snd_delete(s);
  EXPECT_EQ(host::sound_report_lines(), std::vector<std::string>{"sounds: none"});
}

}  // namespace

TEST_F(SndTest, DevicesVariablesRestartsAndApplies) {
  ASSERT_EQ(snd_device_count(), 1);
  const snd_device_t* device = snd_device_get(0);
  ASSERT_NE(device, nullptr);
  EXPECT_STREQ(device->name, "default");
  EXPECT_EQ(snd_device_get(1), nullptr);
  EXPECT_EQ(snd_device_get(-1), nullptr);
  host::snd_set_devices({{"a", "First"}, {"b", "Second"}});
  ASSERT_EQ(snd_device_count(), 2);
  EXPECT_STREQ(snd_device_get(1)->display_name, "Second");
  host::snd_set_devices({});
  EXPECT_EQ(snd_device_count(), 0);

  snd_restart();
  snd_apply();
  snd_apply();
  EXPECT_EQ(host::snd_state().restarts, 1);
  EXPECT_EQ(host::snd_state().applies, 2);
}
