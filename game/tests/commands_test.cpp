// The game process's session commands and frame, driven as a player would: the game starts on
// the data tree and console commands replace, pause and end its sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/entity.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/shell.h"
#include "frame/world_proc.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/snd_host.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/testkit.h"

namespace {

class session_commands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.args({"-homeless"});
    ASSERT_NE(h.start(), 0);  // "menu" ran
  }
  void TearDown() override { h.stop(); }

  static int run(const std::string& command) { return eng::cmd_execute(command.c_str()); }
  static world_proc_t* world() { return static_cast<world_proc_t*>(game_proc()->world); }
  static uint32_t mode() { return current_bridge() ? current_bridge()->mode : 0; }
  static std::vector<std::string> classes() {
    std::vector<std::string> names;
    for (c_item_t* item : world()->entities())
      names.push_back(static_cast<entity_t*>(item->object)->reg->name);
    return names;
  }
  static std::string avatar_class() {
    c_item_t* avatar = current_bridge()->avatar;
    return avatar ? static_cast<entity_t*>(avatar->object)->reg->name : "";
  }

  host::test_host h;
};

TEST_F(session_commands, menu_then_map_replaces_the_session) {
  EXPECT_EQ(mode(), session_menu);
  c_item_t* main = current_bridge()->find_window("menu", "main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(ui_wvisible(main));
  EXPECT_EQ(host::snd_state().current_tag, 20);

  world_proc_t* menu_world = world();
  run("map tavenor");
  EXPECT_NE(world(), menu_world);
  EXPECT_EQ(mode(), session_game);
  EXPECT_STREQ(current_bridge()->get_map_path(), "/maps/tavenor.mbd");
  // The traffic spawns its crash smoke, the environment its rain and snow, the player's truck its
  // five smoke emitters.
  const std::string smoke = "particle.car_smoke";
  EXPECT_EQ(classes(), (std::vector<std::string>{"game.ctrl", "economy.ctrl", "traffic",
                                                 "environment", smoke, "env.rain", "env.snow",
                                                 "actors.car", smoke, smoke, smoke, smoke, smoke}));
  EXPECT_EQ(avatar_class(), "actors.car");
  h.run_frames(2);  // the closed menu process goes once its locks are given back
  for (vprocess_t* p : host::processes()) EXPECT_NE(p, menu_world);
}

TEST_F(session_commands, a_map_command_with_a_further_word_spawns_no_avatar) {
  run("map tavenor nocar");
  EXPECT_EQ(mode(), session_game);
  EXPECT_EQ(current_bridge()->avatar, nullptr);
  run("map");  // no name: the session stays
  EXPECT_EQ(mode(), session_game);
  run("preview tavenor nocar");  // the map's world alone: no avatar, no player truck
  EXPECT_EQ(mode(), session_preview);
  EXPECT_EQ(current_bridge()->avatar, nullptr);
  EXPECT_EQ(classes(),
            (std::vector<std::string>{"game.ctrl", "economy.ctrl", "traffic", "environment",
                                      "particle.car_smoke", "env.rain", "env.snow"}));
}

// Both ways a "map" can fail after its loading screen opened: the screen closes, the main menu
// comes back with its sounds and a message box says what went wrong.
TEST_F(session_commands,
       a_game_that_cannot_start_returns_to_the_menu_with_the_loading_screen_closed) {
  struct fail_case {
    const char* command;
    const char* save;  // "load_game_name" of the context
    const char* log;
  };
  for (const fail_case& c : {fail_case{"map nosuchmap", "", "map name : nosuchmap is not valid!"},
                             fail_case{"map tavenor", "/saves/missing.sav", ""}}) {
    SCOPED_TRACE(c.command);
    def_obj_t* context = context_def();
    ASSERT_NE(context, nullptr);
    context->set_value("load_game_name", c.save);
    run(c.command);
    EXPECT_FALSE(splash_is_open());
    EXPECT_EQ(mode(), session_menu);
    EXPECT_EQ(host::snd_state().current_tag, 20);
    c_item_t* main = current_bridge()->find_window("menu", "main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(ui_wvisible(main));
    c_item_t* box = current_bridge()->find_window("dialog", "msgbox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(ui_wvisible(box));
    EXPECT_TRUE(host::log_contains(c.log));
  }
}

// A refused saved game is forgotten with its session: the next "map" starts the map anew instead
// of failing on the same file again.
TEST_F(session_commands, a_refused_save_is_not_loaded_again_by_the_next_map) {
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  context->set_value("load_game_name", "/saves/missing.sav");
  run("map tavenor");
  EXPECT_EQ(mode(), session_menu);
  EXPECT_STREQ(context->get_value("load_game_name", -1), "");
  run("map tavenor");
  EXPECT_EQ(mode(), session_game);
  EXPECT_EQ(avatar_class(), "actors.car");
}

// A preview or an editor that cannot be made leaves no session without its controllers: the
// player is back in an editor (or the menu) and a message box says what failed.
TEST_F(session_commands, a_preview_or_editor_that_cannot_start_falls_back_with_a_message) {
  struct fail_case {
    std::string command;
    uint32_t mode;
    const char* text;
  };
  const std::string too_long(70, 'm');
  const fail_case cases[] = {
      {"preview nosuchmap", session_editor, "The map could not be previewed."},
      {"preview " + too_long, session_editor, "The map could not be previewed."},
      {"edit " + too_long, session_editor, "The map could not be edited."},
  };
  for (const fail_case& c : cases) {
    SCOPED_TRACE(c.command);
    run("menu");
    run(c.command);
    EXPECT_EQ(mode(), c.mode);
    const std::vector<std::string> names = classes();
    EXPECT_NE(std::find(names.begin(), names.end(), "editor.ctrl"), names.end());
    c_item_t* box = current_bridge()->find_window("dialog", "msgbox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(ui_wvisible(box));
    h.run_frames(1);
    EXPECT_EQ(h.view_text("dialog", "msgbox", 110), c.text);
  }
}

TEST_F(session_commands, pause_and_game_menu_twice_restore_the_state) {
  run("map tavenor");
  world()->pausing_allowed = 1;
  for (bool paused_before : {false, true}) {
    if (paused_before) run("pause");
    EXPECT_EQ(world()->is_paused(), paused_before);
    run("pause");
    EXPECT_NE(world()->is_paused(), paused_before);
    EXPECT_EQ(host::snd_tag_enabled(10), paused_before);
    run("pause");
    EXPECT_EQ(world()->is_paused(), paused_before);

    run("game_menu");
    c_item_t* menu = current_bridge()->find_window("menu", "game");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(ui_wvisible(menu));
    EXPECT_TRUE(world()->is_paused());
    run("game_menu");
    EXPECT_FALSE(ui_wvisible(menu));
    EXPECT_EQ(world()->is_paused(), paused_before);
    if (paused_before) run("pause");
  }
}

TEST_F(session_commands, pause_while_not_allowed_keeps_the_world_running) {
  run("map tavenor");
  world()->pausing_allowed = 0;
  run("pause");
  EXPECT_FALSE(world()->is_paused());
  EXPECT_FALSE(host::snd_tag_enabled(10));  // the sound tag still changes
}

// The player's truck holds the start for 3.2 s (160 frames) behind the loading screen, and pausing
// is not allowed before it ends; a game menu opened meanwhile still stops the world under it.
TEST_F(session_commands, a_game_menu_opened_during_the_start_up_hold_stops_the_world) {
  run("map tavenor");
  h.run_frames(40);
  ASSERT_TRUE(splash_is_open()) << "the start-up hold runs";
  ASSERT_EQ(world()->pausing_allowed, 0);
  const double clock = world()->running_time;
  run("game_menu");
  c_item_t* menu = current_bridge()->find_window("menu", "game");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(ui_wvisible(menu));
  EXPECT_TRUE(world()->is_paused());
  // Long past the hold's end: the world slept, the hold waits for it.
  h.run_frames(300);
  EXPECT_TRUE(world()->is_paused());
  EXPECT_DOUBLE_EQ(world()->running_time, clock);
  EXPECT_TRUE(splash_is_open());
  run("game_menu");
  EXPECT_FALSE(ui_wvisible(menu));
  EXPECT_FALSE(world()->is_paused());
  h.run_frames(150);
  EXPECT_FALSE(splash_is_open()) << "the hold ended after the menu closed";
  EXPECT_EQ(world()->pausing_allowed, 1);
  run("game_menu");
  EXPECT_TRUE(world()->is_paused());
  run("game_menu");
  EXPECT_FALSE(world()->is_paused());
}

// A session that ends during its truck's start-up hold takes its loading screen along: the menu
// or the editor opened meanwhile is not covered by it, and a click reaches the main menu.
TEST_F(session_commands, a_session_left_during_the_start_up_hold_closes_its_loading_screen) {
  for (const char* next : {"menu", "edit", "map tavenor"}) {
    SCOPED_TRACE(next);
    run("menu");
    run("map tavenor");
    h.run_frames(40);
    ASSERT_TRUE(splash_is_open()) << "the start-up hold runs";
    run(next);
    h.run_frames(2);
    const bool again = std::string(next) == "map tavenor";
    EXPECT_EQ(splash_is_open(), again) << "only a new game opens a loading screen of its own";
    const auto windows = host::windows();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](const host::window_info& w) { return w.group == "splash"; }),
              again ? 1 : 0);
  }
  run("menu");
  h.run_frames(2);
  c_item_t* main = current_bridge()->find_window("menu", "main");
  ASSERT_NE(main, nullptr);
  host::ui_actions_clear();
  h.mouse_to(400, 420);  // New game
  h.click();
  h.run_frames(1);
  const auto& actions = h.ui_actions();
  EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [](const host::ui_action_record& a) {
    return a.group == "menu" && a.name == "main";
  })) << "the main menu takes the click";
}

// During the hold the loading screen is updated every frame; the game process's frame draws it,
// and no second frame of the loading screen's own clears the screen black in between.
TEST_F(session_commands, the_start_up_hold_draws_one_frame_a_frame_cleared_in_the_sky_colour) {
  run("map tavenor");
  h.run_frames(1);
  ASSERT_TRUE(splash_is_open());
  int frames = host::gfx_frames().frames_begun;
  for (int i = 0; i < 100; ++i) {
    // The game process draws first, in the colour the environment left in the last frame.
    const uint32_t sky = current_bridge()->background_colour;
    h.run_frames(1);
    ASSERT_EQ(host::gfx_frames().frames_begun, frames + 1) << "frame " << i;
    frames = host::gfx_frames().frames_begun;
    ASSERT_EQ(host::gfx_frames().clear_colour, sky) << "frame " << i;
  }
  EXPECT_TRUE(splash_is_open());
  EXPECT_NE(current_bridge()->background_colour, 0u) << "the sky's colour, not black";
  EXPECT_GT(splash_bar_value(), 14.0f / 15.0f) << "the warm-up moved the bar";
}

TEST_F(session_commands, exit_from_a_preview_edits_the_map_and_from_anything_else_opens_the_menu) {
  run("preview tavenor");
  EXPECT_EQ(mode(), session_preview);
  EXPECT_EQ(avatar_class(), "actors.car");
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  EXPECT_STREQ(context->get_value("headq_name", -1), "Unknown");
  run("exit");
  EXPECT_EQ(mode(), session_editor);
  EXPECT_STREQ(current_bridge()->get_map_path(), "/maps/tavenor.mbd");
  run("exit");
  EXPECT_EQ(mode(), session_menu);
  run("edit");
  EXPECT_EQ(mode(), session_editor);
  EXPECT_STREQ(current_bridge()->get_map_path(), "");
}

TEST_F(session_commands, quit_ends_the_run_with_every_module_object_destroyed) {
  run("map tavenor");
  run("quit");
  EXPECT_TRUE(host::terminated());
  EXPECT_EQ(game_proc()->world, nullptr);
  // Every command of the module was unregistered: none of them answers any more.
  for (const char* command : {"map tavenor", "menu", "pause", "game_menu", "screenshot", "cheat"})
    EXPECT_EQ(run(command), 0) << command;
  EXPECT_EQ(h.stop(), 0);
}

TEST_F(session_commands, the_frame_line_is_printed_only_with_g_fps) {
  h.run_frames(2);
  EXPECT_FALSE(host::log_contains(" fps"));
  run("set g_fps 1");
  h.run_frames(1);
  EXPECT_TRUE(host::log_contains("20.0  ms / 50.0  fps"));
}

}  // namespace
