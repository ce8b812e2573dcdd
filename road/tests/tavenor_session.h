// Opens a game session on the committed tavenor map (no truck) and finds its game controller.
#pragma once
#include <gtest/gtest.h>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"

// Loads tavenor in a module already started (so a test can write its data first); `ctrl` is the
// session's game controller. Call through ASSERT_NO_FATAL_FAILURE.
inline void open_tavenor_map(game_ctrl_e*& ctrl) {
  ctrl = nullptr;
  ASSERT_EQ(eng::cmd_execute("map tavenor nocar"), 1);
  ASSERT_NE(current_bridge(), nullptr);
  ASSERT_NE(current_bridge()->base_ctrl, nullptr);
  ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
  ASSERT_NE(ctrl, nullptr);
}

// Starts the module in `h` and loads tavenor, as open_tavenor_map.
inline void open_tavenor_session(host::test_host& h, game_ctrl_e*& ctrl) {
  ctrl = nullptr;
  ASSERT_NE(h.start(), 0);
  open_tavenor_map(ctrl);
}
