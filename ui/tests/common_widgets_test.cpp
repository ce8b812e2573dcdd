// The template-styled common text, slider, frame, list, dropdown and input line: each key of a
// look written into the base, the fallbacks, the slider's orientation, the frame's colour, rows
// restyled by a look change, the drop button, and the input line's limit and keep-input flag.
#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::ui_fixture;

class common_widgets : public ui_fixture {
 protected:
  c_item_t* window = nullptr;
};

// The view names no look and gets look 0. Its own top of 40 gives way to the look's height,
// counted up from the bottom at 0.
TEST_F(common_widgets, a_text_takes_its_look_and_falls_back_beyond_the_looks) {
  write_data("/defs/ui/txt.def", "template {\n name = a\n text = \"<%0>\"\n height = 30\n}\n");
  window = open(R"(view "ui.comp.common.text" { id = 1 rect = 0 200 40 0 value = "hi" })");
  frame();
  auto* t = view<ui_common_text_t>(window, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->text.text(), "<hi>");
  EXPECT_FLOAT_EQ(t->rect.top, 30.0f) << "the look's height";
  evalue_set(t, "value", "there");
  frame();
  EXPECT_STREQ(t->text.text(), "<there>");
  // The file has one look, so 5 is beyond it and the built-in markup takes over, filled with the
  // current value.
  evalue_set(t, "look", "5");
  frame();
  // The expected text is built from the same constant the view uses, so a new fallback markup
  // needs no change here.
  EXPECT_EQ(std::string(t->text.text()), ui_format_text(ui_common_text_fallback, "there"));
  EXPECT_EQ(text_of(window, 1), "there");
}

// The look gives n_zml and a margin for each orientation and no other key, so the remaining
// markups have to come from the fallbacks.
constexpr const char* slider_looks = R"(template {
  name = s
  n_zml_horiz = "<img src=k width=20 height=10>"
  n_zml_vert = "<img src=k width=10 height=20>"
  margin_horiz = 3
  margin_vert = 5
}
)";

// The name becomes the suffix of the test's name, the rect is left, right, top, bottom, and
// vertical is the orientation expected.
struct orientation_case {
  const char* name;
  const char* rect;
  bool vertical;
};

class slider_orientation : public common_widgets,
                           public ::testing::WithParamInterface<orientation_case> {};

TEST_P(slider_orientation, picks_the_keys_by_shape) {
  write_data("/defs/ui/sld.def", slider_looks);
  window = open(std::string(R"(view "ui.comp.common.slider" { id = 1 rect = )") + GetParam().rect +
                " }");
  frame();
  auto* s = view<ui_common_slider_t>(window, 1);
  ASSERT_NE(s, nullptr);
  const bool v = GetParam().vertical;
  EXPECT_STREQ(s->n_zml.text(),
               v ? "<img src=k width=10 height=20>" : "<img src=k width=20 height=10>");
  // The margin follows the same choice of orientation as the markup, so a mix of the two key sets
  // would show here.
  EXPECT_EQ(s->margin, v ? 5 : 3);
  EXPECT_STREQ(s->s_zml.text(), ui_common_slider_fallback_s) << "a key the look lacks";
  EXPECT_STREQ(s->d_background.text(), ui_common_slider_fallback_background);
}

// The shapes are 200 x 20, 20 x 200 and 50 x 50. Equal sides count as horizontal, so a slider is
// vertical only when it is higher than it is wide.
INSTANTIATE_TEST_SUITE_P(shapes, slider_orientation,
                         ::testing::Values(orientation_case{"wide", "0 200 20 0", false},
                                           orientation_case{"tall", "0 20 200 0", true},
                                           orientation_case{"square", "0 50 50 0", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(common_widgets, a_slider_turned_tall_takes_the_vertical_keys_at_its_next_move) {
  write_data("/defs/ui/sld.def", slider_looks);
  window = open(R"(view "ui.comp.common.slider" { id = 1 rect = 0 200 20 0 })");
  frame();
  auto* s = view<ui_common_slider_t>(window, 1);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->margin, 3);
  // Writing the rectangle directly tells the slider nothing. The orientation is picked again
  // inside changed, at once and without waiting for a frame, which is why the margin goes from 3
  // to 5 before the next frame call.
  s->rect = {0.0f, 20.0f, 200.0f, 0.0f};
  EXPECT_EQ(s->margin, 3) << "not before changed(0x1)";
  s->changed(ui_changed_rect);
  EXPECT_EQ(s->margin, 5);
  frame();
  EXPECT_TRUE(s->vertical);
}

// Look 0 has no colour, so the view's own FF445566 stays. The other two looks give one and replace
// it.
TEST_F(common_widgets, a_frame_look_sets_the_colour_only_when_it_has_one) {
  write_data("/shaders/t/c.shd", "shader {\n width = 16\n height = 16\n}\n");
  write_data("/defs/ui/frm.def", R"(template {
  name = plain
  corner = /shaders/t/c.shd
  hline =
  vline =
  text = "[%0]"
}
template {
  name = red
  color = 0xFFFF0000
}
template {
  name = decimal
  color = 4278190335
}
)");
  window = open(R"(view "ui.comp.common.frame" { id = 1 rect = 0 200 100 0 color = FF445566
                                                 value = "v" })");
  frame();
  auto* f = view<ui_common_frame_t>(window, 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->color, 0xFF445566u) << "the look has no colour";
  EXPECT_STREQ(f->corner, "/shaders/t/c.shd");
  EXPECT_TRUE(f->corner_image.present);
  // A key that is present but empty gives an empty name, so this part has no image. A key that is
  // missing gives the built-in image instead, as the corner of looks 1 and 2 shows below.
  EXPECT_STREQ(f->hline, "");
  EXPECT_STREQ(f->text.text(), "[v]");
  EXPECT_TRUE(f->inside_inset);
  // A look's colour may be written in hexadecimal with 0x or in decimal: 4278190335 is 0xFF0000FF.
  for (const auto& [look, colour] : {std::pair{"1", 0xFFFF0000u}, std::pair{"2", 0xFF0000FFu}}) {
    evalue_set(f, "look", look);
    frame();
    EXPECT_EQ(f->color, colour) << "look " << look;
    // Nothing is carried over from the look before: the corner image of look 0 is replaced by the
    // fallback.
    EXPECT_STREQ(f->corner, ui_common_frame_fallback_image) << "look " << look;
  }
}

// Size and format both differ between the two looks, so a row left on the old look can be told by
// either.
constexpr const char* button_looks = R"(template {
  name = small
  width = 100
  height = 20
  n_zml = "%0"
}
template {
  name = big
  width = 150
  height = 30
  n_zml = "[%0]"
}
)";

// The list is 300 wide and 200 high and gives no row size itself. The size comes from the look of
// its rows, which are common buttons: 100 x 20 with look 0, then 150 x 30 with look 1.
TEST_F(common_widgets, a_list_look_restyles_every_row_and_takes_the_first_rows_size) {
  write_data("/defs/ui/btn.def", button_looks);
  window = open(R"(view "ui.comp.common.list" { id = 1 rect = 0 300 200 0 })");
  auto* l = view<ui_common_list_t>(window, 1);
  ASSERT_NE(l, nullptr);
  for (const char* text : {"a", "b", "c"}) {
    ui_list_item_t item;
    item.zml.set(text);
    // The flag says which fields of the item are filled in. Here that is the markup alone.
    item.present = ui_item_zml;
    l->insert_item(item, l->count());
  }
  frames(2);
  EXPECT_FLOAT_EQ(l->item_height, 20.0f);
  EXPECT_FLOAT_EQ(l->item_width, 100.0f);
  ASSERT_TRUE(evalue_set(l, "look", "1"));
  frames(2);
  EXPECT_FLOAT_EQ(l->item_height, 30.0f);
  EXPECT_FLOAT_EQ(l->item_width, 150.0f);
  // The division gives 5.67, cut to 5, and one more row makes 6. The number follows from the
  // heights and not from the three items, so rows without an item are counted too.
  EXPECT_EQ(l->rows, 6u) << "trunc((200 - 30) / 30) + 1";
  int rows = 0;
  for (vptrlist_t::node_t* n = l->row_list.head; n; n = n->next, ++rows) {
    // The stored pointer is taken back to entity_t first, and dynamic_cast then checks the real
    // class. A row of another class gives null.
    auto* row = dynamic_cast<ui_common_button_t*>(
        static_cast<entity_t*>(static_cast<c_item_t*>(n->data)->object));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->look, 1) << "row " << rows;
  }
  EXPECT_GE(rows, 6);
  // Id 100001 finds the row of item 1, and the brackets show that its markup was rebuilt with the
  // format of look 1.
  EXPECT_EQ(text_of(window, 100001), "[b]");
}

// A check button shows value2 while pressed, so the chosen markup has to be written to both values
// or the text would change when the list opens.
TEST_F(common_widgets, the_drop_button_is_a_check_button_showing_the_chosen_markup) {
  write_data("/defs/ui/btn.def", button_looks);
  window = open(R"(group "ui.comp.common.dropdown" { id = 1 rect = 0 100 220 200
                     view "ui.comp.common.list" { id = 2 rect = 0 100 200 100 } })");
  frame();
  auto* d = view<ui_common_dropdown_t>(window, 1);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->list(), nullptr);
  auto* b = dynamic_cast<ui_common_button_t*>(static_cast<entity_t*>(d->button_item->object));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->button_type, ui_button_check);
  ui_list_item_t item;
  item.zml.set("one");
  item.present = ui_item_zml;
  d->list()->insert_item(item, 0);
  frame();
  ASSERT_TRUE(d->select_item(0));
  frame();
  EXPECT_STREQ(b->value.text(), "one");
  EXPECT_STREQ(b->value2.text(), "one");
  EXPECT_STREQ(b->n_zml.text(), "one");
  // The row text is written straight into both values, so they can be read without a frame in
  // between.
  ui_common_set_row_text(d->button_item, "");
  EXPECT_STREQ(b->value.text(), "");
  EXPECT_STREQ(b->value2.text(), "");
  // The dropdown takes the size its button's look gives.
  EXPECT_FLOAT_EQ(d->rect.right - d->rect.left, 100.0f);
  EXPECT_FLOAT_EQ(d->rect.top - d->rect.bottom, 20.0f);
}

// The limit comes from look 0 and must outlast the change to look 1, which names none. Style and
// cursor, by contrast, are taken anew from each look.
TEST_F(common_widgets, an_input_line_keeps_its_limit_across_looks_and_honours_keep_input) {
  write_data("/defs/ui/inp.def", R"(template {
  name = short
  limit = 8
  keep_input = false
  style = "<color value=FF00FF00>%s</color>"
}
template {
  name = blue
  style = "<color value=FF0000FF>%s</color>"
  cursor = "#"
}
)");
  window = open(R"(view "ui.comp.common.inputline" { id = 1 rect = 0 400 100 80 })", "test", true);
  frame();
  auto* l = view<ui_common_inputline_t>(window, 1);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->limit, 8u);
  EXPECT_FALSE(l->keep_input);
  EXPECT_FALSE(l->flags2 & ui_flag2_keeps_input) << "the look's keep_input takes effect";
  // Focus and input view are separate: the line holds the focus and still receives the keys typed
  // below, though the window has no input view.
  auto* w = static_cast<ui_window_t*>(window->object);
  EXPECT_EQ(w->focused, l);
  EXPECT_EQ(w->input_view, nullptr) << "a line that keeps no input is no input view";
  EXPECT_STREQ(l->style.text(), "<color value=FF00FF00>%s</color>");
  EXPECT_STREQ(l->cursor.text(), "_") << "the look has no cursor";

  ASSERT_TRUE(evalue_set(l, "look", "1"));
  frame();
  EXPECT_STREQ(l->style.text(), "<color value=FF0000FF>%s</color>");
  EXPECT_STREQ(l->cursor.text(), "#");
  EXPECT_EQ(l->limit, 8u) << "a later look keeps the limit";
  // Ten characters are typed against a limit of 8, so the last two are refused and the text ends
  // at "7". The character passed decides what is typed, as the scan code is the same for each.
  for (char c : std::string("0123456789")) h.tap(30, static_cast<uint8_t>(c));
  frame();
  EXPECT_STREQ(l->text, "01234567");
  // The style was replaced by the look change, so the colour of the rendered text proves that the
  // buffer was composed again.
  EXPECT_EQ(l->buffers[0].items()[0].color, 0xFF0000FFu) << "the new style is rendered";
}

}  // namespace
