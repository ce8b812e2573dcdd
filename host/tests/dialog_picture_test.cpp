// Pictures of modal dialogs: the caption in the title bar, each shown control at its template's
// place in the state the dialog's procedure left it (texts, check marks, chosen entries, the
// trackbar's thumb), hidden controls left out. Text is checked by its glyphs, not its pixels.
#include "host/engine/dialog_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine/gfx_picture.h"
#include "host/testkit/picture_check.h"

namespace {

win32::control_template control(int id, const char* cls, DWORD style, int x, int y, int cx, int cy,
                                const char* text = "") {
  win32::control_template t;
  t.id = id;
  t.class_name = cls;
  t.style = style | WS_VISIBLE;
  t.x = x, t.y = y, t.cx = cx, t.cy = cy;
  t.text = text;
  return t;
}

struct dialog_fixture : ::testing::Test {
  win32::dialog_template tmpl;
  win32::dialog_state state;
  host::frame_picture picture;

  void SetUp() override {
    tmpl.caption = "Road Edge";
    tmpl.controls = {
        control(1000, "Edit", 0, 10, 10, 60, 12, "250"),
        control(1130, "Button", BS_AUTOCHECKBOX, 10, 30, 80, 10, "Railing"),
        control(1131, "Button", BS_AUTOCHECKBOX, 10, 45, 80, 10, "Lamps"),
        control(1020, "ComboBox", CBS_DROPDOWNLIST, 100, 10, 80, 60),
        control(1040, "ListBox", LBS_NOTIFY, 100, 30, 80, 40),
        control(1110, "msctls_trackbar32", 0, 10, 80, 100, 15),
        control(1200, "Static", 0, 120, 80, 60, 10, "Hidden"),
        control(IDOK, "Button", BS_DEFPUSHBUTTON, 10, 100, 50, 14, "OK"),
    };
    for (const win32::control_template& t : tmpl.controls) {
      win32::control_state s;
      s.id = t.id;
      s.class_name = t.class_name;
      s.style = t.style;
      s.text = t.text;
      state.controls.push_back(s);
    }
    state.caption = tmpl.caption;
    state.controls[1].check = BST_CHECKED;
    state.controls[3].entries = {{"plain", 0}, {"asphalt", 1}};
    state.controls[3].selection = 1;
    state.controls[3].text = "asphalt";
    state.controls[4].entries = {{"one", 0}, {"two", 1}, {"three", 2}};
    state.controls[4].selection = 1;
    state.controls[5].range_min = 0, state.controls[5].range_max = 400,
    state.controls[5].position = 300;
    state.controls[6].visible = false;
  }
  void draw() {
    const host::texture_image image = host::dialog_picture(tmpl, state);
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba = image.rgba;
  }
  // The pixels of a control's place.
  host::pixel_rect at(int k, int inset = 2) const {
    const win32::control_template& t = tmpl.controls[static_cast<size_t>(k)];
    const int x = host::dialog_border + host::dialog_unit_x(t.x);
    const int y = host::dialog_title_height + host::dialog_border + host::dialog_unit_y(t.y);
    return {x + inset, y + inset, x + host::dialog_unit_x(t.cx) - inset,
            y + host::dialog_unit_y(t.cy) - inset};
  }
  int glyphs(const host::pixel_rect& r) const { return host::scan_text(picture, r).total(); }
};

TEST_F(dialog_fixture, caption_texts_and_chosen_entries_show_as_glyphs) {
  draw();
  host::keep_on_failure keep(&picture, "dialog_picture");
  ASSERT_GT(picture.width, 300);
  EXPECT_EQ(glyphs({2, 2, picture.width - 2, host::dialog_title_height}), 8) << "Road Edge";
  EXPECT_EQ(glyphs(at(0)), 3) << "the edit's 250";
  EXPECT_EQ(glyphs(at(7)), 2) << "the button's OK";
  // The combo box shows its chosen entry (and its drop button's mark).
  host::pixel_rect combo = at(3);
  combo.y1 = combo.y0 + 16, combo.x1 -= 18;
  EXPECT_EQ(glyphs(combo), 7) << "asphalt";
  EXPECT_EQ(glyphs(at(6, 0)), 0) << "the hidden static";
}

TEST_F(dialog_fixture, check_marks_chosen_rows_and_the_thumb_stand_where_the_state_says) {
  draw();
  host::keep_on_failure keep(&picture, "dialog_picture_state");
  // Inside the check boxes' squares (11 pixels at their left): ink only in the checked one.
  auto ink_in_box = [&](int k) {
    const host::pixel_rect r = at(k, 0);
    const int top = (r.y0 + r.y1 - 11) / 2;
    int ink = 0;
    for (int y = top + 2; y < top + 9; ++y)
      for (int x = r.x0 + 2; x < r.x0 + 9; ++x) ink += picture.pixel(x, y) == 0xFF000000u;
    return ink;
  };
  EXPECT_GT(ink_in_box(1), 4);
  EXPECT_EQ(ink_in_box(2), 0);
  // The list's second row is the chosen one: the chosen colour fills it, not the first row.
  const host::pixel_rect list = at(4, 0);
  const uint32_t chosen = 0xFF0A246Au;
  EXPECT_NE(picture.pixel(list.x0 + 4, list.y0 + 2 + 14 + 7),
            picture.pixel(list.x0 + 4, list.y0 + 9));
  EXPECT_EQ(picture.pixel(list.x1 - 4, list.y0 + 2 + 14 + 7), chosen);
  // The trackbar's thumb at 300 of 0..400: the raised thumb's light left edge three quarters along.
  const host::pixel_rect track = at(5, 0);
  const int groove0 = track.x0 + 6, groove1 = track.x1 - 6;
  const int thumb = groove0 + (groove1 - groove0) * 3 / 4;
  const int mid = (track.y0 + track.y1) / 2;
  EXPECT_EQ(picture.pixel(thumb - 5, mid - 4), 0xFFFFFFFFu);
  EXPECT_NE(picture.pixel(groove0 + (groove1 - groove0) / 4 - 5, mid - 4), 0xFFFFFFFFu);
}

}  // namespace
