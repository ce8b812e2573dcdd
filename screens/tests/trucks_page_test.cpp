// The notebook's trucks page in a game session: the details of a slot, the bars' company line and
// the quick help; the market with its trade-in, loan, sale and headquarters level; the parts shop
// over the basic make's accessory folders; hiring and swapping drivers; repainting.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/services/screens.h"
#include "frame/shell.h"
#include "frame/tests/session_util.h"
#include "host/qsm/qsm_host.h"
#include "road/game_ctrl/game_ctrl.h"
#include "screens/comps/color_pick.h"
#include "screens/comps/truck_views.h"
#include "screens/msgbox.h"
#include "screens/notebook/trucks_dialogs.h"
#include "screens/notebook/trucks_page.h"
#include "screens/tests/notebook_fixture.h"
#include "ui/ui.h"

namespace notebook_test {
namespace {

// The driven truck: records what the page asks of it.
class recording_truck_e : public session_util::neutral_truck_e, public station_truck_t {
 public:
  // Keeps the make of each call in order but only the parts of the latest call, and passes over
  // empty places. A test can so count a part by name without knowing which place it was fitted
  // into.
  void build(const char* make, const char (*accessories)[32]) override {
    builds.push_back(make);
    last_accessories.clear();
    for (int i = 0; i < truck_accessory_slots; ++i)
      if (accessories[i][0]) last_accessories.emplace_back(accessories[i]);
  }
  void set_color(uint32_t colour) override { colours.push_back(colour); }
  float get_speed_mph() override { return 0.0f; }
  float get_speed() override { return 0.0f; }
  vec_t get_position() override { return {}; }
  void get_fuel(float& capacity, float& percent) override { capacity = percent = 0.0f; }
  void set_fuel(float) override {}
  float get_damage() override { return 0.0f; }
  void repair(float amount) override { repairs.push_back(amount); }
  int32_t get_trailer_job() override { return -1; }
  using session_util::neutral_truck_e::get_fuel;
  using session_util::neutral_truck_e::get_position;

  std::vector<std::string> builds;
  std::vector<std::string> last_accessories;
  std::vector<uint32_t> colours;
  std::vector<float> repairs;
};

// Opens the notebook on its trucks page over a fleet whose numbers agree: for 0 to 2, slot n holds
// truck record n, which names driver n. The tests use one number for all three until one of them
// swaps, sells or buys. Changes to the economy go in before open(), so that the page is filled
// from the known state.
class trucks_page : public notebook_session {
 protected:
  void SetUp() override {
    notebook_session::SetUp();
    // A failed assertion in the base SetUp only returns from that function. Without this check the
    // lines below would go on with a session that was not set up.
    if (HasFatalFailure()) return;
    company_t& player = economy->companies[0];
    // A known fleet: slot 0 the player's truck (basic, default parts), slots 1 and 2 hired
    // drivers' trucks, the rest empty.
    for (int32_t& t : player.fleet) t = -1;
    // The tests index drivers up to 5 and truck records up to 4 directly, so a smaller economy
    // must stop here.
    ASSERT_GE(economy->trucks.count, 6);
    ASSERT_GE(economy->drivers.count, 6);
    // Frees each driver and clears both flags that keep one off the hire list, so that a test sets
    // just the flags it is about. A driver past the last truck record gets -1 instead of an index
    // outside the table.
    for (int32_t d = 0; d < economy->drivers.count; ++d) {
      driver_t& driver = economy->drivers[d];
      driver.owner = -1;
      driver.flags &= ~(driver_own | driver_unknown);
      driver.truck = d < economy->trucks.count ? d : -1;
    }
    // Records outside the fleet name a driver too. Only the fleet arrays say which trucks a
    // company has, and the selling and swapping tests rely on that difference.
    for (int32_t t = 0; t < economy->trucks.count; ++t) make_basic(t, t);
    for (int slot = 0; slot < 3; ++slot) {
      player.fleet[slot] = slot;
      economy->drivers[slot].owner = 0;
    }
    // Has to follow the loop above, which clears this flag for all the drivers.
    economy->drivers[0].flags |= driver_own;
    player.money = 100000;
    player.loan = 0;
    player.level = 0;
    player.prestige = 100.0f;
    open();
    // With no slot selected beforehand, the details a test sees come from its own click on a slot
    // button.
    notebook->set_selected(-1);
    notebook->show_page(notebook_page_trucks);
    page_window = page(notebook_page_trucks);
    handler = page_handler<ui_screen_trucks_t>(notebook_page_trucks);
    ASSERT_NE(handler, nullptr);
    h.run_frames(1);
  }
  void TearDown() override {
    // The recording truck is a local of the test body and is already destroyed when TearDown runs,
    // while the bridge still has its item as the avatar. The slot is therefore emptied before the
    // base class takes the session down.
    if (truck_item && current_bridge()) current_bridge()->set_avatar(nullptr);
    notebook_session::TearDown();
  }

  // Truck record t: a basic truck with its default parts, in good condition, driven by d.
  void make_basic(int32_t t, int32_t d) {
    truck_record_t& truck = economy->trucks[t];
    // Zeroes what is not set below, the rating among it. The make has to be written before the
    // default parts are filled in, because fill_default_accessories gets only the record, and the
    // make is all that is set in it by then.
    std::memset(&truck, 0, sizeof truck);
    std::snprintf(truck.make, sizeof truck.make, "basic");
    economy->fill_default_accessories(truck);
    truck.condition = 1.0f;
    // Three different channel values, so that a mix-up of red and blue shows: in the picker's form
    // this paint is 0x403020.
    truck.color = 0x203040;
    truck.owner = d;
  }
  // A real click (a check button flips, a radio button is pressed) reaching the handler.
  void click(int id) {
    // A view that is no button is passed over without a failure, so a wrong id shows up only in
    // the checks that follow the click.
    with_window_view(page_window, id, [&](ui_view_t& v) {
      if (auto* button = dynamic_cast<ui_button_t*>(&v)) button->click();
    });
  }
  ui_list_t* list(c_item_t* w, int id) { return view<ui_list_t>(w, id); }
  ui_list_t* list(int id) { return list(page_window, id); }
  // Chooses item `index` of a page list as the player's click does (action 20).
  void choose(int id, int32_t index) {
    // Selecting the row from code is only half of a click, so the action is built by hand from the
    // same row and given to the handler. The index must be a row of the list: -1, find_text's
    // answer for a missing name, would turn into 4294967295.
    ui_list_t* l = list(id);
    ASSERT_NE(l, nullptr);
    l->select_item(static_cast<uint32_t>(index), false);
    ui_list_action_t action{};
    action.index = static_cast<uint32_t>(index);
    ui_list_item_t item;
    item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
    if (l->get_item(static_cast<uint32_t>(index), item)) action.data = item.data;
    handler->handle(l, 20, &action);
  }
  // Returns the first row whose text is exactly the given one, or -1. The test of l in the loop
  // condition makes a missing list count as an empty one, as it does in texts().
  int32_t find_text(ui_list_t* l, const char* text) {
    for (uint32_t i = 0; l && i < l->count(); ++i) {
      ui_list_item_t item;
      // The wanted fields are named in present before the call.
      item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
      if (l->get_item(i, item) && std::string(item.text.text()) == text)
        return static_cast<int32_t>(i);
    }
    return -1;
  }
  std::vector<std::string> texts(ui_list_t* l) {
    std::vector<std::string> out;
    for (uint32_t i = 0; l && i < l->count(); ++i) {
      ui_list_item_t item;
      item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
      if (l->get_item(i, item)) out.emplace_back(item.text.text());
    }
    return out;
  }
  // The driven truck in the avatar slot.
  void drive(recording_truck_e& truck) {
    // The item is kept so that TearDown knows to empty the avatar slot. The truck must stay alive
    // as long as frames run with it in the slot, and it has to be there before the click whose
    // effect on the driven truck is tested.
    truck_item = session_util::item_for(&truck);
    current_bridge()->set_avatar(truck_item);
  }
  int32_t money() const { return economy->companies[0].money; }
  // Closes the message box with an answer and runs the frame in which the page polls it.
  void answer(int result) {
    c_item_t* box = current_bridge()->find_window("dialog", "msgbox");
    ASSERT_NE(box, nullptr);
    auto* msgbox = dynamic_cast<ui_msgbox_t*>(ui_whandler(box));
    ASSERT_NE(msgbox, nullptr);
    // The result is written after the hide, so whatever hiding does to it, the page finds this
    // answer when it polls in the next frame.
    ui_whide(box);
    msgbox->result = result;
    h.run_frames(1);
  }
  // The computed price, which the shop charges and refunds when a part is replaced. Selling a part
  // pays its plain price key instead, and for some parts, such as pipes, the two differ.
  int32_t part_price(const char* part) {
    int32_t price = 0;
    economy->compute_accessory_price("basic", part, &price);
    return price;
  }
  // The shader a fleet button gives its low-detail cabin (the paint part's, when one is shown).
  std::string button_cabin_shader(int slot) {
    // Draws the button's slot once into the draw recorder and takes the shader of the first part
    // named cabin. The records are cleared first, so that a draw of an earlier frame cannot give
    // the answer, and the pushed matrix is popped to leave the stack as it was.
    auto* button = view<ui_truckbutton_t>(page_window, trucks_slot_first + slot);
    if (!button) return "<no button>";
    host::qsm_draws_clear();
    eng::gfx_push_identity();
    comp_slot_draw(button->slot, 0xFFFFFFFFu);
    eng::gfx_pop();
    for (const host::qsm_draw_record& d : host::qsm_draws())
      if (d.part_name == "cabin") return d.shader;
    return "<not drawn>";
  }

  c_item_t* page_window = nullptr;
  ui_screen_trucks_t* handler = nullptr;
  c_item_t* truck_item = nullptr;
};

// --- the page -------------------------------------------------------------------------------------

TEST_F(trucks_page, slot_zero_and_empty_slots_show_their_details_and_buttons) {
  company_t& player = economy->companies[0];
  player.prestige = 59.9f;
  click(trucks_slot_first + 0);
  EXPECT_EQ(notebook->get_selected(), 0);
  for (int id : {trucks_sell_truck, trucks_hire, trucks_swap})
    EXPECT_FALSE(view_active(page_window, id)) << "slot 0 keeps its truck and driver: " << id;
  EXPECT_EQ(property(page_window, trucks_driver_name), std::string(player.name));
  EXPECT_EQ(property(page_window, trucks_salary), "@@ui_na@@");
  // The prestige of 59.9 is cut to 59, which gives 59 x 0.01 x 5 = 2.95 stars; without the cut it
  // would be 2.995. The expected text is computed in float and printed with %f, since the property
  // is compared as text.
  char stars[64];
  std::snprintf(stars, sizeof stars, "%f", static_cast<double>(59.0f * 0.01f * 5.0f));
  EXPECT_EQ(property(page_window, trucks_driver_stars), stars) << "truncated before it is scaled";
  EXPECT_EQ(property(page_window, trucks_make_name), "Basic");
  EXPECT_NE(property(page_window, trucks_value), "@@ui_na@@");

  click(trucks_slot_first + 1);
  for (int id : {trucks_sell_truck, trucks_hire, trucks_swap})
    EXPECT_TRUE(view_active(page_window, id)) << id;
  char salary[128];
  // The expected text is built from the driver's own record, so the check holds for whatever
  // salary the data gives him.
  format_money(economy->drivers[1].salary, salary, sizeof salary, 0xFFFFFFFFu);
  EXPECT_EQ(property(page_window, trucks_salary), salary);

  // SetUp fills only slots 0 to 2, so slot 5 has neither truck nor driver.
  click(trucks_slot_first + 5);
  for (int id : {trucks_sell_truck, trucks_hire, trucks_swap})
    EXPECT_FALSE(view_active(page_window, id)) << "an empty slot: " << id;
  EXPECT_EQ(property(page_window, trucks_value), "@@ui_na@@");
  EXPECT_EQ(property(page_window, trucks_make_name), "@@nb_no_truck_where@@")
      << "an empty slot says where a truck is bought";
  EXPECT_EQ(property(page_window, trucks_driver_name), "@@ui_na@@");
  EXPECT_EQ(property(page_window, trucks_salary), "@@ui_na@@");
  EXPECT_FALSE(view_visible(page_window, trucks_driver_stars)) << "no driver, no stars";
  click(trucks_slot_first + 1);
  EXPECT_TRUE(view_visible(page_window, trucks_driver_stars)) << "a driver's stars again";
  click(trucks_slot_first + 5);
  EXPECT_FALSE(view_visible(page_window, trucks_repaint));
  // Slot 1 was selected just before, so the preview had a truck to show and the null models mean
  // that it was cleared, not that it was never filled.
  auto* preview = view<ui_make_t>(page_window, trucks_preview);
  ASSERT_NE(preview, nullptr);
  for (qsm_t* model : preview->slot.models) EXPECT_EQ(model, nullptr) << "the preview is emptied";
}

TEST_F(trucks_page, the_first_show_picks_the_engines_and_turning_and_later_shows_keep_the_group) {
  // No test code has clicked a group yet: group 0 is the page's own choice on its first show.
  EXPECT_EQ(handler->part_group, 0);
  auto* turn = view<ui_button_t>(page_window, trucks_turn);
  auto* preview = view<ui_make_t>(page_window, trucks_preview);
  ASSERT_NE(turn, nullptr);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->auto_rotate, turn->pressed != 0) << "the check button's new state";
  EXPECT_EQ(menu_click_users() > 0, true);
  EXPECT_EQ(playing("/sounds/ui/click.ogg"), 0) << "clicks from code are silent";

  click(trucks_group_first + 4);
  EXPECT_EQ(handler->part_group, 4);
  // The turning is a check button, so a second click from the page's show would flip it. Comparing
  // it before and after hiding catches that, whichever state it is in.
  const uint8_t turning = turn->pressed;
  notebook->show_page(notebook_page_economy);
  notebook->show_page(notebook_page_trucks);
  EXPECT_EQ(handler->part_group, 4) << "the group survives hiding";
  EXPECT_EQ(turn->pressed, turning) << "the turning is not clicked again";
}

TEST_F(trucks_page, quick_help_and_hiding_in_buy_mode) {
  // Ids 30 and 34 give the first and the fifth parts group; 35, right behind them, has no text and
  // yields a single space, as -1 and 500 do. Buy mode changes the text of 120, the button that
  // then cancels, but not that of 94.
  const struct {
    int id;
    bool buy;
    const char* key;
  } rows[] = {
      {30, false, "@@qh_part_group0@@"},
      {34, false, "@@qh_part_group4@@"},
      {40, false, "@@qh_truck_slot1@@"},
      {47, false, "@@qh_truck_slotx@@"},
      {94, false, "@@qh_btn_buy_part@@"},
      {94, true, "@@qh_btn_buy_part@@"},
      {120, false, "@@qh_btn_buy_truck@@"},
      {120, true, "@@qh_btn_buy_truck_cancel@@"},
      {130, false, "@@qh_btn_sell_truck@@"},
      {110, false, "@@qh_btn_color@@"},
      {70, false, "@@qh_btn_hire@@"},
      {71, false, "@@qh_btn_swap@@"},
      {93, false, "@@qh_btn_sell_part@@"},
      {-1, false, " "},
      {35, false, " "},
      {500, true, " "},
  };
  for (const auto& r : rows)
    EXPECT_STREQ(trucks_quick_help_text(r.id, r.buy), r.key) << r.id << " " << r.buy;

  click(trucks_slot_first + 1);
  click(trucks_buy_mode);
  ASSERT_TRUE(handler->buy_mode);
  EXPECT_EQ(property(page_window, trucks_buy_mode), "@@ui_cancel@@");
  // Action 0 on the button brings up its help text, here the one for cancelling because buy mode
  // is on.
  with_window_view(page_window, trucks_buy_mode,
                   [&](ui_view_t& v) { handler->handle(&v, 0, nullptr); });
  EXPECT_EQ(property(page_window, trucks_quick_help), "@@qh_btn_buy_truck_cancel@@");
  notebook->show_page(notebook_page_economy);
  notebook->show_page(notebook_page_trucks);
  EXPECT_FALSE(handler->buy_mode);
  EXPECT_EQ(property(page_window, trucks_buy_mode), "@@ui_buy_truck@@");
  // An empty make is how shop_truck says that no offer is chosen.
  EXPECT_EQ(handler->shop_truck.make[0], 0) << "the chosen offer is forgotten";
  EXPECT_TRUE(view_visible(page_window, trucks_fleet_panel));
  EXPECT_FALSE(view_visible(page_window, trucks_market_panel));
}

// --- the market -----------------------------------------------------------------------------------

class trucks_market : public trucks_page {
 protected:
  // An offer of the basic make whose value is `value`; the page in buy mode on slot `slot` with
  // it chosen.
  void offer_for(int32_t slot, int32_t offer_value) {
    ASSERT_GT(economy->offers.count, 0);
    click(trucks_slot_first + slot);
    // The button toggles, so clicking it while the mode is already on would cancel it. Tests call
    // this helper several times in a row, with the mode on or off.
    if (!handler->buy_mode) click(trucks_buy_mode);
    ASSERT_TRUE(handler->buy_mode);
    truck_record_t& offer = economy->offers[0];
    const int32_t full = economy->compute_truck_value(&offer);
    // The helper only lowers the value through the condition, so the wanted value may not be above
    // the offer's full one.
    ASSERT_GE(full, offer_value);
    handler->select_offer(0);
    // The value follows the condition: (0.7 c + 0.3) x price, plus the parts' differences.
    int32_t price = 0;
    economy->get_truck_int(handler->shop_truck.make, "price", &price);
    // This is the parts' share only if the offer's condition is 1, where the factor 0.7 x 1 + 0.3
    // is 1. With a price of 100,000, no extra and a wanted 60,000, the condition becomes (0.6 -
    // 0.3) / 0.7, about 0.43. The last assertion checks that rounding gives back the exact value.
    const int32_t extra = full - price;
    handler->shop_truck.condition =
        (static_cast<float>(offer_value - extra) / static_cast<float>(price) - 0.3f) / 0.7f;
    ASSERT_EQ(economy->compute_truck_value(&handler->shop_truck), offer_value);
  }
  // Sets the slot's truck to be worth `value`.
  void slot_worth(int32_t slot, int32_t value) {
    truck_record_t& truck = economy->trucks[economy->companies[0].fleet[slot]];
    int32_t price = 0;
    economy->get_truck_int(truck.make, "price", &price);
    // Takes off the price share at the truck's present condition, rounded as the economy rounds
    // it, so this works for a truck in any condition, unlike the offer's sum above.
    const int32_t extra = economy->compute_truck_value(&truck) -
                          econ_round((truck.condition * 0.7f + 0.3f) * static_cast<float>(price));
    // The result is not held between 0 and 1: with a price of 100,000 and no extra, a value of
    // 10,000 needs (0.1 - 0.3) / 0.7, about -0.29. Only the computed value matters to these tests.
    truck.condition = (static_cast<float>(value - extra) / static_cast<float>(price) - 0.3f) / 0.7f;
    ASSERT_EQ(economy->compute_truck_value(&truck), value);
  }
};

TEST_F(trucks_market, a_short_purchase_asks_for_a_loan_and_yes_buys_with_it) {
  economy->companies[0].money = 50000;
  // The old truck counts for 85 per cent of its value: 80,000 - 0.85 x 20,000 = 63,000 to pay,
  // which is 13,000 more than the 50,000 at hand. The offered loan of 20,000 then leaves 70,000 -
  // 63,000 = 7,000.
  slot_worth(1, 20000);
  ASSERT_NO_FATAL_FAILURE(offer_for(1, 80000));
  click(trucks_buy);
  EXPECT_EQ(handler->loan_pending, 1);
  EXPECT_EQ(handler->loan_amount, 20000) << "shortfall 13,000 raised to the next step";
  EXPECT_EQ(msgbox_get_result(), msgbox_result_open);
  // Asking alone moves no money: loan and purchase wait until the page polls the answer.
  EXPECT_EQ(money(), 50000);
  answer(msgbox_result_yes);
  EXPECT_EQ(handler->loan_pending, 0);
  EXPECT_EQ(economy->companies[0].loan, 20000);
  EXPECT_EQ(money(), 7000) << "70,000 less the price of 63,000";
  EXPECT_FALSE(handler->buy_mode);
  const int32_t t = economy->companies[0].fleet[1];
  EXPECT_FLOAT_EQ(economy->trucks[t].condition, handler->shop_truck.condition);

  // No: nothing bought, nothing borrowed.
  economy->companies[0].money = 50000;
  // The purchase may have put another record into the slot, so its worth is set again; slot_worth
  // looks the record up through the fleet each time.
  slot_worth(1, 20000);
  ASSERT_NO_FATAL_FAILURE(offer_for(1, 80000));
  const int32_t before = economy->companies[0].fleet[1];
  click(trucks_buy);
  answer(msgbox_result_no);
  // These 20,000 are still the loan of the first purchase; answering no adds nothing to it.
  EXPECT_EQ(economy->companies[0].loan, 20000);
  EXPECT_EQ(money(), 50000);
  EXPECT_EQ(economy->companies[0].fleet[1], before);
}

TEST_F(trucks_market, exact_money_buys_and_the_loan_threshold_decides_the_question) {
  slot_worth(2, 10000);
  ASSERT_NO_FATAL_FAILURE(offer_for(2, 60000));
  // The trade-in is worth 0.85 x 10,000 = 8,500, so the price is 51,500, exactly the money set
  // here. A truck may take the last of the money, while a part needs more than its price.
  economy->companies[0].money = 60000 - 8500;
  click(trucks_buy);
  EXPECT_EQ(money(), 0) << "a price equal to the money is paid";
  EXPECT_EQ(handler->loan_pending, 0);

  // Slot 2 now holds the truck worth 60,000, so another of that value costs 60,000 - 51,000 =
  // 9,000, which a balance of 0 cannot pay. At a loan of 150,000 the box only reports this and
  // nothing is pending; one below that, the loan is still offered.
  const struct {
    int32_t loan;
    int32_t pending;
  } rows[] = {{150000, 0}, {149999, 1}};
  for (const auto& r : rows) {
    economy->companies[0].loan = r.loan;
    economy->companies[0].money = 0;
    ASSERT_NO_FATAL_FAILURE(offer_for(2, 60000));
    click(trucks_buy);
    EXPECT_EQ(handler->loan_pending, r.pending) << r.loan;
    EXPECT_EQ(msgbox_get_result(), msgbox_result_open) << "a box either way";
    // Closes the box in both cases, so that the next row starts without one open.
    answer(msgbox_result_no);
  }
}

TEST_F(trucks_market, selling_pays_the_share_frees_the_driver_and_empties_the_slot) {
  // An odd value makes the rounding visible: 0.85 x 10,001 = 8,500.85, which cutting off would
  // turn into 8,500.
  slot_worth(2, 10001);
  click(trucks_slot_first + 2);
  const int32_t before = money();
  click(trucks_sell_truck);
  EXPECT_EQ(money(), before + 8501) << "8,500.85 rounded";
  EXPECT_EQ(economy->drivers[2].owner, -1);
  EXPECT_EQ(economy->companies[0].fleet[2], -1);
  // The record keeps naming driver 2 although he is free and no slot holds it. Code that looks for
  // a driver's truck must therefore go through the fleet and not through the owner fields alone.
  EXPECT_EQ(economy->trucks[2].owner, 2) << "the record stays as it was";
  auto* button = view<ui_truckbutton_t>(page_window, trucks_slot_first + 2);
  ASSERT_NE(button, nullptr);
  for (qsm_t* model : button->slot.models) EXPECT_EQ(model, nullptr);
  EXPECT_FALSE(view_active(page_window, trucks_sell_truck));

  // The driven truck is never sold, even when asked without the (deactivated) button.
  click(trucks_slot_first + 0);
  const int32_t driven = economy->companies[0].fleet[0];
  const int32_t kept = money();
  // Called directly, because the click on a deactivated button would not show whether the handler
  // itself refuses slot 0.
  handler->sell_truck();
  EXPECT_EQ(economy->companies[0].fleet[0], driven);
  EXPECT_EQ(money(), kept);
  EXPECT_EQ(economy->drivers[0].owner, 0);
}

TEST_F(trucks_market, the_headquarters_level_grows_with_the_fleet_and_never_falls) {
  company_t& player = economy->companies[0];
  // The rows build on each other, since the company keeps its level from one to the next. Level 1
  // starts at 4 trucks and level 2 at 7; the last row, 2 trucks, means something only after the 7
  // have raised the level.
  const struct {
    int trucks;
    int32_t level;
  } rows[] = {{3, 0}, {4, 1}, {6, 1}, {7, 2}, {2, 2}};
  for (const auto& r : rows) {
    for (int slot = 0; slot < fleet_slots; ++slot) player.fleet[slot] = slot < r.trucks ? slot : -1;
    handler->update_headquarters_level();
    EXPECT_EQ(player.level, r.level) << r.trucks;
  }
}

TEST_F(trucks_market, buy_mode_on_an_empty_slot_needs_a_free_driver_of_the_company_prestige) {
  company_t& player = economy->companies[0];
  // Cutting it off would give 4. The limit for drivers is the rounded prestige, while the stars in
  // the details use the truncated one.
  player.prestige = 4.6f;  // rounded 5
  click(trucks_slot_first + 4);
  // With all the free drivers flagged unknown nobody can be put on a new truck. Slot 4 is empty
  // and has no driver to keep, so the page must refuse buy mode with a box.
  for (int32_t d = 0; d < economy->drivers.count; ++d)
    if (economy->drivers[d].owner == -1) economy->drivers[d].flags |= driver_unknown;
  click(trucks_buy_mode);
  EXPECT_FALSE(handler->buy_mode);
  EXPECT_EQ(msgbox_get_result(), msgbox_result_open);
  EXPECT_TRUE(view_visible(page_window, trucks_fleet_panel));
  answer(msgbox_result_close);

  // One known free driver within the prestige is chosen for the offer.
  int32_t chosen = -1;
  // Looks for a free driver whose prestige is at most the rounded 5. Clearing the flag of this one
  // alone leaves the page a single candidate, so the check does not depend on the order in which
  // it searches.
  for (int32_t d = 0; d < economy->drivers.count && chosen == -1; ++d) {
    int32_t prestige = 0;
    economy->get_driver_int(economy->drivers[d].name, "prestige", &prestige);
    if (economy->drivers[d].owner == -1 && prestige <= 5) chosen = d;
  }
  ASSERT_NE(chosen, -1);
  economy->drivers[chosen].flags &= ~driver_unknown;
  click(trucks_buy_mode);
  EXPECT_TRUE(handler->buy_mode);
  // The driver is held in the owner of shop_truck from the moment buy mode starts, before an offer
  // is chosen.
  EXPECT_EQ(handler->shop_truck.owner, chosen);

  // Until an offer is chosen there is no truck to hire for; once one is, Hire chooses its driver.
  EXPECT_FALSE(view_active(page_window, trucks_hire));
  ASSERT_GT(economy->offers.count, 0);
  handler->select_offer(0);
  EXPECT_TRUE(view_active(page_window, trucks_hire));
}

TEST_F(trucks_market, buying_into_slot_zero_rebuilds_repaints_and_repairs_the_driven_truck) {
  recording_truck_e truck;
  drive(truck);
  ASSERT_NO_FATAL_FAILURE(offer_for(0, 60000));
  // A colour unlike the 0x203040 of the old truck, so that the colour sent to the driven truck can
  // only be that of the purchase.
  handler->shop_truck.color = 0x00AA00;
  economy->companies[0].money = 100000;
  click(trucks_buy);
  // Only the last build and colour are compared, as the page may send more than one while it shows
  // the offer. The repair has to come exactly once.
  ASSERT_FALSE(truck.builds.empty());
  EXPECT_EQ(truck.builds.back(), "basic");
  ASSERT_FALSE(truck.colours.empty());
  EXPECT_EQ(truck.colours.back(), 0x00AA00u);
  ASSERT_EQ(truck.repairs.size(), 1u);
  EXPECT_FLOAT_EQ(truck.repairs[0], 1.0f);
  EXPECT_EQ(economy->trucks[economy->companies[0].fleet[0]].color, 0x00AA00);
}

TEST_F(trucks_market, a_purchase_never_shares_a_record_and_lets_the_replaced_driver_go) {
  company_t& player = economy->companies[0];
  // After swaps driver 1's own record (1) is slot 2's truck and driver 2 drives slot 1.
  player.fleet[1] = 2;
  // Slots 1 and 2 now hold each other's records and the owners are set to match, as two swapped
  // trucks would be.
  player.fleet[2] = 1;
  economy->trucks[2].owner = 1;
  economy->trucks[1].owner = 2;
  ASSERT_NO_FATAL_FAILURE(offer_for(2, 30000));
  // Driver 2 still has record 2 as his own from SetUp, and slot 1 holds that record now. A
  // purchase that simply took the driver's record would overwrite slot 1's truck and put two slots
  // on one record.
  handler->shop_truck.owner = 2;  // the offer's driver
  ASSERT_EQ(handler->shop_truck.owner, 2);
  click(trucks_buy);
  const int32_t t = player.fleet[2];
  EXPECT_NE(t, player.fleet[1]) << "two slots on one record";
  EXPECT_EQ(player.fleet[1], 2);
  EXPECT_EQ(economy->trucks[2].owner, 1) << "slot 1's truck is untouched";
  EXPECT_EQ(economy->trucks[t].owner, 2);

  // The truck of slot 1 replaced by one for another driver: its driver is let go.
  int32_t free_driver = -1;
  // Starts at 3 because drivers 0 to 2 were given to the company in SetUp.
  for (int32_t d = 3; d < economy->drivers.count && free_driver == -1; ++d)
    if (economy->drivers[d].owner == -1) free_driver = d;
  ASSERT_NE(free_driver, -1);
  ASSERT_NO_FATAL_FAILURE(offer_for(1, 30000));
  handler->shop_truck.owner = free_driver;
  click(trucks_buy);
  EXPECT_EQ(economy->drivers[free_driver].owner, 0);
  EXPECT_EQ(economy->drivers[1].owner, -1) << "slot 1's old driver has no truck any more";
  EXPECT_EQ(economy->trucks[player.fleet[1]].owner, free_driver);

  // No record left that no fleet holds: nothing is bought. Every record goes into some fleet,
  // which needs no more records than the fleets have slots.
  ASSERT_LE(economy->trucks.count, fleet_slots * economy_companies - 1);
  for (company_t& company : economy->companies)
    for (int32_t& slot : company.fleet) slot = -1;
  // Record i goes to company i / fleet_slots, slot i % fleet_slots, so record 3 first lands in the
  // player's slot 3. It then moves to the last slot of the last company, which the bound above
  // keeps free. The player's slot 3 is empty while no record is spare.
  for (int32_t i = 0; i < economy->trucks.count; ++i)
    economy->companies[i / fleet_slots].fleet[i % fleet_slots] = i;
  player.fleet[3] = -1;
  economy->companies[economy_companies - 1].fleet[fleet_slots - 1] = 3;
  const int32_t before = money();
  ASSERT_NO_FATAL_FAILURE(offer_for(3, 30000));
  // Names a driver, so that a missing one cannot be the reason for the refusal.
  handler->shop_truck.owner = 0;
  handler->buy_truck();
  EXPECT_EQ(player.fleet[3], -1);
  EXPECT_EQ(money(), before);
}

TEST_F(trucks_market, offer_rows_show_the_sums_and_a_long_name_stays_inside) {
  truck_record_t offer{};
  std::snprintf(offer.make, sizeof offer.make, "basic");
  economy->fill_default_accessories(offer);
  offer.condition = 1.0f;
  char row[trucks_row_size];
  handler->format_offer_row(offer, row, sizeof row);
  EXPECT_EQ(std::string(row).rfind("Basic|\\g", 0), 0u) << row;
  EXPECT_NE(std::strstr(row, "\\c"), nullptr) << row;

  // A piece that does not fit is left out whole; nothing lands past the buffer.
  char small[24];
  // The buffer is larger than the size passed on. With 12 given out of 24 bytes, the x at index 13
  // must survive and the terminator must lie within the first 12.
  std::memset(small, 'x', sizeof small);
  handler->format_offer_row(offer, small, 12);
  EXPECT_LT(std::strlen(small), 12u);
  EXPECT_EQ(small[13], 'x');
  char text[trucks_row_size] = {};
  // The piece of 500 characters is refused and leaves the text empty, so the 250 that follow fit.
  // Four more then find no room, and the length of 250 at the end shows that a refused piece
  // changes nothing.
  const std::string long_name(250, 'n');
  EXPECT_FALSE(trucks_append_piece(text, sizeof text, (long_name + long_name).c_str()));
  EXPECT_TRUE(trucks_append_piece(text, sizeof text, long_name.c_str()));
  EXPECT_FALSE(trucks_append_piece(text, sizeof text, "0 %|")) << "no piece without the test";
  EXPECT_EQ(std::strlen(text), 250u);
}

TEST_F(trucks_market, the_market_lists_only_the_visited_dealers_offers) {
  ASSERT_GT(economy->dealers.count, 0);
  // Starts from no known dealer, so the first fill must give an empty list whatever the session
  // had visited.
  for (int32_t d = 0; d < economy->dealers.count; ++d) economy->dealers[d].flags &= ~dealer_known;
  handler->fill_market_list();
  EXPECT_EQ(list(trucks_offer_list)->count(), 0u);
  economy->dealers[0].flags |= dealer_known;
  handler->fill_market_list();
  uint32_t expected = 0;
  // The owner of an offer is the index of the dealer who has it, unlike the owner of a fleet
  // truck, which is a driver.
  for (int32_t i = 0; i < economy->offers.count; ++i) expected += economy->offers[i].owner == 0;
  EXPECT_EQ(list(trucks_offer_list)->count(), expected);
  ASSERT_GT(expected, 0u);
  click(trucks_slot_first + 1);
  click(trucks_buy_mode);
  EXPECT_FALSE(view_visible(page_window, trucks_no_offers));
  choose(trucks_offer_list, 0);
  EXPECT_NE(handler->shop_truck.make[0], 0);
  EXPECT_TRUE(view_visible(page_window, trucks_offer_stats));
}

// --- the parts shop -------------------------------------------------------------------------------

TEST_F(trucks_page, the_shop_lists_parts_folders_only_and_groups_by_shop_type) {
  // Types are compared without regard to case. Those with a group of their own come first, none
  // belongs to no group and gives -1, and a type that is not recognised, such as chrome, falls
  // into group 4.
  const struct {
    const char* type;
    int32_t group;
  } groups[] = {{"engine", 0}, {"TRANSMISSION", 1}, {"brakes", 2}, {"Pneu", 3},
                {"none", -1},  {"NONE", -1},        {"chrome", 4}, {"", 4}};
  for (const auto& g : groups)
    EXPECT_EQ(ui_screen_trucks_t::part_group_of(g.type), g.group) << g.type;

  click(trucks_slot_first + 1);
  click(trucks_group_first + 0);
  const std::vector<std::string> engines = texts(list(trucks_shop_list));
  EXPECT_EQ(engines, std::vector<std::string>{"engine_big"})
      << "the dot folder's engine and the fitted engine are not offered";
  EXPECT_EQ(texts(list(trucks_fitted_list)), std::vector<std::string>{"engine_small"});
  // In the engine group the fitted part can be exchanged but not sold, so the button is inactive;
  // it becomes active for group 4.
  EXPECT_FALSE(view_active(page_window, trucks_sell_part));

  click(trucks_group_first + 4);
  EXPECT_TRUE(view_active(page_window, trucks_sell_part));
  const std::vector<std::string> others = texts(list(trucks_shop_list));
  for (const char* never : {"shared", "readme.txt", ".old_engine", "base", "cabin", "lod"})
    EXPECT_EQ(std::count(others.begin(), others.end(), never), 0) << never;
  for (const char* offered : {"side_skirts", "chrome_tanks", "paint_red", "horn_air"})
    EXPECT_EQ(std::count(others.begin(), others.end(), offered), 1) << offered;
  // The two views that hint at more rows are shown for more than 6 shop rows and more than 2
  // fitted ones. In the engine group each list has a single row, and both are hidden again.
  EXPECT_GT(others.size(), 6u);
  EXPECT_TRUE(view_visible(page_window, trucks_shop_more));
  const std::vector<std::string> fitted = texts(list(trucks_fitted_list));
  EXPECT_EQ(std::count(fitted.begin(), fitted.end(), "paint_white"), 0) << "paint is never sold";
  EXPECT_GT(fitted.size(), 2u);
  EXPECT_TRUE(view_visible(page_window, trucks_fitted_more));
  click(trucks_group_first + 0);
  EXPECT_FALSE(view_visible(page_window, trucks_shop_more));
  EXPECT_FALSE(view_visible(page_window, trucks_fitted_more));
}

TEST_F(trucks_page, trying_a_part_twice_takes_it_off_again) {
  click(trucks_slot_first + 1);
  click(trucks_group_first + 0);
  choose(trucks_shop_list, 0);
  // shop_part is the row of the part being tried on and -1 when there is none; the Buy button
  // follows it.
  EXPECT_EQ(handler->shop_part, 0);
  EXPECT_TRUE(view_active(page_window, trucks_buy));
  choose(trucks_shop_list, 0);
  EXPECT_EQ(handler->shop_part, -1);
  EXPECT_FALSE(view_active(page_window, trucks_buy));
  EXPECT_EQ(list(trucks_shop_list)->selected, -1);

  // Another group rebuilds the lists: nothing is tried on, and Buy follows.
  choose(trucks_shop_list, 0);
  EXPECT_TRUE(view_active(page_window, trucks_buy));
  click(trucks_group_first + 1);
  EXPECT_EQ(handler->shop_part, -1);
  EXPECT_FALSE(view_active(page_window, trucks_buy));
}

TEST_F(trucks_page, buying_an_engine_refunds_the_old_one_and_exact_money_is_refused) {
  recording_truck_e truck;
  drive(truck);
  click(trucks_slot_first + 0);
  click(trucks_group_first + 0);
  const int32_t price = part_price("engine_big");
  const int32_t refund = part_price("engine_small");
  // The refund for the old engine does not count towards what the player can afford: money equal
  // to the price is refused, although the refund would leave plenty over.
  economy->companies[0].money = price;
  choose(trucks_shop_list, find_text(list(trucks_shop_list), "engine_big"));
  click(trucks_buy);
  EXPECT_EQ(money(), price) << "money equal to the price is not enough";
  EXPECT_EQ(msgbox_get_result(), msgbox_result_open);
  answer(msgbox_result_close);

  economy->companies[0].money = price + 1;
  click(trucks_buy);  // the part is still tried on
  // One unit more than the price is enough: the price goes off, leaving 1, and the small engine's
  // whole computed price comes back on top.
  EXPECT_EQ(money(), 1 + refund);
  EXPECT_EQ(handler->shop_part, -1);
  EXPECT_FALSE(view_active(page_window, trucks_buy)) << "Buy stays active with no part tried on";
  truck_record_t& record = economy->trucks[0];
  EXPECT_EQ(texts(list(trucks_fitted_list)), std::vector<std::string>{"engine_big"});
  int engines = 0;
  // Compares the first seven characters only, so both engines would be counted if the new one had
  // been added without removing the old.
  for (const auto& name : record.accessories) engines += std::strncmp(name, "engine_", 7) == 0;
  EXPECT_EQ(engines, 1);
  ASSERT_FALSE(truck.builds.empty()) << "the driven truck follows the parts";
  EXPECT_EQ(std::count(truck.last_accessories.begin(), truck.last_accessories.end(), "engine_big"),
            1);
  EXPECT_FALSE(truck.colours.empty());
}

TEST_F(trucks_page, a_part_without_a_type_takes_a_free_place_and_replaces_nothing) {
  // Both definitions leave out the type key. A new part replaces a fitted one of its type, and two
  // parts without a type must not count as the same one. The files are written before the click
  // that fills the shop list.
  for (const std::string part : {"roof_rack", "fog_lamps"})
    h.write_data("/makes/truck/basic/acc/" + part + "/!desc.def",
                 "accessory {\n  shop_type = exterior\n  name = " + part + "\n  price = 500\n}\n");
  // Slot 1's truck already carries a part without a type.
  truck_record_t& record = economy->trucks[1];
  int free_place = -1;
  for (int i = 0; i < truck_accessory_slots && free_place == -1; ++i)
    if (!record.accessories[i][0]) free_place = i;
  ASSERT_NE(free_place, -1);
  std::snprintf(record.accessories[free_place], sizeof record.accessories[free_place], "roof_rack");
  const auto count = [](const char(*list)[32], const char* name) {
    int n = 0;
    for (int i = 0; i < truck_accessory_slots; ++i) n += std::strcmp(list[i], name) == 0;
    return n;
  };

  char copy[truck_accessory_slots][32];
  // The try-on is checked on a copy, so the truck's record still has only the rack when the
  // purchase below is tested.
  std::memcpy(copy, record.accessories, sizeof copy);
  ASSERT_TRUE(handler->fit_part("basic", copy, "fog_lamps"));
  EXPECT_EQ(count(copy, "roof_rack"), 1) << "the try-on keeps the rack";
  EXPECT_EQ(count(copy, "fog_lamps"), 1);

  click(trucks_slot_first + 1);
  click(trucks_group_first + 4);
  const int32_t price = part_price("fog_lamps");
  const int32_t before = money();
  // Has to be strictly more, because a part at exactly the player's money is refused.
  ASSERT_GT(before, price);
  choose(trucks_shop_list, find_text(list(trucks_shop_list), "fog_lamps"));
  click(trucks_buy);
  EXPECT_EQ(money(), before - price) << "nothing refunded";
  EXPECT_EQ(count(record.accessories, "roof_rack"), 1);
  EXPECT_EQ(count(record.accessories, "fog_lamps"), 1);
}

TEST_F(trucks_page, selling_a_part_pays_its_price_key_and_refreshes_the_truck) {
  click(trucks_slot_first + 1);
  click(trucks_group_first + 4);
  truck_record_t& record = economy->trucks[1];
  // A value that no recomputation should give, so the rating above 0 at the end shows that the
  // sale worked it out anew.
  record.rating = -1.0f;
  int32_t price = 0;
  economy->get_accessory_int("basic", "pipes", "price", &price);
  ASSERT_GT(price, 0);
  // Without a difference between the two prices the check below could not tell which of them the
  // sale pays.
  ASSERT_NE(price, part_price("pipes"));
  const int32_t before = money();
  choose(trucks_fitted_list, find_text(list(trucks_fitted_list), "pipes"));
  click(trucks_sell_part);
  EXPECT_EQ(money(), before + price);
  for (const auto& name : record.accessories) EXPECT_STRNE(name, "pipes");
  EXPECT_GT(record.rating, 0.0f) << "the rating is recomputed as after a purchase";
  EXPECT_EQ(find_text(list(trucks_fitted_list), "pipes"), -1);
}

TEST_F(trucks_page, part_rows_colour_each_figure_and_keep_a_long_name_inside) {
  // A part of a make written for the test: power 10, handling 0, prestige -5, maintenance 3.
  h.write_data("/makes/truck/rows/description.def", "truck {\n  name = Rows\n  price = 1000\n}\n");
  h.write_data("/makes/truck/rows/acc/part/!desc.def",
               "accessory {\n  type = horn\n  imgs = horn\n  name = Air Horn\n  power = 10\n"
               "  handling = 0\n  prestige = -5\n  maint = 3\n}\n");
  h.write_data("/makes/truck/rows/acc/long/!desc.def",
               "accessory {\n  type = horn\n  name = " + std::string(250, 'n') + "\n}\n");
  char row[trucks_row_size];
  // A gain is written in \g and a loss in \r, each back to \w afterwards, and zero stays
  // uncoloured as 0 %. For power 10 is a gain and for prestige -5 a loss, but maintenance of +3 is
  // a loss as well, since it costs more.
  handler->format_part_row("rows", "part", row, sizeof row);
  EXPECT_EQ(std::string(row).rfind("horn|Air Horn|\\g+10%\\w|0 %|\\r-5%\\w|\\r+3%\\w|\\c", 0), 0u)
      << row;
  // Eight spare bytes behind the size passed on take whatever is written too far; the first of
  // them must still be an x.
  char guarded[trucks_row_size + 8];
  std::memset(guarded, 'x', sizeof guarded);
  handler->format_part_row("rows", "long", guarded, trucks_row_size);
  EXPECT_LT(std::strlen(guarded), static_cast<size_t>(trucks_row_size));
  EXPECT_EQ(guarded[trucks_row_size], 'x');
}

// --- drivers --------------------------------------------------------------------------------------

class trucks_drivers : public trucks_page {
 protected:
  c_item_t* dialog() { return current_bridge()->find_window("dialog", "driver"); }
  ui_dialog_driver_t* dialog_handler() {
    return dialog() ? dynamic_cast<ui_dialog_driver_t*>(ui_whandler(dialog())) : nullptr;
  }
  // Each row carries its driver's index in data, which is what the tests compare, as the rows
  // themselves are sorted by name.
  std::vector<int32_t> listed() {
    std::vector<int32_t> out;
    ui_list_t* l = list(dialog(), 10);
    for (uint32_t i = 0; l && i < l->count(); ++i) {
      ui_list_item_t item;
      item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
      if (l->get_item(i, item)) out.push_back(static_cast<int32_t>(item.data));
    }
    return out;
  }
  static bool has(const std::vector<int32_t>& v, int32_t d) {
    return std::find(v.begin(), v.end(), d) != v.end();
  }
  void key(int scan) {
    // Hands the key straight to the dialog's handler as action 8, whichever window has the focus.
    // The repainting tests send theirs through the keyboard instead.
    ui_key_param_t p{static_cast<uint16_t>(scan), 0, 0};
    dialog_handler()->handle(nullptr, 8, &p);
  }
  void pick(int32_t d) {
    // Only selects the row; the choice takes effect when Enter or the dialog's button confirms it.
    // A driver who is not listed leaves the selection as it was.
    ui_list_t* l = list(dialog(), 10);
    for (uint32_t i = 0; l && i < l->count(); ++i) {
      ui_list_item_t item;
      item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
      if (l->get_item(i, item) && static_cast<int32_t>(item.data) == d) l->select_item(i, false);
    }
  }
};

TEST_F(trucks_drivers, the_hire_list_leaves_out_the_employed_the_flagged_and_the_current) {
  // Drivers 0 to 2 are employed from SetUp, 3 and 4 get one flag each here, and 5 is the lowest
  // number with nothing against him.
  economy->drivers[3].flags |= driver_own;
  economy->drivers[4].flags |= driver_unknown;
  click(trucks_slot_first + 1);
  click(trucks_hire);
  ASSERT_NE(dialog_handler(), nullptr);
  EXPECT_TRUE(ui_wvisible(dialog()));
  EXPECT_EQ(property(dialog(), 20), "@@ui_hire@@");
  const std::vector<int32_t> hire = listed();
  for (int32_t d : {0, 1, 2, 3, 4}) EXPECT_FALSE(has(hire, d)) << d;
  EXPECT_TRUE(has(hire, 5));
  ui_list_t* l = list(dialog(), 10);
  for (uint32_t i = 1; i < l->count(); ++i) {
    ui_list_item_t a, b;
    a.present = b.present = ui_item_text;
    l->get_item(i - 1, a);
    l->get_item(i, b);
    EXPECT_LE(strcasecmp(a.text.text(), b.text.text()), 0) << "sorted by name";
  }
  key(scan_escape);
  EXPECT_FALSE(ui_wvisible(dialog()));

  // Swapping: the company's drivers but the player's own record and the current driver.
  economy->drivers[5].owner = 0;
  click(trucks_swap);
  EXPECT_EQ(property(dialog(), 20), "@@ui_swap@@");
  EXPECT_EQ(dialog_handler()->current_driver, 1);
  const std::vector<int32_t> swap = listed();
  EXPECT_FALSE(has(swap, 0)) << "the player's own driver";
  EXPECT_FALSE(has(swap, 1)) << "the selected truck's driver";
  EXPECT_TRUE(has(swap, 2));
  EXPECT_TRUE(has(swap, 5));
  key(scan_escape);
}

TEST_F(trucks_drivers, drivers_above_the_rounded_prestige_are_listed_inactive) {
  economy->companies[0].prestige = 0.4f;  // rounded 0
  click(trucks_slot_first + 1);
  click(trucks_hire);
  ui_list_t* l = list(dialog(), 10);
  ASSERT_NE(l, nullptr);
  int inactive = 0;
  for (uint32_t i = 0; i < l->count(); ++i) {
    ui_list_item_t item;
    item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
    l->get_item(i, item);
    int32_t prestige = 0;
    economy->get_driver_int(economy->drivers[item.data].name, "prestige", &prestige);
    EXPECT_EQ(item.active, prestige <= 0) << item.text.text();
    inactive += !item.active;
    if (!item.active) {
      // Selects the inactive row from code and confirms it, which must leave slot 1's truck with
      // driver 1. The dialog stays in use for the remaining rows.
      l->select_item(i, false);
      dialog_handler()->confirm();
      EXPECT_EQ(economy->trucks[1].owner, 1) << "an inactive driver cannot be hired";
    }
  }
  // Without this the loop could pass on data in which no driver is above the limit.
  EXPECT_GT(inactive, 0);
  key(scan_escape);
}

TEST_F(trucks_drivers, hiring_moves_the_routes_to_the_new_driver_and_frees_the_old) {
  driver_t& old = economy->drivers[1];
  // The -1 in the middle of the cargos shows that the three entries are copied place by place and
  // not closed up.
  const int8_t cities[3] = {2, 4, -1}, cargos[3] = {1, -1, 3};
  std::memcpy(old.pref_cities, cities, 3);
  std::memcpy(old.pref_cargos, cargos, 3);
  click(trucks_slot_first + 1);
  click(trucks_hire);
  pick(5);
  key(28);  // Enter
  EXPECT_FALSE(ui_wvisible(dialog()));
  EXPECT_EQ(economy->trucks[1].owner, 5);
  EXPECT_EQ(economy->drivers[5].owner, 0);
  EXPECT_EQ(old.owner, -1);
  EXPECT_EQ(std::memcmp(economy->drivers[5].pref_cities, cities, 3), 0);
  EXPECT_EQ(std::memcmp(economy->drivers[5].pref_cargos, cargos, 3), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(old.pref_cities[k], -1);
    EXPECT_EQ(old.pref_cargos[k], -1);
  }

  // In buy mode hiring only chooses the offer's driver.
  click(trucks_buy_mode);
  ASSERT_TRUE(handler->buy_mode);
  click(trucks_hire);
  pick(4);
  // View 20 is the button whose text says hire or swap, and action 2 is a click on it. The first
  // half confirmed with Enter, so both ways are covered.
  with_window_view(dialog(), 20, [&](ui_view_t& v) { dialog_handler()->handle(&v, 2, nullptr); });
  EXPECT_EQ(handler->shop_truck.owner, 4);
  EXPECT_EQ(economy->drivers[4].owner, -1);
  EXPECT_EQ(economy->trucks[1].owner, 5);
}

TEST_F(trucks_drivers, swapping_works_on_the_fleet_only_and_rates_both_trucks) {
  // A sold truck (record 3) still names driver 2; a driverless record 4 outside the fleet.
  economy->trucks[3].owner = 2;
  economy->trucks[4].owner = -1;
  economy->trucks[1].rating = -1.0f;
  economy->trucks[2].rating = -1.0f;
  click(trucks_slot_first + 1);
  // Driver 2 goes to the selected slot's truck and driver 1 to the one that 2 leaves. Both ratings
  // were set to -1, so a value above 0 means that each truck was rated again.
  handler->swap_drivers(2, 1);
  EXPECT_EQ(economy->trucks[1].owner, 2);
  EXPECT_EQ(economy->trucks[2].owner, 1);
  EXPECT_EQ(economy->trucks[3].owner, 2) << "a sold truck is left alone";
  EXPECT_GT(economy->trucks[1].rating, 0.0f);
  EXPECT_GT(economy->trucks[2].rating, 0.0f);

  // Without a current driver only n moves: no driverless record gets him.
  economy->trucks[1].owner = -1;
  // Driver 1 leaves record 2, which becomes driverless, for record 1 in the selected slot. Looking
  // for a truck whose owner is the current driver, here -1, would also find record 4.
  handler->swap_drivers(1, -1);
  EXPECT_EQ(economy->trucks[1].owner, 1);
  EXPECT_EQ(economy->trucks[2].owner, -1);
  EXPECT_EQ(economy->trucks[4].owner, -1);
}

// --- repainting -----------------------------------------------------------------------------------

class trucks_colour : public trucks_page {
 protected:
  c_item_t* dialog() { return current_bridge()->find_window("dialog", "color"); }
  ui_dialog_color_t* dialog_handler() {
    return dialog() ? dynamic_cast<ui_dialog_color_t*>(ui_whandler(dialog())) : nullptr;
  }
  ui_color_pick_t* picker() { return view<ui_color_pick_t>(dialog(), 10); }
  // A key pressed and released as the player's keyboard sends it: to the focused window.
  void key(int scan) {
    h.tap(scan);
    h.run_frames(1);
  }
  // The player moving the picker to a colour (the picker's form: red in the lowest byte).
  void move_picker(uint32_t colour) {
    picker()->set_color(colour);
    // The flag stands for the player's own move, and the frame lets the dialog take up the pick.
    picker()->picked = true;
    h.run_frames(1);
  }
  uint32_t preview_colour() { return view<ui_make_t>(page_window, trucks_preview)->truck_color; }
  uint32_t button_colour(int slot) {
    return view<ui_truckbutton_t>(page_window, trucks_slot_first + slot)->truck_color;
  }
};

// Truck paint is 0xAARRGGBB, as the car colour table and the drawn trucks have it; the picker keeps
// red in the lowest byte. Red picked is red painted, and the picker opens on the truck's own colour.
TEST_F(trucks_colour, the_picker_and_the_paint_agree_on_each_channel) {
  // The conversion swaps red and blue and is its own inverse, so the one function is checked in
  // both directions: 0x203040 becomes 0x403020 and back. Pure green maps to itself and would not
  // show a missing swap; the other three rows do.
  const struct {
    uint32_t paint, picker;
  } cases[] = {{0xFF0000u, 0xFF0000FFu},
               {0x00FF00u, 0xFF00FF00u},
               {0x0000FFu, 0xFFFF0000u},
               {0x203040u, 0xFF403020u}};
  for (const auto& c : cases) {
    EXPECT_EQ(trucks_paint_of_picker(c.picker) & 0xFFFFFFu, c.paint);
    EXPECT_EQ(trucks_paint_of_picker(c.paint | 0xFF000000u), c.picker);
  }
  click(trucks_slot_first + 1);
  economy->trucks[1].color = 0x0000FF;  // blue
  click(trucks_repaint);
  ASSERT_NE(picker(), nullptr);
  EXPECT_EQ(picker()->get_color(), 0xFFFF0000u) << "the picker opens on blue";
  move_picker(0xFF0000FFu);  // red
  EXPECT_EQ(preview_colour(), 0xFFFF0000u);
  EXPECT_EQ(button_colour(1), 0xFFFF0000u);
  key(28);  // Enter
  // The alpha byte is masked off, because records are also written without one, as in the line
  // that sets blue above.
  EXPECT_EQ(static_cast<uint32_t>(economy->trucks[1].color) & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(trucks_colour, picks_show_on_the_preview_and_cancel_puts_the_paint_back) {
  click(trucks_slot_first + 1);
  // The white paint is among the default parts and gives the cabin its shader, which would hide a
  // plain colour. The same search is made before, during and after the choice, so that leaving the
  // part out is seen to be temporary.
  EXPECT_NE(button_cabin_shader(1).find("paint_white"), std::string::npos)
      << button_cabin_shader(1);
  click(trucks_repaint);
  ASSERT_NE(dialog_handler(), nullptr);
  // The target says for whom the colour is chosen: 1 is the trucks page, and with 0 the page
  // ignores the result.
  EXPECT_EQ(dialog_handler()->target, 1);
  EXPECT_EQ(button_cabin_shader(1).find("paint_white"), std::string::npos)
      << "the paint part is left out while the colour is chosen";
  EXPECT_EQ(picker()->get_color(), trucks_paint_of_picker(0xFF203040u))
      << "the picker starts on the truck's";

  move_picker(0xFF0000FFu);
  EXPECT_EQ(preview_colour() & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(button_colour(1) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(economy->trucks[1].color, 0x203040) << "no record changes before OK";
  key(scan_escape);
  EXPECT_FALSE(ui_wvisible(dialog())) << "Escape reaches the dialog";
  EXPECT_EQ(economy->trucks[1].color, 0x203040);
  EXPECT_EQ(preview_colour() & 0xFFFFFFu, 0x203040u);
  EXPECT_NE(button_cabin_shader(1).find("paint_white"), std::string::npos);
}

TEST_F(trucks_colour, ok_stores_the_colour_and_repaints_the_driven_truck) {
  recording_truck_e truck;
  drive(truck);
  click(trucks_slot_first + 0);
  click(trucks_repaint);
  move_picker(0xFF00A0FFu);  // orange
  // The picker's 0xFF00A0FF has red FF in the lowest byte, then green A0 and blue 00; as paint
  // this is red FF, green A0, blue 00.
  const uint32_t chosen = 0xFFFFA000u;
  key(28);  // Enter
  EXPECT_FALSE(ui_wvisible(dialog())) << "Enter reaches the dialog";
  EXPECT_EQ(static_cast<uint32_t>(economy->trucks[0].color) | 0xFF000000u, chosen);
  ASSERT_FALSE(truck.colours.empty());
  EXPECT_EQ(truck.colours.back() | 0xFF000000u, chosen);
  EXPECT_EQ(button_colour(0), chosen);

  // Another target leaves every truck alone.
  click(trucks_repaint);
  dialog_handler()->target = 0;
  move_picker(0xFFFF0000u);
  // Confirms with the button this time, so that it is the changed target and not a missing
  // confirmation that leaves the truck orange.
  with_window_view(dialog(), 20, [&](ui_view_t& v) { dialog_handler()->handle(&v, 2, nullptr); });
  EXPECT_EQ(static_cast<uint32_t>(economy->trucks[0].color) | 0xFF000000u, chosen);
}

TEST_F(trucks_colour, in_buy_mode_the_colour_goes_into_the_offer_and_stays_with_the_truck) {
  ASSERT_GT(economy->offers.count, 0);
  // Enough for the offer at any usual price, so that no loan question comes between the click and
  // the purchase.
  economy->companies[0].money = 1000000;
  click(trucks_slot_first + 2);
  click(trucks_buy_mode);
  handler->select_offer(0);
  handler->apply_color(0x00123456);
  EXPECT_EQ(handler->shop_truck.color, 0x00123456);
  EXPECT_EQ(economy->trucks[2].color, 0x203040);
  // In buy mode the page's colour is that of the chosen offer, so the picker would open on it and
  // not on the paint of the truck in slot 2.
  EXPECT_EQ(handler->get_color(), 0x00123456);
  click(trucks_buy);
  // The record is looked up through the fleet again, since the purchase may have put another one
  // into the slot.
  EXPECT_EQ(economy->trucks[economy->companies[0].fleet[2]].color, 0x00123456);
}

}  // namespace
}  // namespace notebook_test
