// A game of tavenor as a person sees it in the frame pictures: the HUD while driving (dials with
// their needles, the gear, money and clock, the prestige as stars and the truck's condition as a
// bar), the fuel dial of each truck make full, half full and empty, the pager's reports, the job
// panel, the ticket, the emergency call, the notebook's five pages (debts in red, every column of
// the market's and the shop's rows), the road map, the game menu and the save menu. Each check
// samples the picture inside a view's rectangle: its text's glyphs stand out from the background,
// as many as the text has characters, or the picture meant shows there. A failing test keeps the
// picture it read under the build tree's "pictures" folder.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "host/testkit/picture_check.h"
#include "screens/comps/gauge.h"
#include "screens/ingame/job_hud.h"
#include "screens/notebook/notebook.h"
#include "screens/notebook/routes_page.h"
#include "screens/notebook/trucks_dialogs.h"
#include "screens/notebook/trucks_page.h"
#include "screens/tests/layout_check.h"
#include "screens/tests/screens_fixture.h"

namespace screens_test {
namespace {

constexpr uint16_t scan_escape = 1;
constexpr int impulse_forward = 100;
constexpr int impulse_map = 160;
constexpr int impulse_notebook = 182;
constexpr int impulse_call911 = 183;

// How far from the left of what a rectangle shows (its pixels other than the background of the
// panel it lies on) the colour reaches (within 64 on each channel), as a share of what it shows:
// how far a bar is filled, or a row of stars lit. The panel lets the world through, darkened: its
// background is taken across the panel in the rectangle's own rows, where the same world lies
// behind it (over the sky it differs from over the ground).
float share_of_colour(const host::frame_picture& p, const ui_rect_t& r, const ui_rect_t& panel,
                      uint32_t colour) {
  const host::pixel_rect px = host::picture_rect(p, r, 1);
  host::pixel_rect rows = host::picture_rect(p, panel, 1);
  rows.y0 = px.y0;
  rows.y1 = px.y1;
  const uint32_t back = host::background_of(p, rows);
  int first = -1, last = -1, reach = -1;
  for (int x = px.x0; x < px.x1; ++x)
    for (int y = px.y0; y < px.y1; ++y) {
      const uint32_t c = p.pixel(x, y);
      if (host::colour_distance(c, back) <= 24) continue;
      if (first < 0) first = x;
      last = x;
      if (host::colour_distance(c, colour) <= 64) reach = x;
    }
  if (first < 0 || reach < 0) return 0.0f;
  return static_cast<float>(reach - first + 1) / static_cast<float>(last - first + 1);
}

// Whether nothing stands out from the background in a rectangle.
bool blank(const host::frame_picture& p, const ui_rect_t& r) {
  const host::pixel_rect px = host::picture_rect(p, r, 1);
  const uint32_t back = host::background_of(p, px);
  for (int y = px.y0; y < px.y1; ++y)
    for (int x = px.x0; x < px.x1; ++x)
      if (host::colour_distance(p.pixel(x, y), back) > 24) return false;
  return true;
}

// The mean colour of the pixels of a rectangle that stand out from its background.
uint32_t ink_of(const host::frame_picture& p, const ui_rect_t& r) {
  const host::pixel_rect px = host::picture_rect(p, r, 1);
  const uint32_t back = host::background_of(p, px);
  long sum[3] = {}, n = 0;
  for (int y = px.y0; y < px.y1; ++y)
    for (int x = px.x0; x < px.x1; ++x) {
      const uint32_t c = p.pixel(x, y);
      if (host::colour_distance(c, back) <= 80) continue;
      for (int k = 0; k < 3; ++k) sum[k] += (c >> (16 - 8 * k)) & 0xFF;
      ++n;
    }
  if (n == 0) return 0;
  return 0xFF000000u | static_cast<uint32_t>(sum[0] / n) << 16 |
         static_cast<uint32_t>(sum[1] / n) << 8 | static_cast<uint32_t>(sum[2] / n);
}

// The needle of a gauge, at 2/3 of its length from the turning point, shows the needle's
// colour; the point as far on the other side of the turning point does not. Within `near` of the
// colour on each channel: a small dial's needle, two texels across, lying along a row or a column
// of pixels covers them only partly and shows blended with the dial's face.
::testing::AssertionResult needle_drawn(const host::frame_picture& p, c_item_t* w, int id,
                                        uint32_t colour, int near = 48) {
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
  if (host::colour_distance(along, colour) <= near && host::colour_distance(across, colour) > near)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::hex << "gauge " << std::dec << id << " at " << gauge->shown_angle << " degrees: 0x"
         << std::hex << along << " along the needle, 0x" << across << " opposite, want 0x"
         << colour;
}

class game_pictures : public game_session {
 protected:
  player_truck_services_t* truck() {
    c_item_t* avatar = bridge().avatar;
    return avatar ? neighbour_as<player_truck_services_t>(static_cast<entity_t*>(avatar->object))
                  : nullptr;
  }
  // One press of an impulse's key, held for a frame.
  void press(int impulse, int frames_after) {
    h.impulse(impulse, 1.0f);
    h.run_frames(1);
    h.impulse(impulse, 0.0f);
    h.run_frames(frames_after);
  }
  // Clicks a tab of the open notebook, moves the pointer aside and waits out the fade: the page's
  // window when it is shown, else null (a failure).
  c_item_t* turn_to(int tab, const char* page) {
    EXPECT_TRUE(h.click_view("menu", "notebook", tab));
    h.mouse_to(795.0f, 300.0f);
    h.run_frames(40);
    c_item_t* w = window("notebook", page);
    EXPECT_TRUE(w && ui_wvisible(w)) << page;
    return w && ui_wvisible(w) ? w : nullptr;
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

TEST_F(game_pictures, hud_draws_the_prestige_as_stars_and_the_condition_as_a_bar) {
  economy_ctrl_e* e = economy();
  ASSERT_NE(e, nullptr);
  const struct {
    float prestige, damage;
  } cases[] = {{70.0f, 0.4f}, {20.0f, 0.0f}, {100.0f, 0.75f}};
  c_item_t* hud = window("game3", "mainhud");
  ASSERT_NE(hud, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prestige);
    e->add_prestige(c.prestige - e->companies[0].prestige, true);
    e->show_damage(c.damage);
    h.run_frames(2);
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, "hud_stars_and_bar");
    EXPECT_TRUE(screens_test::laid_out_inside(hud, 130, true));
    EXPECT_TRUE(screens_test::laid_out_inside(hud, 140, true));
    // Five stars lit in gold up to the prestige (0 to 5 stars), the bar green up to 1 - damage.
    const ui_rect_t& stars = host::ui_find_view(hud, 130)->rect;
    const ui_rect_t& bar = host::ui_find_view(hud, 140)->rect;
    const ui_rect_t& panel = host::ui_find_view(hud, 1)->rect;
    EXPECT_NEAR(share_of_colour(*p, stars, panel, 0xFFFFD040u), c.prestige / 100.0f, 0.08f);
    EXPECT_NEAR(share_of_colour(*p, bar, panel, 0xFF50D050u), 1.0f - c.damage, 0.06f);
  }
}

TEST_F(game_pictures, pager_shows_the_newest_message_under_the_older_and_the_week_report) {
  economy_ctrl_e* e = economy();
  ASSERT_NE(e, nullptr);
  e->companies[0].loan = 50000;
  const int32_t money = e->companies[0].money;
  e->close_week();
  h.run_frames(2);
  const int32_t repaid = 5000;
  const int32_t costs = money - e->companies[0].money - repaid;
  EXPECT_GT(costs, 0) << "salaries and maintenance";
  // The world stands still, so that the pager's glyphs are what a picture without it lacks.
  world().set_paused(true, false);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "week_report");
  const host::frame_picture with_pager = *p;
  c_item_t* hud = window("game1", "hud");
  ASSERT_NE(hud, nullptr);
  // The report names the week's income, costs and repayment with their amounts.
  const std::string shown = h.view_text("game1", "hud", 150);
  char costs_text[32], repaid_text[32];
  std::snprintf(costs_text, sizeof costs_text, "-$%d,%03d", costs / 1000, costs % 1000);
  std::snprintf(repaid_text, sizeof repaid_text, "-$%d,%03d", repaid / 1000, repaid % 1000);
  EXPECT_NE(shown.find("Week report: income $0, costs "), std::string::npos) << shown;
  EXPECT_NE(shown.find(costs_text), std::string::npos) << shown;
  EXPECT_NE(shown.find(repaid_text), std::string::npos) << shown;
  EXPECT_TRUE(screens_test::laid_out_inside(hud, 150, true));
  // The newest message on the pager's second line (its shadow under it, one pixel off). The
  // pager lies over the world, which shows through between its glyphs and may be as bright as
  // they are: its glyphs are read from what hiding the pager takes from the picture.
  with_window_view(hud, 150, [](ui_view_t& v) { v.show(false); });
  const host::frame_picture* without = picture();
  ASSERT_NE(without, nullptr);
  const host::frame_picture ink = host::picture_difference(with_pager, *without);
  const std::string newest = shown.substr(shown.rfind('\n') + 1);
  EXPECT_TRUE(host::text_drawn(ink, host::ui_find_view(hud, 150)->rect, newest));
  with_window_view(hud, 150, [](ui_view_t& v) { v.show(true); });
}

TEST_F(game_pictures, ticket_says_why_and_what_it_cost) {
  player_truck_services_t* t = truck();
  ASSERT_NE(t, nullptr);
  const int32_t money = economy()->companies[0].money;
  t->show_ticket(120, -1);
  h.run_frames(3);
  EXPECT_EQ(economy()->companies[0].money, money - 1000);
  c_item_t* ticket = window("gpolice1", "ticket_hud");
  ASSERT_TRUE(ticket && ui_wvisible(ticket));
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "ticket");
  for (const int id : {100, 120, 200}) EXPECT_TRUE(screens_test::laid_out_inside(ticket, id, true));
  expect_views_drawn(*p, ticket, {100, 120, 200});
  EXPECT_EQ(h.view_text("gpolice1", "ticket_hud", 120), "Hitting a car");
  EXPECT_EQ(h.view_text("gpolice1", "ticket_hud", 200), "Fine -$1,000");
  EXPECT_FALSE(view_visible(ticket, 130)) << "one reason";
}

TEST_F(game_pictures, emergency_call_shows_its_price_and_two_labelled_buttons_that_work) {
  press(impulse_call911, 3);
  c_item_t* call = window("service", "call911");
  ASSERT_TRUE(call && ui_wvisible(call));
  h.mouse_to(795.0f, 595.0f);
  h.run_frames(20);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "emergency_call");
  for (const int id : {2, 100, 20, 21}) EXPECT_TRUE(screens_test::laid_out_inside(call, id, true));
  expect_views_drawn(*p, call, {2, 100, 20, 21});
  const int32_t price = economy()->get_call911_price();
  char expected[64];
  std::snprintf(expected, sizeof expected, "The tow service costs $%d,%03d", price / 1000,
                price % 1000);
  EXPECT_EQ(h.view_text("service", "call911", 100), expected);
  EXPECT_EQ(h.view_text("service", "call911", 20), "Call");
  EXPECT_EQ(h.view_text("service", "call911", 21), "Cancel");
  // The buttons lie apart, so that the call can be clicked.
  const ui_rect_t& a = host::ui_find_view(call, 20)->rect;
  const ui_rect_t& b = host::ui_find_view(call, 21)->rect;
  EXPECT_TRUE(a.right <= b.left || b.right <= a.left || a.top <= b.bottom || b.top <= a.bottom);
  const int32_t money = economy()->companies[0].money;
  ASSERT_TRUE(h.click_view("service", "call911", 20));
  h.run_frames(2);
  EXPECT_FALSE(ui_wvisible(call));
  EXPECT_EQ(economy()->companies[0].money, money - price);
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
  // The destination trader's picture: a scene and its name in many colours, not a plain tile.
  const host::pixel_rect picture_px = host::picture_rect(*p, host::ui_find_view(w, 200)->rect, 2);
  std::set<uint32_t> colours;
  for (int y = picture_px.y0; y < picture_px.y1; ++y)
    for (int x = picture_px.x0; x < picture_px.x1; ++x)
      colours.insert(p->pixel(x, y) >> 4 & 0x0F0F0F);
  EXPECT_GE(colours.size(), 8u) << "the trader's picture is a plain tile";
}

TEST_F(game_pictures, fleet_slot_shows_the_whole_truck_inside_its_button) {
  press(impulse_notebook, 3);
  c_item_t* page = turn_to(101, "trucks");
  ASSERT_NE(page, nullptr);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "fleet_slot");
  // Slot 1 holds the player's truck (a long rigid truck): its pixels, apart from the slot's
  // number in the top left corner, lie off the button's edges and fill a good part of it.
  const host::pixel_rect button = host::picture_rect(*p, host::ui_find_view(page, 40)->rect, 1);
  const uint32_t back = host::background_of(*p, button);
  host::pixel_rect truck{button.x1, button.y1, button.x0, button.y0};
  for (int y = button.y0; y < button.y1; ++y)
    for (int x = button.x0; x < button.x1; ++x) {
      if (x < button.x0 + button.width() / 5 && y < button.y0 + button.height() / 3) continue;
      if (host::colour_distance(p->pixel(x, y), back) <= 60) continue;
      truck.x0 = std::min(truck.x0, x), truck.y0 = std::min(truck.y0, y);
      truck.x1 = std::max(truck.x1, x + 1), truck.y1 = std::max(truck.y1, y + 1);
    }
  ASSERT_GT(truck.width(), 0) << "no truck drawn";
  EXPECT_GT(truck.x0, button.x0 + 1);
  EXPECT_LT(truck.x1, button.x1 - 1) << "the truck's end is cut at the right";
  EXPECT_GT(truck.y0, button.y0 + 1) << "the truck is cut at the top";
  EXPECT_LT(truck.y1, button.y1 - 1);
  EXPECT_GT(truck.width() * 3, button.width()) << "the truck is a speck";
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
    c_item_t* page = turn_to(100 + tab, pages[tab].page);
    ASSERT_NE(page, nullptr);
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, std::string("notebook_") + pages[tab].page);
    expect_views_drawn(*p, notebook, {100, 101, 102, 103, 104, 10});
    expect_views_drawn(*p, page, pages[tab].views);
    // Every caption, figure and picture the page shows lies whole inside its view and the page
    // (made views without an id, list rows and the routes page's city buttons, whose rectangles
    // reach 100 units either side of their city, left out).
    std::set<int> ids;
    for (const host::view_info& v : host::ui_views(page)) {
      if (v.id <= 0 || v.id >= 10000) continue;
      EXPECT_TRUE(ids.insert(v.id).second) << "two views " << v.id;
      if (v.visible) {
        EXPECT_TRUE(screens_test::laid_out_inside(page, v.id, false));
      }
    }
    EXPECT_TRUE(screens_test::buttons_apart(notebook));
    EXPECT_TRUE(screens_test::buttons_apart(page));
    if (tab == 1) {
      // The preview shows the whole truck: nothing of it touches the view's left or right edge
      // (below the turning button that lies over its top).
      ui_rect_t preview = host::ui_find_view(page, 80)->rect;
      preview.top = host::ui_find_view(page, 53)->rect.bottom - 2.0f;
      const host::pixel_rect r = host::picture_rect(*p, preview, 1);
      const uint32_t back = host::background_of(*p, r);
      int shown = 0, at_edges = 0;
      for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
          if (host::colour_distance(p->pixel(x, y), back) <= 48) continue;
          ++shown;
          at_edges += x == r.x0 || x == r.x1 - 1;
        }
      EXPECT_GT(shown, 1000) << "the preview shows the truck";
      EXPECT_EQ(at_edges, 0) << "the truck is cut off at the preview's edges";
    }
    // The page covers the HUD: the engine speed dial's face does not show through.
    const host::pixel_rect dial = host::picture_rect(*p, ui_rect_t{715, 745, 28, 12});
    EXPECT_EQ(host::scan_text(*p, dial, 60).text_pixels, 0) << "the HUD shows over the page";
  }
}

// The shown rows of a list, each with its item's parts ("|"-separated, colour escapes left out).
struct shown_row {
  ui_view_t* view;
  std::vector<std::string> parts;
};
std::vector<shown_row> shown_rows(ui_list_t& list) {
  std::vector<shown_row> out;
  for (vptrlist_t::node_t* n = list.row_list.head; n; n = n->next) {
    auto* item = static_cast<c_item_t*>(n->data);
    auto* row = item ? dynamic_cast<ui_view_t*>(static_cast<entity_t*>(item->object)) : nullptr;
    if (!row || !row->is_visible() || row->id < 100000) continue;
    const uint32_t index = static_cast<uint32_t>(row->id - 100000);
    if (index >= list.count()) continue;
    shown_row r{row, {}};
    std::string part;
    for (const char* c = list.item_zml.data[index]; c && *c; ++c) {
      if (*c == '|') {
        r.parts.push_back(part), part.clear();
      } else if (*c == '\\' && c[1]) {
        ++c;  // a colour escape or the money column's mark
      } else if (*c == '<' && std::strchr(c, '>')) {
        c = std::strchr(c, '>');  // a tag draws no glyph
      } else {
        part += *c;
      }
    }
    r.parts.push_back(part);
    out.push_back(r);
  }
  return out;
}

// Every column of every shown row draws its part in glyphs: column k spans the shares
// columns[k] .. columns[k + 1] of the row's width (the last one to `end`, the right edge); part
// `part_of[k]` of the item goes there.
void expect_columns_drawn(const host::frame_picture& p, ui_list_t& list,
                          const std::vector<float>& columns, const std::vector<int>& part_of,
                          float end = 1.0f) {
  const std::vector<shown_row> rows = shown_rows(list);
  EXPECT_FALSE(rows.empty()) << "the list shows no row";
  for (const shown_row& row : rows) {
    const ui_rect_t& r = row.view->rect;
    ASSERT_GE(row.parts.size(), part_of.size()) << row.parts[0];
    for (size_t k = 0; k < columns.size(); ++k) {
      const float from = columns[k], to = k + 1 < columns.size() ? columns[k + 1] : end;
      const ui_rect_t cell{r.left + from * (r.right - r.left), r.left + to * (r.right - r.left),
                           r.top, r.bottom};
      const std::string& text = row.parts[static_cast<size_t>(part_of[k])];
      EXPECT_TRUE(host::text_drawn(p, cell, text, 1, 48)) << row.parts[0] << ", column " << k;
    }
  }
}

TEST_F(game_pictures, notebook_draws_debts_red_and_every_column_of_the_market_and_shop_rows) {
  economy_ctrl_e* e = economy();
  ASSERT_NE(e, nullptr);
  e->companies[0].loan = 45000;
  for (int32_t d = 0; d < e->dealers.count; ++d) e->mark_dealer_known(d);
  press(impulse_notebook, 3);
  c_item_t* notebook = window("menu", "notebook");
  ASSERT_TRUE(notebook && ui_wvisible(notebook));

  // The economy page: the loan, a debt, in red.
  c_item_t* page = turn_to(102, "economy");
  ASSERT_NE(page, nullptr);
  {
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, "economy_debt");
    EXPECT_TRUE(host::view_drawn(*p, page, 27));
    const uint32_t ink = ink_of(*p, host::ui_find_view(page, 27)->rect);
    // Red, and light enough to read on the dark page.
    const uint32_t red = ink >> 16 & 0xFF;
    EXPECT_GT(red, 200u) << std::hex << ink;
    EXPECT_LT((ink >> 8 & 0xFF) * 2, red) << std::hex << ink;
    EXPECT_LT((ink & 0xFF) * 2, red) << std::hex << ink;
    EXPECT_GT((ink >> 8 & 0xFF) + (ink & 0xFF), 80u) << "a dark pure red: " << std::hex << ink;
    // The empty slots' rows: no performance bar and no stars (five dim stars would read as a
    // driver of no prestige); the first says where a truck is bought.
    EXPECT_TRUE(host::view_drawn(*p, page, 211, "No truck\nBuy truck at a dealer"));
    for (int base = 200; base < 900; base += 100) {
      EXPECT_TRUE(blank(*p, host::ui_find_view(page, base + 27)->rect)) << "slot " << base / 100;
      EXPECT_TRUE(blank(*p, host::ui_find_view(page, base + 30)->rect)) << "slot " << base / 100;
    }
    EXPECT_FALSE(blank(*p, host::ui_find_view(page, 130)->rect)) << "the player's stars";
  }

  // The trucks page: the fitted parts' rows, then the market's rows in buy mode.
  page = turn_to(101, "trucks");
  ASSERT_NE(page, nullptr);
  auto* trucks = handler<ui_screen_trucks_t>(page);
  ASSERT_NE(trucks, nullptr);
  trucks->select_part_group(0);  // engines: the truck has one
  h.run_frames(2);
  auto* fitted = dynamic_cast<ui_list_t*>(host::ui_find_view(page, trucks_fitted_list));
  auto* offers = dynamic_cast<ui_list_t*>(host::ui_find_view(page, trucks_offer_list));
  ASSERT_TRUE(fitted && offers);
  ASSERT_GT(fitted->count(), 0u);
  {
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, "shop_rows");
    // name, kind, power, handling, prestige, maintenance, price (right-aligned)
    expect_columns_drawn(*p, *fitted, {0.0f, 0.27f, 0.46f, 0.56f, 0.66f, 0.76f, 0.86f},
                         {1, 0, 2, 3, 4, 5, 6});
  }
  ASSERT_TRUE(h.click_view("notebook", "trucks", trucks_buy_mode));
  h.mouse_to(795.0f, 300.0f);
  h.run_frames(3);
  ASSERT_TRUE(trucks->buy_mode);
  ASSERT_GT(offers->count(), 0u);
  for (const host::view_info& v : host::ui_views(page)) {
    if (!v.visible || v.id <= 0 || v.id >= 10000) continue;
    EXPECT_TRUE(screens_test::laid_out_inside(page, v.id, false));
  }
  EXPECT_EQ(h.view_text("notebook", "trucks", trucks_buy_mode), "Cancel");
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "market_rows");
  // make, power, handling, prestige, maintenance, price (right-aligned)
  expect_columns_drawn(*p, *offers, {0.0f, 0.46f, 0.56f, 0.66f, 0.76f, 0.86f}, {0, 1, 2, 3, 4, 5});
}

TEST_F(game_pictures, driver_dialog_rows_show_face_name_salary_and_stars) {
  // Every driver but the bosses is free to hire and known (the career may start with none).
  economy_ctrl_e* e = economy();
  ASSERT_NE(e, nullptr);
  for (int32_t d = 0; d < e->drivers.count; ++d) {
    bool boss = false;
    for (const company_t& c : e->companies)
      boss = boss || (e->trucks.valid(c.fleet[0]) && e->trucks[c.fleet[0]].owner == d);
    if (boss) continue;
    e->drivers[d].owner = -1;
    e->drivers[d].flags &= ~(driver_own | driver_unknown);
  }
  press(impulse_notebook, 3);
  c_item_t* page = turn_to(101, "trucks");
  ASSERT_NE(page, nullptr);
  auto* trucks = handler<ui_screen_trucks_t>(page);
  ASSERT_NE(trucks, nullptr);
  ui_dialog_driver_t* dialog = trucks->open_driver_dialog(0, -1);  // the hire list
  ASSERT_NE(dialog, nullptr);
  h.mouse_to(795.0f, 595.0f);
  h.run_frames(40);
  c_item_t* w = window("dialog", "driver");
  ASSERT_TRUE(w && ui_wvisible(w));
  auto* list = dynamic_cast<ui_list_t*>(host::ui_find_view(w, 10));
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->count(), 0u) << "free drivers to hire";
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "driver_dialog");
  // Name and salary in glyphs; the face and the stars are pictures: something other than the
  // row's background shows in their columns, the stars in gold up to the driver's prestige (a
  // driver above the company's prestige, who cannot be chosen, in a dimmed gold).
  expect_columns_drawn(*p, *list, {0.09f, 0.5f}, {1, 2}, 0.72f);
  for (const shown_row& row : shown_rows(*list)) {
    const ui_rect_t& r = row.view->rect;
    const float w_ = r.right - r.left;
    const ui_rect_t face{r.left, r.left + 0.09f * w_, r.top, r.bottom};
    const ui_rect_t stars{r.left + 0.72f * w_, r.right, r.top, r.bottom};
    EXPECT_GT(host::scan_text(*p, host::picture_rect(*p, face, 1), 48).text_pixels, 40)
        << row.parts[1] << ": no face";
    const float prestige = std::strtof(row.parts[3].c_str(), nullptr);  // 0 to 5 stars
    const uint32_t gold = row.view->is_active() ? 0xFFFFD040u : 0xFF807048u;
    EXPECT_NEAR(share_of_colour(*p, stars, r, gold), prestige / 5.0f, 0.1f) << row.parts[1];
  }
  EXPECT_TRUE(screens_test::buttons_apart(w));
}

TEST_F(game_pictures, routes_page_names_the_job_under_the_pointer_at_the_pointer) {
  economy_ctrl_e* e = economy();
  ASSERT_NE(e, nullptr);
  ASSERT_GT(e->jobs.count, 0);
  const int32_t a = e->get_job_source_city(0), b = e->get_job_destination_city(0);
  ASSERT_TRUE(a != -1 && b != -1 && a != b);
  press(impulse_notebook, 3);
  c_item_t* page = turn_to(100, "routes");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(h.click_view("notebook", "routes", 10000 + a));  // the jobs from city a
  auto* routes = handler<ui_screen_routes_t>(page);
  ASSERT_NE(routes, nullptr);
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  ASSERT_TRUE(routes->city_centre(a, ax, ay) && routes->city_centre(b, bx, by));
  h.mouse_to(static_cast<float>(ax + bx) * 0.5f, static_cast<float>(ay + by) * 0.5f);
  h.run_frames(2);
  c_item_t* pointer = ui_pget(0);
  ASSERT_NE(pointer, nullptr);
  const host::frame_picture* p = picture();
  ASSERT_NE(p, nullptr);
  host::keep_on_failure keep(p, "routes_tooltip");
  // The tooltip box hangs at the pointer and names the arrow's cargo and cities.
  ui_view_t* tip = host::ui_find_view(pointer, 100);
  ASSERT_NE(tip, nullptr);
  auto tip_text = [&] {
    for (const host::view_info& v : host::ui_views(pointer))
      if (v.id == 100) return v.text;
    return std::string("<none>");
  };
  const std::string shown = tip_text();
  const std::string cities = std::string(e->cities[a].name) + " -> " + e->cities[b].name;
  EXPECT_NE(shown.find(cities), std::string::npos) << shown;
  EXPECT_LT(std::fabs(tip->rect.left - 14.0f - static_cast<float>(ax + bx) * 0.5f), 1.0f);
  EXPECT_TRUE(screens_test::laid_out_inside(pointer, 100, true));
  // Its box (the rendered items' bounds) shows the line in glyphs.
  ui_rect_t box{};
  ASSERT_TRUE(dynamic_cast<ui_text_t*>(tip) &&
              dynamic_cast<ui_text_t*>(tip)->buffer.get_bounds(box));
  EXPECT_TRUE(host::text_drawn(*p, box, shown));
  // Off the map the tooltip goes.
  h.mouse_to(795.0f, 300.0f);
  h.run_frames(2);
  EXPECT_EQ(tip_text(), "");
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

// The fuel dial of each make a career can give the player, its tank's litres as the make's engine
// has them: the truck writes its fuel as a share of the tank (per cent), so a full tank stands the
// needle at the dial's full mark, half a tank at its middle and an empty one at its empty mark,
// whatever the tank holds (the dial's range was once 500 and a full tank read a fifth).
struct fuel_dial_case {
  const char* make;
  float tank;  // litres
};

void PrintTo(const fuel_dial_case& c, std::ostream* out) {
  *out << c.make << ", " << c.tank << " l";
}

const std::vector<fuel_dial_case>& fuel_dial_cases() {
  static const std::vector<fuel_dial_case> cases = {{"basic", 400.0f}, {"hauler", 600.0f}};
  return cases;
}

class fuel_dial : public menu_session, public ::testing::WithParamInterface<fuel_dial_case> {
 protected:
  void SetUp() override {
    menu_session::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    // The free-mode career with the make asked for.
    h.write_data("/defs/scenarios/free_mode.def",
                 std::string("scenario {\n  name = Free mode\n  location = any\n  money = 100000\n"
                             "  prestige = 10\n  loan = 0\n  time_limit = 0\n  win = none\n"
                             "  truck = ") +
                     GetParam().make + "\n}\n");
    def_obj_t* context = context_def();
    ASSERT_NE(context, nullptr);
    context->set_value("scenario_def", "free_mode.def");
    context->set_value("player_name", "Filler");
    context->set_value("headq_name", "Tavenor");
    context->set_int("comp_color", 2);
    context->set_value("face_img_name", "face03");
    context->set_int("level", 1);
    context->set_value("load_game_name", "");
    h.exec("map tavenor");
    h.run_frames(3);
    ASSERT_EQ(bridge().mode, session_game);
    ASSERT_TRUE(session_util::run_out_start_up_hold(h, game_session::dt));
  }
  void TearDown() override {
    if (def_obj_t* context = context_def()) context->clear();
    menu_session::TearDown();
  }
};

TEST_P(fuel_dial, full_tank_reads_full_half_reads_half_and_empty_reads_empty) {
  auto* economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge().economy->object));
  ASSERT_NE(economy, nullptr);
  // The table holds every make a career can give the player.
  char list[1024] = {};
  economy->list_truck_makes(list, sizeof list);
  std::set<std::string> listed, tabled;
  for (const char* at = list; *at;) {
    const char* end = std::strchr(at, '|');
    listed.emplace(at, end ? static_cast<size_t>(end - at) : std::strlen(at));
    at = end ? end + 1 : at + std::strlen(at);
  }
  for (const fuel_dial_case& c : fuel_dial_cases()) tabled.insert(c.make);
  EXPECT_EQ(listed, tabled) << "a make without a row in the table";
  const company_t& company = economy->companies[0];
  ASSERT_TRUE(economy->trucks.valid(company.fleet[0]));
  ASSERT_STREQ(economy->trucks[company.fleet[0]].make, GetParam().make);

  c_item_t* avatar = bridge().avatar;
  auto* truck = avatar
                    ? neighbour_as<player_truck_services_t>(static_cast<entity_t*>(avatar->object))
                    : nullptr;
  ASSERT_NE(truck, nullptr);
  float tank = 0.0f, fuel = 0.0f;
  truck->get_fuel(tank, fuel);
  EXPECT_FLOAT_EQ(tank, GetParam().tank) << "litres";
  c_item_t* hud = window("game1", "hud");
  ASSERT_NE(hud, nullptr);
  auto* dial = dynamic_cast<ui_gauge_t*>(host::ui_find_view(hud, 100));
  ASSERT_NE(dial, nullptr);
  const struct {
    float fuel;        // per cent of the tank
    float dial_share;  // of the way from the empty mark to the full one
  } levels[] = {{100.0f, 1.0f}, {50.0f, 0.5f}, {0.0f, 0.0f}, {25.0f, 0.25f}};
  for (const auto& level : levels) {
    SCOPED_TRACE(testing::Message() << GetParam().make << ", fuel " << level.fuel << " %");
    truck->set_fuel(level.fuel);
    // Frames drawn until the needle, turning at 150 degrees a second, has come to rest.
    const host::frame_picture* p = nullptr;
    for (int i = 0; i < 100; ++i) {
      p = picture();
      ASSERT_NE(p, nullptr);
      if (i > 3 && dial->shown_angle == dial->target_angle()) break;
    }
    const float mark = dial->min + level.dial_share * (dial->max - dial->min);
    EXPECT_NEAR(dial->shown_angle, mark, 1.0f)
        << "degrees; the dial runs from " << dial->min << " (empty) to " << dial->max << " (full)";
    host::keep_on_failure keep(p, "fuel_dial");
    EXPECT_TRUE(needle_drawn(*p, hud, 100, 0xFFF0781Eu, 64));
  }
}

INSTANTIATE_TEST_SUITE_P(makes, fuel_dial, ::testing::ValuesIn(fuel_dial_cases()),
                         [](const auto& info) { return std::string(info.param.make); });

}  // namespace
}  // namespace screens_test
