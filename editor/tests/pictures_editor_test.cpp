// The editor as a person sees it in the frame pictures: its HUD's buttons and readouts over the
// map, and the help window over them. Each check samples the picture inside a view's rectangle:
// its text's glyphs stand out from the background, as many as the text has characters. A failing
// test keeps the picture it read under the build tree's "pictures" folder.
#include <string>
#include <vector>

#include "editor/tests/edit_fixture.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/picture_check.h"

namespace edit_test {
namespace {

constexpr int scan_f1 = 59;

using editor_pictures = editor_session;

const host::frame_picture* drawn_frame(host::test_host& h) {
  const host::frame_picture* p = h.render_frame();
  EXPECT_TRUE(p && p->drawn) << "the renderer did not start";
  return p && p->drawn ? p : nullptr;
}

void expect_views_drawn(const host::frame_picture& p, c_item_t* w, const std::vector<int>& ids) {
  for (const int id : ids) EXPECT_TRUE(host::view_drawn(p, w, id)) << "view " << id;
}

TEST_F(editor_pictures, hud_and_help_window_show_their_buttons_and_texts) {
  h.mouse_to(400.0f, 300.0f);
  h.run_frames(5);
  c_item_t* hud = ui_wget("editorui_hud", "hud", 0);
  ASSERT_TRUE(hud && ui_wvisible(hud));
  {
    const host::frame_picture* p = drawn_frame(h);
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, "editor_hud");
    expect_views_drawn(*p, hud, {10, 20, 30, 35, 40, 50, 110});
  }
  // The help opens over the map with its pins (drawn with the HUD): its texts stay clear of them.
  h.key(scan_f1, true);
  h.run_frames(1);
  h.key(scan_f1, false);
  h.mouse_to(795.0f, 300.0f);
  h.run_frames(3);
  c_item_t* help = ui_wget("editorui_help", "help", 0);
  ASSERT_TRUE(help && ui_wvisible(help));
  const host::frame_picture* p = drawn_frame(h);
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "editor_help");
  expect_views_drawn(*p, help, {105, 100});
  // The two columns of keys: every character's glyph (a letter's tail below its line may count as
  // one more).
  for (const int id : {110, 111}) {
    SCOPED_TRACE(id);
    std::string text;
    ui_rect_t r{};
    for (const host::view_info& v : host::ui_views(help))
      if (v.id == id) text = v.text, r = v.view->rect;
    ASSERT_FALSE(text.empty());
    int wanted = 0, lines = 0;
    for (const int n : host::glyphs_expected(text)) wanted += n, ++lines;
    const host::text_scan scan = host::scan_text(*p, host::picture_rect(*p, r));
    EXPECT_GE(scan.total(), wanted) << scan.describe();
    EXPECT_LE(scan.total(), wanted + lines) << scan.describe();
  }
  // No pin of the map's nodes (red and magenta marks) shows through the help window.
  const host::pixel_rect area = host::picture_rect(*p, host::ui_find_view(help, 200)->rect, 2);
  int pin_pixels = 0;
  for (int y = area.y0; y < area.y1; ++y)
    for (int x = area.x0; x < area.x1; ++x) {
      const uint32_t c = p->pixel(x, y);
      const int red = c >> 16 & 0xFF, green = c >> 8 & 0xFF;
      if (red > 150 && green < 110) ++pin_pixels;
    }
  EXPECT_EQ(pin_pixels, 0);
}

}  // namespace
}  // namespace edit_test
