// The traffic's offences in a tavenor session: hits counted once per car and three cars to a
// 300 s window, tickets at once with g_details 0, the 300 s gate of offence 160, nothing while an
// offence is pending, a hit police-type car; with g_details 1 the police car from
// "/scripts/game/police.esc" called for an offence, a script that cannot be spawned, a
// police-type traffic car settling the offence, the roadside speed trap; and the whole chase: a
// called car pursues the truck along its trail, stops it with ticket 120 and leaves after the
// hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/eproc.h"
#include "frame/tests/session_util.h"
#include "host/engine/host.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/tests/vehicle_world.h"
#include "vehicles/traffic/car_police.h"
#include "vehicles/traffic/traffic.h"

namespace vehicle_test {
namespace {

class offences_in_traffic : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    // No police car at random: each test calls its own.
    h.cvar("g_details", "0");
    run(170);  // past the start-up hold
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    t = slot_as<traffic_e>(bridge->traffic);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->core(), nullptr);
    core = t->core();
  }
  void TearDown() override {
    avatar_stand_in.restore();
    vehicle_session::TearDown();
  }
  // The avatar slot holds a truck that records its tickets for the rest of the test.
  ticket_truck_e& record_tickets() { return *avatar_stand_in.install(bridge->avatar, world); }
  car_police_e* police() const { return slot_as<car_police_e>(bridge->police); }
  // The world's blocks whose first entity is of the class.
  int blocks_of(const std::string& name) const {
    int n = 0;
    for (c_item_t* block : world->blocks()) {
      const c_item_t* first = eblock_entity(block, 0);
      const auto* e = first ? static_cast<const entity_t*>(first->object) : nullptr;
      n += e && e->reg && name == e->reg->name;
    }
    return n;
  }
  // Car slots of an ordinary type and of the police type (the slots need not be in play).
  int32_t ordinary(int32_t slot) {
    core->cars[slot].type = traffic_fast_type;
    return slot;
  }
  int32_t police_type(int32_t slot) {
    core->cars[slot].type = traffic_police_type;
    core->cars[slot].beacons = 0;
    return slot;
  }

  car_player_e* truck = nullptr;
  traffic_e* t = nullptr;
  traffic_core_t* core = nullptr;
  slot_stand_in_t<ticket_truck_e> avatar_stand_in;
};

using ticket_t = ticket_truck_e::ticket_t;

// With g_details 0 every offence tickets at once: the third different car hit within a window,
// never the same car again, not across a window restart; 150, 180 with its amount; a hit
// police-type car at once with its beacons lit; nothing while an offence is pending.
TEST_F(offences_in_traffic, with_details_0_offences_ticket_at_once_by_their_rules) {
  h.cvar("g_details", "0");
  ticket_truck_e& player = record_tickets();
  struct step_t {
    enum kind_t { hit, report, restart_window } kind;
    uint8_t code;
    int32_t value;
  };
  struct case_t {
    const char* name;
    std::vector<step_t> steps;
    std::vector<ticket_t> tickets;
  };
  const int32_t a = ordinary(10), b = ordinary(11), c = ordinary(12), cop = police_type(13);
  const case_t cases[] = {
      {"one car three times",
       {{step_t::hit, 120, a}, {step_t::hit, 120, a}, {step_t::hit, 120, a}},
       {}},
      {"three cars",
       {{step_t::hit, 120, a}, {step_t::hit, 120, b}, {step_t::hit, 120, c}},
       {{120, -1}}},
      {"two cars, a new window, one car",
       {{step_t::hit, 120, a},
        {step_t::hit, 120, b},
        {step_t::restart_window, 0, 0},
        {step_t::hit, 120, c}},
       {}},
      {"a police-type car", {{step_t::hit, 120, cop}}, {{120, -1}}},
      {"the wrong side", {{step_t::report, 150, 0}}, {{150, -1}}},
      {"the weigh station", {{step_t::report, 180, 2500}}, {{180, 2500}}},
      {"an unknown code and a slot out of range",
       {{step_t::report, 170, 0}, {step_t::hit, 120, 128}, {step_t::hit, 120, -1}},
       {}},
  };
  for (const case_t& k : cases) {
    SCOPED_TRACE(k.name);
    player.tickets.clear();
    core->hit_counter = 0;
    core->last_hit_car = -1;
    for (const step_t& s : k.steps) {
      if (s.kind == step_t::restart_window) {
        core->window_timer = 300.0f;
        run(1);  // the handler empties the counter past 300 s
        EXPECT_EQ(core->hit_counter, 0);
      } else {
        t->report_offence(s.code, s.value);
      }
    }
    EXPECT_EQ(player.tickets, k.tickets);
    EXPECT_EQ(core->pending_offence, -1);
    EXPECT_EQ(police(), nullptr);
  }
  EXPECT_EQ(core->cars[cop].beacons & 1, 1) << "the hit police-type car lights its beacons";

  // A pending offence takes no other.
  player.tickets.clear();
  core->pending_offence = 150;
  t->report_offence(180, 900);
  t->report_offence(150, 0);
  EXPECT_TRUE(player.tickets.empty());
}

// Offence 160 is ignored within 300 s of the player's last ticket.
TEST_F(offences_in_traffic, no_headlights_is_ignored_within_300_s_of_a_ticket) {
  h.cvar("g_details", "0");
  struct {
    float since;
    bool ticket;
  } cases[] = {{300.0f, false}, {12.0f, false}, {300.5f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    ASSERT_FALSE(truck->is_ticket_hold());
    truck->time_since_ticket = c.since;
    t->report_offence(160, 0);
    EXPECT_EQ(truck->is_ticket_hold(), c.ticket);
  }
}

// With g_details 1 the police car is spawned for an offence and pursues it; the offence stays
// pending (a second one is ignored) until a police-type traffic car near the camera settles it.
TEST_F(offences_in_traffic, a_called_police_car_pursues_and_a_traffic_police_car_settles) {
  h.cvar("g_details", "1");
  ASSERT_EQ(police(), nullptr);
  t->report_offence(150, 0);
  car_police_e* p = police();
  ASSERT_NE(p, nullptr) << "spawned from /scripts/game/police.esc";
  EXPECT_STREQ(p->get_class_name(), "actors.ai");
  EXPECT_TRUE(p->pursuit);
  EXPECT_EQ(p->ticket_code, 150);
  EXPECT_EQ(p->owner.code, owner_code_vehicle) << "a pursuer counts as an ordinary vehicle";
  EXPECT_STREQ(p->make, "police");
  EXPECT_TRUE(p->police);
  EXPECT_EQ(t->get_pending_offence(), 150);
  t->report_offence(180, 2000);
  EXPECT_EQ(p->ticket_code, 150) << "ignored while pending";

  // A police-type car of the traffic at the camera settles it.
  ASSERT_GT(core->active_count, 0);
  const int32_t slot = core->active[core->active_count - 1];
  police_type(slot);
  core->cars[slot].position = core->camera;
  run(1);
  EXPECT_EQ(t->get_pending_offence(), -1);
  EXPECT_TRUE(truck->is_ticket_hold());
  EXPECT_TRUE(core->cars[slot].beacons & 1);
}

// A police script that cannot be spawned leaves no offence pending: the next one is taken.
TEST_F(offences_in_traffic, an_offence_without_a_police_car_is_dropped_with_a_log_line) {
  h.cvar("g_details", "1");
  h.write_data("/scripts/game/police.esc", "block { entity \"no.such.class\" { } }\n");
  host::log_clear();
  t->report_offence(150, 0);
  EXPECT_EQ(police(), nullptr);
  EXPECT_EQ(t->get_pending_offence(), -1);
  EXPECT_EQ(session_util::error_count("<traffic> no police car for offence 150: the offence is "
                                      "dropped"),
            1);
  ticket_truck_e& player = record_tickets();
  h.cvar("g_details", "0");
  t->report_offence(150, 0);
  EXPECT_EQ(player.tickets, (std::vector<ticket_t>{{150, -1}}));
}

// A traffic car far from the camera has no body, yet a called car is not set down on it: the
// trail point it stands on is passed over for the next newer one.
TEST_F(offences_in_traffic, a_called_car_is_not_put_on_a_traffic_car_without_a_body) {
  vec_t at{};
  quat_t heading{};
  truck->car_truck_e::get_position(at);
  truck->get_orientation(heading);
  const int32_t newest = 4;
  truck->trail_newest = newest;
  for (int32_t k = 0; k < truck_trail_points; ++k) {
    const int32_t i = (newest - k + truck_trail_points) % truck_trail_points;
    truck->trail_positions[i] = at + vec_t{0.0f, 0.0f, 3500.0f * static_cast<float>(k)};
    truck->trail_orientations[i] = heading;
  }
  ASSERT_GT(core->active_count, 0);
  const int32_t slot = core->active[core->active_count - 1];
  traffic_car_t& car = core->cars[slot];
  ASSERT_EQ(car.flags & traffic_car_body, 0) << "a car out of the bodies' reach";
  car.position =
      truck->trail_positions[(newest + 3) % truck_trail_points] + vec_t{80.0f, 0.0f, 0.0f};
  h.cvar("g_details", "1");
  t->report_offence(150, 0);
  car_police_e* p = police();
  ASSERT_NE(p, nullptr);
  vec_t start{};
  p->car_truck_e::get_position(start);
  EXPECT_LT(vec_dist_sq(start, truck->trail_positions[(newest + 4) % truck_trail_points]), 1.0f);
  EXPECT_EQ(p->target_point, (newest + 5) % truck_trail_points);
}

// The roadside police car: spawned once and placed as a speed trap that tickets on contact, on
// the ground at its roadside point.
TEST_F(offences_in_traffic, the_speed_trap_is_placed_at_its_roadside_point) {
  vec_t at{};
  truck->car_truck_e::get_position(at);
  const vec_t roadside = at + vec_t{500.0f, 0.0f, -6000.0f};
  t->spawn_police(roadside, quat_t::identity(), true);
  car_police_e* p = police();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->placed);
  EXPECT_TRUE(p->direction_check);
  EXPECT_EQ(p->owner.code, owner_code_police);
  // At the point, set down on the ground under it (here the point lies at a standing truck's
  // height, so the car stands about as high).
  const vec_t placed = p->geometry->position();
  EXPECT_LT(vec_dist_sq(vec_t{placed.x, 0.0f, placed.z}, vec_t{roadside.x, 0.0f, roadside.z}),
            1.0f);
  EXPECT_NEAR(placed.y, roadside.y, 50.0f);
  EXPECT_NEAR(p->start_gap, vec_dist_sq(roadside, at), 1e3f);
  c_item_t* first = bridge->police;
  t->spawn_police(roadside + vec_t{0.0f, 0.0f, -1000.0f}, quat_t::identity(), false);
  EXPECT_EQ(bridge->police, first) << "one police car at a time";
}

// The chase: the truck stands on road 0 with its trail laid behind it; three traffic cars are
// hit; the called car starts on the trail three points after the newest, pursues the truck,
// stops it with ticket 120, and leaves with its smoke emitters when the 8 s hold ends and the
// traffic resets.
TEST_F(offences_in_traffic, a_called_car_chases_stops_tickets_and_leaves_after_the_hold) {
  vec_t start_at{};
  quat_t heading{};
  truck->car_truck_e::get_position(start_at);
  truck->get_orientation(heading);
  const vec_t north{0.0f, 0.0f, -1.0f};
  truck->set_pose(start_at + north * 6000.0f, heading);
  run(50);
  vec_t at{};
  truck->car_truck_e::get_position(at);
  const int32_t newest = 9;
  truck->trail_newest = newest;
  for (int32_t k = 0; k < truck_trail_points; ++k) {
    const int32_t i = (newest - k + truck_trail_points) % truck_trail_points;
    truck->trail_positions[i] = at - north * (390.0f * static_cast<float>(k));
    truck->trail_orientations[i] = heading;
  }
  h.cvar("g_details", "1");

  const int smoke_blocks = blocks_of("particle.car_smoke");
  for (int32_t slot : {20, 21, 22}) t->report_offence(120, ordinary(slot));
  car_police_e* p = police();
  ASSERT_NE(p, nullptr);
  // It starts three points after the newest, or (a traffic car stands there) on the next newer
  // free point, and drives to the point after it.
  vec_t start{}, trail{};
  quat_t orientation{};
  p->car_truck_e::get_position(start);
  const int32_t first = (p->target_point + truck_trail_points - 1) % truck_trail_points;
  EXPECT_GE((first - newest + truck_trail_points) % truck_trail_points, 3);
  truck->get_trail_point(first, trail, orientation);
  EXPECT_LT(vec_dist_sq(start, trail), 1.0f);

  int frames = 0;
  while (police() && p->pursuit && frames < 3000) {
    run(1);
    ++frames;
    if (!police()) break;
    ASSERT_LE(std::abs(p->steering), 30.0f);
  }
  ASSERT_NE(police(), nullptr) << "not given up";
  ASSERT_FALSE(p->pursuit) << "stopped the truck";
  EXPECT_FALSE(p->removed);
  EXPECT_EQ(p->ticket_code, 120);
  EXPECT_EQ(p->ticket_amount, -1) << "the standard fine of 1000";
  EXPECT_FLOAT_EQ(p->brake, 2.0f);
  EXPECT_TRUE(truck->is_ticket_hold());
  EXPECT_EQ(t->get_pending_offence(), -1);
  bool reason_shown = false;
  for (const auto& v : h.views("gpolice1", "ticket_hud"))
    if (v.id == 120) reason_shown = v.visible;
  EXPECT_TRUE(reason_shown);

  host::log_clear();
  int hold = 0;
  while (truck->is_ticket_hold() && hold < 1000) {
    ASSERT_EQ(bridge->police, p->item) << "the car waits through the hold";
    if (hold == 100) {
      // An offence while the stopped car waits: it cannot take it, so it is not left pending.
      t->report_offence(150, 0);
      EXPECT_EQ(t->get_pending_offence(), -1) << "dropped during the hold";
      EXPECT_FALSE(p->pursuit);
      EXPECT_TRUE(host::log_contains("the police car does not take offence 150"));
    }
    run(1);
    ++hold;
  }
  EXPECT_NEAR(hold, 401, 1) << "8 s";
  run(1);
  EXPECT_EQ(bridge->police, nullptr) << "gone once the hold asked it to go";
  EXPECT_EQ(blocks_of("particle.car_smoke"), smoke_blocks) << "with its smoke emitters";
  EXPECT_EQ(blocks_of("actors.ai"), 0);
  int resets = 0;
  for (const auto& line : host::log_lines())
    resets += line.text.find("Reseting traffic") != std::string::npos;
  EXPECT_EQ(resets, 1);

  // Offences after the hold are taken again: a new car is called for the next one.
  t->report_offence(150, 0);
  EXPECT_EQ(t->get_pending_offence(), 150);
  car_police_e* next = police();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->pursuit);
  EXPECT_EQ(next->ticket_code, 150);
}

}  // namespace
}  // namespace vehicle_test
