// Screen tests: the start-up menu session of the data tree over a home of the test's own, with
// helpers to reach windows, their handlers and views, and the silent mixer's sounds.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "engine/evalue.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/picture_check.h"
#include "host/testkit/testkit.h"
#include "screens/menu_handler.h"

namespace screens_test {

class menu_session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(h.start(), 0);
    home = h.mount_home();
    ASSERT_FALSE(home.empty());
    h.run_frames(2);
    ASSERT_NE(main_menu(), nullptr);
  }
  void TearDown() override { h.expect_no_unimplemented_calls(); }

  static c_item_t* window(const char* group, const char* name) { return ui_wget(group, name, 0); }
  static c_item_t* main_menu() { return window("menu", "main"); }
  static bool shown(const char* group, const char* name) {
    c_item_t* w = window(group, name);
    return w && ui_wvisible(w);
  }
  template <typename T>
  static T* handler(c_item_t* w) {
    return w ? dynamic_cast<T*>(ui_whandler(w)) : nullptr;
  }
  // A window of the session, made from its script when missing (as the menus make them).
  static c_item_t* open(const char* group, const char* name, int flags, const char* script) {
    return session_window(group, name, flags, script);
  }
  // A property of view `id` of a window as text ("<none>" when the view or property is missing).
  static std::string property(c_item_t* w, int id, const char* name = "value") {
    std::string text = "<none>";
    with_window_view(w, id, [&](ui_view_t& view) {
      char buffer[512] = {};
      if (evalue_get(&view, name, buffer, sizeof buffer)) text = buffer;
    });
    return text;
  }
  static bool view_visible(c_item_t* w, int id) {
    bool visible = false;
    with_window_view(w, id, [&](ui_view_t& view) { visible = view.visible; });
    return visible;
  }
  // The sounds of the mixer made from a file.
  static std::vector<host::snd_sound_view> sounds(const std::string& path) {
    std::vector<host::snd_sound_view> out;
    for (const host::snd_sound_view& s : host::snd_sounds())
      if (s.path == path) out.push_back(s);
    return out;
  }
  static game_bridge_t& bridge() { return *current_bridge(); }

  // A frame drawn for real; null (a test failure) when none was.
  const host::frame_picture* picture() {
    const host::frame_picture* p = h.render_frame();
    EXPECT_TRUE(p && p->drawn) << "the renderer did not start";
    return p && p->drawn ? p : nullptr;
  }
  // Every view of the list shows its text (its own plain text) in glyphs.
  static void expect_views_drawn(const host::frame_picture& p, c_item_t* w,
                                 const std::vector<int>& ids) {
    for (const int id : ids) EXPECT_TRUE(host::view_drawn(p, w, id)) << "view " << id;
  }

  host::test_host h;
  std::string home;
};

// A game of tavenor started from the menu session, past the truck's start-up hold (the world may
// pause from then on).
class game_session : public menu_session {
 public:
  static constexpr float dt = 0.02f;

 protected:
  void SetUp() override {
    menu_session::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    start_game();
  }
  void start_game() {
    h.exec("map tavenor");
    h.run_frames(3);
    ASSERT_EQ(bridge().mode, session_game);
    ASSERT_TRUE(session_util::run_out_start_up_hold(h, dt));
  }
  world_proc_t& world() { return *bridge().world; }
  economy_ctrl_e* economy() {
    c_item_t* item = bridge().economy;
    return item ? dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(item->object)) : nullptr;
  }
};

}  // namespace screens_test
