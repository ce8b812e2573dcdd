// The trucks page "ui.handler.screen.trucks" (page 1 of the notebook, "/ui/notebook/trucks.esc"):
// the player's garage. Fleet slots as truck buttons (40 to 47); for the selected slot a turning
// preview (80), the make (81), the value (52), the driver (60 to 63) and four performance bars
// (310 to 340). In the fleet view the page is also the parts shop of the slot's truck; in buy mode
// it is the truck market of the dealers the player has visited, bought with the slot's truck
// traded in and, when the money is short, a loan. Drivers are hired and swapped through the driver
// dialog, trucks repainted through the colour dialog (screens/notebook/trucks_dialogs.h).
//
// The page reads and writes the economy's records of the current session in place; "the company"
// is always company 0, the player's. Every change of the truck in slot 0 reaches the truck the
// player drives.
//
// Everything runs on the host's one thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "screens/notebook/notebook.h"

class ui_list_t;
class ui_dialog_driver_t;

// Component ids of the page.
constexpr int trucks_group_first = 30;  // part groups 0..4: 30..34
constexpr int trucks_slot_first = 40;   // fleet slots 0..7: 40..47
constexpr int trucks_fleet_value = 50;
constexpr int trucks_value = 52;
constexpr int trucks_turn = 53;
constexpr int trucks_price = 54;
constexpr int trucks_trade_in = 55;
constexpr int trucks_balance = 56;
constexpr int trucks_buy_values = 57;
constexpr int trucks_portrait = 60;
constexpr int trucks_driver_name = 61;
constexpr int trucks_salary = 62;
constexpr int trucks_driver_stars = 63;
constexpr int trucks_hire = 70;
constexpr int trucks_swap = 71;
constexpr int trucks_preview = 80;
constexpr int trucks_make_name = 81;
constexpr int trucks_shop_list = 90;
constexpr int trucks_fitted_list = 91;
constexpr int trucks_fitted_more = 92;
constexpr int trucks_sell_part = 93;
constexpr int trucks_buy = 94;
constexpr int trucks_shop_more = 95;
constexpr int trucks_money = 100;
constexpr int trucks_prestige = 105;
constexpr int trucks_repaint = 110;
constexpr int trucks_buy_mode = 120;
constexpr int trucks_sell_truck = 130;
constexpr int trucks_fleet_label = 140;
constexpr int trucks_buy_label = 150;
constexpr int trucks_description = 155;
constexpr int trucks_fleet_panel = 200;
constexpr int trucks_market_panel = 210;
constexpr int trucks_offer_list = 220;
constexpr int trucks_no_offers = 230;
constexpr int trucks_slot_bars = 300;    // + 10 power, 20 maintenance, 30 handling, 40 prestige
constexpr int trucks_offer_stats = 400;  // the offer's panel; its bars 410 to 440
constexpr int trucks_quick_help = 500;

// Rules of the market.
constexpr float trucks_trade_in_share = 0.85f;
constexpr int32_t trucks_loan_refused_from = 150000;
constexpr int32_t trucks_loan_step = 10000;
// Rows of the offer and part lists.
constexpr int trucks_row_size = 256;

class ui_screen_trucks_t : public notebook_screen_t {
 public:
  void handler() override;
  // Clicks, chosen items and the quick help; always false.
  bool handle(ui_view_t* view, int type, void* param) override;
  void on_wcreate() override;
  void on_wshow() override;
  // Back to the fleet view; the chosen offer is forgotten, the group and the tried part kept.
  void on_whide() override;
  virtual const char* get_class_name();

  // --- the page ---
  void select_slot(int32_t slot);
  // Fills the details for a truck record (a fleet truck, or shop_truck in buy mode; null none).
  void show_truck_details(truck_record_t* record, int32_t slot);
  void show_truck_stats();
  // Sums the accessories' "power", "handling", "prestige" and "maint" of list a and list b (null:
  // sums of 0) and sets the bars base + 10 to base + 40.
  void show_stats(const char* make, const char (*a)[32], const char (*b)[32], int base);
  void show_company_status();
  void show_mode_panels();
  void show_quick_help(int id);
  // The value of the slot's truck (the economy's compute_truck_value), 0 for an empty slot.
  int32_t slot_truck_value(int32_t slot);
  // The truck record of a fleet slot; null for a slot outside 0..7 or empty.
  truck_record_t* slot_truck(int32_t slot);

  // --- the market ---
  // The market switch (120) released from code, silently.
  void release_buy_button();
  // Enters buy mode (choosing the offer's driver: the slot truck's, or the first free one of at
  // most the company's rounded prestige; with none a warning and the fleet view) or leaves it.
  void set_buy_mode(bool on);
  // List 220: the offers of the dealers the player has visited, sorted by their rows.
  void fill_market_list();
  // "<name>|", power, handling, prestige and maintenance columns, "\c<value>".
  void format_offer_row(const truck_record_t& offer, char* buffer, size_t size);
  void select_offer(int32_t index);
  // Buys shop_truck into the selected slot, the slot's truck traded in; the loan question when
  // the money does not reach.
  void buy_truck();
  void ask_for_loan(int32_t price);
  // The loan question's answer once the box has closed: Yes takes the loan and buys.
  void poll_loan_answer();
  void sell_truck();
  // Tells the player what a purchase or sale was and what it cost: the quick-help line at once
  // and the HUD's pager ("<key> <what>: <money>").
  void report_deal(const char* key, const char* what, int32_t amount);
  // Raises the company's headquarters level by its fleet and clears the placed headquarters.
  void update_headquarters_level();
  // The truck record a purchase for the driver writes into slot: the driver's own record unless
  // another fleet slot holds it, else the first record no fleet holds; -1 none.
  int32_t record_for_purchase(int32_t driver, int32_t slot) const;

  // --- the parts shop ---
  // The group of a "shop_type": engine 0, transmission 1, brakes 2, pneu 3, none -1 (never
  // offered), any other 4; case ignored.
  static int32_t part_group_of(const char* shop_type);
  void select_part_group(int32_t group);
  // Lists 90 (the make's parts of the group that the truck lacks) and 91 (its fitted parts of the
  // group, paint left out) for the selected slot's truck.
  void fill_part_lists();
  // "<imgs>|<name>|", power, handling, prestige and maintenance in per cent, "\c<price>".
  void format_part_row(const char* make, const char* accessory, char* buffer, size_t size);
  // Fits a part into 64 names: over the first of its type, else into the first empty name;
  // false when neither exists.
  bool fit_part(const char* make, char (*list)[32], const char* name);
  void try_part();
  void buy_part();
  void sell_part();
  // After a part was bought or sold: money, lists, preview, button, the driven truck, rating,
  // prestige and details.
  void refresh_after_parts(truck_record_t& truck, int32_t slot);
  // The page's list component, or null.
  ui_list_t* page_list(int id) const;

  // --- drivers ---
  // The driver dialog (made once, kept in the session's window list) in a mode, shown.
  ui_dialog_driver_t* open_driver_dialog(int32_t mode, int32_t driver);
  void open_hire_dialog();
  void open_swap_dialog();
  // Hires driver d for the selected slot's truck (in buy mode: the driver of the offer); the old
  // driver is let go and the truck's route settings move to d.
  void assign_driver(int32_t d);
  // Driver n takes the selected slot's truck; the player's fleet truck n drove takes c.
  void swap_drivers(int32_t n, int32_t c);

  // --- repainting ---
  // The colour dialog over the truck without its paint part.
  void open_color_dialog();
  // A colour being chosen: the preview and the slot's button only.
  void preview_color(int32_t colour);
  // The stored look again, paint part included.
  void restore_preview();
  // Stores the colour: the offer in buy mode, else the slot's truck (slot 0: the driven truck).
  void apply_color(int32_t colour);
  // The colour of the offer in buy mode, else of the slot's truck; 0 without one.
  int32_t get_color();
  // The record repainting works on: the chosen offer in buy mode, else the slot's truck.
  truck_record_t* colour_record();

  int32_t shop_part = -1;
  int32_t loan_pending = 0;
  int32_t loan_amount = 0;
  bool buy_mode = false;
  int32_t part_group = -1;
  truck_record_t shop_truck{};
};

// The quick-help key of a component id of the trucks page (" " when none applies).
const char* trucks_quick_help_text(int id, bool buy_mode);
// value x 0.85 in single precision, rounded to the nearest integer.
int32_t trucks_trade_in_value(int32_t value);
// Appends a piece to a row when the row, the piece and 2 more characters stay below size; false
// (the row unchanged) otherwise.
bool trucks_append_piece(char* buffer, size_t size, const char* piece);
// Appends the money column, "\\c" and format_money(amount, room characters), by the same rule.
bool trucks_append_money(char* buffer, size_t size, int32_t amount, int room);
