// Rain and snow outside a session: how many drops an intensity draws, switching the rain off and
// on with its sound, the wrap of the box, hiding in a no-weather area, the snow's jitter and the
// camera kept from the last draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_api.h"
#include "engine/entity.h"
#include "host/engine/gfx_render.h"
#include "host/engine/snd_host.h"
#include "host/testkit/testkit.h"
#include "world/rain_snow.h"

namespace {

constexpr char rain_loop[] = "/sounds/environment/rain_loop.ogg";

// Tests create entities through rain() and snow(), which record them in made. TearDown also runs
// after a failed assertion, so the entities are freed while the host h still exists, and the check
// for unimplemented calls covers their release as well.
class weather_entities : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.load()); }
  void TearDown() override {
    for (entity_t* e : made) entity_free(e);
    h.expect_no_unimplemented_calls();
  }

  // A rain of `drops` drops, initialised as its script's level 0 does.
  env_rain_e* rain(int32_t drops, const char* sound = "") {
    // The helper uses EXPECT and returns null because gtest's ASSERT macros only work in functions
    // returning void; callers therefore assert the result themselves.
    auto* r = dynamic_cast<env_rain_e*>(entity_create("env.rain"));
    EXPECT_NE(r, nullptr);
    if (!r) return nullptr;
    made.push_back(r);
    // The count and the sound path are set ahead of init, which works from the values it finds in
    // the entity.
    r->item_count = drops;
    std::snprintf(r->rain_sound, sizeof r->rain_sound, "%s", sound);
    EXPECT_EQ(r->init(0), 0);
    return r;
  }
  env_snow_e* snow(int32_t flakes) {
    auto* s = dynamic_cast<env_snow_e*>(entity_create("env.snow"));
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    made.push_back(s);
    s->flakes_count = flakes;
    EXPECT_EQ(s->init(0), 0);
    return s;
  }
  // Negative results are markers no real volume can equal: -1 for a sound that is listed but not
  // playing, -2 for a path that is not listed.
  static float sound_volume(const char* path) {
    for (const host::snd_sound_view& s : host::snd_sounds())
      if (s.path == path) return s.playing ? s.volume : -1.0f;
    return -2.0f;
  }

  host::test_host h;
  std::vector<entity_t*> made;
};

// Each drop takes three vertices, so 1000 drops at 0.5 give 500 x 3 = 1500. The packet holds at
// most 8001, which is 2667 whole drops, so 3000 drops at full strength are cut from 9000. An
// intensity above 1 cannot draw more drops than were made.
TEST_F(weather_entities, the_intensity_chooses_the_drops_drawn_up_to_the_packets_limit) {
  struct count_case {
    int32_t drops;
    float intensity;
    int32_t vertices;
  } cases[] = {{1000, 0.5f, 1500},
               {3000, 1.0f, 8001},
               {1000, 1.0f, 3000},
               {1000, 2.0f, 3000},
               // Strengths whose drop count (or three times it) no int holds: all that exist.
               {1000, 1e6f, 3000},
               {1000, 1e30f, 3000},
               {1000, INFINITY, 3000}};
  for (const count_case& c : cases) {
    env_rain_e* r = rain(c.drops);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->drops(), c.drops);
    EXPECT_EQ(r->packet_vertices(), 0) << "switched off at init";
    r->set_intensity(c.intensity);
    EXPECT_EQ(r->packet_vertices(), c.vertices) << c.drops << " at " << c.intensity;
    EXPECT_EQ(r->packet.format, 0x109u);
  }
}

// set_intensity returns true only for the change from off to on. A value such as 0.005 switches
// the rain off and is stored as 0, not as given.
TEST_F(weather_entities, rain_goes_off_at_a_hundredth_and_comes_back_with_a_new_fall_and_sound) {
  env_rain_e* r = rain(100, rain_loop);
  ASSERT_NE(r, nullptr);
  r->rain_volume = 80;
  EXPECT_FLOAT_EQ(r->direction.y, -1.0f) << "(-90, 0, 0) falls straight down";
  EXPECT_TRUE(r->set_intensity(0.3f));
  EXPECT_FALSE(r->set_intensity(0.4f)) << "already on";
  EXPECT_FALSE(r->set_intensity(0.005f));
  EXPECT_EQ(r->active, 0);
  EXPECT_FLOAT_EQ(r->intensity, 0.0f);
  EXPECT_EQ(r->packet_vertices(), 0);

  // Kept to show that switching on again picks another direction. It must stay a unit vector and
  // nearly vertical: y below -0.98 allows a tilt of about 11 degrees.
  const vec_t before = r->direction;
  EXPECT_TRUE(r->set_intensity(0.3f));
  EXPECT_EQ(r->active, 1);
  EXPECT_EQ(r->reset, 1) << "the next handler starts from the anchor";
  EXPECT_NE(r->direction, before) << "a new falling direction";
  EXPECT_NEAR(vec_len(r->direction), 1.0f, 1e-6f);
  EXPECT_LT(r->direction.y, -0.98f);
  EXPECT_FLOAT_EQ(sound_volume(rain_loop), 0.0f) << "the sound starts again from silence";
  // Over one second to 0.6 (twice the intensity) of 80 %.
  for (const float expected : {0.12f, 0.24f, 0.36f, 0.48f}) {
    // The target is 2 x 0.3 x 0.80 = 0.48, so each quarter of a second adds 0.12. A fifth step
    // must not go past it.
    r->fade_sound(0.25f);
    EXPECT_NEAR(sound_volume(rain_loop), expected, 1e-5f);
  }
  r->fade_sound(0.25f);
  EXPECT_NEAR(sound_volume(rain_loop), 0.48f, 1e-5f) << "the fade has ended";

  r->set_intensity(0.0f);
  // A full second completes the fade to zero, and only then is the sound expected to be stopped
  // while still listed.
  r->fade_sound(1.0f);
  EXPECT_FLOAT_EQ(sound_volume(rain_loop), -1.0f) << "a silent rain stops its sound";
}

// The box reaches one range to either side of the anchor, so it is two ranges wide and a wrap
// shifts by whole widths: 1.5 - 2 = -0.5, and -4.5 needs two widths, -4.5 + 4 = -0.5. A drop at
// 0.99 is still inside and stays.
TEST_F(weather_entities, a_drop_that_leaves_the_box_comes_back_on_its_other_side) {
  env_rain_e* r = rain(6);
  ASSERT_NE(r, nullptr);
  const vec_t range = r->bounding_range;  // 1000, 500, 2000
  struct wrap_case {
    vec_t base;
    vec_t after;
  } cases[] = {
      {{1.5f * range.x, 0.0f, 0.0f}, {-0.5f * range.x, 0.0f, 0.0f}},
      {{0.99f * range.x, 0.0f, 0.0f}, {0.99f * range.x, 0.0f, 0.0f}},
      {{0.0f, -1.25f * range.y, 0.0f}, {0.0f, 0.75f * range.y, 0.0f}},
      {{0.0f, 0.0f, -1.75f * range.z}, {0.0f, 0.0f, 0.25f * range.z}},
      // After a long jump of the camera: back into the box, not one width short of it.
      {{2.001f * range.x, 0.0f, 0.0f}, {0.001f * range.x, 0.0f, 0.0f}},
      {{0.0f, 0.0f, -4.5f * range.z}, {0.0f, 0.0f, -0.5f * range.z}},
  };
  for (int i = 0; i < 6; ++i) {
    vec_t* v = r->drop_vertices(i);
    // Vertex 0 carries the tested position; the other two keep a fixed offset from it, so a wrap
    // that shifted vertices separately would tear the drop apart.
    v[0] = cases[i].base;
    v[1] = cases[i].base + vec_t{0.2f, 0.0f, 2.0f};
    v[2] = cases[i].base + vec_t{-0.2f, 0.0f, 2.0f};
  }
  // With no movement and no area, the wrap is all that can change the vertices.
  r->move_drops({0.0f, 0.0f, 0.0f}, nullptr, 0.0f);
  for (int i = 0; i < 6; ++i) {
    const vec_t* v = r->drop_vertices(i);
    EXPECT_NEAR(v[0].x, cases[i].after.x, 1e-2f) << i;
    EXPECT_NEAR(v[0].y, cases[i].after.y, 1e-2f) << i;
    EXPECT_NEAR(v[0].z, cases[i].after.z, 1e-2f) << i;
    EXPECT_NEAR(v[1].z - v[0].z, 2.0f, 1e-2f) << "the drop moves whole";
  }
}

// Vertices are relative to the anchor while areas are in world space, so the anchor is added
// before each test. Hiding lowers a drop by 1e6 instead of removing it, which lets it return to
// its old place.
TEST_F(weather_entities, drops_under_a_no_weather_area_hide_and_come_back_when_it_is_left) {
  env_rain_e* r = rain(200);
  ASSERT_NE(r, nullptr);
  r->anchor = {5000.0f, 0.0f, -2000.0f};
  // A box over the anchor's half of the rain box with x below the anchor.
  const weather_box_t area{{4000.0f, -600.0f, -4100.0f}, {5000.0f, 600.0f, 100.0f}};
  r->move_drops({0.0f, 0.0f, 0.0f}, nullptr, 0.0f);  // drops made above the box wrap first
  std::vector<vec_t> before;
  // Vertex 1 is the one recorded because it decides whether a drop counts as inside the area.
  for (int i = 0; i < r->drops(); ++i) before.push_back(r->drop_vertices(i)[1]);
  r->move_drops({0.0f, 0.0f, 0.0f}, &area, 0.0f);
  int hidden = 0;
  for (int i = 0; i < r->drops(); ++i) {
    const vec_t* v = r->drop_vertices(i);
    const bool inside = area.contains(before[static_cast<size_t>(i)] + r->anchor);
    EXPECT_EQ(r->drop_hidden(i), inside) << i;
    EXPECT_FLOAT_EQ(v[1].y, before[static_cast<size_t>(i)].y - (inside ? 1e6f : 0.0f)) << i;
    hidden += inside;
  }
  EXPECT_GT(hidden, 20);
  EXPECT_LT(hidden, 180);
  // Standing still under the area changes nothing more.
  r->move_drops({0.0f, 0.0f, 0.0f}, &area, 0.0f);
  for (int i = 0; i < r->drops(); ++i)
    EXPECT_EQ(r->drop_hidden(i), area.contains(before[static_cast<size_t>(i)] + r->anchor));

  // Out from under it: every drop shows where it was.
  const weather_box_t elsewhere{{-9000.0f, -600.0f, -9000.0f}, {-8000.0f, 600.0f, -8000.0f}};
  r->move_drops({0.0f, 0.0f, 0.0f}, &elsewhere, 0.0f);
  for (int i = 0; i < r->drops(); ++i) {
    EXPECT_FALSE(r->drop_hidden(i)) << i;
    // Near 1e6 a float moves in steps of 1/16, so lowering and raising a drop can lose a few
    // hundredths of its height.
    EXPECT_NEAR(r->drop_vertices(i)[1].y, before[static_cast<size_t>(i)].y, 0.1f) << i;
  }
}

// The return value reports only the switch from off to on, but the number of flakes is updated by
// every call: 0.5 of 100 gives 50, and 2.0 stops at 100.
TEST_F(weather_entities, snow_turns_on_once_and_its_jitter_leads_back_to_the_start) {
  env_snow_e* s = snow(100);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->box_radius, vec_len(s->bounding_range));
  EXPECT_TRUE(s->set_intensity(0.5f));
  EXPECT_EQ(s->drawn_flakes, 50);
  EXPECT_FALSE(s->set_intensity(2.0f)) << "already on";
  EXPECT_EQ(s->drawn_flakes, 100) << "never more than the flakes made";
  // Strengths whose product with the flake count fits no int must be limited before conversion; a
  // negative one or NaN draws nothing.
  for (const auto& [strength, drawn] :
       {std::pair{5.7e24f, 100}, {-5.7e24f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}}) {
    s->set_intensity(strength);
    EXPECT_EQ(s->drawn_flakes, drawn) << strength;
  }
  s->set_intensity(0.0f);
  EXPECT_EQ(s->active, 1) << "the snow is not switched off here";

  // A flake that takes the ten jitter steps in turn stands where it began.
  vec_t p{12.0f, -30.0f, 7.0f};
  vec_t furthest{0.0f, 0.0f, 0.0f};
  for (int k = 0; k < snow_jitter_steps; ++k) {
    // The steps add up to zero, so a flake that runs through the table again and again does not
    // drift away.
    p += s->jitter_table()[k];
    if (vec_len(p - vec_t{12.0f, -30.0f, 7.0f}) > vec_len(furthest)) furthest = p;
  }
  EXPECT_NEAR(p.x, 12.0f, 1e-4f);
  EXPECT_NEAR(p.y, -30.0f, 1e-4f);
  EXPECT_NEAR(p.z, 7.0f, 1e-4f);
  EXPECT_GT(vec_len(furthest), 0.0f) << "the path goes somewhere on the way";
}

// The handler must place the rain by the camera that was current at draw(), even though another
// one has been loaded since.
TEST_F(weather_entities, the_camera_is_copied_at_the_draw) {
  env_rain_e* r = rain(10);
  ASSERT_NE(r, nullptr);
  r->set_intensity(1.0f);
  const auto camera_at = [](const vec_t& p) {
    mat_sq_t world = mat_sq_t::identity(), inverse = mat_sq_t::identity();
    // A translation sits in row 3, and its inverse is the same offset negated, so no general
    // matrix inversion is needed here.
    world.m[3][0] = p.x, world.m[3][1] = p.y, world.m[3][2] = p.z;
    inverse.m[3][0] = -p.x, inverse.m[3][1] = -p.y, inverse.m[3][2] = -p.z;
    eng::gfx_camera_load(&inverse, &world);
    return world;
  };
  const mat_sq_t first = camera_at({100.0f, 200.0f, 300.0f});
  // Clearing first makes the count of one stand for this draw alone: all drops go out in a single
  // record.
  host::render_records_clear();
  r->draw();
  EXPECT_EQ(host::render_records().size(), 1u);
  camera_at({-5000.0f, 0.0f, 0.0f});  // the host moves on before the rain's handler
  r->handler();
  // The anchor is recomputed from the first matrix; the second camera, at x = -5000, would give a
  // clearly different one.
  const vec_t expected = weather_anchor(first, r->bounding_range);
  EXPECT_EQ(r->anchor, expected);
  EXPECT_FLOAT_EQ(expected.z, 300.0f - 1.0f - 2000.0f) << "ahead of the camera by the range";
  // The loaded camera is state outside the fixture, so it is put back for the tests that follow.
  eng::gfx_camera_identity();
}

}  // namespace
