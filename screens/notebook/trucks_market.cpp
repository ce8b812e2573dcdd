// The truck market of the trucks page: buy mode, the offers of the visited dealers, the purchase
// with the slot's truck traded in and the loan question, the sale and the headquarters level.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/log.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/shell.h"
#include "road/game_ctrl/game_ctrl.h"
#include "screens/msgbox.h"
#include "screens/notebook/trucks_page.h"
#include "screens/notebook/trucks_util.h"
#include "ui/ui.h"

namespace {
constexpr eng::log_t logger{"trucks page"};

// Runs fn on the session's player truck through the interface T, when it has one.
template <typename T, typename F>
void with_player_truck(F&& fn) {
  game_bridge_t* bridge = current_bridge();
  if (!bridge || !bridge->avatar || !bridge->avatar->object) return;
  if (auto* truck = neighbour_as<T>(static_cast<entity_t*>(bridge->avatar->object))) fn(*truck);
}

// Whether some company's fleet holds truck record t, leaving out the player's slot `except`
// (the slot whose truck is being replaced).
bool in_any_fleet(const economy_t& economy, int32_t t, int32_t except) {
  // The exemption holds for company 0 alone: with except 3, t in the player's slot 3 does not
  // count, while t in slot 3 of company 1 still does.
  for (int c = 0; c < economy_companies; ++c)
    for (int slot = 0; slot < fleet_slots; ++slot)
      if (economy.companies[c].fleet[slot] == t && (c != 0 || slot != except)) return true;
  return false;
}

}  // namespace

bool trucks_append_piece(char* buffer, size_t size, const char* piece) {
  const size_t used = std::strlen(buffer);
  const size_t length = std::strlen(piece);
  // The buffer must already hold a terminated string. With size 256 and 250 characters used, a
  // piece of 3 goes in (255) and one of 4 is refused (256). The copy takes length + 1 bytes so
  // that the row stays terminated.
  if (used + length + 2 >= size) return false;
  std::memcpy(buffer + used, piece, length + 1);
  return true;
}

bool trucks_append_money(char* buffer, size_t size, int32_t amount, int room) {
  char money[256];
  format_money(amount, money, room < static_cast<int>(sizeof money) ? room : sizeof money,
               0xFFFFFFFFu);
  char piece[sizeof money + 4];
  std::snprintf(piece, sizeof piece, "\\c%s", money);
  return trucks_append_piece(buffer, size, piece);
}

void ui_screen_trucks_t::release_buy_button() {
  // Silent, and without ending a silence that an outer caller set.
  const bool muted = mute_click;
  mute_click = true;
  trucks_set_pressed(window, trucks_buy_mode, false);
  mute_click = muted;
}

void ui_screen_trucks_t::set_buy_mode(bool on) {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  if (!on) {
    trucks_set_value(window, trucks_buy_mode, "@@ui_buy_truck@@");
    release_buy_button();
    // The flag goes down before the show calls because they read buy_mode to pick what is visible.
    // The details of the slot's truck are not redrawn here, so handle() follows a leave with
    // select_slot.
    buy_mode = false;
    show_window_view(window, trucks_no_offers, false);
    show_truck_stats();
    show_mode_panels();
    return;
  }
  const company_t& player = economy->companies[0];
  const int32_t rounded = econ_round(player.prestige);
  trucks_set_value(window, trucks_buy_mode, "@@ui_cancel@@");
  const int32_t slot = notebook_get_selected();
  // A slot with a truck hands its own driver to the purchase. Unless another is hired meanwhile,
  // buy_truck then finds old->owner equal to the new driver and keeps him.
  if (truck_record_t* truck = slot_truck(slot)) {
    shop_truck.owner = truck->owner;
  } else {
    shop_truck.owner = -1;
    // The loop condition ends the search at the first match, so the lowest index wins. A driver
    // qualifies when no company employs him (owner -1), the unknown flag is clear and his prestige
    // is at most the rounded company prestige.
    for (int32_t d = 0; d < economy->drivers.count && shop_truck.owner == -1; ++d) {
      const driver_t& driver = economy->drivers[d];
      int32_t prestige = 0;
      economy->get_driver_int(driver.name, "prestige", &prestige);
      if (driver.owner == -1 && !(driver.flags & driver_unknown) && prestige <= rounded)
        shop_truck.owner = d;
    }
    if (shop_truck.owner == -1) {
      msgbox_show("@@ui_warning@@", "@@ui_no_free_driver@@", msgbox_close, false);
      release_buy_button();
      // select_slot calls set_buy_mode(buy_mode) at its end. With the flag still true it would
      // come back here, find no driver again and recurse without end; with false it takes the
      // leaving branch, which also puts the button's caption back.
      buy_mode = false;
      select_slot(slot);
      return;
    }
  }
  buy_mode = true;
  ui_list_t* offers = page_list(trucks_offer_list);
  show_window_view(window, trucks_no_offers, !offers || offers->count() == 0);
  show_truck_stats();
  show_mode_panels();
}

void ui_screen_trucks_t::fill_market_list() {
  economy_ctrl_e* economy = session_economy();
  ui_list_t* list = page_list(trucks_offer_list);
  if (!economy || !list) return;
  list->clear();
  for (int32_t i = 0; i < economy->offers.count; ++i) {
    const truck_record_t& offer = economy->offers[i];
    // The owner of an offer is a dealer index, unlike that of a fleet truck, which is a driver
    // index. It is checked before it is used to index the dealers.
    if (!economy->dealers.valid(offer.owner) ||
        !(economy->dealers[offer.owner].flags & dealer_known))
      continue;
    char row[trucks_row_size];
    format_offer_row(offer, row, sizeof row);
    ui_list_item_t item;
    item.zml.set(row);
    // The item carries the offer's index in economy->offers, not its row, so a click still finds
    // the right offer after the sort below has moved the rows.
    item.data = static_cast<uint32_t>(i);
    item.present = ui_item_zml | ui_item_data;
    list->insert_item(item, list->count());
  }
  list->sort(nullptr);
}

void ui_screen_trucks_t::format_offer_row(const truck_record_t& offer, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  // The row starts empty and terminated because each append measures it with strlen; without a
  // session the caller gets an empty row.
  buffer[0] = 0;
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  const int32_t value = economy->compute_truck_value(&offer);
  const int32_t sums[4] = {
      economy->sum_accessory_key(&offer, "power"), economy->sum_accessory_key(&offer, "handling"),
      economy->sum_accessory_key(&offer, "prestige"), economy->sum_accessory_key(&offer, "maint")};
  char name[256] = {};
  economy->get_truck_string(offer.make, "name", name, sizeof name);
  char piece[trucks_row_size + 8];
  std::snprintf(piece, sizeof piece, "%s|", name);
  trucks_append_piece(buffer, size, piece);
  for (int32_t sum : sums) {
    if (sum != 0)
      std::snprintf(piece, sizeof piece, "\\g%d%%\\w|", sum);
    else
      std::snprintf(piece, sizeof piece, "0 %%|");
    trucks_append_piece(buffer, size, piece);
  }
  trucks_append_money(buffer, size, value, 64);
}

void ui_screen_trucks_t::select_offer(int32_t index) {
  economy_ctrl_e* economy = session_economy();
  if (!economy || !economy->offers.valid(index)) return;
  const truck_record_t& offer = economy->offers[index];
  // Copied field by field because owner must stay: set_buy_mode has put a driver index there,
  // while offer.owner is a dealer index. Once make is copied, a non-empty shop_truck.make marks an
  // offer as chosen for the rest of the page.
  shop_truck.condition = offer.condition;
  std::memcpy(shop_truck.make, offer.make, sizeof shop_truck.make);
  std::memcpy(shop_truck.accessories, offer.accessories, sizeof shop_truck.accessories);
  shop_truck.color = offer.color;
  shop_truck.rating = offer.rating;
  const int32_t slot = notebook_get_selected();
  // The offer is now the slot's truck: Hire chooses its driver, as it does once the slot is
  // selected again (a chosen offer left it greyed until then).
  trucks_activate(window, trucks_hire, slot > 0 && slot < fleet_slots);
  show_truck_details(&shop_truck, slot);
  show_truck_stats();
}

int32_t ui_screen_trucks_t::record_for_purchase(int32_t driver, int32_t slot) const {
  economy_ctrl_e* economy = session_economy();
  if (!economy || !economy->drivers.valid(driver)) return -1;
  const int32_t own = economy->drivers[driver].truck;
  // The slot being filled is exempt, so a driver who stays gets his own record back and the new
  // truck overwrites the old one in place.
  if (economy->trucks.valid(own) && !in_any_fleet(*economy, own, slot)) return own;
  // The driver's own record carries another slot's truck (drivers were swapped): the first
  // record no fleet holds takes the new truck instead.
  for (int32_t t = 0; t < economy->trucks.count; ++t)
    if (!in_any_fleet(*economy, t, slot)) return t;
  return -1;
}

void ui_screen_trucks_t::buy_truck() {
  economy_ctrl_e* economy = session_economy();
  const int32_t slot = notebook_get_selected();
  if (!economy || slot < 0 || slot >= fleet_slots || shop_truck.owner == -1 || !shop_truck.make[0])
    return;
  company_t& player = economy->companies[0];
  // Both values are taken before anything is written, since the record filled below may be the
  // slot's present truck. An offer of 100000 against a truck of 40000 costs 100000 - 34000 =
  // 66000; against one of 200000 the price is -70000 and that difference is paid out.
  const int32_t trade_in = trucks_trade_in_value(slot_truck_value(slot));
  const int32_t price = economy->compute_truck_value(&shop_truck) - trade_in;
  if (price > player.money) {
    ask_for_loan(price);
    return;
  }
  const int32_t d = shop_truck.owner;
  if (!economy->drivers.valid(d)) return;
  const int32_t t = record_for_purchase(d, slot);
  if (t == -1) {
    logger.warning("no free truck record for driver %d; nothing bought", d);
    return;
  }
  // The replaced truck's driver is let go, as a sale does, unless he drives the new truck.
  if (truck_record_t* old = slot_truck(slot))
    if (old->owner != d && economy->drivers.valid(old->owner))
      economy->drivers[old->owner].owner = -1;
  player.fleet[slot] = t;
  economy->drivers[d].owner = 0;
  truck_record_t& record = economy->trucks[t];
  // The old truck's owner had to be read above: when t is the slot's own record, this copy
  // replaces that owner with d.
  record = shop_truck;
  if (slot == 0) {
    economy->apply_player_truck(0);
    const auto colour = static_cast<uint32_t>(record.color);
    with_player_truck<player_truck_services_t>(
        [&](player_truck_services_t& truck) { truck.set_color(colour); });
    with_player_truck<station_truck_t>([](station_truck_t& truck) { truck.repair(1.0f); });
  }
  trucks_button_truck(window, trucks_slot_first + slot, record.make, record.accessories,
                      record.color);
  // The mode ends before select_slot, which would otherwise show the offer instead of the record
  // just stored in the fleet.
  release_buy_button();
  buy_mode = false;
  select_slot(slot);
  update_headquarters_level();
  economy->add_money(-price, false);
  show_company_status();
  economy->compute_truck_rating(&record);
  economy->sum_truck_prestige(&record);
  char name[128] = {};
  economy->get_truck_string(record.make, "name", name, sizeof name);
  report_deal("@@ui_bought@@", name, -price);
}

void ui_screen_trucks_t::report_deal(const char* key, const char* what, int32_t amount) {
  char money[128], text[400];
  format_money(amount, money, sizeof money, 0xFFFFFFFFu);
  std::snprintf(text, sizeof text, "%s %s: %s", key, what, money);
  trucks_set_value(window, trucks_quick_help, text);
  with_player_truck<player_truck_services_t>(
      [&](player_truck_services_t& truck) { truck.show_message(text, false); });
}

void ui_screen_trucks_t::ask_for_loan(int32_t price) {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  const company_t& player = economy->companies[0];
  // The limit looks at the loan already owed, not at the sum after this one: 140000 still gets the
  // question, 150000 does not.
  if (player.loan >= trucks_loan_refused_from) {
    msgbox_show("@@ui_warning@@", "@@ui_not_enough_money@@<br>@@ui_no_loan_available@@",
                msgbox_close, false);
    return;
  }
  loan_pending = 1;
  const int64_t shortfall = static_cast<int64_t>(price) - player.money;
  // Whole steps, always above the shortfall: 25000 gives 2 + 1 steps, so 30000, and an exact 20000
  // also gives 30000. buy_truck asks only when the price exceeds the money, so the shortfall is at
  // least 1. The 64-bit subtraction keeps a large price less a negative balance from overflowing.
  loan_amount = static_cast<int32_t>(
      std::max<int64_t>((shortfall / trucks_loan_step + 1) * trucks_loan_step, trucks_loan_step));
  char money[128];
  format_money(loan_amount, money, sizeof money, 0xFFFFFFFFu);
  char text[256];
  std::snprintf(text, sizeof text, "@@ui_not_enough_money@@<br>@@ui_wanna_loan@@ %s ?", money);
  msgbox_show("@@ui_warning@@", text, msgbox_yes_no, false);
}

void ui_screen_trucks_t::poll_loan_answer() {
  if (loan_pending == 0) return;
  const int result = msgbox_get_result();
  if (result & msgbox_result_open) return;
  const bool taken = loan_pending == 1 && (result & msgbox_result_yes);
  const int32_t amount = loan_amount;
  // Cleared before buy_truck runs, which may ask for another loan and set both fields again;
  // clearing them afterwards would drop that question.
  loan_amount = 0;
  loan_pending = 0;
  economy_ctrl_e* economy = session_economy();
  if (!taken || !economy) return;
  economy->companies[0].loan += amount;
  economy->add_money(amount, false);
  show_company_status();
  buy_truck();
}

void ui_screen_trucks_t::sell_truck() {
  economy_ctrl_e* economy = session_economy();
  const int32_t slot = notebook_get_selected();
  // Slot 0 is the truck the player drives: never sold, whoever calls.
  if (slot == 0) return;
  truck_record_t* truck = slot_truck(slot);
  if (!economy || !truck) return;
  const int32_t proceeds = trucks_trade_in_value(economy->compute_truck_value(truck));
  if (economy->drivers.valid(truck->owner)) economy->drivers[truck->owner].owner = -1;
  // Only the slot is emptied. The record keeps its data, so the make can still be read for the
  // message below, and once no fleet holds it record_for_purchase may hand it out again.
  economy->companies[0].fleet[slot] = -1;
  economy->add_money(proceeds, false);
  show_company_status();
  select_slot(slot);
  trucks_button_truck(window, trucks_slot_first + slot, "", nullptr, 0);
  char name[128] = {};
  economy->get_truck_string(truck->make, "name", name, sizeof name);
  report_deal("@@ui_sold@@", name, proceeds);
}

void ui_screen_trucks_t::update_headquarters_level() {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  company_t& player = economy->companies[0];
  int32_t trucks = 0;
  // Filled slots are counted: 4 to 6 raise the level to 1, 7 or 8 to 2, and max() keeps a higher
  // level when the fleet has shrunk.
  for (int32_t t : player.fleet) trucks += t != -1;
  if (trucks > 6)
    player.level = std::max(player.level, 2);
  else if (trucks > 3)
    player.level = std::max(player.level, 1);
  game_bridge_t* bridge = current_bridge();
  if (bridge && bridge->base_ctrl && bridge->base_ctrl->object)
    if (auto* base = dynamic_cast<base_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object)))
      base->clear_headquarters();
}
