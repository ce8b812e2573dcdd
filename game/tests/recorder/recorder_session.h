// A career started from the main menu for a recorder program, with the test driver's player at
// its keys: every key the player presses is written to the timeline as it is posted.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "economy/economy_ctrl.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "game/tests/drive/freight.h"
#include "game/tests/drive/road_paths.h"
#include "game/tests/drive/station_lot.h"
#include "game/tests/recorder/recorder_timeline.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/traffic_internals.h"

namespace recorder {

using testdrive::round_the_lot;
using testdrive::way_to_station;

struct career_t {
  game_bridge_t* bridge = nullptr;
  economy_ctrl_e* economy = nullptr;
  game_ctrl_e* ctrl = nullptr;
  player_truck_services_t* truck = nullptr;
  std::unique_ptr<testdrive::player_t> player;
  const traffic_core_t* traffic = nullptr;

  // New game from the main menu with `city` as the headquarters, the truck's start-up hold, and
  // the player at the keys, heard by the timeline; false (with a test failure) when it failed.
  bool start(host::test_host& h, timeline& t, const std::string& city) {
    if (!start_career(h, t, city)) return false;
    bridge = current_bridge();
    economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
    ctrl = economy ? economy->game_ctrl() : nullptr;
    truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge->avatar->object));
    if (!ctrl || !truck) {
      ADD_FAILURE() << "no economy, game controller or player truck";
      return false;
    }
    t.run(170);  // the truck's start-up hold
    player = std::make_unique<testdrive::player_t>(h, truck);
    if (auto* cars = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object)))
      traffic = cars->core();
    player->set_traffic(traffic);
    player->record([&t](long frame, const host::input_event_t& e) { t.post(frame, e); }, t.frame());
    return true;
  }

  testdrive::freight_session_t freight() {
    return testdrive::freight_session_t{*player, *economy, *ctrl, *bridge, truck};
  }
};

}  // namespace recorder
