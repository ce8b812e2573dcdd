// A truck assembled in code in a tavenor session without the player's truck: put at the map's
// start it lands on road 0 and rests on its springs; with the engine running in gear 1 at full
// throttle it drives north along the road, on its surface, at the frame times of the game.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame/services/neighbour.h"
#include "vehicles/tests/truck_world.h"
#include "vehicles/tests/vehicle_session.h"

namespace vehicle_test {
namespace {

class truck_on_road : public vehicle_session {
 protected:
  truck_on_road() { map_command = "map tavenor nocar"; }

  car_truck_e* place_truck() {
    auto* t = new car_truck_e;
    session_util::item_for(t);
    t->process = world;
    assemble_truck(*t);
    t->init(-10);
    t->init(0);
    t->build_collision_geometry(0);
    t->move_to_start();
    return t;
  }
  // Frames of the session with the truck's handler after each, as the world process runs it.
  void run_truck(car_truck_e& t, int frames, double dt) {
    h.frame_time(dt);
    for (int i = 0; i < frames; ++i) {
      h.run_frames(1);
      t.handler();
    }
  }
  float ground_below(const vec_t& p) {
    vec_t ground{};
    EXPECT_TRUE(ctrl->get_ground_point(p + vec_t{0.0f, 200.0f, 0.0f}, ground)) << "no road below";
    return ground.y;
  }
};

TEST_F(truck_on_road, a_truck_at_the_start_lands_on_road_0_and_drives_north_along_it) {
  for (const double dt : {0.02, 0.05}) {
    SCOPED_TRACE(testing::Message() << "frames of " << dt << " s");
    if (dt != 0.02) {
      ASSERT_NO_FATAL_FAILURE(open(map_command));
    }
    car_truck_e* t = place_truck();
    const vec_t start = t->geometry->position();
    EXPECT_NEAR(start.x, 175.0f, 1.0f) << "the map's start, in the right-hand lane";
    EXPECT_NEAR(start.z, -500.0f, 1.0f);

    // Resting on its springs on the road.
    t->hand_brake = 1.0f;
    run_truck(*t, static_cast<int>(3.0 / dt), dt);
    EXPECT_EQ(t->wheels_on_ground, 4);
    EXPECT_EQ(t->road_item, 0);
    // Within the reach of the damper and the standstill rule (wheel_contact_test.cpp).
    for (int i = 0; i < car_ray_count; ++i) EXPECT_NEAR(t->ray_lengths[i], 75.5f, 4.5f) << i;
    const float rest = t->geometry->position().y - ground_below(t->geometry->position());
    EXPECT_NEAR(rest, resting_height, 4.5f);

    // Engine on, gear 1, full throttle for 10 s.
    t->hand_brake = 0.0f;
    t->engine_state = engine_running;
    t->automatic_transmission = false;
    t->gear = 1;
    t->throttle = 1.0f;
    const int frames = static_cast<int>(10.0 / dt);
    for (int frame = 0; frame < frames; ++frame) {
      run_truck(*t, 1, dt);
      const vec_t p = t->geometry->position();
      ASSERT_EQ(t->wheels_on_ground, 4) << "frame " << frame;
      ASSERT_EQ(t->road_item, 0) << "frame " << frame << ": off road 0 at " << p.x << ", " << p.z;
      const float height = p.y - ground_below(p);
      ASSERT_GT(height, resting_height - 30.0f) << "frame " << frame << ": sinking";
      ASSERT_LT(height, resting_height + 30.0f) << "frame " << frame << ": lifting off";
      for (float l : t->ray_lengths) ASSERT_GT(l, car_phys_e::lift_below) << "frame " << frame;
    }
    const vec_t end = t->geometry->position();
    EXPECT_LT(end.z, start.z - 4000.0f) << "north, more than 40 m";
    EXPECT_NEAR(end.x, start.x, 100.0f) << "straight on";
    EXPECT_GT(t->speed_ms, 5.0f);
    free_truck(t);
  }
}

// Each frame's drive and drag forces act in every physics piece of the frame: at full throttle
// with the automatic gearbox the truck gathers the same speed at frame times of 0.02 and 0.05 s,
// up road 0 into the fork: at the traction's limit of 2.45 m/s^2 in its first gears.
TEST_F(truck_on_road, the_drive_gives_the_same_speeds_at_frame_times_of_0_02_and_0_05_s) {
  const double frame_times[2] = {0.02, 0.05};
  float after_2_s[2] = {}, after_10_s[2] = {};
  for (int k = 0; k < 2; ++k) {
    const double dt = frame_times[k];
    SCOPED_TRACE(testing::Message() << "frames of " << dt << " s");
    if (k > 0) {
      ASSERT_NO_FATAL_FAILURE(open(map_command));
    }
    car_truck_e* t = place_truck();
    t->hand_brake = 1.0f;
    run_truck(*t, static_cast<int>(3.0 / dt + 0.5), dt);
    t->hand_brake = 0.0f;
    t->engine_state = engine_running;
    t->throttle = 1.0f;
    run_truck(*t, static_cast<int>(2.0 / dt + 0.5), dt);
    after_2_s[k] = t->speed_ms;
    run_truck(*t, static_cast<int>(8.0 / dt + 0.5), dt);
    after_10_s[k] = t->speed_ms;
    const vec_t p = t->geometry->position();
    EXPECT_LT(p.z, -10000.0f) << "into the fork";
    EXPECT_NEAR(p.x, 175.0f, 100.0f) << "straight on in its lane";
    free_truck(t);
  }
  EXPECT_GT(after_2_s[0], 4.0f);
  EXPECT_GT(after_10_s[0], 15.0f);
  EXPECT_NEAR(after_2_s[1], after_2_s[0], 0.05f * after_2_s[0]) << "after 2 s";
  EXPECT_NEAR(after_10_s[1], after_10_s[0], 0.05f * after_10_s[0]) << "after 10 s";
}

TEST_F(truck_on_road, init_reads_the_skid_materials_and_spawns_five_smoke_emitters) {
  h.write_data("/defs/materials/materials.def",
               "material_skid {\n  m0 = 2\n  m2 = -3\n  m4 = 0\n}\n");
  const char smoke[] = "block { entity \"particle.car_smoke\" { } }\n";
  for (const char* script : {"/scripts/game/car_smoke.esc", "/scripts/game/car_smoke_white.esc",
                             "/scripts/game/ai_car_smoke.esc"})
    h.write_data(script, smoke);
  host::log_clear();
  car_truck_e* t = place_truck();
  // m1 and m3 are missing: their grounds keep 1.0; -3 is no factor: logged, 1.0 kept.
  const float expected[car_ground_material_count] = {2.0f, 1.0f, 1.0f, 1.0f, 0.0f};
  for (int i = 0; i < car_ground_material_count; ++i)
    EXPECT_FLOAT_EQ(t->skid_factors[i], expected[i]) << "m" << i;
  int warned = 0;
  for (const auto& line : host::log_lines())
    warned += line.text.find("m2 = -3") != std::string::npos;
  EXPECT_EQ(warned, 1);
  for (int i = 0; i < car_smoke_count; ++i) EXPECT_NE(t->smoke[i], nullptr) << "emitter " << i;

  // The white smoke follows the first rear wheel and the one half-way back.
  t->white_smoke = true;
  h.run_frames(1);
  t->handler();
  auto* white = neighbour_as<object_e>(static_cast<entity_t*>(t->smoke[car_smoke_white]->object));
  ASSERT_NE(white, nullptr);
  const vec_t wheel = t->to_world(t->wheel_points[2]);
  EXPECT_NEAR(white->placement.current_position.x, wheel.x, 1e-2f);
  EXPECT_NEAR(white->placement.current_position.z, wheel.z, 1e-2f);
  free_truck(t);
}

}  // namespace
}  // namespace vehicle_test
