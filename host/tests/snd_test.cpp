// Sound stand-in: devices, scale, tags and the listener.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/containers.h"
#include "engine/math.h"
#include "engine/math_types.h"
#include "engine/snd.h"
#include "engine/vprocess.h"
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
// follow it or not: a file holding fewer than stated counts what it holds).
std::string wav_header(uint32_t byte_rate, uint32_t data_bytes, uint32_t rate = 0) {
  std::string w = "RIFF";
  auto u32 = [&w](uint32_t v) {
    for (int k = 0; k < 4; ++k) w.push_back(static_cast<char>((v >> (8 * k)) & 0xFFu));
  };
  u32(36 + data_bytes);
  w += "WAVEfmt ";
  u32(16);
  w += std::string("\x01\x00\x02\x00", 4);  // PCM, two channels
  u32(rate ? rate : byte_rate / 4);         // sample rate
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
      {"wav", wav_header(176400, 176400 * 3) + std::string(176400 * 3, '\0'), 3.0f},
      {"wav cut after its header", wav_header(176400, 176400 * 3), 0.0f},
      {"wav cut inside the fmt chunk", wav_header(176400, 176400).substr(0, 22), 0.0f},
      {"wav with a zero byte rate", wav_header(0, 1000), 0.0f},
      // A stated size beyond the file (a stream of unknown length) counts what the file holds.
      {"wav stating more samples than it holds",
       wav_header(176400, 0xFFFFFFFFu) + std::string(176400, '\0'), 1.0f},
      // Sample rates outside 1 to 384,000 Hz are refused (the mixer would step by them).
      {"wav at 2^31 Hz", wav_header(176400, 176400, 0x80000000u) + std::string(176400, '\0'), 0.0f},
      {"wav at 384,001 Hz", wav_header(176400, 176400, 384001) + std::string(176400, '\0'), 0.0f},
      {"wav at 384,000 Hz", wav_header(176400, 176400, 384000) + std::string(176400, '\0'), 1.0f},
      {"stub of an infinite length", "SNDSTUB inf", 0.0f},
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

namespace {

// A 16-bit mono PCM WAV of a sine of `hz` at 8,000 Hz and full amplitude `level`.
std::string sine_wav(float seconds, float hz, float level) {
  const uint32_t frames = static_cast<uint32_t>(seconds * 8000.0f);
  std::string w = "RIFF";
  auto u32 = [&w](uint32_t v) {
    for (int k = 0; k < 4; ++k) w.push_back(static_cast<char>((v >> (8 * k)) & 0xFFu));
  };
  auto u16 = [&w](uint32_t v) {
    for (int k = 0; k < 2; ++k) w.push_back(static_cast<char>((v >> (8 * k)) & 0xFFu));
  };
  u32(36 + frames * 2);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  w += "data";
  u32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i)
    u16(static_cast<uint16_t>(static_cast<int16_t>(
        std::lround(level * 32767.0 * std::sin(2.0 * M_PI * hz * i / 8000.0)))));
  return w;
}

// Root mean square of one channel (0 left, 1 right) of interleaved frames [from, to).
double rms(const std::vector<int16_t>& s, int channel, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t f = from; f < to; ++f) sum += std::pow(s[f * 2 + channel] / 32768.0, 2);
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

struct SndMixTest : files_fixture {
  void SetUp() override {
    files_fixture::SetUp();
    host::snd_reset();
    ASSERT_EQ(snd_init_devices(), 1);
    put(data, "sounds/tone.wav", sine_wav(1.0f, 250.0f, 0.8f));
  }
  void TearDown() override {
    host::snd_reset();
    files_fixture::TearDown();
  }
  std::vector<int16_t> mix(double seconds) {
    std::vector<int16_t> out;
    host::snd_mix(seconds, 8000, out);
    return out;
  }
};

// A sine of amplitude 0.8 has an RMS of 0.8 / sqrt(2) = 0.566.
TEST_F(SndMixTest,
       a_sound_is_heard_at_its_volume_only_while_it_plays_and_its_tag_and_switch_allow) {
  snd_t* s = snd_new("/sounds/tone.wav", 0, snd_tag_game);
  ASSERT_NE(s, nullptr);
  auto out = mix(0.1);
  ASSERT_EQ(out.size(), 1600u);
  EXPECT_EQ(rms(out, 0, 0, 800), 0.0) << "not playing";
  snd_play(s);
  snd_volume(s, 0.5f);
  out = mix(0.1);
  EXPECT_NEAR(rms(out, 0, 0, 800), 0.283, 0.01);
  EXPECT_NEAR(rms(out, 1, 0, 800), 0.283, 0.01);
  snd_disable_tag(snd_tag_game);
  EXPECT_EQ(rms(mix(0.1), 0, 0, 800), 0.0) << "the game's tag is disabled";
  snd_enable_tag(snd_tag_game, 0);
  cmd_execute("set s_sfx_enabled 0");
  EXPECT_EQ(rms(mix(0.1), 0, 0, 800), 0.0) << "effects are switched off";
  cmd_execute("set s_sfx_enabled 1");
  cmd_execute("set s_sfx_volume 0.5");
  EXPECT_NEAR(rms(mix(0.1), 0, 0, 800), 0.141, 0.01);
  snd_delete(s);
}

// The listener stands at the origin facing -z, its right along +x (the first row of its matrix).
TEST_F(SndMixTest, a_positional_sound_lies_to_one_side_and_fades_beyond_its_near_distance) {
  const vec_t origin{0.0f, 0.0f, 0.0f};
  mat_sq_t facing{};
  for (int i = 0; i < 4; ++i) facing.m[i][i] = 1.0f;
  snd_listener(&origin, &facing, &origin);
  snd_t* s = snd_new("/sounds/tone.wav", snd_flag_positional | snd_flag_looped, snd_tag_game);
  ASSERT_NE(s, nullptr);
  snd_distances(s, 1000.0f, 10000.0f);
  const vec_t right{5000.0f, 0.0f, 0.0f};
  snd_position(s, &right);
  snd_play(s);
  auto out = mix(0.2);
  EXPECT_NEAR(rms(out, 1, 0, 1600), 0.566 * 1000.0 / 5000.0, 0.01) << "near / distance";
  EXPECT_LT(rms(out, 0, 0, 1600), 0.001) << "nothing on the left";
  const vec_t far_left{-50000.0f, 0.0f, 0.0f};
  snd_position(s, &far_left);
  out = mix(0.2);
  EXPECT_NEAR(rms(out, 0, 0, 1600), 0.566 * 1000.0 / 10000.0, 0.005) << "no fading past far";
  const vec_t ahead{0.0f, 0.0f, -500.0f};
  snd_position(s, &ahead);
  out = mix(0.2);
  EXPECT_NEAR(rms(out, 0, 0, 1600), 0.566, 0.01) << "within the near distance, both sides";
  EXPECT_NEAR(rms(out, 1, 0, 1600), 0.566, 0.01);
  snd_delete(s);
}

// A paused game (a process asleep) holds the game's sounds where they are: silent, their clock
// stopped; the music and the menus' sounds play on, and the held sound goes on from where it
// stood when the process wakes.
TEST_F(SndMixTest, a_sleeping_process_holds_the_games_sounds_and_leaves_music_and_menus) {
  struct idle_proc_t : vprocess_t {
    void handler() override {}
  };
  auto* world = new idle_proc_t;
  process_add(world, 0, -1, 0);
  snd_t* engine = snd_new("/sounds/tone.wav", snd_flag_looped, snd_tag_game);
  snd_t* music = snd_new("/sounds/tone.wav", snd_flag_music | snd_flag_looped, snd_tag_game);
  snd_t* click = snd_new("/sounds/tone.wav", snd_flag_looped, snd_tag_menu);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(music, nullptr);
  ASSERT_NE(click, nullptr);
  snd_play(engine);
  host::run_frame(0.25);
  // The engine's clock: the one looped game sound that is no music.
  const auto engine_clock = [] {
    for (const host::snd_sound_view& v : host::snd_sounds())
      if (v.tag == snd_tag_game && v.flags == snd_flag_looped) return v.position;
    return -1.0f;
  };
  EXPECT_FLOAT_EQ(engine_clock(), 0.25f);

  process_sleep(world);
  host::run_frame(0.5);
  EXPECT_FLOAT_EQ(engine_clock(), 0.25f) << "held: its clock stands";
  EXPECT_EQ(rms(mix(0.1), 0, 0, 800), 0.0) << "held: silent";
  snd_play(music);
  EXPECT_NEAR(rms(mix(0.1), 0, 0, 800), 0.566, 0.01) << "the music plays on";
  snd_stop(music);
  snd_play(click);
  EXPECT_NEAR(rms(mix(0.1), 0, 0, 800), 0.566, 0.01) << "the menus' sounds play on";
  snd_stop(click);

  process_wakeup(world);
  host::run_frame(0.25);
  EXPECT_FLOAT_EQ(engine_clock(), 0.5f) << "on from where it stood";
  EXPECT_NEAR(rms(mix(0.1), 0, 0, 800), 0.566, 0.01);
  process_remove(world);
  delete world;
  for (snd_t* s : {engine, music, click}) snd_delete(s);
}

// Rate 2 reads the second of samples in half a second: a sound that is not looped falls silent
// where its samples end, a looped one goes on; a restart reads from the beginning again.
TEST_F(SndMixTest, rate_reads_faster_a_sound_ends_with_its_samples_and_a_loop_goes_on) {
  snd_t* once = snd_new("/sounds/tone.wav", 0, snd_tag_game);
  snd_t* loop = snd_new("/sounds/tone.wav", snd_flag_looped, snd_tag_game);
  ASSERT_NE(once, nullptr);
  ASSERT_NE(loop, nullptr);
  snd_rate(once, 2.0f);
  snd_play(once);
  auto out = mix(0.6);
  EXPECT_NEAR(rms(out, 0, 0, 3900), 0.566, 0.01);
  EXPECT_EQ(rms(out, 0, 4010, 4800), 0.0) << "past the end of the samples";
  snd_stop(once);
  snd_play(once);
  EXPECT_NEAR(rms(mix(0.1), 0, 0, 800), 0.566, 0.01) << "played again from the start";
  snd_stop(once);
  snd_play(loop);
  out = mix(1.5);
  EXPECT_NEAR(rms(out, 0, 9000, 12000), 0.566, 0.01) << "a loop reads on past its end";
  snd_delete(once);
  snd_delete(loop);
}

// An Ogg Vorbis file whose identification header states another sample rate (its page's CRC
// made anew, so that the stream still opens).
std::string ogg_with_rate(std::string bytes, uint32_t rate) {
  const size_t packet = 27 + static_cast<uint8_t>(bytes[26]);
  if (bytes.compare(packet, 7, "\x01vorbis") != 0) return "";
  for (int k = 0; k < 4; ++k) bytes[packet + 12 + k] = static_cast<char>((rate >> (8 * k)) & 0xFFu);
  size_t end = packet;
  for (size_t s = 0; s < static_cast<uint8_t>(bytes[26]); ++s)
    end += static_cast<uint8_t>(bytes[27 + s]);
  for (int k = 0; k < 4; ++k) bytes[22 + k] = 0;
  uint32_t crc = 0;
  for (size_t i = 0; i < end; ++i) {
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 24;
    for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  for (int k = 0; k < 4; ++k) bytes[22 + k] = static_cast<char>((crc >> (8 * k)) & 0xFFu);
  return bytes;
}

// The menu music stated at 2^31 Hz and more (and 0) plays as silence: taken as an int the rate
// made the mixer read backwards outside its samples.
TEST_F(SndMixTest, an_ogg_file_at_a_rate_outside_what_sound_uses_plays_as_silence) {
  std::ifstream in(VK_SOURCE_DIR "/data/sounds/ui/cash.ogg", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string fine = ogg_with_rate(bytes, 44100);
  ASSERT_FALSE(fine.empty());
  EXPECT_GT(host::snd_file_length(fine), 0.0f) << "the rewritten page still opens";
  for (uint32_t rate : {0u, 384001u, 0x80000000u, 3000000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(rate);
    const std::string hostile = ogg_with_rate(bytes, rate);
    host::snd_pcm pcm;
    EXPECT_FALSE(host::snd_decode(hostile, pcm));
    EXPECT_EQ(host::snd_file_length(hostile), 0.0f);
    const std::string name = "music/hostile_" + std::to_string(rate) + ".ogg";
    put(data, name, hostile);
    snd_t* s = snd_new(("/" + name).c_str(), snd_flag_music | snd_flag_looped, snd_tag_game);
    ASSERT_NE(s, nullptr);
    snd_play(s);
    const auto out = mix(0.2);
    EXPECT_EQ(rms(out, 0, 0, out.size() / 2), 0.0);
    snd_delete(s);
  }
}

// The jukebox's stream length in 16,000ths of a second stays an int: a day and a half at most.
TEST_F(SndMixTest, a_stream_length_beyond_an_int_is_the_largest_int) {
  put(data, "music/long.ogg", "SNDSTUB 536870");
  put(data, "music/hour.ogg", "SNDSTUB 3600");
  snd_t* long_stream = snd_new("/music/long.ogg", snd_flag_music | snd_flag_streamed, snd_tag_game);
  snd_t* hour = snd_new("/music/hour.ogg", snd_flag_music | snd_flag_streamed, snd_tag_game);
  EXPECT_EQ(snd_get_stream_length(long_stream), INT_MAX);
  EXPECT_EQ(snd_get_stream_length(hour), 3600 * 16000);
  snd_delete(long_stream);
  snd_delete(hour);
}

// The data tree's sounds are Ogg Vorbis files: their length comes from the stream and they decode
// to sound.
TEST_F(SndMixTest, an_ogg_vorbis_file_gives_its_length_and_plays) {
  std::ifstream in(VK_SOURCE_DIR "/data/sounds/ui/cash.ogg", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.compare(0, 4, "OggS"), 0);
  EXPECT_FLOAT_EQ(host::snd_file_length(bytes), 1.0f);
  EXPECT_FLOAT_EQ(host::snd_file_length(bytes.substr(0, 200)), 0.0f) << "a cut stream";
  put(data, "sounds/cash.ogg", bytes);
  snd_t* s = snd_new("/sounds/cash.ogg", 0, snd_tag_game);
  ASSERT_NE(s, nullptr);
  snd_play(s);
  const auto out = mix(0.5);
  EXPECT_GT(rms(out, 0, 0, 800), 0.05) << "the coins ring";
  snd_delete(s);
}

}  // namespace

namespace {

// A sound opened again reuses the length measured from the same bytes; a file that changed on disk
// in between is measured again.
TEST_F(SndMixerTest, a_sound_file_rewritten_on_disk_is_measured_again) {
  snd_t* first = snd_new("/sounds/short.ogg", 0, snd_tag_game);
  snd_t* again = snd_new("/sounds/short.ogg", 0, snd_tag_game);
  put(data, "sounds/short.ogg", "SNDSTUB 2.5");
  snd_t* rewritten = snd_new("/sounds/short.ogg", 0, snd_tag_game);
  put(data, "sounds/short.ogg", "SNDSTUB x");
  snd_t* broken = snd_new("/sounds/short.ogg", 0, snd_tag_game);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(again, nullptr);
  ASSERT_NE(rewritten, nullptr);
  ASSERT_NE(broken, nullptr);
  EXPECT_FLOAT_EQ(snd_get_stream_length_sec(first), 1.0f);
  EXPECT_FLOAT_EQ(snd_get_stream_length_sec(again), 1.0f);
  EXPECT_FLOAT_EQ(snd_get_stream_length_sec(rewritten), 2.5f);
  EXPECT_FLOAT_EQ(snd_get_stream_length_sec(broken), 0.0f);
  for (snd_t* s : {first, again, rewritten, broken}) snd_delete(s);
}

}  // namespace
