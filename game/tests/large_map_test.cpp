// The maps that tools/datagen/largemap.py generates, checked on its small preset (the build writes
// the tree under VK_GENERATED_MAPS): an editor that opens the map and saves it writes the same map,
// AI data and route table again (the generator's files are what the editor's writers make), and
// a game session plays it with its economy whole: every city with traders, every trader at a
// dock, every job on a route, the traffic on its roads, and no error logged.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "game/tests/map_probe.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

const std::string tree = VK_GENERATED_MAPS "/small";

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(generated_map, editor_saves_the_same_map_ai_data_and_route_table) {
  host::test_host h;
  h.data_tree(tree);
  h.args({"-homeless"});
  ASSERT_NE(h.start(), 0);
  ASSERT_EQ(eng::cmd_execute("edit small"), 1);
  auto* ctrl =
      dynamic_cast<edit_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ(ctrl->map.edges.count, 292);
  const std::string home = h.mount_home();
  ASSERT_FALSE(home.empty());
  eng::vfs_mkdir("/maps", 511);
  ASSERT_TRUE(ctrl->save_map_as("again.mbd", true)) << ctrl->last_save.message;
  EXPECT_EQ(ctrl->last_save.docks, 14);
  EXPECT_EQ(ctrl->last_save.routes, 14 * 13 / 2);

  const std::vector<char> map = file_bytes(tree + "/maps/small.mbd");
  const std::vector<char> saved = file_bytes(home + "/maps/again.mbd");
  ASSERT_GT(map.size(), 1000u);
  // The editor appends its trailer (top camera) behind the map's bytes.
  ASSERT_GT(saved.size(), map.size());
  EXPECT_TRUE(std::equal(map.begin(), map.end(), saved.begin())) << "the map's records differ";
  for (const char* ext : {"aid", "rte"}) {
    const std::vector<char> made = file_bytes(tree + "/maps/small." + ext);
    ASSERT_GT(made.size(), 8u) << ext;
    EXPECT_EQ(made, file_bytes(home + "/maps/again." + ext)) << ext << " differs";
  }
  EXPECT_EQ(map_probe::error_lines(), std::vector<std::string>{});
  EXPECT_EQ(h.stop(), 0);
}

TEST(generated_map, plays_with_every_trader_docked_and_every_job_routed) {
  host::test_host h;
  h.data_tree(tree);
  h.args({"-homeless"});
  h.seed(3);
  ASSERT_NE(h.start(), 0);
  ASSERT_EQ(eng::cmd_execute("map small"), 1);
  game_bridge_t* bridge = current_bridge();
  ASSERT_NE(bridge, nullptr);
  ASSERT_NE(bridge->economy, nullptr);
  ASSERT_NE(bridge->traffic, nullptr);
  auto* economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge->economy->object));
  ASSERT_NE(economy, nullptr);
  h.run_frames(300);

  ASSERT_EQ(economy->cities.count, 6);
  ASSERT_EQ(economy->traders.count, 14);
  EXPECT_EQ(economy->docks.count, 14);
  for (int32_t c = 0; c < economy->cities.count; ++c)
    EXPECT_GE(economy->cities[c].trader_count, 2) << economy->cities[c].def_name;
  ASSERT_NO_FATAL_FAILURE(map_probe::expect_docked_and_routed(*economy));
  auto* traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object));
  ASSERT_NE(traffic, nullptr);
  EXPECT_GT(traffic->core()->active_count, 0) << "no car in play";
  EXPECT_EQ(map_probe::error_lines(), std::vector<std::string>{});
  EXPECT_EQ(h.stop(), 0);
}

}  // namespace
