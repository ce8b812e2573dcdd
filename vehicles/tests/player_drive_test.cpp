// The player's truck driven headless from an input timeline: the timeline of demo/drive (the one
// `gamehost --exec "map tavenor" --input demo/drive/tavenor_drive.txt` plays) is replayed into the
// impulses frame by frame after "map tavenor", and the drive is watched: the engine starts from
// the forward key, the automatic gearbox climbs to third gear on road 0, the four ground rays stay
// on the road surface through the fork, the truck turns right at the cross onto the city road
// heading east and stops there, and it never sinks below the road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cvar.h"
#include "engine/eproc.h"
#include "host/shared/input_script.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/trailer/car_trailor.h"

namespace vehicle_test {
namespace {

constexpr char timeline_path[] = VK_SOURCE_DIR "/demo/drive/tavenor_drive.txt";

// Road 0 runs north from z 0 to the fork (z -10000 to -12000); the cross lies between z -20000
// and -22000 with its east exit at x 1000, where the city road (edge 4) runs east.
constexpr float fork_north = -12000.0f, fork_south = -10000.0f;
constexpr float cross_east = 1000.0f;

// The ground a ray may meet on a road: the road surface (4) of a road edge, a junction or a city
// road; not terrain, walls, railings or items.
bool on_road_surface(int32_t material) { return material == car_material_road; }

class drive_session : public vehicle_session {
 protected:
  void SetUp() override {
    vehicle_session::SetUp();
    truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    std::ifstream in(timeline_path, std::ios::binary);
    ASSERT_TRUE(in) << timeline_path;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    ASSERT_TRUE(host::input_script_parse(text, timeline_path, timeline, error)) << error;
    ASSERT_TRUE(host::input_script_resolve(timeline, timeline_path, error)) << error;
    if (!with_traffic) {
      // The drive watches the truck alone: the traffic's cars leave the roads and stay away.
      cvar_t* traffic_switch = eng::cvar_get("g_traffic");
      ASSERT_NE(traffic_switch, nullptr);
      ASSERT_TRUE(traffic_switch->set("0"));
      if (traffic_e* t = slot_as<traffic_e>(bridge->traffic)) t->reset();
    }
  }
  // Plays the timeline and 250 frames more; `watch` sees each frame after it ran.
  template <typename F>
  void play(F&& watch) {
    const long last_frame = timeline.empty() ? 0 : timeline.back().frame;
    size_t next = 0;
    for (long frame = 0; frame <= last_frame + 250; ++frame) {
      for (; next < timeline.size() && timeline[next].frame <= frame; ++next)
        host::input_event_post(timeline[next]);
      run(1);
      watch(frame);
    }
  }
  void TearDown() override {
    if (cvar_t* traffic_switch = eng::cvar_get("g_traffic")) traffic_switch->set("1");
    eng::inp_reset_impulses();
    vehicle_session::TearDown();
  }

  // The edge kind of the road item under the truck, -1 off the map.
  int32_t road_kind() const {
    const int32_t item = truck->road_item;
    return item >= 0 && item < ctrl->map.edges.count ? ctrl->map.edges[item].kind : -1;
  }
  // Heading of the truck in degrees from +x towards -z (north 90, east 0).
  float heading_from_east() const {
    const vec_t f = truck->to_world_vector({0.0f, 0.0f, -1.0f});
    return std::atan2(-f.z, f.x) * 57.29578f;
  }

  car_player_e* truck = nullptr;
  std::vector<host::input_event_t> timeline;
  bool with_traffic = false;
};

// The truck put down on each kind of road item stands with its four ground rays on the road
// surface: the drag, grip, tracks, trail and jitter all read the surface from them.
TEST_F(drive_session, the_truck_on_every_road_kind_stands_on_the_road_surface) {
  struct place_t {
    const char* what;
    float x, z;
    vec_t heading;
    int32_t kind;
  };
  const place_t places[] = {
      {"road 0", 0.0f, -5000.0f, {0.0f, 0.0f, -1.0f}, map_edge_road},
      {"fork 1", 0.0f, -11000.0f, {0.0f, 0.0f, -1.0f}, map_edge_fork},
      {"road 2", 0.0f, -16000.0f, {0.0f, 0.0f, -1.0f}, map_edge_road},
      {"cross 3", 0.0f, -21000.0f, {0.0f, 0.0f, -1.0f}, map_edge_cross},
      {"city road 4", 3500.0f, -21000.0f, {1.0f, 0.0f, 0.0f}, map_edge_city_road},
      {"road 6", 0.0f, -25000.0f, {0.0f, 0.0f, -1.0f}, map_edge_road},
      {"road 12", -4000.0f, -21000.0f, {-1.0f, 0.0f, 0.0f}, map_edge_road},
      {"fork 9, turned", 14000.0f, -11000.0f, {1.0f, 0.0f, 0.0f}, map_edge_fork},
  };
  run(200);  // past the start-up hold
  for (const place_t& at : places) {
    SCOPED_TRACE(at.what);
    quat_t heading;
    heading.set_cartes(at.heading);
    truck->set_pose({at.x, 300.0f, at.z}, heading);
    ASSERT_TRUE(truck->drop_to_ground(0));
    truck->hand_brake = 1.0f;
    run(25);
    EXPECT_EQ(road_kind(), at.kind);
    for (int i = 0; i < car_ray_count; ++i) {
      EXPECT_TRUE(truck->ray_contact[i]) << "ray " << i;
      EXPECT_EQ(truck->ground_material[i], car_material_road) << "ray " << i;
    }
  }
}

// The scripted drive: full throttle up road 0 and through the fork at a lorry's pace, the brakes
// before the cross, right onto the city road and a stop there, the hand brake set.
TEST_F(drive_session, the_scripted_drive_runs_up_road_0_turns_at_the_cross_and_stops) {
  int top_gear_on_road_0 = 0;
  bool engine_started = false, in_fork = false, left_cross_east = false;
  float heading_after_cross = 0.0f, lowest = 1e9f, top_speed = 0.0f;
  const long settled = timeline.back().frame + 150;
  vec_t settled_at{};
  play([&](long frame) {
    const vec_t p = truck->motion()->position;
    lowest = std::min(lowest, p.y);
    top_speed = std::max(top_speed, truck->speed_ms);
    engine_started = engine_started || truck->engine_state == engine_running;
    if (truck->road_item == 0 && truck->gear > top_gear_on_road_0) top_gear_on_road_0 = truck->gear;
    if (p.z < fork_south && p.z > fork_north) {
      in_fork = true;
      for (int i = 0; i < car_ray_count; ++i) {
        EXPECT_TRUE(truck->ray_contact[i]) << "ray " << i << " at frame " << frame;
        EXPECT_TRUE(on_road_surface(truck->ground_material[i]))
            << "ray " << i << " on material " << truck->ground_material[i] << " at frame " << frame;
      }
    }
    if (!left_cross_east && p.x > cross_east + 600.0f) {
      left_cross_east = true;
      heading_after_cross = heading_from_east();
    }
    if (frame == settled) settled_at = p;
  });
  EXPECT_TRUE(engine_started);
  EXPECT_GE(top_gear_on_road_0, 1) << "driven forward";
  EXPECT_TRUE(in_fork);
  EXPECT_TRUE(left_cross_east) << "the truck ended at " << truck->motion()->position.x << " "
                               << truck->motion()->position.z;
  EXPECT_LT(std::fabs(heading_after_cross), 15.0f);
  // Standing: no travel along the ground over the last 100 frames.
  const vec_t p = truck->motion()->position;
  EXPECT_LT(std::hypot(p.x - settled_at.x, p.z - settled_at.z), 1.0f)
      << "from " << settled_at.x << " " << settled_at.z << " to " << p.x << " " << p.z;
  EXPECT_EQ(road_kind(), map_edge_city_road);
  EXPECT_GT(lowest, 90.0f) << "the body never sank towards the road";
  // About 12 s of full throttle at a lorry's pace: neither a crawl nor a sports car's 30 m/s.
  EXPECT_GT(top_speed, 15.0f);
  EXPECT_LT(top_speed, 28.0f);
}

// The game runs at the frame time the machine gives it: the physics steps each frame in pieces
// of 0.02 s and a rest, and every piece is driven and dragged by the frame's forces. The same
// input (forward held from a standstill on road 0, a touch of the left key after the start) gives
// the same speeds at 0.02 and 0.05 s, until the truck reaches the fork 6 s later.
TEST_F(drive_session, the_truck_gathers_the_same_speed_at_frame_times_of_0_02_and_0_05_s) {
  const double frame_times[2] = {0.02, 0.05};
  float after_2_s[2] = {}, after_6_s[2] = {};
  for (int k = 0; k < 2; ++k) {
    const double dt = frame_times[k];
    SCOPED_TRACE(testing::Message() << "frames of " << dt << " s");
    if (k > 0) {
      h.seed(seed);  // the same career and truck as the first session
      ASSERT_NO_FATAL_FAILURE(open(map_command));
      truck = avatar_as<car_player_e>();
      ASSERT_NE(truck, nullptr);
    }
    const auto frames = [dt](double seconds) { return static_cast<int>(seconds / dt + 0.5); };
    run(frames(4.0), dt);  // past the start-up hold
    truck->set_pose({0.0f, 300.0f, -1000.0f}, quat_t::identity());
    ASSERT_TRUE(truck->drop_to_ground(0));
    // Held by the hand brake while it settles: the drop leaves the body a creep of a few dm/s,
    // which differs with the frame time and would start the two runs from different speeds.
    truck->hand_brake = 1.0f;
    run(frames(1.0), dt);
    truck->hand_brake = 0.0f;
    h.impulse(100, 1.0f);
    run(frames(1.0), dt);
    h.impulse(102, 0.85f);
    run(frames(0.3), dt);
    h.impulse(102, 0.0f);
    run(frames(0.7), dt);
    after_2_s[k] = truck->forward_speed() * 0.01f;
    run(frames(4.0), dt);
    after_6_s[k] = truck->forward_speed() * 0.01f;
    h.impulse(100, 0.0f);
    EXPECT_EQ(truck->road_item, 0);
  }
  // A lorry's pace: the engine runs after a second, then about 2 m/s^2.
  EXPECT_GT(after_2_s[0], 1.5f);
  EXPECT_LT(after_2_s[0], 4.0f);
  EXPECT_GT(after_6_s[0], 8.0f);
  EXPECT_LT(after_6_s[0], 15.0f);
  EXPECT_NEAR(after_2_s[1], after_2_s[0], 0.05f * after_2_s[0]) << "after 2 s";
  EXPECT_NEAR(after_6_s[1], after_6_s[0], 0.05f * after_6_s[0]) << "after 6 s";
}

// The truck driven from the map's start by the controls: forward held, then the brake until it
// stands. What it reached and how it went.
struct start_run_t {
  float speed = 0.0f;                    // m/s when the brake is applied
  float deceleration = 0.0f;             // m/s^2 of the braking, from the speed and the distance
  float top_speed = 0.0f;                // m/s, the whole run
  int off_road_0 = 0;                    // frames on another road item than road 0
  float lowest = 1e9f, highest = -1e9f;  // body heights above the road's level 0, cm
  bool kept_trailer = true;
};

class rig_session : public drive_session {
 protected:
  // The truck at the map's start, facing north in road 0's right lane, settled with the engine
  // running. (On the centre line it is fined for the wrong side as soon as it drives straight.)
  void to_start() {
    truck->set_pose({175.0f, 300.0f, -1500.0f}, quat_t::identity());
    ASSERT_TRUE(truck->drop_to_ground(0));
    truck->hand_brake = 0.0f;
    run(50);
  }
  // A job trailer of the box make loaded with `weight` empty trucks, its hook on the truck's
  // hitch, coupled with the coupling key.
  void couple_loaded_trailer(float weight) {
    c_item_t* block = world->spawn_entity("/scripts/game/trailer.esc");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(world->init_eblock(block));
    c_item_t* item = eblock_entity(block, 0);
    auto* t = item ? dynamic_cast<car_trailor_e*>(static_cast<entity_t*>(item->object)) : nullptr;
    ASSERT_NE(t, nullptr);
    vec_t hitch{};
    truck->get_hitch_point(hitch);
    t->setup_job("box", 0, 0.0f, weight, hitch, quat_t::identity(), -1, -1, -1,
                 {0.0f, 0.0f, -90000.0f}, 1);
    t->set_pose(hitch - t->hook_point, quat_t::identity());
    last_trailer = t;
    run(5);  // the trailer offers itself
    h.impulse(impulse_attach, 1.0f);
    run(2);
    h.impulse(impulse_attach, 0.0f);
    ASSERT_TRUE(truck->has_trailer());
    EXPECT_FLOAT_EQ(truck->mass, 3000.0f + weight * car_trailor_e::load_factor);
    run(100);  // the rig settles in line
  }
  // Uncouples the last trailer and sets it down beside road 0, out of the next start's way.
  void uncouple_aside() {
    if (!truck->has_trailer()) return;
    truck->uncouple(false);
    if (!last_trailer) return;
    last_trailer->set_pose({1500.0f, 300.0f, -1500.0f}, quat_t::identity());
    last_trailer->drop_to_ground(0);
  }
  car_trailor_e* last_trailer = nullptr;
  start_run_t drive(float forward_seconds) {
    start_run_t r;
    const auto watch = [&] {
      const vec_t p = truck->motion()->position;
      r.top_speed = std::max(r.top_speed, truck->speed_ms);
      r.off_road_0 += truck->road_item != 0;
      r.lowest = std::min(r.lowest, p.y);
      r.highest = std::max(r.highest, p.y);
      r.kept_trailer = r.kept_trailer && truck->has_trailer();
    };
    h.impulse(impulse_forward, 1.0f);
    for (int i = 0; i < static_cast<int>(forward_seconds / 0.02f); ++i) {
      run(1);
      watch();
    }
    h.impulse(impulse_forward, 0.0f);
    r.speed = truck->speed_ms;
    const vec_t from = truck->motion()->position;
    h.impulse(impulse_backward, 1.0f);
    for (int i = 0; i < 1000 && truck->speed_ms > 0.2f; ++i) {
      run(1);
      watch();
    }
    h.impulse(impulse_backward, 0.0f);
    const float metres = vec_dist(truck->motion()->position, from) * 0.01f;
    r.deceleration = metres > 0.0f ? r.speed * r.speed / (2.0f * metres) : 0.0f;
    return r;
  }
  static constexpr int impulse_forward = 100, impulse_backward = 101, impulse_attach = 155;
};

// A coupled trailer makes the truck as heavy as the empty truck plus its load: it gathers speed
// and stops more slowly, and it stays on the road at sane speeds. The heaviest cargo of the data
// (gravel) weighs 3 empty trucks; 20 is the most a load may weigh, which the engine moves at a
// crawl (0.2 m/s^2 in first gear): it runs 20 s before it brakes.
TEST_F(rig_session, a_loaded_rig_accelerates_and_stops_more_slowly_and_stays_bounded) {
  run(200);  // past the start-up hold
  ASSERT_NO_FATAL_FAILURE(to_start());
  const start_run_t empty = drive(8.0f);
  for (const float weight : {3.0f, car_trailor_e::max_weight}) {
    SCOPED_TRACE(testing::Message() << "load of " << weight << " empty trucks");
    uncouple_aside();
    ASSERT_NO_FATAL_FAILURE(to_start());
    ASSERT_NO_FATAL_FAILURE(couple_loaded_trailer(weight));
    const start_run_t loaded = drive(weight > 3.0f ? 20.0f : 8.0f);
    EXPECT_TRUE(loaded.kept_trailer);
    EXPECT_LT(loaded.speed, 0.9f * empty.speed) << "empty: " << empty.speed;
    EXPECT_GT(loaded.speed, 0.5f) << "the rig moves";
    EXPECT_LT(loaded.deceleration, 0.9f * empty.deceleration) << "empty: " << empty.deceleration;
    // The same brakes hold the load's mass besides the truck's.
    EXPECT_GT(loaded.deceleration, 0.8f * empty.deceleration * 3000.0f / truck->mass)
        << "the rig brakes";
    for (const start_run_t* r : {&empty, &loaded}) {
      EXPECT_LT(r->top_speed, 40.0f);
      EXPECT_EQ(r->off_road_0, 0);
      // The body rides level on its springs: no bouncing, no climbing, no sinking.
      EXPECT_LT(r->highest - r->lowest, 20.0f) << r->lowest << " to " << r->highest;
      EXPECT_GT(r->lowest, 100.0f);
    }
  }
}

// Full brakes after a run up the straight north of the map's start, on road 0's asphalt: an empty
// truck stops from about 15 m/s at the deceleration of a lorry's service brakes on a dry road; a
// rig loaded with the data's heaviest cargo (gravel, 3 empty trucks) at about a quarter of it, as
// the same brakes hold four times the mass. m/s^2, from the speed and the distance to the stop.
TEST_F(rig_session, full_brakes_stop_at_a_lorrys_deceleration) {
  struct brake_case_t {
    const char* what;
    float weight;           // of the load, in empty trucks; 0 without a trailer
    float forward_seconds;  // of full throttle from the start
    float lowest_speed;     // m/s when the brakes go on
    float lowest, highest;  // m/s^2
  };
  const brake_case_t cases[] = {
      {"empty truck", 0.0f, 8.0f, 12.0f, 6.0f, 8.5f},
      {"rig with the heaviest cargo", 3.0f, 12.0f, 5.0f, 1.4f, 2.4f},
  };
  run(200);  // past the start-up hold
  for (const brake_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    uncouple_aside();
    ASSERT_NO_FATAL_FAILURE(to_start());
    if (c.weight > 0.0f) {
      ASSERT_NO_FATAL_FAILURE(couple_loaded_trailer(c.weight));
    }
    const start_run_t r = drive(c.forward_seconds);
    EXPECT_GT(r.speed, c.lowest_speed);
    EXPECT_GT(r.deceleration, c.lowest) << "from " << r.speed << " m/s";
    EXPECT_LT(r.deceleration, c.highest) << "from " << r.speed << " m/s";
    EXPECT_EQ(truck->has_trailer(), c.weight > 0.0f);
    EXPECT_GE(truck->road_item, 0) << "on the road";
  }
}

// Full throttle from a standstill on road 0's asphalt, north of the map's start: an empty truck
// gathers speed at a lorry's pace (about 2 m/s^2 on average up to 50 km/h, not the 4 to 10 of a
// sports car); a rig loaded with gravel (3 empty trucks) under 1 m/s^2, measured up to 30 km/h,
// which it reaches on road 0. The hauler is built from its make's drive accessories (its
// bigger engine and twelve-speed gearbox). Forward speeds, m/s.
TEST_F(rig_session, full_throttle_from_a_standstill_gathers_speed_at_a_lorrys_pace) {
  struct throttle_case_t {
    const char* what;
    const char* make;       // the truck is rebuilt from these accessories; null keeps the career's
    float weight;           // of the load, in empty trucks; 0 without a trailer
    float up_to;            // m/s
    float lowest, highest;  // m/s^2, on average from a standstill up to `up_to`
  };
  const throttle_case_t cases[] = {
      {"empty basic truck", nullptr, 0.0f, 50.0f / 3.6f, 1.5f, 2.6f},
      {"basic truck with the heaviest cargo", nullptr, 3.0f, 30.0f / 3.6f, 0.3f, 1.0f},
      {"empty hauler", "hauler", 0.0f, 50.0f / 3.6f, 1.5f, 2.6f},
  };
  static const char* const hauler[] = {"base",       "cabin",        "engine_v8", "gearbox_12",
                                       "brakes_air", "wheels_heavy", "pipes"};
  run(200);  // past the start-up hold
  for (const throttle_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    uncouple_aside();
    if (c.make) {
      char names[truck_accessory_count][truck_accessory_name_input] = {};
      for (size_t i = 0; i < std::size(hauler); ++i)
        std::snprintf(names[i], sizeof names[i], "%s", hauler[i]);
      truck->build(c.make, names);
      ASSERT_EQ(truck->gear_count, 12);
    }
    ASSERT_NO_FATAL_FAILURE(to_start());
    if (c.weight > 0.0f) {
      ASSERT_NO_FATAL_FAILURE(couple_loaded_trailer(c.weight));
    }
    h.impulse(impulse_forward, 1.0f);
    int frames = 0, off_road_0 = 0;
    for (; frames < 1500 && truck->forward_speed() * 0.01f < c.up_to; ++frames) {
      run(1);
      off_road_0 += truck->road_item != 0;
    }
    h.impulse(impulse_forward, 0.0f);
    const float seconds = static_cast<float>(frames) * 0.02f;
    ASSERT_GE(truck->forward_speed() * 0.01f, c.up_to) << "after " << seconds << " s";
    const float average = c.up_to / seconds;
    EXPECT_GT(average, c.lowest) << seconds << " s";
    EXPECT_LT(average, c.highest) << seconds << " s";
    EXPECT_EQ(off_road_0, 0) << "on road 0's asphalt all the way";
    h.impulse(impulse_backward, 1.0f);
    for (int i = 0; i < 1000 && truck->speed_ms > 0.2f; ++i) run(1);
    h.impulse(impulse_backward, 0.0f);
  }
}

// The makes' engines and gearboxes on the level, on the road surface, at full throttle: in some
// forward gear the drive outweighs the drag at 85 km/h (a lorry holds 90 on the level), and no
// forward gear pulls at 100 km/h (top gear turns the engine to its 3,000 rpm at 91, where it
// stops pushing), with the make's own engine or the dealers' big one. The large map's highway
// truck, the hauler with an engine of power 100, is checked at 90 km/h alone. The forces of one
// drive train step, with the wheels turning at the speed.
TEST_F(rig_session, the_makes_hold_90_km_h_on_the_level_and_top_out_at_a_lorrys_speed) {
  struct make_case_t {
    const char* what;
    const char* make;
    const char* engine;
    const char* gearbox;
    float power;  // the torque table of this power instead of the build's; 0 keeps the build's
    float top;    // km/h; 0: not checked
  } cases[] = {{"basic", "basic", "engine_small", "gearbox_5", 0.0f, 100.0f},
               {"basic with the big engine", "basic", "engine_big", "gearbox_5", 0.0f, 100.0f},
               {"hauler", "hauler", "engine_v8", "gearbox_12", 0.0f, 100.0f},
               {"highway truck", "hauler", "engine_v8", "gearbox_12", 100.0f, 0.0f}};
  const auto net_forward = [this](int32_t gear, float km_h) {
    const float cm_s = km_h / 3.6f * 100.0f;
    truck->gear = gear;
    truck->current_ratio = truck->gear_ratios[gear];
    truck->motion()->linear_velocity = truck->forward_axis * cm_s;
    truck->wheel_speed = static_cast<uint16_t>(cm_s * 0.0028951939f * 60.0f);
    truck->engine_speed = static_cast<uint16_t>(truck->wheel_speed * truck->current_ratio * 3.42f);
    truck->update_drivetrain();
    return vec_dot(truck->drive_force, truck->forward_axis);
  };
  run(200);  // past the start-up hold
  ASSERT_NO_FATAL_FAILURE(to_start());
  for (const make_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const char* const accessories[] = {"base", "cabin", c.engine, c.gearbox, "pipes"};
    char names[truck_accessory_count][truck_accessory_name_input] = {};
    for (size_t i = 0; i < std::size(accessories); ++i)
      std::snprintf(names[i], sizeof names[i], "%s", accessories[i]);
    truck->build(c.make, names);
    ASSERT_GT(truck->gear_count, 0);
    if (c.power > 0.0f) truck->set_torque_peak(c.power * 50.0f + 500.0f);
    truck->automatic_transmission = false;
    truck->speed_limiter = false;
    truck->engine_state = engine_running;
    truck->throttle = 1.0f;
    ASSERT_EQ(truck->wheels_on_ground, car_ray_count);
    for (int i = 0; i < car_ray_count; ++i) ASSERT_EQ(truck->ground_material[i], car_material_road);
    float best_at_85 = -1e30f;
    for (int32_t g = 1; g <= truck->gear_count; ++g) {
      best_at_85 = std::max(best_at_85, net_forward(g, 85.0f));
      if (c.top > 0.0f) {
        EXPECT_LT(net_forward(g, c.top), 0.0f) << "gear " << g << " pulls at " << c.top << " km/h";
      }
    }
    EXPECT_GT(best_at_85, 0.0f) << "no gear holds 85 km/h";
  }
}

// The scripted drive with the traffic on, and a car of the traffic stalled in the truck's lane on
// road 2, between the fork and the cross, where the truck comes at speed: the truck runs into it
// and the car becomes a wreck, whatever else the traffic puts on the roads.
class drive_through_traffic : public drive_session {
 protected:
  void SetUp() override {
    with_traffic = true;
    drive_session::SetUp();
  }
  // Puts a car into play from the traffic's free slots, standing in the northbound lane of road 2
  // at `z`, linked into its road's lane list as a spawned car is; answers its slot.
  int32_t stall_car_on_road_2(traffic_core_t& core, float z) {
    constexpr int32_t edge = 2;
    const map_edge_t& road = ctrl->map.edges[edge];
    const vec_t a = ctrl->map.nodes[road.node[0]].position;
    const vec_t b = ctrl->map.nodes[road.node[1]].position;
    const bool north = b.z < a.z;  // forward runs from the first node to the second
    const float fraction = (z - a.z) / (b.z - a.z);
    const int32_t road_index = core.find_road(road.road_number);
    EXPECT_GE(road_index, 0) << "road 2 is registered";
    EXPECT_GT(core.free_top, 0);
    if (road_index < 0 || core.free_top <= 0) return -1;
    const int32_t slot = core.free_stack[--core.free_top];
    core.active[core.active_count++] = slot;
    traffic_car_t& car = core.cars[slot];
    car.type = 1;
    EXPECT_TRUE(ctrl->place_car(car, edge, north, fraction, 0.0f, 1.0f, -1));
    EXPECT_LT(car.direction.z, 0.0f) << "heading north, as the truck";
    car.road_index = car.spawn_road = road_index;
    car.driver_state = 1;
    ++core.roads[road_index].car_count;
    EXPECT_TRUE(core.insert_car(edge, road_index, slot, 1, north));
    return slot;
  }
};

TEST_F(drive_through_traffic, the_cars_the_scripted_truck_runs_into_become_wrecks) {
  traffic_e* t = slot_as<traffic_e>(bridge->traffic);
  ASSERT_NE(t, nullptr);
  traffic_core_t* core = t->core();
  ASSERT_NE(core, nullptr);
  int32_t stalled = -1;
  vec_t stalled_at{};
  bool wrecked = false;
  play([&](long frame) {
    // Within the start-up hold, once the roads in view are registered.
    if (frame == 100) {
      stalled = stall_car_on_road_2(*core, -14500.0f);
      ASSERT_GE(stalled, 0);
      stalled_at = core->cars[stalled].position;
    }
    if (stalled < 0) return;
    traffic_car_t& car = core->cars[stalled];
    // The stalled car does not move off before the truck reaches it.
    if (!(car.flags & traffic_car_wreck)) {
      car.speed = 0.0f;
      EXPECT_LT(vec_dist(car.position, stalled_at), 100.0f) << "the stalled car keeps its place";
    }
    for (int32_t i = 0; i < core->wrecked_count; ++i) {
      const traffic_car_t& w = core->cars[core->wrecked[i]];
      EXPECT_NE(w.flags & traffic_car_wreck, 0);
      if (core->wrecked[i] == stalled && !wrecked) {
        wrecked = true;
        EXPECT_EQ(core->last_hit_car, stalled) << "the truck's contact wrecked it";
      }
    }
  });
  EXPECT_TRUE(wrecked) << "the truck runs into the car stalled in its lane";
  // Every car keeps to lanes its roads and junctions have.
  for (const host::log_line& line : host::log_lines())
    EXPECT_EQ(line.text.find("Wrong curve idx"), std::string::npos) << line.text;
}

}  // namespace
}  // namespace vehicle_test

namespace vehicle_test {
namespace {

// The scripted drive in the traffic of several sessions: whatever the truck meets on its way
// (cars it runs into, cars that run into it, wrecks), nothing is thrown. The truck keeps below
// what its engine gives and on the road's level; the traffic's car bodies, pushed or wrecked,
// stay below what the truck that pushed them drove.
class drive_with_seed : public drive_session, public testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    with_traffic = true;
    seed = GetParam();
    drive_session::SetUp();
  }
};

TEST_P(drive_with_seed, nothing_is_thrown) {
  traffic_e* t = slot_as<traffic_e>(bridge->traffic);
  ASSERT_NE(t, nullptr);
  float truck_top = 0.0f, car_top = 0.0f, lowest = 1e9f, highest = -1e9f;
  long truck_frame = -1, car_frame = -1;
  play([&](long frame) {
    const body_state_t* s = truck->motion();
    const float speed = vec_len(s->linear_velocity) * 0.01f;
    if (speed > truck_top) truck_top = speed, truck_frame = frame;
    lowest = std::min(lowest, s->position.y);
    highest = std::max(highest, s->position.y);
    for (int32_t i = 0; i < traffic_slots; ++i) {
      const rigid_body_t* body = t->car_body(i);
      if (!body || !(t->core()->cars[i].flags & traffic_car_body)) continue;
      const float v = vec_len(body->working_state().linear_velocity) * 0.01f;
      if (v > car_top) car_top = v, car_frame = frame;
    }
  });
  // m/s: the hauler's top speed on the drive is 30; the road lies at about y 0 under the body.
  EXPECT_LT(truck_top, 35.0f) << "the truck at frame " << truck_frame;
  EXPECT_LT(car_top, 35.0f) << "a car at frame " << car_frame;
  EXPECT_LT(highest, 400.0f);
  EXPECT_GT(lowest, 50.0f);
}

INSTANTIATE_TEST_SUITE_P(sessions, drive_with_seed, testing::Values(3u, 6u, 8u, 10u, 20u, 24u));

}  // namespace
}  // namespace vehicle_test

namespace vehicle_test {
namespace {

// A traffic car's body set down overlapping the player's truck as it stands on road 0 with its
// parking brake (a wreck is left to the physics, a driving car is moved along its lane): the two
// come apart at the speeds of a shove, not thrown. Each case in a session of its own.
struct overlap_case_t {
  const char* what;
  vec_t offset;  // of the car's path point from the truck's body centre, cm
  bool wreck;
  bool truck_dropped;  // the truck is then set down from above onto what stands there
};

class overlapping_bodies : public drive_through_traffic,
                           public testing::WithParamInterface<overlap_case_t> {};

TEST_P(overlapping_bodies, come_apart_at_a_few_metres_per_second) {
  const overlap_case_t& c = GetParam();
  traffic_e* t = slot_as<traffic_e>(bridge->traffic);
  ASSERT_NE(t, nullptr);
  traffic_core_t* core = t->core();
  run(200);  // past the start-up hold
  truck->set_pose({0.0f, 300.0f, -3000.0f}, quat_t::identity());
  ASSERT_TRUE(truck->drop_to_ground(0));
  truck->hand_brake = 1.0f;
  run(20);
  ASSERT_GT(core->active_count, 0);
  const int32_t slot = core->active[0];
  core->cars[slot].position = truck->motion()->position + c.offset;
  ASSERT_TRUE(t->create_body(slot));
  if (c.wreck) core->wreck_car(slot);
  if (c.truck_dropped) {
    run(1);
    truck->set_pose({0.0f, 300.0f, -3000.0f}, quat_t::identity());
    truck->drop_to_ground(0);
  }
  // m/s: the fastest across and upwards, and downwards (a fall from a car's roof).
  struct top_t {
    float across = 0.0f, up = 0.0f, down = 0.0f;
    void see(const vec_t& v) {
      across = std::max(across, std::hypot(v.x, v.z) * 0.01f);
      up = std::max(up, v.y * 0.01f);
      down = std::max(down, -v.y * 0.01f);
    }
  } truck_top, car_top;
  float highest = -1e9f;
  // Set down on a car's roof, the truck starts as high as that roof holds it.
  const float set_down = truck->motion()->position.y;
  for (int frame = 0; frame < 150; ++frame) {
    run(1);
    truck_top.see(truck->motion()->linear_velocity);
    if (const rigid_body_t* body = t->car_body(slot))
      car_top.see(body->working_state().linear_velocity);
    highest = std::max(highest, truck->motion()->position.y);
  }
  // A shove moves the truck a little and the car (700 against 3000) more; the truck set down on a
  // car's roof falls off it to the road (1.4 m at the truck's 1.6 g: 6.6 m/s).
  EXPECT_LT(truck_top.across, 1.5f);
  EXPECT_LT(truck_top.up, 2.0f);
  EXPECT_LT(truck_top.down, 7.0f);
  EXPECT_LT(car_top.across, 4.0f);
  EXPECT_LT(car_top.up, 2.0f);
  EXPECT_LT(highest, std::max(400.0f, set_down + 50.0f))
      << "cm; the body rides 125 above the road, or where it was set down";
}

INSTANTIATE_TEST_SUITE_P(
    cars, overlapping_bodies,
    testing::Values(overlap_case_t{"wreck_inside", {0.0f, -100.0f, 0.0f}, true, false},
                    overlap_case_t{"wreck_under_the_rear", {0.0f, -100.0f, 400.0f}, true, false},
                    overlap_case_t{"wreck_beside", {150.0f, -100.0f, 0.0f}, true, false},
                    overlap_case_t{"car_inside", {0.0f, -100.0f, 0.0f}, false, false},
                    overlap_case_t{"car_under_the_rear", {0.0f, -100.0f, 400.0f}, false, false},
                    overlap_case_t{"truck_dropped_on_a_wreck", {0.0f, -100.0f, 0.0f}, true, true},
                    overlap_case_t{"truck_dropped_on_a_car", {0.0f, -100.0f, 0.0f}, false, true}),
    [](const testing::TestParamInfo<overlap_case_t>& info) { return info.param.what; });

}  // namespace
}  // namespace vehicle_test
