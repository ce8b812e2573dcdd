// The engine's random numbers: sys_rand is uniform in [0, 1), repeats for a seed, and every test
// host starts from the same default seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"

namespace {

std::vector<float> draw(int n) {
  std::vector<float> values;
  for (int i = 0; i < n; ++i) values.push_back(sys_rand());
  return values;
}

TEST(sys_rand, a_seed_gives_one_sequence_of_values_in_the_unit_interval) {
  host::test_host h;
  constexpr int n = 20000;
  h.seed(7);
  const std::vector<float> first = draw(n);
  EXPECT_EQ(sys_get_random_seed(), 7u);
  EXPECT_EQ(host::random_draws(), static_cast<uint64_t>(n));
  h.seed(7);
  EXPECT_EQ(draw(n), first);
  h.seed(8);
  EXPECT_NE(draw(n), first);

  // Uniform: every tenth of the interval gets about a tenth of the values.
  int bins[10] = {};
  for (float r : first) {
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    ++bins[static_cast<int>(r * 10.0f)];
  }
  for (int count : bins) EXPECT_NEAR(count, n / 10, n / 50);
}

TEST(sys_rand, seed_zero_and_the_largest_seed_work_like_any_other) {
  host::test_host h;
  for (uint32_t seed : {0u, 0xFFFFFFFFu}) {
    h.seed(seed);
    const std::vector<float> values = draw(64);
    EXPECT_NE(std::count(values.begin(), values.end(), values[0]), 64) << seed;
    for (float r : values) EXPECT_TRUE(r >= 0.0f && r < 1.0f) << seed << ": " << r;
  }
}

TEST(sys_rand, every_test_host_starts_from_the_default_seed) {
  host::random_seed(host::default_random_seed);
  const std::vector<float> fresh = draw(8);
  {
    host::test_host h;
    h.seed(99);
    draw(3);
  }
  host::test_host next;
  EXPECT_EQ(sys_get_random_seed(), host::default_random_seed);
  EXPECT_EQ(host::random_draws(), 0u);
  EXPECT_EQ(draw(8), fresh);
  next.expect_no_unimplemented_calls();
}

}  // namespace
