// Shared pieces of the sub-segment builder tests: record lookup over plain arrays, a tolerant
// position check and a fixture that releases its slot and expects every mesh block back.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "host/engine/host.h"
#include "road/collision/road_subseg.h"

namespace subseg_test {

template <class T>
const T* at(const std::vector<T>& v, int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(v.size()) ? &v[static_cast<size_t>(i)] : nullptr;
}

inline void expect_near(const vec_t& a, const vec_t& b) {
  EXPECT_NEAR(a.x, b.x, 0.01f);
  EXPECT_NEAR(a.y, b.y, 0.01f);
  EXPECT_NEAR(a.z, b.z, 0.01f);
}

// `S` is a test source with a `mesh` pool.
template <class S>
class build_test : public ::testing::Test {
 protected:
  void SetUp() override {
    host::log_clear();
    seg.set_slot_number(3);
  }
  void TearDown() override {
    seg.release(src);
    EXPECT_EQ(src.mesh.blocks_out(), 0);
  }
  S src;
  road_subseg_t seg;
};

}  // namespace subseg_test
