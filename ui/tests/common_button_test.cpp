// The common button: markups, type, size and active area from a look of btn.def, with the
// built-in markups where the look or the file is missing.
#include <string>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::ui_fixture;

// A btn.def of the test: look 0 a check look with every markup, look 1 only a height, look 2 a
// normal look with a size and an active area.
constexpr const char* test_looks = R"(template {
  name = tick
  type = CHECK
  n_zml = N:%0
  s_zml = S:%0
  s2_zml = S2:%0
  d_zml = D:%0
  p_zml = P:%0
}
template {
  name = tall
  height = 30
}
template {
  name = boxed
  width = 120
  height = 40
  areaoff = 4 6 8 10
  type = normal
  n_zml = N:%0
  p_zml = P:%0
}
)";

// The window stays null until make opens one, so a test that never got its window still holds a
// defined pointer.
class common_buttons : public ui_fixture {
 protected:
  // Writes btn.def before the window opens, because a button reads its look while it is being set
  // up. The rect is given as left, right, top, bottom, so the button starts out 190 wide and 20
  // high with its bottom at 80. Returns null when the window does not open, which is why the
  // callers assert the pointer first.
  ui_common_button_t* make(int look, const char* value, const char* value2) {
    write_data("/defs/ui/btn.def", test_looks);
    window =
        open(std::string(R"(view "ui.comp.common.button" { id = 1 rect = 10 200 100 80 look = )") +
             std::to_string(look) + " value = \"" + value + "\" value2 = \"" + value2 + "\" }");
    return window ? view<ui_common_button_t>(window, 1) : nullptr;
  }
  c_item_t* window = nullptr;
};

// In look 0 each "%0" is replaced by one of the two values. The n, s and d markups take value,
// while p and s2, the pressed states of a check button, take value2.
TEST_F(common_buttons, a_check_look_shows_value_unpressed_and_value2_pressed) {
  ui_common_button_t* b = make(0, "off", "on");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->button_type, ui_button_check) << "the look's type applies before its markups";
  EXPECT_STREQ(b->n_zml.text(), "N:off");
  EXPECT_STREQ(b->s_zml.text(), "S:off");
  EXPECT_STREQ(b->d_zml.text(), "D:off");
  EXPECT_STREQ(b->p_zml.text(), "P:on");
  EXPECT_STREQ(b->s2_zml.text(), "S2:on");
  // A new value rebuilds every markup in the next handler.
  evalue_set(b, "value", "idle");
  frame();
  EXPECT_STREQ(b->n_zml.text(), "N:idle");
  // Changing value leaves value2 alone, so the pressed markup still holds the old text.
  EXPECT_STREQ(b->p_zml.text(), "P:on");
  // The button is not pressed, so what is drawn comes from n_zml.
  EXPECT_EQ(text_of(window, 1), "N:idle");
}

// Look 2 makes the button a normal one. Its pressed markup is filled from value, and value2 is
// ignored even though the view gives one.
TEST_F(common_buttons, other_types_show_value_in_every_state) {
  ui_common_button_t* b = make(2, "go", "unused");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->button_type, ui_button_normal);
  EXPECT_STREQ(b->p_zml.text(), "P:go");
  EXPECT_STREQ(b->s2_zml.text(), "") << "s2_zml is only written for check buttons";
}

TEST_F(common_buttons, a_height_only_look_keeps_the_width) {
  ui_common_button_t* b = make(1, "x", "");
  ASSERT_NE(b, nullptr);
  // A size the look does not give remains the button's own, and a flag records this for each
  // direction. Here the width flag is set and the height flag is clear.
  EXPECT_TRUE(b->size_flags & ui_size_own_width);
  EXPECT_FALSE(b->size_flags & ui_size_own_height);
  EXPECT_FLOAT_EQ(b->rect.left, 10.0f);
  EXPECT_FLOAT_EQ(b->rect.right, 200.0f);
  EXPECT_FLOAT_EQ(b->rect.top, 110.0f);  // bottom 80 + height 30
}

TEST_F(common_buttons, a_look_with_size_and_area_sets_both_rectangles) {
  ui_common_button_t* b = make(2, "x", "");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size_flags & (ui_size_own_width | ui_size_own_height), 0u);
  // Left and bottom stay fixed while the look's size moves the other two edges: 10 + 120 = 130 and
  // 80 + 40 = 120.
  EXPECT_FLOAT_EQ(b->rect.right, 130.0f);
  EXPECT_FLOAT_EQ(b->rect.top, 120.0f);
  // The four areaoff numbers are insets for left, right, top and bottom, taken from the resized
  // rectangle: 10 + 4, 130 - 6, 120 - 8 and 80 + 10.
  EXPECT_FLOAT_EQ(b->rect2.left, 14.0f);
  EXPECT_FLOAT_EQ(b->rect2.right, 124.0f);
  EXPECT_FLOAT_EQ(b->rect2.top, 112.0f);
  EXPECT_FLOAT_EQ(b->rect2.bottom, 90.0f);
  // The area stays the look's after the button moves.
  b->offset(100.0f, 0.0f, ui_offset_rect2);
  // The inset of 4 survives the move: the left edge goes from 10 to 110, and the area from 14 to
  // 114.
  EXPECT_FLOAT_EQ(b->rect2.left, 114.0f);
}

TEST_F(common_buttons, the_template_file_lives_while_buttons_of_the_class_do) {
  ui_common_button_t* b = make(0, "a", "b");
  ASSERT_NE(b, nullptr);
  // The source is shared by the class and counts its live buttons. The reference is used again
  // after the window has gone, so it must name an object that outlives them.
  ui_look_source_t& source = ui_common_button_t::source();
  EXPECT_EQ(source.users, 1);
  ASSERT_NE(source.instance.pool, nullptr);
  EXPECT_STREQ(ui_common_button_t::looks()[2].name, "boxed");
  // Removing the window destroys its one button. The count drops to 0 and the pool is released
  // with it, and looks() must then give an entry with a null name instead of pointing into freed
  // text.
  ui_wremove(window);
  EXPECT_EQ(source.users, 0);
  EXPECT_EQ(source.instance.pool, nullptr);
  EXPECT_EQ(ui_common_button_t::looks()[0].name, nullptr);
}

// The built-in markups, exactly.
const std::string fallback_n =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=30ffffff><ret><align "
    "hstyle=center vstyle=center>";
// The four markups differ only in their colour. Each stops after the opening align tag, since
// expect_fallbacks adds the text and the closing tag.
const std::string fallback_s =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=3000ffff><ret><align "
    "hstyle=center vstyle=center>";
const std::string fallback_d =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=30404040><ret><align "
    "hstyle=center vstyle=center>";
const std::string fallback_p =
    "<img src=/shaders/2d/uidefault.shd xscale=repeat yscale=repeat color=3000ff00><ret><align "
    "hstyle=center vstyle=center>";

// The pressed text is passed separately because a check button shows value2 there and other types
// show value.
void expect_fallbacks(const ui_common_button_t* b, const char* pressed_text) {
  EXPECT_EQ(b->n_zml.text(), fallback_n + "Go</align>");
  EXPECT_EQ(b->s_zml.text(), fallback_s + "Go</align>");
  EXPECT_EQ(b->d_zml.text(), fallback_d + "Go</align>");
  EXPECT_EQ(b->p_zml.text(), fallback_p + pressed_text + "</align>");
}

// The file holds looks 0 to 2, so look 7 applies nothing, not even a type. The button is therefore
// no check button, and its pressed markup shows "Go" and not "Done".
TEST_F(common_buttons, a_look_beyond_the_file_uses_the_built_in_markups) {
  ui_common_button_t* b = make(7, "Go", "Done");
  ASSERT_NE(b, nullptr);
  expect_fallbacks(b, "Go");
  EXPECT_FLOAT_EQ(b->rect.right, 200.0f) << "the size stays";
}

// A data tree without btn.def.
class common_buttons_alone : public ui_fixture {
 protected:
  void SetUp() override {
    // The tree is chosen before the base set-up runs, so the fixture starts on it from the
    // beginning.
    h.data_tree(h.tmp("bare_data"));
    ui_fixture::SetUp();
  }
};

// The check type comes from the view's own property here, as there is no look to give one.
TEST_F(common_buttons_alone, without_btn_def_the_built_in_markups_match_to_the_character) {
  c_item_t* w = open(
      R"(view "ui.comp.common.button" { id = 1 rect = 0 50 50 0 value = "Go" value2 = "Done" button_type = check })");
  auto* b = view<ui_common_button_t>(w, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ui_common_button_t::looks()[0].name, nullptr);
  expect_fallbacks(b, "Done");
  // There is no separate built-in markup for s2: it is the one of s_zml around value2.
  EXPECT_EQ(b->s2_zml.text(), fallback_s + "Done</align>");
  EXPECT_EQ(b->button_type, ui_button_check) << "the type stays";
  frame();
  EXPECT_EQ(text_of(w, 1), "Go");
}

}  // namespace
