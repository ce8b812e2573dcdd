/*
 * Mixes each frame's sound once and gives the same samples to the window's device and to an
 * optional WAV file. The calls share one static state; the rate is read at open, or at the first
 * frame when no file was opened, and then kept. The file starts with a header for zero bytes,
 * frames add to the byte count, and closing rewrites the header with the total.
 */
#include "host/runner/sound_out.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/byte_io.h"
#include "host/engine/cvar.h"
#include "host/engine/snd_host.h"
#include "host/runner/window.h"

namespace runner {
namespace {

struct sound_state {
  FILE* wav = nullptr;
  std::string path;
  uint32_t data_bytes = 0;
  bool failed = false;
  int rate = 0;
  std::vector<int16_t> frames;
};

sound_state& state() {
  static sound_state s;
  return s;
}

int mixing_rate() {
  const cvar_t* v = host::cvar_find("s_mix_rate");
  const int rate = v ? std::atoi(v->get()) : 0;
  // A missing variable or any other value mixes at 44100 Hz.
  return rate == 11025 || rate == 22050 || rate == 44100 ? rate : 44100;
}

// The 44-byte header of a 16-bit stereo PCM file with `data_bytes` of samples.
std::vector<uint8_t> wav_header(int rate, uint32_t data_bytes) {
  byte_writer_t h;
  h.raw("RIFF", 4);
  // The RIFF size leaves out the first 8 bytes: 44 - 8 = 36, plus the samples.
  h.u32(36 + data_bytes);
  h.raw("WAVEfmt ", 8);
  h.u32(16);
  h.u16(1);  // PCM
  h.u16(2);  // stereo
  h.u32(static_cast<uint32_t>(rate));
  // Bytes per second: 2 channels of 2 bytes, so 44100 Hz gives 176400.
  h.u32(static_cast<uint32_t>(rate) * 4);
  h.u16(4);
  h.u16(16);
  h.raw("data", 4);
  h.u32(data_bytes);
  return std::move(h.bytes);
}

}  // namespace

bool sound_out_open(const std::string& path) {
  sound_state& s = state();
  s.path = path;
  s.rate = mixing_rate();
  s.wav = std::fopen(path.c_str(), "wb");
  if (!s.wav) {
    std::fprintf(stderr, "gamehost: cannot write %s\n", path.c_str());
    return false;
  }
  const std::vector<uint8_t> header = wav_header(s.rate, 0);
  s.failed = std::fwrite(header.data(), 1, header.size(), s.wav) != header.size();
  return true;
}

void sound_frame(double dt, bool window) {
  sound_state& s = state();
  if (!s.wav && !window) return;
  if (s.rate == 0) s.rate = mixing_rate();
  s.frames.clear();
  host::snd_mix(dt, s.rate, s.frames);
  if (window) window_queue_audio(s.frames, s.rate);
  if (!s.wav || s.failed) return;
  // Little-endian samples as the file wants them (the machines this runs on are little-endian).
  const size_t bytes = s.frames.size() * sizeof(int16_t);
  // The 64 spare bytes keep the header's 36 + data_bytes within 32 bits; after one failure nothing
  // more is written.
  if (std::fwrite(s.frames.data(), 1, bytes, s.wav) != bytes ||
      s.data_bytes > UINT32_MAX - 64 - bytes)
    s.failed = true;
  else
    s.data_bytes += static_cast<uint32_t>(bytes);
}

bool sound_out_close() {
  sound_state& s = state();
  if (!s.wav) return true;
  const std::vector<uint8_t> header = wav_header(s.rate, s.data_bytes);
  bool good = !s.failed && std::fseek(s.wav, 0, SEEK_SET) == 0 &&
              std::fwrite(header.data(), 1, header.size(), s.wav) == header.size();
  // fclose stands first in the condition so that the file is closed even after an earlier failure.
  good = std::fclose(s.wav) == 0 && good;
  s.wav = nullptr;
  if (!good) std::fprintf(stderr, "gamehost: the sound file %s is not complete\n", s.path.c_str());
  return good;
}

}  // namespace runner
