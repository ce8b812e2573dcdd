// The career map at the game's scale, as data/ alone holds it (New game runs "map tavenor"): six
// cities apart on a map as large as the road map's overview, every trader's dock joined to the
// roads with yards where a truck lines up and a rig drives out either way, careers that start in
// the right lane of a city road, roads whose verges end at a hedge that hides the wall of their
// collision, and buildings that stop a truck. The geometry is seen through the session's physics,
// as a truck sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "economy/economy_ctrl.h"
#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/math.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "game/tests/map_probe.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/segserver/seg_server.h"
#include "road/tests/tavenor_session.h"
#include "vehicles/tests/traffic_internals.h"

namespace {

using map_probe::terrain_material;
// The road collision's walls at the end of a road's terrain and its railings (the hedges).
constexpr int32_t wall_material = 1;
constexpr int32_t railing_material = 2;

constexpr float lane_offset = 175.0f;  // the middle of the right lane from a road's middle
constexpr float hook_ahead = 1000.0f;  // a job trailer's hook before its place
constexpr float rig_half_width = 140.0f;
vec_t flat(const vec_t& v) { return vec_normalise(vec_t{v.x, 0.0f, v.z}); }
// The right of a heading: D x up.
vec_t right_of(const vec_t& d) { return flat(vec_t{-d.z, 0.0f, d.x}); }

class career_map : public map_probe::map_session {
 protected:
  // data/ alone; the small test map's fixture keeps the test kit's overlay above it.
  virtual bool on_career_map() const { return true; }
  void SetUp() override {
    if (on_career_map()) h.career_map();
    ASSERT_NE(h.start(), 0);
    h.cvar("g_traffic", "0");  // the rays meet the map alone
    host::log_clear();
    game_ctrl_e* opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_tavenor_map(opened));
    bridge = current_bridge();
    ASSERT_NO_FATAL_FAILURE(find_controllers());
    ASSERT_EQ(ctrl, opened);
    h.run_frames(2);
  }

  physproc_t* physics() const { return &bridge->world->physics; }
  const cd_hit_t* ray(const vec_t& from, const vec_t& to) {
    return map_probe::ray(physics(), from, to);
  }
  // A rig's footprint from a to b: level ground under both its sides and nothing in the way.
  std::string rig_fault(const vec_t& a, const vec_t& b, float level) {
    const vec_t side = right_of(b - a) * rig_half_width;
    for (const float s : {-1.0f, 0.0f, 1.0f}) {
      const vec_t p = a + side * s, q = b + side * s;
      const std::string ground = map_probe::ground_fault(physics(), q, level, false, 30.0f);
      if (!ground.empty()) return ground;
      if (!map_probe::body_passes(physics(), p, q)) return "something in the way";
    }
    return {};
  }

  vec_t node(int32_t n) const { return ctrl->map.nodes[n].position; }
  // The point and unit heading of road edge e at t.
  void road_point(const map_edge_t& e, float t, vec_t& p, vec_t& d) const {
    const map_node_t& a = ctrl->map.nodes[e.node[0]];
    const map_node_t& b = ctrl->map.nodes[e.node[1]];
    const float k = e.length * 0.33333334f;
    smooth_curve(a.position, a.direction * k, b.position, b.direction * k, t, p, d);
    d = flat(d);
  }

  // Sweeps the verges of every road of the map sideways at a truck's heights, from the road
  // outwards and from the open ground inwards: the first thing met low down is a railing (a
  // guard rail or a hedge) or the terrain, never the wall of the road's collision that nothing
  // draws, and nothing stands nearer higher up. Returns the number of roads swept.
  int sweep_verges() {
    int roads = 0;
    for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
      const map_edge_t& e = ctrl->map.edges[i];
      if (e.kind != map_edge_road || (e.fields[map_field_flags] & map_edge_terrain_only)) continue;
      // The road collision that the rays build is kept in a fixed number of slots, freed a
      // second after its last use: time passes between the roads as it would while a truck
      // drives.
      if (++roads % 16 == 0) h.run_frames(60);
      for (const float t : {0.01f, 0.1f, 0.3f, 0.7f, 0.9f, 0.99f}) {
        vec_t p, d;
        road_point(e, t, p, d);
        for (const float s : {-1.0f, 1.0f}) {
          const vec_t out = right_of(d) * s;
          for (const bool from_road : {true, false}) {
            const vec_t a = p + out * (from_road ? 300.0f : 2600.0f);
            const vec_t b = p + out * (from_road ? 2600.0f : 300.0f);
            float nearest = -1.0f;
            for (const float y : {40.0f, 100.0f, 200.0f, 350.0f}) {
              const cd_hit_t* hit = ray(a + vec_t{0.0f, y, 0.0f}, b + vec_t{0.0f, y, 0.0f});
              const float at = hit ? vec_dist(a + vec_t{0.0f, y, 0.0f}, hit->point) : 1e9f;
              if (y == 40.0f) {
                const int32_t m = hit ? hit_material(hit) : -1;
                EXPECT_TRUE(m == railing_material || m == terrain_material)
                    << "edge " << i << " at " << t << (s > 0.0f ? " right" : " left")
                    << (from_road ? " outwards" : " inwards") << " meets material " << m << " at "
                    << at;
                if (m == wall_material) break;  // one report of a side with a wall is enough
                nearest = at;
              } else {
                EXPECT_GE(at, nearest - 5.0f) << "edge " << i << " at " << t << " height " << y
                                              << (from_road ? " outwards" : " inwards");
              }
            }
          }
        }
      }
    }
    return roads;
  }

  game_bridge_t* bridge = nullptr;
};

// The road map's overview looks down on the map's middle from 18.8 km: the map spans 15 to 20 km,
// its six cities lie at least 4 km apart within the overview's view, every trader has its dock,
// every job its route, and every road leads on at both ends.
TEST_F(career_map, spans_the_overview_with_its_cities_apart_and_every_job_routed) {
  float lo_x = 1e9f, hi_x = -1e9f, lo_z = 1e9f, hi_z = -1e9f;
  for (const map_edge_t& e : ctrl->map.edges) {
    if (e.kind != map_edge_road && e.kind != map_edge_city_road) continue;
    for (int k = 0; k < 2; ++k) {
      const map_node_t& n = ctrl->map.nodes[e.node[k]];
      lo_x = std::min(lo_x, n.position.x), hi_x = std::max(hi_x, n.position.x);
      lo_z = std::min(lo_z, n.position.z), hi_z = std::max(hi_z, n.position.z);
      EXPECT_TRUE(n.back_edge >= 0 && n.forward_edge >= 0)
          << "a road ends at node " << e.node[k] << " (" << n.position.x << ", " << n.position.z
          << ")";
    }
  }
  EXPECT_GE(hi_x - lo_x, 1500000.0f);
  EXPECT_LE(hi_x - lo_x, 2000000.0f);
  EXPECT_GE(hi_z - lo_z, 1000000.0f);
  EXPECT_LE(hi_z - lo_z, 2000000.0f);

  const seg_server_t* server = ctrl->server;
  ASSERT_EQ(server->city_count, 6);
  ASSERT_EQ(economy->cities.count, 6);
  for (int32_t a = 0; a < server->city_count; ++a) {
    const seg_city_rect_t& c = server->cities[a];
    const float ax = (c.min_x + c.max_x) * 0.5f, az = (c.min_z + c.max_z) * 0.5f;
    EXPECT_LE(std::fabs(ax), 900000.0f) << economy->cities[a].name;
    EXPECT_LE(std::fabs(az), 900000.0f) << economy->cities[a].name;
    for (int32_t b = a + 1; b < server->city_count; ++b) {
      const seg_city_rect_t& o = server->cities[b];
      const float bx = (o.min_x + o.max_x) * 0.5f, bz = (o.min_z + o.max_z) * 0.5f;
      EXPECT_GE(std::hypot(ax - bx, az - bz), 400000.0f)
          << economy->cities[a].name << " and " << economy->cities[b].name;
    }
  }
  ASSERT_EQ(economy->traders.count, 7);
  EXPECT_EQ(economy->docks.count, 7);
  ASSERT_NO_FATAL_FAILURE(map_probe::expect_docked_and_routed(*economy));
  EXPECT_EQ(map_probe::error_lines(), std::vector<std::string>{});
}

// Every city's career starts on a city road of its own, 1.75 m right of the road's middle and
// heading along it.
TEST_F(career_map, every_career_starts_in_the_right_lane_of_a_city_road) {
  const seg_server_t* server = ctrl->server;
  for (int32_t c = 0; c < server->city_count; ++c) {
    SCOPED_TRACE(economy->cities[c].name);
    const seg_city_rect_t& city = server->cities[c];
    quat_t turn;
    turn.set({0.0f, 1.0f, 0.0f}, city.start_rot);
    const vec_t heading = quat_rotate(turn, {0.0f, 0.0f, -1.0f});
    const vec_t at = city.start_pos;
    EXPECT_TRUE(at.x > city.min_x && at.x < city.max_x && at.z > city.min_z && at.z < city.max_z)
        << "the start lies in its city";
    bool found = false;
    for (const map_edge_t& e : ctrl->map.edges) {
      if (e.kind != map_edge_city_road) continue;
      const vec_t a = node(e.node[0]), b = node(e.node[1]);
      const vec_t along = flat(b - a);
      const float t = vec_dot(at - a, along);
      if (t < 0.0f || t > vec_dist(a, b)) continue;
      const vec_t beside = at - (a + along * t);
      if (vec_len(vec_t{beside.x, 0.0f, beside.z}) > 600.0f) continue;
      found = true;
      EXPECT_GT(std::fabs(vec_dot(heading, along)), 0.999f) << "heading along the road";
      EXPECT_NEAR(vec_dot(beside, right_of(heading)), lane_offset, 30.0f) << "in the right lane";
    }
    EXPECT_TRUE(found) << "no city road under the start " << at.x << " " << at.z;
  }
}

// Every dock: trailer places whose hooks face a clear level run of the yard, and from each hook
// the rig drives out along that run and turns onto the through road's right lane either way,
// in a quarter turn as tight as a rig's and as wide as today's loaded rig (12 to 28 m), on level
// ground with nothing in the way. The same ground brings an empty truck in.
TEST_F(career_map, every_dock_has_places_a_rig_backs_under_and_leaves_either_way) {
  ASSERT_EQ(economy->docks.count, 7);
  for (int32_t d = 0; d < economy->docks.count; ++d) {
    const dock_point_t& dock = economy->docks[d];
    SCOPED_TRACE("dock " + std::to_string(d) + " of " + economy->traders[dock.trader].name);
    ASSERT_GE(dock.slot_count, 3);
    const map_edge_t& fork = ctrl->map.edges[dock.edge];
    ASSERT_EQ(fork.kind, map_edge_fork);
    const vec_t n0 = node(fork.node[0]), n1 = node(fork.node[1]);
    const vec_t centre = (n0 + n1) * 0.5f;
    const float level = centre.y;
    for (int32_t i = 0; i < dock.slot_count; ++i) {
      SCOPED_TRACE("place " + std::to_string(i));
      const vec_t heading = quat_rotate(dock.slot_rot[i], {0.0f, 0.0f, -1.0f});
      ASSERT_NEAR(heading.y, 0.0f, 1e-3f) << "a trailer stands level";
      const vec_t hook = dock.slot_pos[i] + heading * hook_ahead;
      // The hook faces the road.
      const vec_t to_road = centre - hook;
      ASSERT_GT(vec_dot(flat(to_road), heading), 0.9f);
      for (const float r : {1200.0f, 2000.0f, 2800.0f}) {
        for (const vec_t& end : {n0, n1}) {
          SCOPED_TRACE("a quarter turn of " + std::to_string(r / 100.0f) + " m towards (" +
                       std::to_string(end.x) + ", " + std::to_string(end.z) + ")");
          // Out along the hook's line to where the turn starts, a quarter circle into the lane
          // that runs towards `end`, then 20 m along it.
          const vec_t way = flat(end - centre);
          const vec_t lane = centre + right_of(way) * lane_offset;
          const float run = vec_dot(lane - hook, heading) - r;
          ASSERT_GT(run, 0.0f) << "the turn starts in the yard";
          const vec_t start = hook + heading * run;
          const vec_t pivot = start + way * r;
          std::vector<vec_t> path;
          for (float s = 0.0f; s < run; s += 200.0f) path.push_back(hook + heading * s);
          for (int k = 0; k <= 16; ++k) {
            const float a = 1.5707964f * static_cast<float>(k) / 16.0f;
            path.push_back(pivot - way * (r * std::cos(a)) + heading * (r * std::sin(a)));
          }
          const vec_t on_lane = path.back();
          for (float s = 200.0f; s <= 2000.0f; s += 200.0f) path.push_back(on_lane + way * s);
          for (size_t k = 1; k < path.size(); ++k) {
            const std::string fault = rig_fault(path[k - 1], path[k], level);
            EXPECT_EQ(fault, "") << "at " << path[k].x << " " << path[k].z;
            if (!fault.empty()) break;
          }
        }
      }
    }
  }
}

// Beside every road the first thing met sideways, from the road and from the open ground beyond,
// is what is drawn there: the hedge where the verge ends (or the terrain rising to it); nothing
// stands nearer at a truck's height, so the wall of the road's collision behind the hedge is
// never met.
TEST_F(career_map, beside_every_road_a_truck_meets_the_hedge_it_sees) {
  EXPECT_GT(sweep_verges(), 200);
}

// The half-kilometre test map, under the overlay that the other tests mount.
class small_map : public career_map {
 protected:
  bool on_career_map() const override { return false; }
};

// Its roads too show what stops a truck beside them: a guard rail, a hedge or rising ground.
TEST_F(small_map, beside_every_road_a_truck_meets_what_it_sees) { EXPECT_GE(sweep_verges(), 8); }

// Along every city road both lanes lie clear from end to end at a truck's heights, while across it
// a ray meets the walls of the blocks' shells on both sides where the rows of buildings begin:
// the walls stand inside the blocks and none reaches over the street (a shell wound the other way
// would close the street at each end of its block).
TEST_F(career_map, every_city_road_is_clear_from_end_to_end) {
  int streets = 0;
  for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
    const map_edge_t& e = ctrl->map.edges[i];
    if (e.kind != map_edge_city_road) continue;
    if (++streets % 8 == 0) h.run_frames(60);  // the road collision's slots free up in time
    // The road's blocks with their shells in the physics, as when the road's segment is built.
    std::vector<int32_t> blocks;
    for (const int32_t f : {map_field_left_block, map_field_right_block})
      if (e.fields[f] >= 0) blocks.push_back(e.fields[f]);
    ASSERT_EQ(blocks.size(), 2u) << "city road " << i;
    for (const int32_t k : blocks)
      ASSERT_NE(ctrl->server->add_city_block_instance(k, ctrl->map.city_blocks[k]), nullptr);
    const vec_t a = node(e.node[0]), b = node(e.node[1]);
    const vec_t along = flat(b - a), right = right_of(along);
    for (const float lane : {-lane_offset, lane_offset})
      for (const float y : {40.0f, 200.0f, 350.0f}) {
        const vec_t from = a + along * 100.0f + right * lane + vec_t{0.0f, y, 0.0f};
        const vec_t to = b - along * 100.0f + right * lane + vec_t{0.0f, y, 0.0f};
        const cd_hit_t* hit = ray(from, to);
        EXPECT_EQ(hit, nullptr) << "city road " << i << " lane " << lane << " height " << y
                                << " meets something " << (hit ? vec_dist(from, hit->point) : 0.0f)
                                << " along";
      }
    // Across the road the rays meet the facades of both blocks' rows, at their outlines: 10 m
    // before the road's middle, between its street lamps.
    const vec_t middle = (a + b) * 0.5f - along * 1000.0f + vec_t{0.0f, 100.0f, 0.0f};
    for (const float s : {-1.0f, 1.0f}) {
      const cd_hit_t* hit = ray(middle, middle + right * (s * 3000.0f));
      ASSERT_NE(hit, nullptr) << "city road " << i << " side " << s;
      EXPECT_NEAR(vec_dist(middle, hit->point), 1500.0f, 20.0f) << "city road " << i;
    }
    for (const int32_t k : blocks)
      ctrl->server->remove_city_block_instance(ctrl->map.city_blocks[k]);
  }
  EXPECT_EQ(streets, 24);
}

// A career on the career map with its headquarters in a city of the player's choice, the
// traffic in play.
class career_session : public ::testing::Test {
 protected:
  void SetUp() override {
    h.career_map();
    h.record_draws(false);  // long sessions, whose draws nothing reads: the host keeps none
    ASSERT_NE(h.start(), 0);
  }
  void TearDown() override {
    if (def_obj_t* context = context_def()) context->clear();
    h.impulse(100, 0.0f);
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0);
  }

  // A free-mode career from `city` (its shown name); the seed set after the start-up menu.
  void open_career(const char* city, uint32_t seed) {
    def_obj_t* context = context_def();
    ASSERT_NE(context, nullptr);
    context->set_value("scenario_def", "free_mode.def");
    context->set_value("player_name", "Mapper");
    context->set_value("headq_name", city);
    context->set_int("comp_color", 2);
    context->set_value("face_img_name", "face03");
    context->set_int("level", 1);
    context->set_value("load_game_name", "");
    h.seed(seed);
    ASSERT_EQ(eng::cmd_execute("map tavenor"), 1);
    bridge = current_bridge();
    ASSERT_NE(bridge, nullptr);
    ASSERT_NE(bridge->avatar, nullptr);
    truck = dynamic_cast<car_player_e*>(static_cast<entity_t*>(bridge->avatar->object));
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(bridge->traffic, nullptr);
    traffic = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object));
    ASSERT_NE(traffic, nullptr);
    ctrl = dynamic_cast<game_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object));
    ASSERT_NE(ctrl, nullptr);
  }
  vec_t at() const { return truck->motion()->position; }
  vec_t heading() const { return flat(truck->to_world_vector({0.0f, 0.0f, -1.0f})); }
  // The nearest traffic car's distance from the truck on the ground (1e9 without cars).
  float nearest_car() const {
    float best = 1e9f;
    const traffic_core_t* core = traffic->core();
    for (int32_t i = 0; i < core->active_count; ++i) {
      const vec_t d = core->cars[core->active[i]].position - at();
      best = std::min(best, std::hypot(d.x, d.z));
    }
    return best;
  }

  host::test_host h;
  game_bridge_t* bridge = nullptr;
  car_player_e* truck = nullptr;
  traffic_e* traffic = nullptr;
  game_ctrl_e* ctrl = nullptr;
};

// A new career in each city starts the truck in its right lane, clear of the traffic: while it
// stands for ten seconds after the start-up hold and then drives off for four, no car comes
// within 3 m of it and it takes no damage (on the centre line the oncoming cars brushed it).
TEST_F(career_session, every_city_starts_its_career_in_the_right_lane_clear_of_the_traffic) {
  const char* cities[] = {"Tavenor", "Ulverton", "Vellmark", "Wyndham", "Yarrowby", "Zennick"};
  uint32_t seed = 0;
  for (const char* city : cities) {
    SCOPED_TRACE(city);
    ASSERT_NO_FATAL_FAILURE(open_career(city, ++seed));
    const seg_city_rect_t* start = nullptr;
    for (int32_t c = 0; c < ctrl->server->city_count; ++c)
      if (vec_dist(ctrl->server->cities[c].start_pos, at()) < 300.0f)
        start = &ctrl->server->cities[c];
    ASSERT_NE(start, nullptr) << "the truck stands at its city's start";
    h.run_frames(200);  // the start-up hold
    float nearest = 1e9f;
    for (int frame = 0; frame < 500; ++frame) {
      h.run_frames(1);
      nearest = std::min(nearest, nearest_car());
    }
    h.impulse(100, 1.0f);
    for (int frame = 0; frame < 200; ++frame) {
      h.run_frames(1);
      nearest = std::min(nearest, nearest_car());
    }
    h.impulse(100, 0.0f);
    EXPECT_GT(vec_dist(at(), start->start_pos), 500.0f) << "the truck drove off";
    EXPECT_GT(nearest, 300.0f);
    EXPECT_EQ(truck->get_damage(), 0.0f);
    EXPECT_GT(traffic->core()->active_count, 0) << "the traffic is in play";
  }
}

// The buildings of a city block stand behind the walls of its shell: a truck driven across the
// city road at full throttle into the row of buildings beyond stops at their facades, where the
// block's outline runs, and does not pass into the block.
TEST_F(career_session, a_truck_driven_at_a_row_of_buildings_stops_at_its_facades) {
  ASSERT_NO_FATAL_FAILURE(open_career("Tavenor", 1));
  h.run_frames(200);
  // The city road under the start and its block on the right.
  const road_map_t& map = ctrl->map;
  int32_t road = -1;
  for (int32_t i = 0; i < map.edges.count && road < 0; ++i) {
    const map_edge_t& e = map.edges[i];
    if (e.kind != map_edge_city_road) continue;
    const vec_t a = map.nodes[e.node[0]].position, b = map.nodes[e.node[1]].position;
    const vec_t along = flat(b - a);
    const float t = vec_dot(at() - a, along);
    const vec_t beside = at() - (a + along * t);
    if (t > 0.0f && t < vec_dist(a, b) && std::hypot(beside.x, beside.z) < 600.0f) road = i;
  }
  ASSERT_GE(road, 0);
  const map_edge_t& e = map.edges[road];
  const vec_t a = map.nodes[e.node[0]].position, b = map.nodes[e.node[1]].position;
  const vec_t along = flat(b - a), right = right_of(along);
  const int32_t block = e.fields[map_field_right_block];
  ASSERT_GE(block, 0);
  // The block's edge nearest the road: its facades face the road there.
  const map_city_block_t& outline = map.city_blocks[block];
  float facade = 1e9f;
  for (int32_t k = 0; k < outline.point_count; ++k)
    facade = std::min(facade, vec_dot(outline.outline[k] - a, right));
  ASSERT_GT(facade, 800.0f);
  // On the road's left lane facing the block, 10 m before the road's middle: between the street
  // lamps, which stand 20 m apart on alternate sides from the middle on.
  const vec_t middle = a + along * (vec_dist(a, b) * 0.5f - 1000.0f);
  const vec_t from = middle - right * 300.0f;
  quat_t facing;
  facing.set_cartes(right);
  truck->set_pose({from.x, from.y + 300.0f, from.z}, facing);
  ASSERT_TRUE(truck->drop_to_ground(0));
  ASSERT_LT(at().y, from.y + 200.0f) << "the truck stands on the ground";
  truck->hand_brake = 0.0f;
  h.impulse(100, 1.0f);
  float top_speed = 0.0f, deepest = -1e9f;
  for (int frame = 0; frame < 400; ++frame) {
    h.run_frames(1);
    top_speed = std::max(top_speed, truck->speed_ms);
    deepest = std::max(deepest, vec_dot(at() - a, right));
  }
  h.impulse(100, 0.0f);
  EXPECT_GT(top_speed, 4.0f) << "the truck ran at the buildings at a pace";
  // The truck's middle stays behind its cab, before the facades' line, and comes up to it.
  EXPECT_LT(deepest, facade - 100.0f);
  EXPECT_GT(deepest, facade - 800.0f);
  EXPECT_LT(std::fabs(truck->speed_ms), 1.0f) << "the truck stands against the wall";
}

}  // namespace
