// Variables: values set before registration survive it, change callbacks, the stored
// configuration that executes back to the same state, and the command line.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "engine/cvar.h"
#include "host/tests/files_fixture.h"

namespace {

using variables = files_fixture;

int details = -1;
bool details_changed(cvar_t*, const char* value) {
  details = atoi(value);
  return true;
}
bool refuse_negative(cvar_t*, const char* value) { return value[0] != '-'; }

TEST_F(variables, value_set_by_a_start_up_script_survives_registration) {
  static cvar_t g_console = {"g_console", "0", nullptr, 1, nullptr, nullptr};
  static cvar_t g_fps = {"g_fps", "0", nullptr, 1, nullptr, nullptr};
  static cvar_t g_details = {"g_details", "1", details_changed, 1, nullptr, nullptr};
  put(home, "autoexec.cfg", "set g_console 1\nset G_DETAILS 3\n");
  cmd_execute("exec /autoexec.cfg");
  ASSERT_EQ(cvar_register_variable(&g_console, 0), 0);
  ASSERT_EQ(cvar_register_variable(&g_fps, 0), 0);
  ASSERT_EQ(cvar_register_variable(&g_details, 0), 0);
  EXPECT_STREQ(g_console.get(), "1");
  EXPECT_STREQ(g_console.get_default(), "0");
  EXPECT_STREQ(g_fps.get(), "0");
  EXPECT_EQ(cvar_get("g_console"), &g_console);
  EXPECT_EQ(cvar_get("none"), nullptr);

  // Setting the variable to itself runs its callback, as the start-up does for g_details.
  EXPECT_TRUE(g_details.set(g_details.get()));
  EXPECT_EQ(details, 3);
  cmd_execute("set g_details 2");
  EXPECT_EQ(details, 2);
  EXPECT_STREQ(cvar_get("g_details")->get(), "2");

  static cvar_t g_view = {"g_view_dist", "1.0", refuse_negative, 1, nullptr, nullptr};
  cvar_register_variable(&g_view, 0);
  EXPECT_FALSE(g_view.set("-1"));
  EXPECT_STREQ(g_view.get(), "1.0");
  EXPECT_EQ(cvar_register_variable(&g_view, 0), 0);  // again: nothing changes
  EXPECT_LT(cvar_register_variable(nullptr, 0), 0);
  static cvar_t lone = {"lone", "0", nullptr, 1, nullptr, nullptr};
  EXPECT_FALSE(lone.set("1"));  // never registered: nowhere to keep the value
  EXPECT_STREQ(lone.get(), "0");
  host::cvar_forget_module_records();
  EXPECT_STREQ(cvar_get("g_details")->get(), "2");  // the host record keeps the value
}

TEST_F(variables,
       stored_configuration_restores_the_values_names_and_bindings_of_the_configuration) {
  static cvar_t r_mode = {"r_mode", "640x480x16x0", nullptr, 1, nullptr, nullptr};
  static cvar_t g_name = {"g_name", "", nullptr, 1, nullptr, nullptr};
  cvar_register_variable(&r_mode, 0);
  cvar_register_variable(&g_name, 0);
  r_mode.set("800x600x32x85");
  g_name.set("a \"quoted\" name; with \\ and //");
  cmd_execute("set s_music_volume 0.5");
  cmd_execute_block("impulse 100 im_forward\nimpulse 101 \"im back\"\nimpulse 182 im_notebook");
  bind_add_imp("up", "im_forward", 0, 1);
  bind_add_imp("down", "im back", 2, 1);
  bind_add_imp("n", "im_notebook", 0, 1);
  // What the module makes while it runs: the system keys, the voice menu's and the editor's keys,
  // and the names it writes into impulse records (the editor renames the game's 182).
  bind_add_cmd("`", "ui t console:system_02", 1, 0);
  bind_add_cmd("pause", "pause", 1, 0);
  bind_add_imp("1", "vo_1", 2, 0);
  bind_add_imp("n", "edit_5", 1, 0);
  std::snprintf(host::impulse(182)->alias, sizeof host::impulse(182)->alias, "edit_13");
  std::snprintf(host::impulse(170)->alias, sizeof host::impulse(170)->alias, "vo_1");
  std::vector<host::binding_t> kept;
  for (const host::binding_t& b : host::bindings())
    if (b.b == host::bind_kept) kept.push_back(b);
  ASSERT_EQ(kept.size(), 3u);
  ASSERT_EQ(process_store_cfg("/config.cfg"), 0);
  EXPECT_TRUE(exists(home + "/config.cfg"));

  // A fresh host state: the module's records are registered again after the script ran.
  host::cvar_reset();
  host::bind_reset();
  host::impulses_reset();
  bind_add_cmd("esc", "stale", 1, 0);  // a binding made before the stored one is read
  r_mode = {"r_mode", "640x480x16x0", nullptr, 1, nullptr, nullptr};
  g_name = {"g_name", "", nullptr, 1, nullptr, nullptr};
  cmd_execute("exec config.cfg");
  cvar_register_variable(&r_mode, 0);
  cvar_register_variable(&g_name, 0);
  EXPECT_STREQ(r_mode.get(), "800x600x32x85");
  EXPECT_STREQ(g_name.get(), "a \"quoted\" name; with \\ and //");
  EXPECT_STREQ(cvar_get("s_music_volume")->get(), "0.5");
  EXPECT_EQ(host::impulse_by_alias("im back"), 101);
  EXPECT_EQ(host::impulse_by_alias("im_notebook"), 182);
  EXPECT_EQ(host::impulse_by_alias("edit_13"), -1);
  EXPECT_EQ(host::impulse_by_alias("vo_1"), -1);
  const auto& after = host::bindings();
  ASSERT_EQ(after.size(), kept.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].code, kept[i].code);
    EXPECT_EQ(after[i].impulse, kept[i].impulse);
    EXPECT_EQ(after[i].target, kept[i].target);
    EXPECT_EQ(after[i].a, kept[i].a);
    EXPECT_EQ(after[i].b, kept[i].b);
  }
}

// The stored configuration replaces the old one whole or not at all: a write that fails at any
// point (a full disk, an error of the device) or that a file-size limit cuts short leaves the
// configuration as it was, no temporary beside it, and names the failing call's own error.
TEST_F(variables, a_store_that_cannot_finish_keeps_the_configuration_it_had) {
  // The player's own bindings (kept in the stored configuration) make the file a few kilobytes.
  for (int n = 0; n < 38; ++n) {
    const std::string key =
        n < 26 ? std::string(1, static_cast<char>('a' + n)) : "f" + std::to_string(n - 25);
    bind_add_imp(key.c_str(), ("im_" + std::to_string(n)).c_str(), n % 3, host::bind_kept);
  }
  cmd_execute("set g_name \"a long enough value to make the file span a few kilobytes\"");
  ASSERT_EQ(process_store_cfg("/config.cfg"), 0);
  const std::string stored = real(home + "/config.cfg");
  ASSERT_GT(stored.size(), 1000u);
  cmd_execute("set g_name changed");
  host::vfs_fail_write_at(0);
  errno = 0;
  EXPECT_EQ(process_store_cfg("/config.cfg"), -1);
  host::vfs_fail_write_at(-1);
  EXPECT_EQ(real(home + "/config.cfg"), stored);
  EXPECT_FALSE(exists(home + "/config.cfg.tmp"));
  EXPECT_TRUE(host::log_contains("write failed: Input/output error"));

  // A file-size limit below the file's size: the first write stops short at the limit, the next
  // is refused (its signal ignored, as a full disk refuses it).
  host::log_clear();
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int status = process_store_cfg("/config.cfg");
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(real(home + "/config.cfg"), stored);
  EXPECT_FALSE(exists(home + "/config.cfg.tmp"));
  EXPECT_TRUE(host::log_contains("write failed: File too large"));
  EXPECT_EQ(process_store_cfg("/config.cfg"), 0);
  EXPECT_NE(real(home + "/config.cfg").find("changed"), std::string::npos);
}

TEST_F(variables, command_line_switches_and_their_words) {
  host::set_command_line({"-project", "-map", "testmap", "extra", "-edit", "-default_controls"});
  EXPECT_EQ(cdl_param("-map"), 1);
  EXPECT_EQ(cdl_argc(1), 3);
  EXPECT_STREQ(cdl_argv(1, 1), "testmap");
  EXPECT_STREQ(cdl_argv(1, 3), "");
  EXPECT_EQ(cdl_argc(cdl_param("-project")), 1);  // no directory given
  EXPECT_GT(cdl_argc(cdl_param("-default_controls")), 0);
  EXPECT_EQ(cdl_param("-homeless"), -1);
  EXPECT_EQ(cdl_argc(-1), 0);
  EXPECT_STREQ(cdl_argv(-1, 0), "");
  host::set_command_line({});
}

}  // namespace
