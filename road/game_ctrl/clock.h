// The game controller's week clock and the traffic-light cycle that every signalled junction of
// the map shares. Both are plain state stepped by the controller's frame handler; what each step
// sets off elsewhere (the economy's week close, the lights of the semaphores and the lamps of the
// traffic-light models) is passed in by the caller.
//
// Units: seconds of game time for the clock, seconds of frame time for the cycle.
#pragma once
#include <cstdint>

// Seconds in one game week; the clock runs in [0, week_seconds).
constexpr float week_seconds = 604800.0f;
// Game seconds per second of frame time.
constexpr float clock_rate = 80.0f;
// 08:00 of the first day.
constexpr float clock_start = 28800.0f;

class game_clock_t {
 public:
  using week_close_fn = void (*)(void* user);

  float get() const { return clock_; }
  // Sets the clock (the environment's start hour and set-time command). A value outside the week
  // is brought into it (with a log line); a value that is not a number leaves the clock unchanged.
  void set(float seconds);
  // clock += dt x 80; on reaching the week's end the week is subtracted once and the hook runs.
  // Answers whether the week closed.
  bool advance(float dt, week_close_fn close_week = nullptr, void* user = nullptr);
  // Hour of the day, 0-23: the clock rounded to the nearest second, in whole hours.
  int32_t hour() const;
  // Hours 20 to 23 and 0 to 5.
  bool is_night() const;

 private:
  float clock_ = clock_start;
};

// Hour of day for a clock value, as the player's truck derives it for its own checks.
int32_t clock_hour(float clock);

// Phase lengths: every step waits until the timer passes 8 s; odd phases start with 4 s already
// counted, so go phases last 8 s and the stop phases after them 4 s (one cycle: 48 s).
constexpr float light_phase_limit = 8.0f;
constexpr float light_short_start = 4.0f;

// Masks of the four go phases; the masks between them (0x40, 0x10, 0x04, 0x01) stop every lane.
constexpr uint8_t light_mask_main_lane0 = 0x80;  // approaches 0 and 1, lane 0
constexpr uint8_t light_mask_main_lanes = 0x20;  // approaches 0 and 1, lanes 1-3
constexpr uint8_t light_mask_side_lane0 = 0x08;  // approaches 2 and 3, lane 0
constexpr uint8_t light_mask_side_lanes = 0x02;  // approaches 2 and 3, lanes 1-3

class light_cycle_t {
 public:
  // Called once per phase change with the new mask: the semaphores' lights, then the lamps.
  using phase_fn = void (*)(void* user, uint8_t mask);

  // Adds the frame time; when the timer passes 8 s, moves to the next phase (only one per call,
  // the overshoot is dropped), calls the hook and answers true.
  bool step(float dt, phase_fn on_phase = nullptr, void* user = nullptr);

  uint8_t phase() const { return phase_; }
  float timer() const { return timer_; }
  uint8_t mask() const { return mask_; }
  // Restores a saved state; the mask follows from the phase (0x80 rotated right by the phase).
  void restore(uint8_t phase, float timer);

 private:
  uint8_t phase_ = 0;
  float timer_ = 10.0f;  // past the limit, so that the first frame steps at once
  uint8_t mask_ = 0x80;
};

// The lamp value (0 off, 1 amber, 2 green) of lamp `lamp` for a mask: lamps 0 and 1 are lane 0
// and lanes 1-3 of approaches 0 and 1, lamps 2 and 3 those of approaches 2 and 3.
int32_t light_lamp_value(uint8_t mask, int lamp);
