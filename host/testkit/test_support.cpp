#include "host/testkit/test_support.h"

#include <ostream>

// Each component to full precision.
void PrintTo(const vec_t& v, std::ostream* os) {
  *os << "(" << ::testing::PrintToString(v.x) << ", " << ::testing::PrintToString(v.y) << ", "
      << ::testing::PrintToString(v.z) << ")";
}
