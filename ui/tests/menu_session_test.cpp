// The start-up menu in a session: the main menu's common buttons show their btn.def look, the
// pointer highlights them and a click reaches the menu's handler as action 2.
#include <gtest/gtest.h>

#include <string>

#include "engine/ui_win.h"
#include "frame/frame.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/testkit.h"
#include "ui/ui.h"

namespace {

bool has_look_image(const zml_buffer_t& buffer) {
  for (int i = 0; i < buffer.count(); ++i) {
    const zml_item_t& item = buffer.items()[i];
    if (item.id == -1 && item.src && std::string(item.src) == "/shaders/ui/white.shd" &&
        item.color == 0xA0203048u)
      return true;
  }
  return false;
}

TEST(menu_session, the_main_menu_buttons_show_their_look_and_report_a_click) {
  host::test_host h;
  ASSERT_NE(h.start(), 0);
  h.run_frames(2);
  c_item_t* menu = ui_wget("menu", "main", 0);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(ui_wvisible(menu));
  const std::pair<int, const char*> buttons[] = {
      {10, "New game"}, {20, "Load game"}, {30, "Options"}, {40, "Credits"}, {50, "Quit"}};
  for (const auto& [id, text] : buttons) {
    auto* b = dynamic_cast<ui_common_button_t*>(host::ui_find_view(menu, id));
    ASSERT_NE(b, nullptr) << id;
    EXPECT_TRUE(has_look_image(b->buffers[0])) << "button " << id << " lacks the look's image";
    EXPECT_EQ(h.view_text("menu", "main", id), text);
  }

  h.mouse_to(400.0f, 420.0f);  // over button 10
  h.run_frames(1);
  bool highlighted = false;
  for (const host::view_info& v : h.views("menu", "main"))
    if (v.id == 10) highlighted = v.highlight;
  EXPECT_TRUE(highlighted);
  h.click();
  h.run_frames(1);
  int clicks = 0;
  for (const host::ui_action_record& a : h.ui_actions())
    clicks += a.group == "menu" && a.name == "main" && a.type == 2 && a.view_id == 10;
  EXPECT_EQ(clicks, 1);
  h.expect_no_unimplemented_calls();
}

}  // namespace
