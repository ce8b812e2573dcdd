// The new-game menu: the page fill from the definition folders, the choices, the name check and
// the start with the game-start context.
#include "screens/menu_newgame.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/def.h"
#include "screens/tests/screens_fixture.h"
#include "ui/ui.h"

namespace screens_test {
namespace {

// Drives the new-game page through its window handler and reads the outcome from the views, the
// handler's fields and the game-start context. Tests open the page with show_menu, since showing
// it is what fills the lists and draws the random choices, and then send events straight to
// handle() or click through frames. The dropdowns keep their options in inner lists, whose markup
// is compared with the fields that start_game writes into the context. Starting a game ends the
// menu session, so window and handler pointers must not be used after it.
class new_game : public menu_session {
 protected:
  // Gives null when the window does not open, so callers assert the result before using it. The
  // handler belongs to the window and is reached through it.
  ui_menu_newgame_t* show_menu() {
    c_item_t* w = open("menu", "newgame", 0, "/ui/mnewgame.esc");
    if (!w) return nullptr;
    ui_wshow(w, 0);
    return handler<ui_menu_newgame_t>(w);
  }
  static c_item_t* page() { return window("menu", "newgame"); }
  // Null when the view is missing and also when it is no dropdown, because a dynamic_cast of a
  // null pointer stays null.
  static ui_list_t* list_of(int dropdown) {
    auto* d = dynamic_cast<ui_dropdown_t*>(host::ui_find_view(page(), dropdown));
    return d ? d->list() : nullptr;
  }
  // A missing dropdown gives an empty vector just as an empty list does, so a comparison fails
  // cleanly where a null list would crash. The present field is set before get_item to ask for the
  // markup alone.
  static std::vector<std::string> markups(int dropdown) {
    std::vector<std::string> out;
    ui_list_t* l = list_of(dropdown);
    for (uint32_t i = 0; l && i < l->count(); ++i) {
      ui_list_item_t item;
      item.present = ui_item_zml;
      l->get_item(i, item);
      out.push_back(item.zml.text());
    }
    return out;
  }
  static std::string name_text() {
    auto* line = dynamic_cast<ui_inputline_t*>(host::ui_find_view(page(), 100));
    return line && line->text ? line->text : "<none>";
  }
  // Has no null check: the page must be open and view 100 must be its input line.
  static void type_name(const char* text) {
    dynamic_cast<ui_inputline_t*>(host::ui_find_view(page(), 100))->set_text(text, false);
  }
};

TEST_F(new_game, the_page_fills_from_the_definition_folders) {
  ui_menu_newgame_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(name_text(), "Player");
  EXPECT_EQ(menu->level, 1);
  EXPECT_FALSE(menu->mute_click);
  // The level buttons have the ids 180, 190 and 200 for levels 0 to 2, so level 1 must show as
  // button 190 pressed.
  auto* normal = dynamic_cast<ui_button_t*>(host::ui_find_view(page(), 190));
  ASSERT_NE(normal, nullptr);
  EXPECT_TRUE(normal->pressed);
  EXPECT_STREQ(menu->scenario, "free_mode.def");
  EXPECT_EQ(list_of(300)->selected, 1) << "free mode among the scenarios, by name";
  EXPECT_EQ(markups(150), (std::vector<std::string>{"ff009900", "ff00ccff", "ff3300ff", "ff6699cc",
                                                    "ffcc00cc", "ffff9966"}));
  EXPECT_EQ(markups(110).size(), 8u) << "one face per driver";
  EXPECT_EQ(markups(120).size(), 6u) << "free mode offers every city";
  EXPECT_NE(menu->headq[0], 0);
  EXPECT_EQ(list_of(110)->selected >= 0, true);
  // The face is drawn at random, so the field is checked against the item the list has selected,
  // not against a fixed face.
  EXPECT_EQ(markups(110)[static_cast<size_t>(list_of(110)->selected)], menu->face_img);
}

TEST_F(new_game, a_location_offers_its_cities_or_all_of_them) {
  h.write_data("/defs/cities/b_city.def", "city {\n  name = Beta\n}\n");
  h.write_data("/defs/cities/a_city.def", "city {\n  name = Alpha\n}\n");
  h.write_data("/defs/cities/nocity.def", "town {\n  name = Nowhere\n}\n");
  ui_menu_newgame_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  // The first location names b_city before a_city and still expects Alpha first, so the order does
  // not follow the key. In the second, nocity has a file but a town block in it and missing has no
  // file, so both drop out. In the third the two path-like entries are refused, which leaves one
  // Alpha although the first of them also points at a_city.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"b_city;a_city", {"Alpha", "Beta"}},
      {"a_city;nocity;missing", {"Alpha"}},
      {"../defs/cities/a_city;a_city;/x", {"Alpha"}},
  };
  for (const auto& [location, cities] : cases) {
    menu->fill_cities(location);
    EXPECT_EQ(markups(120), cities) << location;
  }
  EXPECT_TRUE(host::log_contains("is no plain name")) << "unsafe names are logged and skipped";
  // Eight are the six cities of the data tree plus Alpha and Beta; nocity does not count. The word
  // matches in either case, and a null location means the same as "any".
  for (const char* every : {"any", "ANY", static_cast<const char*>(nullptr)}) {
    menu->fill_cities(every);
    EXPECT_EQ(markups(120).size(), 8u) << (every ? every : "no location");
  }
  // The scenario's own key.
  h.write_data("/defs/scenarios/two.def",
               "scenario {\n  name = Two\n  location = a_city;b_city\n}\n");
  // two.def was written after the page had filled its scenario list, so its item is added by hand,
  // with the shown name as markup and the file name as text. The field and the list's selection
  // are set alike before scenario_changed refills the cities.
  std::snprintf(menu->scenario, sizeof menu->scenario, "%s", "two.def");
  ui_list_t* scenarios = list_of(300);
  ui_list_item_t item;
  item.zml.set("Two");
  item.text.set("two.def");
  item.present = ui_item_zml | ui_item_text;
  scenarios->select_item(scenarios->insert_item(item, scenarios->count()), false);
  menu->scenario_changed();
  EXPECT_EQ(markups(120), (std::vector<std::string>{"Alpha", "Beta"}));
}

// The headquarters list opens six rows at a time over fourteen cities: the chosen city shows with
// a full page, and the wheel over the list reaches every city, each of which can be chosen there.
TEST_F(new_game, the_headquarters_list_reaches_every_city) {
  // Eight files on top of the six cities of the data tree make the fourteen that the count below
  // expects. They must exist before show_menu fills the list.
  for (const char* extra : {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"})
    h.write_data(std::string("/defs/cities/") + extra + ".def",
                 std::string("city {\n  name = Extra ") + extra + "\n}\n");
  // The seed decides which headquarters is drawn, so the list can open at a different place in
  // each round.
  for (uint32_t seed : {2u, 5u, 9u}) {
    SCOPED_TRACE(seed);
    h.seed(seed);
    ui_menu_newgame_t* menu = show_menu();
    ASSERT_NE(menu, nullptr);
    h.run_frames(2);
    ui_list_t* list = list_of(120);
    ASSERT_NE(list, nullptr);
    const uint32_t count = list->count();
    ASSERT_EQ(count, 14u);
    ASSERT_TRUE(h.click_view("menu", "newgame", 120));  // the list opens
    h.run_frames(2);
    const uint32_t capacity = list->rows * list->columns;
    ASSERT_EQ(capacity, 6u);
    // A row's view has the id 100000 plus its item index, so 100007 is item 7. Other lists on the
    // page may use the same ids, hence the check that the row's grandparent is this list.
    auto shown = [&] {
      std::vector<uint32_t> items;
      for (const host::view_info& v : host::ui_views(page()))
        if (v.id >= 100000 && v.visible && v.view->parent_view() &&
            v.view->parent_view()->parent_view() == list)
          items.push_back(static_cast<uint32_t>(v.id - 100000));
      return items;
    };
    const std::vector<uint32_t> first = shown();
    EXPECT_EQ(first.size(), capacity) << "a full page";
    EXPECT_NE(std::find(first.begin(), first.end(), static_cast<uint32_t>(list->selected)),
              first.end());
    // The pointer over the list's rows: the wheel away from the player to the top, then back.
    ui_view_t* view = host::ui_find_view(page(), 121);
    // In view rectangles y grows upward, so subtracting from the top edge moves the pointer down
    // onto the rows.
    h.mouse_to((view->rect.left + view->rect.right) * 0.5f, view->rect.top - 30.0f);
    h.run_frames(1);
    std::vector<bool> seen(count, false);
    for (uint32_t i : shown()) seen[i] = true;
    // The items in view are noted after every notch, so a city that scrolling skips stays false in
    // seen. Further notches at the end of the list must leave top where it is.
    for (int n = 0; n < 10; ++n) {
      host::ui_post_wheel(1.0f);
      h.run_frames(1);
      for (uint32_t i : shown()) seen[i] = true;
    }
    EXPECT_EQ(list->top, 0);
    for (int n = 0; n < 10; ++n) {
      host::ui_post_wheel(-1.0f);
      h.run_frames(1);
      for (uint32_t i : shown()) seen[i] = true;
    }
    // The last full page starts at 14 - 6 = 8.
    EXPECT_EQ(list->top, static_cast<int32_t>(count - capacity));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(count));
    // A click on the last row chooses the last city.
    h.mouse_to((view->rect.left + view->rect.right) * 0.5f, view->rect.bottom + 12.0f);
    h.run_frames(1);
    h.click();
    h.run_frames(2);
    ui_list_item_t last;
    last.present = ui_item_zml;
    ASSERT_TRUE(list->get_item(count - 1, last));
    EXPECT_STREQ(menu->headq, last.zml.text());
    // Hiding the page lets the next round's show_menu show it afresh and draw again from the new
    // seed.
    ui_whide(page());
    h.run_frames(1);
  }
}

TEST_F(new_game, choices_are_kept_from_the_chosen_items) {
  ui_menu_newgame_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  ui_view_t* colours = host::ui_find_view(page(), 150);
  ui_list_t* colour_list = list_of(150);
  for (uint32_t i = 0; i < colour_list->count(); ++i) {
    ui_list_item_t item;
    item.present = ui_item_zml | ui_item_data;
    colour_list->get_item(i, item);
    // The choice is built by hand from the item's own markup, data and index and sent as event 20,
    // so the list need not be opened. It points into item's text, so item must outlive the call.
    ui_list_action_t chosen{item.zml.text(), "", item.data, i};
    menu->handle(colours, 20, &chosen);
    // This colour is the first in the list yet gives 3: comp_color is an index into
    // company_colours, not the row in the list.
    if (std::string(item.zml.text()) == "ff009900") {
      EXPECT_EQ(menu->comp_color, 3);
    }
    // The mask drops the alpha byte, so "ff009900" is compared as 009900.
    EXPECT_EQ(company_colours[menu->comp_color] & 0xFFFFFFu,
              std::stoul(item.zml.text(), nullptr, 16) & 0xFFFFFFu);
  }
  ui_list_action_t face{"x|y", "", 0, 0};
  menu->handle(host::ui_find_view(page(), 110), 20, &face);
  // The markup is kept whole here, bar included; it is cut only when the game starts.
  EXPECT_STREQ(menu->face_img, "x|y");
  ui_list_action_t city{"Ulverton", "", 0, 0};
  menu->handle(host::ui_find_view(page(), 120), 20, &city);
  EXPECT_STREQ(menu->headq, "Ulverton");
  for (const int level : {0, 1, 2}) {
    menu->handle(host::ui_find_view(page(), 180 + 10 * level), 2, nullptr);
    EXPECT_EQ(menu->level, level);
  }
  const std::string long_markup(300, 'm');
  ui_list_action_t too_long{long_markup.c_str(), "", 0, 0};
  menu->handle(host::ui_find_view(page(), 110), 20, &too_long);
  // The 300 characters are cut to 127, which leaves room for the terminating zero in a 128-byte
  // field.
  EXPECT_EQ(std::string(menu->face_img), std::string(127, 'm'));
}

TEST_F(new_game, a_bad_name_shows_the_error_and_keeps_the_page) {
  ui_menu_newgame_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  type_name("Bad/Name");
  // View 170 is the start button. Its click checks the name first, and the slash makes it stop
  // there and return false.
  EXPECT_FALSE(menu->handle(host::ui_find_view(page(), 170), 2, nullptr));
  c_item_t* box = window("dialog", "msgbox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(ui_wvisible(box));
  EXPECT_EQ(property(box, 100), "@@ui_error@@");
  EXPECT_EQ(property(box, 110), "@@ui_wrong_plr_character@@");
  EXPECT_EQ(property(box, 200, "look"), "message") << "look 4";
  EXPECT_TRUE(ui_wvisible(page()));
  EXPECT_EQ(bridge().mode, session_menu);
}

TEST_F(new_game, start_writes_the_context_in_order_and_opens_the_game) {
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  context->clear();
  // A load name left from before must not survive: the check below wants it emptied, so that the
  // new career does not carry an old save's path.
  context->set_value("load_game_name", "/saves/old.sav");
  ui_menu_newgame_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  // Only the part before the bar goes into the context, so "face03|extra" must arrive as "face03".
  std::snprintf(menu->face_img, sizeof menu->face_img, "%s", "face03|extra");
  menu->level = 2;
  menu->comp_color = 4;
  // Copied into a string because headq goes away with the menu handler inside start_game.
  const std::string city = menu->headq;
  menu->start_game();  // the menu session and its windows are gone after this
  context = context_def();
  ASSERT_NE(context, nullptr);
  EXPECT_STREQ(context->get_value("headq_name"), city.c_str());
  EXPECT_EQ(bridge().mode, session_game);
  EXPECT_STREQ(context->get_value("player_name"), "Player");
  EXPECT_STREQ(context->get_value("face_img_name"), "face03");
  EXPECT_STREQ(context->get_value("load_game_name"), "");
  EXPECT_EQ(context->get_int("comp_color"), 4);
  EXPECT_EQ(context->get_int("level"), 2);
  EXPECT_STREQ(context->get_value("scenario_def"), "free_mode.def");
}

TEST_F(new_game, start_from_the_button_leaves_the_menus_for_a_career) {
  ui_menu_newgame_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  h.run_frames(1);
  def_obj_t* context = context_def();
  ASSERT_NE(context, nullptr);
  context->clear();
  ASSERT_TRUE(h.click_view("menu", "newgame", 170));
  h.run_frames(3);
  EXPECT_EQ(bridge().mode, session_game);
  // The session loaded inside the frame of the click: its loading screen drew no frame into it.
  EXPECT_FALSE(host::log_contains("the previous frame was not ended"));
  EXPECT_FALSE(host::log_contains("gfx_end_frame without gfx_begin_frame"));
  context = context_def();
  std::vector<std::string> keys;
  // The keys are read by index, so the comparison checks their order as well as their names. The
  // context was cleared before the click, so a key left from earlier cannot hide a missing one.
  for (int i = 0; i < context->value_count(); ++i) keys.push_back(context->key_at(i));
  EXPECT_EQ(keys,
            (std::vector<std::string>{"player_name", "face_img_name", "headq_name",
                                      "load_game_name", "comp_color", "level", "scenario_def"}));
  EXPECT_STREQ(context->get_value("player_name"), "Player");
  EXPECT_EQ(context->get_int("level"), 1);
  EXPECT_TRUE(sounds("/music/Menu Theme.ogg").empty()) << "no menu music in the game";
  EXPECT_EQ(window("menu", "newgame"), nullptr);
}

TEST_F(new_game, escape_goes_back_and_a_seed_repeats_the_random_choices) {
  h.seed(5);
  ui_menu_newgame_t* menu = show_menu();
  ASSERT_NE(menu, nullptr);
  const std::string face = menu->face_img, city = menu->headq;
  const int colour = menu->comp_color;
  ui_key_param_t escape{1, 0, 0};
  // Event 8 is a key and scan code 1 is escape, here sent while the name line is the view.
  EXPECT_TRUE(menu->handle(host::ui_find_view(page(), 100), 8, &escape));
  EXPECT_TRUE(menu->switching);
  EXPECT_EQ(menu->fade_target, main_menu());
  // Sixty frames give the fade time to end; only then is the page hidden.
  h.run_frames(60);
  EXPECT_FALSE(ui_wvisible(page()));
  EXPECT_TRUE(shown("menu_bgr", "background")) << "a switch keeps the background";
  // Seeding again restarts the random sequence, and showing the page draws from it again. The
  // three values match only if the draws come in the same number and order as the first time.
  h.seed(5);
  ui_wshow(page(), 0);
  EXPECT_EQ(menu->face_img, face);
  EXPECT_EQ(menu->headq, city);
  EXPECT_EQ(menu->comp_color, colour);
}

}  // namespace
}  // namespace screens_test
