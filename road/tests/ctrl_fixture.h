// A controller test: a small controller class registered by the test, with recording view
// services, over the host and the data tree.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "road/base_ctrl.h"
#include "road/segserver/seg_server.h"

namespace ctrl_test {

// Records what the controller asks of the slot builders and the segment server.
struct recording_services_t final : road_view_services_t {
  // The call is recorded even when segment_builds is false, so a test can make building fail and
  // still see which slots were tried.
  bool build_segment(int32_t slot, int32_t edge) override {
    built.emplace_back(slot, edge);
    return segment_builds;
  }
  void release_segment(int32_t slot) override { released.push_back(slot); }
  void set_segment_active(int32_t slot, bool active) override {
    activations.emplace_back(slot, active);
  }
  void draw_segment(int32_t slot, const map_bounds_t&) override { drawn.push_back(slot); }
  bool build_aux_segment(int32_t slot, int32_t aux_edge) override {
    aux_built.emplace_back(slot, aux_edge);
    return aux_builds;
  }
  void release_aux_segment(int32_t slot) override { aux_released.push_back(slot); }
  void draw_aux_segment(int32_t slot, const map_bounds_t&) override { aux_drawn.push_back(slot); }
  void advance_models(float dt) override { advanced += dt; }
  void clear_instances() override { ++instance_clears; }
  void expire_free_items(const map_bounds_t&) override { ++expiries; }
  void show_free_item(int32_t index) override { shown.push_back(index); }
  void hide_free_item(int32_t index) override { hidden.push_back(index); }
  // Hands out addresses as mere handles; the ints behind them are not used. The ninth mover gets
  // the first handle again, so its rotation and position overwrite the earlier entries in the
  // maps.
  void* add_mover(int32_t, int32_t) override { return &instances[next_instance++ % 8]; }
  void remove_mover(void* instance) override { removed_movers.push_back(instance); }
  void set_mover_rotation(void* instance, const quat_t& q) override { rotations[instance] = q; }
  void set_mover_position(void* instance, const vec_t& p) override { positions[instance] = p; }

  // Drops the per-frame lists only. Removed movers, rotations, positions, the summed time and the
  // counters run on, so a test must compare those with their earlier values.
  void forget_frame() {
    built.clear(), released.clear(), activations.clear(), drawn.clear();
    aux_built.clear(), aux_released.clear(), aux_drawn.clear(), shown.clear(), hidden.clear();
  }

  bool segment_builds = true;
  bool aux_builds = true;
  std::vector<std::pair<int32_t, int32_t>> built, aux_built;
  std::vector<std::pair<int32_t, bool>> activations;
  std::vector<int32_t> released, drawn, aux_released, aux_drawn, shown, hidden;
  std::vector<void*> removed_movers;
  std::map<void*, quat_t> rotations;
  std::map<void*, vec_t> positions;
  float advanced = 0.0f;
  int instance_clears = 0, expiries = 0, next_instance = 0;
  int instances[8] = {};
};

class test_ctrl_e : public base_ctrl_e {
 public:
  test_ctrl_e() {
    // Created here, before init, so that the fixture can still take it away for tests that need no
    // server load.
    server = new seg_server_t;
    set_slot_counts(game_visual_slots, game_aux_slots);
  }
  // The set holds the edges built at present and hides a repeated call; the hook list keeps the
  // history, repeats included.
  void segment_built(map_edge_t&, int32_t index) override {
    built_edges.insert(index);
    note("segment_built", index);
  }
  void segment_released(map_edge_t&, int32_t index) override {
    built_edges.erase(index);
    note("segment_released", index);
  }
  void dock_built(map_edge_t& edge) override { note("dock_built", edge_index(edge)); }
  void dock_released(map_edge_t& edge) override { note("dock_released", edge_index(edge)); }
  // The base runs first, so the note takes the record number as the base leaves it.
  void sign_placed(seg_sign_instance_t& instance) override {
    base_ctrl_e::sign_placed(instance);
    note("sign_placed", instance.record);
  }
  void sign_released(seg_sign_instance_t& instance) override {
    base_ctrl_e::sign_released(instance);
    note("sign_released", instance.record);
  }
  void place_headquarters(map_misc_item_t& item) override {
    ++headquarters_placed;
    item.model = 0;
  }
  // Pointer subtraction, so the edge must be the element inside map.edges itself; a copy would
  // give a meaningless index.
  int32_t edge_index(const map_edge_t& edge) const {
    return static_cast<int32_t>(&edge - map.edges.data);
  }
  void note(const char* hook, int32_t index) {
    hooks.push_back(std::string(hook) + " " + std::to_string(index));
  }
  std::set<int32_t> built_edges;
  // The hooks called, in order: "<hook> <edge index>" ("<hook> <sign record>" for signs).
  std::vector<std::string> hooks;
  int headquarters_placed = 0;
};

// Creation and destruction must agree on the storage: an object built in the caller's memory gets
// its destructor called and nothing more, while one from the heap is deleted.
inline const entity_reg_t test_ctrl_reg = {
    "test.base_ctrl",
    0,
    0,
    nullptr,
    nullptr,
    sizeof(test_ctrl_e),
    [](void* memory) -> entity_t* { return memory ? new (memory) test_ctrl_e : new test_ctrl_e; },
    [](entity_t* object, int in_place) {
      if (in_place)
        object->~entity_t();
      else
        delete object;
    }};

// Five-axis bounds of the box lo..hi.
inline map_bounds_t box_bounds(const vec_t& lo, const vec_t& hi) {
  // The folding below needs fresh bounds that start inverted, minimum above maximum, or the
  // starting values would stay in the result.
  map_bounds_t b;
  const vec_t c[2] = {lo, hi};
  for (const vec_t& p : c)
    for (const vec_t& q : c) {
      // x comes from one end and y with z from the other, so four corners suffice: they cover each
      // pairing of x and z, and no axis mixes y with another coordinate. For (0, 0, 0) to (10, 5,
      // 4) the two diagonal axes run from 0 to 7 and from -2 to 5.
      const vec_t v{p.x, q.y, q.z};
      const float axes[5] = {v.x, v.y, v.z, (v.x + v.z) * 0.5f, (v.x - v.z) * 0.5f};
      for (int a = 0; a < 5; ++a) {
        b.min[a] = std::min(b.min[a], axes[a]);
        b.max[a] = std::max(b.max[a], axes[a]);
      }
    }
  return b;
}
// A slab that meets everything.
inline map_bounds_t everywhere() { return box_bounds({-1e9f, -1e9f, -1e9f}, {1e9f, 1e9f, 1e9f}); }
// A slab that meets nothing of a map near the origin.
inline map_bounds_t far_away() { return box_bounds({9e8f, 9e8f, 9e8f}, {9.1e8f, 9.1e8f, 9.1e8f}); }

class controller : public ::testing::Test {
 protected:
  // Without a segment server load (pure record and index tests) the host needs no data tree.
  virtual bool load_server() { return true; }

  void SetUp() override {
    h.data_trees(host::test_host::small_map_trees());
    ASSERT_TRUE(h.load());
    home = h.mount_home();
    ASSERT_FALSE(home.empty());
    // 511 is octal 0777.
    eng::vfs_mkdir("/maps", 511);
    // The registration can outlive one test, and this runs before each, so the class is registered
    // only if it is not found.
    if (!entity_find_class(test_ctrl_reg.name)) {
      ASSERT_TRUE(entity_register(&test_ctrl_reg));
    }
    ctrl = static_cast<test_ctrl_e*>(entity_create(test_ctrl_reg.name));
    ASSERT_NE(ctrl, nullptr);
    // Must come before the first init, which would otherwise find the server. Clearing the pointer
    // keeps the deleted object from being used.
    if (!load_server()) {
      delete ctrl->server;
      ctrl->server = nullptr;
    }
    // Set before init, so that calls made during start-up reach the recorder too.
    ctrl->set_services(&services);
    ASSERT_EQ(ctrl->init(-10), 0);
    ASSERT_EQ(ctrl->init(0), 0);
    // Lines logged while starting up are dropped; a test sees only what it causes itself.
    host::log_clear();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no controller yet.
    if (ctrl) {
      // Two destroy stages, 0 and then 10, mirror the two init stages; the memory is given back
      // only after both.
      ctrl->destroy(0);
      ctrl->destroy(10);
      entity_free(ctrl);
    }
    eng::vfs_reset_fallback_device();
  }

  // True if one error-level line contains the text; the same text at another level does not count.
  static bool logged_error(const std::string& text) {
    for (const host::log_line& line : host::log_lines())
      if (line.level == host::channel::error && line.text.find(text) != std::string::npos)
        return true;
    return false;
  }

  host::test_host h;
  std::string home;
  // The controller is given this address, and TearDown frees the controller while the member still
  // exists.
  recording_services_t services;
  test_ctrl_e* ctrl = nullptr;
};

}  // namespace ctrl_test
