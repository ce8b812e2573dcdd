// The in-game map window on tavenor: the map key's three states, the rebuild around the moving
// truck, and the picture of the map with the projection that its icons use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/citem.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/tests/session_util.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/host.h"
#include "host/testkit/picture_check.h"
#include "host/testkit/test_support.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "screens/map/area_map.h"
#include "screens/map/roadmap_page.h"
#include "screens/notebook/notebook.h"
#include "screens/tests/map_fixture.h"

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
    // The loading screen covers the world and its map until the start-up hold ends.
    ASSERT_TRUE(session_util::run_out_start_up_hold(h, 0.02));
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
  auto mark = [&] {
    static_cast<area_map_marker_t*>(map->lists().markers.head->data())->kind = 99;
  };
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
  host::keep_on_failure keep(p, "area_map_close_up");
  // The map is a 3-D view of the UI: points are projected through its camera, not the scene's.
  int x = 0, y = 0;
  ASSERT_TRUE(host::project_in_ui_view(*p, map->rect, at, x, y));
  // The arrow's picture: amber inside a dark rim, its middle at the truck.
  EXPECT_TRUE(close_colour(p->pixel(x, y), 0xFFFFC828u, 12)) << "the arrow at the truck";
  ASSERT_TRUE(host::project_in_ui_view(*p, map->rect, {0.0f, 0.0f, at.z - 4500.0f}, x, y));
  EXPECT_TRUE(close_colour(p->pixel(x, y), 0xFFFFFFFEu)) << "road 0 ahead, white in close-up";
  // The icons' projection (camera and view matrices of the host) is the renderer's: the road
  // number sign of node 2 ("I25", a highway) sits where the picture puts the node.
  const zml_item_t* found = nullptr;
  for (int i = 0; i < map->icons()->count(); ++i)
    if (std::string(map->icons()->items()[i].src) == "/shaders/ui/map/road_sign_i.shd")
      found = &map->icons()->items()[i];
  ASSERT_NE(found, nullptr) << "the road number of node 2";
  const zml_item_t& sign = *found;
  ASSERT_TRUE(host::project_in_ui_view(*p, map->rect, {0.0f, 0.0f, -12000.0f}, x, y));
  const float sx = (sign.x + 12.0f) * static_cast<float>(p->width) / 800.0f;
  const float sy = (600.0f - (sign.y + 12.0f)) * static_cast<float>(p->height) / 600.0f;
  EXPECT_NEAR(sx, static_cast<float>(x), 1.5f);
  EXPECT_NEAR(sy, static_cast<float>(y), 1.5f);
}

// The notebook key, then the road-map tab: the whole of tavenor in overview, coloured by road
// names, with the fuel station's markers and the dealer's only once it was visited; the
// dealers' button clears the map's bit 4.
TEST_F(area_map_session, the_notebook_key_and_tab_104_show_the_whole_map_by_road_names) {
  ASSERT_NO_FATAL_FAILURE(open());
  // The notebook impulse (bound to N) for one frame.
  h.impulse(182, 1.0f);
  h.run_frames(1);
  h.impulse(182, 0.0f);
  h.run_frames(1);
  c_item_t* notebook = current_bridge()->find_window("menu", "notebook");
  ASSERT_NE(notebook, nullptr);
  ASSERT_TRUE(ui_wvisible(notebook)) << "the notebook key opens the notebook";
  ASSERT_TRUE(h.click_view("menu", "notebook", notebook_first_tab + notebook_page_roadmap));
  h.run_frames(1);
  c_item_t* page = current_bridge()->find_window("notebook", "roadmap");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(ui_wvisible(page));
  ui_area_map_t* whole = nullptr;
  with_window_view(page, roadmap_map_id,
                   [&](ui_view_t& v) { whole = dynamic_cast<ui_area_map_t*>(&v); });
  ASSERT_NE(whole, nullptr);
  EXPECT_FALSE(whole->close_up);
  EXPECT_EQ(whole->layer_mask, 31);

  // The fuel prefab west of the road gives a fuel and a service marker at its node; the dealer
  // prefab gives none while its dealer is unknown.
  auto count = [&](int kind, float x, float z) {
    int n = 0;
    for (const area_map_marker_t& m : map_test::markers_of(whole->lists()))
      n += m.kind == kind && m.position.x == x && m.position.z == z;
    return n;
  };
  EXPECT_EQ(count(area_marker_fuel, -4000.0f, -15000.0f), 1);
  EXPECT_EQ(count(area_marker_service, -4000.0f, -15000.0f), 1);
  EXPECT_EQ(count(area_marker_dealer, -4000.0f, -8000.0f), 0);
  // The city road east of the cross lies in Zennick: it has no road-number marker.
  EXPECT_EQ(count(area_marker_road_number, 1000.0f, -21000.0f), 0);

  // The page looks down on the middle of the map from just high enough to see all of it (a look
  // from 18.8 km above the origin shows a map of a few km as a few pixels, and misses a map laid
  // away from the origin); the truck is put away so that its arrow hides no road.
  EXPECT_LT(whole->camera_height, 1880000.0f);
  EXPECT_GT(whole->camera_height, 23000.0f) << "above the near plane";
  ASSERT_NE(truck(), nullptr);
  truck()->set_pose({200000.0f, 0.0f, 200000.0f}, quat_t{});
  // The fuel and service icons off, so that none of them lies over the roads looked at.
  ASSERT_TRUE(h.click_view("notebook", "roadmap", 230));
  ASSERT_TRUE(h.click_view("notebook", "roadmap", 240));
  h.run_frames(1);
  const host::frame_picture* p = h.render_frame();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->drawn) << "the renderer did not start";
  host::keep_on_failure keep(p, "area_map_whole");
  const struct {
    const char* what;
    vec_t at;
    uint32_t colour;
  } points[] = {
      // The middles of edge 0 (nodes 0 to 1) and edge 2 (nodes 2 to 4), both on x = 0.
      {"road 0, named highway", vec_t{0.0f, 0.0f, -5000.0f}, 0xFFCFCFCFu},
      // 0xFF2198F9 with red in the lowest byte, as the picture reads it (0xAARRGGBB).
      {"road 2, named I25", vec_t{0.0f, 0.0f, -16000.0f}, 0xFFF99821u},
  };
  for (const auto& c : points) {
    int x = 0, y = 0;
    ASSERT_TRUE(host::project_in_ui_view(*p, whole->rect, c.at, x, y)) << c.what;
    EXPECT_TRUE(close_colour(p->pixel(x, y), c.colour)) << c.what << " at " << x << ", " << y;
  }
  // Every node of the map lies inside the page's map view.
  const host::pixel_rect view = host::picture_rect(*p, whole->rect);
  for (int32_t i = 0; i < ctrl->map.nodes.count; ++i) {
    int x = 0, y = 0;
    ASSERT_TRUE(host::project_in_ui_view(*p, whole->rect, ctrl->map.nodes[i].position, x, y))
        << "node " << i;
    EXPECT_TRUE(x >= view.x0 && x < view.x1 && y >= view.y0 && y < view.y1)
        << "node " << i << " at " << x << ", " << y;
  }

  ASSERT_TRUE(h.click_view("notebook", "roadmap", 230));
  ASSERT_TRUE(h.click_view("notebook", "roadmap", 240));
  ASSERT_TRUE(h.click_view("notebook", "roadmap", 220));
  h.run_frames(1);
  EXPECT_EQ(whole->layer_mask, 27) << "the dealers' button released";
  h.expect_no_unimplemented_calls();
}

}  // namespace
