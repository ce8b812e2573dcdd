// Test support shared by every test program: a check that two vectors agree within a tolerance
// on each component, and one that two colours of a picture agree within a tolerance per channel. GoogleTest prints vectors as (x, y, z) through the PrintTo declared with
// vec_t (engine/math_types.h) and defined in test_support.cpp.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/math_types.h"

namespace host {

// Success when every component of `actual` is within `tolerance` of `expected` (a NaN never is).
inline ::testing::AssertionResult vec_near(const vec_t& actual, const vec_t& expected,
                                           float tolerance) {
  const bool near = std::fabs(actual.x - expected.x) <= tolerance &&
                    std::fabs(actual.y - expected.y) <= tolerance &&
                    std::fabs(actual.z - expected.z) <= tolerance;
  if (near) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not within "
                                       << tolerance << " of " << ::testing::PrintToString(expected);
}

// Success when the red, green and blue channels of two 0xAARRGGBB colours differ by at most
// `tolerance` each (alpha is not compared).
inline ::testing::AssertionResult close_colour(uint32_t got, uint32_t want, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = static_cast<int>((got >> shift) & 0xFF),
              b = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace host

// EXPECT_VEC_NEAR(actual, expected, tolerance), streaming like every EXPECT. The expected vector
// may be written in braces: EXPECT_VEC_NEAR(p, {0, 1, 0}, 1e-4f) << "after the turn".
#define EXPECT_VEC_NEAR(actual, ...) EXPECT_TRUE(::host::vec_near(actual, __VA_ARGS__))
#define ASSERT_VEC_NEAR(actual, ...) ASSERT_TRUE(::host::vec_near(actual, __VA_ARGS__))
