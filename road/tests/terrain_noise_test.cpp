#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "road/collision/terrain_noise.h"

namespace {

// Every test leaves the shared tables released.
class terrain_noise_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(terrain_noise_ready());
    terrain_noise_reset_warning();
    host::log_clear();
  }
  void TearDown() override { EXPECT_FALSE(terrain_noise_ready()); }
};

struct lattice_case_t {
  int32_t x, y;
  double value;
};

TEST(terrain_noise_parts, lattice_noise_matches_hand_computed_values) {
  // 1 - ((n (n n 15731 + 789221) + 1376312589) & 0x7fffffff) / 2^30 with n = (x + 57 y) ^ ((x + 57
  // y) << 13), worked out on 32-bit unsigned words.
  const lattice_case_t cases[] = {
      {0, 0, 1.0 - 1376312589.0 / 1073741824.0},
      {1, 0, -0.2263730512931943},
      {0, 1, 0.20434398483484983},
      {-1, 0, 0.9001262886449695},
      {-3, 7, -0.10486400965601206},
      {12345, -678, -0.25561532098799944},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(noise_hash(c.x, c.y), c.value, 1e-6) << c.x << ", " << c.y;
  EXPECT_NEAR(noise_hash(0, 0), -0.2817909838, 1e-7);
}

TEST(terrain_noise_parts, lattice_noise_stays_within_minus_one_to_one_even_at_the_int_limits) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  for (int i = 0; i < 20000; ++i) {
    float v = noise_hash(any(random), any(random));
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
  }
  for (int32_t x : {INT32_MIN, INT32_MAX})
    for (int32_t y : {INT32_MIN, INT32_MAX}) EXPECT_LE(std::fabs(smoothed_noise(x, y)), 1.0f);
}

TEST(terrain_noise_parts, smoothing_and_interpolation) {
  EXPECT_NEAR(smoothed_noise(0, 0), 0.007429826073348522, 1e-6);
  EXPECT_NEAR(smoothed_noise(5, 3), -0.03795246500521898, 1e-6);
  EXPECT_NEAR(smoothed_noise(-2, -9), -0.03364096023142338, 1e-6);
  EXPECT_FLOAT_EQ(cosine_interpolate(2.0f, 6.0f, 0.0f), 2.0f);
  EXPECT_NEAR(cosine_interpolate(2.0f, 6.0f, 1.0f), 6.0f, 1e-6);
  EXPECT_NEAR(cosine_interpolate(2.0f, 6.0f, 0.5f), 4.0f, 1e-6);
  // A quarter of the way along the half wave: w = (1 - cos(pi/4)) / 2.
  EXPECT_NEAR(cosine_interpolate(2.0f, 6.0f, 0.25f), 2.5857864540353908, 1e-5);
}

TEST(terrain_noise_parts, three_octaves_match_hand_computed_values) {
  struct point_case_t {
    float x, y;
    double value;
  };
  const point_case_t cases[] = {
      {0.0f, 0.0f, 0.009751646721269935},
      {5.0f, 3.0f, -0.028854274249169976},
      {0.5f, 0.25f, -0.06498378412880068},
      {-1.75f, 2.5f, 0.0730811975901412},  // truncation towards zero for negative coordinates
      {100.5f, 31.0f, -0.06766998576780414},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(terrain_noise(c.x, c.y), c.value, 1e-5) << c.x << ", " << c.y;
}

TEST(terrain_noise_parts, coordinates_out_of_range_give_finite_noise) {
  for (float v : {1e30f, -1e30f, INFINITY, -INFINITY, NAN}) {
    float n = terrain_noise(v, 3.0f);
    EXPECT_TRUE(std::isfinite(n)) << v;
    EXPECT_LE(std::fabs(n), 1.5f);
  }
}

TEST_F(terrain_noise_test,
       two_acquires_and_one_release_keep_the_tables_the_second_release_frees_them) {
  ASSERT_TRUE(terrain_noise_acquire());
  ASSERT_TRUE(terrain_noise_acquire());
  terrain_noise_release();
  EXPECT_TRUE(terrain_noise_ready());
  terrain_noise_release();
  EXPECT_FALSE(terrain_noise_ready());
  // One release too many is refused and logged; a later acquire still builds the tables again.
  terrain_noise_release();
  EXPECT_TRUE(host::log_contains("release without a matching acquire"));
  ASSERT_TRUE(terrain_noise_acquire());
  EXPECT_TRUE(terrain_noise_ready());
  terrain_noise_release();
}

TEST_F(terrain_noise_test, tables_hold_the_noise_of_their_rows_and_half_unit_grid) {
  ASSERT_TRUE(terrain_noise_acquire());
  EXPECT_NEAR(terrain_noise_row(5, 0), 0.03191417217021808, 1e-5);
  EXPECT_FLOAT_EQ(terrain_noise_row(0, 0), terrain_noise(0.0f, 0.0f));
  EXPECT_FLOAT_EQ(terrain_noise_row(4095, 31), terrain_noise(4095.0f, 31.0f));
  EXPECT_FLOAT_EQ(terrain_noise_row(1234, 17), terrain_noise(1234.0f, 17.0f));
  // Position table entry (i, j) is the noise at (i / 2, j / 2).
  EXPECT_NEAR(terrain_noise_at(3.0f, 7.0f), -0.13549748648798723, 1e-5);
  EXPECT_FLOAT_EQ(terrain_noise_at(255.0f, 1.0f), terrain_noise(127.5f, 0.5f));
  terrain_noise_release();
}

TEST_F(terrain_noise_test, rows_and_columns_wrap_around_the_row_table) {
  ASSERT_TRUE(terrain_noise_acquire());
  struct wrap_case_t {
    int32_t row, column, same_row, same_column;
  };
  const wrap_case_t cases[] = {
      {4096, 0, 0, 0},
      {5, 32, 5, 0},
      {4096 + 77, 32 + 9, 77, 9},
      // Far past the table (a corrupt noise row) and negative values still land inside it.
      {3 * 4096 + 11, 5 * 32 + 2, 11, 2},
      {-1, -1, 4095, 31},
      {INT32_MIN, INT32_MAX, INT32_MIN & 4095, INT32_MAX & 31},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(terrain_noise_row(c.row, c.column),
                    terrain_noise_row(c.same_row, c.same_column))
        << c.row << ", " << c.column;
  terrain_noise_release();
}

TEST_F(terrain_noise_test, positions_round_to_even_and_keep_their_low_eight_bits) {
  ASSERT_TRUE(terrain_noise_acquire());
  struct at_case_t {
    float x, y;
    int32_t i, j;
  };
  const at_case_t cases[] = {
      {255.6f, 0.0f, 0, 0},    // 256 keeps only its low 8 bits
      {2.5f, 3.5f, 2, 4},      // ties to even
      {-1.0f, -0.4f, 255, 0},  // negative positions wrap
      {-256.6f, 513.2f, 255, 1},
      {1e20f, NAN, 0, 0},  // 1e20 is a multiple of 256; NaN reads entry 0
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(terrain_noise_at(c.x, c.y), terrain_noise(c.i * 0.5f, c.j * 0.5f))
        << c.x << ", " << c.y;
  terrain_noise_release();
}

TEST_F(terrain_noise_test, shading_factor_samples_every_two_and_a_half_metres) {
  ASSERT_TRUE(terrain_noise_acquire());
  // (1000, -250) cm -> grid (4, -1) -> entry (4, 255) = noise (2, 127.5).
  EXPECT_NEAR(terrain_shade(1000.0f, -250.0f), 0.7241866503733637, 1e-5);
  EXPECT_NEAR(terrain_shade(0.0f, 0.0f), (0.009751646721269935 + 1.0) * 0.6, 1e-5);
  // Noise within [-1.33, 1.33] keeps the factor positive and below 1.4.
  for (int i = 0; i < 256; i += 5)
    for (int j = 0; j < 256; j += 3) {
      float s = terrain_shade(i * 250.0f, j * 250.0f);
      ASSERT_GT(s, 0.0f);
      ASSERT_LT(s, 1.4f);
    }
  terrain_noise_release();
}

TEST_F(terrain_noise_test, reads_without_tables_give_the_same_values_and_warn) {
  float row = terrain_noise_row(4096 + 5, 0);
  float at = terrain_noise_at(3.0f, 7.0f);
  EXPECT_NEAR(row, 0.03191417217021808, 1e-5);
  EXPECT_NEAR(at, -0.13549748648798723, 1e-5);
  EXPECT_TRUE(host::log_contains("tables are not built"));
  ASSERT_TRUE(terrain_noise_acquire());
  EXPECT_FLOAT_EQ(terrain_noise_row(5, 0), row);
  EXPECT_FLOAT_EQ(terrain_noise_at(3.0f, 7.0f), at);
  terrain_noise_release();
}

TEST_F(terrain_noise_test, failed_allocation_is_reported_and_owes_no_release) {
  auto saved = eng::mem_sys_alloc;
  eng::mem_sys_alloc = [](size_t) -> void* { return nullptr; };
  bool acquired = terrain_noise_acquire();
  eng::mem_sys_alloc = saved;
  EXPECT_FALSE(acquired);
  EXPECT_FALSE(terrain_noise_ready());
  EXPECT_TRUE(host::log_contains("cannot allocate the noise tables"));
  // The count did not move: one acquire and one release still build and free the tables.
  ASSERT_TRUE(terrain_noise_acquire());
  terrain_noise_release();
}

// The warning comes once per load of the module: registering it again arms it again.
TEST_F(terrain_noise_test, a_new_registration_of_the_module_warns_again) {
  terrain_noise_row(0, 0);
  host::log_clear();
  terrain_noise_row(0, 0);
  EXPECT_FALSE(host::log_contains("tables are not built"));
  host::test_host h;
  ASSERT_TRUE(h.load());
  terrain_noise_row(0, 0);
  EXPECT_TRUE(host::log_contains("tables are not built"));
}

}  // namespace
