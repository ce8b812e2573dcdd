// The rear-view mirror: the camera of its type, the view flag, the pass flag and the truck's
// camera mode around the world's second draw.
#include <gtest/gtest.h>

#include <new>

#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/services/player_truck.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/gfx_dev.h"
#include "screens/screens.h"
#include "ui/tests/ui_fixture.h"

namespace {

class mirror_truck_e : public object_e, public truck_camera_services_t {
 public:
  uint8_t view_camera_mode() override { return mode; }
  void set_view_camera_mode(uint8_t m) override { mode = m; }
  // Differs from the mirrors' modes 12 to 15, so a mode that is not put back shows up.
  uint8_t mode = 2;
};

// A sky that records what its draw saw.
class watching_sky_e : public entity_t {
 public:
  // Samples the state in the middle of the world's draw, because the truck's mode and the pass
  // flag are back to normal once draw_from returns.
  void draw() override {
    ++draws;
    seen_mode = truck ? truck->mode : 0;
    seen_pass = mirror_pass_active;
    seen_view = host::gfx_current_view();
  }
  mirror_truck_e* truck = nullptr;
  int draws = 0;
  uint8_t seen_mode = 0;
  bool seen_pass = false;
  gfx_view_t seen_view{};
};

class mirror : public ui_test::ui_fixture {};

TEST_F(mirror, each_type_draws_from_its_camera_and_restores_the_truck_afterwards) {
  // The truck and the sky are declared before the world, so they are destroyed after it.
  mirror_truck_e truck;
  watching_sky_e sky;
  sky.truck = &truck;
  c_item_t* truck_item = session_util::item_for(&truck);
  c_item_t* sky_item = session_util::item_for(&sky);
  world_proc_t world;
  world.bridge =
      new (eng::mem_sys_alloc(sizeof(game_bridge_t))) game_bridge_t(&world, session_game);
  world.set_sky(sky_item);

  const struct {
    const char* type;
    uint8_t camera;
    uint8_t mirrored;
  } rows[] = {{"center", 12, 1}, {"left", 13, 1}, {"right", 14, 1}, {"trucker", 15, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    auto* m = static_cast<ui_mirror_t*>(entity_create("ui.comp.mirror"));
    ASSERT_NE(m, nullptr);
    m->rect = {0.0f, 200.0f, 600.0f, 500.0f};
    // The type is given before init, and the camera mode that follows from it is read afterwards.
    ASSERT_TRUE(evalue_set(m, "mirror_type", r.type));
    ASSERT_EQ(m->init(0), 0);
    EXPECT_EQ(m->camera_mode, r.camera);

    // The counter runs on through all the rows, so each row compares with its own start.
    const int before = sky.draws;
    m->draw_from(world.bridge);
    EXPECT_EQ(sky.draws, before) << "no avatar: nothing drawn";
    ASSERT_TRUE(world.set_avatar(truck_item));
    m->draw_from(world.bridge);
    EXPECT_EQ(sky.draws, before + 1);
    EXPECT_EQ(sky.seen_mode, r.camera);
    EXPECT_TRUE(sky.seen_pass);
    EXPECT_EQ(sky.seen_view.mirror, r.mirrored);
    EXPECT_FLOAT_EQ(sky.seen_view.fov, 60.0f);
    EXPECT_FLOAT_EQ(sky.seen_view.znear, 8.0f);
    EXPECT_FLOAT_EQ(sky.seen_view.zfar, 18000.0f);
    EXPECT_EQ(truck.mode, 2) << "the truck's own camera again";
    EXPECT_FALSE(mirror_pass_active);
    // The next row begins with a draw that must do nothing for want of an avatar; with this one
    // left in place, that check would fail.
    world.bridge->set_avatar(nullptr);
    entity_free(m);
  }
  // The world gives up the sky and its session before the test drops its own references to the two
  // items.
  world.clear_sky();
  world.close_session();
  eng::ci_dec_refs(sky_item);
  eng::ci_dec_refs(truck_item);
}

}  // namespace
