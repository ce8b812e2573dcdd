// Sound devices, scale, tags, the listener and the sounds' clock (snd_mix.cpp plays them).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/math.h"
#include "engine/snd.h"
#include "engine/vprocess.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"
#include "host/engine/snd_local.h"
#include "host/engine/vfs_host.h"

static_assert(sizeof(mat_sq_t) == 16 * sizeof(float), "matrices are copied as 16 floats");

namespace host {
namespace {
snd_record& state() {
  static snd_record r;
  return r;
}
}  // namespace
const snd_record& snd_state() { return state(); }
bool snd_tag_enabled(int tag) {
  auto it = state().tag_enabled.find(tag);
  return it == state().tag_enabled.end() || it->second;
}
void snd_reset();

namespace {
std::vector<snd_device_t>& devices() {
  static std::vector<snd_device_t> list = [] {
    snd_device_t d{};
    std::snprintf(d.name, sizeof d.name, "default");
    std::snprintf(d.display_name, sizeof d.display_name, "Mixer");
    return std::vector<snd_device_t>{d};
  }();
  return list;
}
}  // namespace

void snd_set_devices(const std::vector<std::pair<std::string, std::string>>& list) {
  devices().clear();
  for (const auto& [name, display] : list) {
    snd_device_t d{};
    std::snprintf(d.name, sizeof d.name, "%s", name.c_str());
    std::snprintf(d.display_name, sizeof d.display_name, "%s", display.c_str());
    devices().push_back(d);
  }
}
}  // namespace host

// Opening the devices registers the host's sound variables with their defaults: the device's
// name, the mixing rate (Hz), the two volumes (0 .. 1) and the four switches.
extern "C" int snd_init_devices(void) {
  host::state().devices_ready = true;
  host::state().device_open = true;
  for (const auto& [name, value] : {std::pair{"s_device", "default"},
                                    {"s_mix_rate", "44100"},
                                    {"s_music_volume", "1"},
                                    {"s_sfx_volume", "1"},
                                    {"s_reverse_stereo", "0"},
                                    {"s_music_enabled", "1"},
                                    {"s_sfx_enabled", "1"},
                                    {"s_3d_emulated", "0"}})
    host::cvar_define(name, value);
  return 1;
}

extern "C" int snd_device_count(void) { return static_cast<int>(host::devices().size()); }

extern "C" const snd_device_t* snd_device_get(int index) {
  if (index < 0 || index >= snd_device_count()) return nullptr;
  return &host::devices()[static_cast<size_t>(index)];
}

// The mixer takes the variables over at once; restarts and applies are counted.
extern "C" int snd_restart(void) {
  ++host::state().restarts;
  return 1;
}

extern "C" int snd_apply(void) {
  ++host::state().applies;
  return 1;
}

extern "C" void snd_shutdown_devices(void) {
  host::state().device_open = false;
  host::state().devices_ready = false;
}

extern "C" void snd_device_shutdown(void) { host::state().device_open = false; }

// Distances given to the engine are multiplied by 1 / factor to get metres.
extern "C" void snd_distance_factor(float factor) {
  if (!(factor > 0.0f)) {
    host::log(host::channel::warning, "snd_distance_factor: %g is no positive factor",
              static_cast<double>(factor));
    return;
  }
  host::state().distance_factor = factor;
}

extern "C" void snd_def_mm_distances(float min_distance, float max_distance) {
  if (!(min_distance >= 0.0f) || !(max_distance >= min_distance)) {
    host::log(host::channel::warning, "snd_def_mm_distances: bad range %g .. %g",
              static_cast<double>(min_distance), static_cast<double>(max_distance));
    return;
  }
  host::state().min_distance = min_distance;
  host::state().max_distance = max_distance;
}

extern "C" void snd_set_current_tag(int tag) { host::state().current_tag = tag; }

// flags: 0 is the only form the module uses (enable without restarting stopped sounds).
extern "C" void snd_enable_tag(int tag, int) { host::state().tag_enabled[tag] = true; }

extern "C" void snd_disable_tag(int tag) { host::state().tag_enabled[tag] = false; }

// Position and velocity in centimetres (per second), orientation a 4 x 4 float matrix (mat_sq_t).
extern "C" void snd_listener(const vec_t* position, const mat_sq_t* orientation,
                             const vec_t* velocity) {
  auto& s = host::state();
  if (position) std::memcpy(s.listener_position, position, sizeof s.listener_position);
  if (velocity) std::memcpy(s.listener_velocity, velocity, sizeof s.listener_velocity);
  if (orientation) std::memcpy(s.listener_orientation, orientation, sizeof s.listener_orientation);
  ++s.listener_updates;
}

namespace host {
std::vector<snd_t*>& sounds() {
  static std::vector<snd_t*> list;
  return list;
}
namespace {
bool known(const snd_t* s, const char* call) {
  if (!s) {
    log(channel::warning, "%s: null sound", call);
    return false;
  }
  for (snd_t* p : sounds())
    if (p == s) return true;
  log(channel::warning, "%s: unknown sound %p", call, static_cast<const void*>(s));
  return false;
}
}  // namespace

std::vector<snd_sound_view> snd_sounds() {
  std::vector<snd_sound_view> out;
  for (const snd_t* s : sounds())
    out.push_back({s->path,
                   s->flags,
                   s->tag,
                   s->playing,
                   !snd_tag_enabled(s->tag),
                   s->length,
                   s->position,
                   s->volume,
                   s->rate,
                   s->min_distance,
                   s->max_distance,
                   {s->where[0], s->where[1], s->where[2]}});
  return out;
}

bool snd_held(const snd_t& sound) {
  if (sound.tag != ::snd_tag_game || (sound.flags & snd_flag_music)) return false;
  for (const vprocess_t* p : processes())
    if (p->is_sleeping() && !p->is_shut_down()) return true;
  return false;
}

void snd_advance(double dt) {
  if (!(dt > 0.0)) return;
  for (snd_t* s : sounds()) {
    if (!s->playing || snd_held(*s)) continue;
    s->position += static_cast<float>(dt);
    if (s->position < s->length) continue;
    if ((s->flags & snd_flag_looped) && s->length > 0.0f) {
      s->position = std::fmod(s->position, s->length);
    } else {
      s->position = s->length;
      s->playing = false;
    }
  }
}
}  // namespace host

namespace host {
namespace {
// The length of each sound file measured, by path, with the bytes it was measured from: a car
// spawned again opens the same files, and opening an Ogg stream (its codebooks) takes longer than
// reading the file. Bytes that differ are measured again. Only a length above 0 is kept, so a file
// that logs a warning logs it every time. Emptied with the engine's sounds.
struct measured_t {
  std::string data;
  float length;
};
std::unordered_map<std::string, measured_t>& measured_lengths() {
  static std::unordered_map<std::string, measured_t> lengths;
  return lengths;
}

float file_length(const std::string& path, const std::string& data) {
  auto& lengths = measured_lengths();
  const auto found = lengths.find(path);
  if (found != lengths.end() && found->second.data == data) return found->second.length;
  const float length = snd_file_length(data);
  if (length > 0.0f)
    lengths[path] = {data, length};
  else if (found != lengths.end())
    lengths.erase(found);
  return length;
}
}  // namespace
}  // namespace host

extern "C" snd_t* snd_new(const char* path, int flags, int tag) {
  if (!path || !*path) {
    host::log(host::channel::warning, "snd_new: no path");
    return nullptr;
  }
  std::string data;
  if (!host::read_file(path, data)) {
    host::log(host::channel::warning, "snd_new: cannot read \"%s\"", path);
    return nullptr;
  }
  auto* s = new snd_t;
  s->path = path;
  s->flags = flags;
  s->tag = tag;
  s->length = host::file_length(s->path, data);
  s->min_distance = host::state().min_distance;
  s->max_distance = host::state().max_distance;
  host::sounds().push_back(s);
  return s;
}

extern "C" void snd_delete(snd_t* sound) {
  if (!host::known(sound, "snd_delete")) return;
  auto& list = host::sounds();
  list.erase(std::find(list.begin(), list.end(), sound));
  delete sound;
}

extern "C" int snd_play(snd_t* sound) {
  if (!host::known(sound, "snd_play")) return 0;
  if (sound->position >= sound->length) sound->position = 0.0f;
  if (!sound->playing) ++sound->generation;
  sound->playing = true;
  return 1;
}

extern "C" int snd_stop(snd_t* sound) {
  if (!host::known(sound, "snd_stop")) return 0;
  sound->playing = false;
  sound->position = 0.0f;
  ++sound->generation;
  return 1;
}

extern "C" int snd_playing(snd_t* sound) {
  return host::known(sound, "snd_playing") && sound->playing ? 1 : 0;
}

extern "C" void snd_volume(snd_t* sound, float volume) {
  if (host::known(sound, "snd_volume")) sound->volume = volume;
}

extern "C" void snd_position(snd_t* sound, const vec_t* position) {
  if (host::known(sound, "snd_position") && position)
    std::memcpy(sound->where, position, sizeof sound->where);
}

// The mixer takes a rate (pitch factor) and a distance range per sound; a rate that is
// not a positive number and a range that is not 0 <= min <= max are refused with a log line.
extern "C" void snd_rate(snd_t* sound, float rate) {
  if (!host::known(sound, "snd_rate")) return;
  if (!(rate > 0.0f) || !std::isfinite(rate)) {
    host::log(host::channel::warning, "snd_rate: %g is no positive rate",
              static_cast<double>(rate));
    return;
  }
  sound->rate = rate;
}

extern "C" void snd_distances(snd_t* sound, float min_distance, float max_distance) {
  if (!host::known(sound, "snd_distances")) return;
  if (!(min_distance >= 0.0f) || !(max_distance >= min_distance) || !std::isfinite(max_distance)) {
    host::log(host::channel::warning, "snd_distances: bad range %g .. %g",
              static_cast<double>(min_distance), static_cast<double>(max_distance));
    return;
  }
  sound->min_distance = min_distance;
  sound->max_distance = max_distance;
}

// Stream lengths and positions: bytes at 16,000 per second (at most what an int holds, 37 hours),
// or seconds.
extern "C" int snd_get_stream_length(snd_t* sound) {
  if (!host::known(sound, "snd_get_stream_length")) return 0;
  const double units = static_cast<double>(sound->length) * 16000.0;
  return units < static_cast<double>(INT_MAX) ? static_cast<int>(units) : INT_MAX;
}
extern "C" float snd_get_stream_length_sec(snd_t* sound) {
  return host::known(sound, "snd_get_stream_length_sec") ? sound->length : 0.0f;
}
extern "C" float snd_get_stream_position_sec(snd_t* sound) {
  return host::known(sound, "snd_get_stream_position_sec") ? sound->position : 0.0f;
}
extern "C" int snd_set_stream_position(snd_t* sound, float seconds) {
  if (!host::known(sound, "snd_set_stream_position")) return 0;
  if (!(seconds >= 0.0f)) seconds = 0.0f;
  sound->position = seconds < sound->length ? seconds : sound->length;
  ++sound->generation;
  return 1;
}

// The block manager of the emitters' instance lists lives with the host's containers in the
// shared class library, which hands it over at start-up (host::set_sound_list_manager).
namespace host {
namespace {
bmem_manager* (*sound_list_manager)() = nullptr;
}  // namespace
void set_sound_list_manager(bmem_manager* (*manager)()) { sound_list_manager = manager; }
}  // namespace host

extern "C" bmem_manager* snd_get_msnd_mgr(void) {
  if (!host::sound_list_manager) {
    host::log(host::channel::error, "snd_get_msnd_mgr: the shared class library gave no manager");
    return nullptr;
  }
  return host::sound_list_manager();
}

namespace host {
void snd_reset() {
  snd_mix_reset();
  state() = snd_record{};
  snd_set_devices({{"default", "Mixer"}});
  for (snd_t* s : sounds()) delete s;
  sounds().clear();
  measured_lengths().clear();
}
}  // namespace host
