// The game start-up on the data tree: home, scripts, registrations, graphics mode, first command,
// screenshots and the stored configuration.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef VK_HAVE_PNG
#include <png.h>
#endif

#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "engine/vprocess.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "frame/shell.h"
#include "host/engine/bind.h"
#include "host/engine/cache.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/snd_host.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as stored, since one test compares a whole file. A file that cannot
// be opened gives an empty string, so a check that something is absent proves little unless
// another check shows the file was there.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts lines of every level that hold the text; a line that holds it twice counts once.
int log_count(const std::string& needle) {
  int n = 0;
  for (const auto& line : host::log_lines()) n += line.text.find(needle) != std::string::npos;
  return n;
}

// Registration order as the engine is asked for it.
std::vector<std::string>& registered_names() {
  // Kept in a function's static because the recording lambdas become plain function pointers and
  // cannot capture a list. It outlives a test, so whoever records must clear it first.
  static std::vector<std::string> names;
  return names;
}

// Which session the first command opened: "menu", "edit", "map <name>" for a game session, or
// "map <name>" too when the map did not open (the main menu then comes back).
std::string first_session() {
  // The log is searched before the bridge is asked. After a refused map the main menu is open
  // again, and the bridge alone would answer "menu" and hide which map was tried.
  const std::string refused = "map name : ";
  for (const auto& line : host::log_lines())
    if (line.text.find(refused) != std::string::npos) {
      // The name is what stands between the two fixed parts of the message. If the message wording
      // changes, this search and the cut in the next statement must change with it.
      std::string rest = line.text.substr(line.text.find(refused) + refused.size());
      return "map " + rest.substr(0, rest.find(" is not valid!"));
    }
  if (game_bridge_t* bridge = current_bridge()) {
    if (bridge->mode == session_menu) return "menu";
    if (bridge->mode == session_editor) return "edit";
    // Takes off the 6 characters of "/maps/" and the 4 of ".mbd": "/maps/tavenor.mbd" has 17, and
    // the 7 from position 6 on are "tavenor".
    std::string path = bridge->get_map_path();  // "/maps/<name>.mbd"
    return "map " + path.substr(6, path.size() - 10);
  }
  return "";
}

// Each test gets its own host and calls start() itself, because the arguments and the state before
// the start-up are what differs. The parameterised fixtures below derive from it, and TearDown()
// undoes the host settings that would leak into the next test.
class startup : public ::testing::Test {
 protected:
  void TearDown() override {
    // Tests that look at the state after shutdown have already called finish(), so the broadcast
    // and the stop must both bear a second call.
    finish();
    // The host keeps windows, cached items and its mode list until it is told to let go of them.
    ui_shutdown();
    host::cache_reset();
    host::gfx_reset_modes();
    // One test makes the device refuse modes; without this reset every later start-up in the same
    // process would be refused too.
    host::gfx_fail_mode_init(false);
  }

  // Registers the module, runs `before` with the engine bound, then the game start-up.
  template <typename F>
  int start(const std::vector<std::string>& args, F before) {
    // The order matters: arguments first, then the module, then `before`, then the init function.
    // Returns -1 when the module does not load or has no DLL_game_init. The tests do not look at
    // the result, so a failed start shows only in their own checks.
    h.args(args);
    if (!h.load()) return -1;
    // The last moment at which a test can swap engine functions, set variables, change the mode
    // list or put files in place and have the start-up see it.
    before();
    auto init = reinterpret_cast<int (*)()>(dlsym(h.module(), "DLL_game_init"));
    return init ? init() : -1;
  }
  int start(const std::vector<std::string>& args = {}) {
    return start(args, [] {});
  }
  // The host's shutdown: system message 1 to every process, then the module's.
  void finish() {
    host::broadcast_system(system_teardown);
    h.stop();
  }
  fs::path home() const { return fs::path(h.home()) / "Varnok"; }

  host::test_host h;
};

TEST_F(startup, makes_home_runs_scripts_registers_in_order_and_opens_the_menu) {
  // Static for the same reason as the name list: the wrappers below have no captures, yet must
  // reach the real functions.
  static decltype(eng::cvar_register_variable) real_cvar;
  static decltype(eng::cmd_register_command) real_cmd;
  registered_names().clear();
  start({}, [] {
    real_cvar = eng::cvar_register_variable;
    real_cmd = eng::cmd_register_command;
    // Both wrappers note the name and pass the call on, so the start-up still gets real variables
    // and commands and its later steps work as usual.
    eng::cvar_register_variable = [](cvar_t* v, int flags) {
      registered_names().push_back(std::string("var ") + v->name);
      return real_cvar(v, flags);
    };
    eng::cmd_register_command = [](cmd_t* c) {
      registered_names().push_back(std::string("cmd ") + c->name);
      return real_cmd(c);
    };
  });

  for (const char* folder : {"maps", "saves", "screenshots", "music", "highscores"})
    EXPECT_TRUE(fs::is_directory(home() / folder)) << folder;
  EXPECT_TRUE(host::log_contains("home directory @ \"" + h.home() + "/Varnok/\""));
  ASSERT_NE(host::impulse(100), nullptr);
  EXPECT_STREQ(host::impulse(100)->alias, "im_forward");  // /vk/init.cfg ran

  // Expected order: the whole command table, then the whole variable table, each in its own order.
  std::vector<std::string> expected;
  for (int i = 0; i < game_command_count(); ++i)
    expected.push_back(std::string("cmd ") + game_command(i).name);
  for (int i = 0; i < game_cvar_count(); ++i)
    expected.push_back(std::string("var ") + game_cvar(i).name);
  // The literal counts make a new command or variable fail here until the test is adapted. The 42
  // in the slice below is their sum and must be changed along with them.
  ASSERT_EQ(expected.size(), 13u + 29u);
  ASSERT_GE(registered_names().size(), expected.size());
  // The start-up's own registrations come first; the first session's physics adds its variable.
  EXPECT_EQ(std::vector<std::string>(registered_names().begin(), registered_names().begin() + 42),
            expected);
  for (size_t i = expected.size(); i < registered_names().size(); ++i)
    EXPECT_EQ(registered_names()[i], "var p_verbose");
  EXPECT_EQ(expected.front(), "cmd quit");
  EXPECT_EQ(expected.back(), "var g_boffy");

  // Start-up only reads the capabilities: nothing is stored until an option changes.
  EXPECT_FALSE(fs::exists(home() / "hw_caps.def"));
  EXPECT_EQ(first_session(), "menu");
  EXPECT_EQ(host::pointer_shown(), 0);
  ASSERT_NE(host::gfx_current_mode(), nullptr);
  EXPECT_EQ(host::gfx_current_mode()->width, 640);

  // The configuration is read only after the shutdown. Names are searched with their quotes, so a
  // variable whose name is only part of a longer one does not pass by accident.
  finish();
  const std::string config = read_text(home() / "config.cfg");
  for (int i = 0; i < game_cvar_count(); ++i)
    EXPECT_NE(config.find(std::string("\"") + game_cvar(i).name + "\""), std::string::npos)
        << game_cvar(i).name;
}

// -homeless must keep the folder from being created at all, not just from being mounted, and must
// not stop the first command.
TEST_F(startup, homeless_mounts_nothing_and_still_runs_the_first_command) {
  start({"-homeless"});
  EXPECT_FALSE(fs::exists(home()));
  EXPECT_FALSE(host::log_contains("home directory @"));
  EXPECT_EQ(first_session(), "menu");
}

struct first_command_case {
  std::vector<std::string> args;
  std::string command;  // the session command that runs
};

class first_command : public startup, public ::testing::WithParamInterface<first_command_case> {};

TEST_P(first_command, runs) {
  start(GetParam().args);
  EXPECT_EQ(first_session(), GetParam().command);
}

// A usable -map wins over -edit; a missing or refused name counts as no -map, so "x y" with -edit
// opens the editor. 53 characters is the longest name taken, 54 is refused. first_session() gives
// the same text for a map that opened and one that did not, so the long names need no map in the
// data tree. Test names use the row index, as the arguments hold characters that a test name may
// not contain.
INSTANTIATE_TEST_SUITE_P(
    startup, first_command,
    ::testing::Values(first_command_case{{"-map", "tavenor", "-edit"}, "map tavenor"},
                      first_command_case{{"-edit"}, "edit"}, first_command_case{{"-map"}, "menu"},
                      first_command_case{{"-map", "test-map_2.v1"}, "map test-map_2.v1"},
                      // names that are no plain map name are refused, not pasted into a command
                      first_command_case{{"-map", "../saves/x"}, "menu"},
                      first_command_case{{"-map", "a;quit"}, "menu"},
                      first_command_case{{"-map", "x y", "-edit"}, "edit"},
                      first_command_case{{"-map", std::string(54, 'm')}, "menu"},
                      first_command_case{{"-map", std::string(53, 'm')},
                                         "map " + std::string(53, 'm')}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The folder is reported and dropped before anything is read from it; a path cut to fit would show
// up as a failed read instead.
TEST_F(startup, project_folder_too_long_for_its_path_is_refused) {
  const std::string project(60, 'p');
  start({"-homeless", "-project", project});
  EXPECT_TRUE(host::log_contains("-project directory \"" + project + "\" is too long"));
  EXPECT_FALSE(host::log_contains("failed to read"));
}

// -project as the last argument has no value to take. The alias on impulse 100 shows that the
// usual init.cfg ran.
TEST_F(startup, project_without_a_folder_is_as_if_not_given) {
  start({"-project"});
  EXPECT_FALSE(host::log_contains("failed to read"));
  EXPECT_NE(host::impulse(100), nullptr);
  EXPECT_STREQ(host::impulse(100)->alias, "im_forward");
}

// One row: the wanted mode as width x height x bits x rate, how the device's list is prepared, the
// mode expected in the end and the number of failed lookups logged on the way.
struct mode_case {
  const char* r_mode;
  bool keep_640x480x16;
  bool add_modes;
  int width, height, bits, rate;  // the mode that was set
  int warnings;
};

class mode_selection : public startup, public ::testing::WithParamInterface<mode_case> {};

TEST_P(mode_selection, picks) {
  const mode_case& c = GetParam();
  // The list and r_mode are set up before the init function runs, because the mode is chosen
  // during it. The reset comes first so that a row without its own modes starts from the host's
  // default list.
  start({"-homeless"}, [&c] {
    host::gfx_reset_modes();
    if (c.add_modes) {
      host::gfx_clear_modes();
      host::gfx_add_mode(640, 480, 16, 60);
      host::gfx_add_mode(800, 600, 16, 60);
      host::gfx_add_mode(800, 600, 32, 60);
      host::gfx_add_mode(800, 600, 32, 75);
      host::gfx_add_mode(1024, 768, 32, 60);
    }
    if (!c.keep_640x480x16) host::gfx_remove_mode(640, 480, 16);
    eng::cmd_execute((std::string("set r_mode ") + c.r_mode).c_str());
  });
  // One line is logged for each lookup that fails: none when the wanted mode is found, one when
  // 640x480x16 has to stand in, two when that is absent as well.
  EXPECT_EQ(log_count("gfx mode enumeration failed"), c.warnings);
  const gfx_mode_t* mode = host::gfx_current_mode();
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->width, c.width);
  EXPECT_EQ(mode->height, c.height);
  EXPECT_EQ(mode->bits, c.bits);
  EXPECT_EQ(mode->rate, c.rate);
  // The view must follow the mode that was set and not the one that was asked for; with 1280x1024
  // wanted and 640x480 set, the two differ.
  gfx_view_t view{};
  game_view_get(view);
  EXPECT_EQ(view.viewport[1], static_cast<float>(c.width));
  EXPECT_EQ(view.window[2], static_cast<float>(c.height));
  EXPECT_EQ(view.fov, 70.0f);
}

// Rate 0 leaves the rate to the list, which gives 60 although 75 is there too. A rate that is
// named is kept as asked: 85 is set though the list has only 60 and 75 for that size. 24 bits are
// met by a 32 bit mode. A text that cannot be parsed ends like an unknown mode, with one warning
// and 640x480x16.
INSTANTIATE_TEST_SUITE_P(
    startup, mode_selection,
    ::testing::Values(mode_case{"800x600x32x85", true, true, 800, 600, 32, 85, 0},
                      mode_case{"800x600x32x0", true, true, 800, 600, 32, 60, 0},
                      mode_case{"800x600x24x0", true, true, 800, 600, 32, 60, 0},
                      mode_case{"1280x1024x32x85", true, true, 640, 480, 16, 60, 1},
                      // neither the wanted mode nor 640x480x16: the last mode read is set
                      mode_case{"1280x1024x32x0", false, true, 1024, 768, 32, 60, 2},
                      mode_case{"garbage", true, false, 640, 480, 16, 60, 1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(startup, a_refused_mode_is_reported_with_the_wanted_values) {
  start({"-homeless"}, [] {
    host::gfx_reset_modes();
    host::gfx_add_mode(800, 600, 32, 60);
    host::gfx_fail_mode_init(true);
    eng::cmd_execute("set r_mode 800x600x24x0");
  });
  // The lookup finds 800x600x32 at 60 Hz, but the message has to name the 24 bpp and 0 Hz of
  // r_mode, which is what the player can correct.
  EXPECT_TRUE(host::log_contains("gfx mode init failed for [800x600 24 bpp] 0 Hz"));
  EXPECT_EQ(host::gfx_current_mode(), nullptr);
  EXPECT_EQ(first_session(), "menu");           // start-up goes on
  eng::cmd_execute("set r_mode 640x480x16x0");  // the module's variable records outlive the test
}

// With an empty list there is nothing to try, so the log must hold the reason and no failed mode
// init, and the session still opens.
TEST_F(startup, a_device_without_modes_sets_none) {
  start({"-homeless"}, [] { host::gfx_clear_modes(); });
  EXPECT_TRUE(host::log_contains("lists no modes"));
  EXPECT_EQ(host::gfx_current_mode(), nullptr);
  EXPECT_FALSE(host::log_contains("gfx mode init failed"));
  EXPECT_EQ(first_session(), "menu");
}

TEST_F(startup, stored_capabilities_are_applied_to_the_device) {
  // The file has to exist before the init function reads it, and the home folder is not made yet
  // at this point, so the test creates it.
  start({}, [this] {
    fs::create_directories(home());
    std::ofstream(home() / "hw_caps.def") << "gl {\n  anisotropy = 8\n  no_such_option = 3\n}\n";
  });
  gfx_device_t* device = eng::gfx_device_get(0);
  ASSERT_NE(device, nullptr);
  EXPECT_STREQ(gfx_device_option(device, "anisotropy")->value, "8");
  // The stored file is left as it was, unknown keys included.
  EXPECT_EQ(read_text(home() / "hw_caps.def"), "gl {\n  anisotropy = 8\n  no_such_option = 3\n}\n");
  // The options screens' store writes the device's current values in place of the old object.
  gfx_device_option(device, "anisotropy")->set("4");
  EXPECT_EQ(game_gfx_caps_store(device), 0);
  const std::string stored = read_text(home() / "hw_caps.def");
  EXPECT_NE(stored.find("anisotropy = 4"), std::string::npos);
  EXPECT_EQ(stored.find("no_such_option"), std::string::npos);
}

TEST_F(startup, capability_file_that_cannot_be_written_is_reported) {
  start({"-homeless"});
  // Without a home nothing is writable: the store says so.
  EXPECT_EQ(game_gfx_caps_store(eng::gfx_device_get(0)), -1);
  EXPECT_TRUE(host::log_contains("cannot open hw_caps.def"));
}

// Two shots in a row show the numbering: the second must take the next free number and leave the
// first file alone.
TEST_F(startup, screenshot_writes_a_png_of_the_screen) {
  start();
  eng::cmd_execute("screenshot");
  h.run_frames(1);
  eng::cmd_execute("screenshot");
  h.run_frames(1);
  const fs::path first = home() / "screenshots" / "vk_00000.png";
  ASSERT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(home() / "screenshots" / "vk_00001.png"));
  EXPECT_TRUE(host::log_contains("screen shot: /screenshots/vk_00000.png"));
#ifdef VK_HAVE_PNG
  // The version must be set before libpng's simplified reader accepts the struct. Only the header
  // is read, so the image is released by hand. 640x480 is the mode that a plain start sets.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, first.c_str())) << image.message;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 480u);
  png_image_free(&image);
#endif
}

// PNG allows no zero width or height, so the write fails after the file name was chosen; neither a
// partial nor an empty file may stay behind.
TEST_F(startup, failed_png_write_removes_the_file) {
  start();
  uint8_t pixel[4] = {};
  gfx_image_t empty{0, 0, 1, pixel};  // nothing a PNG can hold
  screenshot_write(&empty);
  EXPECT_FALSE(fs::exists(home() / "screenshots" / "vk_00000.png"));
  EXPECT_TRUE(host::log_contains(
      "screen shot /screenshots/vk_00000.png could not be written and was removed"));
}

}  // namespace

namespace {

// Finds a component of the loading screen by its id. Null when the screen is closed or has no such
// id, so callers assert the result before they read a value from it.
entity_t* splash_view(int id) {
  for (const auto& w : host::windows())
    if (w.group == "splash" && w.name == "start") {
      auto* window = static_cast<ui_group_t*>(w.item->object);
      c_item_t* component = find_component(window, id, true);
      return component ? static_cast<entity_t*>(component->object) : nullptr;
    }
  return nullptr;
}

// Counts instead of stopping at the first, so that a second loading screen opened on top of
// another is noticed.
int splash_windows() {
  int n = 0;
  for (const auto& w : host::windows()) n += w.group == "splash" && w.name == "start";
  return n;
}

TEST_F(startup, loading_screen_steps_its_bar_and_switches_sound_tags) {
  start({"-homeless"});
  splash_open(15);
  ASSERT_TRUE(splash_is_open());
  EXPECT_EQ(splash_windows(), 1);
  // While the loading screen is open tag 20 is current and tag 10 is off; closing it swaps them
  // back, as the end of the test checks.
  EXPECT_EQ(host::snd_state().current_tag, 20);
  EXPECT_FALSE(host::snd_tag_enabled(10));
  EXPECT_TRUE(host::snd_tag_enabled(20));
  EXPECT_FLOAT_EQ(splash_bar_value(), 0.0f);

  loading_screen_message("@@ui_precaching_world@@");
  loading_screen_message("@@ui_starting@@");
  // Each message moves the bar one step of the 15, so two messages give 2/15.
  EXPECT_FLOAT_EQ(splash_bar_value(), 2.0f / 15.0f);
  // Component 100 shows the latest message and 110 the bar. The bar value arrives as text, hence
  // the conversion and the tolerance.
  char text[64] = {};
  ASSERT_NE(splash_view(100), nullptr);
  ASSERT_TRUE(evalue_get(splash_view(100), "value", text, sizeof text));
  EXPECT_STREQ(text, "@@ui_starting@@");
  ASSERT_NE(splash_view(110), nullptr);
  ASSERT_TRUE(evalue_get(splash_view(110), "value", text, sizeof text));
  EXPECT_NEAR(std::stof(text), 2.0f / 15.0f, 1e-5f);

  // Progress adds a part of a step to the messages counted so far: 2 + 1/2 = 2.5 of 15.
  loading_screen_progress(1.0f, 2.0f);
  EXPECT_FLOAT_EQ(splash_bar_value(), 2.5f / 15.0f);

  splash_open(15);  // already open: the steps start again, no second window
  EXPECT_EQ(splash_windows(), 1);
  // After a restart on an open screen the first message stands at step 0, so the bar stays empty
  // here.
  loading_screen_message("x");
  EXPECT_FLOAT_EQ(splash_bar_value(), 0.0f);

  splash_close();
  EXPECT_FALSE(splash_is_open());
  EXPECT_EQ(splash_windows(), 0);
  EXPECT_EQ(host::snd_state().current_tag, 10);
  EXPECT_TRUE(host::snd_tag_enabled(10));
  EXPECT_FALSE(host::snd_tag_enabled(20));
}

TEST_F(startup, loading_screen_without_steps_counts_one) {
  start({"-homeless"});
  // A count of 0 is taken as 1, so the bar never divides by zero: one message fills it, 1/1. A
  // progress total of 0 must likewise leave a finite value.
  splash_open(0);
  loading_screen_message("x");
  EXPECT_FLOAT_EQ(splash_bar_value(), 1.0f);
  loading_screen_progress(1.0f, 0.0f);
  EXPECT_TRUE(std::isfinite(splash_bar_value()));
  finish();  // the teardown removes a loading screen still open
  EXPECT_FALSE(splash_is_open());
}

TEST_F(startup, shared_def_pool_lives_while_a_start_is_pending) {
  start({"-homeless"});
  def_pool_t* pool = shell_def_pool();
  ASSERT_NE(pool, nullptr);
  // A further start and stop that balance each other must leave the pool of the first start in
  // place, at the same address. Only the shutdown, which ends the last start, releases it.
  shell_start();
  shell_stop();
  EXPECT_EQ(shell_def_pool(), pool);
  finish();
  EXPECT_EQ(shell_def_pool(), nullptr);
}

TEST_F(startup, details_level_follows_its_variable) {
  // Set before the init function runs, so this covers a value that exists when the start-up
  // begins; the second command covers a change while the game runs.
  start({"-homeless"}, [] { eng::cmd_execute("set g_details 3"); });
  EXPECT_EQ(details_level(), 3);  // the stored value, through the change callback
  eng::cmd_execute("set g_details 0");
  EXPECT_EQ(details_level(), 0);
}

}  // namespace
