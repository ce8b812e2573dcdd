// The sound decoder: a file taken as a sound (Ogg Vorbis, RIFF WAV, a stand-in or raw bytes) gives
// its length, decodes, and plays through the mixer as a looped sound and at a high rate, so that
// every header value reaches the code that steps through the samples.
#include <string>
#include <vector>

#include "engine/snd.h"
#include "fuzz/support.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  host::snd_file_length(bytes);
  host::snd_pcm pcm;
  host::snd_decode(bytes, pcm);
  // The mixer caches decoded files by path: a path of its own per input.
  static int serial = 0;
  const std::string path = "/fz/sound" + std::to_string(++serial % 64) + ".wav";
  fuzz::write_file(path.c_str(), data, size);
  host::snd_reset();
  snd_init_devices();
  if (snd_t* s = snd_new(path.c_str(), snd_flag_looped | snd_flag_music, snd_tag_game)) {
    snd_play(s);
    std::vector<int16_t> out;
    host::snd_mix(0.05, 22050, out);
    snd_rate(s, 7.5f);
    snd_set_stream_position(s, snd_get_stream_length_sec(s) * 0.5f);
    host::snd_mix(0.05, 8000, out);
    snd_get_stream_length(s);
    snd_delete(s);
  }
  host::snd_reset();
  fuzz::end_input();
  return 0;
}
