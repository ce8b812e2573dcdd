// Sound files to samples: Ogg Vorbis through libvorbisfile, RIFF WAV with 8- or 16-bit PCM. The
// stand-in stubs ("SNDSTUB <seconds>") have a length and no samples: they play as silence.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/byte_io.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"

#ifdef HOST_HAVE_VORBIS
#include <vorbis/vorbisfile.h>
#endif

namespace host {
namespace {

// The words of the file at a place; 0 where they would reach past its end.
byte_reader_t file_at(const std::string& d, size_t at) {
  return at < d.size() ? byte_reader_t(d.data() + at, d.size() - at) : byte_reader_t(nullptr, 0);
}
uint32_t le32(const std::string& d, size_t at) { return file_at(d, at).u32(); }
uint16_t le16(const std::string& d, size_t at) {
  return static_cast<uint16_t>(file_at(d, at).u16());
}

bool is_ogg(const std::string& data) { return data.compare(0, 4, "OggS") == 0; }

// Sample rates a sound file may state. A rate taken as it stands would reach the mixer as an int:
// from 2^31 Hz on it turns negative, the mixer steps backwards and reads outside the samples.
constexpr long rate_min = 1;
constexpr long rate_max = 384000;
bool usable_rate(long rate, const char* kind) {
  if (rate >= rate_min && rate <= rate_max) return true;
  log(channel::warning, "snd: %s file states a sample rate of %ld Hz (not %ld to %ld): silence",
      kind, rate, rate_min, rate_max);
  return false;
}

// The chunks of a RIFF WAV file: its format and where its samples are. False when it is none or
// the chunks do not fit the file.
struct wav_layout {
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0, byte_rate = 0;
  size_t data_at = 0, data_size = 0;  // the samples present: the stated size, cut by the file
};
bool read_wav_layout(const std::string& data, wav_layout& out) {
  if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0)
    return false;
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= data.size()) {
    const uint32_t size = le32(data, at + 4);
    const size_t body = at + 8;
    if (data.compare(at, 4, "data") == 0) {
      out.data_at = body;
      // A stated size beyond the file (0xFFFFFFFF for a stream of unknown length) counts only
      // what the file holds.
      out.data_size = std::min<size_t>(size, data.size() - body);
      return have_format;
    }
    if (size > data.size() - body) return false;
    if (data.compare(at, 4, "fmt ") == 0 && size >= 16) {
      out.format = le16(data, body);
      out.channels = le16(data, body + 2);
      out.rate = le32(data, body + 4);
      out.byte_rate = le32(data, body + 8);
      out.bits = le16(data, body + 14);
      have_format = true;
    }
    at = body + size + (size & 1u);
  }
  return false;
}

#ifdef HOST_HAVE_VORBIS
// libvorbisfile reads from memory through these callbacks.
struct memory_reader {
  const std::string* data;
  size_t at;
};
size_t mem_read(void* out, size_t size, size_t count, void* source) {
  auto* r = static_cast<memory_reader*>(source);
  if (size == 0) return 0;
  const size_t n = std::min(count, (r->data->size() - r->at) / size);
  std::memcpy(out, r->data->data() + r->at, n * size);
  r->at += n * size;
  return n;
}
int mem_seek(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<memory_reader*>(source);
  const auto size = static_cast<ogg_int64_t>(r->data->size());
  ogg_int64_t to = whence == SEEK_SET   ? offset
                   : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->at) + offset
                                        : size + offset;
  if (to < 0 || to > size) return -1;
  r->at = static_cast<size_t>(to);
  return 0;
}
long mem_tell(void* source) { return static_cast<long>(static_cast<memory_reader*>(source)->at); }

// Opens an Ogg Vorbis stream over the bytes; false when they are no such stream.
bool open_ogg(const std::string& data, memory_reader& reader, OggVorbis_File& file) {
  reader = memory_reader{&data, 0};
  const ov_callbacks callbacks{mem_read, mem_seek, nullptr, mem_tell};
  return ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) == 0;
}
#endif

}  // namespace

float snd_file_length(const std::string& data) {
  static const char stub[] = "SNDSTUB ";
  if (data.compare(0, sizeof stub - 1, stub) == 0) {
    const float seconds = std::strtof(data.c_str() + sizeof stub - 1, nullptr);
    return seconds > 0.0f && std::isfinite(seconds) ? seconds : 0.0f;
  }
  if (is_ogg(data)) {
#ifdef HOST_HAVE_VORBIS
    memory_reader reader{};
    OggVorbis_File file;
    if (open_ogg(data, reader, file)) {
      const vorbis_info* info = ov_info(&file, -1);
      const ogg_int64_t frames = ov_pcm_total(&file, -1);
      const double seconds = info && usable_rate(info->rate, "an Ogg") && frames > 0
                                 ? static_cast<double>(frames) / static_cast<double>(info->rate)
                                 : 0.0;
      ov_clear(&file);
      return static_cast<float>(seconds);
    }
    log(channel::warning, "snd: an Ogg file that is no Vorbis stream");
#else
    log(channel::warning, "snd: built without libvorbisfile; an Ogg file counts as silence");
#endif
    return 0.0f;
  }
  if (data.size() >= 12 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "WAVE") == 0) {
    wav_layout wav;
    if (!read_wav_layout(data, wav) || wav.byte_rate == 0) {
      log(channel::warning, "snd: a RIFF WAV file without a usable fmt or data chunk");
      return 0.0f;
    }
    if (!usable_rate(wav.rate, "a WAV")) return 0.0f;
    return static_cast<float>(static_cast<double>(wav.data_size) / wav.byte_rate);
  }
  return static_cast<float>(static_cast<double>(data.size()) / 16000.0);
}

bool snd_decode(const std::string& data, snd_pcm& out) {
  out = snd_pcm{};
  if (is_ogg(data)) {
#ifdef HOST_HAVE_VORBIS
    memory_reader reader{};
    OggVorbis_File file;
    if (!open_ogg(data, reader, file)) return false;
    const vorbis_info* info = ov_info(&file, -1);
    if (!info || !usable_rate(info->rate, "an Ogg") || info->channels < 1) {
      ov_clear(&file);
      return false;
    }
    out.rate = static_cast<int>(info->rate);
    out.channels = info->channels >= 2 ? 2 : 1;
    const int channels = info->channels;
    for (;;) {
      float** pcm = nullptr;
      int section = 0;
      const long n = ov_read_float(&file, &pcm, 4096, &section);
      if (n == OV_HOLE) continue;
      if (n <= 0) break;
      for (long i = 0; i < n; ++i) {
        out.samples.push_back(pcm[0][i]);
        if (out.channels == 2) out.samples.push_back(pcm[channels > 1 ? 1 : 0][i]);
      }
    }
    ov_clear(&file);
    return true;
#else
    return false;
#endif
  }
  wav_layout wav;
  if (!read_wav_layout(data, wav) || wav.format != 1 || wav.channels == 0 ||
      (wav.bits != 8 && wav.bits != 16) || !usable_rate(wav.rate, "a WAV"))
    return false;
  out.rate = static_cast<int>(wav.rate);
  out.channels = wav.channels >= 2 ? 2 : 1;
  const size_t bytes = wav.bits / 8;
  const size_t frames = wav.data_size / (bytes * wav.channels);
  out.samples.reserve(frames * static_cast<size_t>(out.channels));
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < out.channels; ++c) {
      const size_t at = wav.data_at + (f * wav.channels + static_cast<size_t>(c)) * bytes;
      out.samples.push_back(
          bytes == 1 ? (static_cast<float>(static_cast<uint8_t>(data[at])) - 128.0f) / 128.0f
                     : static_cast<float>(static_cast<int16_t>(le16(data, at))) / 32768.0f);
    }
  return true;
}

}  // namespace host
