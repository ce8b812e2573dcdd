// The sound stand-in's own interface for tests: the mixer whose device, scale, tags and
// listener are recorded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class bmem_manager;

namespace host {

struct snd_record {
  bool devices_ready = false;
  bool device_open = false;  // snd_init_devices opens device 0; snd_device_shutdown closes it
  float distance_factor = 1.0f;
  float min_distance = 0.0f;
  float max_distance = 0.0f;
  int current_tag = 0;
  std::map<int, bool> tag_enabled;  // tags never touched count as enabled
  float listener_position[3] = {};
  float listener_velocity[3] = {};
  float listener_orientation[16] = {};
  int listener_updates = 0;
  int restarts = 0;  // snd_restart calls
  int applies = 0;   // snd_apply calls
};
const snd_record& snd_state();

// One sound of the mixer, as tests see it.
struct snd_sound_view {
  std::string path;
  int flags = 0;
  int tag = 0;
  bool playing = false;
  bool muted = false;     // its tag is disabled
  float length = 0.0f;    // seconds
  float position = 0.0f;  // seconds played
  float volume = 1.0f;
  float rate = 1.0f;          // playback rate (pitch) from snd_rate
  float min_distance = 0.0f;  // cm; snd_distances, else the defaults when it was made
  float max_distance = 0.0f;
  float where[3] = {};  // cm; the last snd_position
};
std::vector<snd_sound_view> snd_sounds();
// Moves every playing sound on by dt seconds (the scheduler calls this once a frame); a sound
// stops at its length unless looped. A paused game's sounds are held (snd_local.h): they stay.
void snd_advance(double dt);
// The length in seconds a sound file gives: "SNDSTUB <seconds>" stubs, RIFF WAV headers, else
// 16,000 bytes per second. -1 when the file cannot be read.
float snd_file_length(const std::string& data);
// The mixer: appends the sound of the next dt seconds as interleaved 16-bit stereo frames at
// `rate` Hz (fractions of a frame carry over to the next call). Every playing sound but a paused
// game's (held, snd_local.h) is read from
// where its clock stands when it started or jumped, at its rate (pitch), looped or to its end;
// its volume times s_sfx_volume or, for music, s_music_volume, nothing while its tag is disabled
// or s_sfx_enabled / s_music_enabled is 0; a positional sound is full within its near distance,
// near / distance beyond, and panned across the listener; s_reverse_stereo swaps the sides.
void snd_mix(double dt, int rate, std::vector<int16_t>& out);
// Decoded samples of a sound file: interleaved floats (-1..1) of one or two channels.
struct snd_pcm {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;
  size_t frames() const {
    return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  }
};
// Decodes an Ogg Vorbis or PCM WAV file; false for anything else (stubs included).
bool snd_decode(const std::string& data, snd_pcm& out);
bool snd_tag_enabled(int tag);
// The block manager that snd_get_msnd_mgr answers (nodes of pointer lists, four to a block); the
// shared class library, which owns the containers, sets it at start-up.
void set_sound_list_manager(bmem_manager* (*manager)());
void snd_reset();

// The sound output devices snd_device_get lists (name, display name); one device
// ("default", "Mixer") until a test sets others. An empty list means no sound device.
void snd_set_devices(const std::vector<std::pair<std::string, std::string>>& devices);

}  // namespace host
