// A game session on tavenor through its own frames: the controller's slot services draw the map's
// fence and barrel, the traffic lights follow the light cycle, the session ends with every module
// object gone, and seen from 300 m above once the loading screen is gone, the picture shows the
// fence and the barrel in their shaders' colours, lit by the session's sun, where they stand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/client_proc.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_render.h"
#include "host/qsm/qsm_host.h"
#include "host/testkit/picture_check.h"
#include "host/testkit/test_support.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/segserver/seg_server.h"

namespace {

// Where the map puts them: the fence runs along x = -800 from z = -2000 to -8000 with its top
// 100 above the ground; the barrel stands at (1500, 0, -5000) with its lid at 100.
const vec_t fence_top{-800.0f, 100.0f, -5000.0f};
const vec_t barrel_lid{1500.0f, 100.0f, -5000.0f};
constexpr uint32_t fence_colour = 0xFF8B5A2Bu;   // /shaders/aux/fence.shd
constexpr uint32_t barrel_colour = 0xFFD05020u;  // /shaders/free_items/barrel.shd (by day)

::testing::AssertionResult close_colour(uint32_t got, uint32_t want, int tolerance = 3) {
  return host::close_colour(got, want, tolerance);
}

class road_view_session : public ::testing::Test {
 protected:
  void TearDown() override {
    h.stop();
    host::unpin_camera();
  }
  void open() {
    ASSERT_NE(h.start(), 0);
    ASSERT_EQ(h.exec("map tavenor"), 1);
    ASSERT_NE(current_bridge(), nullptr);
    ASSERT_NE(current_bridge()->base_ctrl, nullptr);
    ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
    ASSERT_NE(ctrl, nullptr);
  }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
};

TEST_F(road_view_session, the_fence_and_the_barrel_are_drawn_and_the_session_ends_clean) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NE(ctrl->slot_services(), nullptr);
  host::render_records_clear();
  host::qsm_draws_clear();
  h.run_frames(10);
  EXPECT_FALSE(host::log_contains("is not available"));

  int fences = 0, barrels = 0;
  for (const host::render_record& r : host::render_records())
    if (r.shader_name == "/shaders/aux/fence.shd") ++fences;
  for (const host::qsm_draw_record& d : host::qsm_draws()) {
    // The barrel model also serves the map's mover: the free item is the one at its place.
    if (d.file == "/models/free_items/barrel.qsm" && std::fabs(d.matrix.m[3][0] - 1500.0f) < 1.0f &&
        std::fabs(d.matrix.m[3][2] + 5000.0f) < 1.0f)
      ++barrels;
  }
  EXPECT_GT(fences, 0);
  EXPECT_GT(barrels, 0);
  // The segment server's models are lit by the session's lights.
  auto* world = dynamic_cast<client_proc_t*>(ctrl->process);
  ASSERT_NE(world, nullptr);
  for (const host::qsm_draw_record& d : host::qsm_draws()) {
    if (d.file == "/models/free_items/barrel.qsm") {
      EXPECT_EQ(d.lights, world->get_lights());
    }
  }
  // The first frame stepped the light cycle to its mask 0x40: lane 0 of approaches 0 and 1 amber.
  EXPECT_EQ(ctrl->light_cycle().mask(), 0x40);
  EXPECT_EQ(ctrl->server->lamp_states[0][0], 1);
  // The environment's light update recolours the vegetation.
  seg_veg_instance_t* tree = ctrl->server->add_vegetation(0, {}, {0, 1, 0}, 0);
  ASSERT_NE(tree, nullptr);
  ctrl->relight_props({0, 1, 0}, {0, 0, 0}, {0.2f, 0.2f, 0.2f});
  EXPECT_EQ(tree->colour, 0xFF333333u);
  ctrl->server->remove_vegetation(tree);
  h.expect_no_unimplemented_calls();
  EXPECT_EQ(h.stop(), 0);  // every module object destroyed
}

TEST_F(road_view_session, from_300_m_above_the_fence_and_the_barrel_show_their_colours) {
  host::pin_camera({0.0f, 30000.0f, -5000.0f}, -90.0f, 0.0f, 0.0f);
  ASSERT_NO_FATAL_FAILURE(open());
  // The loading screen covers the world until the truck's start-up hold ends.
  ASSERT_TRUE(session_util::run_out_start_up_hold(h, 0.02));
  world_proc_t* world = current_bridge()->world;
  const host::frame_picture* p = h.render_frame();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->drawn) << "the renderer did not start";
  host::keep_on_failure keep(p, "road_view_from_above");
  // Both tops face the sky: lit through an upward normal of full brightness by the session's
  // lights (the environment's sun of the hour) as they were when the frame was drawn.
  const host::scene_lights lights = host::lights_of(world->get_lights());
  ASSERT_TRUE(lights.given);
  const vec_t up{0.0f, 1.0f, 0.0f};
  const struct {
    const char* what;
    vec_t at;
    uint32_t colour;
  } cases[] = {{"fence", fence_top, host::scene_lit(fence_colour, fence_top, up, lights)},
               {"barrel", barrel_lid, host::scene_lit(barrel_colour, barrel_lid, up, lights)}};
  for (const auto& c : cases) {
    const auto pixel = host::world_pixel(*p, c.at);
    ASSERT_TRUE(pixel.has_value()) << c.what;
    EXPECT_TRUE(close_colour(*pixel, c.colour)) << c.what;
  }
}

}  // namespace
