// The in-game windows of the data tree as their code fills them: every view the code writes
// exists, has a rectangle inside its window and the screen, and shows what is written in it (the
// longest texts the game writes there) whole inside that rectangle: no glyph or picture of it is
// cut off or drawn outside; the windows' own captions and notes likewise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/evalue.h"
#include "road/game_ctrl/game_ctrl.h"
#include "screens/tests/layout_check.h"
#include "screens/tests/screens_fixture.h"

namespace {

// A view the code writes and the longest thing it writes there (null: the code only shows it).
struct written_t {
  int id;
  const char* property;
  const char* sample;
};

struct window_case {
  const char* script;
  std::vector<written_t> views;
};

const char* const money_long = "<color value=ffffffff>$1,234,567<color value=FFFFFFFF>";
const char* const debt_long = "<color value=ffff5a4a>-$1,234,567<color value=FFFFFFFF>";

const window_case windows[] = {
    {"/ui/gticket.esc",
     {{100, nullptr, nullptr},
      {110, nullptr, nullptr},
      {120, nullptr, nullptr},
      {130, nullptr, nullptr},
      {140, nullptr, nullptr},
      {150, nullptr, nullptr},
      {160, nullptr, nullptr},
      {170, nullptr, nullptr},
      {180, nullptr, nullptr},
      {200, "value", "@@ui_ticket_fine@@ <color value=ffff5a4a>-$12,345<color value=FFFFFFFF>"}}},
    {"/ui/ggasico.esc",
     {{100, "value", "12.34 $"},
      {110, "value", "1234.56"},
      {120, "value", "12345"},
      {130, "value", "Joystick button 32"},
      {140, "value", station_fuel_full_unpaid}}},
    {"/ui/gserviceico.esc",
     {{100, "value", money_long}, {110, "value", "100 %"}, {120, "value", "Joystick button 32"}}},
    {"/ui/gscalesico.esc",
     {{100, "value", station_scales_passed},
      {130, "value", station_scales_within},
      {120, "value", "<color value=ffffffff>60 000<color value=FFFFFFFF> kg"},
      {110, "value", "<color value=ffff5a4a>-$12,345<color value=FFFFFFFF>"}}},
    {"/ui/splash.esc", {{100, "value", "@@ui_loading_vegetation@@"}, {110, nullptr, nullptr}}},
    {"/ui/gmainhud.esc",
     {{100, "text", "<color value=ffffffff>@@ui_wed@@   12 : 59 PM<color value=FFFFFFFF>"},
      {110, "text", debt_long},
      {120, "text", "6 @@ui_days@@   23 : 59"},
      {130, "value", "5.000000"},
      {140, "value", "1.000000"}}},
    {"/ui/gcall911.esc",
     {{2, nullptr, nullptr},
      {100, "value", "@@ui_cal911_message1@@ <color value=ffffffff>$20,000<color value=FFFFFFFF>"},
      {20, nullptr, nullptr},
      {21, nullptr, nullptr}}},
    {"/ui/gameover.esc",
     {{110, "value", "@@ui_congratulations@@"},
      {100, "value", "@@ui_time_limit_hit@@"},
      {200, nullptr, nullptr},
      {210, nullptr, nullptr},
      {220, nullptr, nullptr}}},
    {"/ui/gjobhud.esc",
     {{100, "value", "@@cargo_machinery@@"},
      {110, "value", "Yarrowby"},
      {120, "value", "Yarrowby"},
      {130, "value", money_long},
      {140, "value", "100 %"},
      {150, nullptr, nullptr},
      {200, "text", "<img width=100 height=50 src=/shaders/traders/ico_sawmill.shd>"}}},
};

// The start-up menu session: its screen (640 x 480, the default mode: the largest glyphs in
// reference units) and the localisation with the fonts of its size.
class window_layout : public screens_test::menu_session {};

TEST_F(window_layout, every_view_the_code_writes_shows_it_whole_inside_its_window) {
  for (const window_case& w : windows) {
    SCOPED_TRACE(w.script);
    c_item_t* window = ui_winsert("test", w.script, 0, w.script, true);
    ASSERT_NE(window, nullptr);
    ui_wshow(window, 0);
    for (const written_t& v : w.views) {
      ui_view_t* view = host::ui_find_view(window, v.id);
      ASSERT_NE(view, nullptr) << "view " << v.id;
      view->show(true);
      if (v.property) {
        EXPECT_TRUE(evalue_set(view, v.property, v.sample)) << v.id;
      }
    }
    h.run_frames(3);
    for (const written_t& v : w.views) {
      EXPECT_TRUE(screens_test::laid_out_inside(window, v.id, v.property != nullptr));
    }
    // The window's own captions, notes and panels likewise.
    for (const host::view_info& v : host::ui_views(window)) {
      if (!v.visible) continue;
      EXPECT_TRUE(screens_test::laid_out_inside(window, v.id, false));
    }
    EXPECT_TRUE(screens_test::buttons_apart(window));
    ui_wremove(window);
  }
}

// The menus' and dialogs' windows and the panel (a frame view) their buttons stand on: a button
// takes the size of its look where the look gives one, so a look wider than the script's
// rectangle pushed Back past the options' panel and laid a dialog's Cancel over its OK.
struct panel_case {
  const char* script;
  int panel;
};

const panel_case panels[] = {
    {"/ui/mgame.esc", 1},
    {"/ui/mload.esc", 1},
    {"/ui/msave.esc", 1},
    {"/ui/mnewgame.esc", 1},
    {"/ui/options/moptionsbase.esc", 1},
    {"/ui/options/moptions1.esc", 1},
    {"/ui/options/moptions2.esc", 1},
    {"/ui/options/moptions3.esc", 1},
    {"/ui/dialog/color.esc", 1},
    {"/ui/dialog/driver.esc", 1},
    {"/ui/dialog/gfxtest.esc", 1},
    {"/ui/jukebox.esc", 1},
};

TEST_F(window_layout, menu_and_dialog_buttons_stand_apart_on_their_panel) {
  for (const panel_case& w : panels) {
    SCOPED_TRACE(w.script);
    c_item_t* window = ui_winsert("test", w.script, 0, w.script, true);
    ASSERT_NE(window, nullptr);
    ui_wshow(window, 0);
    h.run_frames(3);
    ui_view_t* panel = host::ui_find_view(window, w.panel);
    ASSERT_NE(panel, nullptr);
    for (const host::view_info& v : host::ui_views(window)) {
      if (!v.visible || v.id >= 100000 || !dynamic_cast<ui_button_t*>(v.view)) continue;
      EXPECT_TRUE(screens_test::rect_inside(v.view->rect, panel->rect))
          << "button " << v.id << " " << screens_test::rect_text(v.view->rect)
          << " lies outside the panel " << screens_test::rect_text(panel->rect);
    }
    EXPECT_TRUE(screens_test::buttons_apart(window));
    ui_wremove(window);
  }
}

// The weigh station's verdict ("Weight check failed") and what it means ("Over the weight
// limit"): each on one line in the middle of the window's panel, as the panel's heading is.
TEST_F(window_layout, weigh_station_verdict_stands_in_the_middle_of_its_panel) {
  c_item_t* window = ui_winsert("test", "scales", 0, "/ui/gscalesico.esc", true);
  ASSERT_NE(window, nullptr);
  ui_wshow(window, 0);
  ui_view_t* panel = host::ui_find_view(window, 1);
  ASSERT_NE(panel, nullptr);
  const std::pair<int, const char*> texts[] = {{100, station_scales_failed},
                                               {130, station_scales_over}};
  for (const auto& [id, text] : texts) {
    ui_view_t* view = host::ui_find_view(window, id);
    ASSERT_NE(view, nullptr) << id;
    ASSERT_TRUE(evalue_set(view, "value", text));
  }
  h.run_frames(3);
  for (const auto& [id, text] : texts) {
    SCOPED_TRACE(id);
    const zml_buffer_t* items = screens_test::rendered_of(host::ui_find_view(window, id));
    ASSERT_NE(items, nullptr);
    // The glyphs' extent per line (by the line's bottom edge).
    std::map<int, std::pair<float, float>> lines;
    for (int i = 0; i < items->count(); ++i) {
      const zml_item_t& it = items->items()[i];
      if (it.id < 0 || it.code <= ' ') continue;
      auto [at, fresh] = lines.try_emplace(static_cast<int>(std::lround(it.y)), it.x + it.hoffset,
                                           it.x + it.hoffset + it.width);
      at->second.first = std::min(at->second.first, it.x + it.hoffset);
      at->second.second = std::max(at->second.second, it.x + it.hoffset + it.width);
    }
    EXPECT_EQ(lines.size(), 1u) << host::zml_plain_text(*items);
    const float middle = (panel->rect.left + panel->rect.right) * 0.5f;
    for (const auto& [y, extent] : lines)
      EXPECT_NEAR((extent.first + extent.second) * 0.5f, middle, 4.0f)
          << "the line at " << y << " runs from " << extent.first << " to " << extent.second;
  }
  ui_wremove(window);
}

}  // namespace
