// The keys in play: the camera keys against the voice menu's keys of the same numbers, the game's
// keys after an editor session, the stored configuration, and the README's key table.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ui_win.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "host/engine/bind.h"
#include "host/engine/exports.h"
#include "screens/tests/screens_fixture.h"

namespace screens_test {
namespace {

constexpr int scan_1 = 2, scan_4 = 5, scan_v = 47, scan_n = 49;

class keys_in_play : public game_session {
 protected:
  // A key held for two frames and let go, as a person presses it, then a pause longer than the
  // truck's switches wait between two keys (0.2 s).
  void press(int scan) {
    h.key(scan, true);
    h.run_frames(2);
    h.key(scan, false);
    h.run_frames(12);
  }
  int camera() {
    c_item_t* avatar = bridge().avatar;
    auto* cam = avatar
                    ? neighbour_as<truck_camera_services_t>(static_cast<entity_t*>(avatar->object))
                    : nullptr;
    return cam ? cam->view_camera_mode() : -1;
  }
  std::string hud(int id) { return property(window("game1", "hud"), id); }
  bool hud_shows(int id) { return view_visible(window("game1", "hud"), id); }
};

TEST_F(keys_in_play, number_keys_choose_cameras_unless_the_voice_menu_is_open) {
  ASSERT_EQ(camera(), 6) << "the chase camera to start with";
  press(scan_4);
  EXPECT_EQ(camera(), 5) << "4 is the roof camera";
  press(scan_1);
  EXPECT_EQ(camera(), 4) << "1 is the cabin camera";

  press(scan_v);
  ASSERT_TRUE(hud_shows(540)) << "V opens the voice menu";
  press(scan_1);  // the menu's first line: the player asks about the weather, and it closes
  EXPECT_EQ(camera(), 4) << "the voice menu's key leaves the camera alone";
  EXPECT_FALSE(hud_shows(540)) << "the line was said";
  press(scan_4);
  EXPECT_EQ(camera(), 5) << "with the menu closed 4 is a camera key again";
}

// One editor session in the same run and its stored configuration: the game's keys keep their
// impulses (the editor names 180 to 187 after its own commands) and the configuration keeps only
// the player's bindings.
TEST_F(menu_session, an_editor_session_leaves_the_game_keys_and_the_configuration_alone) {
  h.exec("edit tavenor");
  h.run_frames(5);
  ASSERT_EQ(bridge().mode, session_editor);
  ASSERT_STREQ(inp_impulse_get(182)->alias, "edit_13") << "the editor's name while it runs";
  ASSERT_EQ(process_store_cfg("/config.cfg"), 0);
  std::ifstream in(home + "/config.cfg");
  std::stringstream stored;
  stored << in.rdbuf();
  const std::string config = stored.str();
  EXPECT_EQ(config.find("edit_"), std::string::npos) << config;
  EXPECT_EQ(config.find("vo_"), std::string::npos);
  EXPECT_EQ(config.find("impulse 104"), std::string::npos) << "the editor's \"up\"";
  EXPECT_NE(config.find("impulse 182 \"im_notebook\""), std::string::npos);
  EXPECT_NE(config.find("bindimp \"n\" \"im_notebook\" 0 1"), std::string::npos);

  h.exec("map tavenor");
  h.run_frames(3);
  h.frame_time(0.1);
  for (int i = 0; i < 100 && !bridge().world->pausing_allowed; ++i) h.run_frames(1);
  h.frame_time(0.02);
  h.key(scan_n, true);
  h.run_frames(2);
  h.key(scan_n, false);
  h.run_frames(2);
  EXPECT_TRUE(shown("menu", "notebook")) << "N opens the notebook after the editor session";
  EXPECT_FALSE(host::log_contains("names no impulse"));
}

// --- the README's key table ------------------------------------------------------------------------

// The README's table rows as (keys, action) pairs: the keys of a cell separated by ", ".
std::vector<std::pair<std::vector<std::string>, std::string>> readme_key_table() {
  std::ifstream in(VK_SOURCE_DIR "/README.md");
  std::string line;
  bool inside = false;
  std::vector<std::pair<std::vector<std::string>, std::string>> rows;
  while (std::getline(in, line)) {
    if (line == "| keys | action | keys | action |") {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("|---", 0) == 0) continue;
    if (line.empty() || line[0] != '|') break;
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '|' && line[i - 1] != '\\') {
        cells.push_back(cell.substr(1, cell.size() - 2));  // the blanks around the cell
        cell.clear();
      } else if (line[i] != '\\') {
        cell += line[i];
      }
    }
    for (size_t c = 0; c + 1 < cells.size(); c += 2) {
      if (cells[c].empty()) continue;
      std::vector<std::string> keys;
      std::stringstream words(cells[c]);
      for (std::string key; std::getline(words, key, ',');)
        keys.push_back(key.substr(key.find_first_not_of(' ')));
      rows.push_back({keys, cells[c + 1]});
    }
  }
  return rows;
}

// What each action of the README names, in the order of its keys: impulse aliases, or commands.
const std::map<std::string, std::vector<std::string>> readme_actions = {
    {"throttle, brake and reverse", {"im_forward", "im_backward"}},
    {"steer", {"im_left", "im_right"}},
    {"gear up, down", {"im_gear_up", "im_gear_down"}},
    {"engine (starts or stops when let go)", {"im_engine"}},
    {"handbrake", {"im_handbrake"}},
    {"jake brake", {"im_jakebrake"}},
    {"horn", {"im_horn"}},
    {"lights", {"im_lights"}},
    {"left, right blinker", {"im_lblinker", "im_rblinker"}},
    {"hazard flasher", {"im_4wflasher"}},
    {"cruise control", {"im_cruise_ctrl"}},
    {"wipers", {"im_wipers"}},
    {"couple, uncouple the trailer", {"im_attach", "im_detach"}},
    {"road map", {"im_map"}},
    {"notebook (jobs, trucks, economy)", {"im_notebook"}},
    {"jukebox", {"im_jukebox"}},
    {"CB radio menu; while it is open, 1 to 6 choose a line", {"im_voice"}},
    {"gas pump, service at a station", {"im_gas_pump", "im_service"}},
    {"emergency call", {"im_call911"}},
    {"mirrors, hide the HUD", {"im_mirrors", "im_hidehud"}},
    {"cameras: cabin, chase, high, roof, orbit, far chase, bumper",
     {"im_insidecam", "im_back1cam", "im_uppercam", "im_topcam", "im_freecam", "im_back2cam",
      "im_bumpercam"}},
    {"held: the mouse turns the camera instead of steering (mouse steering)", {"im_cam_rotate"}},
    {"turn the left mirror", {"im_leftmirrorplus", "im_leftmirrorminus"}},
    {"turn the right mirror", {"im_rightmirrorplus", "im_rightmirrorminus"}},
    {"screenshot", {"screenshot"}},
    {"game menu", {"game_menu"}},
    {"pause", {"pause"}},
};

// The host's key name of a README key.
std::string key_name_of(const std::string& readme) {
  static const std::map<std::string, std::string> names = {
      {"Up", "up"},       {"Down", "down"},          {"Left", "left"},  {"Right", "right"},
      {"Space", "space"}, {"Right Shift", "rshift"}, {"Home", "home"},  {"End", "end"},
      {"PgUp", "pgup"},   {"PgDn", "pgdn"},          {"Escape", "esc"}, {"Pause", "pause"}};
  auto found = names.find(readme);
  if (found != names.end()) return found->second;
  std::string lower = readme;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

TEST_F(keys_in_play, the_readme_key_table_is_what_the_game_binds) {
  const auto rows = readme_key_table();
  ASSERT_GE(rows.size(), 20u) << "the table was not found in README.md";
  std::map<int, bool> listed;  // key code -> named by the README
  for (const auto& [keys, action] : rows) {
    SCOPED_TRACE(action);
    auto named = readme_actions.find(action);
    ASSERT_NE(named, readme_actions.end()) << "an action this test does not know";
    ASSERT_EQ(keys.size(), named->second.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      const int code = host::key_code(key_name_of(keys[i]).c_str());
      ASSERT_GE(code, 0) << keys[i];
      listed[code] = true;
      // The game's own binding of the key, else the system's (Escape, Pause).
      const host::binding_t* b = host::binding_of(code, 0);
      if (!b) b = host::binding_of(code, 1);
      ASSERT_NE(b, nullptr) << keys[i] << " is bound to nothing";
      EXPECT_EQ(b->target, named->second[i]) << keys[i];
    }
  }
  // Every key the game binds is in the table (the mouse's movement and wheel are told apart in
  // the README's text).
  for (const host::binding_t& b : host::bindings()) {
    if (b.a == 2 || b.code >= 262) continue;
    if (b.code == host::key_code("`")) continue;  // the console's key, with the console only
    EXPECT_TRUE(listed[b.code]) << host::key_name(b.code) << " (" << b.target
                                << ") is bound but not in the README's table";
  }
}

}  // namespace
}  // namespace screens_test
