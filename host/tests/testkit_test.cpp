// The test kit's own services: test data above the data tree, commands and variables, and the
// check that fails a test which reached an unimplemented call.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/testkit/loud_gaps.h"
#include "host/testkit/test_support.h"
#include "host/testkit/testkit.h"

namespace {

// Three layers answer the same paths here: the data tree, the files given to write_data, and a
// home mounted by hand. Each read shows which layer is on top at that moment.
TEST(test_host, test_data_lies_above_the_data_tree_and_below_the_home) {
  host::test_host h;
  h.write_data("/ui/mmain.esc", "# replaced by the test\n");
  h.write_data("/only/in/overlay.def", "x { }\n");
  std::string text;
  ASSERT_TRUE(host::read_file("/ui/mmain.esc", text));
  EXPECT_EQ(text, "# replaced by the test\n");
  ASSERT_TRUE(host::read_file("/only/in/overlay.def", text));
  EXPECT_EQ(text, "x { }\n");
  // The home is mounted after the test data was written, and a result of 0 or more means the mount
  // worked. The next write lands above the test data, so the same path then reads "home { }"
  // instead of "x { }".
  ASSERT_GE(vfs_mount_device("/", h.home().c_str(), 9999, 2), 0);
  ASSERT_TRUE(host::write_file("/only/in/overlay.def", "home { }\n"));
  ASSERT_TRUE(host::read_file("/only/in/overlay.def", text));
  EXPECT_EQ(text, "home { }\n");
}

// Here mount_home does the mounting, and its answer must be the "home" directory under the test's
// temporary path. Checking the file on disk shows that the write went there and not merely into
// the virtual tree.
TEST(test_host, the_mounted_home_takes_new_files_above_the_data_tree) {
  host::test_host h;
  const std::string home = h.mount_home();
  ASSERT_EQ(home, h.tmp("home"));
  std::string text;
  EXPECT_TRUE(host::read_file("/ui/mmain.esc", text));  // the data tree below
  ASSERT_TRUE(host::write_file("/new.sav", "saved"));
  EXPECT_TRUE(std::filesystem::exists(home + "/new.sav"));
}

TEST(test_host, commands_and_variables) {
  host::test_host h;
  // Static storage keeps the variable at one address after the test body ends, so a pointer to it
  // stays valid.
  static cvar_t probe = {"t_probe", "1", nullptr, 1, nullptr, nullptr};
  ASSERT_EQ(cvar_register_variable(&probe, 0), 0);
  // The value contains a space and must arrive whole, not cut at the first word.
  h.cvar("t_probe", "two words");
  EXPECT_STREQ(probe.get(), "two words");
  // An unknown command answers 0 and is an ordinary miss: the next check shows that it is not
  // counted as an unimplemented call.
  EXPECT_EQ(h.exec("no_such_command"), 0);
  h.expect_no_unimplemented_calls();
}

// The check, driven by hand around this test's own run. EXPECT_NONFATAL_FAILURE takes no locals.
::testing::TestEventListener* check = nullptr;
bool call_made = false;
// Plays one start, body and end of a test for the listener in check, which must be set first. It
// passes the info of the test now running, so allowances are matched against this test's own full
// name.
void run_check() {
  const ::testing::TestInfo& info = *::testing::UnitTest::GetInstance()->current_test_info();
  check->OnTestStart(info);
  if (call_made) host::unimplemented("probe_call");
  check->OnTestEnd(info);
}

// The cases cover no allowance, the exact test name, a pattern ending in a star, and names that
// fit another test or suite. An allowance forgives a call only when it matches the running test.
TEST(unimplemented_check, fails_a_test_that_made_an_unimplemented_call_unless_it_is_allowed) {
  struct case_t {
    const char* allowed;  // null: nothing allowed
    bool call;
    bool fails;
  } cases[] = {
      {nullptr, true, true},
      {nullptr, false, false},
      {"unimplemented_check.fails_a_test_that_made_an_unimplemented_call_unless_it_is_allowed",
       true, false},
      {"unimplemented_check.fails_*", true, false},
      {"unimplemented_check.other_test", true, true},
      {"other_suite.*", true, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.allowed ? c.allowed : "(nothing allowed)");
    std::vector<host::unimplemented_allowance> allowed;
    if (c.allowed) allowed.push_back({c.allowed, "a probe"});
    // Each case gets a new listener, so a call noted in one case cannot carry over to the next.
    // The listener is owned by this loop body, and check only borrows it until the end of the
    // round.
    auto listener = host::unimplemented_call_check(allowed);
    check = listener.get();
    call_made = c.call;
    // The macro demands exactly one non-fatal failure whose text contains "probe_call" and absorbs
    // it. In the other branch nothing absorbs a failure, so an unexpected one fails this test
    // directly.
    if (c.fails)
      EXPECT_NONFATAL_FAILURE(run_check(), "probe_call");
    else
      run_check();
  }
}

// The first case is off by about 0.05 in two components, within 0.1. Equal vectors pass with
// tolerance 0, so the limit itself is included. A NaN fails even with a tolerance of 1e9.
TEST(vec_near, every_component_within_the_tolerance_and_never_a_nan) {
  const vec_t a{1, 2, 3};
  EXPECT_TRUE(host::vec_near(a, {1.05f, 1.95f, 3}, 0.1f));
  EXPECT_TRUE(host::vec_near(a, a, 0.0f));
  EXPECT_FALSE(host::vec_near(a, {1, 2, 3.5f}, 0.1f));
  EXPECT_FALSE(host::vec_near({1, 2, NAN}, a, 1e9f));
  const std::string message = host::vec_near(a, {1, 2, 3.5f}, 0.1f).message();
  EXPECT_NE(message.find("(1, 2, 3)"), std::string::npos) << message;
  EXPECT_NE(message.find("(1, 2, 3.5)"), std::string::npos) << message;
}

}  // namespace
