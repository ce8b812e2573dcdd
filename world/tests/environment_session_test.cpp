// The environment in a tavenor session: what its levels set up, the light from the data tree's
// sun table (clear colour, sky-dome colours, day and night pictures), the console commands, a
// second environment and a missing table, the weather kept in a saved game, the truck's rain and
// shelter, and the week's end reached through the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "engine/light.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/services/player_truck.h"
#include "frame/tests/session_util.h"
#include "frame/world_proc.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "road/game_ctrl/game_ctrl.h"
#include "world/environment.h"
#include "world/rain_snow.h"

namespace {

// The player's truck as the weather and the shelter reach it.
class fake_truck_e : public entity_t, public player_truck_services_t {
 public:
  void set_rain_amount(float amount) override { amounts.push_back(amount); }
  void set_sheltered(bool on) override { sheltered.push_back(on); }

  void show_message(const char*, bool) override {}
  void show_ticket(uint8_t, int32_t) override {}
  void get_position(vec_t&) override {}
  void get_orientation(quat_t&) override {}
  void build(const char*, const char (*)[32]) override {}
  void set_color(uint32_t) override {}
  void move_to_start() override {}
  void set_pose(const vec_t&, const quat_t&) override {}
  bool drop_to_ground(int32_t) override { return true; }
  void get_fuel(float&, float&) override {}
  void set_fuel(float) override {}
  float get_damage() override { return 0.0f; }
  bool has_trailer() override { return false; }
  int32_t get_trailer_job() override { return -1; }
  void get_trailer_damage(float&) override {}
  void get_trailer_position(vec_t&) override {}
  void get_trailer_orientation(quat_t&) override {}
  void begin_reattach() override {}
  int32_t save_state(int) override { return 0; }
  int32_t load_state(int) override { return 0; }

  std::vector<float> amounts;
  std::vector<bool> sheltered;
};

template <typename T>
T* entity_as(c_item_t* item) {
  return item ? dynamic_cast<T*>(static_cast<entity_t*>(item->object)) : nullptr;
}

class environment_session : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(h.start(), 0); }
  void TearDown() override {
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0) << "module objects left at the end";
  }

  // Opens tavenor with the player's truck (the game script may be replaced first) and finds the
  // session's pieces.
  void open() {
    ASSERT_EQ(h.exec("map tavenor"), 1);
    bridge = current_bridge();
    ASSERT_NE(bridge, nullptr);
    ctrl = entity_as<game_ctrl_e>(bridge->base_ctrl);
    ASSERT_NE(ctrl, nullptr);
    world = bridge->world;
    env = entity_as<environment_e>(bridge->environment);
    ASSERT_NE(env, nullptr);
  }
  // Stops the world's handlers (the light then changes only through the commands); frames are
  // still drawn.
  void pause() {
    world->pausing_allowed = 1;
    world->set_paused(true, false);
  }

  // The light the data tree's sun table gives at a full hour under the cloud cover, computed here
  // from the file: the sky colour and the clear colour, packed red lowest.
  static void light_at(int hour, float cloud, uint32_t& sky, uint32_t& clear) {
    c_item_t* item = eng::mm_precache("/defs/sun.def");
    auto* pool = static_cast<def_pool_t*>(citem_acquire(item));
    ASSERT_NE(pool, nullptr);
    const def_obj_t* data = pool->find("sun_data");
    ASSERT_NE(data, nullptr);
    vec_t dir{}, amb{}, diff{};
    const std::string h = std::to_string(hour);
    ASSERT_TRUE(data->get_point(("dir" + h).c_str(), dir));
    ASSERT_TRUE(data->get_point(("amb" + h).c_str(), amb));
    ASSERT_TRUE(data->get_point(("diff" + h).c_str(), diff));
    citem_release(item);
    eng::ci_dec_refs(item);
    const float a[3] = {amb.x, amb.y, amb.z}, d[3] = {diff.x, diff.y, diff.z};
    const float tint[3] = {0.19140625f, 0.3359375f, 0.36328125f};
    sky = clear = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      const float lit = std::max(0.0f, d[c] * (1.0f / 255.0f) - 0.5f * cloud);
      const float v = std::min(1.0f, a[c] * (1.0f / 255.0f) + lit * std::fabs(dir.y));
      const auto byte = static_cast<uint32_t>(std::lround(v * 255.0f));
      sky |= byte << (8 * c);
      clear |= static_cast<uint32_t>(std::lround(static_cast<float>(byte) * tint[c])) << (8 * c);
    }
  }

  // The mean brightness of the picture's top row.
  static float top_brightness(const host::frame_picture& p) {
    float sum = 0.0f;
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.pixel(x, 2);
      sum += static_cast<float>((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF));
    }
    return sum / static_cast<float>(p.width);
  }

  host::test_host h;
  game_ctrl_e* ctrl = nullptr;
  game_bridge_t* bridge = nullptr;
  world_proc_t* world = nullptr;
  environment_e* env = nullptr;
};

TEST_F(environment_session, its_levels_set_the_clock_view_sky_light_and_weather_entities) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(world->sky, bridge->environment) << "the world process's sky entity";
  EXPECT_FLOAT_EQ(ctrl->clock().get(), 8.0f * 3600.0f);
  gfx_view_t view{};
  game_view_get(view);
  EXPECT_FLOAT_EQ(view.znear, 64.0f);
  EXPECT_FLOAT_EQ(view.zfar, 50000.0f) << "20000 + 30000 x g_view_dist 1";
  EXPECT_FLOAT_EQ(view.fov, 70.0f);
  EXPECT_FLOAT_EQ(view_far_distance, 50000.0f);
  EXPECT_FLOAT_EQ(view_distance(), 50000.0f) << "the module-wide far distance";
  ASSERT_NE(env->sun_light, nullptr);
  EXPECT_EQ(world->get_lights()->count, 1);
  EXPECT_EQ(env->sky_index, 0) << "the controller's first sky";
  ASSERT_NE(env->sky_layers[0], nullptr);
  EXPECT_STREQ(env->sky_layers[0]->name, "/shaders/skies/day.shd");
  // A sky swap's index with the segment server's shader of it; tavenor's list has one.
  sky_swap_env_t& swaps = *env;
  swaps.set_sky(1);
  EXPECT_EQ(swaps.current_sky(), 1);
  EXPECT_EQ(env->sky_layers[3], nullptr) << "no shader beyond the list";
  swaps.set_sky(0);
  EXPECT_STREQ(env->sky_layers[3]->name, "/shaders/skies/day.shd");
  swaps.set_blend(0.0f);
  swaps.update_sky_dome();
  EXPECT_FLOAT_EQ(env->sky->pieces[0].vertices[0].y, 60.0f - 64.0f) << "the lower band sinks";
  auto* rain = entity_as<env_rain_e>(env->rain);
  auto* snow = entity_as<env_snow_e>(env->snow);
  ASSERT_NE(rain, nullptr);
  ASSERT_NE(snow, nullptr);
  EXPECT_EQ(rain->active, 0);
  EXPECT_EQ(snow->active, 0);
  EXPECT_EQ(rain->drops(), 2000) << "from /scripts/game/rain.esc";
  EXPECT_EQ(rain->thunder_count, 2);

  // The first frame rolls the weather, and every 0.2 s the light follows the clock.
  h.run_frames(1);
  EXPECT_FLOAT_EQ(env->weather.weather_timer, 0.0f);
  const int first_hour = env->last_light.hour;
  ctrl->clock().set(15.5f * 3600.0f);
  h.run_frames(11);
  EXPECT_EQ(first_hour, 8);
  EXPECT_EQ(env->last_light.hour, 15);
}

// The data tree's sun table against the night flag, which the traffic and the police read (lights,
// spawning): day from 08:00 to 16:00 whatever the clouds (their cover drifts from none to full
// within seconds), night from 20:00 to 05:00.
TEST_F(environment_session, the_sun_table_keeps_the_day_under_any_clouds_and_the_night_dark) {
  ASSERT_NO_FATAL_FAILURE(open());
  for (int hour = 0; hour < 24; ++hour) {
    const bool day = hour >= 8 && hour <= 16;
    const bool night = hour >= 20 || hour <= 5;
    if (!day && !night) continue;  // dawn and dusk depend on the clouds
    for (const float cloud : {0.0f, 0.5f, 1.0f}) {
      sun_state_t sun;
      sun_light_update(env->sun_table, static_cast<float>(hour) * 3600.0f, cloud, false, sun);
      EXPECT_EQ(sun.night != 0, night) << hour << ":00 under cloud cover " << cloud;
    }
  }
}

TEST_F(environment_session,
       the_clear_colour_and_the_dome_follow_the_sun_table_and_darken_at_night) {
  ASSERT_NO_FATAL_FAILURE(open());
  pause();
  float brightness[2] = {};
  const int hours[2] = {13, 21};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(hours[i]);
    ASSERT_EQ(h.exec("g_set_time " + std::to_string(hours[i])), 1);
    EXPECT_FLOAT_EQ(ctrl->clock().get(), static_cast<float>(hours[i] * 3600));
    ASSERT_EQ(env->flash, 0);
    uint32_t sky = 0, clear = 0;
    ASSERT_NO_FATAL_FAILURE(light_at(hours[i], env->weather.cloud_cover, sky, clear));
    EXPECT_EQ(bridge->background_colour, clear) << "relit at once";
    host::render_records_clear();
    const host::frame_picture* picture = h.render_frame();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(host::gfx_frames().clear_colour, clear) << "the frame cleared to it";
    auto dome = host::render_records(host::gfx_frames().frames_begun, host::draw_kind::cache,
                                     "/shaders/skies/up.shd");
    // The HUD's mirrors draw the world again in views of their own.
    std::erase_if(dome, [](const host::render_record* r) { return r->view.mirror != 0; });
    ASSERT_EQ(dome.size(), 5u) << "the upper band and the cap";
    for (const host::render_record* r : dome) EXPECT_EQ(r->colour, sky);
    brightness[i] = top_brightness(*picture);
  }
  EXPECT_LT(brightness[1], 0.5f * brightness[0]) << "the night sky is darker at the top";
  EXPECT_TRUE(env->is_night());
}

TEST_F(environment_session, the_commands_take_one_whole_number_and_leave_the_rest_alone) {
  ASSERT_NO_FATAL_FAILURE(open());
  pause();
  ASSERT_EQ(h.exec("g_set_time 13"), 1);
  struct command_case {
    const char* line;
    float clock;  // seconds of the week afterwards
    int hour;     // of the light
  } cases[] = {
      {"g_set_time", 13.0f * 3600.0f, 13},
      {"g_set_time 14 15", 13.0f * 3600.0f, 13},
      {"g_set_time abc", 13.0f * 3600.0f, 13},
      {"g_set_time 7pm", 13.0f * 3600.0f, 13},
      {"g_set_time 99999999999", 13.0f * 3600.0f, 13},
      {"g_set_time -5", 604800.0f - 5.0f * 3600.0f, 19},  // into the week: 19:00 of its last day
      {"g_set_time 31", 31.0f * 3600.0f, 7},
  };
  for (const command_case& c : cases) {
    ASSERT_EQ(h.exec(c.line), 1) << c.line;
    EXPECT_FLOAT_EQ(ctrl->clock().get(), c.clock) << c.line;
    EXPECT_EQ(env->last_light.hour, c.hour) << c.line;
  }
  EXPECT_TRUE(host::log_contains("g_set_time: \"abc\" is not a whole number"));

  gfx_view_t view{};
  ASSERT_EQ(h.exec("g_set_fov 90"), 1);
  eng::gfx_view_get(&view);
  EXPECT_FLOAT_EQ(view.fov, 90.0f);
  for (const char* line : {"g_set_fov", "g_set_fov 0", "g_set_fov wide", "g_set_fov 60 70"}) {
    ASSERT_EQ(h.exec(line), 1);
    eng::gfx_view_get(&view);
    EXPECT_FLOAT_EQ(view.fov, 90.0f) << line;
  }
}

// The commands reach the environment of the current game session only: none in a menu, none
// once the game's environment went with its session.
TEST_F(environment_session, without_an_environment_the_commands_do_nothing) {
  ASSERT_EQ(h.exec("menu"), 1);
  ASSERT_EQ(h.exec("g_set_time abc"), 1);
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(h.exec("menu"), 1);
  h.run_frames(2);  // the closed game session goes
  ASSERT_EQ(h.exec("g_set_time abc"), 1);
  ASSERT_EQ(h.exec("g_set_time 13"), 1);
  ASSERT_EQ(h.exec("g_set_fov 90"), 1);
  EXPECT_FALSE(host::log_contains("not a whole number")) << "no environment looked at it";
}

TEST_F(environment_session, a_second_environment_is_refused_and_the_first_one_stays) {
  h.write_data("/scripts/game/game.esc",
               "block {\n entity \"game.ctrl\" { }\n entity \"economy.ctrl\" { }\n"
               " entity \"traffic\" { }\n entity \"environment\" { }\n"
               " entity \"environment\" { start_hour = 20 }\n}\n");
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(session_util::error_count("<game_bridge_t> environment already registered"), 1);
  EXPECT_EQ(env->start_hour, 8) << "the first one keeps the slot";
  h.run_frames(2);
}

TEST_F(environment_session, a_missing_sun_table_is_logged_and_leaves_the_light_black) {
  struct table_case {
    const char* def_name;
    const char* text;  // written to the data overlay when not null
  } cases[] = {{"/defs/missing_sun.def", nullptr},
               {"/defs/empty_sun.def", "other {\n  dir0 = 0 1 0\n}\n"}};
  for (const table_case& c : cases) {
    SCOPED_TRACE(c.def_name);
    host::log_clear();
    if (c.text) h.write_data(c.def_name, c.text);
    h.write_data("/scripts/game/game.esc",
                 std::string("block {\n entity \"game.ctrl\" { }\n entity \"environment\" {"
                             " def_name = \"") +
                     c.def_name + "\" }\n}\n");
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(host::log_contains("failed to read sun data."));
    EXPECT_EQ(env->last_light.sky_colour, 0xFF000000u);
    EXPECT_EQ(bridge->background_colour, 0xFF000000u);
    EXPECT_TRUE(env->is_night());
    h.run_frames(2);
  }
}

TEST_F(environment_session, a_start_hour_outside_the_week_is_brought_into_it) {
  struct start_case {
    const char* hour;
    float clock;  // -1: anywhere in the week
  } cases[] = {{"-3", 604800.0f - 3.0f * 3600.0f}, {"2000000000", -1.0f}};
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.hour);
    h.write_data("/scripts/game/game.esc",
                 std::string("block {\n entity \"game.ctrl\" { }\n entity \"environment\" {"
                             " start_hour = ") +
                     c.hour + " }\n}\n");
    ASSERT_NO_FATAL_FAILURE(open());
    const float clock = ctrl->clock().get();
    EXPECT_GE(clock, 0.0f);
    EXPECT_LT(clock, 604800.0f);
    if (c.clock >= 0.0f) {
      EXPECT_FLOAT_EQ(clock, c.clock);
    }
    EXPECT_GE(env->last_light.hour, 0);
    EXPECT_LT(env->last_light.hour, 24);
  }
}

TEST_F(environment_session, a_saved_game_keeps_the_weather) {
  ASSERT_NO_FATAL_FAILURE(open());
  pause();
  weather_state_t& w = env->weather;
  w.cloud_cover = 0.875f;
  w.cloud_drift = -0.05f;
  w.raining = 1;
  w.rain_intensity = 0.625f;
  w.snow_fading = 1;
  w.snow_fade_level = 0.25f;
  w.third = 1;
  const weather_state_t saved = w;
  ASSERT_TRUE(bridge->save_game("/saves/weather.sav"));
  w = weather_state_t{};
  ASSERT_TRUE(bridge->load_game("/saves/weather.sav"));
  EXPECT_FLOAT_EQ(w.cloud_cover, saved.cloud_cover);
  EXPECT_FLOAT_EQ(w.cloud_drift, saved.cloud_drift);
  EXPECT_EQ(w.raining, 1);
  EXPECT_FLOAT_EQ(w.rain_intensity, saved.rain_intensity);
  EXPECT_EQ(w.snow_fading, 1);
  EXPECT_FLOAT_EQ(w.snow_fade_level, saved.snow_fade_level);
  EXPECT_EQ(w.third, 1);
}

TEST_F(environment_session, the_truck_gets_the_rain_and_is_told_when_it_stands_sheltered) {
  ASSERT_NO_FATAL_FAILURE(open());
  fake_truck_e truck;
  c_item_t* truck_item = session_util::item_for(&truck);
  c_item_t* avatar = bridge->avatar;
  if (avatar) eng::ci_inc_refs(avatar);
  bridge->set_avatar(truck_item);

  // Raining at 0.6 with the next roll far off: the truck hears 0.6 in the next frame.
  env->weather.raining = 1;
  env->weather.rain_intensity = 0.6f;
  env->weather.weather_timer = 0.0f;
  env->weather.step_timer = 0.0f;
  h.run_frames(1);
  ASSERT_FALSE(truck.amounts.empty());
  EXPECT_FLOAT_EQ(truck.amounts.back(), 0.6f);

  // A no-weather area of the controller over the rain box ahead of a camera at the origin.
  auto* rain = entity_as<env_rain_e>(env->rain);
  ASSERT_NE(rain, nullptr);
  const int32_t i = ctrl->new_misc_item();
  ASSERT_GE(i, 0);
  map_misc_item_t& area = ctrl->map.misc_items[i];
  area.type = map_misc_no_weather;
  area.point[1] = {-3000.0f, -1000.0f, -6000.0f};
  area.point[2] = {3000.0f, 1000.0f, 2000.0f};
  area.point[3] = {0.0f, 0.0f, -2000.0f};
  ctrl->lists[ctrl_list_no_weather].insert(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  rain->camera = mat_sq_t::identity();
  rain->has_camera = 1;
  rain->handler();
  ASSERT_FALSE(truck.sheltered.empty());
  EXPECT_TRUE(truck.sheltered.back());
  int hidden = 0;
  for (int d = 0; d < rain->drops(); ++d) hidden += rain->drop_hidden(d);
  EXPECT_EQ(hidden, rain->drops()) << "the area covers the whole box";

  rain->camera.m[3][0] = 20000.0f;  // out from under it
  rain->handler();
  EXPECT_FALSE(truck.sheltered.back());
  hidden = 0;
  for (int d = 0; d < rain->drops(); ++d) hidden += rain->drop_hidden(d);
  EXPECT_EQ(hidden, 0);

  ctrl->lists[ctrl_list_no_weather].clear();
  bridge->set_avatar(avatar);
  if (avatar) eng::ci_dec_refs(avatar);
  eng::ci_dec_refs(truck_item);
}

// The clock that g_set_time moved wraps into the new week (the economy closes its week there).
TEST_F(environment_session, the_clock_set_to_the_weeks_last_hour_runs_into_the_next_week) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_EQ(h.exec("g_set_time 167"), 1);
  EXPECT_FLOAT_EQ(ctrl->clock().get(), 167.0f * 3600.0f);
  h.frame_time(0.5);  // 40 game seconds a frame
  h.run_frames(100);
  EXPECT_LT(ctrl->clock().get(), 3600.0f) << "past the week's end";
  EXPECT_GE(env->last_light.hour, 0);
  EXPECT_LE(env->last_light.hour, 1);
}

}  // namespace
