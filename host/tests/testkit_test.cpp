// The test kit's own services: test data above the data tree, commands and variables.
#include <gtest/gtest.h>

#include <string>

#include "engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/vfs_host.h"
#include "host/testkit/testkit.h"

namespace {

TEST(test_host, test_data_lies_above_the_data_tree_and_below_the_home) {
  host::test_host h;
  h.write_data("/ui/mmain.esc", "# replaced by the test\n");
  h.write_data("/only/in/overlay.def", "x { }\n");
  std::string text;
  ASSERT_TRUE(host::read_file("/ui/mmain.esc", text));
  EXPECT_EQ(text, "# replaced by the test\n");
  ASSERT_TRUE(host::read_file("/only/in/overlay.def", text));
  EXPECT_EQ(text, "x { }\n");
  ASSERT_GE(vfs_mount_device("/", h.home().c_str(), 9999, 2), 0);
  ASSERT_TRUE(host::write_file("/only/in/overlay.def", "home { }\n"));
  ASSERT_TRUE(host::read_file("/only/in/overlay.def", text));
  EXPECT_EQ(text, "home { }\n");
}

TEST(test_host, commands_and_variables) {
  host::test_host h;
  static cvar_t probe = {"t_probe", "1", nullptr, 1, nullptr, nullptr};
  ASSERT_EQ(cvar_register_variable(&probe, 0), 0);
  h.cvar("t_probe", "two words");
  EXPECT_STREQ(probe.get(), "two words");
  EXPECT_EQ(h.exec("no_such_command"), 0);
  h.expect_no_unimplemented_calls();
}

}  // namespace
