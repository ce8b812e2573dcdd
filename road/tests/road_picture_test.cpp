// Tavenor seen from 300 m above its middle: the edges' render slots are drawn. Points on the
// centre line of each road and city road show the road shader's colour, points on the terrain
// strips beside them the terrain's, and the terrain-only band, the cross and the city block (roofs
// over its ground) show. Seen from its city road, the street lamp stands in front of the block's
// buildings. The pictures are kept as "tavenor_from_above.png" in the build tree's pictures
// folder for people to look at, and as "tavenor_city_from_the_road.png" when that test fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_render_math.h"
#include "host/shared/ui_3d_host.h"
#include "host/testkit/picture_check.h"
#include "host/testkit/testkit.h"
#include "road/collision/road_curve.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/segserver/seg_server.h"

namespace {

constexpr uint32_t asphalt = 0xFF505050u;   // /shaders/roads/asphalt.shd
constexpr uint32_t grass = 0xFF4F8A3Au;     // /shaders/terrain/grass.shd
constexpr uint32_t concrete = 0xFFB0ADA5u;  // /shaders/prefabs/concrete.shd
constexpr uint32_t roof = 0xFF6E4A3Cu;      // /shaders/city/roof.shd
constexpr uint32_t wall = 0xFFA08070u;      // /shaders/city/wall.shd
constexpr uint32_t pavement = 0xFFC8B080u;  // /shaders/terrain/sand.shd, the city block's ground
constexpr uint32_t lamp = 0xFF2E6B4Fu;      // /shaders/city/lamp.shd

// The colour's direction in RGB: the shader's colour whatever the brightness of its shading.
::testing::AssertionResult same_hue(uint32_t got, uint32_t want) {
  const vec_t a{static_cast<float>(got >> 16 & 0xFF), static_cast<float>(got >> 8 & 0xFF),
                static_cast<float>(got & 0xFF)};
  const vec_t b{static_cast<float>(want >> 16 & 0xFF), static_cast<float>(want >> 8 & 0xFF),
                static_cast<float>(want & 0xFF)};
  const float la = std::sqrt(vec_len_sq(a)), lb = std::sqrt(vec_len_sq(b));
  const float cosine = la > 0.0f && lb > 0.0f ? vec_dot(a, b) / (la * lb) : 0.0f;
  if (cosine > 0.998f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << std::hex << "got 0x" << got << ", want the hue of 0x" << want;
}

// A point of the edge's centre line, with the right vector there.
road_frame_t centre_at(const road_map_t& map, const map_edge_t& e, float t) {
  return road_frame_at(road_edge_curve(map.nodes[e.node[0]], map.nodes[e.node[1]], e.length), t);
}

// How the pixels of a city block's outline (its bounding box in the picture) divide between the
// roof and wall colours of its buildings, its ground and the clear colour.
struct block_shares {
  int total = 0, roof = 0, wall = 0, ground = 0, clear = 0;
  std::string describe() const {
    return std::to_string(total) + " pixels: roof " + std::to_string(roof) + ", wall " +
           std::to_string(wall) + ", ground " + std::to_string(ground) + ", clear " +
           std::to_string(clear);
  }
};

block_shares shares_in_block(const host::frame_picture& p, const map_city_block_t& block) {
  int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
  for (int32_t k = 0; k < block.point_count; ++k) {
    int x = 0, y = 0;
    if (!p.project(block.outline[k], x, y)) continue;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  block_shares s;
  const uint32_t clear = host::abgr_to_argb(host::gfx_frames().clear_colour) | 0xFF000000u;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const uint32_t c = p.pixel(x, y);
      ++s.total;
      if (c == clear)
        ++s.clear;
      else if (same_hue(c, roof))
        ++s.roof;
      else if (same_hue(c, wall))
        ++s.wall;
      else if (same_hue(c, pavement))
        ++s.ground;
    }
  return s;
}

// Starts a game of tavenor seen through a pinned camera and draws a frame of it. The HUD's
// windows would stand over parts of the map: the picture shows the map alone.
void picture_tavenor(host::test_host& h, const vec_t& at, float pitch, float yaw,
                     game_ctrl_e*& ctrl, const host::frame_picture*& p) {
  host::pin_camera(at, pitch, yaw, 0.0f);
  ASSERT_NE(h.start(), 0);
  ASSERT_EQ(h.exec("map tavenor"), 1);
  ASSERT_NE(current_bridge(), nullptr);
  ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
  ASSERT_NE(ctrl, nullptr);
  h.run_frames(2);
  for (const host::window_info& w : host::windows())
    if (w.visible) ui_whide(w.item);
  p = h.render_frame();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->drawn) << "the renderer did not start";
}

// One more frame, then the end of the session and of the pinned camera.
void end_session(host::test_host& h) {
  h.run_frames(1);
  EXPECT_EQ(h.stop(), 0);
  host::unpin_camera();
}

TEST(road_picture, tavenor_from_above_shows_every_edge) {
  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  const host::frame_picture* p = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      picture_tavenor(h, {3000.0f, 30000.0f, -19500.0f}, -90.0f, 0.0f, ctrl, p));
  host::keep_picture(*p, "tavenor_from_above");

  const road_map_t& map = ctrl->map;
  const seg_server_t& server = *ctrl->server;
  const vec_t up{0.0f, 1.0f, 0.0f};
  // From 300 m the picture holds the middle of the map; points beyond its edges are not checked.
  int checked = 0;
  auto expect = [&](const vec_t& at, uint32_t colour, const std::string& what) {
    const auto pixel = host::world_pixel(*p, at);
    if (!pixel) return;
    ++checked;
    EXPECT_TRUE(same_hue(*pixel, host::sun_lit(colour, up))) << what;
  };
  int roads = 0, bands = 0;
  for (int32_t i = 0; i < map.edges.count; ++i) {
    const map_edge_t& e = map.edges[i];
    if (e.kind != map_edge_road && e.kind != map_edge_city_road) continue;
    const bool band = e.fields[map_field_flags] & map_edge_terrain_only;
    for (const float t : {0.2f, 0.7f}) {
      const road_frame_t f = centre_at(map, e, t);
      const std::string what = "edge " + std::to_string(i) + " at " + std::to_string(t);
      if (band) {
        // The band runs from the centre line outward on the right: strip 1.
        expect(f.centre + f.side * 600.0f, grass, what + ", terrain band");
        ++bands;
        continue;
      }
      expect(f.centre, asphalt, what);
      ++roads;
      // Strip 3 of both sides, where no vegetation stands.
      const bool trees =
          e.fields[map_field_right_vegetation] != -1 || e.fields[map_field_left_vegetation] != -1;
      if (e.kind != map_edge_road || trees) continue;
      const seg_road_def_t& t0 = server.roads[e.model];
      expect(f.centre + f.side * (t0.right_x + 1100.0f), grass, what + ", right strip");
      expect(f.centre + f.side * (t0.left_x - 1100.0f), grass, what + ", left strip");
    }
  }
  EXPECT_GT(roads, 0);
  EXPECT_GT(bands, 0);
  EXPECT_GE(checked, 30);

  // The cross's middle (its template centred on its origin, turned half round): concrete.
  const map_edge_t& cross = map.edges[3];
  ASSERT_EQ(cross.kind, map_edge_cross);
  const vec_t middle =
      (map.nodes[cross.node[0]].position + map.nodes[cross.node[2]].position) * 0.5f;
  expect(middle, concrete, "the cross");

  // The city block reads from above: roofs over most of it, its ground between the buildings,
  // nowhere the clear colour.
  const block_shares shares = shares_in_block(*p, map.city_blocks[0]);
  EXPECT_GT(shares.total, 400);
  EXPECT_GT(shares.roof, shares.total / 4) << shares.describe();
  EXPECT_GT(shares.ground, shares.total / 100) << shares.describe();
  EXPECT_LT(shares.clear, shares.total / 50) << shares.describe();
  end_session(h);
}

// Standing on tavenor's city road looking ahead to its left: the street lamp on the block's side
// stands in front of the buildings, whose walls fill the left of the picture.
TEST(road_picture, tavenor_city_from_the_road_shows_the_lamp_in_front_of_the_buildings) {
  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  const host::frame_picture* p = nullptr;
  ASSERT_NO_FATAL_FAILURE(picture_tavenor(h, {1800.0f, 260.0f, -21100.0f}, -3.0f, -55.0f, ctrl, p));
  host::keep_on_failure keep(p, "tavenor_city_from_the_road");

  // The city road (edge 4) runs east; its one left lamp stands halfway, 1300 to its left.
  const map_edge_t& road = ctrl->map.edges[4];
  ASSERT_EQ(road.kind, map_edge_city_road);
  const vec_t a = ctrl->map.nodes[road.node[0]].position,
              b = ctrl->map.nodes[road.node[1]].position;
  const vec_t lamp_foot = (a + b) * 0.5f + vec_t{0.0f, 0.0f, -1300.0f};
  int painted = 0, looked = 0;
  for (float height = 80.0f; height < 600.0f; height += 80.0f) {
    const auto pixel = host::world_pixel(*p, lamp_foot + vec_t{0.0f, height, 0.0f});
    if (!pixel) continue;
    ++looked;
    painted += same_hue(*pixel, lamp) ? 1 : 0;
  }
  EXPECT_GE(looked, 5);
  EXPECT_GE(painted, looked / 2) << "the lamp's pole shows " << painted << " times of " << looked;
  int walls = 0;
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width / 2; ++x) walls += same_hue(p->pixel(x, y), wall) ? 1 : 0;
  EXPECT_GT(walls, p->width * p->height / 20) << "the buildings' walls";
  end_session(h);
}

// In front of the sign on tavenor's first road: its board window's texts (the direction, the road
// number and the destination) stand on the board's quad, one a row.
TEST(road_picture, the_sign_board_shows_its_texts_in_rows) {
  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  const host::frame_picture* p = nullptr;
  ASSERT_NO_FATAL_FAILURE(picture_tavenor(h, {200.0f, 500.0f, -5500.0f}, -2.0f, -8.0f, ctrl, p));
  host::keep_on_failure keep(p, "tavenor_sign_board");
  const host::window3d_draw* board = nullptr;
  for (const host::window3d_draw& d : host::window3d_draws())
    if (d.frame == p->frame && d.group == "3d") board = &d;
  ASSERT_NE(board, nullptr) << "no board drawn";
  // The quad's corners as the picture shows them.
  int x0 = p->width, y0 = p->height, x1 = -1, y1 = -1;
  for (const float a : {-0.5f, 0.5f})
    for (const float b : {-0.5f, 0.5f}) {
      const vec_t local = board->position + board->x_axis * a + board->y_axis * b;
      int x = 0, y = 0;
      ASSERT_TRUE(p->project(host::transform(board->matrix, local), x, y));
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  ASSERT_GT(x1 - x0, 40) << "the board is too small in the picture to read";
  const host::text_scan scan = host::scan_text(*p, {x0, y0, x1 + 1, y1 + 1});
  EXPECT_GE(scan.glyphs.size(), 3u) << scan.describe();
  EXPECT_GE(scan.total(), 10) << scan.describe();
  end_session(h);
}

}  // namespace
