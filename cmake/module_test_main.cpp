// Test programs of the module folders: bind the module's engine table against the engine stand-in
// before any test runs, so module code logs and allocates as it does inside a session, and fail
// every test whose module code reached an engine or model call without a real body or left a
// dialog problem (an unanswered dialog, an unused answer, a control its template lacks).
#include <gtest/gtest.h>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/shared/shared_init.h"
#include "host/testkit/dialogs.h"
#include "host/testkit/loud_gaps.h"
#include "host/win32/win32.h"

namespace {

// The only tests that may reach unimplemented calls, each as {"suite.name", "reason"} with a
// comment on why the test cannot avoid the call. None today.
const std::vector<host::unimplemented_allowance> allowed_unimplemented_calls = {};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  host::shared_init();
  eng::bind_engine(host::engine_handle(),
                   [](void* lib, const char* name) { return GetProcAddress(lib, name); });
  host::fail_tests_on_unimplemented_calls(allowed_unimplemented_calls);
  host::fail_tests_on_dialog_problems();
  return RUN_ALL_TESTS();
}
