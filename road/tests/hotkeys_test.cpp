// The game controller's hotkeys in a session on tavenor: the host's held impulse values, or a
// reader that stands in for them.
#include <gtest/gtest.h>

#include <set>

#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/tests/tavenor_session.h"

namespace {

class hotkey_session : public ::testing::Test {
 protected:
  void SetUp() override {
    h.args({"-homeless"});
    ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
    ASSERT_EQ(ctrl->hotkeys().impulse_reader(), nullptr);  // a session reads the host's values
    h.write_data("/ui/jukebox.esc", "window \"ui.handler.jukebox\" { }\n");
  }
  void TearDown() override { h.stop(); }
  void frames(int n, float dt = 0.1f) {
    h.frame_time(dt);
    h.run_frames(n);
  }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
};

TEST_F(hotkey_session, a_held_notebook_key_opens_the_notebook_and_a_released_one_does_not) {
  ASSERT_NE(ctrl->notebook(), nullptr);
  frames(2);
  EXPECT_FALSE(ui_wvisible(ctrl->notebook()));
  h.impulse(game_impulse_notebook, 1.0f);
  frames(1);
  EXPECT_TRUE(ui_wvisible(ctrl->notebook()));
  h.impulse(game_impulse_notebook, 0.0f);
  ui_whide(ctrl->notebook());
  frames(3);
  EXPECT_FALSE(ui_wvisible(ctrl->notebook()));
  // The notebook key has no debounce: held again at once, it opens the notebook again.
  h.impulse(game_impulse_notebook, 1.0f);
  frames(1);
  EXPECT_TRUE(ui_wvisible(ctrl->notebook()));
  h.impulse(game_impulse_notebook, 0.0f);
  h.expect_no_unimplemented_calls();
}

TEST_F(hotkey_session, a_jukebox_key_released_and_held_again_waits_for_the_debounce) {
  game_bridge_t* b = current_bridge();
  h.impulse(game_impulse_jukebox, 1.0f);
  frames(1);
  c_item_t* jukebox = b->find_window("jukebox", "game");
  ASSERT_NE(jukebox, nullptr);
  EXPECT_TRUE(ui_wvisible(jukebox));
  h.impulse(game_impulse_jukebox, 0.0f);
  ui_whide(jukebox);
  frames(1);
  // Held again 0.2 s after it acted: still within the 0.4 s debounce.
  h.impulse(game_impulse_jukebox, 1.0f);
  frames(1);
  EXPECT_FALSE(ui_wvisible(jukebox));
  frames(3);
  EXPECT_TRUE(ui_wvisible(jukebox));
  EXPECT_EQ(b->find_window("jukebox", "game"), jukebox);
  h.impulse(game_impulse_jukebox, 0.0f);
}

// Impulses held down, as the hotkeys read them.
struct keys_t {
  static int read(void* user, int impulse) {
    return static_cast<keys_t*>(user)->down.count(impulse) ? 1 : 0;
  }
  std::set<int> down;
};

TEST_F(hotkey_session, hotkeys_open_their_windows_once_per_debounce_and_the_first_key_wins) {
  h.write_data("/ui/system/bugreport.esc", "window \"ui.handler.system.bugreport\" { }\n");
  keys_t keys;
  ctrl->hotkeys().set_impulse_reader(keys_t::read, &keys);
  game_bridge_t* b = current_bridge();

  keys.down = {game_impulse_jukebox, game_impulse_bugreport, game_impulse_notebook};
  frames(1);
  c_item_t* jukebox = b->find_window("jukebox", "game");
  ASSERT_NE(jukebox, nullptr);
  EXPECT_TRUE(ui_wvisible(jukebox));
  EXPECT_EQ(b->find_window("system_04", "bugreport"), nullptr);
  EXPECT_TRUE(ui_wvisible(ctrl->notebook()));
  EXPECT_FLOAT_EQ(ctrl->hotkeys().timer(), game_ctrl_hotkey_delay);
  // The notebook pauses the world while it is open; closed, the controller runs on.
  ui_whide(ctrl->notebook());

  // Still within the debounce: nothing further opens.
  keys.down = {game_impulse_bugreport};
  frames(2);
  EXPECT_EQ(b->find_window("system_04", "bugreport"), nullptr);
  frames(3);
  c_item_t* report = b->find_window("system_04", "bugreport");
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(ui_wvisible(report));
  // The bug report pauses the world while it is open, as the notebook does.
  ui_whide(report);

  // A window already in the bridge's list is shown again, not made twice.
  ui_whide(jukebox);
  keys.down = {game_impulse_jukebox};
  frames(5);
  EXPECT_EQ(b->find_window("jukebox", "game"), jukebox);
  EXPECT_TRUE(ui_wvisible(jukebox));
  ctrl->hotkeys().set_impulse_reader(nullptr, nullptr);
}

}  // namespace
