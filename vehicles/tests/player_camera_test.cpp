// The player truck's cameras and cabin: the lift of a blocked outside view and its way into the
// cabin, the views that never trace, the mirrored views, the far chase distance, the needles and
// wipers on the test floor; in a tavenor session the rain sounds of the cabin, the dial shaders
// of the interior and the HUD's gauges.
#include <cstdlib>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/evalue.h"
#include "frame/frame.h"
#include "host/engine/cvar.h"
#include "host/engine/snd_host.h"
#include "host/qsm/qsm_host.h"
#include "vehicles/player/car_player.h"
#include "vehicles/player/screen_drops.h"
#include "vehicles/tests/player_world.h"
#include "vehicles/tests/vehicle_session.h"

namespace vehicle_test {
namespace {

constexpr double dt = 0.02;

float determinant3(const mat_sq_t& m) {
  const auto& a = m.m;
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

class camera_world : public player_world {
 protected:
  void SetUp() override {
    player_world::SetUp();
    truck = add_player(on_road_column + vec_t{0.0f, resting_height, 0.0f});
    run_players(60, dt);
  }
  // A wall behind the truck and a ceiling over it: no outside view sees the truck.
  void build_garage() {
    add_obstacle({6000.0f, 2000.0f, 100.0f}, 0.0f, {on_road_column.x, 1000.0f, 800.0f}, -1);
    add_obstacle({6000.0f, 100.0f, 6000.0f}, 0.0f, {on_road_column.x, 900.0f, -400.0f}, -1);
  }
  mat_sq_t view() {
    mat_sq_t m{}, inv{};
    truck->get_transform(m, inv);
    return m;
  }

  car_player_e* truck = nullptr;
};

// A wall between the orbit camera and the truck lifts the view by up to 31 passes x dt x 10
// degrees a frame; at -90 degrees the camera goes into the cabin and stays there.
TEST_F(camera_world, a_blocked_orbit_view_lifts_31_steps_a_frame_then_enters_the_cabin) {
  truck->set_camera_mode(camera_orbit);
  view();
  EXPECT_TRUE(truck->view_clear) << "nothing in the way yet";
  EXPECT_EQ(truck->lift, 0.0f);
  build_garage();
  view();
  EXPECT_FALSE(truck->view_clear);
  float last = truck->lift;
  EXPECT_NEAR(last, -30 * dt * 10.0, 1e-3) << "the first pass starts from a clear view";
  int frames = 1;
  while (truck->camera_mode == camera_orbit && frames < 40) {
    view();
    ++frames;
    if (truck->camera_mode == camera_orbit) {
      EXPECT_NEAR(last - truck->lift, 31 * dt * 10.0, 1e-3) << "frame " << frames;
      last = truck->lift;
    }
  }
  EXPECT_EQ(truck->camera_mode, camera_cabin);
  EXPECT_EQ(frames, 15);
  EXPECT_EQ(truck->lift, -90.0f);
  for (int i = 0; i < 5; ++i) view();
  EXPECT_EQ(truck->camera_mode, camera_cabin);
  EXPECT_TRUE(truck->view_clear);
}

// Modes 1, 2 and 12 to 15 never trace the line of sight; modes 3 to 11 do.
TEST_F(camera_world, only_the_outside_views_3_to_11_trace_the_line_of_sight) {
  build_garage();
  for (uint8_t mode = 1; mode <= 15; ++mode) {
    SCOPED_TRACE(static_cast<int>(mode));
    truck->camera_mode = mode;
    truck->view_clear = true;
    truck->lift = 0.0f;
    truck->distance = 2100.0f;
    view();
    truck->camera_mode = mode;  // a blocked view may have gone into the cabin
    const bool traced = mode >= 3 && mode <= 11;
    if (!traced) {
      EXPECT_TRUE(truck->view_clear);
    }
    // The views from behind and above meet the wall or the ceiling and lift.
    const bool behind = mode == camera_orbit || mode == camera_chase || mode == camera_upper ||
                        mode == camera_chase_far;
    if (behind) {
      EXPECT_LT(truck->lift, 0.0f) << "blocked: lifted";
    }
  }
}

// Without the hired driver's truck out, its two views show the chase view; the mirrors are the
// cabin eye's views mirrored in x.
TEST_F(camera_world, driver_views_fall_back_to_the_chase_and_mirrors_flip_x) {
  auto chase_view = [&](uint8_t mode) {
    truck->camera_mode = mode;
    truck->chase_restart = true;
    truck->lift = 0.0f;
    truck->view_clear = true;
    return view();
  };
  const mat_sq_t chase = chase_view(camera_chase);
  for (uint8_t mode : {camera_driver_orbit, camera_driver_behind}) {
    const mat_sq_t m = chase_view(mode);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], chase.m[r][c], 1e-3f) << int(mode);
  }
  for (uint8_t mode : {camera_inner_mirror, camera_left_mirror, camera_right_mirror}) {
    truck->camera_mode = mode;
    const mat_sq_t m = view();
    EXPECT_NEAR(determinant3(m), -1.0f, 1e-4f) << int(mode);
  }
  truck->camera_mode = camera_cabin;
  EXPECT_NEAR(determinant3(view()), 1.0f, 1e-4f);
}

// The far chase view's distance moves towards its target at 1000 cm per second.
TEST_F(camera_world, the_far_chase_distance_moves_at_1000_cm_per_second) {
  truck->set_camera_mode(camera_chase_far);
  truck->distance = 1300.0f;
  truck->distance_target = 1900.0f;
  for (int i = 0; i < 10; ++i) view();
  EXPECT_NEAR(truck->distance, 1500.0f, 1e-2f);
  for (int i = 0; i < 30; ++i) view();
  EXPECT_EQ(truck->distance, 1900.0f);
}

// The chase view while the reverse gear is in turns round in half a second and rises over the
// cab, looking down past its back: the hitch (the truck's centre) and what lies behind the truck
// are in sight. Behind the truck, where the view stood while backing, it looked away from the
// truck over the trailers the truck backed to. Out of reverse the view turns back.
TEST_F(camera_world, backing_the_chase_view_looks_back_over_the_cab_onto_the_hitch) {
  truck->set_camera_mode(camera_chase);
  truck->chase_restart = true;
  const vec_t hitch = truck->geometry->position();
  const vec_t ahead = truck->to_world_vector({0.0f, 0.0f, -1.0f});
  struct look_t {
    vec_t eye, dir;
  };
  const auto look = [&] {
    const mat_sq_t m = view();
    const vec_t eye = mult_point_matrix(m, {0.0f, 0.0f, 0.0f});
    return look_t{eye, vec_normalise(mult_point_matrix(m, {0.0f, 0.0f, -1.0f}) - eye)};
  };
  look_t forward = look();
  EXPECT_LT(vec_dot(forward.eye - hitch, ahead), -1500.0f) << "behind the truck";
  EXPECT_GT(vec_dot(forward.dir, ahead), 0.9f) << "looking ahead";
  truck->gear = 0;
  for (int i = 0; i < 25; ++i) look();  // half a second
  const look_t back = look();
  EXPECT_GT(vec_dot(back.eye - hitch, ahead), 0.0f) << "in front of the hitch";
  EXPECT_GT(back.eye.y - hitch.y, truck->cabin_height + 200.0f) << "above the cab";
  EXPECT_LT(vec_dot(back.dir, ahead), -0.7f) << "looking back";
  EXPECT_LT(back.dir.y, -0.3f) << "looking down";
  const vec_t to_hitch = vec_normalise(hitch - back.eye);
  EXPECT_GT(vec_dot(to_hitch, back.dir), std::cos(35.0f / 57.29578f)) << "the hitch in sight";
  truck->gear = 1;
  for (int i = 0; i < 26; ++i) look();
  forward = look();
  EXPECT_LT(vec_dot(forward.eye - hitch, ahead), -1500.0f) << "behind the truck again";
}

// Needles: the rpm needle falls to 0 with the engine off and never shows less than 300 rpm while
// it runs, eased at 150 degrees per second.
TEST_F(camera_world, the_rpm_needle_eases_to_zero_or_at_least_300_rpm) {
  truck->engine_state = engine_running;
  run_players(1, dt);
  EXPECT_NEAR(truck->rpm_needle, 3.0f, 1e-3f) << "150 degrees per second";
  run_players(20, dt);
  EXPECT_NEAR(truck->rpm_needle, 300.0f * 0.072f, 1e-3f);
  truck->engine_state = engine_off;
  run_players(20, dt);
  EXPECT_EQ(truck->rpm_needle, 0.0f);
}

// Automatic wipers wipe while it rains, finish their sweep when it stops and park at 0.
TEST_F(camera_world, automatic_wipers_finish_the_sweep_and_park_when_the_rain_stops) {
  host::cvar_set_by_name("g_wipers_auto", "1");
  run_players(5, dt);
  EXPECT_EQ(truck->wiper_state, wiper_parked);
  EXPECT_EQ(truck->wiper_sweep, 0.0f);
  truck->set_rain_amount(0.6f);
  run_players(10, dt);
  EXPECT_EQ(truck->wiper_state, wiper_wiping);
  EXPECT_NEAR(truck->wiper_sweep, 36.0f, 1e-3f);
  truck->set_rain_amount(0.0f);
  run_players(1, dt);
  EXPECT_EQ(truck->wiper_state, wiper_last_sweep);
  float highest = 0.0f;
  int frames = 0;
  while (truck->wiper_state != wiper_parked && frames < 200) {
    run_players(1, dt);
    highest = std::max(highest, truck->wiper_sweep);
    ++frames;
  }
  EXPECT_EQ(highest, 120.0f) << "the sweep is finished";
  EXPECT_EQ(truck->wiper_sweep, 0.0f);
  run_players(20, dt);
  EXPECT_EQ(truck->wiper_sweep, 0.0f) << "parked";
  // Without automatic wipers the state changes only by the key.
  host::cvar_set_by_name("g_wipers_auto", "0");
  truck->set_rain_amount(0.6f);
  run_players(10, dt);
  EXPECT_EQ(truck->wiper_state, wiper_parked);
}

// A sheltered truck hands no rain to its drops.
TEST_F(camera_world, a_sheltered_truck_gives_the_drops_no_rain) {
  truck->set_sheltered(true);
  truck->set_rain_amount(0.7f);
  EXPECT_EQ(truck->rain_amount, 0.0f);
  for (screen_drops_t* d : truck->drops) EXPECT_EQ(d->amount, 0.0f);
  truck->set_sheltered(false);
  truck->set_rain_amount(0.7f);
  for (screen_drops_t* d : truck->drops) EXPECT_FLOAT_EQ(d->amount, 0.7f);
}

// --- in a tavenor session -------------------------------------------------------------------

// The environment with a rain level of the test's choice.
class raining_environment_e : public recording_environment_e {
 public:
  int32_t get_rain_level() override { return level; }
  int32_t level = 0;
};

class cabin_session : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    run(170);  // past the start-up hold
  }
  void TearDown() override {
    rain_stand_in.restore();
    vehicle_session::TearDown();
  }
  void rain_at(int32_t level) {
    if (!rain) rain = rain_stand_in.install(bridge->environment, world);
    rain->level = level;
  }
  static bool playing(const std::string& name) {
    for (const auto& s : host::snd_sounds())
      if (s.path == "/sounds/environment/" + name + ".ogg") return s.playing;
    ADD_FAILURE() << "no sound " << name;
    return false;
  }
  std::string hud_text(int id) {
    auto* window = static_cast<ui_group_t*>(truck->hud_window->object);
    c_item_t* found = find_component(window, id, true);
    char text[64] = {};
    if (!found || !evalue_get(static_cast<entity_t*>(found->object), "value", text, sizeof text))
      ADD_FAILURE() << "no HUD text " << id;
    return text;
  }
  float gauge(int id) {
    auto* window = static_cast<ui_group_t*>(truck->hud_window->object);
    c_item_t* found = find_component(window, id, true);
    char text[64] = {};
    if (!found || !evalue_get(static_cast<entity_t*>(found->object), "value", text, sizeof text)) {
      ADD_FAILURE() << "no gauge " << id;
      return -1.0f;
    }
    return std::strtof(text, nullptr);
  }
  std::string drawn_shader(const std::string& part) {
    std::string shader = "<not drawn>";
    for (const auto& d : host::qsm_draws())
      if (d.part_name == part && d.file.find("interior") != std::string::npos) shader = d.shader;
    return shader;
  }

  car_player_e* truck = nullptr;
  slot_stand_in_t<raining_environment_e> rain_stand_in;
  raining_environment_e* rain = nullptr;
};

// Entering the cabin in heavy rain starts only the second cabin loop and stops the outside ones;
// when the rain stops the sounds fade out at the update after next.
TEST_F(cabin_session, rain_sounds_follow_the_view_and_fade_after_the_rain) {
  rain_at(2);
  truck->update_rain_sounds();
  EXPECT_TRUE(playing("am_rain2"));
  truck->set_camera_mode(camera_cabin);
  EXPECT_TRUE(playing("am_inrain2"));
  for (const char* other : {"am_inrain1", "am_rain1", "am_rain2"}) EXPECT_FALSE(playing(other));
  rain_at(0);
  truck->update_rain_sounds();
  EXPECT_TRUE(playing("am_inrain2")) << "fading";
  run(260);  // more than 5 s of fade
  truck->update_rain_sounds();
  for (const char* s : {"am_inrain1", "am_inrain2", "am_rain1", "am_rain2"})
    EXPECT_FALSE(playing(s)) << s;
}

// The dials take the five shaders of the list from the interior's own folder; a list of four or
// six entries changes nothing.
TEST_F(cabin_session, the_dial_shaders_come_from_a_list_of_exactly_five) {
  truck->set_camera_mode(camera_cabin);
  host::qsm_draws_clear();
  run(1);
  const std::string mph = drawn_shader("mph");
  EXPECT_EQ(mph, "/makes/truck/basic/acc/interior_std/dial_mph_lit.shd");
  EXPECT_EQ(drawn_shader("h_rpm"), "/makes/truck/basic/acc/interior_std/needle_lit.shd");
  for (const char* list :
       {"x1.shd:x2.shd:x3.shd:x4.shd", "x1.shd:x2.shd:x3.shd:x4.shd:x5.shd:x6.shd"}) {
    SCOPED_TRACE(list);
    std::snprintf(truck->interior.light_shader, sizeof truck->interior.light_shader, "%s", list);
    truck->setup_cockpit();
    host::qsm_draws_clear();
    run(1);
    EXPECT_EQ(drawn_shader("mph"), mph);
  }
  // With the headlights on the cabin takes the other list.
  truck->light_flags |= car_light_head;
  truck->setup_cockpit();
  host::qsm_draws_clear();
  run(1);
  EXPECT_EQ(drawn_shader("mph"), "/makes/truck/basic/acc/interior_std/dial_mph.shd");
}

// The dials' folder is the interior accessory's even when the make lists the interior before the
// base (both keep their name in the same record slot).
TEST_F(cabin_session, the_dial_shaders_come_from_the_interiors_folder_whatever_the_order) {
  const char* order[] = {"interior_std", "base",       "cabin",          "engine_small",
                         "gearbox_5",    "brakes_std", "wheels_std",     "lights_std",
                         "paint_white",  "pipes",      "lights_blink_l", "lights_blink_r"};
  char names[truck_accessory_count][truck_accessory_name_input] = {};
  for (size_t i = 0; i < std::size(order); ++i)
    std::snprintf(names[i], sizeof names[i], "%s", order[i]);
  truck->build("basic", names);
  truck->set_camera_mode(camera_cabin);
  host::qsm_draws_clear();
  run(1);
  EXPECT_EQ(drawn_shader("mph"), "/makes/truck/basic/acc/interior_std/dial_mph_lit.shd");
  EXPECT_EQ(drawn_shader("h_rpm"), "/makes/truck/basic/acc/interior_std/needle_lit.shd");
}

// The HUD's gauges: engine speed 0 with the engine off, at least 300 while it runs; the gear text.
TEST_F(cabin_session, the_hud_shows_engine_speed_and_gear) {
  EXPECT_EQ(truck->engine_state, engine_off);
  EXPECT_EQ(gauge(120), 0.0f);
  truck->engine_state = engine_running;
  run(1);
  EXPECT_GE(gauge(120), 300.0f);
  EXPECT_EQ(hud_text(140), std::to_string(truck->gear));
  truck->gear = -1;
  truck->update_gauges();
  EXPECT_EQ(hud_text(200), "N");
  truck->gear = 0;
  truck->update_gauges();
  EXPECT_EQ(hud_text(140), "R");
}

}  // namespace
}  // namespace vehicle_test
