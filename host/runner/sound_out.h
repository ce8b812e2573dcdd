// gamehost's sound: every frame the mixer's sound of the frame goes to the window's sound device
// and, with --sound-out FILE.wav, into a 16-bit stereo WAV file.
#pragma once
#include <string>

namespace runner {

// Opens the WAV file (written at the mixing rate that s_mix_rate names: 11025, 22050 or 44100 Hz);
// false (printed) when it cannot be written. Call once the game started (s_mix_rate exists).
bool sound_out_open(const std::string& path);
// The sound of one frame of dt seconds, to the WAV file and, in a window session, the device.
void sound_frame(double dt, bool window);
// Completes the WAV file's header; false when the file could not be written in full.
bool sound_out_close();

}  // namespace runner
