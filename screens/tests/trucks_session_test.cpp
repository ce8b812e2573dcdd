// The trucks page in a game of tavenor with the player's truck: the dealer known and the money
// below the cheapest offer, the notebook's second tab shows the garage; a part is bought, a truck
// bought on a loan into the driven slot and repainted, and the truck the player drives follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/services/screens.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "screens/comps/color_pick.h"
#include "screens/comps/truck_views.h"
#include "screens/msgbox.h"
#include "screens/notebook/notebook.h"
#include "screens/notebook/trucks_dialogs.h"
#include "screens/notebook/trucks_page.h"
#include "screens/tests/dealer_visit.h"
#include "ui/ui.h"

namespace {

// Runs a game on a test host and checks the notebook's trucks page against the economy's own
// records. SetUp starts the game, loads the map and runs a few frames before it looks up the
// bridge, the economy and the services of the player's truck; a failed ASSERT there keeps the test
// body from running. The tests then press buttons and choose list rows from code, let frames pass,
// and compare money, loan, make and paint with values worked out through the same economy calls.
class trucks_session : public ::testing::Test {
 protected:
  void SetUp() override {
    h.args({"-homeless"});
    ASSERT_NE(h.start(), 0);
    ASSERT_EQ(h.exec("map tavenor"), 1);
    h.run_frames(3);
    bridge = current_bridge();
    ASSERT_NE(bridge, nullptr);
    economy = session_economy();
    ASSERT_NE(economy, nullptr);
    ASSERT_NE(bridge->avatar, nullptr);
    truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
    ASSERT_NE(truck, nullptr);
  }
  void TearDown() override { h.expect_no_unimplemented_calls(); }

  // Answers null both when the view has another type and when the callback does not run, so a
  // caller has to check the result before using it.
  template <typename T>
  T* view(c_item_t* w, int id) {
    T* found = nullptr;
    with_window_view(w, id, [&](ui_view_t& v) { found = dynamic_cast<T*>(&v); });
    return found;
  }
  // Calls the button's click() directly, so the button need not be highlighted, then runs a frame
  // for the windows to react. A failed ASSERT returns from this helper alone; the calling test
  // goes on.
  void click(c_item_t* w, int id) {
    auto* button = view<ui_button_t>(w, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
    h.run_frames(1);
  }
  // An empty list fails here even for index 0, because 0 < 0 does not hold, before anything is
  // selected.
  void choose(c_item_t* w, int id, uint32_t index) {
    auto* list = view<ui_list_t>(w, id);
    ASSERT_NE(list, nullptr);
    ASSERT_LT(index, list->count());
    list->select_item(index, true);
    h.run_frames(1);
  }

  host::test_host h;
  game_bridge_t* bridge = nullptr;
  economy_ctrl_e* economy = nullptr;
  player_truck_services_t* truck = nullptr;
};

// The stages build on one another: the part is paid from the 20000 set here, the loan is worked
// out from what is left, and the repaint acts on the truck just bought.
TEST_F(trucks_session, the_garage_buys_a_part_a_truck_on_a_loan_and_repaints_it) {
  company_t& player = economy->companies[0];
  ASSERT_GT(economy->offers.count, 0);
  int32_t cheapest = 0;
  for (int32_t i = 0; i < economy->offers.count; ++i) {
    economy->dealers[economy->offers[i].owner].flags |= dealer_known;
    const int32_t v = economy->compute_truck_value(&economy->offers[i]);
    // The first offer seeds the minimum; starting from the initial 0 would keep the result at 0
    // for positive values.
    cheapest = i == 0 ? v : std::min(cheapest, v);
  }
  make_driven_truck_basic(economy);
  player.money = 20000;
  player.loan = 0;
  ASSERT_LT(player.money, cheapest);

  c_item_t* notebook = bridge->find_window("menu", "notebook");
  ASSERT_NE(notebook, nullptr);
  ui_wshow(notebook, 0x20000000);
  h.run_frames(1);
  click(notebook, 101);
  c_item_t* page = bridge->find_window("notebook", "trucks");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(ui_wvisible(page));
  auto* handler = dynamic_cast<ui_screen_trucks_t*>(ui_whandler(page));
  ASSERT_NE(handler, nullptr);
  const truck_record_t* driven = &economy->trucks[player.fleet[0]];
  // The mask compares the three colour bytes and ignores the top byte.
  EXPECT_EQ(view<ui_make_t>(page, trucks_preview)->truck_color & 0xFFFFFFu,
            static_cast<uint32_t>(driven->color) & 0xFFFFFFu);

  // An engine part: its price is paid and it is fitted.
  click(page, trucks_group_first);
  auto* shop = view<ui_list_t>(page, trucks_shop_list);
  ASSERT_NE(shop, nullptr);
  ASSERT_GT(shop->count(), 0u);
  choose(page, trucks_shop_list, 0);
  ui_list_item_t item;
  item.present = ui_item_text;
  ASSERT_TRUE(shop->get_item(0, item));
  // Copied into a string because `item` is filled again from the fitted list below, and the two
  // texts are compared there.
  const std::string part = item.text.text();
  int32_t price = 0, refund = 0;
  economy->compute_accessory_price(driven->make, part.c_str(), &price);
  // The part fitted before the purchase is read now, since buying replaces it. With nothing
  // fitted, the refund stays 0.
  auto* fitted_before = view<ui_list_t>(page, trucks_fitted_list);
  ui_list_item_t old;
  old.present = ui_item_text;
  if (fitted_before->count() > 0 && fitted_before->get_item(0, old))
    economy->compute_accessory_price(driven->make, old.text.text(), &refund);
  click(page, trucks_buy);
  // With a price of 3000 and an old part worth 500, 20000 - 3000 + 500 leaves 17500.
  EXPECT_EQ(player.money, 20000 - price + refund);
  auto* fitted = view<ui_list_t>(page, trucks_fitted_list);
  item.present = ui_item_text;
  ASSERT_GT(fitted->count(), 0u);
  ASSERT_TRUE(fitted->get_item(0, item));
  EXPECT_EQ(std::string(item.text.text()), part);

  // A truck on a loan into slot 0.
  click(page, trucks_buy_mode);
  ASSERT_TRUE(handler->buy_mode);
  choose(page, trucks_offer_list, 0);
  ASSERT_NE(handler->shop_truck.make[0], 0);
  const int32_t money = player.money;
  // Taken before the purchase, while `driven` still describes the old truck whose value is
  // deducted from the price.
  const int32_t trade_in = trucks_trade_in_value(economy->compute_truck_value(driven));
  const int32_t cost = economy->compute_truck_value(&handler->shop_truck) - trade_in;
  // The loan formula below holds for a positive shortfall, so the money must not cover the cost.
  ASSERT_GT(cost, money);
  // The same button that bought the part buys the truck in buy mode; the purchase now waits for
  // the message box.
  click(page, trucks_buy);
  ASSERT_EQ(msgbox_get_result(), msgbox_result_open);
  c_item_t* box = bridge->find_window("dialog", "msgbox");
  click(box, 10);  // Yes
  h.run_frames(1);
  // The loan is the next multiple of the step strictly above the shortfall. If the step were 1000,
  // a shortfall of 2500 would give 3000, and one of exactly 3000 would give 4000, so some money is
  // left in either case.
  const int32_t loan = ((cost - money) / trucks_loan_step + 1) * trucks_loan_step;
  EXPECT_EQ(player.loan, loan);
  EXPECT_EQ(player.money, money + loan - cost);
  EXPECT_FALSE(handler->buy_mode);
  // Looked up again through the fleet, as the purchase may have put another record in slot 0.
  driven = &economy->trucks[player.fleet[0]];
  EXPECT_STREQ(driven->make, handler->shop_truck.make);
  EXPECT_FLOAT_EQ(truck->get_damage(), 0.0f) << "the driven truck is fully repaired";

  // Repainted through the dialog.
  click(page, trucks_repaint);
  c_item_t* dialog = bridge->find_window("dialog", "color");
  ASSERT_NE(dialog, nullptr);
  auto* picker = view<ui_color_pick_t>(dialog, 10);
  ASSERT_NE(picker, nullptr);
  picker->set_color(0xFF20C040u);  // red 0x40, green 0xC0, blue 0x20
  picker->picked = true;
  h.run_frames(1);
  h.tap(28);  // Enter, through the host to the focused window
  h.run_frames(1);
  EXPECT_FALSE(ui_wvisible(dialog));
  // The picker has red in its lowest byte and the paint has blue there, so 0x20C040 becomes
  // 0x40C020. Three different channel values make a swapped order show up.
  const uint32_t chosen = 0x40C020u;  // the paint's 0xRRGGBB
  EXPECT_EQ(static_cast<uint32_t>(driven->color) & 0xFFFFFFu, chosen);
  EXPECT_EQ(view<ui_make_t>(page, trucks_preview)->truck_color & 0xFFFFFFu, chosen);
  EXPECT_EQ(view<ui_truckbutton_t>(page, trucks_slot_first)->truck_color & 0xFFFFFFu, chosen);
}

// The truck stopped at tavenor's dealer: the controller opens the notebook on the trucks page and
// the dealer becomes known; a save then keeps the dealer known, the money and the basic truck.
TEST_F(trucks_session, a_truck_stopped_at_the_dealer_knows_it_after_a_save_and_load) {
  ASSERT_FALSE(h.mount_home().empty());
  eng::vfs_mkdir("/saves", 511);
  auto* ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object));
  ASSERT_NE(ctrl, nullptr);
  const int32_t station = tavenor_dealer_station(bridge);
  ASSERT_GE(station, 0);
  const int32_t dealer = ctrl->map.misc_items[station].value[0];
  ASSERT_TRUE(economy->dealers.valid(dealer));
  // The dealer must start unknown, or the check after the stop would prove nothing.
  ASSERT_FALSE(economy->dealers[dealer].flags & dealer_known);

  c_item_t* notebook = stop_at_dealer(h, bridge, truck, station);
  ASSERT_NE(notebook, nullptr);
  auto* handler = dynamic_cast<ui_menu_notebook_t*>(ui_whandler(notebook));
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->current_page, notebook_page_trucks);
  EXPECT_EQ(handler->dealer, dealer);
  EXPECT_TRUE(economy->dealers[dealer].flags & dealer_known);

  company_t& player = economy->companies[0];
  make_driven_truck_basic(economy);
  player.money = 20000;
  ASSERT_TRUE(bridge->save_game("/saves/shop.sav"));
  // The saved values are spoiled on purpose, so that the checks below pass through the load and
  // not through what was left in memory.
  economy->dealers[dealer].flags &= ~dealer_known;
  player.money = 1;
  ASSERT_TRUE(bridge->load_game("/saves/shop.sav"));
  EXPECT_TRUE(economy->dealers[dealer].flags & dealer_known);
  EXPECT_EQ(economy->companies[0].money, 20000);
  EXPECT_STREQ(economy->trucks[economy->companies[0].fleet[0]].make, "basic");
}

}  // namespace
