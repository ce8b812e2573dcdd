// The colour picker: HSV conversions, the strip and field geometry, picking and the capture.
#include <gtest/gtest.h>

#include "screens/screens.h"
#include "ui/tests/ui_fixture.h"

namespace {

TEST(picker_colours, rgb_and_hsv_convert_as_the_picker_keeps_them) {
  const struct {
    float rgb[3];
    float h, s, v;
  } rows[] = {
      {{1.0f, 0.0f, 0.0f}, 6.0f, 1.0f, 1.0f},  // green is the least channel: hue 5 + 1
      {{0.0f, 1.0f, 0.0f}, 2.0f, 1.0f, 1.0f},
      {{0.0f, 0.0f, 1.0f}, 4.0f, 1.0f, 1.0f},
      {{128 / 255.0f, 128 / 255.0f, 128 / 255.0f}, 0.0f, 0.0f, 128 / 255.0f},
      {{1.0f, 0.5f, 0.0f}, 0.5f, 1.0f, 1.0f},
  };
  for (const auto& r : rows) {
    float h = -9.0f, s = -9.0f, v = -9.0f;
    comp_rgb_to_hsv(r.rgb, h, s, v);
    EXPECT_FLOAT_EQ(h, r.h);
    EXPECT_FLOAT_EQ(s, r.s);
    EXPECT_FLOAT_EQ(v, r.v);
    float back[3] = {};
    comp_hsv_to_rgb(h, s, v, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], r.rgb[i], 1e-6f) << r.h;
  }
  float grey[3] = {};
  comp_hsv_to_rgb(-1.0f, 1.0f, 0.25f, grey);
  EXPECT_FLOAT_EQ(grey[1], 0.25f);
  float kept[3] = {0.1f, 0.2f, 0.3f};
  comp_hsv_to_rgb(7.5f, 1.0f, 1.0f, kept);
  EXPECT_FLOAT_EQ(kept[2], 0.3f) << "a sextant past 6 leaves the output alone";
  const float red[3] = {1.0f, 0.0f, 0.0f};
  EXPECT_EQ(comp_pack_rgb(red), 0xFF0000FFu);
}

class picker : public ui_test::ui_fixture {
 protected:
  c_item_t* window = nullptr;
  ui_color_pick_t* p = nullptr;
  void SetUp() override {
    ui_fixture::SetUp();
    window = open(
        "view \"ui.comp.color.pick\" { id = 7 rect = 100 300 400 100 hue_width = 40 "
        "sv_width = 128 }");
    ASSERT_NE(window, nullptr);
    p = view<ui_color_pick_t>(window, 7);
    ASSERT_NE(p, nullptr);
    frame();
  }
  void mouse(float x, float y, uint32_t buttons) {
    host::ui_post_mouse(x, y, buttons);
    frame();
  }
};

TEST_F(picker, set_color_and_get_color_round_trip_with_alpha_ff) {
  p->set_color(0x000000FFu);
  EXPECT_FLOAT_EQ(p->hue, 6.0f);
  EXPECT_FLOAT_EQ(p->saturation, 1.0f);
  EXPECT_FLOAT_EQ(p->value, 1.0f);
  EXPECT_EQ(p->get_color(), 0xFF0000FFu);
  p->set_color(0x00808080u);
  EXPECT_FLOAT_EQ(p->hue, 0.0f);
  EXPECT_FLOAT_EQ(p->saturation, 0.0f);
  EXPECT_FLOAT_EQ(p->value, 128.0f / 255.0f);
  EXPECT_EQ(p->get_color(), 0xFF808080u);
  EXPECT_FALSE(p->picked);
}

TEST_F(picker, the_strip_and_field_are_laid_out_as_indexed_grids) {
  EXPECT_EQ(p->hue_rect.left, 260.0f);
  EXPECT_EQ(p->field_rect.right, 228.0f);
  // Quad i of the strip: (i+128, i+129, i) and (i, i+129, i+1).
  for (int i : {0, 5, 126}) {
    const uint16_t* q = p->strip_indices + 6 * i;
    EXPECT_EQ(q[0], i + 128);
    EXPECT_EQ(q[1], i + 129);
    EXPECT_EQ(q[2], i);
    EXPECT_EQ(q[3], i);
    EXPECT_EQ(q[4], i + 129);
    EXPECT_EQ(q[5], i + 1);
  }
  EXPECT_FLOAT_EQ(p->strip_positions[127].y, 400.0f);
  EXPECT_FLOAT_EQ(p->strip_positions[128].x, 300.0f);
  // The top row shows hue 127 x 6/128 = 5.953: HSV(5.953, 1, 1) is red with a little blue.
  float rgb[3] = {};
  comp_hsv_to_rgb(127.0f * 6.0f / 128.0f, 1.0f, 1.0f, rgb);
  EXPECT_EQ(p->strip_colours[127], comp_pack_rgb(rgb));
  EXPECT_EQ(p->strip_colours[255], comp_pack_rgb(rgb));
  // The right column of the field shows saturation 31/32 = 0.969 at full value.
  p->set_color(0x000000FFu);
  comp_hsv_to_rgb(6.0f, 31.0f / 32.0f, 31.0f / 32.0f, rgb);
  EXPECT_EQ(p->field_colours[32 * 31 + 31], comp_pack_rgb(rgb));
  EXPECT_FLOAT_EQ(p->field_positions[32 * 31 + 31].x, 228.0f);
  const uint16_t* q = p->field_indices + 6 * (31 * 2 + 3);  // quad (2, 3): u = 67
  EXPECT_EQ(q[0], 99);
  EXPECT_EQ(q[1], 100);
  EXPECT_EQ(q[2], 67);
  EXPECT_EQ(q[5], 68);
}

TEST_F(picker, presses_and_drags_pick_the_hue_and_the_field_separately) {
  p->set_color(0x000000FFu);
  // A press in the field: saturation and value from the point, the hue left alone.
  mouse(164.0f, 250.0f, 0);
  mouse(164.0f, 250.0f, ui_mouse_left);
  EXPECT_TRUE(p->picked);
  EXPECT_FLOAT_EQ(p->hue, 6.0f);
  EXPECT_FLOAT_EQ(p->saturation, 0.5f);
  EXPECT_FLOAT_EQ(p->value, 0.5f);
  // Dragging with the button held keeps picking, also outside the view (the capture).
  p->picked = false;
  mouse(196.0f, 325.0f, ui_mouse_left);
  EXPECT_TRUE(p->picked);
  EXPECT_FLOAT_EQ(p->saturation, 0.75f);
  mouse(196.0f, 325.0f, 0);
  EXPECT_EQ(p->drag_buttons, 0);
  // A press in the strip: the hue from the height.
  mouse(280.0f, 175.0f, 0);
  mouse(280.0f, 175.0f, ui_mouse_left);
  EXPECT_FLOAT_EQ(p->hue, 1.5f);
  EXPECT_FLOAT_EQ(p->saturation, 0.75f);
  mouse(280.0f, 175.0f, 0);
  char text[32] = {};
  ASSERT_TRUE(evalue_get(p, "color", text, sizeof text));
  EXPECT_EQ(std::stoul(text, nullptr, 16), p->get_color());
}

TEST_F(picker, a_rectangle_without_height_picks_zero_instead_of_dividing_by_it) {
  p->rect = {100.0f, 300.0f, 100.0f, 100.0f};
  p->changed(ui_changed_rect);
  p->pick(110.0f, 100.0f);
  EXPECT_FLOAT_EQ(p->value, 0.0f);
  p->pick(280.0f, 100.0f);
  EXPECT_FLOAT_EQ(p->hue, 0.0f);
}

TEST_F(picker, a_picker_hidden_in_a_drag_lets_the_capture_go) {
  mouse(164.0f, 250.0f, 0);
  mouse(164.0f, 250.0f, ui_mouse_left);
  auto* w = ui_find_window(p);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->captured, p);
  p->show(false);
  frame();
  EXPECT_EQ(w->captured, nullptr);
  EXPECT_EQ(p->drag_buttons, 0);
}

}  // namespace
