// The player's truck ("actors.car"): the traffic's step once per frame, impacts and damage, the
// engine sound, the pager, the HUD windows and views, the reverse beep, what it leaves behind,
// and a tavenor session in which it is built from the make "basic", rests at the start and stops
// at the gas station.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/evalue.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/collide_cb.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "host/engine/gfx_render.h"
#include "host/engine/snd_host.h"
#include "host/qsm/qsm_host.h"
#include "host/shared/ui_win_host.h"
#include "host/testkit/test_support.h"
#include "vehicles/player/car_player.h"
#include "vehicles/player/screen_drops.h"
#include "vehicles/tests/player_world.h"
#include "vehicles/tests/truck_world.h"
#include "vehicles/tests/vehicle_session.h"

namespace vehicle_test {
namespace {

// The traffic: counts its steps.
class counting_traffic_e : public quiet_traffic_e {
 public:
  void update() override { ++updates; }
  void set_player_points(const vec_t& first, const vec_t& second, const vec_t&) override {
    front = first;
    rear = second;
  }
  int updates = 0;
  vec_t front{}, rear{};
};

TEST_F(player_world, the_traffic_steps_once_per_frame_in_the_first_physics_piece) {
  auto& traffic = add_neighbour<counting_traffic_e>(bridge_slot_t::traffic);
  car_player_e* t = add_player(on_road_column + vec_t{0.0f, resting_height, 0.0f});
  EXPECT_EQ(world.physics.collide_callback().fn, collide_cb_by_group) << "installed at level -1";
  EXPECT_EQ(world.physics.collide_callback().user, nullptr);
  // The handler arms the step; the first frame's pieces ran before it.
  for (const double dt : {0.02, 0.1, 0.05, 0.0}) {
    SCOPED_TRACE(dt);
    const int before = traffic.updates;
    run_players(1, dt);
    EXPECT_EQ(traffic.updates - before, before == 0 && dt == 0.02 ? 0 : 1);
  }
  EXPECT_TRUE(t->traffic_step) << "armed by the last handler for the next frame";
  // The truck's axle midpoints are handed over as its front and rear.
  EXPECT_VEC_NEAR(traffic.front, t->to_world(t->axle_mid[0]), 1e-3f);
  EXPECT_VEC_NEAR(traffic.rear, t->to_world(t->axle_mid[1]), 1e-3f);
}

TEST_F(player_world, the_truck_is_the_players_with_its_own_owner_code_and_mass) {
  car_player_e* t = add_player({0.0f, 1000.0f, 0.0f});
  EXPECT_EQ(t->owner.code, owner_code_player);
  for (cd_geo_box_t* box : t->boxes) {
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->owner_code(), owner_code_player);
    EXPECT_EQ(box->owner_item, t->item);
    EXPECT_EQ(box->listener_offset, t->listener_offset());
  }
  EXPECT_TRUE(t->player);
  // Its host flags: the first word carries the vehicle mark and 0x1000, the second word 64; a
  // collision filter rule on the second word sees the truck.
  EXPECT_EQ(t->entity_t::flags & 0x1002u, 0x1002u);
  EXPECT_EQ(t->flags2, 64u);
  cd_filter_t second_word;
  second_word.add_rule(0, 64, 0, cd_match_any, true);
  EXPECT_EQ(collide_cb_by_filter(&second_word, nullptr, t->boxes[0]), 0);
  EXPECT_EQ(collide_cb_by_filter(&t->filter, nullptr, t->boxes[0]), 0) << "a vehicle";
  EXPECT_EQ(t->camera_mode, camera_chase);
  EXPECT_NE(t->drops[0], nullptr);
  EXPECT_NE(t->drops[1], nullptr);
  EXPECT_STREQ(t->get_class_name(), "actors.car");
}

// Landing takes the trail and the tyre-track points along.
TEST_F(player_world, landing_moves_the_trail_and_the_track_points_with_the_truck) {
  car_player_e* t = add_player(on_road_column + vec_t{0.0f, 400.0f, 0.0f});
  t->trail_positions[4] = {9.0f, 9.0f, 9.0f};
  EXPECT_TRUE(t->drop_to_ground(0));
  const vec_t at = t->geometry->position();
  for (const vec_t& p : t->trail_positions) EXPECT_EQ(p, at);
  EXPECT_EQ(t->track_left, at);
  EXPECT_EQ(t->track_last_position, at);
}

class player_session : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
  }
  static std::vector<host::snd_sound_view> sounds_of(const std::string& path) {
    std::vector<host::snd_sound_view> out;
    for (const auto& s : host::snd_sounds())
      if (s.path == path) out.push_back(s);
    return out;
  }
  bool hud_view_visible(int id) {
    for (const auto& v : h.views("game1", "hud"))
      if (v.id == id) return v.visible;
    ADD_FAILURE() << "no HUD view " << id;
    return false;
  }
  // A pager line as the HUD's view 150 shows it ("older|current|shadow"), without its colour tag:
  // 0 the older line, 1 the current one.
  std::string pager_line(int which) {
    std::string value;
    for (const auto& v : h.views("game1", "hud")) {
      char text[8192] = {};
      if (v.id == 150 && evalue_get(v.view, "value", text, sizeof text)) value = text;
    }
    for (int i = 0; i < which && value.find('|') != std::string::npos; ++i)
      value = value.substr(value.find('|') + 1);
    value = value.substr(0, value.find('|'));
    const size_t tag = value.find('>');
    return tag == std::string::npos ? value : value.substr(tag + 1);
  }
  // One impact of the truck against nothing in particular at a speed (m/s).
  void impact(float speed_ms) {
    truck->speed_ms = speed_ms;
    truck->take_impact(vclip_contact_t{}, nullptr, 0);
  }

  car_player_e* truck = nullptr;
};

TEST_F(player_session, the_basic_truck_rests_on_road_0_at_the_start_with_its_hud) {
  EXPECT_STREQ(truck->make, "basic");
  EXPECT_EQ(truck->model_count, 14);
  EXPECT_NE(truck->interior_model, nullptr);
  // Held by its hand brake while it lands and settles, as the player would hold it; the start-up
  // hold (3.2 s) keeps it from moving first.
  truck->hand_brake = 1.0f;
  run(320);
  const vec_t p = truck->geometry->position();
  EXPECT_NEAR(p.x, 175.0f, 5.0f) << "the map's start, in the right-hand lane";
  EXPECT_NEAR(p.z, -500.0f, 5.0f);
  EXPECT_EQ(truck->wheels_on_ground, 4);
  EXPECT_EQ(truck->road_item, 0);
  // The springs balance the weight at 75.5, but the vertical damper takes up to 250 cm/s of
  // speed per second, as much as the springs give over 3.9 cm: settling from above, the truck
  // stops at the top of that band (79.4 to 79.6 with the rays' tilt).
  for (float l : truck->ray_lengths) {
    EXPECT_GT(l, 75.5f - 4.5f);
    EXPECT_LT(l, 75.5f + 4.5f);
  }
  EXPECT_EQ(truck->placement.current_position, p) << "the controller follows it";

  // The HUD is shown, the job HUD kept hidden; both held by the session's window list.
  c_item_t* hud_window = bridge->find_window("game1", "hud");
  c_item_t* job_window = bridge->find_window("game2", "jobhud");
  ASSERT_NE(hud_window, nullptr);
  ASSERT_NE(job_window, nullptr);
  EXPECT_EQ(truck->hud_window, hud_window);
  EXPECT_EQ(truck->job_hud_window, job_window);
  EXPECT_TRUE(ui_wvisible(hud_window));
  EXPECT_FALSE(ui_wvisible(job_window));
  // The mirror bits follow g_details (2 by default): views 510 and 520, not 500; no panel 530.
  EXPECT_EQ(truck->mirror_bits, details_level());
  EXPECT_EQ(hud_view_visible(500), (details_level() & 1) != 0);
  EXPECT_EQ(hud_view_visible(510), (details_level() & 2) != 0);
  EXPECT_EQ(hud_view_visible(520), (details_level() & 2) != 0);
  EXPECT_FALSE(hud_view_visible(530));
}

TEST_F(player_session, the_right_mirror_shows_only_with_mirror_bit_1) {
  struct case_t {
    int32_t bits;
    bool show;
    bool visible;
  } cases[] = {
      {2, false, false}, {2, true, true}, {1, true, false}, {0, true, false}, {3, true, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " show " << c.show);
    truck->show_hud(false);
    truck->mirror_bits = c.bits;
    truck->show_hud(c.show);
    EXPECT_EQ(hud_view_visible(520), c.visible);
  }
}

TEST_F(player_session, impacts_above_5_ms_damage_once_per_2_s_and_page_the_wreck_over_08) {
  const std::string paged_before = pager_line(1);  // the music may have paged a track name
  truck->damage = 0.75f;
  truck->time_since_impact_sound = 3.0f;
  impact(6.0f);
  impact(6.0f);  // within 2 s: no more damage
  EXPECT_FLOAT_EQ(truck->damage, 0.8f);
  EXPECT_EQ(pager_line(1), paged_before) << "0.8 exactly is no wreck";
  impact(4.0f);  // a scrape
  EXPECT_TRUE(truck->scraping);
  EXPECT_FLOAT_EQ(truck->damage, 0.8f);

  for (int i = 0; i < 2; ++i) {
    truck->time_since_impact_sound = 2.5f;
    impact(6.0f);
  }
  EXPECT_FLOAT_EQ(truck->damage, 0.9f);
  EXPECT_EQ(pager_line(1), "@@ui_wrecked@@");
  EXPECT_EQ(pager_line(0), "@@ui_wrecked@@") << "every counted impact pages it";
  // One pager sound for all messages.
  EXPECT_EQ(sounds_of("/sounds/ui/pager.ogg").size(), 1u);
}

TEST_F(player_session, the_impact_counts_without_its_sound) {
  for (snd_t*& s : truck->collision_sounds) {
    eng::snd_delete(s);
    s = nullptr;
  }
  truck->time_since_impact_sound = 3.0f;
  impact(10.0f);
  EXPECT_FLOAT_EQ(truck->damage, 0.05f);
}

TEST_F(player_session, the_engine_sound_follows_the_engine_speed) {
  struct case_t {
    uint16_t rpm;
    float engine, jake;
  } cases[] = {{0, 0.625f, 0.375f},
               {400, 0.625f, 0.375f},
               {2000, 2000.0f / 1200.0f, 0.6f * 2000.0f / 1200.0f},
               {6000, 2.26f, 0.6f * 2.26f}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.rpm);
    truck->engine_speed = c.rpm;
    truck->update_engine_sound(0.0f);
    EXPECT_FLOAT_EQ(sounds_of("/makes/truck/basic/acc/cabin/engine.ogg").at(0).rate, c.engine);
    EXPECT_FLOAT_EQ(sounds_of("/sounds/truck/jake-brake-short.ogg").at(0).rate, c.jake);
  }
  // Starting ramps the volume up over 1 s, then the engine runs; stopping ends it after 1 s.
  truck->engine_state = engine_starting;
  truck->engine_ramp = 0.0f;
  truck->update_engine_sound(0.5f);
  EXPECT_FLOAT_EQ(sounds_of("/makes/truck/basic/acc/cabin/engine.ogg").at(0).volume, 0.5f);
  truck->update_engine_sound(0.5f);
  EXPECT_EQ(truck->engine_state, engine_running);
  truck->engine_state = engine_stopping;
  truck->update_engine_sound(1.0f);
  EXPECT_EQ(truck->engine_state, engine_stopping);
  truck->update_engine_sound(0.1f);
  EXPECT_EQ(truck->engine_state, engine_off);
}

TEST_F(player_session, the_reverse_beep_sounds_in_gear_0_only) {
  for (const int32_t gear : {1, 0}) {
    SCOPED_TRACE(gear);
    truck->gear = gear;
    run(100);
    EXPECT_EQ(sounds_of("/sounds/truck/reverse_signal.ogg").at(0).playing, gear == 0);
  }
}

TEST_F(player_session, a_closed_session_leaves_no_sound_or_window_of_the_truck) {
  truck->show_message("@@ui_game_paused@@", true);
  truck->show_message("@@ui_game_unpaused@@", true);
  EXPECT_EQ(sounds_of("/sounds/ui/pager.ogg").size(), 1u);
  EXPECT_EQ(pager_line(0), "@@ui_game_paused@@");
  ASSERT_NO_FATAL_FAILURE(open("map tavenor nocar"));
  run(2);  // the closed session's process goes once its locks are given back
  for (const auto& s : host::snd_sounds()) {
    EXPECT_EQ(s.path.rfind("/sounds/truck/", 0), std::string::npos) << s.path;
    EXPECT_EQ(s.path.rfind("/makes/", 0), std::string::npos) << s.path;
    EXPECT_NE(s.path, "/sounds/ui/pager.ogg");
  }
  EXPECT_EQ(ui_wget("game1", "hud", 0), nullptr);
  EXPECT_EQ(ui_wget("game2", "jobhud", 0), nullptr);
}

// The cabin view draws the cockpit (with the drops) in the camera's frame instead of the truck;
// modes 9 and 12 draw nothing of it.
TEST_F(player_session, the_camera_mode_chooses_the_cockpit_or_the_body) {
  truck->set_rain_amount(1.0f);
  for (screen_drops_t* d : truck->drops) d->update(20.0f);
  qsm_t* body = truck->models[truck->cabin_record]->model;
  struct case_t {
    uint8_t mode;
    bool cockpit, outside;
  } cases[] = {{camera_cabin, true, false},
               {camera_chase, false, true},
               {camera_none, false, false},
               {camera_inner_mirror, false, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(int{c.mode});
    truck->camera_mode = c.mode;
    host::qsm_draws_clear();
    host::render_records_clear();
    truck->draw();
    int cockpit = 0, outside = 0;
    for (const auto& d : host::qsm_draws()) {
      cockpit += d.model == truck->interior_model;
      outside += d.model == body;
    }
    EXPECT_EQ(cockpit > 0, c.cockpit);
    EXPECT_EQ(outside > 0, c.outside);
    int drops = 0;
    for (const auto& r : host::render_records()) drops += r.kind == host::draw_kind::cache;
    EXPECT_EQ(drops, c.cockpit ? 2 : 0) << "one batch per wiper";
  }
  truck->camera_mode = camera_chase;
}

// The game controller follows the truck: the far distance of the view shrinks in a city, and
// grows outside cities, by the truck's speed.
TEST_F(player_session, the_view_range_follows_the_trucks_speed_and_city) {
  gfx_view_t view{};
  game_view_get(view);
  const gfx_view_t kept = view;
  view.zfar = 40000.0f;
  game_view_set(view);
  truck->speed = 1000.0f;  // cm/s
  const float dt = static_cast<float>(world->frame_time);
  struct case_t {
    uint8_t in_city;
    float far;
  } cases[] = {{1, 40000.0f - 1000.0f * dt}, {0, 40000.0f}, {0, 40000.0f + 1000.0f * dt}};
  for (const case_t& c : cases) {
    ctrl->view_range().state().in_city = c.in_city;
    ctrl->handler();
    game_view_get(view);
    EXPECT_FLOAT_EQ(view.zfar, c.far) << int{c.in_city};
  }
  game_view_set(kept);

  // The city check runs where the truck went (tavenor's city spans z -2000 to 2000 around x 0).
  struct move_t {
    float z;
    int32_t city;
  } moves[] = {{-2500.0f, -1}, {-300.0f, 0}, {-6000.0f, -1}};
  for (const move_t& m : moves) {
    truck->set_pose({0.0f, 200.0f, m.z}, quat_t::identity());
    run(2);  // the truck's handler follows the controller's
    EXPECT_EQ(ctrl->view_range().state().city, m.city) << m.z;
  }
}

// The station HUDs see the truck through station_truck_t: stopped at tavenor's gas station, it
// gets the fuel window.
TEST_F(player_session, stopped_at_the_gas_station_it_opens_the_fuel_window) {
  int32_t gas = -1;
  for (int32_t i = 0; i < ctrl->map.misc_items.count && gas < 0; ++i)
    if (ctrl->map.misc_items[i].type == map_misc_gas_station) gas = i;
  ASSERT_GE(gas, 0) << "tavenor has no gas station";
  // The station is in the active list, as the map's drawing puts it when it is near the view.
  void* key = reinterpret_cast<void*>(static_cast<intptr_t>(gas));
  vptrlist_t& active = ctrl->lists[ctrl_list_stations];
  if (!active.find(key)) active.insert_front(key);
  run(1);
  EXPECT_EQ(ctrl->stations().window(station_hud_fuel), nullptr) << "far from it at the start";
  const vec_t point = ctrl->map.misc_items[gas].point[0];
  truck->set_pose(point + vec_t{0.0f, 200.0f, 0.0f}, quat_t::identity());
  run(1);
  EXPECT_LT(truck->get_speed_mph(), 5.0f);
  EXPECT_NE(ctrl->stations().window(station_hud_fuel), nullptr);
  EXPECT_EQ(ctrl->stations().state().fuel_shown, 1);
  active.remove(key);
}

}  // namespace
}  // namespace vehicle_test
