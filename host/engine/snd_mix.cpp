// The mixer: plays what the sound calls set up (the sounds playing, their volume, rate and loop,
// the music's and the effects' volumes, positions against the listener; a paused game's sounds
// are held, snd_local.h) into 16-bit stereo for
// the window's sound device or a WAV file. It follows the sounds' clock (snd.cpp) and never
// changes it, so that a run sounds or stays silent without any difference to the simulation.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/snd.h"

#include "host/engine/cvar.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"
#include "host/engine/snd_local.h"
#include "host/engine/vfs_host.h"

namespace host {
namespace {

struct mixer_state {
  std::map<std::string, std::shared_ptr<const snd_pcm>> decoded;  // by path, for the run
  double carry = 0.0;  // output frames owed from earlier calls (fractions of a frame)
};

mixer_state& mixer() {
  static mixer_state m;
  return m;
}

float number_of(const char* name, float fallback) {
  const cvar_t* v = cvar_find(name);
  if (!v) return fallback;
  char* end = nullptr;
  const float f = std::strtof(v->get(), &end);
  return end != v->get() && std::isfinite(f) ? f : fallback;
}

// The decoded samples of a sound's file, decoded once a run; null for a stub or a file that does
// not decode (it plays as silence).
std::shared_ptr<const snd_pcm> samples_of(snd_t& s) {
  if (s.pcm_tried) return s.pcm;
  s.pcm_tried = true;
  auto& cache = mixer().decoded;
  if (auto it = cache.find(s.path); it != cache.end()) return s.pcm = it->second;
  std::string data;
  auto pcm = std::make_shared<snd_pcm>();
  std::shared_ptr<const snd_pcm> kept;
  if (read_file(s.path, data) && snd_decode(data, *pcm) && pcm->frames() > 0) kept = pcm;
  cache.emplace(s.path, kept);
  return s.pcm = kept;
}

// Left and right gains of a positional sound: full within its near distance, falling as near /
// distance out to its far distance and no further; panned by where it lies across the listener's
// right axis (the first row of the listener's matrix).
void place(const snd_t& s, const snd_record& st, float& left, float& right) {
  const float d[3] = {s.where[0] - st.listener_position[0], s.where[1] - st.listener_position[1],
                      s.where[2] - st.listener_position[2]};
  const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  float gain = 1.0f;
  if (s.min_distance > 0.0f && distance > s.min_distance)
    gain = s.min_distance / std::min(distance, std::max(s.max_distance, s.min_distance));
  float pan = 0.0f;
  if (distance > 1.0f) {
    const float* r = st.listener_orientation;
    const float across = (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) / distance;
    pan = std::isfinite(across) ? std::clamp(across, -1.0f, 1.0f) : 0.0f;
  }
  left = gain * std::min(1.0f, 1.0f - pan);
  right = gain * std::min(1.0f, 1.0f + pan);
}

}  // namespace

void snd_mix_reset() { mixer() = mixer_state{}; }

void snd_mix(double dt, int rate, std::vector<int16_t>& out) {
  if (!(dt > 0.0) || rate <= 0) return;
  mixer_state& m = mixer();
  const double wanted = dt * rate + m.carry;
  const size_t frames = static_cast<size_t>(wanted);
  m.carry = wanted - static_cast<double>(frames);
  std::vector<float> mix(frames * 2, 0.0f);
  const snd_record& st = snd_state();
  const bool music_on = number_of("s_music_enabled", 1.0f) != 0.0f;
  const bool sfx_on = number_of("s_sfx_enabled", 1.0f) != 0.0f;
  const float music_volume = std::clamp(number_of("s_music_volume", 1.0f), 0.0f, 1.0f);
  const float sfx_volume = std::clamp(number_of("s_sfx_volume", 1.0f), 0.0f, 1.0f);
  const bool reverse = number_of("s_reverse_stereo", 0.0f) != 0.0f;
  for (snd_t* s : sounds()) {
    if (!s->playing || snd_held(*s)) continue;
    const std::shared_ptr<const snd_pcm> pcm = samples_of(*s);
    if (!pcm) continue;
    const size_t length = pcm->frames();
    // A jump of the clock (start, stop, seek): read on from the clock's position.
    if (s->mixed_generation != s->generation) {
      s->mixed_generation = s->generation;
      s->cursor = static_cast<double>(s->position) * pcm->rate;
    }
    const bool looped = (s->flags & snd_flag_looped) != 0;
    const double step = static_cast<double>(s->rate) * pcm->rate / rate;
    const bool music = (s->flags & snd_flag_music) != 0;
    float gain = std::clamp(s->volume, 0.0f, 2.0f) * (music ? music_volume : sfx_volume);
    if (!snd_tag_enabled(s->tag) || !(music ? music_on : sfx_on)) gain = 0.0f;
    float left = gain, right = gain;
    if (s->flags & snd_flag_positional) {
      place(*s, st, left, right);
      left *= gain;
      right *= gain;
    }
    if (reverse) std::swap(left, right);
    const float* data = pcm->samples.data();
    const bool stereo = pcm->channels == 2;
    double cursor = s->cursor;
    // A muted sound goes on where it would be heard.
    if (gain == 0.0f && left == 0.0f && right == 0.0f) cursor += step * static_cast<double>(frames);
    for (size_t f = 0; f < frames && (left != 0.0f || right != 0.0f); ++f) {
      if (cursor >= static_cast<double>(length)) {
        if (!looped) break;
        cursor = std::fmod(cursor, static_cast<double>(length));
      }
      // Linear between the two source frames around the cursor (the last wraps to the first of
      // a loop).
      const size_t i = static_cast<size_t>(cursor);
      const size_t j = i + 1 < length ? i + 1 : (looped ? 0 : i);
      const float t = static_cast<float>(cursor - static_cast<double>(i));
      const float l0 = data[i * pcm->channels], l1 = data[j * pcm->channels];
      const float r0 = stereo ? data[i * 2 + 1] : l0, r1 = stereo ? data[j * 2 + 1] : l1;
      mix[f * 2] += left * (l0 + (l1 - l0) * t);
      mix[f * 2 + 1] += right * (r0 + (r1 - r0) * t);
      cursor += step;
    }
    if (looped && length > 0) cursor = std::fmod(cursor, static_cast<double>(length));
    s->cursor = cursor;
  }
  out.reserve(out.size() + mix.size());
  for (const float v : mix)
    out.push_back(static_cast<int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
}

}  // namespace host
