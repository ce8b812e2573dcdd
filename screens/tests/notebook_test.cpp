// The notebook in a game session: taking over from the game and giving it back, the notebook key
// and Escape, the page switch, the dealer station and the fleet's truck buttons.
#include <string>

#include "frame/services/screens.h"
#include "road/game_ctrl/game_ctrl.h"
#include "screens/comps/truck_views.h"
#include "screens/menu_handler.h"
#include "screens/tests/notebook_fixture.h"

namespace notebook_test {
namespace {

constexpr const char* notebook_music = "/music/Notebook Theme.ogg";

TEST_F(notebook_session, opening_pauses_the_world_plays_its_music_and_shows_the_routes_page) {
  ASSERT_FALSE(ui_wvisible(window));
  // Stops the test at a missing page, since the visibility checks below use each of these windows.
  for (int n = 0; n < notebook_pages; ++n) ASSERT_NE(page(n), nullptr) << notebook_page_name(n);
  // Counted before opening, so clicks already in the sound list do not spoil the comparison after
  // it.
  const int clicks_before = playing("/sounds/ui/click.ogg");
  open();
  EXPECT_TRUE(ui_wvisible(window));
  EXPECT_EQ(notebook->current_page, notebook_page_routes);
  EXPECT_TRUE(ui_wvisible(page(notebook_page_routes)));
  // Starts at 1 because the routes page is index 0 and must be the single visible page.
  for (int n = 1; n < notebook_pages; ++n) EXPECT_FALSE(ui_wvisible(page(n))) << n;
  EXPECT_EQ(playing("/sounds/ui/click.ogg"), clicks_before) << "the first page opens silently";

  EXPECT_TRUE(world()->is_paused());
  EXPECT_FALSE(world()->draw_enabled);
  EXPECT_FALSE(world()->pausing_allowed);
  // With pausing_allowed off this resume must have no effect, so the world is still paused on the
  // next check.
  world()->set_paused(false, false);
  EXPECT_TRUE(world()->is_paused()) << "nobody resumes the world under the notebook";

  const host::snd_sound_view* music = nullptr;
  const auto sounds = host::snd_sounds();
  // Bound by reference because music keeps the address of the element; a copy in the loop variable
  // would leave it dangling after the loop.
  for (const host::snd_sound_view& s : sounds)
    if (s.path == notebook_music) music = &s;
  ASSERT_NE(music, nullptr);
  EXPECT_TRUE(music->playing);
  EXPECT_EQ(music->flags, 14);
  EXPECT_EQ(music->tag, 20);
  // The notebook's music carries tag 20, which becomes the current tag while tag 10 is disabled.
  // The hide test expects tag 10 to be current again.
  EXPECT_EQ(host::snd_state().current_tag, 20);
  EXPECT_FALSE(host::snd_tag_enabled(10));
  const char* esc = eng::bind_get("esc");
  EXPECT_TRUE(esc == nullptr || std::string(esc) != "game_menu") << "the game menu key is free";
  EXPECT_EQ(notebook->notebook_key, scan_n);
}

TEST_F(notebook_session, hiding_gives_the_game_back_and_it_reopens_on_the_last_page) {
  // Set before the call to set_paused, because the pause state does not change while pausing is
  // disallowed, as the opening test shows for a resume.
  world()->pausing_allowed = 1;
  world()->set_paused(true, false);  // paused before the notebook opened
  open();
  // Gives the dealer a value other than -1, so the check after hiding proves a reset and not just
  // an untouched default.
  notebook->set_dealer(3);
  // show_page returns the page that was shown before the call, hence routes although economy is
  // now current.
  EXPECT_EQ(notebook->show_page(notebook_page_economy), notebook_page_routes);
  economy->companies[0].money = 12345;
  ui_whide(window);
  h.run_frames(1);

  // The world runs after hiding even though it was paused before the notebook opened: the earlier
  // pause is not restored.
  EXPECT_FALSE(world()->is_paused());
  EXPECT_TRUE(world()->draw_enabled);
  EXPECT_TRUE(world()->pausing_allowed);
  ASSERT_NE(eng::bind_get("esc"), nullptr);
  EXPECT_STREQ(eng::bind_get("esc"), "game_menu");
  EXPECT_EQ(notebook->dealer, -1);
  EXPECT_EQ(playing(notebook_music), 0);
  EXPECT_EQ(menu_music_sound(), nullptr);
  EXPECT_EQ(host::snd_state().current_tag, 10);
  EXPECT_FALSE(ui_wvisible(page(notebook_page_economy)));
  // Looks for just the leading digits of 12345, so the check holds whether or not the HUD puts a
  // separator between the digit groups.
  EXPECT_NE(h.view_text("game3", "mainhud", 110).find("12"), std::string::npos)
      << "the money on the main HUD was written again";

  open();
  EXPECT_EQ(notebook->current_page, notebook_page_economy);
  EXPECT_TRUE(ui_wvisible(page(notebook_page_economy)));
  EXPECT_FALSE(ui_wvisible(page(notebook_page_routes)));
}

// A session that ends with the notebook open removes its windows one by one, the shown page before
// the notebook: the notebook's hide then finds its page gone and leaves it be, instead of hiding
// a window that is no longer open.
TEST_F(notebook_session, a_session_ending_with_the_notebook_open_hides_no_window_that_is_gone) {
  open();
  ASSERT_TRUE(ui_wvisible(page(notebook_page_routes)));
  // Drops the messages of the opening, so the loop below judges only what ending the session logs.
  host::log_clear();
  ASSERT_EQ(eng::cmd_execute("menu"), 1);
  h.run_frames(1);
  for (const host::log_line& line : host::log_lines())
    EXPECT_EQ(line.text.find("is no open window"), std::string::npos) << line.text;
}

TEST_F(notebook_session,
       the_notebook_key_closes_only_after_its_first_release_and_escape_on_release) {
  struct case_t {
    const char* what;
    // Each event is a scan code and whether the key goes down (true) or up (false), in the order
    // sent.
    std::vector<std::pair<int, bool>> keys;
    bool open_after;
  };
  // Closing with the notebook key needs three events after opening: up to arm, down, up. Two
  // releases in a row arm and then find no press, so the notebook stays open. Escape needs no
  // arming; its own release is enough.
  const case_t cases[] = {
      {"the release of the opening press only arms", {{scan_n, false}}, true},
      {"a press and release after the arming release closes",
       {{scan_n, false}, {scan_n, true}, {scan_n, false}},
       false},
      {"a release without a press in between does not close",
       {{scan_n, false}, {scan_n, false}},
       true},
      {"Escape going down does nothing", {{scan_escape, true}}, true},
      {"Escape closes on release", {{scan_escape, true}, {scan_escape, false}}, false},
  };
  for (const case_t& c : cases) {
    // Every case opens the notebook anew, so the arming must start over each time; an armed state
    // left from the case before would close it in the first row.
    open();
    ASSERT_TRUE(ui_wvisible(window)) << c.what;
    for (const auto& [scan, down] : c.keys) {
      h.key(scan, down);
      // One frame per event, so a press and its release are not delivered together.
      h.run_frames(1);
    }
    EXPECT_EQ(ui_wvisible(window), c.open_after) << c.what;
    // Closes what the case left open, otherwise the next open() would not be a fresh opening.
    if (ui_wvisible(window)) ui_whide(window);
    h.run_frames(1);
  }
}

TEST_F(notebook_session, show_page_keeps_the_shown_page_and_refuses_pages_outside_the_tabs) {
  open();
  // Asking for the page already shown must not hide it as the outgoing page.
  EXPECT_EQ(notebook->show_page(notebook_page_routes), notebook_page_routes);
  EXPECT_TRUE(ui_wvisible(page(notebook_page_routes)));
  host::log_clear();
  for (int bad : {-1, 5, 100}) {
    // A refused index returns the page still shown, so the caller sees the same value as for a
    // request that changes nothing.
    EXPECT_EQ(notebook->show_page(bad), notebook_page_routes);
    EXPECT_EQ(notebook->current_page, notebook_page_routes);
  }
  EXPECT_TRUE(host::log_contains("<notebook> no page 5"));
  EXPECT_EQ(notebook->show_page(notebook_page_competition), notebook_page_routes);
  EXPECT_FALSE(ui_wvisible(page(notebook_page_routes)));
  EXPECT_TRUE(ui_wvisible(page(notebook_page_competition)));

  // The tabs switch too; the close button hides the notebook.
  ASSERT_TRUE(h.click_view("menu", "notebook", notebook_first_tab + notebook_page_trucks));
  h.run_frames(1);
  EXPECT_EQ(notebook->current_page, notebook_page_trucks);
  ASSERT_TRUE(h.click_view("menu", "notebook", notebook_close_button));
  h.run_frames(1);
  EXPECT_FALSE(ui_wvisible(window));
}

TEST_F(notebook_session, the_selected_slot_is_shared_through_the_session_window) {
  EXPECT_EQ(notebook_get_selected(), -1);
  // Written through the free function and read back through both the window's handler and the free
  // function, which must agree on one value.
  notebook_set_selected(4);
  EXPECT_EQ(notebook->get_selected(), 4);
  EXPECT_EQ(notebook_get_selected(), 4);
}

TEST_F(notebook_session, a_dealer_station_opens_the_trucks_page_with_the_dealer) {
  // The dynamic_cast gives null if the bridge's control object is of another class, and the assert
  // then ends the test before the call.
  auto* ctrl =
      dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
  ASSERT_NE(ctrl, nullptr);
  // There is no open() before this: the call itself has to show the notebook and pick the page.
  ctrl->show_notebook_at_dealer(4);
  h.run_frames(1);
  EXPECT_TRUE(ui_wvisible(window));
  EXPECT_EQ(notebook->current_page, notebook_page_trucks);
  EXPECT_TRUE(ui_wvisible(page(notebook_page_trucks)));
  EXPECT_EQ(notebook->dealer, 4);
  // The trucks tab is lit, not the routes tab of the first show.
  for (int tab = 0; tab < notebook_pages; ++tab) {
    // Stays false if the tab's view is not found, so a missing trucks tab fails the comparison
    // below.
    bool pressed = false;
    with_window_view(window, notebook_first_tab + tab,
                     [&](ui_view_t& v) { pressed = dynamic_cast<ui_button_t&>(v).pressed != 0; });
    EXPECT_EQ(pressed, tab == notebook_page_trucks) << "tab " << tab;
  }
}

// Opponent 2 reaches the money goal: the economy shows the notebook and its handler shows page 3
// with the opponent's win.
TEST_F(notebook_session, a_money_goal_reached_by_opponent_2_opens_the_competition_page) {
  // The number in the text is one less than the argument: 3 is reported as opponent 2.
  economy->game_over_lost(3, true);
  h.run_frames(1);
  EXPECT_TRUE(ui_wvisible(window));
  EXPECT_EQ(notebook->current_page, notebook_page_competition);
  EXPECT_TRUE(ui_wvisible(page(notebook_page_competition)));
  EXPECT_FALSE(ui_wvisible(page(notebook_page_routes)));
  EXPECT_EQ(property(page(notebook_page_competition), 7),
            "@@ui_opponent@@ 2 @@ui_has_won_the_contest@@");
}

TEST_F(notebook_session, fleet_buttons_take_the_slots_trucks_and_leave_empty_slots_alone) {
  c_item_t* routes = page(notebook_page_routes);
  auto* base = page_handler<notebook_screen_t>(notebook_page_routes);
  ASSERT_NE(base, nullptr);
  ASSERT_GE(economy->trucks.count, 2);
  company_t& player = economy->companies[0];
  // -1 marks an empty slot. Clearing all of them leaves only the two trucks assigned below.
  for (int32_t& slot : player.fleet) slot = -1;
  // A slot's button id is the first id plus the slot: with first id 40, slot 0 colours button 40
  // and slot 2 colours button 42, while empty slot 1 belongs to button 41.
  player.fleet[0] = 0;
  player.fleet[2] = 1;
  economy->trucks[0].color = 0x112233;
  economy->trucks[1].color = 0x445566;
  auto* empty = view<ui_truckbutton_t>(routes, 41);
  ASSERT_NE(empty, nullptr);
  // A recognisable colour to be left alone. The button stores it with the top byte set, so
  // 0x00ABCDEF reads back as 0xFFABCDEF.
  empty->set_color(0x00ABCDEF);
  base->fill_fleet_buttons(40);
  auto colour = [&](int id) {
    auto* button = view<ui_truckbutton_t>(routes, id);
    // A missing button reads as 0, which cannot match the expected colours because their top byte
    // is 0xFF.
    return button ? button->truck_color : 0u;
  };
  EXPECT_EQ(colour(40), 0xFF112233u);
  EXPECT_EQ(colour(42), 0xFF445566u);
  EXPECT_EQ(colour(41), 0xFFABCDEFu) << "an empty slot leaves its button";
}

}  // namespace
}  // namespace notebook_test
