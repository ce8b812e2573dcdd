// Station HUDs in a tavenor session: a stopped test truck at a gas station opens the fuel window
// with its texts and the key bound to the fuel impulse, the held fuel key pays through the test
// economy and fills the tank.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "engine/ui.h"
#include "frame/frame.h"
#include "host/engine/snd_host.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/game_ctrl/stations.h"
#include "road/tests/tavenor_session.h"

namespace {

struct session_truck_t : station_truck_t {
  vec_t position{};
  float fuel = 50.0f;
  float get_speed_mph() override { return 2.0f; }
  float get_speed() override { return 89.4f; }
  vec_t get_position() override { return position; }
  void get_fuel(float& c, float& f) override { c = 400.0f, f = fuel; }
  void set_fuel(float f) override { fuel = f; }
  float get_damage() override { return 0.0f; }
  void repair(float) override {}
  int32_t get_trailer_job() override { return -1; }
};

struct session_economy_t : station_economy_t {
  int32_t money = 10000;
  int32_t get_money() override { return money; }
  void add_money(int32_t amount, bool) override { money += amount; }
  int32_t get_player_truck_value() override { return 0; }
  int32_t compute_job_payment(int32_t) override { return 0; }
  bool is_job_overweight(int32_t) override { return false; }
  void mark_dealer_known(int32_t) override {}
  void report_offence(int32_t, int32_t) override {}
};

std::string view_text(c_item_t* window, int id) {
  auto* group = static_cast<ui_group_t*>(window->object);
  c_item_t* component = find_component(group, id, true);
  if (!component) return "<none>";
  char out[256] = {};
  evalue_get(static_cast<entity_t*>(component->object), "value", out, sizeof out);
  return out;
}

// The first gas station of the map, made active as the view would make it.
void activate_gas_station(game_ctrl_e* ctrl, int32_t& gas) {
  gas = -1;
  for (int32_t i = 0; i < ctrl->map.misc_items.count && gas < 0; ++i)
    if (ctrl->map.misc_items[i].type == map_misc_gas_station) gas = i;
  ASSERT_GE(gas, 0) << "tavenor has no gas station";
  vptrlist_t& active = ctrl->lists[ctrl_list_stations];
  void* key = reinterpret_cast<void*>(static_cast<intptr_t>(gas));
  if (!active.find(key)) active.insert_front(key);
}

TEST(stations_session, fuel_hud_opens_at_a_tavenor_gas_station_and_sells_fuel) {
  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_tavenor_session(h, ctrl));
  int32_t gas = -1;
  ASSERT_NO_FATAL_FAILURE(activate_gas_station(ctrl, gas));

  // Prices are rolled only once the economy's dealers exist; this station sells at 2.00.
  ctrl->map.misc_items[gas].value[0] = 200;
  session_truck_t truck;
  session_economy_t economy;
  truck.position = ctrl->map.misc_items[gas].point[0];
  ctrl->stations().set_truck(&truck);
  ctrl->stations().set_economy(&economy);
  ctrl->stations().update();
  c_item_t* window = ctrl->stations().window(station_hud_fuel);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ctrl->stations().state().fuel_shown, 1);
  EXPECT_EQ(view_text(window, 100), "2.00 $");
  EXPECT_EQ(view_text(window, 110), "0");
  EXPECT_EQ(view_text(window, 120), "0");
  EXPECT_EQ(view_text(window, 130), "F5")
      << "the key the game's bindings give the gas pump, as the keyboard shows it";

  for (int i = 0; i < 3; ++i) ctrl->stations().keys(true, false, 0.3f);
  EXPECT_EQ(economy.money, 10000 - 3);
  EXPECT_GT(truck.fuel, 50.0f);
  EXPECT_EQ(view_text(window, 120), "3");
  EXPECT_EQ(view_text(window, 110), "1.50");

  // Driving off closes the window; the next stop shows the same window again.
  truck.position.x += 100000.0f;
  ctrl->stations().update();
  EXPECT_EQ(ctrl->stations().state().fuel_shown, 0);
  truck.position = ctrl->map.misc_items[gas].point[0];
  ctrl->stations().update();
  EXPECT_EQ(ctrl->stations().window(station_hud_fuel), window);
  ctrl->stations().set_truck(nullptr);
  ctrl->stations().set_economy(nullptr);
  h.stop();
}

// In one frame the stations run before the music: a truck stopping at a gas station in the frame
// a new track starts hears the bell first.
TEST(stations_session, the_handler_runs_the_stations_before_the_music) {
  host::test_host h;
  ASSERT_NE(h.start(), 0);
  game_ctrl_e* ctrl = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_tavenor_map(ctrl));
  int32_t gas = -1;
  ASSERT_NO_FATAL_FAILURE(activate_gas_station(ctrl, gas));
  session_truck_t truck;
  session_economy_t economy;
  truck.position = ctrl->map.misc_items[gas].point[0];
  ctrl->stations().set_truck(&truck);
  ctrl->stations().set_economy(&economy);
  ctrl->music().play_track(0);
  ctrl->music().play_track(-1);  // music on without a track: the next frame starts the list again
  ctrl->handler();
  std::vector<std::string> started;
  for (const auto& sound : host::snd_sounds())
    if (sound.playing) started.push_back(sound.path);
  const auto bell = std::find(started.begin(), started.end(), "/sounds/ui/gas_station_bell.ogg");
  const auto track = std::find_if(started.begin(), started.end(), [](const std::string& path) {
    return path.rfind("/music/", 0) == 0;
  });
  ASSERT_NE(bell, started.end());
  ASSERT_NE(track, started.end());
  EXPECT_LT(bell - started.begin(), track - started.begin());
  ctrl->stations().set_truck(nullptr);
  ctrl->stations().set_economy(nullptr);
  h.stop();
}

}  // namespace
