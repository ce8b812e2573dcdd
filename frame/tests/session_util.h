// Helpers of the session, bridge and save-game tests: counting logged errors, writing test files
// into an overlay folder that the test mounted above the data tree, items for test entities.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/entity.h"
#include "frame/bridge.h"
#include "frame/services/player_truck.h"
#include "frame/world_proc.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"

namespace session_util {

// Error lines that contain the text (every error line for an empty text).
inline int error_count(const std::string& needle) {
  int n = 0;
  for (const auto& line : host::log_lines())
    n += line.level == host::channel::error && line.text.find(needle) != std::string::npos;
  return n;
}

// Runs the frames of a game session, 0.1 s each, until the player's truck ends its start-up hold:
// the loading screen that covers the world goes and the world may pause from then on. At most
// 100 frames; the frame time is `dt` afterwards. False when the hold did not end.
inline bool run_out_start_up_hold(host::test_host& h, double dt) {
  game_bridge_t* bridge = current_bridge();
  world_proc_t* world = bridge ? bridge->world : nullptr;
  if (!world) return false;
  h.frame_time(0.1);
  for (int i = 0; i < 100 && !world->pausing_allowed; ++i) h.run_frames(1);
  h.frame_time(dt);
  return world->pausing_allowed != 0;
}

// Writes a file at a virtual path below the overlay folder.
inline void write_overlay(const std::string& overlay, const std::string& vpath,
                          const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(overlay) / vpath.substr(1);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A transient item whose object is a test entity; the caller holds it (ci_dec_refs when done) and
// the entity outlives every use of it.
inline c_item_t* item_for(entity_t* entity) {
  static const ci_ops_t ops = {};
  c_item_t* item = host::cache_new_item(&ops, false);
  item->object = entity;
  item->flags |= ci_flag_loaded;
  entity->item = item;
  return item;
}

// A player's truck in the avatar slot that answers every call neutrally (at the origin, no fuel,
// no damage, no trailer); tests derive from it and record what they look at.
class neutral_truck_e : public entity_t, public player_truck_services_t {
 public:
  void show_message(const char*, bool) override {}
  void show_ticket(uint8_t, int32_t) override {}
  void get_position(vec_t& out) override { out = {}; }
  void get_orientation(quat_t& out) override { out = quat_t::identity(); }
  void build(const char*, const char (*)[32]) override {}
  void set_color(uint32_t) override {}
  void move_to_start() override {}
  void set_pose(const vec_t&, const quat_t&) override {}
  bool drop_to_ground(int32_t) override { return true; }
  void get_fuel(float& tank, float& fuel) override { tank = fuel = 0.0f; }
  void set_fuel(float) override {}
  float get_damage() override { return 0.0f; }
  bool has_trailer() override { return false; }
  int32_t get_trailer_job() override { return -1; }
  void get_trailer_damage(float& out) override { out = 0.0f; }
  void get_trailer_position(vec_t&) override {}
  void get_trailer_orientation(quat_t&) override {}
  void begin_reattach() override {}
  int32_t save_state(int) override { return 0; }
  int32_t load_state(int) override { return 0; }
  void set_rain_amount(float) override {}
  void set_sheltered(bool) override {}
};

}  // namespace session_util
