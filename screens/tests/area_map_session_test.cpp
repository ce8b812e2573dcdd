// The in-game map window on tavenor: the map key's three states, the rebuild around the moving
// truck, and the picture of the map with the projection that its icons use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/citem.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/neighbours.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "screens/map/area_map.h"

namespace {

::testing::AssertionResult close_colour(uint32_t got, uint32_t want, int tolerance = 3) {
  return host::close_colour(got, want, tolerance);
}

class area_map_session : public ::testing::Test {
 protected:
  void TearDown() override { h.stop(); }
  void open() {
    ASSERT_NE(h.start(), 0);
    ASSERT_EQ(h.exec("map tavenor"), 1);
    ASSERT_NE(current_bridge(), nullptr);
    ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
    ASSERT_NE(ctrl, nullptr);
    ASSERT_NE(ctrl->map_component(), nullptr);
    map = dynamic_cast<ui_area_map_t*>(static_cast<entity_t*>(ctrl->map_component()->object));
    ASSERT_NE(map, nullptr);
    h.run_frames(2);
  }
  // One press of the map key, then the debounce runs out.
  void press_map_key() {
    h.impulse(160, 1.0f);
    h.run_frames(1);
    h.impulse(160, 0.0f);
    h.run_frames(25);
  }
  player_truck_services_t* truck() {
    c_item_t* avatar = current_bridge()->avatar;
    return avatar ? neighbour_as<player_truck_services_t>(static_cast<entity_t*>(avatar->object))
                  : nullptr;
  }
  bool map_shown() { return ctrl->map_window() && ui_wvisible(ctrl->map_window()); }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  ui_area_map_t* map = nullptr;
};

TEST_F(area_map_session, the_map_key_cycles_close_up_wide_and_hidden_in_a_city) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(ctrl->view_range().state().in_city, 1) << "the start lies in Tavenor";
  EXPECT_FALSE(map_shown());
  const struct {
    bool shown, close_up;
    float height;
  } steps[] = {{true, true, 69000.0f}, {true, false, 890000.0f}, {false, false, 890000.0f}};
  for (const auto& s : steps) {
    press_map_key();
    EXPECT_EQ(map_shown(), s.shown);
    EXPECT_EQ(ctrl->view_range().state().map_shown != 0, s.shown);
    EXPECT_EQ(map->close_up, s.close_up);
    EXPECT_TRUE(map->follow_avatar);
    EXPECT_FLOAT_EQ(map->camera_height, s.height);
  }
  h.expect_no_unimplemented_calls();
}

TEST_F(area_map_session, moving_2000_cm_rebuilds_the_roads_around_the_truck) {
  ASSERT_NO_FATAL_FAILURE(open());
  press_map_key();
  ASSERT_TRUE(map_shown());
  EXPECT_GT(map->lists().chunks.count, 0);
  ASSERT_GT(map->lists().markers.count, 0);
  ASSERT_NE(truck(), nullptr);
  // A mark on the first marker shows whether the list was built again.
  auto mark = [&] { static_cast<area_map_marker_t*>(map->lists().markers.head->data())->kind = 99; };
  auto marked = [&] {
    return static_cast<const area_map_marker_t*>(map->lists().markers.head->data())->kind == 99;
  };
  quat_t q{};
  vec_t at{};
  truck()->get_position(at);
  mark();
  truck()->set_pose({at.x, at.y, at.z - 1500.0f}, q);
  h.run_frames(2);
  EXPECT_TRUE(marked()) << "less than 2000 cm: no check";
  truck()->set_pose({at.x, at.y, at.z - 4000.0f}, q);
  h.run_frames(2);
  EXPECT_FALSE(marked()) << "built again around the truck";
  // Out of the city the next check shows the wide map.
  truck()->set_pose({60000.0f, at.y, 60000.0f}, q);
  h.run_frames(2);
  EXPECT_EQ(ctrl->view_range().state().in_city, 0);
  EXPECT_FALSE(map->close_up);
  EXPECT_FLOAT_EQ(map->camera_height, 890000.0f);
}

TEST_F(area_map_session, the_picture_shows_the_road_ahead_and_the_arrow_where_the_icons_say) {
  ASSERT_NO_FATAL_FAILURE(open());
  press_map_key();
  ASSERT_TRUE(map->close_up);
  vec_t at{};
  truck()->get_position(at);
  const host::frame_picture* p = h.render_frame();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->drawn) << "the renderer did not start";
  int x = 0, y = 0;
  ASSERT_TRUE(p->project(at, x, y));
  EXPECT_TRUE(close_colour(p->pixel(x, y), 0xFFFF2020u)) << "the arrow at the truck";
  ASSERT_TRUE(p->project({0.0f, 0.0f, at.z - 4500.0f}, x, y));
  EXPECT_TRUE(close_colour(p->pixel(x, y), 0xFFFFFFFEu)) << "road 0 ahead, white in close-up";
  // The icons' projection (camera and view matrices of the host) is the renderer's: the road
  // number sign of node 2 ("I25", a highway) sits where the picture puts the node.
  const zml_item_t* found = nullptr;
  for (int i = 0; i < map->icons()->count(); ++i)
    if (std::string(map->icons()->items()[i].src) == "/shaders/ui/map/road_sign_i.shd")
      found = &map->icons()->items()[i];
  ASSERT_NE(found, nullptr) << "the road number of node 2";
  const zml_item_t& sign = *found;
  ASSERT_TRUE(p->project({0.0f, 0.0f, -12000.0f}, x, y));
  const float sx = (sign.x + 12.0f) * static_cast<float>(p->width) / 800.0f;
  const float sy = (600.0f - (sign.y + 12.0f)) * static_cast<float>(p->height) / 600.0f;
  EXPECT_NEAR(sx, static_cast<float>(x), 1.5f);
  EXPECT_NEAR(sy, static_cast<float>(y), 1.5f);
}

}  // namespace
