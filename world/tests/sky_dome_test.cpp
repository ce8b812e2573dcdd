// The sky dome: the side pieces on the octagon at both ends of a sky blend, its colours, and the
// environment's sky draw (nothing without a sky, the cloud layers by the cloud cover).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/entity.h"
#include "host/engine/gfx_render.h"
#include "host/testkit/testkit.h"
#include "world/environment.h"
#include "world/sky_dome.h"

namespace {

// The octagon in (x, z), from (-352, 0) on towards -z.
constexpr float octagon[8][2] = {{-352, 0}, {-256, -256}, {0, -352}, {256, -256},
                                 {352, 0},  {256, 256},   {0, 352},  {-256, 256}};

TEST(sky_dome, side_pieces_stand_on_the_octagon_at_either_end_of_the_blend) {
  sky_block_t block;
  sky_block_build(block);
  struct blend_case {
    float blend;
    float lower_top, lower_bottom;
  } cases[] = {{1.0f, 60.0f, -70.0f}, {0.0f, 60.0f - 64.0f, -70.0f - 64.0f}};
  for (const blend_case& c : cases) {
    SCOPED_TRACE(c.blend);
    sky_block_set_heights(block, c.blend, 64.0f);
    for (int piece = 0; piece < sky_pieces; ++piece) {
      const bool upper = piece >= 4;
      const float top = upper ? 300.0f : c.lower_top;
      const float bottom = upper ? c.lower_top : c.lower_bottom;
      // Piece n fans around octagon point 2n (mod 8) between its two neighbours: first the top
      // of its point and of the next one, then down, back through its point to the one before.
      const int k = 2 * (piece % 4);
      const int order[6] = {k, (k + 1) % 8, (k + 1) % 8, k, (k + 7) % 8, (k + 7) % 8};
      const float heights[6] = {top, top, bottom, bottom, bottom, top};
      for (int v = 0; v < 6; ++v) {
        const vec_t& p = block.pieces[piece].vertices[v];
        EXPECT_FLOAT_EQ(p.x, octagon[order[v]][0]) << "piece " << piece << " vertex " << v;
        EXPECT_FLOAT_EQ(p.z, octagon[order[v]][1]) << "piece " << piece << " vertex " << v;
        EXPECT_FLOAT_EQ(p.y, heights[v]) << "piece " << piece << " vertex " << v;
      }
    }
  }
  // The cap and the cloud ring stay where they were built.
  EXPECT_FLOAT_EQ(block.cap_vertices[1].z, 256.0f);
  EXPECT_FLOAT_EQ(block.cap_vertices[1].y, 300.0f);
  EXPECT_FLOAT_EQ(block.cloud_vertices[8].y, 100.0f);
  EXPECT_EQ(block.cloud_indices[21], 8);
  EXPECT_EQ(block.cloud_indices[23], 0) << "the last cloud triangle closes the ring";
}

TEST(sky_dome, the_sky_colour_tints_everything_and_the_cloud_cover_sets_the_centres) {
  sky_block_t block;
  sky_block_build(block);
  sky_block_set_cloud_cover(block, 0.25f);
  sky_block_set_colour(block, 0xFF406080u);
  EXPECT_EQ(block.pieces[7].colours[5], 0xFF406080u);
  EXPECT_EQ(block.cap_colours[0], 0xFF406080u);
  EXPECT_EQ(block.low_colours[3], 0x00406080u) << "the ring is transparent";
  EXPECT_EQ(block.low_colours[8], 0xBF406080u) << "trunc(0.75 x 255) = 191 kept";
  EXPECT_EQ(block.high_colours[8], 0x3F406080u) << "trunc(0.25 x 255) = 63 kept";
  sky_block_set_cloud_cover(block, 1.0f);
  EXPECT_EQ(block.low_colours[8] >> 24, 0u);
  EXPECT_EQ(block.high_colours[8] >> 24, 255u);
}

// An environment outside a session: its sky drawn straight into the recorder.
class sky_draw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.load());
    env = dynamic_cast<environment_e*>(entity_create("environment"));
    ASSERT_NE(env, nullptr);
    env->build_sky();
    ASSERT_NE(env->sky, nullptr);
    day = eng::mm_precache("/shaders/skies/day.shd");
  }
  void TearDown() override {
    entity_free(env);
    if (day) eng::ci_dec_refs(day);
    h.expect_no_unimplemented_calls();
  }

  // Shader names of the records drawn by one draw_sky, in order.
  std::vector<std::string> draw() {
    host::render_records_clear();
    env->draw_sky();
    std::vector<std::string> names;
    for (const host::render_record& r : host::render_records()) names.push_back(r.shader_name);
    return names;
  }

  host::test_host h;
  environment_e* env = nullptr;
  c_item_t* day = nullptr;
};

TEST_F(sky_draw, nothing_is_drawn_without_a_sky) {
  EXPECT_EQ(env->sky_index, -1);
  EXPECT_TRUE(draw().empty());
  env->set_sky(0, day);
  EXPECT_FALSE(draw().empty());
  env->set_sky(-1, day);
  EXPECT_TRUE(draw().empty());
}

TEST_F(sky_draw, the_bands_cap_sun_and_clouds_in_their_shaders_and_the_sky_colour) {
  env->set_sky(0, day);
  sky_block_set_colour(*env->sky, 0xFF8090A0u);
  env->weather.cloud_cover = 0.5f;
  const std::vector<std::string> day_shd(4, "/shaders/skies/day.shd");
  const std::vector<std::string> up(5, "/shaders/skies/up.shd");
  std::vector<std::string> expected = day_shd;
  expected.insert(expected.end(), up.begin(), up.end());
  expected.insert(expected.end(),
                  {"/shaders/skies/sun.shd", "/shaders/skies/scll.shd", "/shaders/skies/sclh.shd"});
  env->sun_shader = eng::mm_precache("/shaders/skies/sun.shd");
  EXPECT_EQ(draw(), expected);
  const std::vector<host::render_record>& records = host::render_records();
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(records[i].kind, host::draw_kind::cache);
    EXPECT_EQ(records[i].format, 13u);
    EXPECT_EQ(records[i].mode, r_cache_mode_fan) << "sides and cap are fans";
    EXPECT_EQ(records[i].vertex_count, i < 8 ? 6 : 8);
    EXPECT_EQ(records[i].colour, 0xFF8090A0u);
  }
  EXPECT_EQ(records[9].kind, host::draw_kind::sprite);
  for (int i : {10, 11}) {
    EXPECT_EQ(records[i].format, 45u);
    EXPECT_EQ(records[i].vertex_count, 9);
    EXPECT_EQ(records[i].index_count, 24);
    EXPECT_EQ(records[i].colour, 0x008090A0u) << "a transparent ring point first";
  }
}

TEST_F(sky_draw, the_cloud_cover_chooses_the_cloud_layers) {
  env->set_sky(0, day);
  struct cover_case {
    float cover;
    bool low, high;
  } cases[] = {{0.05f, true, false}, {0.5f, true, true}, {0.95f, false, true}};
  for (const cover_case& c : cases) {
    env->weather.cloud_cover = c.cover;
    const std::vector<std::string> names = draw();
    const auto has = [&names](const char* shader) {
      return std::find(names.begin(), names.end(), shader) != names.end();
    };
    EXPECT_EQ(has("/shaders/skies/scll.shd"), c.low) << c.cover;
    EXPECT_EQ(has("/shaders/skies/sclh.shd"), c.high) << c.cover;
  }
}

}  // namespace
