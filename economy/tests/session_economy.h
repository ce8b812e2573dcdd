// The economy of the current session and the game controller it reads the map through, for the
// tests that open a map and look into its controllers.
#pragma once
#include <gtest/gtest.h>

#include "economy/economy_ctrl.h"
#include "frame/bridge.h"
#include "road/game_ctrl/game_ctrl.h"

namespace session_economy {

// Sets both from the current session's bridge; a missing one fails the test (and leaves it null).
inline void find(economy_ctrl_e*& economy, game_ctrl_e*& ctrl) {
  economy = nullptr;
  ctrl = nullptr;
  game_bridge_t* bridge = current_bridge();
  ASSERT_NE(bridge, nullptr);
  ASSERT_NE(bridge->economy, nullptr);
  economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
  ASSERT_NE(economy, nullptr);
  ctrl = economy->game_ctrl();
  ASSERT_NE(ctrl, nullptr);
}

}  // namespace session_economy
