// The menus as a person sees them in the frame pictures: every window drawn over the menu's scene
// with its looks, its markup text in glyphs and the pointer. Each check samples the picture inside
// a view's rectangle: the label's glyphs stand out from the button's background, as many as the
// label has characters. A failing test keeps the picture it read under the build tree's
// "pictures" folder.
#include <string>

#include "host/testkit/picture_check.h"
#include "screens/tests/screens_fixture.h"

namespace screens_test {
namespace {

using menu_pictures = menu_session;

ui_rect_t rect_of(c_item_t* window, int id) {
  ui_rect_t r{};
  with_window_view(window, id, [&](ui_view_t& v) { r = v.rect; });
  return r;
}

TEST_F(menu_pictures, main_menu_shows_five_labelled_buttons_and_the_hovered_one_lit) {
  c_item_t* menu = main_menu();
  const int buttons[] = {10, 20, 30, 40, 50};
  const ui_rect_t hovered = rect_of(menu, 10);
  // The pointer's arrow stands at the button's left end, where no label is; the samples leave
  // that end out.
  h.mouse_to(hovered.left + 4.0f, (hovered.top + hovered.bottom) * 0.5f);
  h.run_frames(3);
  const host::frame_picture* p = h.render_frame();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->drawn) << "the renderer did not start";
  host::keep_on_failure keep(p, "main_menu");

  uint32_t plain_background = 0;
  for (const int id : buttons) {
    SCOPED_TRACE(id);
    const std::string label = h.view_text("menu", "main", id);
    ASSERT_FALSE(label.empty());
    ui_rect_t r = rect_of(menu, id);
    r.left += 30.0f;
    EXPECT_TRUE(host::text_drawn(*p, r, label, 2));
    const uint32_t background = host::background_of(*p, host::picture_rect(*p, r, 2));
    if (id == 20) plain_background = background;
  }
  ui_rect_t lit_part = hovered;
  lit_part.left += 30.0f;
  const uint32_t lit = host::background_of(*p, host::picture_rect(*p, lit_part, 2));
  EXPECT_GT(host::colour_distance(lit, plain_background), 16)
      << std::hex << "hovered 0x" << lit << ", plain 0x" << plain_background;
}

}  // namespace
}  // namespace screens_test
