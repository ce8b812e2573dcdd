// The history line's ring of 25 lines and its recall keys, the log view's page of the message
// history from its offset, and the tooltip kept inside the reference area by whole pixels.
#include <cmath>
#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::ui_fixture;

// These keys are tapped without a character, unlike the typed letters, which pass one along.
constexpr int scan_enter = 28, scan_up = 200, scan_down = 208;

// The ring works on a bare object without a window. With nothing stored both recalls return null,
// so a caller has to check before using the line.
TEST(history_ring, keeps_25_lines_and_replaces_the_oldest_with_the_26th) {
  auto* line = new ui_historyline_t;
  EXPECT_EQ(line->prev_line(), nullptr) << "nothing stored";
  EXPECT_EQ(line->next_line(), nullptr);
  // The string is a temporary that is gone after the call, so the ring has to keep its own copy.
  for (int i = 1; i <= 26; ++i) line->add_line(("line " + std::to_string(i)).c_str());
  EXPECT_EQ(line->count, 25);
  std::vector<std::string> back;
  for (int i = 0; i < 25; ++i) back.push_back(line->prev_line());
  EXPECT_EQ(back.front(), "line 26") << "the newest first";
  EXPECT_EQ(back.back(), "line 2") << "line 1 was replaced";
  EXPECT_STREQ(line->prev_line(), "line 26") << "the recall wraps";
  delete line;
}

// With three lines stored the other slots are empty. The forward recall must skip them, both at
// its start and when it wraps from the third line back to "one".
TEST(history_ring, next_recall_starts_at_the_oldest_while_fewer_than_25_are_stored) {
  auto* line = new ui_historyline_t;
  line->add_line("one");
  line->add_line("two");
  // The line of 300 characters is cut when stored, not refused.
  line->add_line(std::string(300, 'x').c_str());
  EXPECT_STREQ(line->next_line(), "one");
  EXPECT_STREQ(line->next_line(), "two");
  EXPECT_EQ(std::string(line->next_line()), std::string(255, 'x')) << "kept to 255 characters";
  EXPECT_STREQ(line->next_line(), "one");
  line->add_line("four");
  // The recall had moved to "one". Storing a line resets it, so the next step back gives the line
  // just added.
  EXPECT_STREQ(line->prev_line(), "four") << "a stored line restarts the recall";
  delete line;
}

class console_views : public ui_fixture {
 protected:
  c_item_t* window = nullptr;
};

// Enter reports to the owner, stores the text and empties the line, in this order. Were it emptied
// first, the owner and the ring would get nothing.
TEST_F(console_views, enter_stores_the_line_and_empties_it_and_up_recalls_it) {
  window = open(R"(view "ui.comp.historyline" { id = 1 rect = 0 400 100 80 })", "test", true);
  frame();
  auto* line = view<ui_historyline_t>(window, 1);
  ASSERT_NE(line, nullptr);
  for (const char* typed : {"hello", "world"}) {
    for (const char* c = typed; *c; ++c) h.tap(30, static_cast<uint8_t>(*c));
    h.tap(scan_enter);
    frame();
    EXPECT_STREQ(line->text, "") << typed;
  }
  // One action of type 2 arrives for each Enter, so two lines give two.
  EXPECT_EQ(handler(window)->of_types({2}).size(), 2u) << "the owner saw each line first";
  h.tap(scan_up);
  frame();
  EXPECT_STREQ(line->text, "world");
  EXPECT_EQ(line->caret, 5u) << "the caret at the end";
  h.tap(scan_up);
  frame();
  EXPECT_STREQ(line->text, "hello");
  // Up went from "world" to the older "hello", and down goes back towards the newer line.
  h.tap(scan_down);
  frame();
  EXPECT_STREQ(line->text, "world");
  EXPECT_EQ(text_of(window, 1), "world");
}

class log_views : public console_views {
 protected:
  // A log view over ten messages "m0" (the oldest) to "m9", each a line of its own.
  ui_logview_t* make(int offset) {
    window = open(R"(view "ui.comp.logview" { id = 2 rect = 0 400 300 0 offset = )" +
                  std::to_string(offset) + " }");
    // The log is cleared after the window has opened, so that whatever opening it logged does not
    // count. The offset tests rely on a history of exactly ten messages, with m0 at offset 9.
    host::log_clear();
    for (int i = 0; i < 10; ++i) eng::message("m%d", i);
    frame();
    return window ? view<ui_logview_t>(window, 2) : nullptr;
  }
  // The page's lines from the bottom up.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string shown = text_of(window, 2);
    // The last line has no line break behind it. There end is npos, the length passed to substr is
    // cut to what remains, and the loop stops after storing the piece. An empty page therefore
    // gives one empty line and not an empty vector.
    for (size_t start = 0;;) {
      const size_t end = shown.find('\n', start);
      out.push_back(shown.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
};

// Offsets count from the newest message, so 0 is m9 and 3 is m6. The three newer ones are hidden
// and the more row stands in their place at the bottom.
TEST_F(log_views, an_offset_shows_the_more_row_under_that_message) {
  ui_logview_t* v = make(3);
  ASSERT_NE(v, nullptr);
  const std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0], "**** more ****");
  EXPECT_EQ(l[1], "m6") << "message 3, counted from the newest";
  EXPECT_EQ(l[2], "m5");
  EXPECT_EQ(v->page.items()[0].color, 0xFFFF0000u) << "the more row is red";
}

// The offset asked for, the one the view keeps after limiting it, and the message expected lowest
// on the page.
struct offset_case {
  const char* name;
  int offset;
  int kept;
  const char* bottom;
};

class log_offsets : public log_views, public ::testing::WithParamInterface<offset_case> {};

TEST_P(log_offsets, are_kept_within_the_history) {
  ui_logview_t* v = make(GetParam().offset);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->offset, GetParam().kept);
  const std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 2u);
  // The more row is there only when newer messages are hidden, and it pushes the first message up
  // by one line.
  const bool more = GetParam().kept != 0;
  EXPECT_EQ(l[0], more ? "**** more ****" : GetParam().bottom);
  EXPECT_EQ(l[more ? 1 : 0], GetParam().bottom);
}

// With ten messages the highest offset is 9, so 500 becomes 9 and shows m0. A negative offset
// becomes 0.
INSTANTIATE_TEST_SUITE_P(table, log_offsets,
                         ::testing::Values(offset_case{"newest", 0, 0, "m9"},
                                           offset_case{"beyond", 500, 9, "m0"},
                                           offset_case{"negative", -4, 0, "m9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(log_views, the_page_is_composed_again_at_most_every_005_s) {
  ui_logview_t* v = make(0);
  ASSERT_NE(v, nullptr);
  frame(0.02);  // 0.02 s after the first composition: what the last frame logged is not shown
  const std::string before = text_of(window, 2);
  eng::message("late");
  // Now 0.04 s have passed since the first composition, still under 0.05 s, so the new message
  // must not show yet.
  frame(0.02);
  EXPECT_EQ(text_of(window, 2), before);
  // At 0.06 s the wait is over and the page is composed with the new message at the bottom.
  frame(0.02);
  EXPECT_EQ(lines().front(), "late");
}

TEST_F(log_views, lines_stand_one_above_the_other_on_whole_screen_pixels) {
  // The screen size is set before the view is made, because the page is laid out on the pixels of
  // that screen.
  h.screen(1024, 768);
  ui_logview_t* v = make(0);
  ASSERT_NE(v, nullptr);
  // One screen pixel is 0.78125 reference units high here.
  const float pixel = 600.0f / 768.0f;
  // Starting below zero lets a first line at y 0 pass the comparison.
  float last = -1.0f;
  for (int i = 0; i < v->page.count(); ++i) {
    const zml_item_t& it = v->page.items()[i];
    // The remainder is the distance to the nearest multiple and may be negative, so a y slightly
    // under a whole pixel passes as well as one slightly over.
    EXPECT_NEAR(std::remainder(it.y, pixel), 0.0f, 1e-3f) << "item " << i;
    EXPECT_GE(it.y, last) << "each line above the one before";
    last = it.y;
  }
  EXPECT_LT(last, 300.0f) << "nothing above the top is left unclipped";
}

TEST_F(console_views, a_tooltip_past_the_right_edge_moves_left_by_whole_pixels) {
  h.screen(1024, 768);
  window =
      open(R"(view "ui.comp.tooltip" { id = 1 rect = 757.3 900 300 280 text = "sticking out" })");
  frame();
  auto* t = view<ui_tooltip_t>(window, 1);
  ASSERT_NE(t, nullptr);
  ui_rect_t b;
  // The bounds are those of the laid out text and not of the view's rect, whose right edge is at
  // 900.
  ASSERT_TRUE(t->buffer.get_bounds(b));
  const float pixel = 800.0f / 1024.0f;
  EXPECT_LT(t->shift_x, 0.0f);
  EXPECT_NEAR(std::remainder(t->shift_x, pixel), 0.0f, 1e-4f) << "a whole number of pixels";
  // The shift is a whole number of pixels, so the text can miss the edge at 800 by up to half a
  // pixel, about 0.39 units, on either side.
  EXPECT_NEAR(b.right, 800.0f, pixel / 2.0f + 1e-3f);
  EXPECT_FLOAT_EQ(t->shift_y, 0.0f);
  // A new text is laid out again from its place and shifted afresh.
  evalue_set(t, "text", "ok");
  frame();
  EXPECT_FLOAT_EQ(t->shift_x, 0.0f);
  ASSERT_TRUE(t->buffer.get_bounds(b));
  // The short text fits, so it stands at the view's own left edge and nothing of the earlier shift
  // is left in it.
  EXPECT_NEAR(b.left, 757.3f, 1e-3f);
}

// With a screen of 0 x 0 a pixel has no size in reference units, and dividing by it would give
// infinite or undefined positions. Both views have to leave the rounding out.
TEST_F(console_views, without_a_screen_size_nothing_is_shifted) {
  h.screen(0, 0);
  eng::message("a message");
  window = open(R"(view "ui.comp.tooltip" { id = 1 rect = 780 900 300 280 text = "out" }
                   view "ui.comp.logview" { id = 2 rect = 0 400 300 0 })");
  frame();
  auto* t = view<ui_tooltip_t>(window, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->shift_x, 0.0f);
  const zml_buffer_t& page = view<ui_logview_t>(window, 2)->page;
  // Without an item on the page the loop below would check nothing.
  ASSERT_GT(page.count(), 0);
  for (int i = 0; i < page.count(); ++i) EXPECT_TRUE(std::isfinite(page.items()[i].y)) << i;
}

}  // namespace
