// The competition page.
#include "screens/notebook/competition_page.h"

#include <cstdio>

#include "frame/shell.h"

namespace {

constexpr int player_name_view = 10;
constexpr int difficulty_view = 5;
constexpr int result_panel = 1;
constexpr int result_title = 6;
constexpr int result_text = 7;
constexpr int player_name_letters = 9;
constexpr int first_check = 258;
constexpr int panels = 3;
// game_over_reason of a lost contest: 2 to 4 an opponent (index + 1) won; 1 the time limit ran
// out; 5 a delivery went to the wrong place.
constexpr int32_t reason_time_limit = 1;
constexpr int32_t reason_wrong_delivery = 5;

const char* const difficulty_keys[] = {"@@ui_easy@@", "@@ui_medium@@", "@@ui_hard@@"};

void set_value(c_item_t* window, int id, const char* text) {
  set_view_property(window, id, "value", text);
}

}  // namespace

const uint32_t company_colors[company_colour_count] = {0xFFFF9966u, 0xFF3300FFu, 0xFF00CCFFu,
                                                       0xFF009900u, 0xFFCC00CCu, 0xFF6699CCu};

uint32_t company_color(int32_t index) {
  // Both ends are checked, so a negative or too large index never reaches the table.
  return index >= 0 && index < company_colour_count ? company_colors[index] : company_colors[0];
}

const char* ui_screen_competition_t::get_class_name() { return "ui.handler.screen.competition"; }

void ui_screen_competition_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  // Each panel's id is one above its check button's; handle relies on the same step.
  for (int p = 0; p < panels; ++p) show_window_view(window, first_check + 100 * p + 1, false);
}

void ui_screen_competition_t::on_wshow() {
  menu_handler_t::on_wshow();
  fill_competition_page();
}

bool ui_screen_competition_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type != ui_action_click || !view || !param) return false;
  for (int p = 0; p < panels; ++p)
    if (view->id == first_check + 100 * p) {
      // The click's parameter is read as a one-byte on/off state, which is why clicks without one
      // are ignored above.
      const bool on = *static_cast<const uint8_t*>(param) != 0;
      show_window_view(window, view->id + 1, on);
    }
  return false;
}

void ui_screen_competition_t::fill_competition_page() {
  economy_ctrl_e* economy = session_economy();
  // Without a session economy the views keep what they last showed.
  if (!economy) return;
  char text[512];
  // The precision limits the name to 9 bytes, and the player's company is the one at index 0.
  std::snprintf(text, sizeof text, "%.*s", player_name_letters, economy->companies[0].name);
  set_value(window, player_name_view, text);

  for (int c = 0; c < economy_companies; ++c) {
    const company_t& company = economy->companies[c];
    // Each company owns a block of 100 view ids: company 2 has base 300, so its colour is 301, its
    // city 305 and its money 310.
    const int base = 100 * (c + 1);
    // The boss's portrait: his own truck has his driver's index.
    const int32_t boss = company.fleet[0];
    // The index is checked before drivers[boss] is read; a company without a valid boss gets an
    // empty portrait.
    if (boss != -1 && economy->drivers.valid(boss)) {
      char images[65] = {};
      economy->get_driver_string(economy->drivers[boss].name, "imgs", images, sizeof images);
      std::snprintf(text, sizeof text, "<img src=/shaders/ui/icons/driver/%s>", images);
    } else {
      // Written out as empty text so that a portrait from an earlier show disappears.
      text[0] = 0;
    }
    set_view_property(window, base, "text", text);
    // A plain white image is stretched over the view and tinted; %x prints the colour as hex
    // digits, for example ffff9966.
    std::snprintf(text, sizeof text,
                  "<img src=/shaders/ui/white.shd xscale=stretch yscale=stretch color=%x>",
                  company_color(company.color));
    set_view_property(window, base + 1, "text", text);
    if (economy->cities.valid(company.headquarters)) {
      char name[256] = {};
      economy->get_city_string(economy->cities[company.headquarters].def_name, "name", name,
                               sizeof name);
      set_value(window, base + 5, name);
    } else {
      set_value(window, base + 5, "@@ui_na@@");
    }
    format_money(company.money, text, sizeof text, 0xFFFFFFFFu);
    set_value(window, base + 10, text);
    // Turns a scale of 100 into a scale of 5: a prestige of 60 gives 3.000000.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(company.prestige * 0.01f * 5.0f));
    set_value(window, base + 15, text);
    int trucks = 0;
    for (int s = 0; s < fleet_slots; ++s) {
      if (company.fleet[s] == -1) continue;
      // Slot 0 is the boss's own truck and is not counted: with slots 0, 1 and 4 filled the count
      // is 2, though all three get a button.
      if (s > 0) ++trucks;
      // Slot 3 of company 1 uses view 253. A slot 8 would land on check button 258, so the number
      // of slots cannot grow past 8 with these ids.
      set_truck_button(window, base + 50 + s, *economy, company.fleet[s]);
    }
    std::snprintf(text, sizeof text, "%d", trucks);
    set_value(window, base + 20, text);
    std::snprintf(text, sizeof text, "%d", company.deliveries);
    set_value(window, base + 25, text);
    format_grouped_number(company.distance, text, sizeof text, 0xFFFFFFFFu);
    set_value(window, base + 30, text);
  }

  const int32_t result = economy->game_result;
  // The panel is hidden again while the result is 0, so an earlier verdict does not stay on
  // screen.
  show_window_view(window, result_panel, result != 0);
  if (result == 1) {
    set_value(window, result_title, "@@ui_congratulations@@");
    set_value(window, result_text, "@@ui_you_have_won_the_contest@@");
  } else if (result == -1) {
    const int32_t reason = economy->game_over_reason;
    set_value(window, result_title, "@@ui_game_over@@");
    if (reason >= 2 && reason <= economy_companies) {
      // The reason is the winner's company index plus 1, so reason 2 names opponent 1.
      std::snprintf(text, sizeof text, "@@ui_opponent@@ %d @@ui_has_won_the_contest@@", reason - 1);
      set_value(window, result_text, text);
    } else if (reason == reason_time_limit) {
      set_value(window, result_text, "@@ui_time_limit_hit@@");
    } else if (reason == reason_wrong_delivery) {
      set_value(window, result_text, "@@ui_wrong_delivery@@");
    } else {
      // A blank replaces any text left from an earlier result when the reason is not a known one.
      set_value(window, result_text, " ");
    }
  }
  const int32_t level = economy->difficulty;
  // A level outside the three keys leaves the view unchanged and never indexes past the table.
  if (level >= 0 && level < 3) set_value(window, difficulty_view, difficulty_keys[level]);
}
