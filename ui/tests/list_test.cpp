// The list's items: insertion, removal with the selection, selection, reading and writing items,
// finding, sorting, and the row actions that reach the owner.
#include <strings.h>
#include <algorithm>
#include <cstring>
#include <string>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::action_t;
using ui_test::ui_fixture;

constexpr int list_id = 5;

class lists : public ui_fixture {
 protected:
  ui_list_t* make(const std::vector<std::string>& items, const std::string& extra = "") {
    window = open("view \"test.list\" { id = 5 rect = 0 200 100 0 " + extra + " }");
    ui_list_t* list = window ? view<ui_list_t>(window, list_id) : nullptr;
    if (list)
      for (const std::string& text : items) list->insert_item(item(text), list->count());
    return list;
  }
  static ui_list_item_t item(const std::string& zml) {
    ui_list_item_t i;
    i.zml.set(zml.c_str());
    i.present = ui_item_zml;
    return i;
  }
  static std::vector<std::string> zmls(const ui_list_t* list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list->count(); ++i) out.push_back(list->item_zml.data[i]);
    return out;
  }
  std::vector<action_t> list_actions() { return handler(window)->of_types({18, 19, 20, 21, 22}); }
  c_item_t* window = nullptr;
};

TEST_F(lists, inserting_fills_absent_fields_and_keeps_the_four_arrays_equal) {
  ui_list_t* list = make({"a"});
  ASSERT_NE(list, nullptr);
  ui_list_item_t full;
  full.zml.set("z");
  full.text.set("t");
  full.data = 42;
  full.active = false;
  full.present = ui_item_zml | ui_item_text | ui_item_data | ui_item_active;
  EXPECT_EQ(list->insert_item(full, 99), 1u) << "the index is clamped to the count";
  EXPECT_EQ(list->insert_item(ui_list_item_t{}, 0), 0u);
  ASSERT_EQ(list->count(), 3u);
  for (uint32_t n : {list->item_active.count, list->item_text.count, list->item_data.count})
    EXPECT_EQ(n, 3u);
  EXPECT_STREQ(list->item_zml.data[0], "");
  EXPECT_TRUE(list->item_active.data[0]);
  EXPECT_EQ(list->item_data.data[0], 0u);
  EXPECT_STREQ(list->item_text.data[2], "t");
  EXPECT_EQ(list->item_data.data[2], 42u);
  EXPECT_FALSE(list->item_active.data[2]);

  list->clear();
  list->insert_item(item("x"), 0);
  list->insert_item(item("y"), 1);
  for (uint32_t n : {list->item_zml.count, list->item_active.count, list->item_text.count,
                     list->item_data.count})
    EXPECT_EQ(n, 2u);
  EXPECT_EQ(list->selected, -1);
}

TEST_F(lists, removing_the_selected_last_item_sends_only_20_for_the_new_last) {
  ui_list_t* list = make({"a", "b", "c"});
  ASSERT_NE(list, nullptr);
  frame();
  ASSERT_TRUE(list->select_item(2, false));
  EXPECT_TRUE(list_actions().empty());
  ASSERT_TRUE(list->remove_item(2));
  EXPECT_EQ(list->selected, 1);
  EXPECT_EQ(list_actions(), (std::vector<action_t>{{list_id, 20, 1}}));
  EXPECT_FALSE(list->remove_item(2));
}

TEST_F(lists, removing_the_only_item_leaves_no_top_and_no_selection) {
  ui_list_t* list = make({"only"});
  ASSERT_NE(list, nullptr);
  frame();
  list->select_item(0, false);
  ASSERT_TRUE(list->remove_item(0));
  EXPECT_EQ(list->top, -1);
  EXPECT_EQ(list->selected, -1);
}

TEST_F(lists, the_selection_keeps_its_item_when_items_go_before_it_but_not_when_they_come) {
  ui_list_t* list = make({"a", "b", "c", "d"});
  ASSERT_NE(list, nullptr);
  list->select_item(2, false);  // "c"
  list->remove_item(0);
  EXPECT_EQ(list->selected, 1);
  EXPECT_STREQ(list->item_zml.data[1], "c");
  list->insert_item(item("new"), 1);
  EXPECT_EQ(list->selected, 1) << "an insertion keeps the index";
  EXPECT_STREQ(list->item_zml.data[1], "new");
}

TEST_F(lists, selecting_sends_21_for_the_old_item_then_20_and_a_bad_index_is_logged) {
  ui_list_t* list = make({"a", "b", "c"});
  ASSERT_NE(list, nullptr);
  frame();
  list->select_item(0, true);
  list->select_item(2, true);
  list->select_item(static_cast<uint32_t>(-1), true);
  EXPECT_EQ(list_actions(),
            (std::vector<action_t>{
                {list_id, 20, 0}, {list_id, 21, 0}, {list_id, 20, 2}, {list_id, 21, 2}}));
  EXPECT_EQ(list->selected, -1);
  EXPECT_FALSE(list->select_item(3, true));
  EXPECT_TRUE(host::log_contains("select_item: invalid index"));
  EXPECT_EQ(list->selected, -1);
}

TEST_F(lists, set_item_clears_the_selection_only_when_it_writes_the_active_flag) {
  ui_list_t* list = make({"a", "b"});
  ASSERT_NE(list, nullptr);
  list->select_item(1, false);
  ui_list_item_t data_only;
  data_only.data = 7;
  data_only.present = ui_item_data;
  ASSERT_TRUE(list->set_item(1, data_only));
  EXPECT_EQ(list->item_data.data[1], 7u);
  EXPECT_EQ(list->selected, 1);
  ui_list_item_t active;
  active.active = true;
  active.present = ui_item_active;
  ASSERT_TRUE(list->set_item(1, active));
  EXPECT_EQ(list->selected, -1) << "also when the flag does not change";
  EXPECT_FALSE(list->set_item(2, active));
  ui_list_item_t read;
  read.present = ui_item_zml | ui_item_data;
  ASSERT_TRUE(list->get_item(1, read));
  EXPECT_STREQ(read.zml.text(), "b");
  EXPECT_EQ(read.data, 7u);
  EXPECT_FALSE(list->get_item(5, read));
}

TEST_F(lists, a_prefix_find_is_case_sensitive) {
  ui_list_t* list = make({"Apple", "apricot", "Avocado", "apple"});
  ASSERT_NE(list, nullptr);
  struct find_case {
    const char* key;
    bool prefix;
    uint32_t start;
    int32_t found;
  };
  const find_case cases[] = {{"Ap", true, 0, 0},    {"ap", true, 0, 1},    {"ap", true, 2, 3},
                             {"AP", true, 0, -1},   {"", true, 1, 1},      {"Apple", false, 0, 0},
                             {"App", false, 0, -1}, {"apple", false, 0, 3}};
  for (const find_case& c : cases) {
    ui_list_find_key_t key;
    key.value.text = c.key;
    key.prefix = c.prefix;
    key.kind = ui_item_zml;
    EXPECT_EQ(list->find_item(key, c.start), c.found) << c.key << " from " << c.start;
  }
  ui_list_item_t tagged;
  tagged.data = 9;
  tagged.present = ui_item_data;
  list->set_item(2, tagged);
  ui_list_find_key_t by_data;
  by_data.value.data = 9;
  by_data.kind = ui_item_data;
  EXPECT_EQ(list->find_item(by_data, 0), 2);
}

TEST_F(lists, sorting_puts_the_markup_in_order_regardless_of_case_and_keeps_the_selection) {
  ui_list_t* list = make({"b", "A", "c"});
  ASSERT_NE(list, nullptr);
  list->select_item(0, false);
  list->sort(nullptr);
  EXPECT_EQ(zmls(list), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(list->selected, 1);
}

TEST_F(lists, ten_thousand_items_sort_with_their_fields_and_selection) {
  ui_list_t* list = make({});
  ASSERT_NE(list, nullptr);
  constexpr uint32_t n = 10000;
  for (uint32_t i = 0; i < n; ++i) {
    // A scrambled order: i * 7919 mod n names each item once.
    ui_list_item_t it;
    const uint32_t key = i * 7919u % n;
    it.zml.set(("item " + std::to_string(100000 + key)).c_str());
    it.data = key;
    it.present = ui_item_zml | ui_item_data;
    list->insert_item(it, i);
  }
  list->select_item(123, false);
  const uint32_t selected_key = list->item_data.data[123];
  list->sort(nullptr);
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(list->item_data.data[i], i) << "at " << i;
  EXPECT_EQ(list->selected, static_cast<int32_t>(selected_key));
  EXPECT_LE(list->top, list->selected);
}

TEST_F(lists, a_sort_order_of_the_caller_is_used) {
  ui_list_t* list = make({"1", "3", "2"});
  ASSERT_NE(list, nullptr);
  list->sort([](ui_list_t* l, uint32_t a, uint32_t b) {
    return std::strcmp(l->item_zml.data[b], l->item_zml.data[a]);  // descending
  });
  EXPECT_EQ(zmls(list), (std::vector<std::string>{"3", "2", "1"}));
}

TEST_F(lists, rows_report_highlight_choice_and_activation) {
  ui_list_t* list = make({"a", "b", "c"});
  ASSERT_NE(list, nullptr);
  frame();
  c_item_t* row0 = find_component(list, 100000, false);
  c_item_t* row1 = find_component(list, 100001, false);
  ASSERT_TRUE(row0 && row1);
  click_on(static_cast<ui_view_t*>(row0->object));
  click_on(static_cast<ui_view_t*>(row1->object));
  // A double click on the row.
  host::ui_post_mouse(host::ui_pointer_x(), host::ui_pointer_y(), ui_mouse_left);
  host::ui_post_mouse(host::ui_pointer_x(), host::ui_pointer_y(), 0);
  frame();
  EXPECT_EQ(list_actions(), (std::vector<action_t>{{list_id, 18, 0},
                                                   {list_id, 20, 0},
                                                   {list_id, 19, 0},
                                                   {list_id, 18, 1},
                                                   {list_id, 21, 0},
                                                   {list_id, 20, 1},
                                                   {list_id, 22, 1},
                                                   {list_id, 21, 1},
                                                   {list_id, 20, 1}}));
  EXPECT_EQ(list->selected, 1);
  EXPECT_TRUE(static_cast<ui_button_t*>(row1->object)->pressed);
  EXPECT_FALSE(static_cast<ui_button_t*>(row0->object)->pressed);
  // Mouse buttons from a row reach the owner from the list, with the row's item.
  bool saw_press = false;
  for (const action_t& a : handler(window)->actions)
    saw_press |= a.view_id == list_id && a.type == 12;
  EXPECT_TRUE(saw_press);
  // Rows are no public components of the list.
  EXPECT_EQ(find_component(list, 100000, true), nullptr);
}

struct format_case {
  const char* format;
  const char* text;
  const char* expected;
};

class row_format : public ::testing::TestWithParam<format_case> {};

TEST_P(row_format, fills_only_the_first_s_and_copies_other_conversions) {
  char out[2048];
  ui_format_row(GetParam().format, GetParam().text, out, sizeof out);
  EXPECT_STREQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(table, row_format,
                         ::testing::Values(format_case{"%s", "item", "item"},
                                           format_case{"<b>%s</b> %s", "x", "<b>x</b> %s"},
                                           format_case{"%d %n %x: %s", "x", "%d %n %x: x"},
                                           format_case{"100%% %s", "x", "100% x"},
                                           format_case{"no mark", "x", "no mark"},
                                           format_case{"%", "x", "%"}));

TEST(row_format_cut, a_long_result_is_cut_with_its_terminator) {
  const std::string text(5000, 't');
  char out[2048];
  ui_format_row("[%s]", text.c_str(), out, sizeof out);
  EXPECT_EQ(std::strlen(out), 2047u);
  EXPECT_EQ(out[0], '[');
}

}  // namespace
