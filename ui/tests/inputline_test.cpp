// The input line through the host's key events, mouse and clipboard: limits and growth, caret
// keys and word jumps, the owner's veto, cutting to the rectangle, typed markup, copy and paste,
// a failed growth, the caret of an empty text, autorepeat and blinking.
#include <string>
#include <vector>

#include "host/shared/zml_host.h"
#include "host/win32/win32.h"
#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::action_t;
using ui_test::ui_fixture;

// DirectInput scan codes.
constexpr int scan_a = 30, scan_c = 46, scan_v = 47, scan_enter = 28, scan_backspace = 14;
constexpr int scan_home = 199, scan_left = 203, scan_right = 205, scan_end = 207;
constexpr int scan_insert = 210, scan_delete = 211;
constexpr uint8_t ctrl = ui_mod_lctrl;

// The default font of the data tree: 8 x 16 cells.
constexpr float cell = 8.0f;

class input_lines : public ui_fixture {
 protected:
  // A focused line 400 wide (50 cells), 20 high, at the left of the window.
  ui_inputline_t* make(const std::string& extra = "", const std::string& rect = "0 400 100 80") {
    window =
        open("view \"test.inputline\" { id = 1 rect = " + rect + " " + extra + " }", "test", true);
    frame();
    return window ? view<ui_inputline_t>(window, 1) : nullptr;
  }
  // Types each character as a key press and release, then runs a frame.
  void type(const std::string& text) {
    for (char c : text) h.tap(scan_a, static_cast<uint8_t>(c));
    frame();
  }
  void press(int scan, uint8_t modifiers = 0) {
    h.tap(scan, 0, modifiers);
    frame();
  }
  std::vector<action_t> edits() { return handler(window)->of_types({3, 4}); }
  static int characters(const zml_buffer_t& b) {
    int n = 0;
    for (int i = 0; i < b.count(); ++i)
      n += b.items()[i].id != -1 && !(b.items()[i].flags & zml_item_not_char);
    return n;
  }
  c_item_t* window = nullptr;
};

TEST_F(input_lines, a_limit_drops_characters_beyond_it_and_no_limit_grows_the_buffer) {
  ui_inputline_t* l = make("limit = 5");
  ASSERT_NE(l, nullptr);
  type("abcdef");
  EXPECT_STREQ(l->text, "abcde");
  EXPECT_EQ(l->caret, 5u);

  ASSERT_TRUE(evalue_set(l, "limit", "0"));
  l->clear_text();
  frame();
  EXPECT_EQ(l->capacity, 32u);
  type(std::string(31, 'x'));
  EXPECT_EQ(l->capacity, 32u) << "31 characters and the terminator fit";
  type("y");
  EXPECT_EQ(l->capacity, 64u) << "the buffer doubles";
  EXPECT_EQ(std::string(l->text), std::string(31, 'x') + "y");
}

struct caret_case {
  const char* name;
  const char* text;
  uint32_t caret;
  int scan;
  uint8_t modifiers;
  uint32_t expected;
};

class caret_keys : public input_lines, public ::testing::WithParamInterface<caret_case> {};

TEST_P(caret_keys, move_the_caret) {
  const caret_case& c = GetParam();
  ui_inputline_t* l = make();
  ASSERT_NE(l, nullptr);
  l->set_text(c.text, false);
  l->set_caret(c.caret, false);
  press(c.scan, c.modifiers);
  EXPECT_EQ(l->caret, c.expected);
  EXPECT_STREQ(l->text, c.text) << "moving the caret changes no text";
}

INSTANTIATE_TEST_SUITE_P(
    table, caret_keys,
    ::testing::Values(
        // At the end the class is taken of the terminator (not alphanumeric): one place.
        caret_case{"ctrl_left_at_the_end", "ab cd", 5, scan_left, ctrl, 4},
        // Before the space the class is the space's: only the space is passed.
        caret_case{"ctrl_right_before_the_space", "ab cd", 2, scan_right, ctrl, 3},
        caret_case{"ctrl_right_over_a_word", "abc  de", 0, scan_right, ctrl, 3},
        caret_case{"ctrl_right_over_blanks", "abc  de", 3, scan_right, ctrl, 5},
        // From a blank the run of blanks ends at once at the word before it.
        caret_case{"ctrl_left_from_a_blank", "abc  de", 3, scan_left, ctrl, 2},
        caret_case{"ctrl_left_within_a_word", "abc  de", 6, scan_left, ctrl, 4},
        caret_case{"left", "ab cd", 5, scan_left, 0, 4},
        caret_case{"left_at_0", "ab", 0, scan_left, ctrl, 0},
        caret_case{"right_at_the_end", "ab", 2, scan_right, ctrl, 2},
        caret_case{"home", "ab cd", 3, scan_home, 0, 0},
        caret_case{"end", "ab cd", 1, scan_end, 0, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(input_lines, changes_are_offered_with_3_and_reported_with_4) {
  ui_inputline_t* l = make();
  ASSERT_NE(l, nullptr);
  type("ac");
  press(scan_left);
  type("b");
  press(scan_backspace);
  press(scan_delete);
  EXPECT_STREQ(l->text, "a");
  EXPECT_EQ(l->caret, 1u);
  EXPECT_EQ(handler(window)->texts,
            (std::vector<std::string>{"a", "a", "ac", "ac", "abc", "abc", "ac", "ac", "a", "a"}));
  const std::vector<action_t> e = edits();
  ASSERT_EQ(e.size(), 10u);
  for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].type, i % 2 ? 4 : 3) << i;
}

TEST_F(input_lines, an_owner_that_refuses_keeps_the_text_and_the_caret) {
  ui_inputline_t* l = make();
  ASSERT_NE(l, nullptr);
  type("abcd");
  press(scan_left);
  handler(window)->refuse_changes = true;
  handler(window)->texts.clear();
  handler(window)->actions.clear();
  type("x");
  press(scan_backspace);
  press(scan_delete);
  press(scan_insert);  // overwrite mode
  type("y");
  h.clipboard("pasted");
  press(scan_v, ctrl);
  EXPECT_STREQ(l->text, "abcd");
  EXPECT_EQ(l->caret, 3u);
  // Each change was offered (the overwritten text as it would have been) and none reported.
  EXPECT_EQ(handler(window)->texts,
            (std::vector<std::string>{"abcxd", "abd", "abc", "abcy", "pasted"}));
  for (const action_t& a : edits()) EXPECT_NE(a.type, 4);
}

TEST_F(input_lines, text_wider_than_the_rectangle_is_cut_to_what_fits) {
  ui_inputline_t* l = make("", "0 40 100 80");  // five cells
  ASSERT_NE(l, nullptr);
  type("abcdefg");
  EXPECT_STREQ(l->text, "abcde");
  EXPECT_EQ(l->caret, 5u);
  l->set_text("0123456789", true);
  frame();
  EXPECT_STREQ(l->text, "01234");
  EXPECT_EQ(l->caret, 5u) << "clamped to the cut text";
  EXPECT_EQ(text_of(window, 1), "01234");
}

TEST_F(input_lines, typed_markup_and_keys_are_shown_as_typed) {
  ui_inputline_t* l = make("style = \"<color value=FF00FF00>%s</color>\"");
  ASSERT_NE(l, nullptr);
  const std::string typed = "<b>x</VERBATIM><i>@@mm_quit@@";
  type(typed);
  EXPECT_EQ(std::string(l->text), typed);
  EXPECT_EQ(characters(l->buffers[0]), static_cast<int>(typed.size()));
  EXPECT_EQ(text_of(window, 1), typed);
  EXPECT_EQ(l->buffers[0].items()[0].color, 0xFF00FF00u) << "the style's tags still apply";
}

TEST_F(input_lines, a_paste_replaces_the_text_with_printable_characters) {
  ui_inputline_t* l = make("", "0 20000 100 80");
  ASSERT_NE(l, nullptr);
  type("old");
  handler(window)->texts.clear();
  h.clipboard("a\tb\r\nc!");
  press(scan_v, ctrl);
  EXPECT_STREQ(l->text, "a b  c!");
  EXPECT_EQ(l->caret, 0u);
  EXPECT_EQ(handler(window)->texts, (std::vector<std::string>{"a b  c!", "a b  c!"}));

  h.clipboard(std::string(3000, 'x'));
  press(scan_v, ctrl);
  EXPECT_EQ(l->length(), 2047u);

  // A clipboard that will not open, or holds no text, leaves the line alone.
  l->set_text("kept", true);
  handler(window)->texts.clear();
  h.clipboard_fails(true);
  press(scan_v, ctrl);
  h.clipboard_fails(false);
  win32::clipboard_set_text(nullptr);
  press(scan_v, ctrl);
  EXPECT_STREQ(l->text, "kept");
  EXPECT_TRUE(handler(window)->texts.empty());
}

TEST_F(input_lines, copy_puts_the_whole_text_on_the_clipboard) {
  ui_inputline_t* l = make();
  ASSERT_NE(l, nullptr);
  type("copy me");
  press(scan_home);
  press(scan_c, ctrl);
  EXPECT_EQ(h.clipboard(), "copy me");
  EXPECT_STREQ(l->text, "copy me") << "Ctrl+C types nothing";
  const int blocks = win32::global_blocks();
  h.clipboard_fails(true);
  press(scan_c, ctrl);
  EXPECT_EQ(win32::global_blocks(), blocks) << "nothing is allocated for a closed clipboard";
}

TEST_F(input_lines, a_failed_growth_logs_and_keeps_what_the_buffer_holds) {
  ui_inputline_t* l = make();
  ASSERT_NE(l, nullptr);
  host::log_clear();
  host::mem_fail_above(48);
  l->set_text(std::string(40, 'z').c_str(), false);
  host::mem_fail_above(0);
  EXPECT_TRUE(host::log_contains("cannot realloc buffer to size 41 (capped to 32)"));
  EXPECT_EQ(l->capacity, 32u);
  EXPECT_EQ(l->limit, 31u);
  EXPECT_EQ(std::string(l->text), std::string(31, 'z'));
  type("q");
  EXPECT_EQ(l->length(), 31u) << "the lowered limit holds";
}

TEST_F(input_lines, an_empty_text_has_its_caret_at_the_samples_first_character) {
  ui_inputline_t* l = make("style = \"<offset hshift=24>%s\" cursor = \"|\"");
  ASSERT_NE(l, nullptr);
  press(scan_insert);  // overwrite mode shows the caret without blinking
  frame();
  ASSERT_GT(l->buffers[2].count(), 0);
  const zml_item_t& first = l->buffers[2].items()[0];
  int carets = 0;
  for (const host::zml_draw_t& d : host::zml_draws()) {
    if (d.text != "|") continue;
    ++carets;
    EXPECT_FLOAT_EQ(d.x, first.x + first.hoffset);
    EXPECT_FLOAT_EQ(d.y, first.y);
    EXPECT_FLOAT_EQ(d.x, 24.0f);
  }
  EXPECT_EQ(carets, 1);
}

TEST_F(input_lines, a_click_puts_the_caret_at_the_character_under_the_pointer) {
  ui_inputline_t* l = make();
  ASSERT_NE(l, nullptr);
  type("abcdef");
  h.mouse_to(2.5f * cell, 90.0f);
  h.click();
  frame();
  EXPECT_EQ(l->caret, 2u);
}

TEST_F(input_lines, a_held_key_repeats_after_075_s_then_every_005_s) {
  ui_inputline_t* l = make();
  ASSERT_NE(l, nullptr);
  const double dt = 0.04;  // no frame ends on a repeat time
  h.key(scan_a, true, 'a');
  for (int f = 1; f <= 18; ++f) frame(dt);
  EXPECT_EQ(l->length(), 1u) << "0.72 s held";
  frame(dt);
  EXPECT_EQ(l->length(), 2u) << "0.76 s held: the first repeat";
  for (int f = 20; f <= 25; ++f) frame(dt);
  EXPECT_EQ(l->length(), 5u) << "then one at each 0.05 s reached";
  h.key(scan_a, false, 'a');
  for (int f = 0; f < 10; ++f) frame(dt);
  EXPECT_EQ(l->length(), 5u) << "a release ends the repeat";
}

TEST_F(input_lines, the_caret_blinks_every_035_s_in_insert_mode_only) {
  ui_inputline_t* l = make();
  ASSERT_NE(l, nullptr);
  const uint8_t start = l->caret_visible;
  for (int f = 0; f < 3; ++f) frame(0.1);
  EXPECT_EQ(l->caret_visible, start);
  frame(0.1);
  EXPECT_NE(l->caret_visible, start) << "0.4 s after the last flip";
  press(scan_insert);
  for (int f = 0; f < 10; ++f) {
    frame(0.1);
    EXPECT_EQ(l->caret_visible, 1) << "overwrite mode always shows the caret";
  }
  press(scan_enter);
  EXPECT_EQ(handler(window)->of_types({2}), (std::vector<action_t>{{1, 2, 0}}))
      << "the activation key's release";
}

}  // namespace
