// A game of tavenor whose truck stops at the map's truck dealer: the station opens the notebook on
// the trucks page and the dealer becomes known. Shared by the trucks session tests and the program
// that writes the saved game the recorded shop session loads (screens/tests/save/).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "economy/economy_ctrl.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/services/player_truck.h"
#include "frame/shell.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"

// The dealer's station of the map (the first one), or -1 with a test failure.
inline int32_t tavenor_dealer_station(game_bridge_t* bridge) {
  auto* ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object));
  if (!ctrl) {
    ADD_FAILURE() << "the session has no game controller";
    return -1;
  }
  for (int32_t i = 0; i < ctrl->map.misc_items.count; ++i)
    if (ctrl->map.misc_items[i].type == map_misc_station) return i;
  ADD_FAILURE() << "tavenor has no dealer";
  return -1;
}

// Puts the truck 3 m above the dealer's point, lands it there and runs frames until the loading
// screen has gone and the station has opened the notebook (at most 50 after it). Answers the
// notebook window, null (with a test failure) when it did not open.
inline c_item_t* stop_at_dealer(host::test_host& h, game_bridge_t* bridge,
                                player_truck_services_t* truck, int32_t station) {
  auto* ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object));
  if (!ctrl || station < 0) return nullptr;
  vec_t at = ctrl->map.misc_items[station].point[0];
  at.y += 300.0f;
  quat_t turn{};
  truck->get_orientation(turn);
  truck->set_pose(at, turn);
  truck->drop_to_ground(1);
  c_item_t* notebook = bridge->find_window("menu", "notebook");
  if (!notebook) {
    ADD_FAILURE() << "the session has no notebook";
    return nullptr;
  }
  // A dealer opens the notebook only once the loading screen of the truck's start-up has gone.
  for (int i = 0; i < 400 && splash_is_open(); ++i) h.run_frames(1);
  for (int i = 0; i < 50 && !ui_wvisible(notebook); ++i) h.run_frames(1);
  if (!ui_wvisible(notebook)) {
    ADD_FAILURE() << "the dealer station did not open the notebook";
    return nullptr;
  }
  return notebook;
}

// The company's driven truck (fleet slot 0) made a basic one with its default parts; the truck the
// player drives follows.
inline void make_driven_truck_basic(economy_ctrl_e* economy) {
  truck_record_t& record = economy->trucks[economy->companies[0].fleet[0]];
  std::memset(record.accessories, 0, sizeof record.accessories);
  std::snprintf(record.make, sizeof record.make, "basic");
  economy->fill_default_accessories(record);
  economy->apply_player_truck(0);
}
