// Internals of the sound stand-in shared by snd.cpp (the engine's sound calls, the clock) and
// snd_mix.cpp (the mixer that plays what the calls set up).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/engine/snd_host.h"

// A sound: its length in seconds and a play position that the scheduler moves on by the frame
// time (the simulation's clock of the sound), and what the mixer keeps of it.
struct snd_t {
  std::string path;
  int flags = 0;
  int tag = 0;
  bool playing = false;
  float length = 0.0f;
  float position = 0.0f;
  float volume = 1.0f;
  float rate = 1.0f;
  float min_distance = 0.0f;
  float max_distance = 0.0f;
  float where[3] = {};
  // Counts the jumps of the play position (a start, a stop, a seek): the mixer starts reading at
  // the position again when it sees a new count.
  unsigned generation = 0;
  // The mixer's: its decoded samples (null until first mixed, or none for a stub), the read
  // position in source frames and the count it last followed.
  std::shared_ptr<const host::snd_pcm> pcm;
  bool pcm_tried = false;
  double cursor = 0.0;
  unsigned mixed_generation = 0;
};

namespace host {
std::vector<snd_t*>& sounds();  // every sound alive, in creation order
void snd_mix_reset();           // forgets the decoded samples and the mixer's state
// A paused game holds its sounds: while a process sleeps (the world, paused by the Pause key or
// by a screen over the game), a sound of the game's tag (snd_tag_game) that is not music neither
// sounds nor moves on, and it
// goes on from there when the process wakes. The music and the menus' sounds play on.
bool snd_held(const snd_t& sound);
}  // namespace host
