// The windscreen drops of one wiper: their draw record and indices, births and waits, the slide
// by speed, the four texture stages down to half the birth size, the fade, the batch going
// inactive, and the wiping of the swept sector.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/gfx_render.h"
#include "host/testkit/testkit.h"
#include "vehicles/player/screen_drops.h"

namespace {

constexpr float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }

class screen_drops : public ::testing::Test {
 protected:
  void SetUp() override {
    h.mount_home();
    drops.init({10.0f, 20.0f, 30.0f}, 60.0f, 60.0f, 0.5f, 0.05f, count);
  }

  // Every drop born: rain, a wait longer than the longest first wait.
  void all_born(float amount = 1.0f) {
    drops.amount = amount;
    drops.update(20.0f);
    clock_ = 0.0f;
    for (int i = 0; i < count; ++i) ASSERT_TRUE(drops.drop(i).alive) << i;
  }
  // The half size of drop i's quad.
  float half_size(int i) const { return drops.origin.x + drops.drop(i).x - drops.corners(i)[0].x; }
  // Frames of dt until the drops reach the age (the clock runs on while they die).
  void age_to(float age, float dt = 0.05f) {
    while (clock_ + dt <= age + 1e-4f) {
      drops.update(dt);
      clock_ += dt;
    }
  }
  float clock_ = 0.0f;  // age of the drops born by all_born

  static constexpr int count = 40;
  host::test_host h;
  screen_drops_t drops;
};

TEST_F(screen_drops, one_draw_record_of_quads_waiting_unseen) {
  const gfx_cache_t& p = drops.packet();
  EXPECT_EQ(p.format, 301u);
  EXPECT_EQ(p.vertex_count, 4 * count);
  EXPECT_EQ(p.index_count, 6 * count);
  EXPECT_EQ(p.shader, drops.rain_shader);
  EXPECT_NE(drops.rain_shader, nullptr);
  EXPECT_NE(drops.snow_shader, nullptr);
  for (int i = 0; i < count; ++i) {
    const uint16_t expected[6] = {
        static_cast<uint16_t>(4 * i),     static_cast<uint16_t>(4 * i + 1),
        static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i),
        static_cast<uint16_t>(4 * i + 2), static_cast<uint16_t>(4 * i + 3)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(drops.indices_of(i)[k], expected[k]) << i;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(drops.uvs(i)[k], 0.0f) << "a waiting drop is unseen";
    const screen_drop_t& d = drops.drop(i);
    EXPECT_FALSE(d.alive);
    EXPECT_GE(d.timer, 0.0f);
    EXPECT_LE(d.timer, 13.5f);
    // x from -a c to a, y from b d to b around the pivot; half sizes 1.1 to 2.2.
    EXPECT_GE(d.x, -30.0f);
    EXPECT_LE(d.x, 60.0f);
    EXPECT_GE(d.y, 3.0f);
    EXPECT_LE(d.y, 60.0f);
    EXPECT_GE(half_size(i), 1.1f - 1e-4f);
    EXPECT_LE(half_size(i), 2.2f + 1e-4f);
    EXPECT_FLOAT_EQ(drops.corners(i)[2].z, 30.0f);
    EXPECT_EQ(drops.colours_of(i)[0], 0xFFFFFFFFu);
  }
  // Nothing falls, nothing is drawn.
  drops.update(1.0f);
  EXPECT_FALSE(drops.active);
  host::render_records_clear();
  drops.draw();
  EXPECT_TRUE(host::render_records().empty());
}

TEST_F(screen_drops, births_take_the_shader_and_waits_of_rain_or_snow) {
  struct case_t {
    float amount;
    bool snow;
    float shortest, longest;  // the next wait after a birth
  } cases[] = {{1.0f, false, 1.3f, 1.3f},
               {0.5f, false, 1.3f, 1.3f + 3.5f},
               {-0.5f, true, 5.3f, 5.3f + 7.5f},
               {-1.0f, true, 5.3f, 5.3f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.amount);
    drops.init({}, 60.0f, 60.0f, 0.5f, 0.05f, count);
    all_born(c.amount);
    EXPECT_TRUE(drops.active);
    EXPECT_EQ(drops.packet().shader, c.snow ? drops.snow_shader : drops.rain_shader);
    for (int i = 0; i < count; ++i) {
      EXPECT_GE(drops.drop(i).timer, c.shortest - 1e-4f);
      EXPECT_LE(drops.drop(i).timer, c.longest + 1e-4f);
      EXPECT_EQ(drops.drop(i).stage, 0);
    }
  }
}

TEST_F(screen_drops, drops_slide_by_the_speed_over_20_mph) {
  struct case_t {
    float mph;
    float per_second;
  } cases[] = {{20.0f, 0.0f}, {50.0f, 1.8f}, {10.0f, -0.6f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.mph);
    drops.init({}, 60.0f, 60.0f, 0.5f, 0.05f, count);
    all_born();
    drops.speed = c.mph;
    std::vector<float> before;
    for (int i = 0; i < count; ++i) before.push_back(drops.drop(i).y);
    drops.update(0.5f);
    for (int i = 0; i < count; ++i)
      if (drops.drop(i).alive) {
        EXPECT_NEAR(drops.drop(i).y - before[i], c.per_second * 0.5f, 1e-4f) << i;
      }
  }
}

TEST_F(screen_drops, a_drop_passes_its_four_stages_and_ends_at_half_its_birth_size) {
  all_born();
  drops.speed = 20.0f;  // no slide
  std::vector<float> born;
  for (int i = 0; i < count; ++i) born.push_back(half_size(i));
  // The quadrant of each stage; the variant picks a cell in it.
  const float quadrant[4][2] = {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.5f}};
  const float ages[4] = {0.05f, 0.15f, 0.25f, 0.35f};
  const float sizes[4] = {1.0f, 0.75f, 0.5f, 0.5f};
  for (int stage = 0; stage < 4; ++stage) {
    SCOPED_TRACE(testing::Message() << "stage " << stage);
    age_to(ages[stage]);
    for (int i = 0; i < count; ++i) {
      const screen_drop_t& d = drops.drop(i);
      ASSERT_TRUE(d.alive);
      EXPECT_EQ(d.stage, stage);
      const float u = quadrant[stage][0] + 0.25f * static_cast<float>(d.variant / 2);
      const float v = quadrant[stage][1] + 0.25f * static_cast<float>(d.variant % 2);
      const float expected[8] = {u, v, u, v + 0.25f, u + 0.25f, v + 0.25f, u + 0.25f, v};
      for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(drops.uvs(i)[k], expected[k]) << i;
      EXPECT_NEAR(half_size(i), born[i] * sizes[stage], 1e-4f) << i;
    }
  }
}

TEST_F(screen_drops, old_drops_fade_out_and_the_batch_stops_after_the_last) {
  all_born();
  drops.speed = 20.0f;
  drops.amount = 0.0f;  // the rain stops: the living drops finish their life
  struct case_t {
    float age;
    uint32_t alpha;
  } cases[] = {{2.9f, 255}, {4.0f, 127}, {4.6f, 51}, {4.9f, 13}};
  for (const case_t& c : cases) {
    age_to(c.age);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(drops.drop(i).alive) << i;
      EXPECT_EQ(drops.colours_of(i)[3], c.alpha << 24 | 0x00FFFFFFu) << c.age;
    }
  }
  EXPECT_TRUE(drops.active);
  const auto any_alive = [&] {
    for (int i = 0; i < count; ++i)
      if (drops.drop(i).alive) return true;
    return false;
  };
  while (any_alive()) {
    drops.update(0.05f);
    clock_ += 0.05f;
  }
  EXPECT_NEAR(clock_, 5.0f, 0.051f) << "they die at 5 s";
  for (int i = 0; i < count; ++i) {
    EXPECT_FALSE(drops.drop(i).alive);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(drops.uvs(i)[k], 0.0f);
  }
  EXPECT_TRUE(drops.active) << "the update in which the last drop died still drew";
  drops.update(0.05f);
  EXPECT_FALSE(drops.active);
  // The batch is drawn only while active.
  host::render_records_clear();
  drops.draw();
  EXPECT_TRUE(host::render_records().empty());
  drops.amount = 0.3f;
  drops.update(20.0f);
  drops.draw();
  EXPECT_EQ(host::render_records().size(), 1u);
}

// A drop at (x, y) lies on the wiper line of the angle atan2(y / b, x / a): the wiper wipes the
// drops whose angle lies between its previous and its current angle, whichever way it moved.
TEST_F(screen_drops, the_wiper_wipes_the_sector_it_swept) {
  const auto angle_of = [&](const screen_drop_t& d) {
    return std::atan2(d.y / drops.height, d.x / drops.width);
  };
  struct move_t {
    float from, to;
  } moves[] = {{6.0f, 60.0f}, {120.0f, 50.0f}};
  for (const move_t& m : moves) {
    SCOPED_TRACE(testing::Message() << m.from << " to " << m.to);
    drops.init({}, 60.0f, 60.0f, 0.5f, 0.05f, count);
    all_born();
    // Right after the placing both wiper lines lie along the pivot's height: the first move
    // wipes nothing.
    drops.set_wiper_angle(radians(m.from));
    std::vector<float> angles;
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(drops.drop(i).alive) << i;
      angles.push_back(angle_of(drops.drop(i)));
    }
    drops.set_wiper_angle(radians(m.to));
    const float lo = radians(std::min(m.from, m.to)), hi = radians(std::max(m.from, m.to));
    int wiped = 0;
    for (int i = 0; i < count; ++i) {
      const bool inside = angles[i] >= lo && angles[i] <= hi;
      EXPECT_EQ(drops.drop(i).alive == 0, inside) << i << " at " << angles[i];
      wiped += inside;
    }
    EXPECT_GT(wiped, 0);
    EXPECT_EQ(drops.sweep_up, m.to > m.from);
  }
}

}  // namespace
