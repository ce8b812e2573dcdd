// The message box as the frame's msgbox_show and msgbox_get_result reach it in a menu session.
#include "screens/msgbox.h"

#include "screens/tests/screens_fixture.h"

namespace screens_test {
namespace {

// Opens the message box through msgbox_show with various button numbers and checks its captions,
// frame look, answers and sound mode. The number holds a layout, plus 8 for the error look. One
// window serves the whole session, so a call can inherit the buttons of the call before.
// msgbox_get_result gives 1 while the box is open and afterwards the answer: 2, 4 or 8 for a
// button, 0 when it was escaped or just hidden.
constexpr uint16_t scan_enter = 28;
constexpr uint16_t scan_escape = 1;

class message_box : public menu_session {
 protected:
  static c_item_t* box() { return window("dialog", "msgbox"); }
  static ui_msgbox_t* box_handler() { return handler<ui_msgbox_t>(box()); }
  // Caption of a button, or "hidden".
  static std::string button(int id) {
    return view_visible(box(), id) ? property(box(), id) : "hidden";
  }
};

struct layout_case {
  int buttons;
  const char* first;   // view 10
  const char* close;   // view 20
  const char* second;  // view 30
  const char* look;    // the frame's look: 4 "message", 6 "error"
};

TEST_F(message_box, layouts_set_captions_visibility_and_frame_look) {
  // The order of the rows matters, because layouts 0 and 3 expect the buttons of the row before.
  // The look is not inherited: 3 + 8 after layout 4 keeps yes and no but turns the frame to error.
  const layout_case cases[] = {
      {1, "@@ui_ok@@", "hidden", "@@ui_cancel@@", "message"},
      {2, "hidden", "@@ui_close@@", "hidden", "message"},
      {4, "@@ui_yes@@", "hidden", "@@ui_no@@", "message"},
      {10, "hidden", "@@ui_close@@", "hidden", "error"},
      // Layouts 0 and 3 keep the buttons of the last box (here: 2 + 8).
      {0, "hidden", "@@ui_close@@", "hidden", "message"},
      {3, "hidden", "@@ui_close@@", "hidden", "message"},
      {4, "@@ui_yes@@", "hidden", "@@ui_no@@", "message"},
      {3 + 8, "@@ui_yes@@", "hidden", "@@ui_no@@", "error"},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.buttons);
    EXPECT_EQ(msgbox_show("Title", "Text", c.buttons, false), 0);
    ASSERT_NE(box(), nullptr);
    EXPECT_TRUE(ui_wvisible(box()));
    for (const host::window_info& w : host::windows())
      if (w.item == box()) {
        EXPECT_EQ(w.show_flags, ui_show_focus);
      }
    EXPECT_EQ(property(box(), 100), "Title");
    EXPECT_EQ(property(box(), 110), "Text");
    EXPECT_EQ(button(10), c.first);
    EXPECT_EQ(button(20), c.close);
    EXPECT_EQ(button(30), c.second);
    EXPECT_EQ(property(box(), 200, "look"), c.look);
    EXPECT_EQ(msgbox_get_result(), 1);
    ui_whide(box());
  }
  EXPECT_EQ(bridge().find_window("dialog", "msgbox"), box()) << "one box for the session";
}

struct answer_case {
  int buttons;
  const char* how;  // "enter", "escape", "click10", "click20", "click30", "hide"
  bool hidden;      // the box closed
  int result;
};

TEST_F(message_box, answers_by_button_key_or_hiding) {
  // Enter answers as the first button, or as the close button where that is the one shown. Escape
  // closes a box with a close button but leaves yes/no open, so its result stays 1. The result 8
  // stands for view 20 and has nothing to do with the 8 added for the look.
  const answer_case cases[] = {
      {10, "enter", true, 8},  {10, "escape", true, 0}, {4, "escape", false, 1},
      {4, "enter", true, 2},   {1, "click10", true, 2}, {1, "click30", true, 4},
      {2, "click20", true, 8}, {4, "hide", true, 0},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " on " + std::to_string(c.buttons));
    msgbox_show("Title", "Text", c.buttons, false);
    h.run_frames(1);
    ASSERT_EQ(msgbox_get_result(), 1);
    const std::string how = c.how;
    if (how == "enter" || how == "escape") {
      const uint16_t scan = how == "enter" ? scan_enter : scan_escape;
      ui_key_param_t key{scan, 0, 0};
      EXPECT_TRUE(box_handler()->handle(host::ui_find_view(box(), 110), 8, &key))
          << "the key is consumed";
    } else if (how == "hide") {
      ui_whide(box());
    } else {
      // The digits after "click" are the view id, so "click30" presses view 30.
      ASSERT_TRUE(h.click_view("dialog", "msgbox", std::stoi(how.substr(5))));
      h.run_frames(1);
    }
    EXPECT_EQ(!ui_wvisible(box()), c.hidden);
    EXPECT_EQ(msgbox_get_result(), c.result);
    ui_whide(box());
    // Hiding clears only the open bit: the yes/no box that ignored escape goes from 1 to 0, while
    // an answer such as 8 stays readable.
    EXPECT_EQ(msgbox_get_result(), c.result & ~1);
  }
}

TEST_F(message_box, takes_the_menu_sound_mode_and_pauses_the_world_only_when_asked) {
  ui_msgbox_t* shown_box = nullptr;
  msgbox_show("T", "X", 2, true);
  shown_box = box_handler();
  ASSERT_NE(shown_box, nullptr);
  EXPECT_TRUE(shown_box->pause_world);
  EXPECT_EQ(host::snd_state().current_tag, 20);
  EXPECT_FALSE(host::snd_tag_enabled(10));
  EXPECT_EQ(host::pointer_shown(), 0);
  ui_whide(box());
  EXPECT_EQ(host::snd_state().current_tag, 20) << "the callers restore their own sound mode";
  msgbox_show("T", "X", 2, false);
  // The pointer from the first call is still good because the window is reused, and each call sets
  // the pause flag anew.
  EXPECT_FALSE(shown_box->pause_world);
  EXPECT_STREQ(shown_box->get_class_name(), "ui.handler.msgbox");
}

}  // namespace
}  // namespace screens_test
