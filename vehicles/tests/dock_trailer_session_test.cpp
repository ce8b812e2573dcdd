// A job trailer and the vehicles at its dock, in a tavenor session: the recorded drive of
// vehicles/tests/data/job_trailer_launch.txt (gamehost --seed 2) takes the truck up road 0 at
// speed, brakes and turns it into the yard of the sawmill's fork, where the dock's trailers are
// set down as it arrives; each must stand clear of the truck. Before the economy waited for a
// clear place, a trailer was set down on the truck standing in its place and threw it some 200 m
// up at over 2,000 km/h. (The hedges beside road 0 now keep a truck out of the yard but through
// the fork, whose ground sets the trailers down at once, so a place taken by a vehicle is left to
// economy/tests/docks_test.cpp.) Once set down, the trailers settle level on their rays:
// the steering push of the ground model took their bouncing on the springs for travel and
// pitched them onto their noses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/cvar.h"
#include "engine/eproc.h"
#include "host/shared/input_script.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/trailer/car_trailor.h"

namespace vehicle_test {
namespace {

constexpr char timeline_path[] = VK_SOURCE_DIR "/vehicles/tests/data/job_trailer_launch.txt";

class dock_trailer_session : public vehicle_session {
 protected:
  void SetUp() override {
    // As gamehost --seed 2 does: the seed comes before the start.
    h.seed(2);
    ASSERT_NE(h.start(), 0);
    ASSERT_NO_FATAL_FAILURE(open(map_command));
  }
  // The truck alone at the dock: the traffic's cars leave the roads and stay away.
  void traffic_off() {
    cvar_t* traffic_switch = eng::cvar_get("g_traffic");
    ASSERT_NE(traffic_switch, nullptr);
    ASSERT_TRUE(traffic_switch->set("0"));
    if (traffic_e* t = slot_as<traffic_e>(bridge->traffic)) t->reset();
  }
  void TearDown() override {
    if (cvar_t* traffic_switch = eng::cvar_get("g_traffic")) traffic_switch->set("1");
    eng::inp_reset_impulses();
    vehicle_session::TearDown();
  }
  // The job trailers of the world's blocks.
  std::vector<car_trailor_e*> trailers() const {
    std::vector<car_trailor_e*> out;
    for (c_item_t* block : world->blocks()) {
      const c_item_t* first = eblock_entity(block, 0);
      auto* entity = first ? static_cast<entity_t*>(first->object) : nullptr;
      if (auto* t = dynamic_cast<car_trailor_e*>(entity)) out.push_back(t);
    }
    return out;
  }
};

// Whether the world bounds of two geometries overlap.
bool overlap(cd_geo_t& a, cd_geo_t& b) {
  const aabb_node_t* p = a.get_bounds();
  const aabb_node_t* q = b.get_bounds();
  const vec_t pa = a.position(), qb = b.position();
  const float at[3] = {pa.x, pa.y, pa.z}, bt[3] = {qb.x, qb.y, qb.z};
  for (int axis = 0; axis < 3; ++axis)
    if (p->min[axis] + at[axis] > q->max[axis] + bt[axis] ||
        q->min[axis] + bt[axis] > p->max[axis] + at[axis])
      return false;
  return true;
}

TEST_F(dock_trailer_session, trailers_wait_for_the_truck_to_leave_their_places_and_stand_level) {
  std::ifstream in(timeline_path, std::ios::binary);
  ASSERT_TRUE(in) << timeline_path;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<host::input_event_t> timeline;
  std::string error;
  ASSERT_TRUE(host::input_script_parse(text, timeline_path, timeline, error)) << error;
  ASSERT_TRUE(host::input_script_resolve(timeline, timeline_path, error)) << error;
  auto* truck = avatar_as<car_player_e>();
  ASSERT_NE(truck, nullptr);
  const float ground = truck->motion()->position.y;
  float top_speed = 0.0f, highest = ground;
  size_t most_trailers = 0;
  int settling_frames = 0;
  const float level_sine = std::sin(0.25f / 57.29578f);  // a quarter of a degree
  std::set<const car_trailor_e*> seen;
  size_t next = 0;
  for (long frame = 0; frame < 900; ++frame) {
    // The recorded session's traffic up to the fork (the random numbers follow it); from there
    // the truck meets the dock alone.
    if (frame == 640) {
      ASSERT_NO_FATAL_FAILURE(traffic_off());
    }
    for (; next < timeline.size() && timeline[next].frame <= frame; ++next)
      if (timeline[next].kind != host::input_event_t::kind_t::report)
        host::input_event_post(timeline[next]);
    run(1);
    // Each trailer as it is set down stands clear of the truck.
    for (car_trailor_e* t : trailers()) {
      if (!seen.insert(t).second || !t->geometry || !truck->geometry) continue;
      EXPECT_FALSE(overlap(*t->geometry, *truck->geometry))
          << "a trailer set down on the truck at frame " << frame;
    }
    // Set down, each stands level on its four rays while it settles, up to its rest; a trailer
    // tipped onto its nose had its hook too low for a truck to back under.
    for (car_trailor_e* t : trailers()) {
      if (!t->geometry || !t->motion() || t->resting || t->life_timer <= 0.0f) continue;
      const vec_t ahead = t->to_world_vector({0.0f, 0.0f, -1.0f});
      const vec_t side = t->to_world_vector({1.0f, 0.0f, 0.0f});
      EXPECT_LT(std::fabs(ahead.y), level_sine) << "pitched at frame " << frame;
      EXPECT_LT(std::fabs(side.y), level_sine) << "rolled at frame " << frame;
      EXPECT_EQ(static_cast<int>(t->wheels_on_ground), car_ray_count) << "frame " << frame;
      ++settling_frames;
    }
    top_speed = std::max(top_speed, truck->speed_ms);
    highest = std::max(highest, truck->motion()->position.y);
    most_trailers = std::max(most_trailers, trailers().size());
    ASSERT_LT(truck->speed_ms, 30.0f) << "frame " << frame;
    ASSERT_LT(truck->motion()->position.y, ground + 300.0f) << "frame " << frame;
  }
  EXPECT_GT(top_speed, 10.0f) << "the truck drove";
  EXPECT_GE(most_trailers, 2u) << "the dock set trailers down where the truck was not";
  EXPECT_GT(settling_frames, 100) << "trailers watched while they settled";
}

}  // namespace
}  // namespace vehicle_test
