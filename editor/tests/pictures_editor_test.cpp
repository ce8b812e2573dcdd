// The editor as a person sees it in the frame pictures: its HUD's buttons and readouts over the
// map, and the help window over them. Each check samples the picture inside a view's rectangle:
// its text's glyphs stand out from the background, as many as the text has characters. A failing
// test keeps the picture it read under the build tree's "pictures" folder.
#include <string>
#include <vector>

#include "editor/tests/edit_fixture.h"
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
  // The map's pins (drawn with the HUD) would stand over the help's text: an empty map.
  clear();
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
  expect_views_drawn(*p, help, {110, 100});
}

}  // namespace
}  // namespace edit_test
