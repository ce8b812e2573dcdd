// The rule that a gap in the host is loud, for whole test programs: every test fails that made an
// engine or model call the host has no real body for, unless the program lets that test by name.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace host {

// A test that may reach unimplemented calls: its full name ("suite.name", parameterised tests as
// "prefix/suite.name/param"), or a prefix of names ending in '*'. `reason` says why it may.
struct unimplemented_allowance {
  const char* test;
  const char* reason;
};

// The check as a listener (tests of the check drive it by hand).
std::unique_ptr<::testing::TestEventListener> unimplemented_call_check(
    std::vector<unimplemented_allowance> allowed);
// Appends the check to GoogleTest's listeners; call after InitGoogleTest, before RUN_ALL_TESTS.
void fail_tests_on_unimplemented_calls(std::vector<unimplemented_allowance> allowed);

}  // namespace host
