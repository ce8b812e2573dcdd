// Notebook tests: a game session on tavenor (no truck) with its notebook window, helpers to open
// it, reach its pages and their views, and the session's economy.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"
#include "host/testkit/testkit.h"
#include "screens/notebook/notebook.h"

namespace notebook_test {

constexpr int scan_escape = 1;
constexpr int scan_n = 49;

class notebook_session : public ::testing::Test {
 protected:
  void SetUp() override {
    h.args({"-homeless"});
    ASSERT_NE(h.start(), 0);
    ASSERT_EQ(eng::cmd_execute("map tavenor nocar"), 1);
    h.run_frames(2);
    ASSERT_NE(current_bridge(), nullptr);
    window = current_bridge()->find_window("menu", "notebook");
    ASSERT_NE(window, nullptr);
    notebook = dynamic_cast<ui_menu_notebook_t*>(ui_whandler(window));
    ASSERT_NE(notebook, nullptr);
    economy = session_economy();
    ASSERT_NE(economy, nullptr);
  }
  void TearDown() override { h.expect_no_unimplemented_calls(); }

  // Shows the notebook as the game controller does and runs a frame.
  void open() {
    ui_wshow(window, 0x20000000);
    h.run_frames(1);
  }
  static world_proc_t* world() { return current_bridge()->world; }
  c_item_t* page(int n) const { return notebook->pages[n]; }
  template <typename T>
  T* page_handler(int n) const {
    return page(n) ? dynamic_cast<T*>(ui_whandler(page(n))) : nullptr;
  }
  // A property of view `id` of a window as text ("<none>" when the view or property is missing).
  static std::string property(c_item_t* w, int id, const char* name = "value") {
    std::string text = "<none>";
    with_window_view(w, id, [&](ui_view_t& view) {
      char buffer[4096] = {};
      if (evalue_get(&view, name, buffer, sizeof buffer)) text = buffer;
    });
    return text;
  }
  template <typename T>
  static T* view(c_item_t* w, int id) {
    T* found = nullptr;
    with_window_view(w, id, [&](ui_view_t& v) { found = dynamic_cast<T*>(&v); });
    return found;
  }
  static bool view_visible(c_item_t* w, int id) {
    bool visible = false;
    with_window_view(w, id, [&](ui_view_t& v) { visible = v.visible; });
    return visible;
  }
  static bool view_active(c_item_t* w, int id) {
    bool active = false;
    with_window_view(w, id, [&](ui_view_t& v) { active = v.active; });
    return active;
  }
  static int playing(const std::string& path) {
    int n = 0;
    for (const host::snd_sound_view& s : host::snd_sounds()) n += s.path == path && s.playing;
    return n;
  }

  host::test_host h;
  c_item_t* window = nullptr;
  ui_menu_notebook_t* notebook = nullptr;
  economy_ctrl_e* economy = nullptr;
};

}  // namespace notebook_test
