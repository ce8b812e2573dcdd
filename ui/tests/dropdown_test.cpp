// The dropdown: its drop button and formats, adopting the child list, opening under the window's
// capture, a user's choice and the quiet select_item, Escape, and the managed list's place.
#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::action_t;
using ui_test::ui_fixture;

// Must match the id in the markup of make. It is also the sender in the expected actions.
constexpr int dropdown_id = 1;

class dropdowns : public ui_fixture {
 protected:
  // A dropdown at x 100..300, y 300..320, with its list (when asked for) of the items.
  ui_dropdown_t* make(const std::vector<std::string>& items, bool with_list = true,
                      const std::string& extra = "") {
    // The list is 120 high and its top is at 300, the bottom of the dropdown. Without a list the
    // group has no child, and the items passed to make are ignored.
    const std::string list =
        with_list ? R"(view "test.list" { id = 2 rect = 100 300 300 180 })" : "";
    // The raw string needs its own delimiter because the formats contain a bracket followed by a
    // quote, which would end a plain one.
    window = open(R"x(group "test.dropdown" { id = 1 rect = 100 300 320 300
        n_zml = "%d[%s]%%" s_zml = "(%s)" p_zml = "<%s>" d_zml = "-%s-" )x" +
                  extra + " " + list + " }");
    ui_dropdown_t* d = window ? view<ui_dropdown_t>(window, dropdown_id) : nullptr;
    if (d && d->list())
      for (const std::string& text : items) {
        ui_list_item_t item;
        item.zml.set(text.c_str());
        item.text.set(("text of " + text).c_str());
        // The data is the length of the text, so a test can work out what to expect for a chosen
        // item.
        item.data = static_cast<uint32_t>(text.size());
        item.present = ui_item_zml | ui_item_text | ui_item_data;
        d->list()->insert_item(item, d->list()->count());
      }
    frame();
    return d;
  }
  // Returns null when there is no button item or its object is of another class.
  static ui_button_t* button(ui_dropdown_t* d) {
    return d->button_item
               ? dynamic_cast<ui_button_t*>(static_cast<entity_t*>(d->button_item->object))
               : nullptr;
  }
  ui_window_t* window_view() const { return static_cast<ui_window_t*>(window->object); }
  std::vector<action_t> choices() { return handler(window)->of_types({20, 21}); }
  c_item_t* window = nullptr;
};

// Without a list the text is empty, so "%d[%s]%%" comes out as "%d[]%": the %d stays, the %s
// vanishes and the doubled percent sign becomes one.
TEST_F(dropdowns, without_a_list_it_is_inactive_and_its_button_shows_the_formats_with_no_text) {
  ui_dropdown_t* d = make({}, false);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->active);
  ui_button_t* b = button(d);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->button_type, ui_button_check);
  EXPECT_STREQ(b->name, "_drop button");
  // Only the first "%s" takes the text; other conversions stand as they are.
  EXPECT_STREQ(b->n_zml.text(), "%d[]%");
  EXPECT_STREQ(b->p_zml.text(), "<>");
  EXPECT_STREQ(b->d_zml.text(), "--");
  EXPECT_FALSE(d->select_item(0));
}

TEST_F(dropdowns, choosing_an_item_shows_it_closes_the_list_and_reports_21_then_20) {
  ui_dropdown_t* d = make({"a", "b", "c"});
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->list(), nullptr);
  EXPECT_TRUE(d->active);
  EXPECT_FALSE(d->list()->visible) << "closed after set-up";
  // This gives the later click a former index to report. The call itself sends no action.
  ASSERT_TRUE(d->select_item(0));  // a former choice, made quietly
  EXPECT_TRUE(choices().empty());

  click_on(button(d));
  ASSERT_EQ(d->open, 1);
  EXPECT_TRUE(d->list()->visible);
  EXPECT_EQ(window_view()->captured, d);
  // Id 100001 is the row of the second item, "b".
  ui_view_t* row = host::ui_find_view(window, 100001);
  ASSERT_NE(row, nullptr);
  click_on(row);

  // Action 21 carries the index that was selected before, 0, and action 20 the new one, 1. An
  // owner can thus put the old choice away before it takes the new one.
  EXPECT_EQ(choices(), (std::vector<action_t>{{dropdown_id, 21, 0}, {dropdown_id, 20, 1}}));
  EXPECT_EQ(d->open, 0);
  EXPECT_FALSE(d->list()->visible);
  EXPECT_EQ(window_view()->captured, nullptr);
  // The button gets no second click, so closing the list has to release its pressed state as well.
  EXPECT_EQ(button(d)->pressed, 0);
  EXPECT_STREQ(button(d)->n_zml.text(), "%d[b]%");
  EXPECT_EQ(d->chosen, 1);
  EXPECT_STREQ(d->chosen_item.zml.text(), "b");
  EXPECT_STREQ(d->chosen_item.text.text(), "text of b");
  EXPECT_EQ(d->chosen_item.data, 1u);
}

// The first call changes the selection from code and stays silent. The second finds index 1
// already selected and sends action 21 for it, so exactly one action is expected after two calls.
TEST_F(dropdowns, select_item_on_the_selected_index_sends_21_again_and_never_20) {
  ui_dropdown_t* d = make({"a", "b", "c"});
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->select_item(1));
  ASSERT_TRUE(d->select_item(1));
  EXPECT_EQ(choices(), (std::vector<action_t>{{dropdown_id, 21, 1}}));
  EXPECT_STREQ(button(d)->n_zml.text(), "%d[b]%");
  EXPECT_FALSE(d->select_item(7)) << "the list refuses an index beyond its items";
}

TEST_F(dropdowns, escape_closes_the_open_list_and_releases_the_capture) {
  ui_dropdown_t* d = make({"a"});
  ASSERT_NE(d, nullptr);
  click_on(button(d));
  ASSERT_EQ(d->open, 1);
  h.tap(1);  // Escape
  frame();
  EXPECT_EQ(d->open, 0);
  EXPECT_FALSE(d->list()->visible);
  EXPECT_EQ(window_view()->captured, nullptr);
  // Escape closes without choosing, so the owner hears of neither 20 nor 21.
  EXPECT_TRUE(choices().empty());
}

TEST_F(dropdowns, a_managed_list_hangs_under_the_dropdown) {
  ui_dropdown_t* d = make({"a"}, true, "list_management = true");
  ASSERT_NE(d, nullptr);
  const ui_rect_t& r = d->list()->rect;
  EXPECT_FLOAT_EQ(r.left, 100.0f);
  EXPECT_FLOAT_EQ(r.right, 300.0f);
  // The list's top is the dropdown's bottom, and its height of 120 is kept: 300 - 120 = 180.
  EXPECT_FLOAT_EQ(r.top, 300.0f);
  EXPECT_FLOAT_EQ(r.bottom, 180.0f);
  EXPECT_FLOAT_EQ(d->list()->rect2.bottom, 180.0f);
  // Moving the dropdown takes the list along at the next handler.
  d->rect = {100.0f, 300.0f, 420.0f, 400.0f};
  // The rectangle was written directly, so the dropdown has to be told. The list then moves in the
  // next handler with its height unchanged: top 400, bottom 400 - 120 = 280.
  d->changed(ui_changed_rect);
  frame();
  EXPECT_FLOAT_EQ(d->list()->rect.top, 400.0f);
  EXPECT_FLOAT_EQ(d->list()->rect.bottom, 280.0f);
  EXPECT_FLOAT_EQ(button(d)->rect.top, 420.0f);
}

}  // namespace
