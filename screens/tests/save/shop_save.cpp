// Writes the saved game that the recorded shop session (demo/notebook/shop.txt) loads from the main
// menu: a game of tavenor whose truck stopped at the map's truck dealer, so that the dealer is
// known, then went back to its start (a game loaded at the dealer would open the notebook there at
// once); the driven truck a basic one with its default parts, no loan, and the money below the
// cheapest offer, so that a truck is bought on a loan.
//
//     shop_save_maker --home DIR    writes DIR/Varnok/saves/shop.sav, as gamehost --home DIR finds it
//
// It runs as a test program, so that each step's failure is named; it exits non-zero when one
// failed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine_api.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "host/engine/host.h"
#include "host/shared/shared_init.h"
#include "host/testkit/loud_gaps.h"
#include "host/win32/win32.h"
#include "screens/notebook/notebook.h"
#include "screens/tests/dealer_visit.h"

namespace {

std::string documents;

// The money of the saved game: enough for an engine part, less than any truck on offer.
constexpr int32_t saved_money = 20000;

TEST(shop_save, the_truck_that_stopped_at_the_dealer_is_saved_into_the_home) {
  ASSERT_FALSE(documents.empty()) << "usage: shop_save_maker --home DIR";
  host::test_host h;
  h.documents_dir(documents);
  ASSERT_NE(h.start(), 0);
  ASSERT_EQ(h.exec("map tavenor"), 1);
  h.run_frames(3);
  game_bridge_t* bridge = current_bridge();
  ASSERT_NE(bridge, nullptr);
  economy_ctrl_e* economy = session_economy();
  ASSERT_NE(economy, nullptr);
  ASSERT_NE(bridge->avatar, nullptr);
  auto* truck =
      neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
  ASSERT_NE(truck, nullptr);

  const int32_t station = tavenor_dealer_station(bridge);
  ASSERT_GE(station, 0);
  c_item_t* notebook = stop_at_dealer(h, bridge, truck, station);
  ASSERT_NE(notebook, nullptr);
  int32_t known = 0;
  for (int32_t d = 0; d < economy->dealers.count; ++d)
    known += (economy->dealers[d].flags & dealer_known) != 0;
  ASSERT_EQ(known, 1) << "the dealer is not the only known one";

  ui_whide(notebook);
  truck->move_to_start();
  h.run_frames(25);
  ASSERT_FALSE(ui_wvisible(notebook));

  make_driven_truck_basic(economy);
  company_t& player = economy->companies[0];
  player.money = saved_money;
  player.loan = 0;
  for (int32_t i = 0; i < economy->offers.count; ++i) {
    const int32_t owner = economy->offers[i].owner;
    if (economy->dealers.valid(owner) && (economy->dealers[owner].flags & dealer_known)) {
      ASSERT_LT(player.money, economy->compute_truck_value(&economy->offers[i])) << "offer " << i;
    }
  }
  eng::vfs_mkdir("/saves", 511);
  ASSERT_TRUE(bridge->save_game("/saves/shop.sav"));
  h.expect_no_unimplemented_calls();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--home") == 0) documents = argv[i + 1];
  host::shared_init();
  eng::bind_engine(host::engine_handle(),
                   [](void* lib, const char* name) { return GetProcAddress(lib, name); });
  host::fail_tests_on_unimplemented_calls({});
  return RUN_ALL_TESTS();
}
