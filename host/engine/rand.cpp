// The engine's random numbers: one seeded generator for the whole session, never the clock.
#include <cstdint>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace {

struct generator_t {
  uint32_t seed = host::default_random_seed;
  uint64_t state = 0;
  uint64_t draws = 0;
};

generator_t& generator() {
  static generator_t g = [] {
    generator_t fresh;
    fresh.state = fresh.seed;
    return fresh;
  }();
  return g;
}

// SplitMix64: every state, including 0, gives a full-period sequence of well-mixed words.
uint64_t next_word(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

namespace host {

void random_seed(uint32_t seed) {
  generator_t& g = generator();
  g.seed = seed;
  g.state = seed;
  g.draws = 0;
}

uint64_t random_draws() { return generator().draws; }

uint64_t random_state() { return generator().state; }

}  // namespace host

// Uniform in [0, 1): the top 24 bits of the next word, so every value is exact in a float.
extern "C" float sys_rand(void) {
  generator_t& g = generator();
  ++g.draws;
  return static_cast<float>(next_word(g.state) >> 40) * (1.0f / 16777216.0f);
}

extern "C" uint32_t sys_get_random_seed(void) { return generator().seed; }
