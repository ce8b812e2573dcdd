// Commands: words of the running command, blocks, scripts from the file system, and bindings.
#include "engine/cmd.h"
#include "host/tests/files_fixture.h"

namespace {

using commands = files_fixture;

// Filled by record_words and read by the tests. It outlives a single test, so each test that uses
// it clears it first.
std::vector<std::vector<std::string>> seen;

// Copies the words into strings while the command runs, since they are gone afterwards: cmd_argc()
// is 0 once no command is running. It also checks that the index one past the last word gives an
// empty string, not null.
void record_words() {
  std::vector<std::string> w;
  for (int i = 0; i < cmd_argc(); ++i) w.push_back(cmd_argv(i));
  EXPECT_STREQ(cmd_argv(cmd_argc()), "");
  seen.push_back(w);
}

// Registered by address, so it has static storage, and each test that registers it unregisters it
// before it ends.
cmd_t probe = {"probe", record_words, {0, 0}};

TEST_F(commands, run_registered_commands_with_their_words) {
  seen.clear();
  ASSERT_EQ(cmd_register_command(&probe), 0);
  EXPECT_EQ(cmd_execute("PROBE map \"two words\" \"q\\\"uote\""), 1);
  // Three commands count: a, b and the quoted x;y, whose semicolon does not split it. Comment
  // lines and the tail comment add nothing. With the PROBE call above, that makes four entries in
  // seen.
  EXPECT_EQ(cmd_execute_block("probe a; probe b\n// comment\n# also\n  probe \"x;y\" // tail\n"),
            3);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"PROBE", "map", "two words", "q\"uote"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"probe", "a"}));
  EXPECT_EQ(seen[3], (std::vector<std::string>{"probe", "x;y"}));
  EXPECT_EQ(cmd_execute("nothing here"), 0);
  EXPECT_TRUE(host::log_contains("unknown command \"nothing\""));
  EXPECT_EQ(cmd_execute(""), 0);
  EXPECT_EQ(cmd_unregister_command(&probe), 0);
  EXPECT_EQ(cmd_execute("probe"), 0);
  EXPECT_EQ(cmd_argc(), 0);
}

TEST_F(commands, exec_runs_a_script_and_stops_runaway_nesting) {
  seen.clear();
  cmd_register_command(&probe);
  put(data, "vk/init.cfg", "probe one\nexec config.cfg\n");
  put(home, "config.cfg", "probe two\n");
  // The result counts the exec itself, not the two commands the scripts run.
  EXPECT_EQ(cmd_execute("exec /vk/init.cfg"), 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1][1], "two");
  put(home, "loop.cfg", "exec loop.cfg\n");
  // The script runs itself until the nesting limit stops it, yet the outermost exec still counts
  // as one command run.
  EXPECT_EQ(cmd_execute("exec loop.cfg"), 1);
  EXPECT_TRUE(host::log_contains("nested too deeply"));
  cmd_unregister_command(&probe);
}

TEST_F(commands, bindings_by_key_command_and_alias) {
  EXPECT_EQ(bind_add_cmd("esc", "game_menu", 1, 0), 0);
  EXPECT_EQ(bind_add_cmd("`", "ui t console:system_02", 1, 0), 0);
  EXPECT_EQ(bind_add_cmd("F1", "game_menu", 0, 1), 0);
  EXPECT_STREQ(bind_get("ESC"), "game_menu");
  // Removal by command covers all keys and contexts: esc in context 1 and F1 in context 0 make 2.
  EXPECT_EQ(bind_del_command("game_menu"), 2);
  EXPECT_EQ(bind_get("esc"), nullptr);
  EXPECT_STREQ(bind_get("`"), "ui t console:system_02");

  EXPECT_EQ(
      cmd_execute_block(
          "impulse 100 im_forward\nbindimp up im_forward\nbindimp w im_forward\nbind pause pause"),
      4);
  EXPECT_EQ(host::impulse_by_alias("im_forward"), 100);
  EXPECT_EQ(host::key_code("up"), 200);
  // The range is of key codes, both ends included. Here it holds only code 17, so "up" with code
  // 200 keeps the same alias.
  EXPECT_EQ(bind_del_impulsealias_rng("im_forward", 17, 17, 0), 1);  // "w"
  EXPECT_STREQ(bind_get("up"), "im_forward");
  EXPECT_EQ(bind_del_impulsealias("im_forward", 0), 1);
  EXPECT_EQ(bind_get("up"), nullptr);
  EXPECT_EQ(bind_del("pause"), 1);

  // A key holds one binding in each context: binding it again there replaces that one only.
  bind_add_imp("1", "im_insidecam", 0, 1);
  bind_add_imp("1", "vo_1", 2, 0);
  bind_add_imp("1", "vo_one", 2, 0);
  bind_add_cmd("1", "screenshot", 1, 0);
  struct {
    int context;
    const char* target;
  } const held[] = {{0, "im_insidecam"}, {1, "screenshot"}, {2, "vo_one"}};
  for (const auto& h : held) {
    const host::binding_t* b = host::binding_of(host::key_code("1"), h.context);
    ASSERT_NE(b, nullptr) << h.context;
    EXPECT_EQ(b->target, h.target);
  }
  // Three contexts of key "1" plus the backquote; the other keys bound above have been removed by
  // now.
  EXPECT_EQ(host::bindings().size(), 4u);  // with the console key
  EXPECT_LT(bind_add_imp("2", "vo_2", 3, 0), 0);
  EXPECT_TRUE(host::log_contains("no context 3"));
  EXPECT_EQ(bind_del("1"), 3) << "a key's removal takes it from every context";
  EXPECT_LT(bind_add_cmd("nokey", "x", 1, 0), 0);
  EXPECT_TRUE(host::log_contains("unknown key \"nokey\""));
  // The result says that the command was found and run, not that it accepted its arguments; the
  // refusal shows only in the log.
  EXPECT_EQ(cmd_execute("impulse 9999 x"), 1);
  EXPECT_TRUE(host::log_contains("impulse: expected"));
}

}  // namespace
