// The player's truck glancing off a lorry of the traffic in a tavenor session: the truck at
// 50 km/h passes a lorry that stands in its way with their sides overlapping by a few tens of
// centimetres. A glancing blow deflects the truck: it slows and turns by what the contact gives,
// and drives on; it is not stopped dead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"

namespace vehicle_test {
namespace {

constexpr float frame_dt = 0.02f;
constexpr float truck_speed = 1389.0f;      // cm/s: 50 km/h
constexpr float lorry_half_width = 120.0f;  // the traffic's lorry type (traffic_driver_type)
constexpr int glance_time = 25;  // frames after the first touch that the speed is watched
constexpr float truck_half_width = 125.0f;  // the "basic" make's base (its bb0 and bb1 bones)

class truck_glance : public vehicle_session, public testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    seed = GetParam();
    vehicle_session::SetUp();
    run(200);  // past the start-up hold
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    t = slot_as<traffic_e>(bridge->traffic);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->core(), nullptr);
    ASSERT_GT(t->core()->type_count(), traffic_driver_type);
  }

  // A lorry of the traffic standing in the forward lane of road 2, half way along; its slot.
  int32_t stand_lorry() {
    traffic_core_t& core = *t->core();
    constexpr int32_t edge = 2;
    const int32_t road = core.find_road(ctrl->map.edges[edge].road_number);
    EXPECT_GE(road, 0);
    EXPECT_GT(core.free_top, 0);
    if (road < 0 || core.free_top <= 0) return -1;
    const int32_t slot = core.free_stack[--core.free_top];
    core.active[core.active_count++] = slot;
    traffic_car_t& car = core.cars[slot];
    car.type = traffic_driver_type;
    EXPECT_TRUE(ctrl->place_car(car, edge, true, 0.5f, 0.0f, 1.0f, -1));
    car.road_index = car.spawn_road = road;
    car.driver_state = 1;
    ++core.roads[road].car_count;
    EXPECT_TRUE(core.insert_car(edge, road, slot, 1, true));
    return slot;
  }

  car_player_e* truck = nullptr;
  traffic_e* t = nullptr;
};

struct glance_case_t {
  const char* what;
  float side;     // +1: the lorry passes on the truck's left, -1 on its right
  float overlap;  // cm the sides overlap across the truck's way
};

// The truck comes on along the lorry's heading from 9 m behind it, coasting, and runs along its
// side. The speed lost in any two frames stays below 50 m/s2 (a blocked move cut it from 50 to
// 5 km/h within two frames, about 300 m/s2, and the truck stood), the truck turns at no more than
// 60 degrees a second, and half a second after the first touch it still has half the speed it
// touched with.
TEST_P(truck_glance, a_glancing_blow_off_a_standing_lorry_deflects_the_truck) {
  const glance_case_t cases[] = {
      {"lorry on the left, 30 cm over", 1.0f, 30.0f},
      {"lorry on the left, 60 cm over", 1.0f, 60.0f},
      {"lorry on the right, 40 cm over", -1.0f, 40.0f},
  };
  traffic_core_t& core = *t->core();
  for (const glance_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t slot = stand_lorry();
    ASSERT_GE(slot, 0);
    traffic_car_t& lorry = core.cars[slot];
    const vec_t dir = vec_normalise(vec_t{lorry.direction.x, 0.0f, lorry.direction.z});
    const vec_t left{dir.z, 0.0f, -dir.x};
    quat_t heading;
    heading.set_cartes(dir);
    const float across = truck_half_width + lorry_half_width - c.overlap;
    const vec_t start = lorry.position - dir * 900.0f - left * (c.side * across);
    truck->set_pose(start + vec_t{0.0f, 120.0f, 0.0f}, heading);
    truck->motion()->linear_velocity = dir * truck_speed;
    truck->motion()->angular_velocity = {0.0f, 0.0f, 0.0f};
    float before[2] = {truck_speed, truck_speed};
    float worst_drop = 0.0f, worst_turn = 0.0f, at_touch = 0.0f, slowest = truck_speed;
    int touched_at = -1;
    for (int n = 0; n < 100; ++n) {
      lorry.speed = 0.0f;
      run(1, frame_dt);
      const body_state_t* m = truck->motion();
      const float speed = vec_len(vec_t{m->linear_velocity.x, 0.0f, m->linear_velocity.z});
      worst_drop = std::max(worst_drop, (before[0] - speed) / 100.0f / (2.0f * frame_dt));
      before[0] = before[1];
      before[1] = speed;
      if (touched_at < 0 && (lorry.flags & traffic_car_wreck)) {
        touched_at = n;
        at_touch = before[0];
      }
      if (touched_at >= 0) {
        worst_turn = std::max(worst_turn, std::fabs(m->angular_velocity.y) * 57.29578f);
        if (n - touched_at <= glance_time) slowest = std::min(slowest, speed);
      }
    }
    if (std::getenv("VK_GLANCE_FIGURES"))
      std::printf("%s, seed %u: %.1f m/s2, %.1f deg/s, %.1f m/s at the touch, %.1f after\n", c.what,
                  seed, worst_drop, worst_turn, at_touch / 100.0f, slowest / 100.0f);
    EXPECT_GE(touched_at, 0) << "the truck did not touch the lorry";
    EXPECT_LT(worst_drop, 50.0f) << "m/s2 over two frames";
    EXPECT_LT(worst_turn, 60.0f) << "degrees a second";
    EXPECT_GT(slowest, 0.5f * at_touch) << "cm/s, " << at_touch << " at the touch";
    core.take_out_of_play(slot);
  }
}

INSTANTIATE_TEST_SUITE_P(sessions, truck_glance, testing::Values(3u, 7u, 11u));

}  // namespace
}  // namespace vehicle_test
