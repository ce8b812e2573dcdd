// Buttons: the four button types under the pointer and the Enter key, radio groups, and the state
// a button shows.
#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::action_t;
using ui_test::ui_fixture;

// Drives buttons through posted mouse and key input, running a frame so that it takes effect, then
// compares the recorded type 2 actions and the pressed flags. The parameterised fixture instead
// sets a button's fields directly and checks which markup they select. Recorded actions accumulate
// within a test, so later checks compare totals, not just the newest click.
constexpr uint16_t scan_enter = 28;

class buttons : public ui_fixture {
 protected:
  void SetUp() override {
    ui_fixture::SetUp();
    // The rectangles lie apart, so the centre of one button is never over another. Buttons 11 to
    // 13 share group 10 as parent, while 1 to 4 sit directly in the window.
    window = open(R"(
      view "ui.comp.button" { id = 1 rect = 0 100 100 60 n_zml = "one" }
      view "ui.comp.button" { id = 2 rect = 0 100 50 10 n_zml = "two" }
      view "ui.comp.button" { id = 3 rect = 200 300 100 60 button_type = check }
      group "ui.comp.group" { id = 10
        view "ui.comp.button" { id = 11 rect = 400 500 100 60 button_type = radio }
        view "ui.comp.button" { id = 12 rect = 400 500 50 10 button_type = radio }
        view "ui.comp.button" { id = 13 rect = 600 700 100 60 button_type = check }
      }
      view "ui.comp.button" { id = 4 rect = 200 300 50 10 button_type = menu })");
    // A fatal failure here makes the test framework skip the test body, which would otherwise use
    // a null window.
    ASSERT_NE(window, nullptr);
    frame();
  }
  ui_button_t* button(int id) { return view<ui_button_t>(window, id); }
  // Each entry reads as view id, action type and parameter; for check and radio buttons the
  // parameter is the new pressed state.
  std::vector<action_t> clicks() { return handler(window)->of_types({2}); }
  void move_over(int id) {
    float x, y;
    centre(button(id), x, y);
    // Passes on the mouse buttons already held, so a move during a press stays a drag rather than
    // a release.
    host::ui_post_mouse(x, y, host::ui_buttons());
    frame();
  }
  void left(bool down) {
    host::ui_post_mouse(host::ui_pointer_x(), host::ui_pointer_y(), down ? ui_mouse_left : 0);
    frame();
  }
  c_item_t* window = nullptr;
};

TEST_F(buttons, a_normal_button_clicks_on_release_only_while_highlighted) {
  move_over(1);
  EXPECT_TRUE(button(1)->highlight);
  left(true);
  EXPECT_TRUE(button(1)->pressed);
  EXPECT_TRUE(clicks().empty());
  left(false);
  EXPECT_EQ(clicks(), (std::vector<action_t>{{1, 2, 0}}));
  EXPECT_FALSE(button(1)->pressed);

  // Pressed, then the pointer leaves: released without a report, also when let go elsewhere.
  left(true);
  // The left button is still down here, so the press is cancelled by the pointer leaving, before
  // any release.
  move_over(2);
  EXPECT_FALSE(button(1)->pressed);
  left(false);
  EXPECT_EQ(clicks().size(), 1u);
}

TEST_F(buttons, a_check_button_toggles_on_every_full_click_and_stays_armed) {
  move_over(3);
  left(true);
  left(false);
  left(true);
  left(false);
  // The first click reports 1 and the second 0, leaving the button unpressed.
  EXPECT_EQ(clicks(), (std::vector<action_t>{{3, 2, 1}, {3, 2, 0}}));
  // With the Enter key: a second release while still highlighted toggles again.
  h.key(scan_enter, true);
  // Two releases follow one press: the first toggles to 1, the second back to 0, bringing the
  // total from 2 to 4.
  h.key(scan_enter, false);
  h.key(scan_enter, false);
  frame();
  EXPECT_EQ(clicks().size(), 4u);
  EXPECT_EQ(clicks().back(), (action_t{3, 2, 0}));
  // Leaving disarms it: a release without a new press does nothing.
  move_over(1);
  // Returning restores the highlight but not the arming, so the release that follows leaves the
  // total at 4.
  move_over(3);
  h.key(scan_enter, false);
  frame();
  EXPECT_EQ(clicks().size(), 4u);
}

TEST_F(buttons, a_radio_button_releases_the_radios_of_its_parent_only) {
  button(12)->set_pressed(1);
  button(13)->set_pressed(1);
  // Same type as button 11 but outside group 10, so its type alone must not get it released.
  button(3)->button_type = ui_button_radio;  // a radio of another parent
  button(3)->set_pressed(1);
  move_over(11);
  left(true);
  left(false);
  EXPECT_TRUE(button(11)->pressed);
  EXPECT_FALSE(button(12)->pressed);
  EXPECT_TRUE(button(13)->pressed) << "a check button among the radios is not touched";
  EXPECT_TRUE(button(3)->pressed) << "a radio of another parent is not touched";
  // One entry only: neither the set_pressed calls above nor the forced release of button 12
  // reports an action 2.
  EXPECT_EQ(clicks(), (std::vector<action_t>{{11, 2, 1}}));
  // Pressed from code, the same.
  EXPECT_EQ(button(12)->set_pressed(1), 0);
  EXPECT_FALSE(button(11)->pressed);
}

TEST_F(buttons, a_menu_button_clicks_on_the_press) {
  move_over(4);
  left(true);
  EXPECT_EQ(clicks(), (std::vector<action_t>{{4, 2, 0}}));
  left(false);
  // Still the one action from the press; the release adds none.
  EXPECT_EQ(clicks().size(), 1u);
}

// One row of the state table: the button's fields, its s2_zml text and the state expected from
// them, which also indexes the array of texts in the test.
struct state_case {
  int32_t type;
  bool pressed;
  bool highlight;
  const char* s2;
  int32_t state;
};

class button_state : public ui_fixture, public ::testing::WithParamInterface<state_case> {};

TEST_P(button_state, follows_the_state_table) {
  const state_case& c = GetParam();
  c_item_t* w = open(R"(view "ui.comp.button" { id = 1 rect = 0 100 100 60
      n_zml = "N" s_zml = "S" p_zml = "P" d_zml = "D" })");
  auto* b = view<ui_button_t>(w, 1);
  ASSERT_NE(b, nullptr);
  b->button_type = c.type;
  b->pressed = c.pressed;
  b->highlight = c.highlight;
  evalue_set(b, "s2_zml", c.s2);
  // The computed state is checked first, then the state handler() actually shows, then the text
  // left after a frame.
  EXPECT_EQ(b->wanted_state(), c.state);
  b->handler();
  EXPECT_EQ(b->shown_state, c.state);
  frame();
  // In state order: a pressed, highlighted check button with s2 "T" gives state 2 and shows "T";
  // without the highlight it gives 3 and shows "P".
  const char* shown[] = {"N", "S", c.s2, "P", "D"};
  EXPECT_EQ(text_of(w, 1), shown[c.state]);
}

INSTANTIATE_TEST_SUITE_P(
    table, button_state,
    ::testing::Values(state_case{ui_button_normal, false, false, "", 0},
                      state_case{ui_button_normal, false, true, "", 1},
                      state_case{ui_button_normal, true, true, "T", 3},  // never s2
                      state_case{ui_button_check, true, true, "T", 2},
                      state_case{ui_button_check, true, true, "", 3},  // empty s2: p_zml
                      state_case{ui_button_check, true, false, "T", 3},
                      state_case{ui_button_radio, true, true, "T", 2}));

TEST_F(buttons, an_inactive_button_shows_its_inactive_markup_and_takes_no_highlight) {
  evalue_set(button(1), "d_zml", "off");
  // Deactivated before the pointer arrives, so the highlight is refused rather than taken away;
  // state 4 selects d_zml.
  button(1)->activate(false);
  move_over(1);
  EXPECT_FALSE(button(1)->highlight);
  EXPECT_EQ(button(1)->shown_state, 4);
  EXPECT_EQ(text_of(window, 1), "off");
}

}  // namespace
