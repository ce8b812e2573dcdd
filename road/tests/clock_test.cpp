/*
 * Checks two kinds of timekeeping driven by frame times: a game clock that wraps at the end of a
 * 604,800-second week, and a light cycle that walks eight phases. Both report events through a
 * plain callback with a user pointer, which the tests point at a counter or a list of masks. The
 * light tests step a fresh cycle once before measuring, because its first step changes phase
 * whatever the frame time. The expected numbers follow from the 80-fold clock rate and the limit
 * of 8 seconds per phase.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "host/engine/host.h"
#include "road/game_ctrl/clock.h"

namespace {

void count_close(void* user) { ++*static_cast<int*>(user); }

TEST(game_clock, runs_at_eighty_times_frame_time_and_closes_the_week_once_at_its_end) {
  game_clock_t clock;
  EXPECT_FLOAT_EQ(clock.get(), 28800.0f);
  EXPECT_EQ(clock.hour(), 8);
  int closes = 0;
  EXPECT_FALSE(clock.advance(0.5f, count_close, &closes));
  EXPECT_FLOAT_EQ(clock.get(), 28840.0f);

  // Ten seconds before the end: 604,790 + 0.25 x 80 = 604,810, which wraps to 10. The remainder is
  // kept, not dropped to 0.
  clock.set(604790.0f);
  EXPECT_TRUE(clock.advance(0.25f, count_close, &closes));  // +20 s
  EXPECT_EQ(closes, 1);
  EXPECT_FLOAT_EQ(clock.get(), 10.0f);
  EXPECT_FALSE(clock.advance(0.0f, count_close, &closes));
  EXPECT_EQ(closes, 1);
}

TEST(game_clock, hour_rounds_to_the_second_and_marks_the_night_hours) {
  struct hour_case_t {
    float clock;
    int32_t hour;
    bool night;
  };
  // Half a second decides the hour: 21,599.4 rounds to 21,599, still hour 5, while 21,599.5 rounds
  // to 21,600, hour 6, where night ends. Night returns at 20.
  const hour_case_t cases[] = {
      {0.0f, 0, true},
      {5 * 3600 + 3599.4f, 5, true},
      {5 * 3600 + 3599.5f, 6, false},
      {19 * 3600.0f, 19, false},
      {20 * 3600.0f, 20, true},
      {23 * 3600.0f + 86400 * 3, 23, true},
      {604799.0f, 23, true},
      {86400.0f + 12 * 3600, 12, false},
  };
  for (const auto& c : cases) {
    game_clock_t clock;
    clock.set(c.clock);
    EXPECT_EQ(clock.hour(), c.hour) << c.clock;
    EXPECT_EQ(clock.is_night(), c.night) << c.clock;
    EXPECT_EQ(clock_hour(c.clock), c.hour);
  }
}

TEST(game_clock, a_time_outside_the_week_is_brought_into_it_with_a_log_line) {
  host::log_clear();
  game_clock_t clock;
  clock.set(604800.0f + 3600.0f);
  EXPECT_FLOAT_EQ(clock.get(), 3600.0f);
  EXPECT_TRUE(host::log_contains("outside the week"));
  clock.set(-3600.0f);
  EXPECT_FLOAT_EQ(clock.get(), 604800.0f - 3600.0f);
  // NaN has no place in the week, so the clock keeps the 601,200 left by the previous call.
  clock.set(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(clock.get(), 604800.0f - 3600.0f);
}

struct phase_log_t {
  std::vector<uint8_t> masks;
};
void record_phase(void* user, uint8_t mask) {
  static_cast<phase_log_t*>(user)->masks.push_back(mask);
}

TEST(light_cycle, first_frame_steps_at_once_to_the_short_stop_phase) {
  light_cycle_t cycle;
  phase_log_t log;
  EXPECT_TRUE(cycle.step(0.02f, record_phase, &log));
  EXPECT_EQ(cycle.phase(), 1);
  EXPECT_EQ(cycle.mask(), 0x40);
  // A stop phase starts with 4 seconds already counted, so it reaches the common limit of 8 in
  // half the time of a go phase.
  EXPECT_FLOAT_EQ(cycle.timer(), 4.0f);
  EXPECT_EQ(log.masks, std::vector<uint8_t>{0x40});
}

TEST(light_cycle,
     one_cycle_is_four_go_phases_of_eight_seconds_each_followed_by_four_seconds_of_stop) {
  light_cycle_t cycle;
  cycle.step(0.0f);  // into 0x40, as the first frame does
  // Frames of 0.25 s: record how long each mask stays.
  std::vector<std::pair<uint8_t, float>> spans;
  uint8_t mask = cycle.mask();
  float held = 0.0f;
  // Four frames a second for three nominal cycles of 48 seconds, 576 frames. Real cycles take 200
  // frames, as each phase overruns by one frame, which still leaves more than the 16 spans
  // compared.
  for (int frame = 0; frame < 4 * 48 * 3; ++frame) {
    // Added before the step, so the frame that changes the phase counts towards the mask that is
    // ending.
    held += 0.25f;
    if (cycle.step(0.25f)) {
      spans.emplace_back(mask, held);
      mask = cycle.mask();
      held = 0.0f;
    }
  }
  ASSERT_GE(spans.size(), 16u);
  // The first span (0x40) started with 4 s counted: 4.25 s to pass 8.
  const uint8_t order[8] = {0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x80};
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(spans[i].first, order[i % 8]) << i;
    const bool go = spans[i].first == 0x80 || spans[i].first == 0x20 || spans[i].first == 0x08 ||
                    spans[i].first == 0x02;
    EXPECT_NEAR(spans[i].second, go ? 8.25f : 4.25f, 1e-3f) << i;
  }
}

TEST(light_cycle, a_long_frame_advances_one_step_only) {
  light_cycle_t cycle;
  cycle.step(0.0f);
  // The timer reaches 24, yet one phase passes and the excess is discarded: the go phase starts at
  // 0.
  EXPECT_TRUE(cycle.step(20.0f));
  EXPECT_EQ(cycle.phase(), 2);
  EXPECT_EQ(cycle.mask(), 0x20);
  EXPECT_FLOAT_EQ(cycle.timer(), 0.0f);
  EXPECT_FALSE(cycle.step(8.0f));  // not above 8
  EXPECT_TRUE(cycle.step(0.001f));
}

TEST(light_cycle, restored_phase_brings_its_mask_and_lamps_follow_the_mask) {
  light_cycle_t cycle;
  cycle.restore(5, 1.5f);
  EXPECT_EQ(cycle.mask(), 0x04);
  EXPECT_FLOAT_EQ(cycle.timer(), 1.5f);
  struct lamp_case_t {
    uint8_t mask;
    int32_t lamps[4];
  };
  // Each lamp owns two neighbouring bits from the top: 0x80 >> 2 x lamp gives 2, 0x40 >> 2 x lamp
  // gives 1, and other masks give 0.
  const lamp_case_t cases[] = {{0x80, {2, 0, 0, 0}}, {0x40, {1, 0, 0, 0}}, {0x20, {0, 2, 0, 0}},
                               {0x10, {0, 1, 0, 0}}, {0x08, {0, 0, 2, 0}}, {0x04, {0, 0, 1, 0}},
                               {0x02, {0, 0, 0, 2}}, {0x01, {0, 0, 0, 1}}};
  for (const auto& c : cases)
    for (int lamp = 0; lamp < 4; ++lamp)
      EXPECT_EQ(light_lamp_value(c.mask, lamp), c.lamps[lamp]) << int(c.mask);
}

}  // namespace
