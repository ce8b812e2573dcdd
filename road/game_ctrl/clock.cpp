/*
 * Advances the week clock and the eight-phase traffic-light cycle, reporting each week close or
 * phase change through an optional hook. Both update their own state before calling the hook. The
 * light mask is always 0x80 rotated right by the phase, and light_lamp_value turns it into lamp
 * states.
 */
#include "road/game_ctrl/clock.h"

#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"

namespace {
constexpr eng::log_t logger{"game.ctrl"};
}  // namespace

void game_clock_t::set(float seconds) {
  if (std::isnan(seconds) || std::isinf(seconds)) {
    logger.error("Game clock: %f is no time of the week; the clock stays at %f", seconds, clock_);
    return;
  }
  if (seconds < 0.0f || seconds >= week_seconds) {
    float wrapped = std::fmod(seconds, week_seconds);
    if (wrapped < 0.0f) wrapped += week_seconds;
    // A tiny negative remainder plus the week length can round to exactly 604800, which lies
    // outside the range.
    if (wrapped >= week_seconds) wrapped = 0.0f;
    logger.error("Game clock: %f lies outside the week; set to %f", seconds, wrapped);
    seconds = wrapped;
  }
  clock_ = seconds;
}

bool game_clock_t::advance(float dt, week_close_fn close_week, void* user) {
  clock_ += dt * clock_rate;
  if (clock_ < week_seconds) return false;
  clock_ -= week_seconds;
  if (close_week) close_week(user);
  return true;
}

int32_t clock_hour(float clock) {
  const long seconds = std::lround(clock);
  // The modulo drops the day and also covers rounding up at the week's end: 604799.5 becomes
  // 604800, hour 168, hence 0.
  return static_cast<int32_t>(seconds / 3600 % 24);
}

int32_t game_clock_t::hour() const { return clock_hour(clock_); }

bool game_clock_t::is_night() const {
  const int32_t h = hour();
  return h >= 20 || h <= 5;
}

static uint8_t rotate_right(uint8_t mask) {
  return static_cast<uint8_t>(mask >> 1 | (mask & 1u) << 7);
}

bool light_cycle_t::step(float dt, phase_fn on_phase, void* user) {
  timer_ += dt;
  if (!(timer_ > light_phase_limit)) return false;
  const uint8_t previous = phase_;
  phase_ = static_cast<uint8_t>((previous + 1) % 8);
  // Leaving an odd phase enters a go phase, which counts from 0; leaving an even one enters a stop
  // phase.
  timer_ = (previous & 1u) ? 0.0f : light_short_start;
  mask_ = rotate_right(mask_);
  if (on_phase) on_phase(user, mask_);
  return true;
}

void light_cycle_t::restore(uint8_t phase, float timer) {
  phase_ = static_cast<uint8_t>(phase % 8);
  timer_ = timer;
  // Rebuilt from the first phase so that mask and phase agree: phase 3 gives 0x10.
  mask_ = 0x80;
  for (uint8_t i = 0; i < phase_; ++i) mask_ = rotate_right(mask_);
}

int32_t light_lamp_value(uint8_t mask, int lamp) {
  // Per lamp: its go mask and the short mask after it.
  static const uint8_t go[4] = {0x80, 0x20, 0x08, 0x02};
  if (lamp < 0 || lamp > 3) return 0;
  if (mask == go[lamp]) return 2;
  // Lamp 1 is green at 0x20, amber at 0x10 and off otherwise.
  if (mask == go[lamp] >> 1) return 1;
  return 0;
}
