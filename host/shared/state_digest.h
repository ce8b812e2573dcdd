// A digest of a session's state as the host sees it, for determinism checks: two runs with the
// same seed, frames and commands must give the same digest, and a stored digest shows when the
// behaviour changed.
//
// Only host-visible state goes in (the module exports nothing for it), written as text lines
// (the dump) that the digest hashes:
// - time: the frame count, the engine timer, the random generator (seed, draws, state) and every
//   process's name, flags, frame time and running time (the game clock and the controller's
//   timers are advanced from these frame times);
// - entities: every entity of every entity process in order, with its class name, its name and
//   each property as its member editor holds it;
// - physics: the box every object of every spatial hash is filed under (a body's box follows its
//   pose), in filing order;
// - windows (group, name, visible) and sounds (path, flags, tag, playing, position, volume).
// Real values are written with enough digits to tell every float apart; addresses never appear.
#pragma once
#include <cstdint>
#include <string>

namespace host {

struct state_digest_t {
  uint64_t hash = 0;  // FNV-1a (64 bits) of the dump
  int entities = 0;   // in the entity processes
  int geoms = 0;      // objects filed in spatial hashes
  int processes = 0;
  int windows = 0;
  int sounds = 0;
  int frames = 0;
  double seconds = 0.0;       // the engine timer
  uint64_t random_draws = 0;  // sys_rand values drawn
};

// The state as text, one item a line.
std::string state_dump();
state_digest_t state_digest(std::string* dump = nullptr);
// "state digest: <16 hex digits> entities=<n> geoms=<n> processes=<n> windows=<n> sounds=<n>
// frames=<n> time=<s> rand=<n>"
std::string format_state_digest(const state_digest_t& digest);

}  // namespace host
