// The list's rows: how many fit, where they stand, scrolling, and the adopted scroll-bar slider.
#include <string>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::ui_fixture;

class list_layout : public ui_fixture {
 protected:
  ui_list_t* make(const std::string& rect, int items, const std::string& extra = "",
                  const std::string& children = "") {
    window =
        open("group \"test.list\" { id = 5 rect = " + rect + " " + extra + " " + children + " }");
    ui_list_t* list = window ? view<ui_list_t>(window, 5) : nullptr;
    for (int i = 0; list && i < items; ++i) {
      ui_list_item_t item;
      item.zml.set(("item " + std::to_string(i)).c_str());
      item.present = ui_item_zml;
      list->insert_item(item, list->count());
    }
    frame();
    return list;
  }
  // The row views in placement order.
  static std::vector<ui_button_t*> rows_of(ui_list_t* list) {
    std::vector<ui_button_t*> out;
    for (vptrlist_t::node_t* n = list->row_list.head; n; n = n->next)
      out.push_back(static_cast<ui_button_t*>(static_cast<c_item_t*>(n->data)->object));
    return out;
  }
  c_item_t* window = nullptr;
};

struct rows_case {
  const char* rect;
  float item_height;
  float gap;
  uint32_t rows;
  int32_t top;
};

class list_rows : public list_layout, public ::testing::WithParamInterface<rows_case> {};

TEST_P(list_rows, fit_the_height) {
  const rows_case& c = GetParam();
  ui_list_t* list = make(
      c.rect, 5,
      "item_height = " + std::to_string(c.item_height) + " item_gap = " + std::to_string(c.gap));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows, c.rows);
  EXPECT_EQ(list->top, c.top);
  int shown = 0;
  for (ui_button_t* row : rows_of(list)) shown += row->visible;
  EXPECT_EQ(shown, static_cast<int>(c.rows < 5 ? c.rows : 5));
}

INSTANTIATE_TEST_SUITE_P(table, list_rows,
                         ::testing::Values(rows_case{"0 200 100 0", 32, 0, 3, 0},
                                           rows_case{"0 200 31 0", 32, 0, 0, -1},
                                           rows_case{"0 200 32 0", 32, 0, 1, 0},
                                           rows_case{"0 200 100 0", 30, 6, 2, 0},
                                           rows_case{"0 200 100 0", 0, 0, 0, -1}));

TEST_F(list_layout, scrolling_shows_the_line_first_or_the_last_page_full) {
  ui_list_t* list =
      make("0 200 100 0", 10, "", R"(view "test.slider" { id = 6 rect = 210 230 100 0 })");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rows, 3u);
  auto* slider = view<ui_slider_t>(window, 6);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(list->slider_item, slider->item) << "the child slider is the scroll bar";
  EXPECT_TRUE(slider->action_on_drag);
  EXPECT_EQ(slider->max, 7);
  EXPECT_TRUE(slider->active);
  ASSERT_TRUE(list->scroll_to(9));
  EXPECT_EQ(list->top, 7);
  EXPECT_FLOAT_EQ(slider->position, 1.0f);
  ASSERT_TRUE(list->scroll_to(2));
  EXPECT_EQ(list->top, 2);
  EXPECT_EQ(rows_of(list)[0]->id, 100002);
  EXPECT_FALSE(list->scroll_to(10));
  // The slider's value is the first shown line.
  int32_t value = 5;
  slider->action(slider, 2, &value);
  EXPECT_EQ(list->top, 5);
}

TEST_F(list_layout, several_columns_place_rows_left_to_right_then_down) {
  ui_list_t* list =
      make("0 100 200 0", 8, "multi_column = 1 item_width = 40 item_height = 30 item_gap = 10");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->columns, 2u);  // trunc(60 / 50) + 1
  EXPECT_EQ(list->rows, 5u);     // trunc(170 / 40) + 1
  const std::vector<ui_button_t*> rows = rows_of(list);
  ASSERT_GE(rows.size(), 4u);
  const ui_button_t* third = rows[3];  // column 1 of line 1
  EXPECT_FLOAT_EQ(third->rect.left, 50.0f);
  EXPECT_FLOAT_EQ(third->rect.right, 90.0f);
  EXPECT_FLOAT_EQ(third->rect.top, 160.0f);  // 200 - (10 + 30)
  EXPECT_FLOAT_EQ(third->rect.bottom, 130.0f);
  EXPECT_EQ(third->id, 100003);
  EXPECT_EQ(third->button_type, ui_button_radio);
}

TEST_F(list_layout, a_list_narrower_than_a_column_keeps_its_top_when_scrolled) {
  ui_list_t* list = make("0 30 100 0", 4, "multi_column = 1 item_width = 40");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->columns, 0u);
  EXPECT_EQ(list->top, -1);
  EXPECT_TRUE(list->scroll_to(3));
  EXPECT_EQ(list->top, -1);
}

TEST_F(list_layout, an_empty_list_keeps_one_hidden_row_and_an_inactive_slider) {
  ui_list_t* list =
      make("0 200 100 0", 0, "", R"(view "test.slider" { id = 6 rect = 210 230 100 0 })");
  ASSERT_NE(list, nullptr);
  const std::vector<ui_button_t*> rows = rows_of(list);
  ASSERT_GE(rows.size(), 1u);
  for (const ui_button_t* row : rows) EXPECT_FALSE(row->visible);
  auto* slider = view<ui_slider_t>(window, 6);
  ASSERT_NE(slider, nullptr);
  EXPECT_FALSE(slider->active);
  EXPECT_EQ(slider->max, 1);
  EXPECT_EQ(slider->position, 0.0f);
}

TEST_F(list_layout, a_growing_list_gets_more_rows_and_a_shrinking_one_hides_them) {
  ui_list_t* list = make("0 200 64 0", 10);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(rows_of(list).size(), 2u);
  list->rect.bottom = -64;
  list->changed(ui_changed_rect);
  EXPECT_EQ(rows_of(list).size(), 4u);
  list->rect.bottom = 32;
  list->changed(ui_changed_rect);
  const std::vector<ui_button_t*> rows = rows_of(list);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0]->visible);
  EXPECT_FALSE(rows[1]->visible);
  EXPECT_FALSE(rows[3]->visible);
}

TEST_F(list_layout, rows_show_the_items_through_the_row_formats) {
  ui_list_t* list = make("0 200 100 0", 2, "n_zml = \"[%s] %d\"");
  ASSERT_NE(list, nullptr);
  frames(2);
  EXPECT_EQ(text_of(window, 100000), "[item 0] %d");
  // Rows and the row group are no public components: a search finds no row.
  EXPECT_EQ(find_component(static_cast<ui_group_t*>(window->object), 100000, true), nullptr);
}

TEST_F(list_layout, slider_management_stands_the_slider_against_the_list) {
  ui_list_t* list = make("100 300 200 50", 10, "slider_management = 1",
                         R"(view "test.slider" { id = 6 rect = 0 20 40 0 })");
  ASSERT_NE(list, nullptr);
  frame();
  auto* slider = view<ui_slider_t>(window, 6);
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->rect.left, 300.0f);
  EXPECT_FLOAT_EQ(slider->rect.bottom, 50.0f);
  EXPECT_FLOAT_EQ(slider->rect.top, 200.0f);
}

}  // namespace
