// A game of tavenor as a person sees it in the frame pictures: the HUD while driving (dials with
// their needles, the gear, money and clock), the job panel, the notebook's five pages, the road
// map, the game menu and the save menu. Each check samples the picture inside a view's rectangle:
// its text's glyphs stand out from the background, as many as the text has characters. A failing
// test keeps the picture it read under the build tree's "pictures" folder.
#include <cmath>
#include <string>
#include <vector>

#include "host/testkit/picture_check.h"
#include "screens/comps/gauge.h"
#include "screens/ingame/job_hud.h"
#include "screens/tests/screens_fixture.h"

namespace screens_test {
namespace {

constexpr uint16_t scan_escape = 1;
constexpr int impulse_forward = 100;
constexpr int impulse_map = 160;
constexpr int impulse_notebook = 182;

class game_pictures : public game_session {
 protected:
  // One press of an impulse's key, held for a frame.
  void press(int impulse, int frames_after) {
    h.impulse(impulse, 1.0f);
    h.run_frames(1);
    h.impulse(impulse, 0.0f);
    h.run_frames(frames_after);
  }
  // The needle of a gauge, at 2/3 of its length from the turning point, shows the needle's
  // colour; the point as far on the other side of the turning point does not.
  static ::testing::AssertionResult needle_drawn(const host::frame_picture& p, c_item_t* w, int id,
                                                 uint32_t colour) {
    auto* gauge = dynamic_cast<ui_gauge_t*>(host::ui_find_view(w, id));
    if (!gauge) return ::testing::AssertionFailure() << "no gauge " << id;
    const ui_rect_t& r = gauge->rect;
    const float cx = (r.left + r.right) * 0.5f, cy = (r.top + r.bottom) * 0.5f;
    const float length = static_cast<float>(gauge->yref_pos) * 2.0f / 3.0f;
    const float a = gauge->shown_angle * 3.14159265f / 180.0f;
    auto pixel_at = [&](float sign) {
      const float x = cx + sign * length * std::sin(a), y = cy + sign * length * std::cos(a);
      const int px = static_cast<int>(x * static_cast<float>(p.width) / 800.0f);
      const int py = p.height - 1 - static_cast<int>(y * static_cast<float>(p.height) / 600.0f);
      return p.pixel(px, py);
    };
    const uint32_t along = pixel_at(1.0f), across = pixel_at(-1.0f);
    if (host::colour_distance(along, colour) <= 48 && host::colour_distance(across, colour) > 48)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hex << "gauge " << std::dec << id << " at " << gauge->shown_angle
           << " degrees: 0x" << std::hex << along << " along the needle, 0x" << across
           << " opposite, want 0x" << colour;
  }
};

TEST_F(game_pictures, driving_hud_shows_dials_with_needles_the_gear_the_money_and_the_clock) {
  h.impulse(impulse_forward, 1.0f);
  h.run_frames(150);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "driving_hud");
  c_item_t* hud = window("game1", "hud");
  c_item_t* main_hud = window("game3", "mainhud");
  ASSERT_TRUE(hud && main_hud);
  expect_views_drawn(*p, hud, {140, 1020, 1021, 1022});
  expect_views_drawn(*p, main_hud, {100, 110, 131, 141});
  auto* speed = dynamic_cast<ui_gauge_t*>(host::ui_find_view(hud, 110));
  ASSERT_NE(speed, nullptr);
  EXPECT_GT(speed->value, 2.0f) << "the truck drives";
  EXPECT_TRUE(needle_drawn(*p, hud, 110, 0xFFE6281Eu));
  EXPECT_TRUE(needle_drawn(*p, hud, 120, 0xFFF0781Eu));
  EXPECT_TRUE(needle_drawn(*p, hud, 100, 0xFFF0781Eu));
}

TEST_F(game_pictures, job_panel_shows_the_cargo_cities_and_payment_of_the_job) {
  c_item_t* w = window("game2", "jobhud");
  auto* panel = handler<ui_hud_job_t>(w);
  ASSERT_NE(panel, nullptr);
  ASSERT_GT(economy()->jobs.count, 0);
  char route[512] = {};
  panel->show_job(0, route, sizeof route);
  panel->show_faded(w, 0);
  h.run_frames(40);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "job_panel");
  expect_views_drawn(*p, w, {101, 111, 121, 131, 100, 110, 120, 130});
}

TEST_F(game_pictures, notebook_pages_show_their_tabs_and_contents) {
  press(impulse_notebook, 3);
  c_item_t* notebook = window("menu", "notebook");
  ASSERT_TRUE(notebook && ui_wvisible(notebook));
  const struct {
    const char* page;
    std::vector<int> views;
  } pages[] = {
      {"routes", {200, 210, 220}},
      {"trucks", {53, 110, 120, 30, 31, 32, 33, 34}},
      {"economy", {1000, 1100}},
      {"competition", {258, 358, 458}},
      {"roadmap", {200, 210, 220, 230, 240}},
  };
  for (int tab = 0; tab < 5; ++tab) {
    SCOPED_TRACE(pages[tab].page);
    ASSERT_TRUE(h.click_view("menu", "notebook", 100 + tab));
    h.mouse_to(795.0f, 300.0f);
    h.run_frames(40);
    c_item_t* page = window("notebook", pages[tab].page);
    ASSERT_TRUE(page && ui_wvisible(page));
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, std::string("notebook_") + pages[tab].page);
    expect_views_drawn(*p, notebook, {100, 101, 102, 103, 104, 10});
    expect_views_drawn(*p, page, pages[tab].views);
    // The page covers the HUD: the engine speed dial's face does not show through.
    const host::pixel_rect dial = host::picture_rect(*p, ui_rect_t{715, 745, 28, 12});
    EXPECT_EQ(host::scan_text(*p, dial, 60).text_pixels, 0) << "the HUD shows over the page";
  }
}

TEST_F(game_pictures, road_map_window_shows_the_map_over_the_dimmed_world) {
  const host::frame_picture* before = picture();
  ASSERT_NE(before, nullptr);
  // A patch of sky above the horizon, where the map draws no road.
  const host::pixel_rect sky = host::picture_rect(*before, ui_rect_t{40, 120, 560, 520});
  const uint32_t open_sky = host::background_of(*before, sky);
  press(impulse_map, 25);
  c_item_t* map = window("gameui_map", "map");
  ASSERT_TRUE(map && ui_wvisible(map));
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "road_map");
  const uint32_t dimmed = host::background_of(*p, sky);
  auto brightness = [](uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF); };
  EXPECT_LT(brightness(dimmed) * 2, brightness(open_sky))
      << std::hex << "0x" << dimmed << " under the map, 0x" << open_sky << " before";
}

TEST_F(game_pictures, game_menu_and_save_menu_show_their_buttons_and_the_typed_name) {
  h.tap(scan_escape);
  h.mouse_to(795.0f, 5.0f);
  h.run_frames(40);
  c_item_t* menu = window("menu", "game");
  ASSERT_TRUE(menu && ui_wvisible(menu));
  {
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, "game_menu");
    expect_views_drawn(*p, menu, {5, 10, 20, 30, 40, 50});
  }
  ASSERT_TRUE(h.click_view("menu", "game", 20));
  h.mouse_to(795.0f, 5.0f);
  h.run_frames(60);
  c_item_t* save = window("menu", "save");
  ASSERT_TRUE(save && ui_wvisible(save));
  ASSERT_TRUE(h.click_view("menu", "save", 40));
  h.key(0x2D, true, 'x'), h.key(0x2D, false);
  h.key(0x15, true, 'y'), h.key(0x15, false);
  h.mouse_to(795.0f, 5.0f);
  h.run_frames(2);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "save_menu");
  expect_views_drawn(*p, save, {5, 10, 20, 50});
}

}  // namespace
}  // namespace screens_test
