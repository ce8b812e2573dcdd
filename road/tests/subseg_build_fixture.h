// The fixture of the sub-segment builder tests: it releases its slot and expects every mesh block
// back.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "host/engine/host.h"
#include "road/collision/road_subseg.h"

namespace subseg_test {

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
