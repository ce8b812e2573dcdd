// The traffic's bodies and wrecks as the step schedules them, and the motor voices: which cars
// have bodies by camera distance, what a wreck does, when it sleeps and leaves, and how the nine
// voices are shared by motor kind.
#include <gtest/gtest.h>

#include <vector>

#include "vehicles/tests/traffic_map.h"

namespace traffic_test {
namespace {

// The tests place cars straight into the slots of a traffic core, run its steps against the test
// map with `now` as the clock, and read the result from the core's fields and from what the map
// recorded. A changed position or a wreck is judged by the following step, so most cases change a
// car first and step afterwards. The voice tests reuse the same road and cars but mostly assign
// voices by direct calls.
constexpr float dt = 0.02f;

class wrecks : public traffic_fixture {
 protected:
  void SetUp() override {
    traffic_fixture::SetUp();
    map.chain(1, 100000.0f);  // one road edge of 1000 m along +x; the camera at its start
    core.register_road(100000, 0, false, -1);
    core.burst = false;
    // Puts the player points 1e6 units (10 km) off to the side, so that none of them is near a
    // test car.
    for (vec_t& p : core.player_points) p = {0.0f, 0.0f, 1e6f};
  }
  // A car `x` m along the edge, standing (cruise 0, target 0), or slot 0 when `driver`.
  int32_t car_at(float x, bool driver = false) {
    int32_t slot = 0;
    if (driver) {
      core.active[core.active_count++] = 0;
      // The place on the edge is a fraction here, but centimetres in add_car below: 30 m is 0.03
      // for the driver and 3000 for another car.
      map.place_car(core.cars[0], 0, true, x / 1000.0f, 0.0f, 1.0f, -1);
      // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
      // returns a value.
      EXPECT_TRUE(core.insert_car(0, 0, 0, 1, true));
    } else {
      slot = add_car(0, 0, x * 100.0f);
    }
    traffic_car_t& car = core.cars[slot];
    car.driver_state = 1;
    car.speed = car.target_speed = 0.0f;
    car.cruise_speed = -1000;   // cruise target 0
    car.speed_pick_time = 1e9;  // no new cruise speed during the test
    return slot;
  }
  void step(float seconds = dt) { step_core(core, now, seconds, dt); }
  double now = 10.0;
};

struct body_case {
  const char* name;
  bool driver;  // slot 0
  bool wreck;
  float x;  // m from the camera
  bool body;
  bool in_play;
};

TEST_F(wrecks, cars_near_the_camera_have_bodies_and_far_wrecks_leave) {
  const body_case cases[] = {
      {"a car at 50 m", false, false, 50.0f, true, true},
      {"a car at 70 m", false, false, 70.0f, false, true},
      {"a wreck at 150 m", false, true, 150.0f, true, true},
      {"a wreck at 170 m leaves play", false, true, 170.0f, false, false},
      {"the driver's wreck at 185 m", true, true, 185.0f, true, true},
      {"the driver's wreck at 195 m", true, true, 195.0f, false, true},
      {"the driver's wreck at 600 m", true, true, 600.0f, false, true},
      {"the driver's wreck at 950 m leaves play", true, true, 950.0f, false, false},
  };
  for (const body_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    core.burst = false;  // no spawns into the freed slots
    map.bodies.clear();
    // Each car starts at 30 m and gets a body there, so a missing body after the move was taken
    // away, not merely never made.
    const int32_t slot = car_at(30.0f, c.driver);
    step();
    ASSERT_TRUE(map.bodies.count(slot)) << "near the camera";
    if (c.wreck) core.wreck_car(slot);
    core.cars[slot].position.x = c.x * 100.0f;
    step();
    EXPECT_EQ(map.bodies.count(slot) != 0, c.body);
    EXPECT_EQ((core.cars[slot].flags & traffic_car_body) != 0, c.body);
    // Leaving play is separate from losing the body: the driver's wreck has no body at 195 m and
    // 600 m, yet keeps its slot.
    EXPECT_EQ(core.in_play(slot), c.in_play);
  }
}

TEST_F(wrecks, a_car_without_a_body_drives_on) {
  map.make_bodies = false;
  const int32_t slot = car_at(30.0f);
  core.cars[slot].cruise_speed = 500;
  step(1.0f);
  EXPECT_EQ(core.cars[slot].flags & traffic_car_body, 0);
  // The car began at 3000 with speed 0, so a larger x means that it gathered speed by itself.
  EXPECT_GT(core.cars[slot].position.x, 3000.0f);
}

TEST_F(wrecks, a_wreck_stops_flashes_and_sleeps_six_seconds_after_the_crash) {
  const int32_t slot = car_at(30.0f);
  // Moving and lit before the crash, so that the zero speed and dark lights below come from the
  // wreck.
  core.cars[slot].speed = 800.0f;
  core.cars[slot].lights = true;
  step();
  core.wreck_car(slot);
  core.wreck_car(slot);  // a second hit changes nothing of the list
  const traffic_car_t& car = core.cars[slot];
  EXPECT_EQ(core.wrecked_count, 1);
  EXPECT_FLOAT_EQ(car.speed, 0.0f);
  EXPECT_TRUE(car.left_blinker && car.right_blinker);
  EXPECT_FALSE(car.lights);
  step(5.9f);
  EXPECT_FALSE(car.body_asleep);
  EXPECT_TRUE(map.slept.empty());
  // Brackets the limit: 5.9 s after the crash the body is awake, at 6.1 s it sleeps.
  step(0.2f);
  EXPECT_TRUE(car.body_asleep);
  EXPECT_EQ(map.slept, (std::vector<int32_t>{slot}));
  core.take_out_of_play(slot);
  EXPECT_EQ(core.wrecked_count, 0);
}

TEST_F(wrecks, wrecking_the_drivers_truck_costs_ten_prestige_once) {
  const int32_t other = car_at(40.0f);
  car_at(30.0f, true);
  core.wreck_car(other);
  EXPECT_EQ(map.prestige, 0);
  core.wreck_car(0);
  core.wreck_car(0);
  EXPECT_EQ(map.prestige, -10);
  EXPECT_EQ(core.wrecked_count, 2);
}

// --- motor voices ------------------------------------------------------------------------------

class voices : public wrecks {
 protected:
  void SetUp() override {
    wrecks::SetUp();
    for (int v = 0; v < traffic_motor_voices; ++v) core.voices[v] = {-1, nullptr};
  }
  int32_t near_car(float x, uint8_t kind) {
    // The cars share type 0, so this changes the kind for earlier cars too; they keep the voice
    // they were given under the old kind.
    types[0].motor_kind = kind;
    const int32_t slot = car_at(x);
    core.cars[slot].type = 0;
    core.cars[slot].detail_level = 3;
    core.assign_motor_voice(slot);
    return slot;
  }
};

TEST_F(voices, the_nine_voices_are_shared_by_motor_kind) {
  std::vector<int32_t> kind0;
  for (int i = 0; i < 7; ++i) kind0.push_back(near_car(20.0f + 5.0f * static_cast<float>(i), 0));
  // Kind 0 has voices 3 to 8, so the car at index 2 holds voice 5.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(core.cars[kind0[i]].motor_voice, 3 + i);
  EXPECT_EQ(core.cars[kind0[6]].motor_voice, -1) << "the seventh is silent";
  const int32_t heavy = near_car(60.0f, 2), second = near_car(65.0f, 2);
  EXPECT_EQ(core.cars[heavy].motor_voice, 0);
  // Silent although voice 1 is still free: a kind does not borrow another kind's voice.
  EXPECT_EQ(core.cars[second].motor_voice, -1);
  const int32_t middle = near_car(70.0f, 1);
  EXPECT_EQ(core.cars[middle].motor_voice, 1);
  const int32_t odd = near_car(75.0f, 4);
  EXPECT_EQ(core.cars[odd].motor_voice, -1);

  core.release_motor_voice(kind0[2]);
  EXPECT_EQ(core.voices[5].slot, -1);
  // The last near_car left kind 4 here, which gets no voice.
  types[0].motor_kind = 0;
  core.assign_motor_voice(kind0[6]);
  EXPECT_EQ(core.cars[kind0[6]].motor_voice, 5);
}

TEST_F(voices, a_wreck_loses_its_voice_at_the_next_step) {
  const int32_t slot = near_car(30.0f, 0);
  ASSERT_EQ(core.cars[slot].motor_voice, 3);
  // An ordinary step keeps the voice, so the loss below is due to the wreck.
  step();
  EXPECT_EQ(core.cars[slot].motor_voice, 3);
  core.wreck_car(slot);
  step();
  EXPECT_EQ(core.cars[slot].motor_voice, -1);
  EXPECT_EQ(core.voices[3].slot, -1);
}

struct pitch_case {
  const char* name;
  float before, after;  // m from the camera at the last two draws
  float pitch;
};

TEST_F(voices, the_pitch_rises_while_the_car_approaches) {
  const pitch_case cases[] = {
      {"still", 40.0f, 40.0f, 1.0f},
      {"approaching 10 cm a frame", 40.1f, 40.0f, 1.2f},
      {"leaving fast", 10.0f, 50.0f, 0.5f},
      {"approaching fast", 99.0f, 10.0f, 2.0f},
  };
  for (const pitch_case& c : cases) {
    SCOPED_TRACE(c.name);
    traffic_car_t& car = core.cars[near_car(30.0f, 0)];
    car.motor_pitch = 0.0f;
    // The core holds squared distances in centimetres: 40 m becomes 40 * 40 * 1e4 = 4000 squared.
    car.previous_camera_distance = c.before * c.before * 1e4f;
    car.camera_distance = c.after * c.after * 1e4f;
    core.update_motor_voice(core.slot_of(car));
    EXPECT_NEAR(car.motor_pitch, c.pitch, 1e-3f);
    core.release_motor_voice(core.slot_of(car));
  }
}

}  // namespace
}  // namespace traffic_test
