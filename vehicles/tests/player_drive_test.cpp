// The player's truck driven headless from an input timeline: the timeline of demo/drive (the one
// `gamehost --exec "map tavenor" --input demo/drive/tavenor_drive.txt` plays) is replayed into the
// impulses frame by frame after "map tavenor", and the drive is watched: the engine starts from
// the forward key, the automatic gearbox climbs to third gear on road 0, the four ground rays stay
// on the road surface through the fork, the truck turns right at the cross onto the city road
// heading east and stops there, and it never sinks below the road.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cvar.h"
#include "host/shared/input_script.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"

namespace vehicle_test {
namespace {

constexpr char timeline_path[] = VK_SOURCE_DIR "/demo/drive/tavenor_drive.txt";

// Road 0 runs north from z 0 to the fork (z -10000 to -12000); the cross lies between z -20000
// and -22000 with its east exit at x 1000, where the city road (edge 4) runs east.
constexpr float fork_north = -12000.0f, fork_south = -10000.0f;
constexpr float cross_east = 1000.0f;

// The ground a ray may meet on a road: the carriageway of a road edge (0) or the surface of a
// prefab or city road (4); not terrain, walls, railings or items.
bool on_road_surface(int32_t material) { return material == 0 || material == car_material_road; }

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

TEST_F(drive_session, the_scripted_drive_reaches_third_gear_turns_at_the_cross_and_stops) {
  int top_gear_on_road_0 = 0;
  bool engine_started = false, in_fork = false, left_cross_east = false;
  float heading_after_cross = 0.0f, lowest = 1e9f, top_speed = 0.0f;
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
  });
  EXPECT_TRUE(engine_started);
  EXPECT_GE(top_gear_on_road_0, 3);
  EXPECT_TRUE(in_fork);
  EXPECT_TRUE(left_cross_east) << "the truck ended at " << truck->motion()->position.x << " "
                               << truck->motion()->position.z;
  EXPECT_LT(std::fabs(heading_after_cross), 15.0f);
  // Standing: no travel along the ground (the springs keep a small vertical velocity at rest).
  const vec_t v = truck->motion()->linear_velocity;
  EXPECT_LT(std::hypot(v.x, v.z), 0.5f) << "stopped: " << v.x << " " << v.z;
  EXPECT_EQ(road_kind(), map_edge_city_road);
  EXPECT_GT(lowest, 90.0f) << "the body never sank towards the road";
  EXPECT_GT(top_speed, 10.0f);
}

class drive_through_traffic : public drive_session {
 protected:
  void SetUp() override {
    with_traffic = true;
    // A session whose traffic (and roadside police car) puts a car in the scripted truck's way in
    // the fork.
    seed = 17;
    drive_session::SetUp();
  }
};

TEST_F(drive_through_traffic, the_cars_the_scripted_truck_runs_into_become_wrecks) {
  traffic_e* t = slot_as<traffic_e>(bridge->traffic);
  ASSERT_NE(t, nullptr);
  traffic_core_t* core = t->core();
  ASSERT_NE(core, nullptr);
  bool wrecked = false;
  play([&](long) {
    for (int32_t i = 0; i < core->wrecked_count; ++i) {
      const traffic_car_t& car = core->cars[core->wrecked[i]];
      EXPECT_NE(car.flags & traffic_car_wreck, 0);
      wrecked = true;
    }
  });
  EXPECT_TRUE(wrecked) << "the drive meets a car in the fork";
  // Every car keeps to lanes its roads and junctions have.
  for (const host::log_line& line : host::log_lines())
    EXPECT_EQ(line.text.find("Wrong curve idx"), std::string::npos) << line.text;
}

}  // namespace
}  // namespace vehicle_test
