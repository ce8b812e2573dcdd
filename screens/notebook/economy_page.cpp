// The economy page.
#include "screens/notebook/economy_page.h"

#include <algorithm>
#include <cstdio>

#include "frame/shell.h"
#include "screens/comps/bars.h"

namespace {

constexpr uint32_t white = 0xFFFFFFFFu;
// A loan is a debt: red, as format_money draws debts.
constexpr uint32_t loan_colour = debt_colour;

struct total_key_t {
  int id;
  const char* key;
};
constexpr total_key_t total_keys[] = {
    {10, "@@qh_total_job_income@@"},
    {15, "@@qh_total_job_count@@"},
    {20, "@@qh_total_job_len@@"},
    {25, "@@qh_your_account@@"},
    {27, "@@qh_loan_amount@@"},
    {30, "@@qh_week_income@@"},
    {35, "@@qh_week_costs@@"},
    {40, "@@qh_week_loan@@"},
    {45, "@@qh_net_week_income@@"},
    {economy_repay_button, "@@qh_repay_10000@@"},
    {economy_borrow_button, "@@qh_loan_10000@@"},
};
// The %d in each format is filled with 0 for the first row and 1 for the later ones;
// economy_quick_help_text makes that choice.
struct field_key_t {
  int field;
  const char* format;
};
constexpr field_key_t field_keys[] = {
    {5, "@@qh_truck_pic%d@@"},    {10, "@@qh_face_pic%d@@"},       {11, "@@qh_name%d@@"},
    {15, "@@qh_jobcount%d@@"},    {20, "@@qh_joblen%d@@"},         {25, "@@qh_jobincome%d@@"},
    {27, "@@qh_performance%d@@"}, {30, "@@qh_driverprestige%d@@"},
};

void set_value(c_item_t* window, int id, const char* text) {
  set_view_property(window, id, "value", text);
}

void set_money(c_item_t* window, int id, int32_t amount, uint32_t colour = white) {
  char text[128];
  format_money(amount, text, sizeof text, colour);
  set_value(window, id, text);
}

void set_grouped(c_item_t* window, int id, int32_t value) {
  char text[128];
  format_grouped_number(value, text, sizeof text, white);
  set_value(window, id, text);
}

void set_int(c_item_t* window, int id, int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  set_value(window, id, text);
}

void set_stars(c_item_t* window, int id, float prestige) {
  char text[64];
  // Same scale as on the competition page: a prestige of 50 gives 2.500000.
  std::snprintf(text, sizeof text, "%f", static_cast<double>(prestige * 0.01f * 5.0f));
  set_value(window, id, text);
}

void activate(c_item_t* window, int id, bool on) {
  with_window_view(window, id, [&](ui_view_t& view) { view.activate(on); });
}

}  // namespace

const char* ui_screen_economy_t::get_class_name() { return "ui.handler.screen.economy"; }

void ui_screen_economy_t::on_wshow() {
  menu_handler_t::on_wshow();
  refresh_economy_page();
}

bool ui_screen_economy_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (!view) return false;
  if (type == ui_action_highlight) {
    economy_quick_help(view->id);
  } else if (type == ui_action_unhighlight) {
    // -1 stands for no view and blanks the help line.
    economy_quick_help(-1);
  } else if (type == ui_action_click &&
             (view->id == economy_repay_button || view->id == economy_borrow_button)) {
    if (view->id == economy_repay_button)
      repay();
    else
      borrow();
    // Runs even when the payment or loan was refused; it redraws the figures and sets which of the
    // two buttons is active.
    refresh_economy_page();
  }
  return false;
}

bool ui_screen_economy_t::repay() {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return false;
  company_t& player = economy->companies[0];
  // Refuses when nothing is owed or when the money does not exceed the reserve; a balance equal to
  // the reserve is refused too.
  if (player.loan == 0 || player.money <= economy_repay_reserve) return false;
  // A debt smaller than one step is repaid whole, so the loan never drops below 0.
  const int32_t amount = std::min(player.loan, economy_loan_step);
  economy->add_money(-amount, false);
  // Money and loan change by the same amount; altering one line without the other would create or
  // destroy money.
  player.loan -= amount;
  return true;
}

bool ui_screen_economy_t::borrow() {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return false;
  company_t& player = economy->companies[0];
  // The limit is asked for on each call, so the loan is measured against the current value.
  const int32_t limit = economy->get_loan_limit(&player);
  if (player.loan >= limit) return false;
  // Lends a full step or just what is left below the limit: with half a step left, only that half
  // is paid out, and the loan ends exactly at the limit.
  const int32_t amount =
      player.loan + economy_loan_step > limit ? limit - player.loan : economy_loan_step;
  economy->add_money(amount, false);
  player.loan += amount;
  return true;
}

// Maps a rating of 30 to 0, 47.5 to 0.5 and 65 or more to 1. Only the upper end is capped, so a
// rating below 30 comes out negative.
float economy_performance(float rating) { return std::min((rating - 30.0f) / 35.0f, 1.0f); }

float economy_player_rating(economy_t& economy, const truck_record_t& truck, int32_t prestige) {
  int32_t power = 0;
  for (const auto& accessory : truck.accessories) {
    if (!accessory[0]) continue;
    // Starts at 0 for each accessory, so that one part's power cannot carry over to the next.
    int32_t value = 0;
    economy.get_accessory_int(truck.make, accessory, "power", &value);
    power += value;
  }
  // Bounds the truck's share of the rating at 25 points, however many strong parts are fitted.
  power = std::min(power, 100);
  // Power 80 and prestige 50 give 30 + 20 + 5 = 55, a performance of about 0.71. Power 100 and
  // prestige 100 give 65, exactly where economy_performance reaches 1.
  return 30.0f + 0.25f * static_cast<float>(power) + 0.1f * static_cast<float>(prestige);
}

void ui_screen_economy_t::refresh_economy_page() {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  company_t& player = economy->companies[0];
  // The first empty slot's row says where a truck is bought.
  bool empty_seen = false;
  for (int k = 0; k < fleet_slots; ++k) {
    // Slot 0 uses ids from 100 and slot 2 ids from 300; economy_quick_help_text undoes this
    // numbering to find the column.
    const int base = 100 + 100 * k;
    const int32_t t = player.fleet[k];
    // Checked before trucks[t] is read anywhere, because an empty slot holds no usable index.
    const bool has_truck = economy->trucks.valid(t);
    if (has_truck) set_truck_button(window, base + 5, *economy, t);
    const int32_t d = has_truck ? economy->trucks[t].owner : -1;
    // A truck may stand without a driver, so this is a separate test; the rows below distinguish
    // no truck, no driver and a driven truck.
    const bool driven = has_truck && economy->drivers.valid(d);
    // A row without a driver has no performance and no prestige: no bar and no stars (five dim
    // stars would read as a driver of no prestige).
    show_window_view(window, base + 27, driven);
    show_window_view(window, base + 30, driven);
    if (!driven) {
      // A row without a driver says so once, in its name column, and leaves the figures blank: a row of "n/a" in every column reads as figures
      // that could not be had.
      set_view_property(window, base + 10, "text", "");
      // Must be worked out before empty_seen is updated on the next line, otherwise no row would
      // count as the first.
      const bool first_empty = !has_truck && !empty_seen;
      empty_seen = empty_seen || !has_truck;
      set_value(window, base + 11,
                has_truck     ? "@@nb_no_driver@@"
                : first_empty ? "@@nb_no_truck@@<br><font @@__fnt_sml@@><color value=FFC0C0C0>"
                                "@@nb_no_truck_where@@</color></font>"
                              : "@@nb_no_truck@@");
      for (int field : {15, 20, 25}) set_value(window, base + field, " ");
      // This view takes a number, so it gets zero instead of the blank used for the text columns.
      set_value(window, base + 30, "0");
      continue;
    }
    // Not const, because the player's rating is written back into the record below. Both indexes
    // are known to be valid from here on.
    truck_record_t& truck = economy->trucks[t];
    const driver_t& driver = economy->drivers[d];
    char images[65] = {};
    economy->get_driver_string(driver.name, "imgs", images, sizeof images);
    char portrait[128];
    std::snprintf(portrait, sizeof portrait, "<img src=/shaders/ui/icons/driver/%s>", images);
    set_view_property(window, base + 10, "text", portrait);
    int32_t prestige = 0;
    // Slot 0 is the player himself: name and prestige come from the company, with the fraction of
    // the prestige dropped. The other rows read both from the driver's definition.
    if (k == 0) {
      set_value(window, base + 11, player.name);
      prestige = static_cast<int32_t>(player.prestige);
    } else {
      char name[128] = {};
      economy->get_driver_string(driver.name, "name", name, sizeof name);
      set_value(window, base + 11, name);
      economy->get_driver_int(driver.name, "prestige", &prestige);
    }
    set_int(window, base + 15, driver.week_deliveries);
    set_grouped(window, base + 20, driver.week_distance);
    set_money(window, base + 25, driver.week_income);
    // Only the player's rating is recomputed here, before the bar reads it; hired drivers show the
    // rating already stored with their truck.
    if (k == 0) truck.rating = economy_player_rating(*economy, truck, prestige);
    const float bar = economy_performance(truck.rating);
    with_window_view(window, base + 27, [&](ui_view_t& view) {
      if (auto* double_bar = dynamic_cast<ui_double_bar_t*>(&view))
        double_bar->set_values(bar, 1.0f, false);
    });
    set_stars(window, base + 30, static_cast<float>(prestige));
  }

  set_money(window, 10, player.income);
  set_int(window, 15, player.deliveries);
  set_grouped(window, 20, player.distance);
  set_money(window, 25, player.money);
  set_money(window, 27, player.loan, player.loan > 0 ? loan_colour : white);
  set_money(window, 30, player.week_income);
  set_money(window, 35, player.week_costs);
  set_money(window, 40, player.week_repayment);
  // Net is income less repayment and costs: 5000 earned, 1000 repaid and 1500 spent show 2500.
  set_money(window, 45, player.week_income - player.week_repayment - player.week_costs);

  // The same condition under which repay() goes ahead, and the next line does this for borrow().
  // Change them together, or an active button would do nothing.
  activate(window, economy_repay_button, player.loan != 0 && player.money > economy_repay_reserve);
  activate(window, economy_borrow_button, player.loan < economy->get_loan_limit(&player));
}

const char* economy_quick_help_text(int id, char* out, int size) {
  // The default for -1 and for any id without help. Every path returns `out` itself, so the text
  // lives only as long as the caller's buffer.
  std::snprintf(out, static_cast<size_t>(size), " ");
  if (id == -1) return out;
  for (const total_key_t& row : total_keys)
    if (row.id == id) {
      std::snprintf(out, static_cast<size_t>(size), "%s", row.key);
      return out;
    }
  // Strips the row from the id: 111 and 311 both give 11, the name column. Subtracting 101 and
  // adding 1 back makes 200 give 100 rather than 0.
  const int field = id < 101 ? id : (id - 101) % 100 + 1;
  for (const field_key_t& row : field_keys)
    if (row.field == field) {
      // Ids up to 199 belong to the player's row and get 0, later rows get 1: 111 yields
      // "@@qh_name0@@" and 311 "@@qh_name1@@".
      std::snprintf(out, static_cast<size_t>(size), row.format, id > 199 ? 1 : 0);
      break;
    }
  return out;
}

void ui_screen_economy_t::economy_quick_help(int id) {
  set_value(window, economy_quick_help_view, " ");
  char text[64];
  set_value(window, economy_quick_help_view, economy_quick_help_text(id, text, sizeof text));
}
