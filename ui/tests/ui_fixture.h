// Widget tests: the module loaded over the data tree with an overlay of the test's own files, the
// UI started, and windows built from scripts the test writes. Frames are UI frames run by hand
// (the scheduler's frame first, so that the frame time is set).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/frame.h"
#include "frame/registry.h"
#include "host/engine/host.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/testkit.h"
#include "ui/ui.h"

namespace ui_test {

// One action that reached the test window's handler. `value` is what the parameter carries: a
// button's pressed byte or a slider's value (action 2), a list item's index (18 to 22), else 0.
struct action_t {
  int view_id;
  int type;
  int64_t value;
  bool operator==(const action_t&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const action_t& a) {
  return out << "{view " << a.view_id << ", action " << a.type << ", value " << a.value << "}";
}

// The handler of the test windows: records every action it gets.
class recording_handler_t : public ui_handler_t {
 public:
  bool handle(ui_view_t* view, int type, void* param) override {
    int64_t value = 0;
    if (param && type == 2)
      value = view && (view->flags & entity_mark_slider) ? *static_cast<int32_t*>(param)
                                                         : *static_cast<uint8_t*>(param);
    if (param && type >= 18 && type <= 22) value = static_cast<ui_list_action_t*>(param)->index;
    actions.push_back({view ? view->id : -1, type, value});
    if (param && (type == 3 || type == 4)) {
      auto* change = static_cast<ui_text_change_t*>(param);
      texts.push_back(change->text ? change->text : "");
      if (type == 3 && refuse_changes) {
        change->accept = 0;
        return true;
      }
    }
    return false;
  }
  // The recorded actions of some types only.
  std::vector<action_t> of_types(std::initializer_list<int> types) const {
    std::vector<action_t> out;
    for (const action_t& a : actions)
      for (int t : types)
        if (a.type == t) out.push_back(a);
    return out;
  }
  std::vector<action_t> actions;
  std::vector<std::string> texts;  // the texts of actions 3 (proposed) and 4 (new), in order
  bool refuse_changes = false;     // answer action 3 by clearing its accept flag
};

// Classes the tests build windows from beside the module's: the slider, list, dropdown, frame
// and input line have no registered name of their own.
inline const module_class_t test_classes[] = {
    module_class<recording_handler_t>("test.handler", 0),
    module_class<ui_slider_t>("test.slider", 0),
    module_class<ui_list_t>("test.list", 0),
    module_class<ui_dropdown_t>("test.dropdown", 0),
    module_class<ui_frame_t>("test.frame", 0),
    module_class<ui_inputline_t>("test.inputline", 0),
};

class ui_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.load());
    // The screen has the reference size, so that pixels of markup are reference units; a test of
    // another screen sets its own.
    h.screen(800, 600);
    for (const module_class_t& c : test_classes) {
      if (!entity_find_class(c.reg.name)) {
        ASSERT_TRUE(entity_register(&c.reg));
      }
    }
    ui_init();
    host::log_clear();
  }
  // The windows go while the module is loaded; the test host then ends the rest.
  void TearDown() override {
    ui_shutdown();
    h.expect_no_unimplemented_calls();
  }

  void write_data(const std::string& vpath, const std::string& text) { h.write_data(vpath, text); }

  // A shown window of the test handler holding the views written in `views`; with `focus` it
  // takes the keyboard.
  c_item_t* open(const std::string& views, const std::string& name = "test", bool focus = false) {
    write_data("/ui/" + name + ".esc", "window \"test.handler\" {\n" + views + "\n}\n");
    c_item_t* window = ui_winsert("test", name.c_str(), 0, ("/ui/" + name + ".esc").c_str(), true);
    if (window) ui_wshow(window, focus ? ui_show_focus : 0);
    return window;
  }

  // One frame: the scheduler's (setting the frame time), then the UI's.
  void frame(double dt = 0.02) {
    host::run_frame(dt);
    ui_process();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  template <typename T>
  static T* view(c_item_t* window, int id) {
    return dynamic_cast<T*>(host::ui_find_view(window, id));
  }
  static recording_handler_t* handler(c_item_t* window) {
    return dynamic_cast<recording_handler_t*>(ui_whandler(window));
  }
  static std::string text_of(c_item_t* window, int id) {
    for (const host::view_info& v : host::ui_views(window))
      if (v.id == id) return v.text;
    return "<none>";
  }
  // The centre of a view's hit rectangle.
  static void centre(const ui_view_t* v, float& x, float& y) {
    x = (v->rect2.left + v->rect2.right) * 0.5f;
    y = (v->rect2.top + v->rect2.bottom) * 0.5f;
  }
  // Moves the pointer over a view, then presses and releases the left button, a frame each.
  void click_on(const ui_view_t* v) {
    float x, y;
    centre(v, x, y);
    host::ui_post_mouse(x, y, host::ui_buttons());
    frame();
    host::ui_post_mouse(x, y, host::ui_buttons() | ui_mouse_left);
    frame();
    host::ui_post_mouse(x, y, host::ui_buttons() & ~ui_mouse_left);
    frame();
  }

  host::test_host h;
};

}  // namespace ui_test
