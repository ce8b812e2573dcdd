// The host's test program: every test fails that reached an engine or model export without a
// real body, as in the module folders' test programs, unless it is allowed by name below.
#include <gtest/gtest.h>

#include <vector>

#include "host/testkit/loud_gaps.h"

namespace {

// The only tests that may reach unimplemented calls, each with why it cannot avoid them.
const std::vector<host::unimplemented_allowance> allowed_unimplemented_calls = {
    // It calls an export without a body on purpose: the log line and the count are its subject.
    {"qsm_fixture.functions_without_a_body_report_the_call",
     "checks that a call without a body is logged and counted"},
    // It drives the check by hand on a call it makes on purpose, to see the check fail.
    {"unimplemented_check.fails_a_test_that_made_an_unimplemented_call_unless_it_is_allowed",
     "tests the check itself"},
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  host::fail_tests_on_unimplemented_calls(allowed_unimplemented_calls);
  return RUN_ALL_TESTS();
}
