// A game session for the vehicle tests: the module started in a test host with a seed, "map
// tavenor" run with the real game controller (the avatar script spawns the player's truck, which
// the economy's stand-in builds from the make "basic" and puts at the map's start),
// and the session's world process, bridge, physics and controller at hand. The session ends in
// TearDown, which expects every module object destroyed (guard count 0).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/services/neighbour.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"

namespace vehicle_test {

// Where tavenor's first road lies under the session's physics (x, z; ground found below).
constexpr vec_t tavenor_road_point{30.0f, 150.0f, -5000.0f};

// A bridge slot holding a test's own entity in place of the session's for a while: install puts
// a new T there, restore puts the session's item back and frees the test's entity.
template <typename T>
class slot_stand_in_t {
 public:
  ~slot_stand_in_t() { restore(); }
  T* install(c_item_t*& slot, world_proc_t* process) {
    restore();
    entity_ = new T;
    item_ = session_util::item_for(entity_);
    entity_->process = process;
    slot_ = &slot;
    saved_ = slot;
    slot = item_;
    return entity_;
  }
  void restore() {
    if (!item_) return;
    *slot_ = saved_;
    delete entity_;
    eng::ci_dec_refs(item_);
    item_ = nullptr;
    entity_ = nullptr;
  }

 private:
  T* entity_ = nullptr;
  c_item_t* item_ = nullptr;
  c_item_t** slot_ = nullptr;
  c_item_t* saved_ = nullptr;
};

class vehicle_session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(h.start(), 0);
    // Seeded after the start: the start-up menu's scene draws random numbers of its own, so the
    // session is the same whether or not a menu came before it.
    h.seed(seed);
    ASSERT_NO_FATAL_FAILURE(open(map_command));
  }
  void TearDown() override {
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "module objects left at the end";
  }

  // Runs a session command and finds the new session's pieces.
  void open(const std::string& command) {
    ASSERT_EQ(eng::cmd_execute(command.c_str()), 1);
    world = dynamic_cast<world_proc_t*>(game_proc()->world);
    ASSERT_NE(world, nullptr);
    bridge = world->bridge;
    ASSERT_NE(bridge, nullptr);
    ASSERT_NE(bridge->base_ctrl, nullptr);
    ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object));
    ASSERT_NE(ctrl, nullptr);
  }

  // The avatar as a T, or null.
  template <typename T>
  T* avatar_as() const {
    return bridge && bridge->avatar
               ? dynamic_cast<T*>(static_cast<entity_t*>(bridge->avatar->object))
               : nullptr;
  }

  // The interface of a bridge slot's entity, or null.
  template <typename T>
  static T* slot_as(c_item_t* item) {
    return item ? neighbour_as<T>(static_cast<entity_t*>(item->object)) : nullptr;
  }

  void run(int frames, double dt = 0.02) {
    h.frame_time(dt);
    h.run_frames(frames);
  }

  uint32_t seed = 7;
  // The session's command: with the player's truck by default; "map tavenor nocar" leaves the
  // road to the test's own vehicles.
  std::string map_command = "map tavenor";
  host::test_host h;
  world_proc_t* world = nullptr;
  game_bridge_t* bridge = nullptr;
  game_ctrl_e* ctrl = nullptr;
};

}  // namespace vehicle_test
