// The notebook's pages in a game session: the economy page's account, loan buttons, rows and
// quick help; the competition page's companies, result and panels; the routes page's city map,
// flags, listings and tooltips.
#include <string>
#include <tuple>

#include "frame/services/screens.h"
#include "screens/comps/bars.h"
#include "screens/notebook/competition_page.h"
#include "screens/notebook/economy_page.h"
#include "screens/notebook/routes_page.h"
#include "screens/tests/notebook_fixture.h"
#include "ui/ui.h"

namespace notebook_test {
namespace {

// Runs the notebook's economy, competition and routes pages inside a game session, and their
// calculations on their own in plain tests. The page tests write the economy's fields directly,
// have the handler redraw or act on them, and then read the window's views or the handler's own
// state. The fixtures build on the notebook session and open the notebook before they take a page
// and its handler. Companies, trucks, drivers and cities refer to each other by index, with -1 for
// none.
class economy_page : public notebook_session {
 protected:
  void SetUp() override {
    notebook_session::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check open()
    // would go on with null pointers.
    if (HasFatalFailure()) return;
    open();
    notebook->show_page(notebook_page_economy);
    page_window = page(notebook_page_economy);
    handler = page_handler<ui_screen_economy_t>(notebook_page_economy);
    ASSERT_NE(handler, nullptr);
  }
  // The event goes straight to the handler and arrives even when the button is inactive, so the
  // handler's own conditions are what the cases test.
  void click(int id) {
    with_window_view(page_window, id, [&](ui_view_t& v) { handler->handle(&v, 2, nullptr); });
  }
  c_item_t* page_window = nullptr;
  ui_screen_economy_t* handler = nullptr;
};

TEST_F(economy_page, repay_and_borrow_move_the_loan_and_check_their_own_conditions) {
  company_t& player = economy->companies[0];
  player.prestige = 0.0f;  // limit 100,000
  const int32_t limit = economy->get_loan_limit(&player);
  ASSERT_EQ(limit, 100000);
  struct case_t {
    const char* what;
    int32_t money, loan;
    int button;
    int32_t money_after, loan_after;
    bool repay_active, borrow_active;
  };
  // The step is 10,000 or whatever is left: at a loan of 95,000 only 5,000 fits under the limit,
  // and a loan of 4,000 is paid off with 4,000. In the last case the money ends at 10,100 against
  // a loan of 10,000, and repaying stays off because that is not above 11,000.
  const case_t cases[] = {
      {"a loan below the step is repaid whole", 50000, 4000, economy_repay_button, 46000, 0, false,
       true},
      {"money of exactly 11,000 repays nothing", 11000, 20000, economy_repay_button, 11000, 20000,
       false, true},
      {"borrowing stops at the limit", 0, 95000, economy_borrow_button, 5000, 100000, false, false},
      {"at the limit borrowing does nothing", 0, 100000, economy_borrow_button, 0, 100000, false,
       false},
      {"a full step is borrowed below the limit", 100, 0, economy_borrow_button, 10100, 10000,
       false, true},
  };
  for (const case_t& c : cases) {
    // Both values are set anew for each case, so no case depends on the one before. The button
    // states read below are those left by the handler after the click.
    player.money = c.money;
    player.loan = c.loan;
    click(c.button);
    EXPECT_EQ(player.money, c.money_after) << c.what;
    EXPECT_EQ(player.loan, c.loan_after) << c.what;
    EXPECT_EQ(view_active(page_window, economy_repay_button), c.repay_active) << c.what;
    EXPECT_EQ(view_active(page_window, economy_borrow_button), c.borrow_active) << c.what;
  }
}

TEST_F(economy_page, the_player_rating_is_stored_again_and_fills_the_performance_bar) {
  company_t& player = economy->companies[0];
  const int32_t t = player.fleet[0];
  ASSERT_TRUE(economy->trucks.valid(t));
  player.prestige = 50.0f;
  // A rating of -1 is below the 35 expected at least, so a refresh that stored nothing would be
  // noticed.
  economy->trucks[t].rating = -1.0f;
  handler->refresh_economy_page();
  const float expected = economy_player_rating(*economy, economy->trucks[t], 50);
  EXPECT_FLOAT_EQ(economy->trucks[t].rating, expected);
  EXPECT_GE(expected, 35.0f);
  EXPECT_EQ(property(page_window, 111), std::string(player.name));

  // Slot 1 with a hired driver's stored rating: 65 fills the bar, 30 leaves it empty.
  int32_t hired = -1;
  // Takes the first driver whose truck is valid and is not the player's; the hired < 0 condition
  // ends the loop there.
  for (int32_t d = 0; d < economy->drivers.count && hired < 0; ++d)
    if (economy->trucks.valid(economy->drivers[d].truck) && economy->drivers[d].truck != t)
      hired = d;
  ASSERT_GE(hired, 0);
  const int32_t truck = economy->drivers[hired].truck;
  // The row needs both links: the fleet slot leads to the truck, and the truck's owner leads to
  // the driver whose name is shown.
  economy->trucks[truck].owner = hired;
  player.fleet[1] = truck;
  // 100 is there to show that the fill stops at 1 above the upper end.
  for (const auto& [rating, fill] : {std::pair{65.0f, 1.0f}, {30.0f, 0.0f}, {100.0f, 1.0f}})
    EXPECT_FLOAT_EQ(economy_performance(rating), fill) << rating;
  economy->trucks[truck].rating = 47.5f;
  handler->refresh_economy_page();
  EXPECT_FLOAT_EQ(economy->trucks[truck].rating, 47.5f) << "a hired driver's rating is kept";
  char name[128] = {};
  economy->get_driver_string(economy->drivers[hired].name, "name", name, sizeof name);
  // The views of a row are numbered 100 * (slot + 1) + field, so 211 is the name in slot 1 and 311
  // the name in slot 2.
  EXPECT_EQ(property(page_window, 211), std::string(name));
  // A truck without a driver, and an empty slot: the name column says which, the figures blank.
  economy->trucks[truck].owner = -1;
  handler->refresh_economy_page();
  EXPECT_EQ(property(page_window, 211), "@@nb_no_driver@@");
  player.fleet[1] = -1;
  handler->refresh_economy_page();
  // The first empty slot's row says where a truck is bought; the later ones only that none is.
  EXPECT_EQ(property(page_window, 211),
            "@@nb_no_truck@@<br><font @@__fnt_sml@@><color value=FFC0C0C0>@@nb_no_truck_where@@"
            "</color></font>");
  EXPECT_EQ(property(page_window, 311), "@@nb_no_truck@@");
  // Blank text fields hold one space, not an empty string.
  for (int field : {215, 220, 225}) EXPECT_EQ(property(page_window, field), " ") << field;
  EXPECT_EQ(property(page_window, 230), "0");
}

TEST(economy_quick_help, ids_map_to_their_keys_and_rows_to_player_or_hired_variants) {
  // Row 0 is the player's and gets the keys ending in 0; the other rows share those ending in 1,
  // so 805, field 5 of slot 7, still gives truck_pic1. Ids without a help text, such as 112, and
  // ids outside the rows give a single space.
  const std::pair<int, const char*> cases[] = {
      {10, "@@qh_total_job_income@@"},
      {45, "@@qh_net_week_income@@"},
      {1000, "@@qh_repay_10000@@"},
      {1100, "@@qh_loan_10000@@"},
      {-1, " "},
      {115, "@@qh_jobcount0@@"},
      {215, "@@qh_jobcount1@@"},
      {805, "@@qh_truck_pic1@@"},
      {130, "@@qh_driverprestige0@@"},
      {112, " "},
      {2000, " "},
  };
  for (const auto& [id, key] : cases) {
    char text[64];
    EXPECT_STREQ(economy_quick_help_text(id, text, sizeof text), key) << id;
  }
}

// Unlike the economy fixture this one does not call show_page, so a test can look at the page's
// views before it is first shown.
class competition_page : public notebook_session {
 protected:
  void SetUp() override {
    notebook_session::SetUp();
    if (HasFatalFailure()) return;
    open();
    page_window = page(notebook_page_competition);
    handler = page_handler<ui_screen_competition_t>(notebook_page_competition);
    ASSERT_NE(handler, nullptr);
  }
  c_item_t* page_window = nullptr;
  ui_screen_competition_t* handler = nullptr;
};

TEST_F(competition_page, companies_names_trucks_and_the_results_of_the_contest) {
  // The name has sixteen letters so that the page must shorten it: view 10 shows the first nine.
  std::snprintf(economy->companies[0].name, sizeof economy->companies[0].name, "%s",
                "Abcdefghijklmnop");
  company_t& opponent = economy->companies[2];
  for (int32_t& slot : opponent.fleet) slot = -1;
  // Three trucks with gaps between them: the count must pass over the empty slots 1, 2 and 4, and
  // it leaves out slot 0, which gives 2.
  opponent.fleet[0] = 0;
  opponent.fleet[3] = 1;
  opponent.fleet[5] = 2;
  // Without a truck in slot 0 company 1 has no boss to picture, and without headquarters its view
  // 205 falls back to the n/a text.
  economy->companies[1].fleet[0] = -1;
  economy->companies[1].headquarters = -1;
  struct case_t {
    int32_t result, reason;
    bool panel;
    const char* title;
    const char* text;
  };
  // The panel appears for a result other than 0. A lost contest takes its text from the reason,
  // and reason 3 names opponent 2, so the reason is not the opponent's number.
  const case_t cases[] = {
      {0, -1, false, nullptr, nullptr},
      {-1, 3, true, "@@ui_game_over@@", "@@ui_opponent@@ 2 @@ui_has_won_the_contest@@"},
      {-1, 1, true, "@@ui_game_over@@", "@@ui_time_limit_hit@@"},
      {-1, 5, true, "@@ui_game_over@@", "@@ui_wrong_delivery@@"},
      {1, 0, true, "@@ui_congratulations@@", "@@ui_you_have_won_the_contest@@"},
  };
  for (const case_t& c : cases) {
    economy->game_result = c.result;
    economy->game_over_reason = c.reason;
    notebook->show_page(notebook_page_competition);
    // The result fields were changed behind the page's back, so it is filled again before its
    // views are read.
    handler->fill_competition_page();
    EXPECT_EQ(view_visible(page_window, 1), c.panel) << c.reason;
    if (c.title) {
      EXPECT_EQ(property(page_window, 6), c.title);
      EXPECT_EQ(property(page_window, 7), c.text);
    }
  }
  EXPECT_EQ(property(page_window, 10), "Abcdefghi");
  EXPECT_EQ(property(page_window, 320), "2") << "slot 0 is the boss's own truck";
  EXPECT_EQ(property(page_window, 200, "text"), "") << "no boss, no portrait";
  EXPECT_EQ(property(page_window, 205), "@@ui_na@@");
}

TEST_F(competition_page, the_panels_start_hidden_and_follow_their_check_buttons) {
  for (int panel : {259, 359, 459}) EXPECT_FALSE(view_visible(page_window, panel)) << panel;
  notebook->show_page(notebook_page_competition);
  h.run_frames(1);
  // The check button's id is one below that of its panel: 358 drives 359. The first click shows
  // the panel, the second hides it, and the panel of another company must not move.
  auto* check = view<ui_button_t>(page_window, 358);
  ASSERT_NE(check, nullptr);
  check->click();
  EXPECT_TRUE(view_visible(page_window, 359));
  EXPECT_FALSE(view_visible(page_window, 259));
  check->click();
  EXPECT_FALSE(view_visible(page_window, 359));
}

class routes_page : public notebook_session {
 protected:
  void SetUp() override {
    notebook_session::SetUp();
    if (HasFatalFailure()) return;
    open();
    page_window = page(notebook_page_routes);
    handler = page_handler<ui_screen_routes_t>(notebook_page_routes);
    ASSERT_NE(handler, nullptr);
    // The tests read the city buttons and flag positions without running more frames, so nothing
    // may be left to build after the one frame in open().
    ASSERT_FALSE(handler->build_pending);
  }
  // Each view that was acquired is released again, hidden or not, and its visible flag is read
  // before that. A row that gives no view is neither counted nor released.
  int shown_rows() const {
    int n = 0;
    for (c_item_t* row : handler->rows) {
      ui_view_t* v = acquire_view(row);
      if (v && v->visible) ++n;
      if (v) release_view(row);
    }
    return n;
  }
  c_item_t* page_window = nullptr;
  ui_screen_routes_t* handler = nullptr;
};

TEST_F(routes_page, city_buttons_sit_on_the_map_grid_and_flags_by_their_valign) {
  ASSERT_EQ(handler->city_buttons.size(), static_cast<size_t>(economy->cities.count));
  ui_rect_t map{};
  with_window_view(page_window, routes_map_picture, [&](ui_view_t& v) { map = v.rect; });
  for (int32_t i = 0; i < economy->cities.count; ++i) {
    int32_t posx = 0, posy = 0;
    economy->get_city_int(economy->cities[i].def_name, "posx", &posx);
    economy->get_city_int(economy->cities[i].def_name, "posy", &posy);
    // The grid runs from 0 to 511 across and 0 to 255 down, so dividing by 511 and 255 puts the
    // last column and row on the picture's edges. posy counts down from the top while view y grows
    // upward, hence the subtraction below.
    const float x = map.left + static_cast<float>(posx) * (map.right - map.left) / 511.0f;
    const float y = map.top - static_cast<float>(posy) * (map.top - map.bottom) / 255.0f;
    char valign[17] = {};
    economy->get_city_string(economy->cities[i].def_name, "valign", valign, sizeof valign);
    const flag_position_t& flag = handler->flag_positions[static_cast<size_t>(i)];
    ASSERT_TRUE(flag.set);
    EXPECT_FLOAT_EQ(flag.x, x - 16.0f) << i;
    // Flags are placed from the top of a screen 768 high, so y is turned over. With y = 400 a city
    // whose valign starts with t has its flag at 368, and another city has it 40 higher, at 328.
    EXPECT_FLOAT_EQ(flag.y, 768.0f - y - (valign[0] == 't' ? 0.0f : 40.0f)) << i;
    int32_t cx = 0, cy = 0;
    EXPECT_TRUE(handler->city_centre(i, cx, cy));
    EXPECT_NE(view<ui_view_t>(page_window, routes_first_city + i), nullptr);
  }
}

TEST(routes_grid, the_grid_corners_are_the_map_pictures_corners) {
  // The picture is 512 by 256: column 511 must land on 10 + 512 = 522 and row 255 on 560 - 256 =
  // 304.
  const ui_rect_t map{10.0f, 522.0f, 560.0f, 304.0f};
  for (const auto& [posx, posy, x, y] :
       {std::tuple{0, 0, 10.0f, 560.0f}, std::tuple{511, 255, 522.0f, 304.0f}}) {
    const routes_point_t at = routes_city_point(map, posx, posy);
    EXPECT_FLOAT_EQ(at.x, x);
    EXPECT_FLOAT_EQ(at.y, y);
  }
}

TEST(routes_bars, widths_against_the_best_without_dividing_by_zero) {
  // 100 of 300 is 6.67 of the full width of 20 and gives 7, so the width is rounded and not cut
  // off.
  EXPECT_EQ(routes_bar_width(100, 300), 7);
  EXPECT_EQ(routes_bar_width(300, 300), 20);
  EXPECT_EQ(routes_bar_width(0, 300), 0);
  EXPECT_EQ(routes_bar_width(50, 0), 0);
}

TEST_F(routes_page, listings_grow_the_rows_by_sixteen_and_reuse_them) {
  ASSERT_GT(economy->jobs.count, 0);
  ASSERT_GE(economy->cities.count, 2);
  // Seventeen jobs from city 0, then two to city 1 from city 0.
  const int32_t kept = economy->jobs.count;
  const job_t first = economy->jobs[0];
  const int32_t from = economy->get_job_source_city(0);
  const int32_t to = economy->get_job_destination_city(0);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  for (int32_t j = 0; j < kept; ++j) economy->jobs[j].cargo = -2;  // no cargo listing
  (void)first;
  int32_t listed = 0;
  // The expected number of rows is counted from the economy itself, apart from the handler's own
  // listing.
  for (int32_t j = 0; j < kept; ++j) listed += economy->get_job_source_city(j) == from ? 1 : 0;
  handler->tab = 0;
  handler->select_city(from);
  EXPECT_EQ(shown_rows(), listed);
  // The capacity is the number of rows rounded up to a multiple of 16: 16 rows need 16, 17 need
  // 32.
  EXPECT_EQ(handler->row_capacity, (listed + 15) / 16 * 16);
  // A copy of the row pointers: hiding must keep the rows, so listing the same city again has to
  // find the same items in the same order.
  const std::vector<c_item_t*> made = handler->rows;
  handler->hide_listing();
  EXPECT_EQ(shown_rows(), 0);
  handler->select_city(from);
  EXPECT_EQ(handler->rows, made) << "the arrows are reused";
  EXPECT_EQ(handler->selected_city, from);
  EXPECT_EQ(handler->selected_cargo, -1);

  // The map tooltip lists the arrows under the pointer, or is empty where none lies.
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  // Job 0 starts in the selected city, so the point halfway between the two city centres lies on
  // its arrow.
  ASSERT_TRUE(handler->city_centre(from, ax, ay));
  ASSERT_TRUE(handler->city_centre(economy->get_job_destination_city(0), bx, by));
  handler->map_tooltip((ax + bx) / 2, (ay + by) / 2);
  // The tooltip's text is set on view 100 of the pointer's window, so that is where it is read.
  c_item_t* pointer = ui_pget(0);
  ASSERT_NE(pointer, nullptr);
  EXPECT_NE(property(pointer, 100, "text").find(" -> "), std::string::npos);
  handler->map_tooltip(-500, -500);
  EXPECT_EQ(property(pointer, 100, "text"), "");
}

TEST_F(routes_page, seventeen_jobs_grow_the_rows_to_thirty_two_and_two_hide_thirty) {
  ASSERT_GE(economy->cities.count, 2);
  int32_t a = 0, b = 1;
  // Rows are filled in order from 0, and the seventeenth passes the first sixteen and makes the
  // table grow to 32. The fifteen rows beyond it are made but unused, so hide_rows_from must hide
  // them.
  for (int n = 0; n < 17; ++n) ASSERT_TRUE(handler->fill_row(n, a, b, 0));
  handler->hide_rows_from(17);
  EXPECT_EQ(handler->row_capacity, 32);
  EXPECT_EQ(shown_rows(), 17);
  const std::vector<c_item_t*> made = handler->rows;
  for (int n = 0; n < 2; ++n) ASSERT_TRUE(handler->fill_row(n, b, a, 0));
  // A shorter listing overwrites rows 0 and 1 and hides the other thirty; the table does not
  // shrink, and its items stay the same.
  handler->hide_rows_from(2);
  EXPECT_EQ(shown_rows(), 2);
  EXPECT_EQ(handler->rows, made);
  EXPECT_EQ(handler->rows.size(), 32u);
}

TEST_F(routes_page, flags_of_dominated_cities_and_the_cargo_list_of_flagged_cargos) {
  // No city has a master now, so the buffer holds the flag of city 0 alone and its items can be
  // counted.
  for (int32_t i = 0; i < economy->cities.count; ++i) economy->cities[i].master = -1;
  economy->cities[0].master = 1;
  economy->cities[0].best_distance = 300;
  economy->cities[0].week_distance[0] = 100;
  handler->draw_flags(*economy);
  ASSERT_NE(handler->flags_buffer, nullptr);
  EXPECT_GT(handler->flags_buffer->count(), 0);
  float widths[4] = {};
  int images = 0;
  for (int k = 0; k < handler->flags_buffer->count(); ++k) {
    const zml_item_t& item = handler->flags_buffer->items()[k];
    // Images have the id -1. The first is the flag and the next four are its bars, so bar k is
    // image k + 1.
    if (item.id != -1) continue;
    if (images >= 1 && images <= 4) widths[images - 1] = item.width;
    ++images;
  }
  EXPECT_EQ(images, 5) << "one flag and four bars";
  EXPECT_FLOAT_EQ(widths[0], 7.0f);
  EXPECT_FLOAT_EQ(widths[1], 20.0f);

  // Every city dominated and many more flags than the buffer takes: filled while it has room.
  host::log_clear();
  for (int round = 0; round < 40; ++round) handler->draw_flags(*economy);
  for (int32_t i = 0; i < economy->cities.count; ++i) economy->cities[i].master = 0;
  // Lets the draw below log the full buffer even if an earlier draw has already done so.
  handler->flags_overflow_logged = false;
  zml_buffer_t* small = handler->flags_buffer;
  // There is room for seven items at most. The first city's flag and bars take five, the next
  // city's five no longer fit, and none of them is added, so the count stays at 5. The handler's
  // own buffer is kept in small and put back after this one is deleted.
  handler->flags_buffer = new zml_buffer_t(sizeof(zml_item_t) * 7);
  handler->draw_flags(*economy);
  EXPECT_EQ(handler->flags_buffer->count(), 5);
  EXPECT_TRUE(host::log_contains("<routes> the flags' buffer is full"));
  delete handler->flags_buffer;
  handler->flags_buffer = small;

  int flagged = 0;
  // Counts the cargos with the accepted flag; the list must hold as many items as that, not one
  // for each cargo.
  for (int32_t c = 0; c < economy->cargos.count; ++c)
    flagged += (economy->cargos[c].flags & cargo_accepted) ? 1 : 0;
  auto* list = view<ui_list_t>(page_window, routes_cargo_list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(static_cast<int>(list->count()), flagged);
}

}  // namespace
}  // namespace notebook_test
