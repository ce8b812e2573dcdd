// The police car ("actors.ai") on the vehicle tests' floor with a player's truck in the avatar
// slot: the speed trap's 65 mph limit, reach and direction check, the radar period, the pursuit
// that sets off once the truck drives away, the start on the player's trail, the steering, the
// stop with its ticket (and no give-up in the same step), the give-up, the jump to a trail point
// left too long, the dismissal a frame after the request, and the beacon lamps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/player_world.h"
#include "vehicles/traffic/car_police.h"

namespace vehicle_test {
namespace {

constexpr float mph_per_ms = 0.0006213711f * 3600.0f;

// The traffic: counts the offences cleared.
class clearing_traffic_e : public quiet_traffic_e {
 public:
  void clear_offence() override { ++clears; }
  int clears = 0;
};

class police_world : public player_world {
 protected:
  void SetUp() override {
    player_world::SetUp();
    traffic = &add_neighbour<clearing_traffic_e>(bridge_slot_t::traffic);
    add_environment();
    truck = add_player(on_road_column + vec_t{0.0f, resting_height, 0.0f});
    move_front_wheels(*truck);
    bridge->set_avatar(truck->item);
  }
  void TearDown() override {
    TearDownPolice();
    bridge->set_avatar(nullptr);
    player_world::TearDown();
  }
  void TearDownPolice() {
    if (!police) return;
    if (bridge->police == police->item) {
      eng::ci_dec_refs(bridge->police);
      bridge->police = nullptr;
    }
    free_truck(police);
    police = nullptr;
  }
  // The test chassis has its front axle at the origin; a front point needs it ahead.
  static void move_front_wheels(car_truck_e& t) {
    t.wheel_points[0].z = -300.0f;
    t.wheel_points[1].z = -300.0f;
  }
  // A police car assembled as the build would make it, in the bridge's police slot.
  car_police_e* add_police(const vec_t& at, const quat_t& orientation = quat_t::identity()) {
    police = new car_police_e;
    session_util::item_for(police);
    police->process = &world;
    assemble_truck(*police);
    move_front_wheels(*police);
    for (int level : {-10, 0}) EXPECT_EQ(police->init(level), 0);
    police->build_collision_geometry(0);
    police->set_pose(at, orientation);
    bridge->police = police->item;
    eng::ci_inc_refs(police->item);
    return police;
  }
  // The player's truck at a point (body height kept) with a speed, facing -z.
  void put_truck(const vec_t& at, float mph = 0.0f) {
    truck->set_pose(at, quat_t::identity());
    float ms = mph / mph_per_ms;
    while (ms * mph_per_ms > mph) ms = std::nextafter(ms, 0.0f);
    truck->speed_ms = ms;
  }
  vec_t truck_at() const { return truck->geometry->position(); }
  vec_t police_at() const { return police->geometry->position(); }
  // Every trail point of the truck along -z from the truck, 3500 cm apart, the newest nearest.
  void lay_trail(int32_t newest) {
    truck->trail_newest = newest;
    for (int32_t k = 0; k < truck_trail_points; ++k) {
      const int32_t i = (newest - k + truck_trail_points) % truck_trail_points;
      truck->trail_positions[i] = truck_at() + vec_t{0.0f, 0.0f, 3500.0f * static_cast<float>(k)};
      truck->trail_orientations[i] = quat_t::identity();
    }
  }

  clearing_traffic_e* traffic = nullptr;
  car_player_e* truck = nullptr;
  car_police_e* police = nullptr;
};

// A speed trap 80 m ahead records speeding above 65 mph within 100 m; with the direction check
// only while the truck heads the same way as the car.
TEST_F(police_world, the_speed_trap_records_above_65_mph_within_100_m_and_its_heading) {
  struct trap_case_t {
    const char* name;
    float mph;
    float gap;         // cm between the truck and the car when the truck passes
    bool check;        // the direction check
    float police_yaw;  // degrees: 0 the same way as the truck, 180 head-on
    bool recorded;
  };
  const trap_case_t cases[] = {
      {"exactly 65 mph", 65.0f, 5000.0f, false, 0.0f, false},
      {"65.1 mph", 65.1f, 5000.0f, false, 0.0f, true},
      {"65.1 mph beyond 100 m", 65.1f, 10050.0f, false, 0.0f, false},
      {"head-on with the check", 80.0f, 5000.0f, true, 180.0f, false},
      {"head-on without the check", 80.0f, 5000.0f, false, 180.0f, true},
      {"the same way with the check", 80.0f, 5000.0f, true, 0.0f, true},
  };
  const vec_t start = truck_at();
  for (const trap_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    put_truck(start);
    add_police(start + vec_t{0.0f, 0.0f, -12000.0f}, about({0.0f, 1.0f, 0.0f}, c.police_yaw));
    police->place(police_at(), about({0.0f, 1.0f, 0.0f}, c.police_yaw), c.check);
    EXPECT_EQ(police->owner.code, owner_code_police);
    EXPECT_FLOAT_EQ(police->brake, 1.0f);
    put_truck(police_at() + vec_t{0.0f, 0.0f, c.gap}, c.mph);
    police->handler();
    EXPECT_EQ(police->offence_pending, c.recorded);
    if (c.recorded) {
      EXPECT_EQ(police->pending_code, offence_speeding);
      EXPECT_EQ(police->ticket_amount, -1);
    }
    EXPECT_FALSE(police->pursuit);
    TearDownPolice();
  }
}

// The radar detector's period by the squared distance: d² / 2.25e8 within 0.4..5, 0 from 300 m.
TEST_F(police_world, the_radar_period_follows_the_squared_distance) {
  const struct {
    float gap;
    float period;
  } cases[] = {{1000.0f, 0.4f},
               {20000.0f, 4e8f / 2.25e8f},
               {29990.0f, 29990.0f * 29990.0f / 2.25e8f},
               {30000.0f, 0.0f}};
  add_police(truck_at() + vec_t{0.0f, 0.0f, -40000.0f});
  police->place(police_at(), quat_t::identity(), false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    put_truck(police_at() + vec_t{0.0f, 0.0f, c.gap});
    police->handler();
    EXPECT_NEAR(truck->radar_period, c.period, 1e-4f);
  }
  // Driving away beyond 1.1 times the placement gap removes the trap and silences the detector.
  put_truck(police_at() + vec_t{0.0f, 0.0f, 42000.0f});
  police->handler();
  EXPECT_TRUE(police->removed);
  EXPECT_EQ(bridge->police, nullptr);
  EXPECT_FLOAT_EQ(truck->radar_period, 0.0f);
}

// A recorded trap sets off only after the truck moved away in the last frame and is beyond
// 2500 cm; it starts at the trail point nearest to it and keeps its placement gap.
TEST_F(police_world, the_trap_sets_off_once_the_truck_recedes_beyond_2500_cm) {
  add_police(truck_at() + vec_t{0.0f, 0.0f, -8000.0f});
  police->place(police_at(), quat_t::identity(), false);
  const float placed_gap = police->start_gap;
  put_truck(police_at() + vec_t{0.0f, 0.0f, 1500.0f}, 70.0f);
  lay_trail(4);
  police->handler();
  ASSERT_TRUE(police->offence_pending);
  // Moving away within 2500 cm, coming closer, then beyond 2500 cm: each frame's measure counts
  // in the next frame.
  for (const float gap : {2000.0f, 2400.0f, 2300.0f, 3000.0f}) {
    put_truck(police_at() + vec_t{0.0f, 0.0f, gap}, 10.0f);
    police->handler();
    EXPECT_FALSE(police->pursuit) << gap;
  }
  put_truck(police_at() + vec_t{0.0f, 0.0f, 2900.0f}, 10.0f);
  police->handler();
  EXPECT_TRUE(police->pursuit);
  EXPECT_FALSE(police->placed);
  EXPECT_FALSE(police->offence_pending);
  EXPECT_EQ(police->ticket_code, offence_speeding);
  EXPECT_EQ(police->target_point, 4) << "the newest point lies at the truck, nearest to the car";
  EXPECT_FLOAT_EQ(police->start_gap, placed_gap);
  EXPECT_EQ(police->light_flags & (car_light_left | car_light_right),
            car_light_left | car_light_right);
}

// A car called for an offence starts at trail point (newest + 3) mod 15 and drives to the next.
TEST_F(police_world, a_called_car_starts_three_points_after_the_newest) {
  const struct {
    int32_t newest, start, target;
  } cases[] = {{5, 8, 9}, {11, 14, 0}, {13, 1, 2}, {14, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newest);
    add_police(truck_at() + vec_t{0.0f, 0.0f, -9000.0f});
    lay_trail(c.newest);
    police->begin_pursuit(offence_wrong_side, -1, false, 500);
    EXPECT_LT(vec_dist_sq(police_at(), truck->trail_positions[c.start]), 1.0f);
    EXPECT_EQ(police->target_point, c.target);
    EXPECT_EQ(police->ticket_amount, 500);
    EXPECT_NEAR(police->start_gap, vec_dist_sq(police_at(), truck_at()), 10.0f);
    TearDownPolice();
  }
}

// A trail point where another vehicle stands is passed over: set down there, the two cars would
// be thrown apart. The car starts at the next newer free point; the 10 s jump waits while its
// target point is taken.
TEST_F(police_world, a_called_car_keeps_off_trail_points_where_a_vehicle_stands) {
  lay_trail(5);
  car_truck_e* parked = add_truck(truck->trail_positions[8]);
  add_police(truck_at() + vec_t{0.0f, 0.0f, -9000.0f});
  police->begin_pursuit(offence_wrong_side, -1, false, -1);
  EXPECT_LT(vec_dist_sq(police_at(), truck->trail_positions[9]), 1.0f) << "point 8 is taken";
  EXPECT_EQ(police->target_point, 10);

  // Late for its target point 10, where the parked truck now stands: no jump until it leaves.
  parked->set_pose(truck->trail_positions[10], quat_t::identity());
  const vec_t away = truck_at() + vec_t{0.0f, 0.0f, 15000.0f};
  for (int frame = 0; frame < 600; ++frame) {
    police->set_pose(away, quat_t::identity());
    police->handler();
  }
  EXPECT_LT(vec_dist_sq(police_at(), away), 1e4f) << "no jump onto the parked truck";
  remove_truck(parked);
  police->set_pose(away, quat_t::identity());
  police->handler();
  EXPECT_LT(vec_dist_sq(police_at(), truck->trail_positions[10]), 1e4f);
}

// The steering turns toward the target, never beyond 30 degrees.
TEST_F(police_world, the_steering_turns_toward_the_target_within_30_degrees) {
  add_police(truck_at() + vec_t{0.0f, 0.0f, -9000.0f});
  const struct {
    vec_t direction;
    float steering;
  } cases[] = {{{0.0f, 0.0f, -1.0f}, 0.0f},
               {vec_normalise({-0.2f, 0.0f, -1.0f}), 11.309932f},
               {vec_normalise({0.2f, 0.0f, -1.0f}), -11.309932f},
               {{-1.0f, 0.0f, 0.0f}, 30.0f},
               {{1.0f, 0.0f, 0.0f}, -30.0f},
               {{0.0f, 0.0f, 1.0f}, -30.0f}};
  for (const auto& c : cases) EXPECT_NEAR(police->steering_toward(c.direction), c.steering, 1e-3f);
}

// Within 2500 cm the car stops the truck: brake 2, the traffic's offence cleared and the ticket
// open; a start gap that would give up does not remove it in the same step.
TEST_F(police_world, the_stop_opens_the_ticket_and_is_not_given_up_in_the_same_step) {
  lay_trail(0);
  add_police(truck_at() + vec_t{0.0f, 0.0f, 2000.0f});
  police->begin_pursuit(offence_hit_traffic, 0, true, -1);
  police->start_gap = 0.0f;  // any distance is beyond the give-up
  police->handler();
  EXPECT_FALSE(police->pursuit);
  EXPECT_FALSE(police->removed);
  EXPECT_FLOAT_EQ(police->brake, 2.0f);
  EXPECT_FLOAT_EQ(police->throttle, 0.0f);
  EXPECT_EQ(traffic->clears, 1);
  EXPECT_TRUE(truck->is_ticket_hold());
  EXPECT_EQ(bridge->police, police->item);

  // The hold's end asks for the dismissal; the car goes in its next frame.
  police->request_dismiss();
  EXPECT_FALSE(police->removed);
  police->handler();
  EXPECT_TRUE(police->removed);
  EXPECT_EQ(bridge->police, nullptr);
  police->handler();  // nothing more
}

// Beyond √5 times the start distance the pursuit is given up with a page and the car goes.
TEST_F(police_world, a_pursuit_falling_behind_sqrt5_times_its_start_is_given_up) {
  lay_trail(0);
  add_police(truck_at() + vec_t{0.0f, 0.0f, 6000.0f});
  police->begin_pursuit(offence_wrong_side, 0, false, -1);
  const float gap = std::sqrt(police->start_gap);
  put_truck(truck_at() + vec_t{0.0f, 0.0f, -(2.2f * gap - gap)});
  police->handler();
  EXPECT_FALSE(police->removed) << "2.2 times";
  put_truck(truck_at() + vec_t{0.0f, 0.0f, -0.1f * gap});
  police->handler();
  EXPECT_TRUE(police->removed) << "2.3 times";
  EXPECT_EQ(traffic->clears, 1);
  EXPECT_FALSE(truck->is_ticket_hold());
  EXPECT_EQ(bridge->police, nullptr);
}

// A car that has not reached its trail point for more than 10 s with the truck beyond 100 m
// jumps onto that point.
TEST_F(police_world, a_car_late_for_10_s_jumps_to_its_trail_point) {
  lay_trail(3);
  add_police(truck_at() + vec_t{0.0f, 0.0f, 15000.0f});
  police->begin_pursuit(offence_wrong_side, 0, false, -1);
  ASSERT_EQ(police->target_point, 0);
  const vec_t point = truck->trail_positions[0];
  for (int frame = 0; frame < 499; ++frame) {
    police->set_pose(truck_at() + vec_t{0.0f, 0.0f, 15000.0f}, quat_t::identity());
    police->handler();
  }
  EXPECT_GT(vec_dist_sq(police_at(), point), 1e6f) << "9.98 s";
  police->set_pose(truck_at() + vec_t{0.0f, 0.0f, 15000.0f}, quat_t::identity());
  police->handler();
  police->handler();
  EXPECT_LT(vec_dist_sq(police_at(), point), 1e4f);
  EXPECT_TRUE(police->pursuit);
}

// The beacons turn 360 degrees a second; the lamps of each beacon stand 50 degrees apart, the even
// ones 10 % faster, the left beacon's the other way round.
TEST_F(police_world, the_beacon_lamps_turn_with_the_beacon_angle) {
  add_police(truck_at() + vec_t{0.0f, 0.0f, -9000.0f});
  police->left_beacon_position = car_police_e::left_beacon;
  police->right_beacon_position = car_police_e::right_beacon;
  for (int position : {car_police_e::left_beacon, car_police_e::right_beacon}) {
    auto* record = new car_model_record_t;
    record->light = new car_light_t;
    record->light->set_count(3);
    record->light->has_direction = {1, 1, 1};
    police->models[position] = record;
  }
  police->model_count = 8;
  police->beacon_angle = 350.0f;
  police->update_beacon(0.05f);  // 350 + 18 wraps to 8
  EXPECT_NEAR(police->beacon_angle, 8.0f, 1e-3f);
  const auto direction = [](float degrees) {
    const float a = degrees * 0.017453292f;
    return vec_t{std::sin(a), 0.0f, std::cos(a)};
  };
  const float right[3] = {8.8f, 58.0f, 108.8f};
  const float left[3] = {8.8f, -42.0f, 8.8f - 100.0f};
  for (int j = 0; j < 3; ++j) {
    EXPECT_VEC_NEAR(police->models[car_police_e::right_beacon]->light->directions[j],
                    direction(right[j]), 1e-4f);
    EXPECT_VEC_NEAR(police->models[car_police_e::left_beacon]->light->directions[j],
                    direction(left[j]), 1e-4f);
  }
}

}  // namespace
}  // namespace vehicle_test
