// The editor's map files: a save replaces the map with its trailer, the AI data and the route
// table together or not at all; the trailer is read back on open; /edit.ini round-trips and
// keeps its fields against bad values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/editor_parts.h"
#include "editor/tests/edit_fixture.h"
#include "engine/vfs.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;
using edit_test::read_vfs;

class map_files : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    ASSERT_FALSE(h.mount_home().empty());
    eng::vfs_mkdir("/maps", 511);
  }
  // Each file of a save, as it lies now.
  std::vector<std::vector<uint8_t>> files(const std::string& stem) {
    std::vector<std::vector<uint8_t>> out;
    for (const char* ext : {".mbd", ".mbd.bak", ".aid", ".rte", ".rte.old"})
      out.push_back(read_vfs(("/maps/" + stem + ext).c_str()));
    return out;
  }
};

TEST_F(map_files, a_save_writes_the_map_with_its_trailer_and_both_exports) {
  std::vector<uint8_t> aid, rte;
  char why[200];
  ASSERT_TRUE(ctrl->build_ai_data(aid, why, sizeof why));
  ASSERT_TRUE(ctrl->build_route_table(rte, why, sizeof why, nullptr));
  ctrl->modified = true;
  ASSERT_TRUE(ctrl->save_map_as("copy.mbd", true)) << ctrl->last_save.message;
  EXPECT_STREQ(ctrl->map_path, "/maps/copy.mbd");
  EXPECT_FALSE(ctrl->modified);
  EXPECT_TRUE(ctrl->last_save.saved);
  EXPECT_EQ(ctrl->last_save.docks, 7);
  EXPECT_EQ(read_vfs("/maps/copy.aid"), aid);
  EXPECT_EQ(read_vfs("/maps/copy.rte"), rte);
  const std::vector<uint8_t> mbd = read_vfs("/maps/copy.mbd");
  std::vector<uint8_t> map_bytes;
  road_map_write(ctrl->map, map_bytes);
  ASSERT_EQ(mbd.size(), map_bytes.size() + edit_trailer_size);
  EXPECT_TRUE(std::equal(map_bytes.begin(), map_bytes.end(), mbd.begin()));
  EXPECT_EQ(std::string(mbd.begin() + static_cast<long>(map_bytes.size()),
                        mbd.begin() + static_cast<long>(map_bytes.size()) + 12),
            "3d1t0rh34d3r");
  // A second save needs no name and keeps the first as the backup.
  ASSERT_TRUE(ctrl->save_map_as(nullptr, false));
  EXPECT_EQ(read_vfs("/maps/copy.mbd.bak"), mbd);
  // The saved map opens as the same map, its trailer skipped by the map reader.
  const int32_t edges = ctrl->map.edges.count;
  ASSERT_TRUE(ctrl->open_map("/maps/copy.mbd"));
  EXPECT_EQ(ctrl->map.edges.count, edges);
}

// The trailer keeps the top camera's ground point and zoom: opening the map puts the camera back
// there, also when the map is opened before the top camera registers (a session's own map), and a
// map without a trailer leaves the camera where it is.
TEST_F(map_files, the_trailer_puts_the_top_camera_back_where_the_save_left_it) {
  c_item_t* item = ctrl->top_camera;
  edit_camera_hold_t camera(item);
  editor_camera_top_e* top = camera.top();
  ASSERT_NE(top, nullptr);
  auto expect_at = [&](float x, float z, float zoom, const char* when) {
    const vec_t p = top->get_position();
    EXPECT_FLOAT_EQ(p.x, x) << when;
    EXPECT_FLOAT_EQ(p.z, z) << when;
    EXPECT_FLOAT_EQ(top->zoom, zoom) << when;
    EXPECT_FLOAT_EQ(p.y, edit_zoom_height(zoom)) << when;
  };
  auto put = [&](float x, float z, float zoom) {
    top->zoom = zoom;
    top->set_view({x, 0.0f, z});
  };
  put(1230.0f, -4560.0f, 0.3f);
  ASSERT_TRUE(ctrl->save_map_as("placed.mbd", false)) << ctrl->last_save.message;
  put(0.0f, 0.0f, 0.1f);
  ASSERT_TRUE(ctrl->open_map("/maps/placed.mbd"));
  expect_at(1230.0f, -4560.0f, 0.3f, "opened with the camera registered");

  put(0.0f, 0.0f, 0.1f);
  ctrl->top_camera = nullptr;
  ASSERT_TRUE(ctrl->open_map("/maps/placed.mbd"));
  expect_at(0.0f, 0.0f, 0.1f, "no top camera yet");
  ctrl->set_top_camera(item);
  eng::ci_dec_refs(item);  // the controller held it already
  expect_at(1230.0f, -4560.0f, 0.3f, "when the camera registers");

  put(500.0f, 600.0f, 0.2f);
  ASSERT_TRUE(ctrl->open_map("/maps/tavenor.mbd"));
  expect_at(500.0f, 600.0f, 0.2f, "a map without a trailer");
}

TEST_F(map_files, a_refused_save_leaves_every_file_and_the_state_as_they_were) {
  ASSERT_TRUE(ctrl->save_map_as("kept.mbd", true));
  ASSERT_TRUE(ctrl->save_map_as("kept.mbd", true));
  const auto before = files("kept");
  ASSERT_FALSE(before[0].empty());
  ASSERT_FALSE(before[1].empty());
  seg_prefab_def_t& def = ctrl->server->forks[0];
  const seg_prefab_def_t saved = def;
  const seg_prefab_locator_t entries[2] = {{{100, 0, 0}, {0, 0, 0, 0}},
                                           {{0, 0, 100}, {0, 0, 0, 0}}};
  def.docks = const_cast<seg_prefab_locator_t*>(entries);
  def.dock_count = 2;
  ctrl->modified = true;
  std::strcpy(ctrl->map_path, "/maps/other.mbd");
  EXPECT_FALSE(ctrl->save_map_as("kept.mbd", true));
  def = saved;
  EXPECT_NE(std::strstr(ctrl->last_save.message, "second entry point"), nullptr)
      << ctrl->last_save.message;
  EXPECT_FALSE(ctrl->last_save.saved);
  EXPECT_EQ(files("kept"), before);
  EXPECT_STREQ(ctrl->map_path, "/maps/other.mbd");
  EXPECT_TRUE(ctrl->modified);
  // A name in another folder is refused the same way.
  EXPECT_FALSE(ctrl->save_map_as("../kept.mbd", true));
  EXPECT_EQ(files("kept"), before);
}

// The route table's rename is the last of a save: when it fails (its target is a folder here),
// the map, its backup and the AI data renamed before it are put back as they were, and nothing
// of the save is left beside them.
TEST_F(map_files, a_save_whose_last_rename_fails_leaves_every_file_as_it_was) {
  ASSERT_TRUE(ctrl->save_map_as("roll.mbd", false));
  ASSERT_TRUE(ctrl->save_map_as("roll.mbd", false));
  const auto before = files("roll");
  ASSERT_FALSE(before[0].empty());
  ASSERT_FALSE(before[1].empty());
  ASSERT_FALSE(before[2].empty());
  const std::filesystem::path maps = std::filesystem::path(h.tmp("home")) / "maps";
  std::filesystem::create_directories(maps / "roll.rte" / "inside");
  node({123400, 0, 5600});  // a change the failed save would have written
  EXPECT_FALSE(ctrl->save_map_as("roll.mbd", true));
  EXPECT_FALSE(ctrl->last_save.saved);
  EXPECT_NE(std::strstr(ctrl->last_save.message, "roll.rte"), nullptr) << ctrl->last_save.message;
  EXPECT_EQ(files("roll"), before);
  EXPECT_TRUE(std::filesystem::is_directory(maps / "roll.rte" / "inside"));
  for (const auto& entry : std::filesystem::directory_iterator(maps)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_EQ(name.find(".aside"), std::string::npos) << name;
  }
  // With the folder gone the same save goes through.
  std::filesystem::remove_all(maps / "roll.rte");
  EXPECT_TRUE(ctrl->save_map_as("roll.mbd", true)) << ctrl->last_save.message;
  EXPECT_NE(files("roll")[0], before[0]);
}

TEST_F(map_files, disconnected_docks_save_the_map_and_move_the_old_route_table_aside) {
  ASSERT_TRUE(ctrl->save_map_as("apart.mbd", true));
  const std::vector<uint8_t> old_routes = read_vfs("/maps/apart.rte");
  ASSERT_FALSE(old_routes.empty());
  // A fork dock standing alone.
  const int32_t n = node({900000, 0, 900000});
  const int32_t e = ctrl->new_edge();
  map_edge_t r = ctrl->fork_template;
  r.kind = map_edge_fork;
  r.model = 0;
  r.node[0] = n;
  r.node[1] = r.node[2] = r.node[3] = -1;
  r.fields[map_field_shipper] = 1;
  r.fields[map_field_origin] = 0;
  edge(e) = r;
  node_at(n).forward_edge = e;
  node_at(n).forward_kind = map_edge_fork;
  ASSERT_TRUE(ctrl->save_map_as(nullptr, true)) << ctrl->last_save.message;
  EXPECT_TRUE(host::log_contains("This map has 2 independent components - probably disconected!!"));
  EXPECT_TRUE(read_vfs("/maps/apart.rte").empty());
  EXPECT_EQ(read_vfs("/maps/apart.rte.old"), old_routes);
  EXPECT_EQ(read_vfs("/maps/apart.aid").size(), 8u + 312u * 8u);
  EXPECT_EQ(ctrl->last_save.routes, 0);
}

TEST_F(map_files, settings_round_trip_and_keep_their_fields_against_bad_values) {
  std::vector<uint8_t> bytes;
  ctrl->node_height = 321;
  ctrl->road_template.look = 2;
  ctrl->default_stamps[0] = map_stamp_t{0, 0, 3, -2};
  ASSERT_TRUE(ctrl->write_settings(bytes));
  ASSERT_EQ(bytes.size(), edit_settings_size);
  ctrl->node_height = 0;
  ctrl->road_template.look = 0;
  ctrl->read_settings(bytes.data(), bytes.size());
  EXPECT_EQ(ctrl->node_height, 321);
  EXPECT_EQ(ctrl->road_template.look, 2);
  std::vector<uint8_t> again;
  ctrl->write_settings(again);
  EXPECT_EQ(again, bytes);

  struct {
    const char* name;
    size_t at;  // byte offset of the word
    int32_t value;
  } const bad[] = {
      {"mode 14", 168 * 5 + 76 + 64, 14},
      {"item type -1", 168 * 5 + 76 + 64 + 4, -1},
      {"road template node 5", 4 + 48 + 12, 5},
      {"road template model 9999", 4 + 48, 9999},
      // The default stamps go into new edges: each part of one in use is checked.
      {"default stamp brush 9999", 168 * 5 + 76, 9999},
      {"default stamp shader -5", 168 * 5 + 76 + 4, -5},
      {"default stamp along the edge at INT_MAX", 168 * 5 + 76 + 8, INT32_MAX},
      {"default stamp across the edge at INT_MIN", 168 * 5 + 76 + 12, INT32_MIN},
  };
  for (const auto& c : bad) {
    std::vector<uint8_t> broken = bytes;
    const auto v = static_cast<uint32_t>(c.value);
    for (int k = 0; k < 4; ++k)
      broken[c.at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
    const size_t from = host::log_lines().size();
    ctrl->read_settings(broken.data(), broken.size());
    std::vector<uint8_t> now;
    ctrl->write_settings(now);
    EXPECT_EQ(now, bytes) << c.name;
    EXPECT_GT(host::log_lines().size(), from) << c.name;
  }
  // The fuzzer's file: a default stamp in use at cell (INT_MAX, INT_MAX), which overflowed the
  // stamp arithmetic of a new edge.
  const std::string path =
      std::string(VK_SOURCE_DIR) + "/editor/tests/data/edit_ini_stamp_xy_max.ini";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> fuzzed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
  ASSERT_EQ(fuzzed.size(), edit_settings_size) << path;
  ctrl->read_settings(fuzzed.data(), fuzzed.size());
  for (const map_stamp_t& stamp : ctrl->default_stamps) {
    EXPECT_NE(stamp.x, INT32_MAX);
    EXPECT_NE(stamp.y, INT32_MAX);
  }
  EXPECT_TRUE(host::log_contains("default stamp 0"));
  ctrl->read_settings(bytes.data(), bytes.size());
  // A short file leaves the fields behind its end as they were.
  ctrl->node_height = 5;
  ctrl->read_settings(bytes.data(), edit_settings_size - 12);
  EXPECT_EQ(ctrl->node_height, 5);
  EXPECT_EQ(ctrl->road_template.look, 2);
}

}  // namespace
