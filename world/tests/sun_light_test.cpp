// The light update on a hand-made sun table: the sun's visibility and colour over the day, the
// blend between two hours, the sky colour, the clear colour, the night flag and the lightning.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/misc.h"
#include "world/sun_light.h"

namespace {

constexpr float hour = 3600.0f;

// Every hour lit from the side (k = 0): the sky colour is the ambient colour alone, which each
// case sets for the hours it reads.
sun_table_t side_lit_table(const vec_t& ambient) {
  sun_table_t t{};
  for (int h = 0; h < sun_hours; ++h) {
    t.dir[h] = {1.0f, 0.0f, 0.0f};
    t.amb[h] = ambient;
  }
  return t;
}

uint8_t byte_of(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift); }

TEST(sun_light, the_sun_rises_at_six_and_sets_after_twenty) {
  const sun_table_t table = side_lit_table({200.0f, 230.0f, 240.0f});
  const uint32_t sky = 0xFFF0E6C8u;  // 200, 230, 240 red lowest
  struct sun_case {
    float time;
    float visibility;
    float scale;
    uint32_t colour;
  } cases[] = {
      {6.5f * hour, 0.5f, 1.0f, rgb_scale(sky, 0xFF808080u)},  {13.0f * hour, 1.0f, 1.0f, sky},
      {20.5f * hour, 0.5f, 2.0f, rgb_scale(sky, 0xFF808080u)}, {21.0f * hour, 0.0f, 1.0f, 0u},
      {5.0f * hour + 59.0f * 60.0f, 0.0f, 1.0f, 0u},
  };
  for (const sun_case& c : cases) {
    sun_state_t sun;
    const sun_light_t light = sun_light_update(table, c.time, 0.0f, false, sun);
    EXPECT_EQ(light.sky_colour, sky);
    EXPECT_FLOAT_EQ(sun.visibility, c.visibility) << c.time / hour;
    EXPECT_FLOAT_EQ(sun.scale, c.scale) << c.time / hour;
    EXPECT_EQ(sun.colour, c.colour) << c.time / hour;
  }
}

TEST(sun_light, half_past_eleven_at_night_blends_hour_23_with_hour_0) {
  sun_table_t table{};
  table.dir[23] = {0.0f, -0.2f, 1.0f};
  table.dir[0] = {0.4f, -0.6f, 0.0f};
  table.amb[23] = {10.0f, 20.0f, 30.0f};
  table.amb[0] = {30.0f, 40.0f, 50.0f};
  table.spec[23] = {255.0f, 0.0f, 0.0f};
  sun_state_t sun;
  // The last day of the week: the clock's day does not matter, only its time.
  const sun_light_t light =
      sun_light_update(table, 6.0f * 86400.0f + 23.5f * hour, 0.0f, false, sun);
  EXPECT_EQ(light.hour, 23);
  EXPECT_FLOAT_EQ(light.fraction, 0.5f);
  EXPECT_FLOAT_EQ(light.direction.x, 0.2f);
  EXPECT_FLOAT_EQ(light.direction.y, -0.4f);
  EXPECT_FLOAT_EQ(light.direction.z, 0.5f);
  EXPECT_FLOAT_EQ(light.ambient.y, 30.0f / 255.0f);
  EXPECT_FLOAT_EQ(light.specular.x, 0.5f);
}

TEST(sun_light, the_sky_is_the_ambient_light_plus_the_clouded_sun_by_its_height) {
  sun_table_t table{};
  table.dir[12] = table.dir[13] = {0.0f, -0.4f, 1.0f};  // |y| counts: the moon lights as well
  table.amb[12] = table.amb[13] = {20.0f, 40.0f, 100.0f};
  table.diff[12] = table.diff[13] = {102.0f, 153.0f, 255.0f};  // 0.4, 0.6, 1.0
  sun_state_t sun;
  const sun_light_t light = sun_light_update(table, 12.0f * hour, 0.4f, false, sun);
  // Diffuse less half the cloud cover: 0.2, 0.4, 0.8; times 0.4 on top of the ambient light.
  EXPECT_FLOAT_EQ(light.lit_diffuse.x, 0.2f);
  EXPECT_FLOAT_EQ(light.lit_diffuse.z, 0.8f);
  EXPECT_FLOAT_EQ(light.diffuse.z, 1.0f) << "the light record's own diffuse is darkened apart";
  EXPECT_EQ(light.sky_colour, 0xFFB65128u);  // 40.4, 80.8, 181.6 rounded: 40, 81, 182

  // Clouds cannot darken below black, and the sky goes no brighter than white.
  const sun_light_t clouded = sun_light_update(table, 12.0f * hour, 1.0f, false, sun);
  EXPECT_FLOAT_EQ(clouded.lit_diffuse.x, 0.0f);
  table.amb[12] = table.amb[13] = {255.0f, 255.0f, 255.0f};
  EXPECT_EQ(sun_light_update(table, 12.0f * hour, 0.0f, false, sun).sky_colour, 0xFFFFFFFFu);
}

TEST(sun_light, the_clear_colour_is_the_sky_colour_times_the_tint) {
  const sun_table_t table = side_lit_table({100.0f, 150.0f, 200.0f});
  sun_state_t sun;
  const sun_light_t light = sun_light_update(table, 10.0f * hour, 0.0f, false, sun);
  EXPECT_EQ(light.sky_colour, 0xFFC89664u);
  // 100 x 0.19140625 = 19.1, 150 x 0.3359375 = 50.4, 200 x 0.36328125 = 72.7.
  EXPECT_EQ(byte_of(light.clear_colour, 0), 19);
  EXPECT_EQ(byte_of(light.clear_colour, 8), 50);
  EXPECT_EQ(byte_of(light.clear_colour, 16), 73);
  EXPECT_EQ(byte_of(light.clear_colour, 24), 255);
}

TEST(sun_light, night_falls_when_green_or_blue_drop_below_192_whatever_the_red) {
  struct night_case {
    vec_t ambient;
    bool night;
  } cases[] = {
      {{255.0f, 191.0f, 255.0f}, true},
      {{255.0f, 255.0f, 191.0f}, true},
      {{0.0f, 192.0f, 192.0f}, false},
      {{255.0f, 192.0f, 230.0f}, false},
  };
  for (const night_case& c : cases) {
    sun_state_t sun;
    sun.night = c.night ? 0 : 1;  // the opposite of what the update must leave
    sun_light_update(side_lit_table(c.ambient), 12.0f * hour, 0.0f, false, sun);
    EXPECT_EQ(sun.night != 0, c.night) << c.ambient.x << " " << c.ambient.y << " " << c.ambient.z;
  }
}

TEST(sun_light, a_flash_lights_with_five_less_the_clouds_and_keeps_the_night_flag) {
  sun_table_t table = side_lit_table({10.0f, 10.0f, 10.0f});
  for (vec_t& d : table.dir) d = {0.0f, 1.0f, 0.0f};
  sun_state_t sun;
  sun_light_update(table, 1.0f * hour, 0.9f, false, sun);
  ASSERT_EQ(sun.night, 1);
  const sun_light_t flash = sun_light_update(table, 1.0f * hour, 0.9f, true, sun);
  EXPECT_FLOAT_EQ(flash.diffuse.x, 5.0f);
  EXPECT_FLOAT_EQ(flash.lit_diffuse.y, 5.0f - 0.45f);
  EXPECT_EQ(flash.sky_colour, 0xFFFFFFFFu) << "the sky of the flash";
  EXPECT_EQ(sun.night, 1) << "a flash does not end the night";
}

// Times before the week or far past it still read a row of the table.
TEST(sun_light, any_time_reads_an_hour_of_the_table) {
  const sun_table_t table = side_lit_table({100.0f, 150.0f, 200.0f});
  struct time_case {
    float time;
    int hour;
  } cases[] = {{-5.0f * hour, 19}, {-0.5f * hour, 23}, {1e30f, 0}, {604799.0f, 23}};
  for (const time_case& c : cases) {
    sun_state_t sun;
    const sun_light_t light = sun_light_update(table, c.time, 0.0f, false, sun);
    EXPECT_GE(light.hour, 0);
    EXPECT_LT(light.hour, 24);
    if (c.time > -1e29f && c.time < 1e29f) {
      EXPECT_EQ(light.hour, c.hour) << c.time;
    }
    EXPECT_GE(light.fraction, 0.0f);
    EXPECT_LT(light.fraction, 1.0f);
  }
}

TEST(sun_light, the_sun_stands_in_the_plane_of_the_light_and_up) {
  sun_table_t table{};
  table.dir[9] = table.dir[10] = {-3.0f, 4.0f, 7.0f};
  sun_state_t sun;
  sun_light_update(table, 9.0f * hour, 0.0f, false, sun);
  EXPECT_FLOAT_EQ(sun.position.x, -60.0f);
  EXPECT_FLOAT_EQ(sun.position.y, 80.0f);
  EXPECT_FLOAT_EQ(sun.position.z, 200.0f);
  EXPECT_NEAR(vec_len(sun.direction), 1.0f, 1e-6f);
  EXPECT_NEAR(sun.direction.z * vec_len(sun.position), 200.0f, 1e-3f);
}

}  // namespace
