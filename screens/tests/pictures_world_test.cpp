// The world of a tavenor game as the pictures show it: the light of the hour on the ground (night
// far darker than day), the headlights' pool of light on the road ahead of the truck, and the
// side mirrors showing what lies behind them (the truck's own flank among the land). Points are
// sampled where the picture's camera projects them. A failing test keeps the picture it read
// under the build tree's "pictures" folder.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/math.h"
#include "frame/neighbours.h"
#include "host/engine/gfx_picture.h"
#include "host/testkit/picture_check.h"
#include "screens/tests/screens_fixture.h"
#include "vehicles/tests/truck_probe.h"

namespace screens_test {
namespace {

// The brightness (mean of red, green and blue, 0..255) at a point's place in the picture: the
// median of the 5 x 5 pixels around it, which a passing rain streak does not move; -1 when the
// point lies outside the picture.
float brightness_at(const host::frame_picture& p, const vec_t& world) {
  int x = 0, y = 0;
  if (!p.project(world, x, y)) return -1.0f;
  std::vector<float> values;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const uint32_t c = p.pixel(x + dx, y + dy);
      values.push_back(static_cast<float>((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3.0f);
    }
  std::nth_element(values.begin(), values.begin() + 12, values.end());
  return values[12];
}

class world_pictures : public game_session {
 protected:
  void SetUp() override {
    game_session::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    truck = neighbour_as<player_truck_services_t>(
        static_cast<entity_t*>(bridge().avatar->object));
    ASSERT_NE(truck, nullptr);
    quat_t q{};
    truck->get_position(position);
    truck->get_orientation(q);
    forward = quat_rotate(q, {0.0f, 0.0f, -1.0f});
    right = quat_rotate(q, {1.0f, 0.0f, 0.0f});
    position.y = 0.0f;
  }
  void TearDown() override {
    host::unpin_camera();
    game_session::TearDown();
  }
  // The world stands still (its handlers stop); its frames are drawn on.
  void hold_world() { world().set_paused(true, false); }
  // A point on the ground `ahead` cm before the truck's middle and `aside` to its right.
  vec_t ground(float ahead, float aside) const {
    return position + forward * ahead + right * aside;
  }

  player_truck_services_t* truck = nullptr;
  vec_t position{}, forward{}, right{};
};

TEST_F(world_pictures, night_darkens_the_ground_and_the_headlights_light_the_road_ahead) {
  hold_world();
  // From 30 m above the truck, looking down.
  host::pin_camera(ground(0.0f, 0.0f) + vec_t{0.0f, 3000.0f, 0.0f}, -90.0f, 0.0f, 0.0f);
  const vec_t road_ahead = ground(700.0f, 0.0f);  // 7 m ahead of its middle, 3 m before the cab
  const vec_t road_behind = ground(-900.0f, -300.0f);
  const vec_t grass = ground(600.0f, 1200.0f);
  const struct {
    const char* time;
    bool lights;
  } hours[] = {{"g_set_time 13", false}, {"g_set_time 23", false}, {"g_set_time 23", true}};
  float road[3], behind[3], land[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(h.exec(hours[i].time), 1);
    if (hours[i].lights) {
      ASSERT_TRUE(truck_probe::switch_headlights(truck, true));
    }
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, "world_light_" + std::to_string(i));
    road[i] = brightness_at(*p, road_ahead);
    behind[i] = brightness_at(*p, road_behind);
    land[i] = brightness_at(*p, grass);
    ASSERT_GE(road[i], 0.0f);
    ASSERT_GE(behind[i], 0.0f);
    ASSERT_GE(land[i], 0.0f);
  }
  EXPECT_GT(road[0], 3.0f * road[1]) << "the road at 13:00 and at 23:00";
  EXPECT_GT(land[0], 3.0f * land[1]) << "the grass at 13:00 and at 23:00";
  EXPECT_GT(road[1], 2.0f) << "the night is dark, not black";
  EXPECT_GT(road[2], road[1] + 60.0f) << "the headlights light the road ahead";
  EXPECT_NEAR(behind[2], behind[1], 3.0f) << "and nothing behind the truck";
}

// The truck's paint in the picture: green well above red and blue.
bool painted(uint32_t c) {
  const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
  return g >= 40 && 4 * r <= g && 4 * b <= g;
}

TEST_F(world_pictures, the_side_mirrors_show_the_truck_and_the_land_behind_it) {
  truck->set_color(0x00FF00u);
  hold_world();
  ASSERT_EQ(h.exec("g_set_time 11"), 1);
  c_item_t* hud = window("game1", "hud");
  ASSERT_NE(hud, nullptr);
  for (const int id : {510, 520}) {
    SCOPED_TRACE(id);
    int shown = 0, hidden = 0, colours = 0;
    for (const bool mirror : {true, false}) {
      with_window_view(hud, id, [mirror](ui_view_t& v) { v.show(mirror); });
      const host::frame_picture* p = picture();
      ASSERT_NE(p, nullptr);
      host::keep_on_failure keep(p, "world_mirror_" + std::to_string(id));
      ui_rect_t r{};
      with_window_view(hud, id, [&r](ui_view_t& v) { r = v.rect; });
      const int x0 = static_cast<int>(r.left * static_cast<float>(p->width) / 800.0f);
      const int x1 = static_cast<int>(r.right * static_cast<float>(p->width) / 800.0f);
      const int y0 = p->height - static_cast<int>(r.top * static_cast<float>(p->height) / 600.0f);
      const int y1 = p->height - static_cast<int>(r.bottom * static_cast<float>(p->height) / 600.0f);
      uint32_t first = p->pixel(x0 + 2, y0 + 2);
      for (int y = y0 + 1; y < y1 - 1; ++y)
        for (int x = x0 + 1; x < x1 - 1; ++x) {
          const uint32_t c = p->pixel(x, y);
          (mirror ? shown : hidden) += painted(c) ? 1 : 0;
          if (mirror && host::colour_distance(c, first) > 60) ++colours;
        }
    }
    EXPECT_GT(shown, 40) << "the truck's flank in its mirror";
    EXPECT_EQ(hidden, 0) << "not where the mirror is hidden";
    EXPECT_GT(colours, 200) << "the land and the sky around it";
  }
}

}  // namespace
}  // namespace screens_test
