// Tavenor seen from 300 m above its middle: the edges' render slots are drawn. Points on the
// centre line of each road and city road show the road shader's colour, points on the terrain
// strips beside them the terrain's, and the terrain-only band, the cross and the city block
// show. The picture is kept as "tavenor_from_above.png" in the build tree's pictures folder for
// people to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/gfx_picture.h"
#include "host/testkit/picture_check.h"
#include "host/testkit/testkit.h"
#include "road/collision/road_curve.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/segserver/seg_server.h"

namespace {

constexpr uint32_t asphalt = 0xFF505050u;   // /shaders/roads/asphalt.shd
constexpr uint32_t grass = 0xFF4F8A3Au;     // /shaders/terrain/grass.shd
constexpr uint32_t concrete = 0xFFB0ADA5u;  // /shaders/prefabs/concrete.shd

// The colour's direction in RGB: the shader's colour whatever the brightness of its shading.
::testing::AssertionResult same_hue(uint32_t got, uint32_t want) {
  const vec_t a{static_cast<float>(got >> 16 & 0xFF), static_cast<float>(got >> 8 & 0xFF),
                static_cast<float>(got & 0xFF)};
  const vec_t b{static_cast<float>(want >> 16 & 0xFF), static_cast<float>(want >> 8 & 0xFF),
                static_cast<float>(want & 0xFF)};
  const float la = std::sqrt(vec_len_sq(a)), lb = std::sqrt(vec_len_sq(b));
  const float cosine = la > 0.0f && lb > 0.0f ? vec_dot(a, b) / (la * lb) : 0.0f;
  if (cosine > 0.998f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want the hue of 0x"
                                       << want;
}

// A point of the edge's centre line, with the right vector there.
road_frame_t centre_at(const road_map_t& map, const map_edge_t& e, float t) {
  return road_frame_at(road_edge_curve(map.nodes[e.node[0]], map.nodes[e.node[1]], e.length), t);
}

TEST(road_picture, tavenor_from_above_shows_every_edge) {
  host::test_host h;
  host::pin_camera({3000.0f, 30000.0f, -19500.0f}, -90.0f, 0.0f, 0.0f);
  ASSERT_NE(h.start(), 0);
  ASSERT_EQ(h.exec("map tavenor"), 1);
  ASSERT_NE(current_bridge(), nullptr);
  auto* ctrl =
      dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
  ASSERT_NE(ctrl, nullptr);
  h.run_frames(2);
  // The HUD's windows would stand over parts of the map: the picture shows the map alone.
  for (const host::window_info& w : host::windows())
    if (w.visible) ui_whide(w.item);
  const host::frame_picture* p = h.render_frame();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->drawn) << "the renderer did not start";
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
      const bool trees = e.fields[map_field_right_vegetation] != -1 ||
                         e.fields[map_field_left_vegetation] != -1;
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

  // The city block's buildings stand where the clear colour would otherwise show.
  const map_city_block_t& block = map.city_blocks[0];
  vec_t centre{};
  for (int32_t k = 0; k < block.point_count; ++k) centre += block.outline[k];
  centre *= 1.0f / static_cast<float>(block.point_count);
  const auto built = host::world_pixel(*p, centre);
  ASSERT_TRUE(built.has_value());
  const auto sky = host::world_pixel(*p, {-30000.0f, 0.0f, -60000.0f});
  if (sky) {
    EXPECT_NE(*built, *sky) << "no building shows in the city block";
  }
  h.run_frames(1);
  EXPECT_EQ(h.stop(), 0);
  host::unpin_camera();
}

}  // namespace
