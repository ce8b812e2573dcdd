// The traffic's driving: following, overtaking and lane changes, semaphores (red lights and stop
// curves), the player's truck and wrecks in the way, on a straight two-lane road of the test map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vehicles/tests/traffic_map.h"

namespace traffic_test {
namespace {

constexpr float dt = 0.02f;
constexpr int32_t road = 0;

class driving : public traffic_fixture {
 protected:
  void SetUp() override {
    traffic_fixture::SetUp();
    map.chain(1, 100000.0f);  // one road edge of 1000 m along +x
    map.edges[0].lanes[0] = map.edges[0].lanes[1] = 2;
    core.register_road(100000, 0, false, -1);
    core.burst = false;
    core.step_time = dt;
    core.world_time = 100.0;
    park_player({0.0f, 0.0f, 1e6f});
  }
  void park_player(const vec_t& p) {
    for (vec_t& point : core.player_points) point = p;
  }
  // The rig by its truck's axles and its trailer's centre, in metres.
  void place_rig(const vec_t& front, const vec_t& rear, const vec_t& trailer) {
    core.player_points[0] = front * 100.0f;
    core.player_points[1] = rear * 100.0f;
    core.player_points[2] = trailer * 100.0f;
  }
  // A car at `x` m cruising at `speed` cm/s, with its state.
  int32_t cruising_car(float x, float speed) {
    const int32_t slot = car_at(x, speed);
    core.cars[slot].cruise_speed = static_cast<int32_t>(speed);
    return slot;
  }
  // A car of `type` at `x` m with `speed` cm/s in the lane, state 1.
  int32_t car_at(float x, float speed, int32_t lane = 1, uint8_t type = 0) {
    const int32_t slot = add_car(road, 0, x * 100.0f, lane);
    traffic_car_t& car = core.cars[slot];
    car.type = type;
    car.speed = speed;
    car.direction = {1.0f, 0.0f, 0.0f};
    car.driver_state = 1;
    car.cruise_speed = 1500;
    car.next_semaphore = map.next_semaphore;
    return slot;
  }
  // Drives and moves the listed cars for `seconds`; the others stand.
  void run(float seconds, const std::vector<int32_t>& slots) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds / dt)); ++i) {
      core.world_time += dt;
      core.horn_timer += dt;
      if (core.horn_timer > 4.0f) core.horn_timer = 0.0f;
      for (int32_t s : slots) {
        core.drive_car(s);
        map.advance_car(core.cars[s], dt);
      }
    }
  }
  float x_of(int32_t slot) { return core.cars[slot].position.x / 100.0f; }
  // Where the car's nose stands, m: 2.5 m ahead of its middle (a car of no known type).
  float nose_of(int32_t slot) { return x_of(slot) + 2.5f; }
};

struct follow_case {
  const char* name;
  float gap;          // m
  float front_speed;  // cm/s, kept by the front car
  float speed;        // cm/s the rear car holds after 2 s
};

TEST_F(driving, a_car_follows_the_car_ahead_and_stands_behind_a_stopped_one) {
  const follow_case cases[] = {
      {"40 m behind a car at 10 m/s", 40.0f, 1000.0f, 800.0f},
      {"15 m behind a stopped car", 15.0f, 0.0f, 0.0f},
  };
  for (const follow_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    const int32_t front = car_at(300.0f + c.gap, c.front_speed);
    const int32_t rear = car_at(300.0f, 600.0f);
    core.cars[front].target_speed = c.front_speed;
    core.drive_car(rear);
    EXPECT_EQ(core.cars[rear].driver_state, 2);
    for (int i = 0; i < 100; ++i) {
      map.advance_car(core.cars[front], dt);
      run(dt, {rear});
    }
    EXPECT_EQ(core.cars[rear].driver_state, 2);
    EXPECT_NEAR(core.cars[rear].speed, c.speed, 1.0f);
    EXPECT_NEAR(core.cars[rear].target_speed, 0.8f * c.front_speed, 1.0f);
  }
}

struct overtake_case {
  const char* name;
  int32_t lane;
  vec_t player;        // cm
  float lane_one_car;  // m of a car already in lane 1, 0 none
  int32_t lane_after;
};

// A car coming up behind the hired driver's truck, standing jammed, queues behind the truck's
// trailer, not behind its cab with its nose in the trailer; behind a truck without one it queues as
// behind any car. The gap is the one behind a car: 17 to 19 m between middles.
TEST_F(driving, a_car_queues_behind_the_drivers_trailer_not_its_cab) {
  for (const float trailer : {0.0f, 1600.0f}) {
    SCOPED_TRACE(trailer);
    core.reset();
    map.driver_trailer = trailer;
    map.cars_ = core.cars;
    // The driver's truck in slot 0 at 400 m, standing jammed in lane 1.
    core.active[core.active_count++] = 0;
    traffic_car_t& truck = core.cars[0];
    map.place_car(truck, 0, true, 0.4f, 0.0f, 1.0f, -1);
    ASSERT_TRUE(core.insert_car(0, road, 0, 1, true));
    truck.type = 3;
    truck.direction = {1.0f, 0.0f, 0.0f};
    truck.speed = truck.target_speed = 0.0f;
    truck.flags |= traffic_car_jammed;
    const int32_t rear = car_at(340.0f, 1000.0f);
    ASSERT_EQ(core.cars[rear].ahead, 0);
    run(20.0f, {rear});
    const float tail = truck.position.x - trailer;
    const float nose = core.cars[rear].position.x + 250.0f;
    EXPECT_LT(core.cars[rear].speed, 1.0f) << "it stands";
    EXPECT_LT(nose, tail - 500.0f) << "its nose well behind the rig's end";
    const float gap =
        (tail + (trailer > 0.0f ? 250.0f : 0.0f) - core.cars[rear].position.x) / 100.0f;
    EXPECT_GT(gap, 16.0f);
    EXPECT_LT(gap, 19.5f) << "queued close behind it";
  }
}

TEST_F(driving, a_car_overtakes_a_crawling_car_into_a_free_lane_one) {
  const overtake_case cases[] = {
      {"lane 2, lane 1 free", 2, {0.0f, 0.0f, 1e6f}, 0.0f, 1},
      {"lane 2, the player 25 m away", 2, {30000.0f, 0.0f, 2500.0f}, 0.0f, 2},
      {"lane 2, a car 100 m ahead in lane 1", 2, {0.0f, 0.0f, 1e6f}, 400.0f, 2},
      {"lane 1 never overtakes", 1, {0.0f, 0.0f, 1e6f}, 0.0f, 1},
  };
  for (const overtake_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    park_player(c.player);
    if (c.lane_one_car > 0.0f) car_at(c.lane_one_car, 0.0f, 1);
    const int32_t front = car_at(340.0f, 50.0f, c.lane);
    const int32_t rear = car_at(300.0f, 450.0f, c.lane);
    core.drive_car(rear);  // state 2
    core.drive_car(rear);
    EXPECT_EQ(static_cast<int32_t>(core.cars[rear].lane), c.lane_after);
    const std::vector<int32_t> moved = list(road, c.lane_after);
    EXPECT_NE(std::find(moved.begin(), moved.end(), rear), moved.end());
    if (c.lane_after != c.lane) {
      EXPECT_GE(core.cars[rear].speed, 1000.0f);
      EXPECT_EQ(core.cars[rear].driver_state, 1);
      EXPECT_EQ(list(road, c.lane), (std::vector<int32_t>{front}));
    }
  }
}

TEST_F(driving, a_slow_type_in_lane_one_speeds_up_to_the_player) {
  core.player_speed = 2000.0f;
  const int32_t slot = car_at(300.0f, 600.0f, 1, 2);  // type 2: 15 m/s
  core.choose_cruise_speed(slot);
  EXPECT_FLOAT_EQ(core.cars[slot].speed, 2600.0f);
  EXPECT_EQ(static_cast<int32_t>(core.cars[slot].lane), 1);
  EXPECT_GE(core.cars[slot].cruise_speed, 1050);
}

struct drift_case {
  const char* name;
  float width;   // cm, the type's box
  float wanted;  // the scripted draw's offset, -70 to 70
  float after;   // the wanted offset taken
};

// A car drifts within its lane by up to 70 cm, but towards the lane on its left only as far as
// keeps its side 20 cm inside the lane (175 cm from its middle): a lorry at 70 cm stood over the
// centre line and the other lane's lorries and turning cars ran into it.
TEST_F(driving, a_car_drifts_towards_the_centre_line_only_while_its_side_stays_in_its_lane) {
  const drift_case cases[] = {
      {"a narrow car, left", 180.0f, -70.0f, -65.0f},
      {"a car, left", 200.0f, -70.0f, -55.0f},
      {"a lorry, left", 240.0f, -70.0f, -35.0f},
      {"a lorry, a little left", 240.0f, -20.0f, -20.0f},
      {"a lorry, right", 240.0f, 70.0f, 70.0f},
      {"a car wider than its lane stays in the middle", 400.0f, -70.0f, 0.0f},
  };
  for (const drift_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    types[0].box_size = {c.width, 150.0f, 500.0f};
    const int32_t slot = car_at(300.0f, 600.0f, 2);
    // The cruise draw, the drift draw above 0.9, then the offset's draw.
    map.script = {0.5f, 0.95f, (c.wanted / 70.0f + 1.0f) * 0.5f};
    core.choose_cruise_speed(slot);
    EXPECT_NEAR(core.cars[slot].wanted_offset, c.after, 0.01f);
  }
}

struct keep_right_case {
  const char* name;
  float before_stop;  // m from the car to the junction's stop point, 0 for no junction ahead
  float drift;        // cm, the car's own and wanted offset at the start
  float least;        // cm, its own offset when it comes to the stop point is at least this
  float most;         // and at most this
};

// Drifting towards the centre line, a car waited at a crossing with its side 20 cm from it, where
// a lorry turning right into its road swings its front corner over the centre line; waiting to
// turn into a lot, it stood on the road's middle. Before a junction a car gives up a drift to the
// left (it comes back at 0.5 cm a metre); a drift to the right, and a drift with no junction
// ahead, stay.
TEST_F(driving, a_car_coming_to_a_junction_keeps_to_the_middle_of_its_lane_or_right_of_it) {
  const keep_right_case cases[] = {
      {"150 m before the stop point, drifting left", 150.0f, -65.0f, -1.0f, 1.0f},
      {"150 m before the stop point, drifting right", 150.0f, 50.0f, 49.0f, 51.0f},
      {"no junction ahead, drifting left", 0.0f, -65.0f, -65.5f, -64.5f},
  };
  for (const keep_right_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    map.semaphores.assign(1, {});
    map.semaphores[0].stop = {90000.0f, 0.0f, 0.0f};
    map.next_semaphore = c.before_stop > 0.0f ? 0 : -1;
    const int32_t slot = car_at(900.0f - (c.before_stop > 0.0f ? c.before_stop : 150.0f), 1500.0f);
    traffic_car_t& car = core.cars[slot];
    car.own_offset = car.wanted_offset = c.drift;
    for (int i = 0; i < 2000 && x_of(slot) < 898.0f; ++i) run(dt, {slot});
    EXPECT_GE(x_of(slot), 898.0f) << "the car came to the stop point";
    EXPECT_GE(car.own_offset, c.least);
    EXPECT_LE(car.own_offset, c.most);
  }
}

struct lot_case {
  const char* name;
  int32_t junction_kind;  // of the junction ahead (3 a crossing, 4 a lot)
  bool on_junction;       // the car starts on it, else 100 m before its stop point
  float least, most;      // cm/s: the car's speed at the stop point, or 3 s on the junction
};

// Station cars came into a fuel station's lot at road speed (up to 40 m/s) and went round it at
// 10 to 18 m/s, where a truck was turning: on a lot a car drives at 4 m/s, and on the road into
// one it brakes to that by the lot's entry. A crossing ahead or under it keeps its speed.
TEST_F(driving, a_car_drives_into_and_round_a_lot_at_walking_pace) {
  const lot_case cases[] = {
      {"100 m before a lot's entry", 4, false, 0.0f, 450.0f},
      {"on a lot", 4, true, 0.0f, 401.0f},
      {"100 m before a crossing", 3, false, 1500.0f, 1e9f},
      {"on a crossing", 3, true, 1500.0f, 1e9f},
  };
  // The junction's edge beyond the road's end node.
  map.edges.resize(2);
  map.edges[1].node[0] = 1;
  map.edges[1].node[1] = -1;
  map.edges[1].start = {100000.0f, 0.0f, 0.0f};
  map.nodes[1].forward = 1;
  for (const lot_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    map.edges[1].kind = c.junction_kind;
    map.semaphores.assign(1, {});
    map.semaphores[0].stop = {100000.0f, 0.0f, 0.0f};
    map.next_semaphore = c.on_junction ? -1 : 0;
    const int32_t slot = car_at(900.0f, 2000.0f);
    traffic_car_t& car = core.cars[slot];
    if (c.on_junction) {
      car.edge = 1;
      car.distance = 0.0f;
      run(3.0f, {slot});
    } else {
      for (int i = 0; i < 2000 && x_of(slot) < 999.0f; ++i) run(dt, {slot});
      EXPECT_GE(x_of(slot), 999.0f) << "the car came to the stop point";
    }
    EXPECT_GE(car.speed, c.least);
    EXPECT_LE(car.speed, c.most);
  }
}

struct lane_case {
  const char* name;
  int32_t lane, delta, after;
};

TEST_F(driving, a_lane_change_stays_within_the_edges_lanes) {
  const lane_case cases[] = {
      {"2 to 1", 2, -1, 1},
      {"1 to 2", 1, +1, 2},
      {"1 has no lane 0", 1, -1, 1},
      {"2 has no lane 3", 2, +1, 2},
  };
  for (const lane_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    const int32_t slot = car_at(300.0f, 600.0f, c.lane);
    core.change_lane(slot, c.delta);
    EXPECT_EQ(static_cast<int32_t>(core.cars[slot].lane), c.after);
    EXPECT_EQ(list(road, c.after), (std::vector<int32_t>{slot}));
  }
}

// A car on a junction whose lane list shows it no car ahead (lists end where a road meets a
// junction, and a fork's two branches are two lists) stops short of, or follows, a car that
// stands or drives on its way there: the car that has just left its list for the road beyond,
// the hired driver's truck with its trailer reaching back to the car, a slow car that came in from
// the fork's other branch. Cars crossed such a junction at their cruise and ran into them.
struct unseen_case {
  const char* name;
  int32_t slot;   // the other car: 0 the driver's truck, else one of another list
  float at;       // m, its middle
  float trailer;  // cm its trailer reaches behind its middle (the driver's truck)
  float speed;    // cm/s it keeps
};

TEST_F(driving, a_car_keeps_short_of_a_car_on_its_way_that_its_lane_list_does_not_show) {
  map.edges[0].kind = 2;  // the car's edge is a fork; its way runs on straight ahead
  map.on_junction_pieces = {{{30000.0f, 0.0f, 0.0f}, {50000.0f, 0.0f, 0.0f}}};
  map.cars_ = core.cars;
  for (const unseen_case& c :
       {unseen_case{"a car standing beyond the fork", 1, 340.0f, 0, 0},
        unseen_case{"the driver's truck and trailer", 0, 350.0f, 1400, 0},
        unseen_case{"a slow car in from the other branch", 1, 330.0f, 0, 200.0f}}) {
    SCOPED_TRACE(c.name);
    core.reset();
    map.driver_trailer = c.trailer;
    // The other car in the second lane's list, in the first lane's place.
    int32_t other = c.slot;
    if (other == 0) {
      core.active[core.active_count++] = 0;
      map.place_car(core.cars[0], 0, true, c.at * 100.0f / map.edges[0].length, 0.0f, 1.0f, -1);
    } else {
      other = add_car(road, 0, c.at * 100.0f, 2);
    }
    traffic_car_t& o = core.cars[other];
    o.direction = {1.0f, 0.0f, 0.0f};
    o.speed = c.speed;
    const int32_t slot = cruising_car(300.0f, 1500.0f);
    ASSERT_LT(core.cars[slot].ahead, 0) << "its list shows no car ahead";
    float closest = 1e30f;
    for (int i = 0; i < 500; ++i) {
      run(dt, {slot});
      map.advance_car(o, dt);
      const float tail = o.position.x - (c.trailer > 0.0f ? c.trailer : 250.0f);
      closest = std::min(closest, tail / 100.0f - nose_of(slot));
    }
    EXPECT_GT(closest, 1.0f) << "m between its nose and the other's tail at the closest";
    if (c.speed == 0.0f) {
      EXPECT_LT(closest, 5.0f) << "m: it drives up to the standing car";
      EXPECT_FLOAT_EQ(core.cars[slot].speed, 0.0f);
    } else {
      EXPECT_LE(core.cars[slot].speed, c.speed + 100.0f) << "it follows the slow car";
    }
  }
}

TEST_F(driving, a_red_light_stops_the_car_at_its_stop_point_and_green_lets_it_go) {
  map.semaphores.resize(1);
  map.semaphores[0].light = -20;
  map.semaphores[0].stop = {40000.0f, 0.0f, 0.0f};
  map.next_semaphore = 0;
  const int32_t slot = car_at(300.0f, 1000.0f);
  run(30.0f, {slot});
  EXPECT_EQ(core.cars[slot].driver_state, 3);
  EXPECT_FLOAT_EQ(core.cars[slot].speed, 0.0f);
  EXPECT_LE(nose_of(slot), 400.0f) << "its nose at or behind the stop line";
  EXPECT_GT(nose_of(slot), 399.0f) << "its nose within 1 m of the stop line";
  EXPECT_EQ(map.semaphores[0].holder, -10);

  map.semaphores[0].light = -10;
  run(10.0f, {slot});
  EXPECT_EQ(map.semaphores[0].holder, slot);
  EXPECT_EQ(core.cars[slot].held_semaphore, 0);
  EXPECT_GT(x_of(slot), 410.0f);
}

TEST_F(driving, a_stop_curve_holds_the_car_its_wait_with_the_lights_off) {
  core.night = true;
  map.semaphores.resize(1);
  map.semaphores[0].wait = 12.0f;
  map.semaphores[0].stop = {33000.0f, 0.0f, 0.0f};
  map.next_semaphore = 0;
  const int32_t slot = car_at(300.0f, 600.0f);
  core.cars[slot].lights = true;
  run(0.04f, {slot});
  ASSERT_EQ(core.cars[slot].driver_state, 5);
  run(11.8f, {slot});
  EXPECT_EQ(core.cars[slot].driver_state, 5);
  EXPECT_FALSE(core.cars[slot].lights);
  EXPECT_FLOAT_EQ(core.cars[slot].speed, 0.0f);
  EXPECT_LE(nose_of(slot), 330.0f) << "its nose at or behind the stop line";
  EXPECT_GT(nose_of(slot), 329.0f) << "its nose within 1 m of the stop line";
  run(0.3f, {slot});
  EXPECT_EQ(core.cars[slot].driver_state, 1);
  EXPECT_TRUE(core.cars[slot].lights);
  const float stood = x_of(slot);
  run(3.0f, {slot});
  EXPECT_GT(x_of(slot), stood + 5.0f);
}

TEST_F(driving, a_car_waits_behind_another_cars_semaphore) {
  map.semaphores.resize(1);
  map.semaphores[0].stop = {34000.0f, 0.0f, 0.0f};
  map.next_semaphore = 0;
  const int32_t holder = car_at(600.0f, 0.0f, 2);
  map.semaphores[0].holder = holder;
  const int32_t slot = car_at(300.0f, 800.0f);
  run(0.04f, {slot});
  ASSERT_EQ(core.cars[slot].driver_state, 3);
  core.cars[holder].target_speed = 700.0f;
  run(0.02f, {slot});
  EXPECT_FLOAT_EQ(core.cars[slot].target_speed, 700.0f);  // the holder is 300 m away
  core.cars[holder].position = core.cars[slot].position + vec_t{1000.0f, 0.0f, 0.0f};
  run(0.02f, {slot});
  EXPECT_FLOAT_EQ(core.cars[slot].target_speed, 0.0f);
}

struct blocked_case {
  const char* name;
  float ahead;    // m in front of the car, along its heading
  float across;   // m to the side of its heading
  uint8_t state;  // after one step
  float speed;    // cm/s after 2 s
};

// The truck blocks a car when it stands within 10 m, 21.6 degrees of the car's heading and 2.5 m
// across it, or near the car's nose outside that narrow cone; a truck in the next lane (3.5 m
// across) leaves the way clear even inside the cone, on either side.
TEST_F(driving, the_players_truck_in_front_blocks_the_car_and_it_honks_once) {
  const blocked_case cases[] = {
      {"8 m ahead, 2 m across (14 degrees)", 8.0f, 2.0f, 4, 400.0f},
      {"8 m ahead, 3.4 m across (23 degrees)", 8.0f, 3.4f, 1, 1000.0f},
      {"6 m straight ahead", 6.0f, 0.0f, 4, 0.0f},
      {"12 m straight ahead", 12.0f, 0.0f, 1, 1000.0f},
      {"9 m ahead in the next lane, 3.5 m across (21.3 degrees)", 9.0f, 3.5f, 1, 1000.0f},
      {"9 m ahead in the next lane on the right", 9.0f, -3.5f, 1, 1000.0f},
      {"9.5 m ahead, 2.6 m across (15 degrees)", 9.5f, 2.6f, 1, 1000.0f},
      {"4 m ahead, 1.8 m across (24 degrees): at the car's nose", 4.0f, 1.8f, 4, 0.0f},
      {"5 m ahead, 2.4 m across (29 degrees): a turned truck's corner before the car", 5.0f, 2.4f,
       4, 0.0f},
  };
  for (const blocked_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    map.horns.clear();
    core.player_speed = 500.0f;
    const int32_t slot = car_at(300.0f, 1000.0f, 1, 1);
    core.cars[slot].cruise_speed = 0;  // cruise target 1000 cm/s
    const vec_t p{30000.0f + c.ahead * 100.0f, 0.0f, c.across * 100.0f};
    park_player(p);
    core.drive_car(slot);
    EXPECT_EQ(core.cars[slot].driver_state, c.state);
    for (int i = 0; i < 400; ++i) {  // the player keeps its distance
      run(dt, {slot});
      park_player(p + (core.cars[slot].position - vec_t{30000.0f, 0.0f, 0.0f}));
    }
    EXPECT_NEAR(core.cars[slot].speed, c.speed, 1.0f);
    if (c.state == 4) {
      ASSERT_EQ(map.horns.size(), 1u);
      EXPECT_EQ(map.horns[0], std::make_pair(slot, 2));  // type 1: horn 1 mod 4 + 1
      park_player({0.0f, 0.0f, 1e6f});
      run(0.6f, {slot});
      EXPECT_EQ(core.cars[slot].driver_state, 1);
    } else {
      EXPECT_TRUE(map.horns.empty());
    }
  }
}

// An oncoming car in its own lane passes the player's rig in the other lane, 3.5 m across, whether
// the rig stands or drives towards it: it neither stops nor slows for it.
TEST_F(driving, an_oncoming_car_passes_the_truck_in_the_other_lane) {
  for (const float truck_speed : {0.0f, 1500.0f}) {
    SCOPED_TRACE(truck_speed > 0.0f ? "the rig driving" : "the rig standing");
    core.reset();
    const int32_t slot = car_at(300.0f, 1500.0f);
    core.player_speed = truck_speed;
    float truck_x = 36000.0f;  // the front axle, 60 m ahead of the car, heading -x
    float slowest = 1e9f;
    bool blocked = false;
    for (int i = 0; i < 300; ++i) {
      core.player_points[0] = {truck_x, 0.0f, 350.0f};
      core.player_points[1] = {truck_x + 450.0f, 0.0f, 350.0f};
      core.player_points[2] = {truck_x + 1100.0f, 0.0f, 350.0f};  // the trailer
      run(dt, {slot});
      truck_x -= truck_speed * dt;
      slowest = std::min(slowest, core.cars[slot].speed);
      blocked = blocked || core.cars[slot].driver_state == 4;
    }
    EXPECT_FALSE(blocked);
    EXPECT_GE(slowest, 1500.0f);
    EXPECT_GT(core.cars[slot].position.x, truck_x + 1100.0f) << "it passed the whole rig";
  }
}

// A rig turning out of a yard across the car's lane with its axles and its trailer's centre each
// more than 2.5 m beside the lane: its body between them is in the way all the same, and the car
// stops short of it instead of driving into it at speed.
TEST_F(driving, a_car_stops_short_of_a_rig_across_its_lane_between_the_rigs_points) {
  struct rig_case {
    const char* name;
    vec_t front, rear, trailer;  // m: the truck's axles and the trailer's centre
    float body_x;                // m where the rig's body crosses the lane
  };
  const rig_case cases[] = {
      {"the trailer across the lane, the truck out of it",
       {321.0f, 0.0f, -8.0f},
       {320.0f, 0.0f, -3.5f},
       {321.0f, 0.0f, 4.0f},
       320.0f},
      {"the trailer across the lane at a slant",
       {318.0f, 0.0f, -8.0f},
       {320.0f, 0.0f, -3.0f},
       {325.0f, 0.0f, 3.0f},
       322.0f},
      {"the truck's nose in the lane, its front axle beside it",
       {321.0f, 0.0f, 2.8f},
       {321.0f, 0.0f, 7.3f},
       {321.0f, 0.0f, 7.3f},
       321.0f},
  };
  for (const rig_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    core.player_speed = 150.0f;
    place_rig(c.front, c.rear, c.trailer);
    const int32_t slot = cruising_car(300.0f, 1500.0f);
    run(3.0f, {slot});
    EXPECT_EQ(core.cars[slot].driver_state, 4);
    EXPECT_LT(x_of(slot), c.body_x - 3.0f) << "the car's centre stays clear of the rig's body";
    EXPECT_GT(x_of(slot), 305.0f) << "it drove on until the rig was near";
    // The rig drives on out of the lane: the car goes its way again.
    park_player({0.0f, 0.0f, 1e6f});
    run(2.0f, {slot});
    EXPECT_EQ(core.cars[slot].driver_state, 1);
    EXPECT_GT(core.cars[slot].speed, 500.0f);
  }
}

// A rig standing in the car's lane, going its way: the car comes up behind it and stops with the
// room it keeps before anything in its way, measured from the rig's rear end wherever that lies
// behind the rig's points: the truck's chassis reaching behind its rear axle, or a trailer reaching
// farther behind its centre than its hitch lies ahead of it. Measured from the rear axle, the car
// stood with its nose 2.3 m from the truck's tail.
TEST_F(driving, a_car_stops_short_of_the_rigs_rear_end_behind_its_points) {
  struct tail_case {
    const char* name;
    vec_t front, rear, trailer;    // m: the truck's axles and the trailer's centre
    vec_t nose, truck_tail, tail;  // m: the ends of the rig's body
  };
  const tail_case cases[] = {
      {"a truck alone, its chassis 5 m behind its rear axle",
       {330.0f, 0.0f, 0.0f},
       {325.5f, 0.0f, 0.0f},
       {325.5f, 0.0f, 0.0f},
       {331.5f, 0.0f, 0.0f},
       {320.5f, 0.0f, 0.0f},
       {320.5f, 0.0f, 0.0f}},
      {"a trailer reaching 10 m behind its centre, 5 m behind the hitch",
       {340.0f, 0.0f, 0.0f},
       {335.5f, 0.0f, 0.0f},
       {330.5f, 0.0f, 0.0f},
       {341.5f, 0.0f, 0.0f},
       {334.5f, 0.0f, 0.0f},
       {320.5f, 0.0f, 0.0f}},
  };
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    core.player_speed = 0.0f;
    place_rig(c.front, c.rear, c.trailer);
    core.player_ends[0] = c.nose * 100.0f;
    core.player_ends[1] = c.truck_tail * 100.0f;
    core.player_ends[2] = c.tail * 100.0f;
    core.player_ends_known = true;
    const int32_t slot = cruising_car(290.0f, 1000.0f);
    run(10.0f, {slot});
    core.player_ends_known = false;
    EXPECT_EQ(core.cars[slot].driver_state, 4);
    EXPECT_FLOAT_EQ(core.cars[slot].speed, 0.0f);
    // The room it keeps before anything in its way (7 m from its middle, 4.5 m from its nose).
    EXPECT_GT(c.tail.x - nose_of(slot), 4.0f) << "m from its nose to the rig's rear end";
    EXPECT_LT(c.tail.x - nose_of(slot), 8.0f) << "m: it came up behind the rig";
  }
}

// A car blocked by the rig more than 7 m ahead follows it as far as the rig drives on its way: a
// truck ahead going the same way at 1.7 m/s is followed at 0.7 m/s, one turning across the lane or
// coming towards the car is waited for (followed at the rig's own speed, a car crept on into a
// trailer swinging across its lane as the rig left a yard, and the trailer was torn off).
TEST_F(driving, a_car_blocked_by_the_rig_follows_it_only_as_far_as_it_drives_on_its_way) {
  struct follow_case {
    const char* name;
    vec_t front, rear, trailer;  // m from the car, ahead (x) and across (z)
    float speed;                 // cm/s of the car, the rig keeping its distance
  };
  const follow_case cases[] = {
      {"a truck ahead, the same way",
       {12.5f, 0.0f, 0.0f},
       {8.0f, 0.0f, 0.0f},
       {8.0f, 0.0f, 0.0f},
       70.0f},
      {"a truck ahead, coming towards the car",
       {9.0f, 0.0f, 0.0f},
       {13.5f, 0.0f, 0.0f},
       {13.5f, 0.0f, 0.0f},
       0.0f},
      {"a truck turning across the lane",
       {9.0f, 0.0f, 3.0f},
       {9.0f, 0.0f, -1.5f},
       {9.0f, 0.0f, -1.5f},
       0.0f},
      // Its body's first point within 10 m lies 9.9 m ahead, its trailer's tail 5 m.
      {"a rig ahead the same way, its trailer's tail 5 m before the car",
       {20.5f, 0.0f, 0.0f},
       {16.0f, 0.0f, 0.0f},
       {10.5f, 0.0f, 0.0f},
       0.0f},
  };
  for (const follow_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    core.player_speed = 170.0f;
    const int32_t slot = car_at(300.0f, 1000.0f, 1, 1);
    core.cars[slot].cruise_speed = 0;
    const auto keep = [&] {
      const float x = x_of(slot);
      place_rig(c.front + vec_t{x, 0.0f, 0.0f}, c.rear + vec_t{x, 0.0f, 0.0f},
                c.trailer + vec_t{x, 0.0f, 0.0f});
    };
    keep();
    core.drive_car(slot);
    EXPECT_EQ(core.cars[slot].driver_state, 4);
    for (int i = 0; i < 200; ++i) {
      run(dt, {slot});
      keep();
    }
    EXPECT_EQ(core.cars[slot].driver_state, 4);
    EXPECT_NEAR(core.cars[slot].speed, c.speed, 1.0f);
  }
}

// A car coming to a junction whose way through it (here a right turn from the stop point at
// 400 m into a road going +z at x = 410 m) the rig stands on, or near, waits at its stop point
// before it enters: on the curve it would meet the rig only as it straightens out in front of it,
// stop inside the rig's lane and leave both waiting for each other. A rig beside the way (in the
// other lane of the road the car turns into, or off it towards the car's lane with room for both
// bodies) or far from it lets the car go on. A truck coming on at speed is waited for while its
// run over the next seconds crosses the way (a car that pulled out in front of it at a dock's fork
// was hit at 85 km/h), not when it comes in the other lane or goes the car's way.
TEST_F(driving, a_car_waits_at_its_stop_point_while_the_rig_stands_on_its_way_through_a_junction) {
  struct way_case {
    const char* name;
    vec_t front, rear, trailer;  // m: the truck's axles and the trailer's centre
    bool waits;
    float speed = 0.0f;  // cm/s, the truck's
  };
  const way_case cases[] = {
      // Heading -z towards the junction, its nose over the centre line in the car's new lane.
      {"the truck's nose in the lane the car turns into",
       {411.2f, 0.0f, 17.5f},
       {411.8f, 0.0f, 22.0f},
       {412.0f, 0.0f, 28.0f},
       true},
      {"the trailer across the turn",
       {420.0f, 0.0f, 2.0f},
       {415.5f, 0.0f, 2.5f},
       {409.0f, 0.0f, 3.5f},
       true},
      {"the rig in its own lane beside the car's new lane",
       {413.5f, 0.0f, 17.5f},
       {413.5f, 0.0f, 22.0f},
       {413.5f, 0.0f, 28.0f},
       false},
      {"the rig 0.7 m off its lane towards the car's new lane, clear of it",
       {412.8f, 0.0f, 17.5f},
       {412.8f, 0.0f, 22.0f},
       {412.8f, 0.0f, 28.0f},
       false},
      {"the rig past the run-out, 25 m along the new road",
       {410.0f, 0.0f, 32.0f},
       {410.0f, 0.0f, 36.5f},
       {410.0f, 0.0f, 43.0f},
       false},
      // Heading +z along the road the car turns into, 80 m before the junction at 85 km/h.
      {"the truck coming at 85 km/h across the car's way",
       {410.0f, 0.0f, -80.0f},
       {410.0f, 0.0f, -84.5f},
       {410.0f, 0.0f, -91.0f},
       true,
       2360.0f},
      {"the truck standing 80 m before the junction",
       {410.0f, 0.0f, -80.0f},
       {410.0f, 0.0f, -84.5f},
       {410.0f, 0.0f, -91.0f},
       false},
      {"the truck coming at 85 km/h in the other lane",
       {413.5f, 0.0f, 80.0f},
       {413.5f, 0.0f, 84.5f},
       {413.5f, 0.0f, 91.0f},
       false,
       2360.0f},
      {"the truck at 85 km/h behind the car, going its way",
       {330.0f, 0.0f, 1.75f},
       {325.5f, 0.0f, 1.75f},
       {319.0f, 0.0f, 1.75f},
       false,
       2360.0f},
  };
  const vec_t way[] = {{400.0f, 0.0f, 0.0f},
                       {405.0f, 0.0f, 1.5f},
                       {409.0f, 0.0f, 5.0f},
                       {410.0f, 0.0f, 10.0f},
                       {410.0f, 0.0f, 20.0f}};
  for (size_t i = 1; i < std::size(way); ++i)
    map.junction_pieces.emplace_back(way[i - 1] * 100.0f, way[i] * 100.0f);
  map.semaphores.resize(1);
  map.semaphores[0].stop = {40000.0f, 0.0f, 0.0f};
  map.next_semaphore = 0;
  for (const way_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    map.semaphores[0].holder = -10;
    place_rig(c.front, c.rear, c.trailer);
    core.player_speed = c.speed;
    const int32_t slot = cruising_car(350.0f, 2800.0f);
    run(8.0f, {slot});
    if (!c.waits) {
      EXPECT_GT(x_of(slot), 400.0f) << "the car went on into the junction";
      continue;
    }
    EXPECT_FLOAT_EQ(core.cars[slot].speed, 0.0f);
    EXPECT_LE(nose_of(slot), 400.0f) << "it waits with its nose at or behind the stop line";
    EXPECT_GT(nose_of(slot), 399.0f) << "it waits at its stop point";
    EXPECT_NE(map.semaphores[0].holder, slot) << "and holds no junction it does not enter";
    // The rig drives on: the car goes its way.
    park_player({0.0f, 0.0f, 1e6f});
    run(6.0f, {slot});
    EXPECT_GT(x_of(slot), 405.0f);
  }
}

// A car on its curve through a junction looks along its curve, not along its heading: a truck
// waiting in the other lane of the road the car turns into lies straight ahead of the heading
// half way round, 3.5 m beside the curve, and the car drives on (it stopped dead there, and the
// truck, whose turn ran through the car, waited for it for good). A truck on the curve, or at
// its side within 2.5 m, blocks it; a lorry (8 m long, 2.4 m wide) keeps 2.8 m, and its nose
// swings out of the curve (one ran into the front corner of a truck standing 2.5 m from its curve).
TEST_F(driving, a_car_on_its_junction_curve_stops_only_for_a_rig_on_its_curve) {
  struct curve_case {
    const char* name;
    vec_t front, rear, trailer;  // m: the truck's axles and the trailer's centre
    bool blocks;
    uint8_t type = 0;  // 1: a lorry
  };
  // The car at 300 m half way round a right turn (heading 45 degrees to -z) into a lane at z -1.5.
  const curve_case cases[] = {
      {"a truck waiting in the other lane, dead ahead of the heading",
       {306.0f, 0.0f, -5.0f},
       {310.5f, 0.0f, -5.0f},
       {317.0f, 0.0f, -5.0f},
       false},
      {"a truck standing on the curve's way out",
       {306.0f, 0.0f, -1.5f},
       {310.5f, 0.0f, -1.5f},
       {317.0f, 0.0f, -1.5f},
       true},
      {"a truck 2 m beside the way out",
       {306.0f, 0.0f, -3.5f},
       {310.5f, 0.0f, -3.5f},
       {317.0f, 0.0f, -3.5f},
       true},
      {"a truck 2.7 m beside the way out",
       {309.5f, 0.0f, -4.2f},
       {314.0f, 0.0f, -4.2f},
       {320.5f, 0.0f, -4.2f},
       false},
      {"a lorry, the same truck",
       {309.5f, 0.0f, -4.2f},
       {314.0f, 0.0f, -4.2f},
       {320.5f, 0.0f, -4.2f},
       true,
       1},
  };
  types[1].length = 800.0f;
  types[1].width = 240.0f;
  map.edges[road].kind = 3;
  const vec_t way[] = {
      {300.0f, 0.0f, 0.0f}, {302.0f, 0.0f, -1.0f}, {304.0f, 0.0f, -1.5f}, {314.0f, 0.0f, -1.5f}};
  for (size_t i = 1; i < std::size(way); ++i)
    map.on_junction_pieces.emplace_back(way[i - 1] * 100.0f, way[i] * 100.0f);
  for (const curve_case& c : cases) {
    SCOPED_TRACE(c.name);
    core.reset();
    place_rig(c.front, c.rear, c.trailer);
    core.player_speed = 0.0f;
    const int32_t slot = car_at(300.0f, 650.0f, 1, c.type);
    core.cars[slot].position = {30000.0f, 0.0f, 0.0f};
    core.cars[slot].direction = {0.7071f, 0.0f, -0.7071f};
    core.drive_car(slot);
    EXPECT_EQ(core.cars[slot].driver_state == 4, c.blocks);
    if (!c.blocks) {
      EXPECT_GT(core.cars[slot].speed, 500.0f) << "it drives on round its curve";
    }
  }
}

TEST_F(driving, a_wreck_on_the_lane_blocks_the_car) {
  const int32_t wreck = car_at(306.0f, 0.0f, 2);
  core.cars[wreck].flags |= traffic_car_wreck;
  core.wrecked[core.wrecked_count++] = wreck;
  const int32_t slot = car_at(300.0f, 800.0f);
  run(1.0f, {slot});
  EXPECT_EQ(core.cars[slot].driver_state, 4);
  EXPECT_FLOAT_EQ(core.cars[slot].speed, 0.0f);
}

}  // namespace
}  // namespace traffic_test
