// The steps a window frame runs for the real time that passed: fixed steps, the rest carried to
// the next frame, and a frame that took far too long running a bounded number of steps.
#include <gtest/gtest.h>

#include "host/runner/window.h"

namespace {

TEST(step_clock, real_time_becomes_whole_steps_and_the_rest_waits) {
  const double dt = 0.02;
  runner::step_clock clock;
  const struct {
    double elapsed;
    int steps;
  } frames[] = {
      {0.040, 2},   // a slow frame runs two steps
      {0.008, 0},   // a fast one may run none
      {0.008, 0},   // 16 ms now
      {0.008, 1},   // 24 ms: one step, 4 ms left
      {0.0165, 1},  // 20.5 ms: one step, 0.5 ms left
      {0.0, 0},     // a frame that took no time (the clock did not move)
      {0.0295, 1},  // 30 ms: one step, 10 ms left
      {0.0150, 1},  // 25 ms: one step
  };
  for (const auto& f : frames) EXPECT_EQ(clock.advance(f.elapsed, dt), f.steps) << f.elapsed;
  EXPECT_GE(clock.behind, 0.0);
  EXPECT_LT(clock.behind, dt);
}

TEST(step_clock, a_stall_runs_the_most_steps_and_leaves_no_debt) {
  runner::step_clock clock;
  EXPECT_EQ(clock.advance(2.0, 0.02), clock.most);
  EXPECT_EQ(clock.behind, 0.0) << "the stall is not made up for later";
  EXPECT_EQ(clock.advance(0.019, 0.02), 0);
  EXPECT_EQ(clock.advance(0.001, 0.02), 1);
}

TEST(step_clock, the_game_time_follows_real_time_over_uneven_frames) {
  const double dt = 0.02;
  runner::step_clock clock;
  double real = 0.0;
  long steps = 0;
  // Frames of 3 to 47 ms in a fixed pattern, ten seconds of them.
  for (int i = 0; real < 10.0; ++i) {
    const double elapsed = 0.003 + 0.004 * (i * 7 % 12);
    real += elapsed;
    steps += clock.advance(elapsed, dt);
  }
  EXPECT_NEAR(static_cast<double>(steps) * dt, real, dt);
}

}  // namespace
