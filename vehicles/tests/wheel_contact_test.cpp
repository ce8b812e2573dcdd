// The ground model of car_phys_e: the wheel rays and springs (add_forces), and damping, steering,
// brakes, side grip, standstill and gravity (pre_step).
#include <gtest/gtest.h>

#include <cmath>

#include "vehicles/tests/truck_world.h"

namespace vehicle_test {
namespace {

float length(const vec_t& v) { return std::sqrt(vec_len_sq(v)); }

TEST_F(truck_world, a_truck_settles_on_its_four_springs_at_a_ray_length_of_75_5) {
  // Set down at its rest height: the four springs carry the gravity of the four corners there.
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, resting_height, 0.0f});
  t->hand_brake = 1.0f;
  run_trucks(100, 0.02);
  EXPECT_EQ(t->wheels_on_ground, 4);
  for (int i = 0; i < car_ray_count; ++i) {
    EXPECT_NEAR(t->ray_lengths[i], 75.5f, 0.5f) << "ray " << i;
    EXPECT_EQ(t->ground_material[i], car_material_road) << "ray " << i;
  }
  EXPECT_NEAR(t->geometry->position().y, resting_height, 0.5f);
  // The drawing heights follow the rays: front 0 from ray 1, the first rear axle from K4, K5.
  EXPECT_FLOAT_EQ(t->front_heights[0], t->ray_lengths[1]);
  EXPECT_FLOAT_EQ(t->front_heights[1], t->ray_lengths[0]);
  EXPECT_NEAR(t->rear_heights[0], 75.5f, 0.5f);
  EXPECT_FLOAT_EQ(t->rear_heights[2], t->ray_lengths[2]);
}

TEST_F(truck_world, a_dropped_truck_comes_to_rest_within_the_dampers_reach_of_75_5) {
  // The vertical damper takes up to 250 cm/s per second out of the body's vertical speed, and
  // the standstill rule zeroes a speed below 0.5 cm/s, 25 cm/s per second in a piece of 0.02 s:
  // together they hold the body wherever the springs' excess force stays below that, up to
  // 275 / 64 cm (four springs of 16 per cm per unit mass) away from 75.5.
  const float reach =
      (car_phys_e::damper_rate + 0.5f / 0.02f) / (4.0f * car_phys_e::spring_force * 0.01f);
  for (const float drop : {10.0f, 35.0f, 80.0f}) {
    SCOPED_TRACE(testing::Message() << "dropped from " << drop << " cm above its rest");
    car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, resting_height + drop, 0.0f});
    t->hand_brake = 1.0f;
    run_trucks(350, 0.02);
    const float height = t->geometry->position().y;
    run_trucks(20, 0.02);
    EXPECT_NEAR(t->geometry->position().y, height, 0.05f) << "at rest";
    for (int i = 0; i < car_ray_count; ++i) EXPECT_NEAR(t->ray_lengths[i], 75.5f, reach);
    remove_truck(t);
  }
}

TEST_F(truck_world, in_the_air_only_the_standstill_rule_and_gravity_act) {
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, 900.0f, 0.0f});
  t->add_forces();
  ASSERT_EQ(t->wheels_on_ground, 0);
  for (float l : t->ray_lengths) EXPECT_FLOAT_EQ(l, car_phys_e::ray_free_length);
  EXPECT_FLOAT_EQ(t->body->force.y, 0.0f) << "no springs";

  struct case_t {
    const char* what;
    vec_t velocity;
    vec_t after;
  } cases[] = {
      {"flying", {300.0f, -50.0f, -900.0f}, {300.0f, -50.0f, -900.0f}},
      {"drifting slower than 0.5 cm/s", {0.3f, 0.0f, -0.3f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    body_state_t* s = t->motion();
    s->linear_velocity = c.velocity;
    s->angular_velocity = {0.5f, 0.4f, 0.3f};
    t->steering = 30.0f;
    t->brake = 1.0f;
    t->body->clear_forces();
    t->pre_step();
    EXPECT_FLOAT_EQ(s->linear_velocity.x, c.after.x);
    EXPECT_FLOAT_EQ(s->linear_velocity.y, c.after.y);
    EXPECT_FLOAT_EQ(s->linear_velocity.z, c.after.z);
    EXPECT_FLOAT_EQ(s->angular_velocity.x, 0.5f) << "no angular damping in the air";
    EXPECT_FLOAT_EQ(s->angular_velocity.y, 0.4f);
    // Gravity: 392.4 x mass down at each of the four force corners, no turn.
    EXPECT_NEAR(t->body->force.y, -4.0f * car_phys_e::corner_gravity * truck_mass, 1.0f);
    vec_t torque;
    t->body->get_total_torque(torque);
    EXPECT_NEAR(length(torque), 0.0f, 1.0f);
  }
}

TEST_F(truck_world, a_broken_corner_wheel_removes_every_spring_and_locks_the_wheels) {
  car_truck_e* t = add_resting_truck();
  struct case_t {
    int record;
    bool springs;
  } cases[] = {{-1, true}, {0, false}, {1, false}, {2, false}, {3, false}, {4, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "broken wheel record " << c.record);
    for (car_wheel_damage_t& w : t->wheel_damage) w.damage = 0.0f;
    t->wheels_locked = false;
    if (c.record >= 0) t->wheel_damage[c.record].damage = 1.0f;
    t->body->clear_forces();
    t->add_forces();
    EXPECT_EQ(t->wheels_on_ground, 4) << "the rays still find the ground";
    EXPECT_EQ(t->body->force.y > 0.0f, c.springs);
    EXPECT_EQ(t->wheels_locked, !c.springs);
  }
}

// A box 40 cm tall stands under the front left wheel, under the truck's body. A wheel stands on
// what is ground, the road and any other thing's box; the body of a vehicle is no ground, and the
// wheel's ray passes it to the road below (a wheel that took a wreck's roof for ground lifted the
// truck onto it and pushed its body half a metre into the wreck).
TEST_F(truck_world, a_wheel_stands_on_the_ground_and_on_things_but_never_on_a_vehicles_body) {
  struct case_t {
    const char* what;
    int32_t code;
    bool stands_on_it;
  } cases[] = {
      {"a thing", owner_code_default, true},
      {"a traffic car's wreck", 5, false},
      {"the hired truck", 0, false},
      {"a trailer", owner_code_vehicle, false},
      {"a traffic truck's trailer", owner_code_traffic_trailer, false},
      {"the player's truck", owner_code_player, false},
      {"a police car", owner_code_police, false},
  };
  car_truck_e* t = add_resting_truck();
  const vec_t wheel = t->to_world(t->contact_points[0]);
  const float road = wheel.y - 75.5f;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    obstacle_t box({60.0f, 40.0f, 60.0f}, 0.0f, {wheel.x, road + 20.0f, wheel.z},
                   quat_t::identity(), c.code);
    ASSERT_TRUE(world.physics.insert_geom(box.geo));
    t->body->clear_forces();
    t->add_forces();
    world.physics.remove_geom(box.geo);
    EXPECT_EQ(t->wheels_on_ground, 4);
    EXPECT_NEAR(t->ray_lengths[0], c.stands_on_it ? 35.5f : 75.5f, 0.5f);
    for (int i = 1; i < car_ray_count; ++i) EXPECT_NEAR(t->ray_lengths[i], 75.5f, 0.5f);
  }
}

TEST_F(truck_world, locked_wheels_stop_rolling_at_once) {
  car_truck_e* t = add_resting_truck();
  t->wheels_locked = true;
  t->motion()->linear_velocity = {0.0f, 0.0f, -400.0f};
  t->pre_step();
  EXPECT_NEAR(t->motion()->linear_velocity.z, 0.0f, 1e-3f);
}

TEST_F(truck_world, the_road_surface_sets_the_grip_and_tells_the_environment_once_per_change) {
  recording_environment_e& environment = add_environment();
  recording_economy_e& economy = add_economy();
  floor_ctrl_e& ctrl = add_floor_ctrl();
  ctrl.set_column(0, map_edge_road, 4);  // surface class 1
  ctrl.set_column(3, map_edge_road, 0);  // surface class 3
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, resting_height, 0.0f});
  t->player = true;

  t->add_forces();
  EXPECT_FLOAT_EQ(t->grip, 0.6f);
  EXPECT_EQ(t->road_item, 0);
  t->add_forces();  // the same road: nothing new
  EXPECT_EQ(environment.climates, std::vector<int>{1});

  t->set_pose(on_third_column + vec_t{0.0f, resting_height, 0.0f}, quat_t::identity());
  t->add_forces();
  EXPECT_FLOAT_EQ(t->grip, 1.0f);
  t->add_forces();
  EXPECT_EQ(environment.climates, (std::vector<int>{1, 3})) << "class 3 handed over once";
  EXPECT_EQ(economy.edges, (std::vector<int32_t>{-1, -1, -1, -1})) << "no loading dock";
}

TEST_F(truck_world, a_fork_with_a_shipper_under_the_players_truck_is_the_economys_player_edge) {
  add_environment();
  recording_economy_e& economy = add_economy();
  floor_ctrl_e& ctrl = add_floor_ctrl();
  ctrl.set_column(0, map_edge_fork, 0);
  ctrl.map.edges[0].fields[map_field_shipper] = 2;
  ctrl.set_column(3, map_edge_fork, 0);
  ctrl.map.edges[3].fields[map_field_shipper] = -1;
  car_truck_e* t = add_truck(on_road_column + vec_t{0.0f, resting_height, 0.0f});

  t->add_forces();
  EXPECT_TRUE(economy.edges.empty()) << "only the player's truck reports its dock edge";
  EXPECT_FLOAT_EQ(t->grip, 1.0f) << "a fork has no surface class: the grip stays";
  t->player = true;
  t->add_forces();
  t->set_pose(on_third_column + vec_t{0.0f, resting_height, 0.0f}, quat_t::identity());
  t->add_forces();
  EXPECT_EQ(economy.edges, (std::vector<int32_t>{0, -1}));
}

// A truck wedged in the ground (its box sunk in the floor, nose down, no ray finding ground to
// lift it by). Gravity and the drive fed its velocity while every sweep was blocked from the
// start: it stood still while its reported speed grew past 25 m/s, and such a truck at last
// popped through the ground. Then it could not move at all, whatever its driver did; now its
// springs lift it out of the floor (a move out of what a body overlaps where it starts is not
// blocked), never further in, and not thrown: it rocks back onto its wheels at walking speeds.
TEST_F(truck_world, a_wedged_truck_climbs_out_of_the_ground_and_is_not_thrown) {
  car_truck_e* t =
      add_truck(on_road_column + vec_t{0.0f, 60.0f, 0.0f}, about({1.0f, 0.0f, 0.0f}, -20.0f));
  const vec_t at = t->geometry->position();
  t->engine_state = engine_running;
  t->automatic_transmission = false;
  t->gear = 1;
  t->throttle = 1.0f;
  float fastest = 0.0f, lowest = at.y, highest = at.y;
  for (int frame = 0; frame < 60; ++frame) {
    run_trucks(1, 0.05);
    fastest = std::max(fastest, vec_len(t->motion()->linear_velocity) * 0.01f);
    lowest = std::min(lowest, t->geometry->position().y);
    highest = std::max(highest, t->geometry->position().y);
  }
  EXPECT_GE(lowest, at.y - 1.0f) << "it sank further in";
  EXPECT_GT(highest, resting_height) << "it came out";
  EXPECT_LT(highest, 2.0f * resting_height) << "thrown up";
  EXPECT_LT(fastest, 6.0f) << "m/s";
  EXPECT_GE(static_cast<int>(t->wheels_on_ground), 2) << "back on its wheels";
}

// The last piece asked a standing truck for 15 cm/s across both axes (0.2 cm in each) and its
// position stayed as it was. Near the origin that is a body held by its contacts, and the velocity
// goes; 50 km out each part of the move is less than half the spacing of the floats there (0.5 cm),
// so the position could not show it: the truck keeps its speed and moves once it is enough (a
// truck setting off there after a stop stood on the spot for minutes, its start zeroed each piece).
TEST_F(truck_world, a_start_too_short_for_the_position_far_out_is_not_taken_for_a_wedged_truck) {
  struct place_t {
    const char* name;
    vec_t floor;
    bool kept;
  };
  const place_t places[] = {{"near the origin", {0.0f, 0.0f, 0.0f}, false},
                            {"50 km out", {5000000.0f, 0.0f, -5111000.0f}, true}};
  for (const place_t& place : places) {
    SCOPED_TRACE(place.name);
    world.physics.remove_geom(&floor);
    floor.set_position(place.floor);
    ASSERT_TRUE(world.physics.insert_geom(&floor));
    car_truck_e* t = add_resting_truck(place.floor + on_road_column);
    ASSERT_EQ(t->wheels_on_ground, 4);
    const vec_t start{10.0f, 0.0f, -11.0f};
    t->piece_step = t->physics()->step_count() - 1;
    t->piece_position = t->motion()->position;
    t->piece_velocity = start;
    t->piece_dt = 0.02f;
    t->motion()->linear_velocity = start;
    t->throttle = 1.0f;  // the drive holds it above the standstill speed
    t->pre_step();
    const float kept = vec_len(t->motion()->linear_velocity);
    if (place.kept)
      EXPECT_GT(kept, 10.0f) << "cm/s";
    else
      EXPECT_LT(kept, 1.0f) << "cm/s";
    remove_truck(t);
  }
}

TEST_F(truck_world, braking_a_slowly_rolling_truck_stops_it_without_reversing) {
  car_truck_e* t = add_resting_truck();
  for (const float speed : {-30.0f, 30.0f}) {
    SCOPED_TRACE(speed < 0.0f ? "rolling forward" : "rolling backward");
    t->motion()->linear_velocity = {0.0f, 0.0f, speed};
    t->brake = 1.0f;
    for (int piece = 0; piece < 5; ++piece) {
      t->pre_step();
      const float vz = t->motion()->linear_velocity.z;
      EXPECT_LE(vz * speed, 1e-3f * std::fabs(speed)) << "piece " << piece << ": not reversed";
    }
    EXPECT_NEAR(t->motion()->linear_velocity.z, 0.0f, 1e-3f);
  }
}

TEST_F(truck_world, the_players_truck_in_reverse_gear_steers_with_ten_times_the_limit) {
  car_truck_e* t = add_resting_truck();
  for (float& k : t->skid_factors) k = 0.0f;  // no side grip: only the steering impulse turns
  t->steering = 30.0f;
  struct case_t {
    bool player;
    int32_t gear;
    float limit;  // of the impulse per piece
  } cases[] = {{true, 1, 2e6f * 0.02f}, {true, 0, 2e7f * 0.02f}, {false, 1, 6e8f * 0.02f}};
  const float speed = 10000.0f;
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.player ? "player" : "other") << " in gear " << c.gear);
    t->player = c.player;
    t->gear = c.gear;
    t->forward_axis = {0.0f, 0.0f, -1.0f};
    t->wheel_heading = {-std::sin(0.5235988f), 0.0f, -std::cos(0.5235988f)};
    const vec_t before{0.0f, 0.0f, -speed};
    t->motion()->linear_velocity = before;
    t->pre_step();  // a piece of 0.02 s, the last the physics stepped
    vec_t turned = t->motion()->linear_velocity - before;
    turned.y = 0.0f;  // the vertical damper's share
    // J = min(|v| m dt, limit) along (heading - u), |heading - u| = 2 sin 15 degrees.
    const float impulse = std::min(speed * truck_mass * 0.02f, c.limit);
    EXPECT_NEAR(length(turned), impulse * 2.0f * std::sin(0.2617994f) / truck_mass, 0.01f);
  }
}

}  // namespace
}  // namespace vehicle_test
