// The player's truck and rig driven by the keys on a test ground beside tavenor (test_ground.h),
// in a tavenor session without traffic: the trucks of the data tree's makes, the data tree's
// trailers loaded with its cargos, the controls as a player uses them. What a player expects of
// a lorry: a loaded rig turns as tightly as a tractor with its semi-trailer at every load,
// straight wheels keep it straight, the automatic gearbox shifts at road speeds, reverse is a
// walking pace, a truck let go or left alone stops and stands, a wall stops it but never holds
// it for good, backing gently under a trailer couples it with the key (its job board fading out
// of the way as the camera comes near), and a heavy rig climbs; the police car launches at a
// car's pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/cvar.h"
#include "engine/eproc.h"
#include "host/engine/gfx_picture.h"
#include "host/shared/ui_3d_host.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/rig_ground.h"
#include "vehicles/traffic/car_police.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/trailer/car_trailor.h"

namespace vehicle_test {
namespace {

constexpr float degrees_per_radian = 57.29578f;

// The cargos of the data tree: trailer make and weight (in empty trucks) of each.
struct cargo_load_t {
  std::string name, trailer;
  float weight = 0.0f;
};
std::vector<cargo_load_t> data_cargos() {
  std::vector<cargo_load_t> out;
  for (const auto& entry : std::filesystem::directory_iterator(VK_SOURCE_DIR "/data/defs/cargos")) {
    if (entry.path().extension() != ".def") continue;
    std::ifstream in(entry.path());
    cargo_load_t c;
    c.name = entry.path().stem().string();
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find(" = ");
      if (eq == std::string::npos) continue;
      const std::string key =
          line.substr(line.find_first_not_of(' '), eq - line.find_first_not_of(' '));
      const std::string value = line.substr(eq + 3);
      if (key == "weight") c.weight = std::stof(value);
      if (key == "trailer") c.trailer = value;
    }
    out.push_back(c);
  }
  std::sort(out.begin(), out.end(),
            [](const cargo_load_t& a, const cargo_load_t& b) { return a.weight < b.weight; });
  return out;
}

// A tractor with its semi-trailer turns on a circle of 12 to 15 m at a walking pace and in a
// yard's pace alike, whatever it carries: the tyres' side grip and the steering's push grow with
// the load pressing them down. They were fixed forces, so that the rig of the heaviest cargo
// turned on 30 m at 11 km/h. Left and right alike; the empty truck turns tighter still.
TEST_F(rig_ground, a_loaded_rig_turns_on_a_tractors_circle_at_every_cargo_weight) {
  const std::vector<cargo_load_t> cargos = data_cargos();
  ASSERT_GE(cargos.size(), 10u);
  std::map<float, std::string> weights;  // one run for each weight the cargos have
  for (const cargo_load_t& c : cargos) weights.emplace(c.weight, c.name);
  struct pace_t {
    float ms;
    int key;
  };
  const pace_t paces[] = {{5.0f / 3.6f, im_left}, {11.0f / 3.6f, im_right}};
  for (const pace_t& pace : paces) {
    SCOPED_TRACE(testing::Message() << pace.ms * 3.6f << " km/h");
    ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 10000.0f}));
    const float empty = turning_radius(pace.ms, pace.key);
    EXPECT_GT(empty, 5.0f);
    EXPECT_LT(empty, 12.0f);
    for (const auto& [weight, name] : weights) {
      SCOPED_TRACE(testing::Message() << name << ", " << weight << " empty trucks");
      ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 10000.0f}));
      ASSERT_NO_FATAL_FAILURE(couple("box", weight));
      const float radius = turning_radius(pace.ms, pace.key);
      EXPECT_TRUE(truck->has_trailer());
      EXPECT_GE(radius, 12.0f);
      EXPECT_LE(radius, 15.0f);
      EXPECT_GT(radius, empty) << "the empty truck turns tighter";
    }
    release_trailer();
  }
}

// Straight wheels keep the truck on its line: driven hands-off at full throttle from a standstill
// (the wheels never turned), a truck of either make, empty or with the heaviest load, keeps its
// heading and its line. The steering's push at one front corner with the wheels straight, and
// the push the body's bouncing on its springs gave it, pulled it off by some 3 degrees.
TEST_F(rig_ground, a_hands_off_drive_with_straight_wheels_keeps_its_heading) {
  for (const char* make : {"basic", "hauler"}) {
    for (const float weight : {0.0f, 3.0f}) {
      SCOPED_TRACE(testing::Message() << make << " with " << weight << " empty trucks of load");
      build(make);
      ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 25000.0f}));
      if (weight > 0.0f) {
        ASSERT_NO_FATAL_FAILURE(couple("box", weight));
      }
      const float start_heading = heading();
      const vec_t start = position();
      const float metres = weight > 0.0f ? 60.0f : 150.0f;
      h.impulse(im_forward, 1.0f);
      for (int i = 0; i < 3000 && start.z - position().z < metres * 100.0f; ++i) run(1);
      h.impulse(im_forward, 0.0f);
      EXPECT_GE(start.z - position().z, metres * 100.0f) << "it drove";
      EXPECT_EQ(truck->steering, 0.0f);
      EXPECT_LT(std::fabs(heading() - start_heading) * degrees_per_radian, 0.2f);
      EXPECT_LT(std::fabs(position().x - start.x), 25.0f) << "cm off its line";
      release_trailer();
    }
  }
}

// The automatic gearbox shifts up through the gears at road speeds, at full throttle from a
// standstill: out of first gear at 10 to 22 km/h, each gear one up at a higher speed than the
// last, the engine in its range (1,200 to 3,000 rpm) whenever a gear drives the truck, and top
// gear reached by 80 km/h. The gearboxes were nearly flat: first gear drove the truck to its
// top speed of 72 km/h with the engine at its limit.
TEST_F(rig_ground, the_automatic_shifts_through_its_gears_at_road_speeds) {
  for (const char* make : {"basic", "hauler"}) {
    SCOPED_TRACE(make);
    build(make);
    ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 28000.0f}));
    struct shift_t {
      int32_t from, to;
      float km_h;
    };
    std::vector<shift_t> shifts;
    int32_t last_gear = truck->gear;
    uint16_t lowest_rpm = 65535, highest_rpm = 0;
    h.impulse(im_forward, 1.0f);
    for (int i = 0; i < 3000 && truck->speed_ms < 80.0f / 3.6f; ++i) {
      run(1);
      if (truck->gear > 0 && truck->gear != last_gear && last_gear > 0)
        shifts.push_back({last_gear, truck->gear, truck->speed_ms * 3.6f});
      if (truck->gear > 0) last_gear = truck->gear;
      if (truck->gear > 0 && !truck->shift_running && truck->speed_ms > 2.0f) {
        lowest_rpm = std::min(lowest_rpm, truck->engine_speed);
        highest_rpm = std::max(highest_rpm, truck->engine_speed);
      }
    }
    h.impulse(im_forward, 0.0f);
    EXPECT_GE(truck->speed_ms, 80.0f / 3.6f) << "it reached 80 km/h";
    ASSERT_FALSE(shifts.empty());
    EXPECT_EQ(shifts.front().from, 1);
    EXPECT_GT(shifts.front().km_h, 10.0f);
    EXPECT_LT(shifts.front().km_h, 22.0f);
    for (size_t k = 0; k < shifts.size(); ++k) {
      EXPECT_EQ(shifts[k].to, shifts[k].from + 1) << "shift " << k;
      if (k > 0) {
        EXPECT_GT(shifts[k].km_h, shifts[k - 1].km_h) << "shift " << k;
      }
    }
    EXPECT_EQ(last_gear, truck->gear_count) << "top gear by 80 km/h";
    EXPECT_GE(lowest_rpm, 1200);
    EXPECT_LE(highest_rpm, 3000);
  }
}

// Reverse is a walking pace: the backward key from a standstill engages reverse and backs the
// truck at 8 to 15 km/h however long it is held (it reached 38); let go, the engine holds the
// truck back and it stops within 3 s and stands (it crept on at 5 to 8 km/h).
TEST_F(rig_ground, reverse_backs_at_a_walking_pace_and_stops_when_let_go) {
  ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, -15000.0f}));
  float fastest = 0.0f;
  h.impulse(im_backward, 1.0f);
  for (int i = 0; i < 500; ++i) {
    run(1);
    fastest = std::max(fastest, truck->speed_ms * 3.6f);
  }
  h.impulse(im_backward, 0.0f);
  EXPECT_EQ(truck->gear, 0);
  EXPECT_GT(fastest, 8.0f);
  EXPECT_LT(fastest, 15.0f);
  EXPECT_GT(truck->motion()->position.z, test_ground_t::centre.z - 15000.0f + 1000.0f) << "backed";
  run(150);
  EXPECT_LT(truck->speed_ms, 0.05f) << "stopped within 3 s";
  const vec_t stopped = position();
  run(500);
  EXPECT_LT(vec_dist(position(), stopped), 5.0f) << "cm crept in 10 s";
}

// A truck left alone stands: at the career's start on tavenor (it crept on at about 1 km/h for
// ever, pushed by its own bouncing on the springs) and wherever it was stopped.
TEST_F(rig_ground, a_truck_left_alone_stands_still) {
  ground.remove();  // opening the map ends the world whose physics holds the ground
  ASSERT_NO_FATAL_FAILURE(open(map_command));
  truck = avatar_as<car_player_e>();
  ASSERT_NE(truck, nullptr);
  run(300);  // the start-up hold
  vec_t at = position();
  run(3000);
  EXPECT_LT(vec_dist(position(), at), 10.0f) << "cm in 60 s at the map's start";
  // On the ground, after a run and the brakes.
  ASSERT_NO_FATAL_FAILURE(ground.insert(world->physics));
  ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 15000.0f}));
  h.impulse(im_forward, 1.0f);
  run(300);
  h.impulse(im_forward, 0.0f);
  h.impulse(im_backward, 1.0f);
  for (int i = 0; i < 500 && truck->speed_ms > 0.05f; ++i) run(1);
  h.impulse(im_backward, 0.0f);
  run(50);
  at = position();
  run(3000);
  EXPECT_LT(vec_dist(position(), at), 10.0f) << "cm in 60 s after a stop";
}

// The police car launches at a car's pace at the throttle of its pursuit (1.2): 1.5 to 5 m/s^2
// on average up to 50 km/h (its gearbox's first ratio 6.0 launched it at over 30), and it runs
// past the trucks' 90 km/h within 25 s.
TEST_F(rig_ground, the_police_car_launches_at_a_cars_pace) {
  car_police_e* police = spawn_police();
  ASSERT_NE(police, nullptr);
  c_item_t* item = police->item;
  ASSERT_GT(police->gear_count, 0);
  const vec_t at = test_ground_t::centre + vec_t{5000.0f, 300.0f, 28000.0f};
  police->set_pose(at, quat_t::identity());
  ASSERT_TRUE(police->drop_to_ground(0));
  police->brake = 0.0f;
  run(100);
  int frames = 0;
  float to_50 = 0.0f;
  for (; frames < 1500 && police->speed_ms < 100.0f / 3.6f; ++frames) {
    police->throttle = 1.2f;
    police->brake = 0.0f;
    run(1);
    if (to_50 == 0.0f && police->speed_ms >= 50.0f / 3.6f)
      to_50 = static_cast<float>(frames + 1) * 0.02f;
  }
  ASSERT_GT(to_50, 0.0f) << "it reached 50 km/h";
  const float launch = 50.0f / 3.6f / to_50;
  EXPECT_GT(launch, 1.5f) << to_50 << " s to 50 km/h";
  EXPECT_LT(launch, 5.0f) << to_50 << " s to 50 km/h";
  EXPECT_GE(police->speed_ms, 100.0f / 3.6f) << "100 km/h within " << frames * 0.02f << " s";
  EXPECT_LT(frames, 1250);
  world->destroy_eblock(item);
  run(2);
}

// A speed trap is placed where the traffic puts it: at the roadside point of a road, on the
// road's surface, here the one nearest the truck beyond 30 m. It stands on its wheels there, and
// when its pursuit gives it the throttle it drives off. Set with its body half in the road, it
// stood fixed for good, its pursuit running.
TEST_F(rig_ground, a_speed_trap_at_a_roadside_point_drives_off_when_its_pursuit_begins) {
  const road_map_t& map = ctrl->map;
  const vec_t truck_at = position();
  vec_t spot{};
  quat_t heading = quat_t::identity();
  float best = 1e30f;
  for (int32_t e = 0; e < map.edges.count; ++e) {
    if (map.edges[e].kind != map_edge_road) continue;
    vec_t p{};
    quat_t q{};
    ctrl->get_roadside_point(e, p, q);
    const float d = vec_dist(p, truck_at);
    if (d > 3000.0f && d < best) best = d, spot = p, heading = q;
  }
  ASSERT_LT(best, 1e30f) << "no road";
  car_police_e* police = spawn_police();
  ASSERT_NE(police, nullptr);
  c_item_t* item = police->item;
  police->place(spot, heading, false);
  run(100);
  vec_t at{};
  police->get_position(at);
  // On its wheels: its body above the road, not sunk into it nor hovering.
  EXPECT_GT(at.y - spot.y, 30.0f);
  EXPECT_LT(at.y - spot.y, 250.0f);
  // Set off as its pursuit does (no longer a trap, which would leave as the distance grows).
  police->placed = false;
  for (int i = 0; i < 250; ++i) {
    police->throttle = 1.2f;
    police->brake = 0.0f;
    run(1);
  }
  vec_t now{};
  police->get_position(now);
  EXPECT_GT(vec_dist(now, at), 1000.0f) << "cm in 5 s at full throttle";
  EXPECT_GT(police->speed_ms, 3.0f);
  world->destroy_eblock(item);
  run(2);
}

// A wall stops the truck but never holds it: driven into it at 25 and at 60 km/h, or standing
// through it when it is made (the collision of a map's walls is built as a truck comes near, and
// a wall built through a truck held it frozen for good, whatever was pressed), the truck backs
// away from it with the reverse key. The truck never drives on through it.
class wall_ground : public rig_ground {
 protected:
  static constexpr float wall_z = -20000.0f;  // from the ground's middle
  void prepare(test_ground_t& g) override {
    g.add_wall(test_ground_t::centre.z + wall_z, test_ground_t::centre.x - 4000.0f,
               test_ground_t::centre.x + 4000.0f, 600.0f);
  }
  // Backs away with the reverse key held for up to 10 s: how far the truck got from where it
  // stood, cm.
  float back_away() {
    const vec_t from = position();
    h.impulse(im_backward, 1.0f);
    for (int i = 0; i < 500 && vec_dist(position(), from) < 800.0f; ++i) run(1);
    h.impulse(im_backward, 0.0f);
    return vec_dist(position(), from);
  }
  // The truck's front: the cabin's front end, ahead of its origin.
  float front_z() const { return position().z - 390.0f; }
};

TEST_F(wall_ground, a_truck_driven_into_a_wall_drives_off_again) {
  const float wall = test_ground_t::centre.z + wall_z;
  for (const float km_h : {25.0f, 60.0f}) {
    SCOPED_TRACE(testing::Message() << "into the wall at " << km_h << " km/h");
    ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, wall_z + 22000.0f}));
    float at_wall = 0.0f;
    for (int i = 0; i < 3000 && front_z() > wall + 50.0f; ++i) {
      hold_speed(km_h / 3.6f);
      at_wall = truck->speed_ms;
      run(1);
    }
    EXPECT_GT(at_wall * 3.6f, km_h - 5.0f) << "the pace it met the wall at";
    h.impulse(im_forward, 1.0f);
    run(100);  // pressed on against the wall
    h.impulse(im_forward, 0.0f);
    EXPECT_GT(front_z(), wall - 100.0f) << "not through the wall";
    EXPECT_GT(back_away(), 500.0f) << "it backed away";
  }
  // A wall made where the truck already stands with its front through it.
  ASSERT_NO_FATAL_FAILURE(place({6000.0f, 0.0f, wall_z + 100.0f}));
  test_mesh_t around;
  around.add_wall(wall, test_ground_t::centre.x + 5000.0f, test_ground_t::centre.x + 7000.0f,
                  600.0f);
  ASSERT_NO_FATAL_FAILURE(around.insert(world->physics));
  EXPECT_GT(back_away(), 500.0f) << "it backed out of the wall";
  around.remove();
}

// Backing gently under a trailer couples it with the key: the truck backs towards the hook at a
// walking pace (the reverse key tapped to hold about 4 km/h) while the coupling key is pressed
// every fifth of a second, and the hook takes the trailer at under 6 km/h; no press stops the
// truck short of the hook's reach. Each press that found the hook just out of reach (the
// trailer offers itself from 200 cm, the hook takes it from 180) stopped the truck dead, so a
// careful driver stood still short of the hook for good, and only a bump coupled.
TEST_F(rig_ground, backing_gently_under_a_trailer_couples_it_with_the_key) {
  ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, -2500.0f}));
  ASSERT_NO_FATAL_FAILURE(stand_trailer({0.0f, 0.0f, 0.0f}, 2.25f));
  vec_t hook{};
  trailer->get_coupling_point(hook);
  vec_t hitch{};
  float touch = -1.0f;
  bool moving = false, stopped_short = false;
  for (int i = 0; i < 2000 && !truck->has_trailer(); ++i) {
    h.impulse(im_backward, truck->gear == 0 && truck->speed_ms > 1.15f ? 0.0f : 1.0f);
    h.impulse(im_attach, i % 10 < 2 ? 1.0f : 0.0f);
    const float before = truck->speed_ms;
    run(1);
    truck->get_hitch_point(hitch);
    moving = moving || truck->speed_ms > 0.5f;
    if (truck->has_trailer())
      touch = before;
    else if (moving && truck->speed_ms < 0.05f && vec_dist(hitch, hook) > 180.0f)
      stopped_short = true;
  }
  eng::inp_reset_impulses();
  ASSERT_TRUE(truck->has_trailer())
      << "not coupled; the hitch stood " << vec_dist(hitch, hook) << " cm from the hook";
  EXPECT_FALSE(stopped_short) << "a press of the key stopped the truck short of the hook";
  EXPECT_GT(touch, 0.5f);
  EXPECT_LT(touch * 3.6f, 6.0f) << "km/h at the touch";
  EXPECT_EQ(truck->get_trailer_job(), 7);
  // The rig pulls away with it.
  const vec_t coupled_at = position();
  h.impulse(im_forward, 1.0f);
  run(300);
  h.impulse(im_forward, 0.0f);
  EXPECT_TRUE(truck->has_trailer());
  EXPECT_GT(coupled_at.z - position().z, 500.0f);
}

// A trailer's job board fades as the camera comes near it: full within the 70 m of its rule,
// half its alpha some 18 m off, gone within 12 m. An 11 m board a few metres from the camera
// filled the view of a driver backing under its trailer and hid the hitch.
TEST_F(rig_ground, a_job_board_fades_out_as_the_camera_comes_near) {
  ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 20000.0f}));
  ASSERT_NO_FATAL_FAILURE(stand_trailer({0.0f, 0.0f, 0.0f}, 1.0f));
  // The board stands 7 m up, 10 m ahead of the trailer's centre; the camera looks at it from the
  // south at its height.
  const vec_t board = trailer->geometry->position() + vec_t{0.0f, 700.0f, -1000.0f};
  struct case_t {
    float metres;
    int lowest_alpha, highest_alpha;  // -1: not drawn
  };
  const case_t cases[] = {{40.0f, 255, 255}, {18.0f, 100, 160}, {10.0f, -1, -1}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.metres << " m from the board");
    host::pin_camera(board + vec_t{0.0f, 0.0f, c.metres * 100.0f}, 0.0f, 0.0f, 0.0f);
    host::window3d_reset();
    trailer->draw();
    int alpha = -1;
    for (const host::window3d_draw& d : host::window3d_draws())
      if (d.window == trailer->marker_window) alpha = static_cast<int>(d.colour >> 24);
    EXPECT_GE(alpha, c.lowest_alpha);
    EXPECT_LE(alpha, c.highest_alpha);
  }
  host::unpin_camera();
}

// A heavy rig climbs: the basic truck with the heaviest cargo starts from a standstill on a 6 %
// grade and climbs it at a crawl, never rolling back; the empty truck takes it briskly.
class ramp_ground : public rig_ground {
 protected:
  static constexpr float foot_z = 20000.0f, grade = 0.06f;
  void prepare(test_ground_t& g) override {
    g.add_ramp(test_ground_t::centre.z + foot_z, 15000.0f, grade);
  }
};

TEST_F(ramp_ground, a_heavy_rig_starts_and_climbs_a_steep_grade) {
  const std::vector<cargo_load_t> cargos = data_cargos();
  ASSERT_FALSE(cargos.empty());
  const float lane_x = -test_ground_t::ramp_lane - 7500.0f;
  for (const float weight : {0.0f, cargos.back().weight}) {
    SCOPED_TRACE(testing::Message() << weight << " empty trucks of load");
    // Standing on the grade, 10 m up it.
    ASSERT_NO_FATAL_FAILURE(place({lane_x, 0.0f, foot_z - 1700.0f}));
    if (weight > 0.0f) {
      ASSERT_NO_FATAL_FAILURE(couple("box", weight));
    }
    const vec_t start = position();
    float lowest = start.y;
    h.impulse(im_forward, 1.0f);
    for (int i = 0; i < 1000; ++i) {
      run(1);
      lowest = std::min(lowest, position().y);
    }
    h.impulse(im_forward, 0.0f);
    const float climbed = (position().y - start.y) / grade * 0.01f;  // metres along the grade
    EXPECT_GT(lowest, start.y - 5.0f) << "it rolled back";
    EXPECT_GT(climbed, weight > 0.0f ? 15.0f : 60.0f) << "m up the grade in 20 s";
    EXPECT_GT(truck->speed_ms, weight > 0.0f ? 1.0f : 5.0f) << "still climbing";
    EXPECT_EQ(truck->has_trailer(), weight > 0.0f);
  }
}

// A towed trailer rides level behind the truck at a walking pace, on the straight and through a
// turn at full lock, empty and with the heaviest load: its body neither bounces nor pitches, and
// it stays on the hitch. Its see-saw on its springs grew from piece to piece at any pace, until
// both axles left the ground in turn, the trailer rode a metre high and any kerb or turn tore it
// off the hitch as the rig left a yard.
TEST_F(rig_ground, a_towed_trailer_rides_level_and_stays_coupled) {
  const std::vector<cargo_load_t> cargos = data_cargos();
  ASSERT_FALSE(cargos.empty());
  for (const float weight : {0.0f, cargos.back().weight}) {
    SCOPED_TRACE(testing::Message() << weight << " empty trucks of load");
    build("hauler");
    ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 25000.0f}));
    ASSERT_NO_FATAL_FAILURE(couple("box", weight));
    const float standing = trailer->motion()->position.y;
    float lowest = standing, highest = standing, pitch = 0.0f;
    for (int i = 0; i < 1500 && truck->has_trailer(); ++i) {
      h.impulse(im_left, i >= 750 ? 1.0f : 0.0f);
      hold_speed(6.0f / 3.6f);
      run(1);
      if (i < 150) continue;  // under way
      lowest = std::min(lowest, trailer->motion()->position.y);
      highest = std::max(highest, trailer->motion()->position.y);
      const float nose = trailer->to_world_vector({0.0f, 0.0f, -1.0f}).y;
      pitch =
          std::max(pitch, std::fabs(std::asin(std::clamp(nose, -1.0f, 1.0f))) * degrees_per_radian);
    }
    h.impulse(im_left, 0.0f);
    h.impulse(im_forward, 0.0f);
    EXPECT_TRUE(truck->has_trailer()) << "the trailer came off the hitch";
    EXPECT_LT(highest - standing, 20.0f) << "cm it rose above its standing height";
    EXPECT_GT(lowest - standing, -10.0f) << "cm it sank below it";
    EXPECT_LT(pitch, 6.0f) << "degrees of pitch";
    release_trailer();
  }
}

// A towed trailer rides on all its wheels at its standing height, level and in line, for every
// trailer make, empty and with the heaviest load, towed north and east, on the straight and
// standing after it. Its pitch inertia was that of its short body box: its pitch on its springs
// was too quick for the physics piece, and a towed trailer rocked from axle to axle for good, 13 cm
// above its standing height, 4 to 5 degrees nose up and down with one axle in the air.
TEST_F(rig_ground, a_towed_trailer_rides_level_on_all_its_wheels) {
  const std::vector<cargo_load_t> cargos = data_cargos();
  ASSERT_FALSE(cargos.empty());
  quat_t east{};
  quat_set_axis_angle(east, {0.0f, 1.0f, 0.0f}, -90.0f);
  struct case_t {
    const char* make;
    float weight;
    quat_t heading;
    const char* towards;
  };
  const case_t cases[] = {{"box", 0.0f, quat_t::identity(), "north"},
                          {"box", cargos.back().weight, east, "east"},
                          {"tanker", 0.0f, east, "east"},
                          {"tanker", cargos.back().weight, quat_t::identity(), "north"}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.make << " with " << c.weight << " empty trucks of load, towed " << c.towards);
    build("hauler");
    ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 25000.0f}, c.heading));
    ASSERT_NO_FATAL_FAILURE(couple(c.make, c.weight));
    float shortest = 1e9f, longest = 0.0f, pitch = 0.0f, yaw = 0.0f;
    int frames_off_ground = 0;
    for (int i = 0; i < 700 && truck->has_trailer(); ++i) {
      if (i < 450)
        hold_speed(20.0f / 3.6f);
      else
        h.impulse(im_forward, 0.0f);
      run(1);
      if (i < 150) continue;  // under way
      for (int r = 0; r < car_ray_count; ++r) {
        if (!trailer->ray_contact[r]) ++frames_off_ground;
        shortest = std::min(shortest, trailer->ray_lengths[r]);
        longest = std::max(longest, trailer->ray_lengths[r]);
      }
      const float nose = trailer->to_world_vector({0.0f, 0.0f, -1.0f}).y;
      pitch =
          std::max(pitch, std::fabs(std::asin(std::clamp(nose, -1.0f, 1.0f))) * degrees_per_radian);
      yaw = std::max(yaw, std::fabs(trailer->last_yaw));
    }
    EXPECT_TRUE(truck->has_trailer()) << "the trailer came off the hitch";
    EXPECT_EQ(frames_off_ground, 0) << "ray-frames with a wheel off the ground";
    // Standing alone, a trailer's rays reach 82.5 cm down to the ground.
    EXPECT_GT(shortest, 72.0f) << "cm: the trailer rode low";
    EXPECT_LT(longest, 92.0f) << "cm: the trailer rode high";
    EXPECT_LT(pitch, 0.5f) << "degrees of pitch";
    EXPECT_LT(yaw, 0.5f) << "degrees of yaw put right in one physics piece";
    release_trailer();
  }
}

// A car of the traffic standing across the rig's inner side, its nose under the front half of the
// towed trailer (the coupled trailer's shape leaves that half out, so as not to stand in its
// truck): the trailer stays on its wheels and on the hitch. Where the rig turned out of the
// quarry's yard past a van waiting at the junction, the trailer's front wheel rays met the van's
// roof as ground, lifted the body 20 cm every physics piece, and the trailer climbed, rolled onto
// its side and was lost at 1.7 m/s. Both front wheels, a car and a wreck, standing and crawling.
TEST_F(rig_ground, a_car_under_the_towed_trailers_front_half_does_not_lift_it) {
  traffic_e* traffic = slot_as<traffic_e>(bridge->traffic);
  ASSERT_NE(traffic, nullptr);
  traffic_core_t* core = traffic->core();
  ASSERT_NE(core, nullptr);
  struct case_t {
    int wheel;   // the front wheel ray the car's nose stands under (0 or 1)
    float pace;  // m/s the rig crawls at, 0 standing
    bool wreck;
  };
  const case_t cases[] = {{1, 0.0f, false}, {0, 0.0f, true}, {1, 1.7f, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << "wheel " << c.wheel << ", " << c.pace << " m/s"
                                    << (c.wreck ? ", a wreck" : ", a car"));
    build("basic");
    ASSERT_NO_FATAL_FAILURE(place({0.0f, 0.0f, 25000.0f}));
    ASSERT_NO_FATAL_FAILURE(couple("box", 4.0f));
    const float standing = trailer->motion()->position.y;
    // The car across the rig, its nose some 50 cm past the wheel's contact point towards the
    // middle.
    const vec_t wheel = trailer->to_world(trailer->contact_points[c.wheel]);
    const vec_t middle = trailer->to_world({0.0f, 0.0f, trailer->contact_points[c.wheel].z});
    vec_t inwards = middle - wheel;
    inwards.y = 0.0f;
    inwards = vec_normalise(inwards);
    ASSERT_GT(core->free_top, 0);
    const int32_t slot = core->free_stack[--core->free_top];
    core->active[core->active_count++] = slot;
    traffic_car_t& car = core->cars[slot];
    car.type = 1;
    car.direction = inwards;
    quat_set_axis_angle(car.rotation, {0.0f, 1.0f, 0.0f},
                        std::atan2(-inwards.x, -inwards.z) * degrees_per_radian);
    const vec_t ground_at{wheel.x, ground.height(wheel.x, wheel.z), wheel.z};
    car.position = ground_at - inwards * 150.0f;
    ASSERT_TRUE(traffic->create_body(slot));
    if (c.wreck) core->wreck_car(slot);
    float highest = standing, tilt = 0.0f;
    // Crawling, 2 s (3.4 m) before the trailer's rear half, which has its shape, comes to the car.
    for (int i = 0; i < (c.pace > 0.0f ? 100 : 200) && truck->has_trailer(); ++i) {
      if (c.pace > 0.0f)
        hold_speed(c.pace);
      else
        truck->hand_brake = 1.0f;
      run(1);
      highest = std::max(highest, trailer->motion()->position.y);
      const float up = trailer->to_world_vector({0.0f, 1.0f, 0.0f}).y;
      tilt = std::max(tilt, std::acos(std::clamp(up, -1.0f, 1.0f)) * degrees_per_radian);
    }
    h.impulse(im_forward, 0.0f);
    truck->hand_brake = 0.0f;
    EXPECT_TRUE(truck->has_trailer()) << "the trailer came off the hitch";
    EXPECT_LT(highest - standing, 20.0f) << "cm it rose above its standing height";
    EXPECT_LT(tilt, 5.0f) << "degrees it leant over";
    traffic->release_body(slot);
    release_trailer();
    core->reset();
  }
}

}  // namespace
}  // namespace vehicle_test
