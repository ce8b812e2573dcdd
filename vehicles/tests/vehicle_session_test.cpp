// The vehicles in a tavenor session: a vehicle runs on the road geometry of the real game
// controller, repeatably for a seed, and the stand-ins of the vehicles' neighbours answer there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/services/economy.h"
#include "frame/services/environment.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/tests/vehicle_world.h"

namespace vehicle_test {
namespace {

int log_count(const std::string& text) {
  int n = 0;
  for (const auto& line : host::log_lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

struct run_result_t {
  vec_t position;
  quat_t orientation;
  int impacts;
  uint64_t draws;
  uint64_t random_state;
  int stand_in_lines;
};

class road_run : public vehicle_session {
 protected:
  // A box vehicle dropped onto tavenor's road and run for 60 frames, telling the economy its
  // damage as the vehicles do.
  run_result_t drive() {
    host::log_clear();
    box_vehicle_e* v = make_box_vehicle(*world, {200.0f, 100.0f, 400.0f}, 1000.0f,
                                        tavenor_road_point + vec_t{0.0f, 100.0f, 0.0f},
                                        about({0.0f, 1.0f, 0.0f}, 20.0f));
    v->phys_listener_t::flags = phys_listener_t::flag_pre_step;
    v->gravity = true;
    auto* economy = slot_as<economy_vehicle_services_t>(bridge->economy);
    EXPECT_NE(economy, nullptr);
    for (int i = 0; i < 3; ++i) {
      run(20);
      if (economy) economy->show_damage(0.1f * static_cast<float>(i));
    }
    const run_result_t out{v->geometry->position(), v->geometry->orientation(),
                           v->impact_count,         host::random_draws(),
                           host::random_state(),    log_count("<economy> not built: show_damage")};
    free_box_vehicle(*world, v);
    return out;
  }
};

TEST_F(road_run, a_vehicle_on_the_road_runs_the_same_for_the_same_seed) {
  const run_result_t first = drive();
  EXPECT_GT(first.impacts, 0) << "it landed on the road";
  vec_t ground{};
  ASSERT_TRUE(ctrl->get_ground_point(tavenor_road_point, ground));
  EXPECT_NEAR(first.position.y, ground.y + 50.0f, 5.0f) << "it rests on the road on its contacts";
  EXPECT_EQ(first.stand_in_lines, 0) << "the economy is no stand-in";

  // The same seed and a new session of the same map give the same run.
  h.seed(seed);
  ASSERT_NO_FATAL_FAILURE(open("map tavenor"));
  const run_result_t second = drive();
  EXPECT_EQ(std::memcmp(&first.position, &second.position, sizeof first.position), 0);
  EXPECT_EQ(std::memcmp(&first.orientation, &second.orientation, sizeof first.orientation), 0);
  EXPECT_EQ(first.impacts, second.impacts);
  EXPECT_EQ(first.draws, second.draws);
  EXPECT_EQ(first.random_state, second.random_state);
  EXPECT_EQ(second.stand_in_lines, 0);
}

// The session's environment tells night from the sky colour of the data tree's sun table: dark
// from the evening to the morning, bright over the day.
TEST_F(vehicle_session, the_environment_tells_night_by_the_time_of_day) {
  auto* environment = slot_as<environment_vehicle_services_t>(bridge->environment);
  ASSERT_NE(environment, nullptr);
  struct case_t {
    int hour;
    bool night;
  } cases[] = {{8, false}, {13, false}, {16, false}, {21, true}, {0, true}, {4, true}};
  for (const case_t& c : cases) {
    ASSERT_EQ(h.exec("g_set_time " + std::to_string(c.hour)), 1);
    EXPECT_EQ(environment->is_night(), c.night) << c.hour;
    EXPECT_FLOAT_EQ(ctrl->clock().get(), static_cast<float>(c.hour * 3600)) << c.hour;
  }
}

}  // namespace
}  // namespace vehicle_test
