// The trucks page: life cycle, actions, the selected slot, details, bars, company line and the
// quick help. The market, the parts shop, the drivers and the repaint live in trucks_*.cpp.
#include "screens/notebook/trucks_page.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/log.h"
#include "frame/shell.h"
#include "screens/comps/bars.h"
#include "screens/comps/truck_views.h"
#include "screens/notebook/trucks_util.h"
#include "ui/ui.h"

namespace {
constexpr eng::log_t logger{"trucks page"};

constexpr const char* na = "@@ui_na@@";

// Both ends are inclusive. The ranges in the table do not overlap, so the order of its rows does
// not matter; the market button has no row because its text depends on the mode.
struct help_row_t {
  int first, last;
  const char* key;
};
constexpr help_row_t help_rows[] = {
    {40, 40, "@@qh_truck_slot1@@"},
    {41, 47, "@@qh_truck_slotx@@"},
    {trucks_hire, trucks_hire, "@@qh_btn_hire@@"},
    {trucks_swap, trucks_swap, "@@qh_btn_swap@@"},
    {trucks_sell_part, trucks_sell_part, "@@qh_btn_sell_part@@"},
    {trucks_buy, trucks_buy, "@@qh_btn_buy_part@@"},
    {trucks_repaint, trucks_repaint, "@@qh_btn_color@@"},
    {trucks_sell_truck, trucks_sell_truck, "@@qh_btn_sell_truck@@"},
};
constexpr const char* group_help[5] = {"@@qh_part_group0@@", "@@qh_part_group1@@",
                                       "@@qh_part_group2@@", "@@qh_part_group3@@",
                                       "@@qh_part_group4@@"};

// The driver texts of a record without a driver (and of no record): no prestige stars, which
// would read as a driver of no prestige.
void show_no_driver(c_item_t* window) {
  set_view_property(window, trucks_portrait, "text", "");
  trucks_set_value(window, trucks_salary, na);
  trucks_set_value(window, trucks_driver_name, na);
  trucks_set_value(window, trucks_driver_stars, "0");
  // show_truck_details shows the stars again once a record with a driver comes up.
  show_window_view(window, trucks_driver_stars, false);
}

}  // namespace

const char* ui_screen_trucks_t::get_class_name() { return "ui.handler.screen.trucks"; }

int32_t trucks_trade_in_value(int32_t value) {
  // The float product is rounded by lrintf in the current rounding mode, not cut off: 12345 gives
  // 10493.25, so 10493. Above 16777216 a float no longer holds every integer, so large values can
  // lose their last digits before the multiplication.
  return static_cast<int32_t>(std::lrintf(static_cast<float>(value) * trucks_trade_in_share));
}

const char* trucks_quick_help_text(int id, bool buy_mode) {
  if (id >= trucks_group_first && id < trucks_group_first + 5)
    return group_help[id - trucks_group_first];
  if (id == trucks_buy_mode)
    return buy_mode ? "@@qh_btn_buy_truck_cancel@@" : "@@qh_btn_buy_truck@@";
  for (const help_row_t& row : help_rows)
    if (id >= row.first && id <= row.last) return row.key;
  // A blank, which also clears the help line when handle() passes -1 on unhighlight.
  return " ";
}

void ui_screen_trucks_t::on_wcreate() {
  loan_pending = 0;
  loan_amount = 0;
  menu_handler_t::on_wcreate();
  // -1 tells on_wshow that no group was chosen yet, so the first show clicks one.
  part_group = -1;
  buy_mode = false;
  trucks_clear_record(shop_truck);
  shop_part = -1;
}

void ui_screen_trucks_t::on_wshow() {
  menu_handler_t::on_wshow();
  fill_fleet_buttons(trucks_slot_first);
  const int32_t selected = notebook_get_selected();
  const bool muted = mute_click;
  mute_click = true;
  trucks_click(window, trucks_slot_first + (selected == -1 ? 0 : selected));
  // on_whide does not reset part_group, so these two clicks belong to the first show and a later
  // one returns to the group that was left.
  if (part_group == -1) {
    trucks_click(window, trucks_group_first);
    trucks_click(window, trucks_turn);
  }
  mute_click = muted;
  show_company_status();
  show_mode_panels();
  // Refilled on each show, so dealers who became known meanwhile are listed. set_buy_mode counts
  // the rows of this list to decide on the no-offers notice.
  fill_market_list();
  show_truck_stats();
  shop_part = -1;
  trucks_activate(window, trucks_buy, false);
  show_window_view(window, trucks_no_offers, false);
}

void ui_screen_trucks_t::on_whide() {
  release_buy_button();
  // The flag has to fall here because on_wshow does not reset it: the next show would otherwise
  // start with the market panel. The panels themselves are switched by on_wshow, through
  // show_mode_panels.
  buy_mode = false;
  trucks_set_value(window, trucks_buy_mode, "@@ui_buy_truck@@");
  trucks_clear_record(shop_truck);
  ui_handler_t::on_whide();
}

void ui_screen_trucks_t::handler() {
  // ask_for_loan only leaves loan_pending set; the answer is picked up here on a later pass, once
  // the box has closed.
  poll_loan_answer();
  menu_handler_t::handler();
}

bool ui_screen_trucks_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (!view) return false;
  const int id = view->id;
  if (type == ui_action_highlight) {
    show_quick_help(id);
  } else if (type == ui_action_unhighlight) {
    show_quick_help(-1);
  } else if (type == ui_action_row_click && id == trucks_shop_list) {
    try_part();
  } else if (type == ui_action_row_click && id == trucks_offer_list && param) {
    select_offer(static_cast<int32_t>(static_cast<const ui_list_action_t*>(param)->data));
  } else if (type == ui_action_click) {
    if (id >= trucks_slot_first && id < trucks_slot_first + fleet_slots) {
      select_slot(id - trucks_slot_first);
    } else if (id >= trucks_group_first && id < trucks_group_first + 5) {
      select_part_group(id - trucks_group_first);
    } else if (id == trucks_sell_part) {
      sell_part();
    } else if (id == trucks_buy && !buy_mode) {
      buy_part();
    } else if (id == trucks_buy_mode) {
      set_buy_mode(!buy_mode);
      // set_buy_mode can refuse when no driver is free, so the flag is read again instead of
      // assumed. Leaving needs select_slot, since set_buy_mode(false) alone does not redraw the
      // slot's details or set its buttons.
      if (buy_mode) {
        trucks_activate(window, trucks_buy, true);
      } else {
        select_slot(notebook_get_selected());
        shop_part = -1;
        trucks_activate(window, trucks_buy, false);
      }
    } else if (id == trucks_buy && buy_mode) {
      buy_truck();
    } else if (id == trucks_sell_truck) {
      sell_truck();
    } else if (id == trucks_hire) {
      open_hire_dialog();
    } else if (id == trucks_swap) {
      open_swap_dialog();
    } else if (id == trucks_repaint) {
      open_color_dialog();
    } else if (id == trucks_turn) {
      const bool on = param && *static_cast<const uint8_t*>(param) != 0;
      with_window_view(window, trucks_preview, [&](ui_view_t& v) {
        if (auto* preview = dynamic_cast<ui_make_t*>(&v)) preview->auto_rotate = on;
      });
    }
  }
  return false;
}

truck_record_t* ui_screen_trucks_t::slot_truck(int32_t slot) {
  economy_ctrl_e* economy = session_economy();
  if (!economy || slot < 0 || slot >= fleet_slots) return nullptr;
  // An empty slot holds -1, which valid() has to reject. The pointer leads into the economy's own
  // array, so writing through it changes the session's record.
  const int32_t t = economy->companies[0].fleet[slot];
  return economy->trucks.valid(t) ? &economy->trucks[t] : nullptr;
}

int32_t ui_screen_trucks_t::slot_truck_value(int32_t slot) {
  economy_ctrl_e* economy = session_economy();
  truck_record_t* truck = slot_truck(slot);
  return economy && truck ? economy->compute_truck_value(truck) : 0;
}

void ui_screen_trucks_t::select_slot(int32_t slot) {
  for (int id : {trucks_sell_truck, trucks_hire, trucks_swap})
    trucks_activate(window, id, slot != 0);
  // set_buy_mode and show_truck_stats work on the notebook's selection, not on this parameter, so
  // it has to be stored before they run.
  notebook_set_selected(slot);
  truck_record_t* record =
      buy_mode ? (shop_truck.make[0] ? &shop_truck : nullptr) : slot_truck(slot);
  if (!record)
    for (int id : {trucks_sell_truck, trucks_hire, trucks_swap}) trucks_activate(window, id, false);
  show_truck_details(record, slot);
  // Applying the current mode again is needed in buy mode: the offer's driver depends on the
  // slot's truck and has to be picked anew for this slot.
  set_buy_mode(buy_mode);
}

void ui_screen_trucks_t::show_truck_details(truck_record_t* record, int32_t slot) {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  if (!buy_mode) fill_part_lists();
  show_window_view(window, trucks_fleet_label, !buy_mode);
  show_window_view(window, trucks_buy_label, buy_mode);
  show_window_view(window, trucks_repaint, record && !buy_mode);
  show_window_view(window, trucks_fleet_value, !buy_mode);
  show_window_view(window, trucks_buy_values, buy_mode);
  // Taken from the slot's fleet truck even when record is the offer; an empty slot gives 0.
  const int32_t trade_in = trucks_trade_in_value(slot_truck_value(slot));
  if (!record) {
    if (buy_mode) {
      trucks_set_value(window, trucks_value, na);
      trucks_set_money(window, trucks_trade_in, trade_in);
      trucks_set_value(window, trucks_balance, na);
    } else {
      trucks_set_value(window, trucks_value, na);
    }
    trucks_set_value(window, trucks_description, na);
    trucks_preview_truck(window, "", nullptr, 0);
    // An empty slot says where a truck is bought.
    trucks_set_value(window, trucks_make_name, buy_mode ? " " : "@@nb_no_truck_where@@");
    show_no_driver(window);
    return;
  }
  trucks_preview_truck(window, record->make, record->accessories, record->color);
  if (buy_mode) {
    const int32_t price = economy->compute_truck_value(record);
    trucks_set_money(window, trucks_price, price);
    trucks_set_money(window, trucks_trade_in, trade_in);
    // The sign is opposite to buy_truck's price: a trade-in of 34000 against 100000 shows -66000,
    // what the player has to pay.
    trucks_set_money(window, trucks_balance, trade_in - price);
  } else {
    trucks_set_money(window, trucks_value, economy->compute_truck_value(record));
  }
  char text[512] = {};
  economy->get_truck_string(record->make, "name", text, sizeof text);
  trucks_set_value(window, trucks_make_name, text);

  const company_t& player = economy->companies[0];
  // An owner of -1 is the normal driverless truck; any other index outside the drivers is logged
  // and then shown the same way.
  if (record->owner == -1 || !economy->drivers.valid(record->owner)) {
    if (record->owner != -1)
      logger.warning("truck of slot %d names no driver %d", slot, record->owner);
    show_no_driver(window);
  } else {
    const driver_t& driver = economy->drivers[record->owner];
    char images[64] = {};
    economy->get_driver_string(driver.name, "imgs", images, sizeof images);
    char portrait[128];
    std::snprintf(portrait, sizeof portrait, "<img src=/shaders/ui/icons/driver/%s>", images);
    set_view_property(window, trucks_portrait, "text", portrait);
    int32_t prestige = 0;
    // The player drives the truck of slot 0, so the company's name and prestige replace the
    // driver's and no salary is shown; the cast cuts a prestige of 3.7 to 3. The portrait still
    // comes from the driver record.
    if (slot == 0) {
      trucks_set_value(window, trucks_driver_name, player.name);
      trucks_set_value(window, trucks_salary, na);
      prestige = static_cast<int32_t>(player.prestige);
    } else {
      char name[128] = {};
      economy->get_driver_string(driver.name, "name", name, sizeof name);
      trucks_set_value(window, trucks_driver_name, name);
      trucks_set_money(window, trucks_salary, driver.salary);
      economy->get_driver_int(driver.name, "prestige", &prestige);
    }
    trucks_set_stars(window, trucks_driver_stars, static_cast<float>(prestige));
    show_window_view(window, trucks_driver_stars, true);
  }
  if (buy_mode) {
    economy->get_truck_string(record->make, "desc", text, sizeof text);
    trucks_set_value(window, trucks_description, text);
  }
}

void ui_screen_trucks_t::show_stats(const char* make, const char (*a)[32], const char (*b)[32],
                                    int base) {
  struct sums_t {
    int32_t power = 0, maint = 0, handling = 0, prestige = 0;
  };
  economy_ctrl_e* economy = session_economy();
  const auto sum = [&](const char(*list)[32]) {
    sums_t s;
    // A missing list, make or session yields four zeros, which is how callers blank the bars or
    // leave out the second value.
    if (!economy || !make || !make[0] || !list) return s;
    for (int i = 0; i < truck_accessory_slots; ++i) {
      // Fitted names may have gaps, so an empty one is skipped, not taken as the end.
      if (!list[i][0]) continue;
      int32_t power = 0, maint = 0, handling = 0, prestige = 0;
      economy->get_accessory_int(make, list[i], "power", &power);
      economy->get_accessory_int(make, list[i], "handling", &handling);
      economy->get_accessory_int(make, list[i], "prestige", &prestige);
      economy->get_accessory_int(make, list[i], "maint", &maint);
      s.power += power;
      s.maint += maint;
      s.handling += handling;
      s.prestige += prestige;
    }
    return s;
  };
  const sums_t sa = sum(a), sb = sum(b);
  // The offsets are added to base: power lands in 310 for the slot's bars and in 410 for an offer.
  // Maintenance is the one value passed as inverted.
  const struct {
    int offset;
    int32_t a, b;
    bool inverted;
  } bars[] = {{10, sa.power, sb.power, false},
              {20, sa.maint, sb.maint, true},
              {30, sa.handling, sb.handling, false},
              {40, sa.prestige, sb.prestige, false}};
  for (const auto& bar : bars)
    with_window_view(window, base + bar.offset, [&](ui_view_t& v) {
      // The sums are in per cent and the bar is given fractions: 35 becomes 0.35.
      if (auto* double_bar = dynamic_cast<ui_double_bar_t*>(&v))
        double_bar->set_values(static_cast<float>(bar.a) * 0.01f, static_cast<float>(bar.b) * 0.01f,
                               bar.inverted);
    });
}

void ui_screen_trucks_t::show_truck_stats() {
  const int32_t slot = notebook_get_selected();
  if (slot >= 0 && slot < fleet_slots) {
    truck_record_t* truck = slot_truck(slot);
    // In buy mode these bars keep showing the slot's own truck beside the offer's panel. Without a
    // chosen offer, or with an empty slot, they are set to zero.
    if ((buy_mode && !shop_truck.make[0]) || !truck)
      show_stats(nullptr, nullptr, nullptr, trucks_slot_bars);
    else
      show_stats(truck->make, truck->accessories, nullptr, trucks_slot_bars);
  }
  const bool offer = buy_mode && shop_truck.make[0];
  show_window_view(window, trucks_offer_stats, offer);
  if (offer) show_stats(shop_truck.make, shop_truck.accessories, nullptr, trucks_offer_stats);
}

void ui_screen_trucks_t::show_company_status() {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  const company_t& player = economy->companies[0];
  trucks_set_money(window, trucks_money, player.money);
  trucks_set_stars(window, trucks_prestige, player.prestige);
}

void ui_screen_trucks_t::show_mode_panels() {
  show_window_view(window, trucks_fleet_panel, !buy_mode);
  show_window_view(window, trucks_market_panel, buy_mode);
  // Only buy mode redraws the details here; show_truck_details does not call back, so there is no
  // loop. select_slot relies on this to show the driver that set_buy_mode has just chosen.
  if (buy_mode)
    show_truck_details(shop_truck.make[0] ? &shop_truck : nullptr, notebook_get_selected());
}

void ui_screen_trucks_t::show_quick_help(int id) {
  trucks_set_value(window, trucks_quick_help, trucks_quick_help_text(id, buy_mode));
}
