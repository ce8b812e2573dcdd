// The markup text view: rendered once per change, drawn through the layer cache once per
// appearance, moved without rendering again.
#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::ui_fixture;

ui_layer_record_t* record_of(c_item_t* window, int layer) {
  return ui_layer_record_find(static_cast<ui_window_t*>(window->object), layer);
}

TEST_F(ui_fixture, text_renders_after_a_change_and_shows_in_its_layer) {
  c_item_t* w =
      open(R"(view "ui.comp.text" { id = 1 rect = 100 300 200 180 layer = 2 text = "Hello" })");
  ASSERT_NE(w, nullptr);
  frame();
  EXPECT_EQ(text_of(w, 1), "Hello");
  auto* t = view<ui_text_t>(w, 1);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(record_of(w, 2), nullptr);
  EXPECT_TRUE(evalue_set(t, "text", "World"));
  frame();
  EXPECT_EQ(text_of(w, 1), "World");
}

TEST_F(ui_fixture, hiding_marks_the_layer_once_and_showing_again_renders_nothing_new) {
  c_item_t* w = open(R"(view "ui.comp.text" { id = 1 rect = 0 200 100 80 text = "Kept" })");
  auto* t = view<ui_text_t>(w, 1);
  ASSERT_NE(t, nullptr);
  frame();
  ASSERT_TRUE(t->shown);
  // A mark left in the rendered buffer shows whether it is rendered again.
  ASSERT_GT(t->buffer.count(), 0);
  t->buffer.items()[0].color = 0x12345678u;

  t->show(false);
  t->handler();
  EXPECT_FALSE(t->shown);
  EXPECT_EQ(record_of(w, 0)->redraw, 1);
  frame();  // draws the layer without the text
  EXPECT_EQ(text_of(w, 1), "");
  t->handler();
  EXPECT_EQ(record_of(w, 0)->redraw, 0) << "a hidden text marks its layer only once";

  t->show(true);
  frame();
  EXPECT_TRUE(t->shown);
  EXPECT_EQ(t->buffer.items()[0].color, 0x12345678u) << "showing again rendered the text anew";
  EXPECT_EQ(text_of(w, 1), "Kept");
}

TEST_F(ui_fixture, a_moved_text_moves_its_buffer_without_rendering) {
  c_item_t* w = open(R"(view "ui.comp.text" { id = 1 rect = 0 200 100 80 text = "Go" })");
  auto* t = view<ui_text_t>(w, 1);
  ASSERT_NE(t, nullptr);
  frame();
  const float x = t->buffer.items()[0].x, y = t->buffer.items()[0].y;
  t->offset(50.0f, -20.0f, ui_offset_keep);
  EXPECT_TRUE(t->rendered);
  EXPECT_FLOAT_EQ(t->buffer.items()[0].x, x + 50.0f);
  EXPECT_FLOAT_EQ(t->buffer.items()[0].y, y - 20.0f);
  EXPECT_FLOAT_EQ(t->rect.left, 50.0f);
  EXPECT_FLOAT_EQ(t->rect2.left, 50.0f) << "the hit rectangle follows";
  t->offset(10.0f, 0.0f, 0);  // without leave to keep it: rendered again at the new place
  EXPECT_FALSE(t->rendered);
}

}  // namespace
