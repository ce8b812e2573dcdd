// Offences of the player's truck and the ticket: the headlight offence by the hour, the fine by
// code and amount, a second ticket while one is shown, an unknown reason, the eight-second hold
// that ends in a traffic reset; in a tavenor session the ticket window's reason views, the
// start-up hold behind the loading screen and the wrong-side reports on road 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/shell.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"
#include "host/shared/ui_win_host.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/player_world.h"
#include "vehicles/tests/vehicle_session.h"

namespace vehicle_test {
namespace {

// The traffic as the truck reports to it.
class reporting_traffic_e : public quiet_traffic_e {
 public:
  void report_offence(uint8_t code, int32_t value) override { reports.push_back({code, value}); }
  void reset() override { ++resets; }
  void stop_smoke() override { ++smoke_stops; }
  struct report_t {
    uint8_t code;
    int32_t value;
    bool operator==(const report_t&) const = default;
  };
  std::vector<report_t> reports;
  int resets = 0;
  int smoke_stops = 0;
};

// The economy: the money charged.
class paying_economy_e : public recording_economy_e {
 public:
  void add_money(int32_t amount, bool show) override {
    charges.push_back(amount);
    shown = show;
  }
  std::vector<int32_t> charges;
  bool shown = false;
};

class offences_world : public player_world {
 protected:
  void SetUp() override {
    player_world::SetUp();
    traffic = &add_neighbour<reporting_traffic_e>(bridge_slot_t::traffic);
    economy = &add_neighbour<paying_economy_e>(bridge_slot_t::economy);
    truck = add_player(on_road_column + vec_t{0.0f, resting_height, 0.0f});
    run_players(30, 0.02);
  }
  int reports_of(uint8_t code) const {
    int n = 0;
    for (const auto& r : traffic->reports) n += r.code == code ? 1 : 0;
    return n;
  }

  reporting_traffic_e* traffic = nullptr;
  paying_economy_e* economy = nullptr;
  car_player_e* truck = nullptr;
};

// Offence 160 without headlights from 23:00 to 03:59; with them never.
TEST_F(offences_world, driving_without_headlights_is_reported_from_23_to_4_oclock) {
  struct hour_case_t {
    int hour;
    bool lights;
    bool reported;
  };
  const hour_case_t cases[] = {{3, false, true},  {4, false, false}, {22, false, false},
                               {23, false, true}, {0, false, true},  {23, true, false}};
  for (const hour_case_t& c : cases) {
    SCOPED_TRACE(c.hour);
    traffic->reports.clear();
    truck->hour = c.hour;
    truck->light_flags = c.lights ? car_light_head : 0;
    truck->check_headlight_offence();
    EXPECT_EQ(reports_of(offence_no_lights), c.reported ? 1 : 0);
    if (c.reported) {
      EXPECT_EQ(traffic->reports[0].value, 0);
    }
  }
  // The handler takes the hour from the game clock's whole seconds: 03:59 is hour 3.
  EXPECT_EQ(static_cast<int32_t>(3 * 3600 + 59 * 60) / 3600 % 24, 3);
}

// The fine: a weigh-station ticket charges its amount, every other ticket 1000; a second ticket
// while one is shown is ignored; an unknown reason is logged and still fined.
TEST_F(offences_world, tickets_charge_their_fine_once_at_a_time) {
  struct fine_case_t {
    uint8_t code;
    int32_t amount;
    int32_t charged;
  };
  const fine_case_t cases[] = {{180, 2500, -2500}, {180, -1, -1000},  {120, -1, -1000},
                               {150, 0, -1000},    {130, 700, -1000}, {190, 300, -1000}};
  for (const fine_case_t& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    economy->charges.clear();
    host::log_clear();
    truck->show_ticket(c.code, c.amount);
    ASSERT_EQ(economy->charges.size(), 1u);
    EXPECT_EQ(economy->charges[0], c.charged);
    EXPECT_TRUE(economy->shown);
    EXPECT_TRUE(truck->is_ticket_hold());
    EXPECT_EQ(truck->camera_mode, camera_police);
    EXPECT_EQ(host::log_contains("unknown reason"), c.code == 190);
    truck->show_ticket(120, -1);  // while the first is shown
    EXPECT_EQ(economy->charges.size(), 1u);
    run_players(401, 0.02);  // past the hold
    ASSERT_FALSE(truck->is_ticket_hold());
  }
}

// The hold: the truck stands for 8 s watched from the police viewpoint, then the camera mode
// comes back and the traffic is reset.
TEST_F(offences_world, the_ticket_hold_keeps_the_truck_for_eight_seconds_then_resets_the_traffic) {
  truck->set_camera_mode(camera_top);
  const vec_t at = truck->motion()->position;
  truck->show_ticket(offence_no_lights, 0);
  EXPECT_EQ(traffic->smoke_stops, 1);
  EXPECT_EQ(truck->police_viewpoint, (at + vec_t{0.0f, 0.0f, 500.0f})) << "no police car";
  EXPECT_EQ(truck->get_time_since_ticket(), 0.0f);
  truck->motion()->linear_velocity = {0.0f, 0.0f, -2000.0f};
  run_players(1, 0.02);  // the frame's physics moves it once; the hold stops it
  const vec_t held = truck->motion()->position;
  EXPECT_LT(vec_len(held - at), 45.0f);
  run_players(399, 0.02);  // 8.0 s: still held
  EXPECT_TRUE(truck->is_ticket_hold());
  EXPECT_EQ(truck->camera_mode, camera_police);
  EXPECT_LT(vec_len(truck->motion()->position - held), 2.0f) << "held in place";
  EXPECT_EQ(traffic->resets, 0);
  run_players(2, 0.02);
  EXPECT_FALSE(truck->is_ticket_hold());
  EXPECT_EQ(truck->camera_mode, camera_top);
  EXPECT_EQ(traffic->resets, 1);
  EXPECT_NEAR(truck->get_time_since_ticket(), 8.04f, 0.03f);
}

// A ticket given at speed in top gear, the forward key held through the hold and after it: the truck
// sets off at once, as from any standstill, and the speed it shows is the body's, near the origin
// and 50 km out (as on the large map), where a float position moves in half-centimetre steps.
TEST_F(offences_world, after_a_ticket_at_speed_full_throttle_drives_off_at_once) {
  struct place_t {
    const char* name;
    vec_t floor;  // where the floor lies
  };
  const place_t places[] = {{"near the origin", {0.0f, 0.0f, 0.0f}},
                            {"50 km out", {5000000.0f, 0.0f, -5111000.0f}}};
  for (const place_t& place : places) {
    SCOPED_TRACE(place.name);
    world.physics.remove_geom(&floor);
    floor.set_position(place.floor);
    ASSERT_TRUE(world.physics.insert_geom(&floor));
    truck->set_pose(place.floor + on_road_column + vec_t{0.0f, resting_height, 0.0f},
                    quat_t::identity());
    truck->motion()->linear_velocity = truck->body->next.linear_velocity = {0.0f, 0.0f, 0.0f};
    run_players(60, 0.02);  // settles on its springs
    ASSERT_EQ(truck->wheels_on_ground, 4);
    truck->engine_state = engine_running;
    truck->shift_delay = 0.0f;
    truck->key_timer = 1.0f;
    truck->gear = truck->gear_count;
    truck->current_ratio = truck->gear_ratios[truck->gear];
    truck->motion()->linear_velocity = {0.0f, 0.0f, -1900.0f};  // 68 km/h ahead (-z)
    h.impulse(im_forward, 1.0f);
    run_players(1, 0.02);
    truck->show_ticket(offence_speeding, 0);
    run_players(2, 0.02);
    EXPECT_EQ(truck->speed_ms, 0.0f) << "held: it shows no speed";
    run_players(400, 0.02);  // the rest of the hold and a frame past it
    ASSERT_FALSE(truck->is_ticket_hold());
    const vec_t start = truck->motion()->position;
    run_players(100, 0.02);  // 2 s of full throttle
    h.impulse(im_forward, 0.0f);
    const float moved = start.z - truck->motion()->position.z;
    const float body_speed = vec_len(truck->motion()->linear_velocity);
    EXPECT_GT(moved, 100.0f) << "drove off ahead within 2 s";
    EXPECT_GT(body_speed, 100.0f);
    EXPECT_LT(body_speed, 800.0f)
        << "a start from standstill, not the speed from before the ticket";
    EXPECT_NEAR(truck->speed_ms * 100.0f, body_speed, 20.0f) << "the shown speed is the body's";
    EXPECT_LE(truck->gear, 2) << "a low gear for the start";
    EXPECT_EQ(truck->wheels_on_ground, 4);
  }
}

// --- in a tavenor session -------------------------------------------------------------------

class offences_session : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
  }
  void TearDown() override {
    traffic_stand_in.restore();
    vehicle_session::TearDown();
  }
  // The traffic slot holds a reporting traffic for the rest of the test.
  void report_to_test() { traffic = traffic_stand_in.install(bridge->traffic, world); }
  bool ticket_view_visible(int id) {
    for (const auto& v : h.views("gpolice1", "ticket_hud"))
      if (v.id == id) return v.visible;
    ADD_FAILURE() << "no ticket view " << id;
    return false;
  }

  car_player_e* truck = nullptr;
  slot_stand_in_t<reporting_traffic_e> traffic_stand_in;
  reporting_traffic_e* traffic = nullptr;
};

// The start-up hold: 3.2 s in the orbit camera with the loading bar at hold time x 100 of 320,
// then the loading screen closes, pausing is allowed and input goes to the game.
TEST_F(offences_session, the_startup_hold_shows_progress_then_closes_the_splash_and_opens_input) {
  EXPECT_EQ(truck->startup_hold, 1);
  EXPECT_EQ(truck->camera_mode, camera_orbit);
  EXPECT_TRUE(splash_is_open());
  EXPECT_FALSE(host::inp_state().active);
  float last = -1.0f;
  for (int frame = 0; frame < 158; ++frame) {
    run(1);
    ASSERT_EQ(truck->startup_hold, 1) << "frame " << frame;
    const float bar = splash_bar_value();
    EXPECT_GE(bar, last);
    last = bar;
  }
  EXPECT_FALSE(world->pausing_allowed);
  run(4);
  EXPECT_EQ(truck->startup_hold, 0);
  EXPECT_EQ(truck->camera_mode, camera_chase);
  EXPECT_FALSE(splash_is_open());
  EXPECT_TRUE(world->pausing_allowed);
  EXPECT_TRUE(host::inp_state().active);
}

// A ticket given during the start-up hold (as a loaded game with a pending offence gives it)
// keeps the police view when the start-up ends, and its own end gives back the view the truck had
// before the start-up, not the start-up's orbit camera.
TEST_F(offences_session, a_ticket_during_the_startup_hold_ends_in_the_view_from_before_it) {
  ASSERT_EQ(truck->startup_hold, 1);
  run(50);
  truck->show_ticket(offence_wrong_side, 0);
  EXPECT_EQ(truck->camera_mode, camera_police);
  for (int frame = 0; frame < 400 && truck->startup_hold != 0; ++frame) run(1);
  ASSERT_EQ(truck->startup_hold, 0);
  EXPECT_EQ(truck->camera_mode, camera_police) << "the ticket hold goes on";
  ASSERT_TRUE(truck->ticket_hold);
  for (int frame = 0; frame < 600 && truck->ticket_hold; ++frame) run(1);
  ASSERT_FALSE(truck->ticket_hold);
  EXPECT_EQ(truck->camera_mode, camera_chase);
}

// The ticket window shows the reason of its code alone, and goes with the hold.
TEST_F(offences_session, the_ticket_window_shows_the_reason_of_its_code) {
  run(170);
  truck->show_ticket(offence_wrong_side, 0);
  ASSERT_NE(truck->ticket_window, nullptr);
  for (int id = 110; id <= 180; id += 10) EXPECT_EQ(ticket_view_visible(id), id == 150) << id;
  run(402);
  EXPECT_EQ(truck->ticket_window, nullptr);
  EXPECT_TRUE(h.views("gpolice1", "ticket_hud").empty());
}

// Driving on the wrong side: the first report after eleven net wrong checks (one a second), then
// at most every 30 s.
TEST_F(offences_session, the_wrong_side_is_reported_after_eleven_checks_then_every_30_s) {
  run(1550);  // past the start-up hold and the first 30 s of the session
  report_to_test();
  // Turned round where it stands, the truck is on the wrong side of road 0.
  quat_t turned;
  truck->get_orientation(turned);
  truck->set_pose(truck->motion()->position, about({0.0f, 1.0f, 0.0f}, 180.0f) * turned);
  run(25);
  ASSERT_NE(truck->road_item, -1);
  auto wrong_reports = [&] {
    int n = 0;
    for (const auto& r : traffic->reports) n += r.code == offence_wrong_side ? 1 : 0;
    return n;
  };
  int seconds = 0;
  while (wrong_reports() == 0 && seconds < 20) {
    run(50);
    ++seconds;
  }
  EXPECT_GE(seconds, 10);
  EXPECT_LE(seconds, 13);
  EXPECT_EQ(truck->wrong_side_count, 10);
  run(50 * 25);
  EXPECT_EQ(wrong_reports(), 1) << "not again within 30 s";
  run(50 * 7);
  EXPECT_EQ(wrong_reports(), 2);
}

}  // namespace
}  // namespace vehicle_test
