// The slider: value and position, step keys, dragging with the capture, track presses repeating
// towards the pointer, orientation, and a track with no room to travel.
#include <string>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::action_t;
using ui_test::ui_fixture;

// A knob of 20 x 20 on a background filling the view.
constexpr const char* markups =
    R"(n_zml = "<img src=k width=20 height=20>" s_zml = "<img src=k width=20 height=20>"
       p_zml = "<img src=k width=20 height=20>" d_zml = "<img src=k width=20 height=20>"
       n_background = "<img src=b xscale=stretch yscale=stretch>")";

class sliders : public ui_fixture {
 protected:
  ui_slider_t* make(const std::string& rect, const std::string& extra = "") {
    window =
        open("view \"test.slider\" { id = 1 rect = " + rect + " " + markups + " " + extra + " }");
    frame();
    return window ? view<ui_slider_t>(window, 1) : nullptr;
  }
  std::vector<action_t> reports() { return handler(window)->of_types({2, 5, 6}); }
  void pointer(float x, float y, uint32_t buttons) {
    host::ui_post_mouse(x, y, buttons);
    frame();
  }
  c_item_t* window = nullptr;
};

struct value_case {
  int32_t min, max;
  float position;
  int32_t value;
};

class slider_value : public ::testing::TestWithParam<value_case> {};

TEST_P(slider_value, is_the_position_rounded_into_the_range) {
  const value_case& c = GetParam();
  ui_slider_t s;
  s.min = c.min;
  s.max = c.max;
  s.position = c.position;
  EXPECT_EQ(s.get_value(), c.value);
}

INSTANTIATE_TEST_SUITE_P(table, slider_value,
                         ::testing::Values(value_case{0, 100, 0.5f, 50},
                                           value_case{0, 100, 0.996f, 100},  // 99.6 + 0.5
                                           value_case{0, 100, 0.004f, 0},
                                           value_case{-50, 50, 0.25f, -25},
                                           value_case{5, 5, 0.7f, 5}));

TEST(slider_range, an_empty_range_gives_position_0) {
  ui_slider_t s;
  s.min = s.max = 7;
  EXPECT_EQ(s.position_of(7), 0.0f);
  EXPECT_EQ(s.position_of(9), 0.0f);
  s.max = 17;
  EXPECT_FLOAT_EQ(s.position_of(12), 0.5f);
}

TEST_F(sliders, a_step_key_at_the_maximum_reports_the_maximum_again) {
  ui_slider_t* s = make("0 220 20 0");
  ASSERT_NE(s, nullptr);
  s->position = s->position_of(99);
  pointer(110, 10, 0);
  ASSERT_TRUE(s->highlight);
  constexpr int right = 205, left = 203;
  h.tap(right);
  h.tap(right);
  h.tap(left);
  frame();
  EXPECT_EQ(reports(), (std::vector<action_t>{{1, 2, 100}, {1, 2, 100}, {1, 2, 99}}));
}

struct drag_case {
  bool on_drag;
  std::vector<action_t> expected;
};

class slider_drag : public sliders, public ::testing::WithParamInterface<drag_case> {};

TEST_P(slider_drag, reports_the_final_value_and_the_end) {
  ui_slider_t* s = make("0 220 20 0", GetParam().on_drag ? "action_on_drag = 1" : "");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->travel, 200);
  pointer(10, 10, 0);              // over the knob at value 0
  pointer(10, 10, ui_mouse_left);  // takes it
  EXPECT_TRUE(s->dragging);
  EXPECT_TRUE(s->layer_flags & ui_layer_every_frame);
  pointer(300, 10, ui_mouse_left);  // beyond the end: the capture keeps the drag
  pointer(110, 10, ui_mouse_left);  // knob centre at 110: value 50
  pointer(110, 10, 0);
  EXPECT_FALSE(s->dragging);
  EXPECT_FALSE(s->layer_flags & ui_layer_every_frame);
  EXPECT_EQ(s->get_value(), 50);
  EXPECT_EQ(reports(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    modes, slider_drag,
    ::testing::Values(
        drag_case{false, {{1, 5, 0}, {1, 2, 50}, {1, 6, 0}}},
        drag_case{true, {{1, 2, 0}, {1, 5, 0}, {1, 2, 100}, {1, 2, 50}, {1, 2, 50}, {1, 6, 0}}}));

TEST_F(sliders, a_held_track_press_steps_by_up_to_tick_and_stops_under_the_pointer) {
  ui_slider_t* s = make("0 220 20 0", "tick = 5");
  ASSERT_NE(s, nullptr);
  s->max = 10;  // 20 units a value
  s->changed(ui_changed_content);
  frame();
  pointer(150, 10, 0);
  pointer(150, 10, ui_mouse_left);  // on the track, right of the knob
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_FALSE(s->held) << "the repeat ends with the knob under the pointer";
  EXPECT_EQ(s->get_value(), 7);  // the knob of 7 spans 140 to 160
  EXPECT_EQ(reports(), (std::vector<action_t>{{1, 2, 5}, {1, 2, 7}}));
  pointer(150, 10, 0);
}

TEST_F(sliders, a_tick_beyond_the_range_steps_no_further_than_its_end) {
  ui_slider_t* s = make("0 220 20 0", "tick = 4000000000");
  ASSERT_NE(s, nullptr);
  pointer(215, 10, 0);
  pointer(215, 10, ui_mouse_left);
  frame();
  EXPECT_EQ(s->get_value(), 100);
  EXPECT_FALSE(s->held);
  pointer(215, 10, 0);
}

TEST_F(sliders, a_slider_taller_than_wide_moves_its_knob_down_as_the_value_grows) {
  ui_slider_t* s = make("0 20 220 0");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->vertical);
  EXPECT_EQ(s->travel, 200);
  const ui_rect_t at0 = s->knob_rect(s->position_of(0));
  const ui_rect_t at50 = s->knob_rect(s->position_of(50));
  EXPECT_FLOAT_EQ(at0.top, 220.0f);
  EXPECT_FLOAT_EQ(at50.top, 120.0f);
}

struct full_case {
  const char* knob_width;
  int32_t margin;
};

class slider_full : public sliders, public ::testing::WithParamInterface<full_case> {};

TEST_P(slider_full, a_track_without_travel_keeps_the_position) {
  const std::string knob = std::string("<img src=k width=") + GetParam().knob_width + " height=20>";
  ui_slider_t* s =
      make("0 220 20 0", "n_zml = \"" + knob + "\" margin = " + std::to_string(GetParam().margin));
  ASSERT_NE(s, nullptr);
  EXPECT_LE(s->travel, 0);
  s->position = 0.3f;
  s->move_to(150.0f, 10.0f);
  EXPECT_FLOAT_EQ(s->position, 0.3f);
}

INSTANTIATE_TEST_SUITE_P(tracks, slider_full,
                         ::testing::Values(full_case{"220", 0}, full_case{"214", 5}));

}  // namespace
