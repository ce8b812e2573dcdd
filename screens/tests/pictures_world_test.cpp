// The world of a tavenor game as the pictures show it: the light of the hour on the ground (night
// far darker than day), the headlights' pool of light on the road ahead of the truck, the side
// mirrors showing what lies behind them (the truck's own flank among the land), and every mirror
// at night as dark as the view around it (its sky the night's, the truck in it not lit by a day's
// sun). Points are sampled where the picture's camera projects them. A failing test keeps the
// picture it read under the build tree's "pictures" folder.
#include <algorithm>
#include <iterator>
#include <utility>
#include <string>
#include <vector>

#include "engine/math.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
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
    truck = neighbour_as<player_truck_services_t>(static_cast<entity_t*>(bridge().avatar->object));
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

float brightness(uint32_t c) {
  return static_cast<float>((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3.0f;
}

// A HUD view's rectangle in the picture's pixels, a pixel inside its edges (x right, y down).
struct pixel_rect {
  int x0, x1, y0, y1;
};

class mirror_pictures : public world_pictures {
 protected:
  pixel_rect mirror_rect(int id, const host::frame_picture& p) {
    ui_rect_t r{};
    with_window_view(window("game1", "hud"), id, [&r](ui_view_t& v) { r = v.rect; });
    const float sx = static_cast<float>(p.width) / 800.0f,
                sy = static_cast<float>(p.height) / 600.0f;
    return {static_cast<int>(r.left * sx) + 1, static_cast<int>(r.right * sx) - 1,
            p.height - static_cast<int>(r.top * sy) + 1,
            p.height - static_cast<int>(r.bottom * sy) - 1};
  }
  void show_mirror(int id, bool shown) {
    with_window_view(window("game1", "hud"), id, [shown](ui_view_t& v) { v.show(shown); });
  }
};

TEST_F(mirror_pictures, the_side_mirrors_show_the_truck_and_the_land_behind_it) {
  truck->set_color(0x00FF00u);
  hold_world();
  ASSERT_EQ(h.exec("g_set_time 11"), 1);
  ASSERT_NE(window("game1", "hud"), nullptr);
  for (const int id : {510, 520}) {
    SCOPED_TRACE(id);
    int shown = 0, hidden = 0, colours = 0;
    for (const bool mirror : {true, false}) {
      show_mirror(id, mirror);
      const host::frame_picture* p = picture();
      ASSERT_NE(p, nullptr);
      host::keep_on_failure keep(p, "world_mirror_" + std::to_string(id));
      const pixel_rect m = mirror_rect(id, *p);
      uint32_t first = p->pixel(m.x0 + 1, m.y0 + 1);
      for (int y = m.y0; y < m.y1; ++y)
        for (int x = m.x0; x < m.x1; ++x) {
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

// The mirrors draw the world in the light of the hour as the view around them does: at 23:00 the
// sky in each mirror is the night sky of the main view (not the day's blue), and the truck's flank
// in a side mirror is far darker than at 11:00 and no brighter than the truck seen directly.
TEST_F(mirror_pictures, at_night_the_mirrors_show_the_night_sky_and_a_dark_truck) {
  truck->set_color(0x00FF00u);
  hold_world();
  ASSERT_NE(window("game1", "hud"), nullptr);
  const int mirrors[] = {500, 510, 520};
  for (const int id : mirrors) show_mirror(id, true);
  // The top rows of a mirror look at the sky behind; the main view's sky is sampled at the
  // picture's top, left of the centre mirror.
  struct seen {
    float sky[3] = {}, flank[3] = {}, main_sky = 0.0f, main_truck = 0.0f;
  } day, night;
  std::vector<std::pair<int, int>> flank[3], truck_pixels;
  for (seen* at : {&day, &night}) {
    const bool is_day = at == &day;
    SCOPED_TRACE(is_day ? "11:00" : "23:00");
    ASSERT_EQ(h.exec(is_day ? "g_set_time 11" : "g_set_time 23"), 1);
    const host::frame_picture* p = picture();
    ASSERT_NE(p, nullptr);
    host::keep_on_failure keep(p, is_day ? "world_mirrors_day" : "world_mirrors_night");
    std::vector<pixel_rect> rects;
    for (const int id : mirrors) rects.push_back(mirror_rect(id, *p));
    const auto in_a_mirror = [&rects](int x, int y) {
      for (const pixel_rect& m : rects)
        if (x >= m.x0 - 2 && x <= m.x1 + 2 && y >= m.y0 - 2 && y <= m.y1 + 2) return true;
      return false;
    };
    std::vector<float> main_sky;
    for (int y = 2; y < p->height / 25; ++y)
      for (int x = p->width / 20; x < p->width / 3; ++x)
        main_sky.push_back(brightness(p->pixel(x, y)));
    std::nth_element(main_sky.begin(), main_sky.begin() + main_sky.size() / 2, main_sky.end());
    at->main_sky = main_sky[main_sky.size() / 2];
    // The truck where the chase camera sees it, found by its paint in daylight.
    if (is_day)
      for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
          if (!in_a_mirror(x, y) && painted(p->pixel(x, y))) truck_pixels.emplace_back(x, y);
    for (const auto& [x, y] : truck_pixels) at->main_truck += brightness(p->pixel(x, y));
    if (!truck_pixels.empty()) at->main_truck /= static_cast<float>(truck_pixels.size());
    for (size_t i = 0; i < rects.size(); ++i) {
      const pixel_rect& m = rects[i];
      std::vector<float> sky;
      for (int y = m.y0; y < m.y0 + std::max(2, (m.y1 - m.y0) / 6); ++y)
        for (int x = m.x0; x < m.x1; ++x) sky.push_back(brightness(p->pixel(x, y)));
      std::nth_element(sky.begin(), sky.begin() + sky.size() / 2, sky.end());
      at->sky[i] = sky[sky.size() / 2];
      if (is_day)
        for (int y = m.y0; y < m.y1; ++y)
          for (int x = m.x0; x < m.x1; ++x)
            if (painted(p->pixel(x, y))) flank[i].emplace_back(x, y);
      for (const auto& [x, y] : flank[i]) at->flank[i] += brightness(p->pixel(x, y));
      if (!flank[i].empty()) at->flank[i] /= static_cast<float>(flank[i].size());
    }
  }
  ASSERT_GT(truck_pixels.size(), 100u) << "the truck in the main view";
  EXPECT_GT(day.main_sky, 3.0f * night.main_sky) << "the main view's sky darkens at night";
  for (size_t i = 0; i < std::size(mirrors); ++i) {
    SCOPED_TRACE(mirrors[i]);
    EXPECT_GT(day.sky[i], 3.0f * night.sky[i]) << "the sky in the mirror darkens at night";
    EXPECT_NEAR(night.sky[i], night.main_sky, 0.3f * night.main_sky + 4.0f)
        << "the mirror's night sky is the main view's";
    if (mirrors[i] == 500) continue;  // the centre mirror looks back past the cab
    ASSERT_GT(flank[i].size(), 40u) << "the truck's flank in the side mirror";
    EXPECT_LT(night.flank[i], 0.5f * day.flank[i]) << "the flank darkens at night";
    EXPECT_LT(night.flank[i], 1.5f * night.main_truck + 4.0f)
        << "the flank in the mirror is no brighter than the truck seen directly";
  }
}

}  // namespace
}  // namespace screens_test
