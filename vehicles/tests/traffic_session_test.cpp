// The traffic in a session: car type files, registration in the bridge, the save section and the
// status line, and tavenor's roads filling with cars around the player's truck.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_api.h"
#include "engine/snd.h"
#include "frame/save_game.h"
#include "frame/tests/session_util.h"
#include "host/engine/gfx_render.h"
#include "host/engine/snd_host.h"
#include "host/engine/vfs_host.h"
#include "host/qsm/qsm_host.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/traffic_map.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/car_types.h"
#include "vehicles/traffic/traffic.h"

namespace traffic_test {
namespace {

// --- type files ------------------------------------------------------------------------------

// A model text with one triangle and the named bones at (index, 1, 2) (bb0 and bb1 at the box's
// corners).
std::string model_text(const std::vector<std::string>& bones) {
  std::ostringstream out;
  out << "qsm 1\npart body\nv 0 0 0 0 1 0 0 0\nv 1 0 0 0 1 0 1 0\nv 0 0 1 0 1 0 0 1\nt 0 1 2\n";
  int i = 0;
  for (const std::string& b : bones) {
    if (b == "bb0")
      out << "bone bb0 -1 -90 0 -200\n";
    else if (b == "bb1")
      out << "bone bb1 -1 90 150 250\n";
    else
      out << "bone " << b << " -1 " << ++i << " 1 2\n";
  }
  return out.str();
}

std::vector<std::string> full_bones() {
  std::vector<std::string> b = {"wheel0", "wheel1", "wheel2", "wheel3",     "dl0",
                                "dl1",    "dr0",    "dr1",    "fl0",        "fl1",
                                "bl0",    "bb0",    "bb1",    "root_deform"};
  for (int i = 0; i < 15; ++i) b.push_back("deform" + std::to_string(i));
  return b;
}

class car_type_files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(h.start(), 0); }
  void TearDown() override {
    free_car_types(types, count);
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(h.stop(), 0);
  }
  void write_type(const std::string& name, const std::vector<std::string>& bones, int speed = 25) {
    h.write_data("/models/ai/" + name + "/car.def",
                 "car {\n model = car.qsm\n speed = " + std::to_string(speed) +
                     "\n snd = 1\n day_prob = 0.5\n night_prob = 0.25\n city_prob = 1\n"
                     " outback_prob = 0.75\n happy_hour = 17\n}\n");
    h.write_data("/models/ai/" + name + "/car.qsm", model_text(bones));
  }

  host::test_host h;
  ai_car_type_t* types = nullptr;
  int32_t count = 0;
};

TEST_F(car_type_files, the_list_ends_at_its_count_or_its_first_empty_name) {
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) write_type(name, full_bones());
  const struct {
    const char* list;
    int32_t types;
  } cases[] = {
      {"cars {\n car_count = 3\n car0 = a\n car1 = b\n car2 = c\n car3 = d\n car4 = e\n"
       " car5 = f\n}\n",
       3},
      {"cars {\n car_count = 4\n car0 = a\n car1 = \n car2 = c\n}\n", 1},
      {"cars {\n car_count = 4\n car0 = a\n car1 = missing\n car2 = c\n}\n", 2},
      {"nothing {\n}\n", 0},
  };
  for (const auto& c : cases) {
    h.write_data("/defs/ai/cars.def", c.list);
    free_car_types(types, count);
    h.sweep_unreferenced();  // the list read before
    count = load_car_types(nullptr, types);
    EXPECT_EQ(count, c.types) << c.list;
  }
  ASSERT_EQ(count, 0);
  h.write_data("/defs/ai/cars.def", "cars {\n car_count = 2\n car0 = a\n car1 = c\n}\n");
  h.sweep_unreferenced();
  count = load_car_types(nullptr, types);
  ASSERT_EQ(count, 2);
  const ai_car_type_t& t = types[0];
  EXPECT_NE(t.model, nullptr);
  EXPECT_EQ(t.speed, 25);
  EXPECT_EQ(t.motor_kind, 1);
  EXPECT_FLOAT_EQ(t.night_prob, 0.25f);
  EXPECT_FLOAT_EQ(t.outback_prob, 0.75f);
  EXPECT_EQ(t.happy_hour, 17);
  EXPECT_EQ(t.wheel_count, 4);
  EXPECT_FALSE(t.two_wheeler);
  EXPECT_EQ(t.front_light_count, 2);
  EXPECT_EQ(t.back_light_count, 1);
  EXPECT_EQ(t.beacon_count, 0);
  EXPECT_FLOAT_EQ(t.length, 450.0f);
  EXPECT_FLOAT_EQ(t.width, 180.0f);
  EXPECT_FLOAT_EQ(t.half_height, 75.0f);
  EXPECT_FLOAT_EQ(t.body_centre_height, 65.0f);
  EXPECT_EQ(t.deform_count, 15);
  EXPECT_NEAR(vec_len(t.deform_directions[3]), 1.0f, 1e-5f);
}

TEST_F(car_type_files, missing_bones_are_logged_and_the_type_stays) {
  std::vector<std::string> bones = {"wheel0", "wheel1",      "wheel2",  "dl1",     "dr0",    "dr1",
                                    "bb1",    "root_deform", "deform0", "deform1", "deform3"};
  write_type("trike", bones);
  h.write_data("/defs/ai/cars.def", "cars {\n car_count = 1\n car0 = trike\n}\n");
  count = load_car_types(nullptr, types);
  ASSERT_EQ(count, 1);
  EXPECT_TRUE(types[0].two_wheeler) << "three wheel bones";
  EXPECT_EQ(types[0].wheel_count, 3);
  EXPECT_EQ(types[0].deform_count, 2) << "up to the first missing deform bone";
  EXPECT_EQ(session_util::error_count("No left blinker bone found!!!"), 1);
  EXPECT_EQ(session_util::error_count("No right blinker bone found!!!"), 0);
  EXPECT_EQ(session_util::error_count("trike has no bb0 bone!!"), 1);
  EXPECT_FLOAT_EQ(types[0].length, 250.0f) << "the missing corner counts as the origin";
}

// --- the entity in a session -----------------------------------------------------------------

class traffic_session : public vehicle_test::vehicle_session {
 protected:
  void SetUp() override {
    vehicle_test::vehicle_session::SetUp();
    run(1);
    build_segments();
  }
  traffic_e* traffic() { return slot_as<traffic_e>(bridge->traffic); }
  // What the render slots tell the controller of the segments they build, for every edge whose
  // slot has not built it (the slots build no road meshes yet), terrain-only edges left out as
  // the slots leave them.
  void build_segments() {
    for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
      map_edge_t& e = ctrl->map.edges[i];
      const bool built = e.visual_slot >= 0 && ctrl->visual_slots[e.visual_slot].built;
      if (!built && !(static_cast<uint32_t>(e.fields[map_field_flags]) & map_edge_terrain_only))
        ctrl->segment_built(e, i);
    }
  }
  // Every lane list of the traffic, head to tail.
  std::vector<std::vector<int32_t>> lists() {
    std::vector<std::vector<int32_t>> out;
    traffic_core_t& core = *traffic()->core();
    for (int32_t r = 0; r < core.road_count; ++r)
      for (int d = 0; d < 2; ++d)
        for (int l = 0; l < traffic_lanes; ++l) {
          std::vector<int32_t> list;
          for (int32_t c = core.roads[r].heads[d][l]; c >= 0 && list.size() < 200;
               c = core.cars[c].behind)
            list.push_back(c);
          if (!list.empty()) out.push_back(list);
        }
    return out;
  }
};

TEST_F(traffic_session, built_roads_register_under_their_keys) {
  run(10);
  traffic_e* t = traffic();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->core(), nullptr);
  const traffic_core_t& core = *t->core();
  EXPECT_GE(core.type_count(), 4);
  ASSERT_GT(core.road_count, 0);
  EXPECT_GE(core.find_road(100000), 0);
  EXPECT_GE(core.find_road(ctrl->map.edges[4].road_number), 0) << "the city road";
  bool junction = false;
  for (int32_t r = 0; r < core.road_count; ++r) {
    const traffic_road_t& road = core.roads[r];
    for (int32_t s = 0; s < road.segment_count; ++s) {
      const map_edge_t& e = ctrl->map.edges[road.segments[s]];
      if (e.kind == map_edge_road || e.kind == map_edge_city_road) {
        EXPECT_EQ(road.key, e.road_number);
        EXPECT_FALSE(road.junction_group);
      } else {
        EXPECT_EQ((road.key - 300000) / 50, road.segments[s]) << road.key;
        EXPECT_TRUE(road.junction_group);
        junction = true;
      }
    }
  }
  EXPECT_TRUE(junction);

  host::log_clear();
  ASSERT_EQ(h.exec("g_traffic_info"), 1);
  const std::string line = "We have " + std::to_string(core.road_count) + " registered roads and " +
                           std::to_string(core.active_count) + " of 128 spawned cars";
  EXPECT_TRUE(host::log_contains(line)) << line;
}

TEST_F(traffic_session, cars_fill_the_lanes_in_order_and_travel_on) {
  traffic_core_t* core = traffic()->core();
  ASSERT_NE(core, nullptr);
  std::set<int32_t> edges_seen;
  bool on_junction = false;
  for (int frame = 0; frame < 400; ++frame) {
    run(1);
    vec_t camera{};
    ctrl->get_camera_pos(camera);
    for (int32_t a = 0; a < core->active_count; ++a) {
      const traffic_car_t& car = core->cars[core->active[a]];
      edges_seen.insert(car.edge);
      if (car.road_index >= 0 && core->roads[car.road_index].junction_group) on_junction = true;
    }
  }
  EXPECT_GT(core->active_count, 0);
  EXPECT_GE(edges_seen.size(), 3u) << "cars pass from edge to edge";
  EXPECT_TRUE(on_junction) << "and through the junctions";
  size_t listed = 0;
  for (const auto& list : lists()) {
    listed += list.size();
    for (size_t i = 1; i < list.size(); ++i) {
      const traffic_car_t& ahead = core->cars[list[i - 1]];
      const traffic_car_t& behind = core->cars[list[i]];
      EXPECT_EQ(behind.ahead, list[i - 1]);
      if (ahead.edge == behind.edge) {
        EXPECT_GE(ahead.distance, behind.distance);
      }
    }
  }
  EXPECT_LE(listed, static_cast<size_t>(core->active_count));
}

// Over a long run every car on a road or city road keeps its wheels on the carriageway (render
// part 0 of the edge's road model): its lateral offset, the lane's place with the car's own
// drift, leaves room for the half track of its widest wheels inside the half width.
// Seed 2: within the run cars reach the city road east of the cross as well as the roads.
class traffic_lanes_session : public traffic_session {
 protected:
  void SetUp() override {
    seed = 2;
    traffic_session::SetUp();
  }
};

TEST_F(traffic_lanes_session, cars_keep_their_wheels_on_the_asphalt_of_every_road_over_a_long_run) {
  traffic_core_t* core = traffic()->core();
  ASSERT_NE(core, nullptr);
  const auto half_width = [](const seg_road_def_t& def) {
    float left = 0.0f, right = 0.0f;
    for (int32_t v = 0; v < def.render[0].vertex_count; ++v) {
      left = std::min(left, def.render[0].positions[v].x);
      right = std::max(right, def.render[0].positions[v].x);
    }
    return std::min(-left, right);
  };
  std::set<int32_t> kinds;
  int checked = 0;
  float widest = 0.0f;
  // At least a minute, and on until cars have driven both kinds of road (which and when depends on
  // the few cars' choices at the junctions): at most five minutes.
  for (int frame = 0; frame < 15000 && (frame < 3000 || kinds.size() < 2u); ++frame) {
    run(1);
    for (int32_t a = 0; a < core->active_count; ++a) {
      const int32_t slot = core->active[a];
      const traffic_car_t& car = core->cars[slot];
      if (slot == 0 || (car.flags & traffic_car_wreck) || car.lane_change) continue;
      if (car.edge < 0 || car.edge >= ctrl->map.edges.count) continue;
      const map_edge_t& e = ctrl->map.edges[car.edge];
      if (e.kind != map_edge_road && e.kind != map_edge_city_road) continue;
      const seg_road_def_t* def = ctrl->road_def(car.edge);
      ASSERT_NE(def, nullptr) << car.edge;
      const ai_car_type_t& type = core->types()[car.type];
      float track = 0.0f;
      for (int w = 0; w < type.wheel_count && w < 4; ++w)
        track = std::max(track, std::fabs(type.wheels[w].x));
      const float outer = std::fabs(car.lateral_offset) + track;
      widest = std::max(widest, outer / half_width(*def));
      ASSERT_LE(outer, half_width(*def))
          << "slot " << slot << " on edge " << car.edge << " at lateral " << car.lateral_offset
          << " frame " << frame;
      EXPECT_GT(car.lateral_offset, 0.0f) << "right of the centre line";
      kinds.insert(e.kind);
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(kinds.size(), 2u) << "roads and city roads";
  EXPECT_GT(widest, 0.5f) << "the cars used the lane's width";
}

// Every lane curve of every junction of tavenor begins where a car arriving on the joined road
// drives (its lane 1, on the right of travel, heading into the junction) and every leaving curve
// ends where a car driving away on the joined road starts: a curve laid on the other side sends
// each car through the oncoming lane.
TEST_F(traffic_session, junction_lane_curves_meet_the_roads_on_the_right_of_travel) {
  const road_map_t& map = ctrl->map;
  // The car on a road joined at `node`, at that node, heading along `heading` (into or out of
  // the junction); false when no road or city road joins there.
  const auto road_car = [&](int32_t junction, int32_t node, const vec_t& heading,
                            traffic_car_t& best) {
    bool found = false;
    float best_gap = 0.0f;
    for (const int32_t edge : {map.nodes[node].forward_edge, map.nodes[node].back_edge}) {
      if (edge < 0 || edge == junction || edge >= map.edges.count) continue;
      const int32_t kind = map.edges[edge].kind;
      if (kind != map_edge_road && kind != map_edge_city_road) continue;
      for (const bool forward : {true, false})
        for (const float fraction : {0.0f, 1.0f}) {
          traffic_car_t car{};
          if (!ctrl->place_car(car, edge, forward, fraction, 0.0f, 1.0f, -1)) continue;
          if (vec_dot(car.direction, heading) < 0.7f) continue;
          const vec_t d = car.position - map.nodes[node].position;
          const float gap = d.x * d.x + d.z * d.z;
          if (!found || gap < best_gap) best = car, best_gap = gap, found = true;
        }
    }
    return found;
  };
  std::set<std::string> kinds_checked;
  int checked = 0;
  for (int32_t j = 0; j < map.edges.count; ++j) {
    const map_edge_t& e = map.edges[j];
    if (!map_edge_is_junction(e.kind)) continue;
    const seg_prefab_def_t* def = ctrl->junction_def(j);
    if (!def) continue;
    const int o = map_edge_orientation(static_cast<uint32_t>(e.fields[map_field_flags]));
    const int32_t origin = e.fields[map_field_origin];
    const vec_t origin_pos =
        origin >= 0 && origin < def->node_count ? def->nodes[origin].position : vec_t{};
    const vec_t base = map.nodes[e.node[0]].position - junction_rotate(origin_pos, o);
    // One end of a curve: the junction's node nearest to it and the road's car there.
    const auto check = [&](const seg_curve_t& c, const vec_t& p, const vec_t& t, bool leaving) {
      const vec_t at = base + junction_rotate(p, o);
      const vec_t heading = junction_rotate(t, o);
      int32_t node = -1;
      float nearest = 0.0f;
      for (const int32_t n : e.node) {
        if (n < 0 || n >= map.nodes.count) continue;
        const vec_t d = map.nodes[n].position - at;
        const float gap = d.x * d.x + d.z * d.z;
        if (node < 0 || gap < nearest) node = n, nearest = gap;
      }
      ASSERT_GE(node, 0);
      traffic_car_t car{};
      if (!road_car(j, node, heading, car)) return;
      const float dx = car.position.x - at.x, dz = car.position.z - at.z;
      EXPECT_LT(std::sqrt(dx * dx + dz * dz), 50.0f)
          << def->path << " curve " << c.name << (leaving ? " end" : " start") << " on edge " << j
          << " at (" << at.x << ", " << at.z << "), the lane of edge " << car.edge << " at ("
          << car.position.x << ", " << car.position.z << ")";
      // The lane lies right of travel: the side vector (-dz, 0, dx) points from the centre
      // line to the curve's point.
      const vec_t side{-heading.z, 0.0f, heading.x};
      const vec_t from_node = at - map.nodes[node].position;
      EXPECT_GT(vec_dot(side, from_node), 100.0f)
          << def->path << " curve " << c.name << " lies left of travel on edge " << j;
      kinds_checked.insert(def->path);
      ++checked;
    };
    for (int32_t n = 0; n < def->node_count; ++n)
      for (int l = 0; l < seg_prefab_lanes; ++l) {
        const int32_t* starts = seg_server_t::get_lane_curves(*def, n, l, 0);
        for (int k = 0; starts && k < seg_prefab_lane_curves; ++k) {
          if (starts[k] < 0 || starts[k] >= def->curve_count) continue;
          const seg_curve_t& c = def->curves[starts[k]];
          check(c, c.starts[0], c.start_tangents[0], false);
        }
      }
    for (int32_t i = 0; i < def->curve_count; ++i) {
      const seg_curve_t& c = def->curves[i];
      bool leaves = false;
      for (int32_t out = 0; out < seg_curve_outputs; ++out) leaves = leaves || c.output_used[out];
      if (leaves && c.point_count > 0)
        check(c, c.ends[c.point_count - 1], c.end_tangents[c.point_count - 1], true);
    }
  }
  EXPECT_GT(checked, 20);
  EXPECT_TRUE(kinds_checked.count("/prefabs/fork.pfb")) << "the forks";
  EXPECT_TRUE(kinds_checked.count("/prefabs/cross.pfb")) << "the cross";
}

// In each go phase of a lit cross the lanes that get green lead only to paths that keep clear of
// one another: the phases pair approaches 0 and 1, and 2 and 3, so those must be opposite arms.
// Perpendicular arms side by side let a straight run cross the other arm's path at green.
TEST_F(traffic_session, a_cross_at_green_opens_only_paths_that_keep_clear_of_each_other) {
  road_map_t& map = ctrl->map;
  lane_ctrl_t& lanes = ctrl->lanes();
  constexpr float clearance = 300.0f;  // two cars' half widths and a margin
  int crosses = 0, pairs_checked = 0;
  for (int32_t j = 0; j < map.edges.count; ++j) {
    const map_edge_t& e = map.edges[j];
    const traffic_light_group_t* group = lanes.lights.of_edge(map, j);
    if (e.kind != map_edge_cross || !group) continue;
    const seg_prefab_def_t* def = ctrl->junction_def(j);
    ASSERT_NE(def, nullptr);
    ++crosses;
    const int o = map_edge_orientation(static_cast<uint32_t>(e.fields[map_field_flags]));
    const int32_t origin = e.fields[map_field_origin];
    const vec_t origin_pos =
        origin >= 0 && origin < def->node_count ? def->nodes[origin].position : vec_t{};
    const vec_t base = map.nodes[e.node[0]].position - junction_rotate(origin_pos, o);
    // The points a car passes on a curve and the curves it goes on to, in the world.
    const auto path_of = [&](int32_t first) {
      std::vector<vec_t> points;
      std::vector<int32_t> todo{first};
      std::set<int32_t> seen;
      while (!todo.empty()) {
        const int32_t ci = todo.back();
        todo.pop_back();
        if (ci < 0 || ci >= def->curve_count || !seen.insert(ci).second) continue;
        const seg_curve_t& c = def->curves[ci];
        for (int32_t k = 0; k < c.point_count; ++k) {
          const float third = c.lengths[k] / 3.0f;
          for (int s = 0; s <= 20; ++s) {
            vec_t p, t;
            smooth_curve(base + junction_rotate(c.starts[k], o),
                         junction_rotate(c.start_tangents[k], o) * third,
                         base + junction_rotate(c.ends[k], o),
                         junction_rotate(c.end_tangents[k], o) * third, s / 20.0f, p, t);
            points.push_back(p);
          }
        }
        for (int32_t n = 0; n < c.next_count && n < seg_curve_next_max; ++n)
          todo.push_back(c.next[n]);
      }
      return points;
    };
    for (const uint8_t mask : {0x80, 0x20, 0x08, 0x02}) {
      // No car holds a stopping place of the junction, so the phase opens its lanes.
      for (int32_t id = e.semaphore; id < e.semaphore + def->curve_count + 16; ++id)
        if (semaphore_t* s = lanes.semaphores.find(id)) s->holder = semaphore_free;
      lanes.apply_light_phase(mask);
      // Approach and path of every lane curve that the phase lets go.
      std::vector<std::pair<int, std::vector<vec_t>>> open;
      for (int a = 0; a < 4; ++a)
        for (int l = 0; l < 4; ++l) {
          const int32_t id = group->semaphores[4 * a + l];
          if (id < 0 || lanes.semaphores.get_light(id) != semaphore_go) continue;
          // The group names the lane's first curve; its other curves start beside it.
          const int32_t first = id - e.semaphore;
          for (int32_t n = 0; n < def->node_count; ++n) {
            const int32_t* curves = seg_server_t::get_lane_curves(*def, n, l, 0);
            bool lane_of_first = false;
            for (int k = 0; curves && k < seg_prefab_lane_curves; ++k)
              lane_of_first = lane_of_first || curves[k] == first;
            for (int k = 0; lane_of_first && k < seg_prefab_lane_curves; ++k)
              if (curves[k] >= 0) open.push_back({a, path_of(curves[k])});
          }
        }
      for (size_t p = 0; p < open.size(); ++p)
        for (size_t q = p + 1; q < open.size(); ++q) {
          if (open[p].first == open[q].first) continue;
          float nearest = 1e30f;
          for (const vec_t& u : open[p].second)
            for (const vec_t& v : open[q].second)
              nearest = std::min(nearest, std::hypot(u.x - v.x, u.z - v.z));
          EXPECT_GT(nearest, clearance)
              << "cross edge " << j << " phase 0x" << std::hex << int{mask} << std::dec
              << ": approaches " << open[p].first << " and " << open[q].first
              << " go at once on paths " << nearest << " cm apart";
          ++pairs_checked;
        }
    }
  }
  EXPECT_GT(crosses, 0) << "tavenor's lit cross";
  EXPECT_GT(pairs_checked, 0) << "a phase opens two approaches";
}

// With the player's truck parked off the road beside the lit cross, the cars that pass it have
// bodies; each body stays with its car over every hand-over from road to junction curve, curve to
// curve and curve to road: a body left behind is a box standing where no car is drawn, which the
// player's truck runs into metres from the car.
TEST_F(traffic_session, a_car_body_stays_with_its_car_over_every_edge_hand_over) {
  auto* truck = avatar_as<car_player_e>();
  ASSERT_NE(truck, nullptr);
  truck->set_pose({-2500.0f, 300.0f, -18500.0f}, quat_t::identity());
  ASSERT_TRUE(truck->drop_to_ground(0));
  truck->hand_brake = 1.0f;
  traffic_core_t* core = traffic()->core();
  ASSERT_NE(core, nullptr);
  int32_t last_edge[traffic_slots];
  std::fill(std::begin(last_edge), std::end(last_edge), -1);
  int hand_overs = 0, junction_hand_overs = 0;
  for (int frame = 0; frame < 2500; ++frame) {
    if (frame % 100 == 0) {
      // A spawn burst, as after a reset: as many cars as the rules let in.
      core->burst = true;
      for (int tries = 0; tries < traffic_slots && core->active_count < traffic_slots - 1; ++tries)
        core->spawn_car();
      core->burst = false;
    }
    run(1);
    for (int32_t i = 0; i < core->active_count; ++i) {
      const int32_t slot = core->active[i];
      const traffic_car_t& car = core->cars[slot];
      const cd_geo_t* geo = traffic()->car_geometry(slot);
      if (slot == 0 || !geo || !(car.flags & traffic_car_body) || (car.flags & traffic_car_wreck)) {
        last_edge[slot] = -1;
        continue;
      }
      const vec_t d = geo->position() - car.position;
      const float gap = std::hypot(d.x, d.z);
      EXPECT_LT(gap, 50.0f) << "slot " << slot << " on edge " << car.edge << " curve " << car.curve
                            << " at frame " << frame << ": body at (" << geo->position().x << ", "
                            << geo->position().z << "), car at (" << car.position.x << ", "
                            << car.position.z << ")";
      if (last_edge[slot] >= 0 && last_edge[slot] != car.edge) {
        ++hand_overs;
        if (car.edge >= 0 && car.edge < ctrl->map.edges.count &&
            ctrl->map.edges[car.edge].kind != map_edge_cross &&
            ctrl->map.edges[last_edge[slot]].kind == map_edge_cross)
          ++junction_hand_overs;
      }
      last_edge[slot] = car.edge;
    }
  }
  EXPECT_GE(junction_hand_overs, 2)
      << "cars with bodies left the cross onto its roads (" << hand_overs << " hand-overs in all)";
}

TEST_F(traffic_session, spawned_cars_keep_away_from_the_camera) {
  traffic_core_t* core = traffic()->core();
  ASSERT_NE(core, nullptr);
  for (int frame = 0; frame < 100; ++frame) {
    const int32_t before = core->active_count;
    run(1);
    for (int32_t a = before; a < core->active_count; ++a) {
      const traffic_car_t& car = core->cars[core->active[a]];
      const vec_t d = car.position - core->camera;
      EXPECT_GE(d.x * d.x + d.y * d.y + d.z * d.z, 2.16e7f * 0.98f) << "slot " << core->active[a];
    }
  }
}

TEST_F(traffic_session, a_second_traffic_is_refused_and_the_section_is_its_tag) {
  entity_t* second = entity_create("traffic");
  ASSERT_NE(second, nullptr);
  c_item_t* item = session_util::item_for(second);
  second->process = world;
  host::log_clear();
  EXPECT_EQ(second->init(-2), 0);
  EXPECT_EQ(session_util::error_count("traffic already registered"), 1);
  EXPECT_NE(bridge->traffic, item);
  second->destroy(-1);
  second->destroy(0);
  entity_free(second);
  eng::ci_dec_refs(item);

  ASSERT_NE(h.mount_home(), "");
  const std::string path = "/traffic.sec";
  const int out = eng::vfs_open(path.c_str(), 769, 0);
  ASSERT_GE(out, 0);
  EXPECT_EQ(traffic()->save_section(out), 14);
  eng::vfs_write(out, "tr4ff1ch34d3x", 14);
  eng::vfs_close(out);
  const int in = eng::vfs_open(path.c_str(), 0, 0);
  ASSERT_GE(in, 0);
  EXPECT_EQ(traffic()->load_section(in), 14);
  EXPECT_EQ(traffic()->load_section(in), -1) << "a wrong tag";
  eng::vfs_close(in);

  // A write that fails is reported, never counted as the tag's 14 bytes.
  const int failing = eng::vfs_open(path.c_str(), 769, 0);
  ASSERT_GE(failing, 0);
  host::vfs_fail_write_at(0);
  EXPECT_EQ(traffic()->save_section(failing), -1) << "the write failed";
  host::vfs_fail_write_at(-1);
  eng::vfs_close(failing);
  const int read_only = eng::vfs_open(path.c_str(), 0, 0);
  ASSERT_GE(read_only, 0);
  EXPECT_EQ(traffic()->save_section(read_only), -1) << "a file opened for reading";
  eng::vfs_close(read_only);
}

// A car's horn sounds where the car is: positional, full near the car and quieter with the
// distance (the mixer's rules, host/engine/snd_host.h), not at the listener of every car alike.
TEST_F(traffic_session, a_honking_car_is_heard_from_where_it_stands) {
  traffic_core_t* core = traffic()->core();
  ASSERT_NE(core, nullptr);
  const vec_t places[] = {{-3000.0f, 120.0f, -800.0f}, {2500.0f, 90.0f, -12000.0f}};
  for (int i = 0; i < 2; ++i) {
    const int32_t slot = 7 + i;
    core->cars[slot].position = places[i];
    ASSERT_TRUE(traffic()->play_horn(slot, i + 2));
    const std::string path = "/sounds/ai/ai_carhorn" + std::to_string(i + 2) + ".ogg";
    bool found = false;
    for (const host::snd_sound_view& s : host::snd_sounds()) {
      if (s.path != path) continue;
      found = true;
      EXPECT_TRUE(s.playing);
      EXPECT_TRUE(s.flags & snd_flag_positional) << path;
      EXPECT_FLOAT_EQ(s.where[0], places[i].x);
      EXPECT_FLOAT_EQ(s.where[1], places[i].y);
      EXPECT_FLOAT_EQ(s.where[2], places[i].z);
      EXPECT_GT(s.min_distance, 0.0f) << "a horn fades with the distance";
      EXPECT_LT(s.min_distance, 3000.0f) << "a horn 30 m away is heard more quietly than near";
    }
    EXPECT_TRUE(found) << path;
  }
  EXPECT_FALSE(traffic()->play_horn(9, 2)) << "that horn is playing already";
}

// --- bodies and contacts ------------------------------------------------------------------------

class traffic_contacts : public traffic_session {
 protected:
  // Two cars in play with bodies beside each other near the camera (the session is not run on
  // afterwards: the step would move them again).
  void SetUp() override {
    traffic_session::SetUp();
    for (int frame = 0; frame < 300 && traffic()->core()->active_count < 3; ++frame) run(1);
    core = traffic()->core();
    ASSERT_GE(core->active_count, 2);
    a = core->active[0] != 0 ? core->active[0] : core->active[2];
    b = core->active[1] != 0 ? core->active[1] : core->active[2];
    // Whichever cars the session spawned, the bodies are those of car types 2 and 1 (boxes of
    // different heights), so the contacts between them do not depend on the spawn order.
    ASSERT_GT(core->type_count(), 2);
    core->cars[a].type = 2;
    core->cars[b].type = 1;
    place(a, {0.0f, 0.0f, 0.0f});
    place(b, {0.0f, 0.0f, -(box_length(a) + box_length(b)) * 0.5f - 1.0f});  // 1 cm apart
  }
  float box_length(int32_t slot) { return core->types()[core->cars[slot].type].box_size.z; }
  void place(int32_t slot, const vec_t& offset) {
    traffic_car_t& car = core->cars[slot];
    car.position = core->camera + offset;
    car.rotation = quat_t::identity();
    ASSERT_TRUE(traffic()->create_body(slot));
    car.flags |= traffic_car_body;
  }
  bool wrecked(int32_t slot) { return (core->cars[slot].flags & traffic_car_wreck) != 0; }
  traffic_core_t* core = nullptr;
  int32_t a = -1, b = -1;
};

struct hitter_case {
  const char* name;
  int32_t code;  // the owner code of the body that hits the car
  bool wreck;
  int offences;  // hits of the player counted so far
};

TEST_F(traffic_contacts, a_body_that_hits_a_car_wrecks_it_unless_it_is_a_sign) {
  const hitter_case cases[] = {
      {"a sign board", owner_code_sign, false, 0},
      {"a pursuit police car", owner_code_police, true, 0},
      {"the player's truck", owner_code_player, true, 1},
  };
  cd_geo_box_t other({100.0f, 100.0f, 100.0f}, nullptr, -1, -1);
  cd_owner_t owner;
  other.owner = &owner;
  core->cars[a].type = traffic_fast_type;
  core->hit_counter = 0;
  core->last_hit_car = -1;
  for (const hitter_case& c : cases) {
    SCOPED_TRACE(c.name);
    core->cars[a].flags &= static_cast<uint8_t>(~traffic_car_wreck);
    core->remove_wrecked(a);
    owner.code = c.code;
    cd_hit_t hit;
    hit.mover = &other;
    hit.geo = traffic()->car_geometry(a);
    traffic()->on_contact(&hit, 0);
    EXPECT_EQ(wrecked(a), c.wreck);
    EXPECT_FALSE(wrecked(b));
    EXPECT_EQ(core->hit_counter, c.offences);
    EXPECT_EQ(core->last_hit_car, c.offences > 0 ? a : -1);
  }
  other.owner = nullptr;
}

TEST_F(traffic_contacts, two_cars_touching_both_become_wrecks) {
  cd_hit_t hit;
  hit.mover = traffic()->car_geometry(a);
  hit.geo = traffic()->car_geometry(b);
  traffic()->on_contact(&hit, 0);
  EXPECT_TRUE(wrecked(a));
  EXPECT_TRUE(wrecked(b));
  EXPECT_EQ(core->wrecked_count, 2);
}

// A slot keeps its box and body for the cars that come after, of any type: each car's box has its
// own type's size and floats the lift above its path point. A lorry's box kept for a car reached
// below the road and never moved again; a car's box kept for a lorry let the truck into it.
TEST_F(traffic_contacts, a_slots_box_takes_the_size_of_each_car_it_carries) {
  const ai_car_type_t* types = core->types();
  int32_t tallest = 0, lowest = 0;
  for (int32_t t = 1; t < core->type_count(); ++t) {
    if (types[t].box_size.y > types[tallest].box_size.y) tallest = t;
    if (types[t].box_size.y < types[lowest].box_size.y) lowest = t;
  }
  ASSERT_NE(types[tallest].box_size, types[lowest].box_size) << "types of different sizes";
  for (const int32_t type : {tallest, lowest, tallest}) {
    SCOPED_TRACE(type);
    traffic()->release_body(a);
    core->cars[a].flags &= static_cast<uint8_t>(~traffic_car_body);
    core->cars[a].type = static_cast<uint8_t>(type);
    place(a, {0.0f, 0.0f, 2000.0f});
    auto* box = dynamic_cast<cd_geo_box_t*>(traffic()->car_geometry(a));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), types[type].box_size);
    const float bottom =
        box->position().y + box->get_bounds()->min[1] + 1.0f;  // bounds widened by 1
    EXPECT_NEAR(bottom - core->cars[a].position.y, 20.0f, 0.5f) << "the lift above the path";
  }
}

struct push_case {
  const char* name;
  float approach;  // cm/s of the mover toward the other car
  float most;      // cm/s the other car may take at most (0: no bound)
};

TEST_F(traffic_contacts, a_moving_car_pushes_the_car_it_hits_and_both_wreck) {
  // Each of at most three contacts gives the other body 1.5 times the impulse, raised to at least
  // 10000: a crawl gives it between one and three such pushes.
  const float push = 1.5f * 10000.0f / 700.0f;
  const push_case cases[] = {{"at 3 m/s", 300.0f, 0.0f}, {"crawling", 1.0f, 3.0f * push}};
  rigid_body_t* mover = traffic()->car_body(a);
  rigid_body_t* other = traffic()->car_body(b);
  ASSERT_TRUE(mover && other);
  for (const push_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t slot : {a, b}) {
      core->cars[slot].flags &= static_cast<uint8_t>(~traffic_car_wreck);
      core->remove_wrecked(slot);
    }
    mover->current->linear_velocity = {0.0f, 0.0f, -c.approach};
    mover->current->angular_velocity = other->current->angular_velocity = {0.0f, 0.0f, 0.0f};
    other->current->linear_velocity = {0.0f, 0.0f, 0.0f};
    cd_hit_t hit;
    hit.mover = traffic()->car_geometry(a);
    hit.geo = traffic()->car_geometry(b);
    hit.point = hit.mover->position();  // lever arms from the mover's centre
    traffic()->on_contact(&hit, 1);
    EXPECT_TRUE(wrecked(a));
    EXPECT_TRUE(wrecked(b));
    const float taken = vec_len(other->current->linear_velocity);
    EXPECT_GE(taken, push - 0.01f);
    if (c.most > 0.0f) {
      EXPECT_LE(taken, c.most + 0.01f);
    }
    if (c.most == 0.0f) {
      EXPECT_GT(vec_len(mover->current->linear_velocity - vec_t{0.0f, 0.0f, -c.approach}), 1.0f)
          << "the mover takes the whole impulse";
    }
  }
}

// --- drawing ------------------------------------------------------------------------------------

TEST(traffic_drawing, yaw_rate_beacons_and_the_wheel_flip) {
  const vec_t ahead{0.0f, 0.0f, -1.0f};
  const vec_t left = normal_rotate(ahead, vec_t{0.0f, 90.0f, 0.0f});
  const vec_t a_little_left = vec_normalise(ahead + left * 0.0174524f);  // 1 degree
  EXPECT_NEAR(traffic_yaw_rate(a_little_left, ahead, 0.02f), 10.0f, 0.05f);
  EXPECT_NEAR(traffic_yaw_rate(vec_normalise(ahead - left * 0.0174524f), ahead, 0.02f), -10.0f,
              0.05f);
  EXPECT_FLOAT_EQ(traffic_yaw_rate(a_little_left, ahead, 0.0f), 0.0f) << "no time, no rate";
  // The hired driver's truck steers by its own rate: the turn x dt x 300.
  EXPECT_NEAR(traffic_driver_yaw_rate(a_little_left, ahead, 0.02f), 6.0f, 0.05f);
  EXPECT_NEAR(traffic_driver_yaw_rate(a_little_left, ahead, 0.05f), 15.0f, 0.1f);
  EXPECT_NEAR(traffic_driver_yaw_rate(vec_normalise(ahead - left * 0.0174524f), ahead, 0.02f),
              -6.0f, 0.05f);
  EXPECT_FLOAT_EQ(traffic_driver_yaw_rate(a_little_left, ahead, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(traffic_beacon_angle(0, 100.0f), 100.0f);
  EXPECT_FLOAT_EQ(traffic_beacon_angle(1, 100.0f), 140.0f) << "odd beacons turn 10 % faster";
  EXPECT_FLOAT_EQ(traffic_beacon_angle(2, 100.0f), 160.0f);
  const vec_t turned = normal_rotate(vec_t{1.0f, 0.0f, 0.0f}, traffic_wheel_flip());
  EXPECT_NEAR(turned.x, -1.0f, 1e-5f);
  EXPECT_NEAR(turned.z, 0.0f, 1e-5f);
}

struct draw_case {
  const char* name;
  float distance;  // m in front of the camera
  bool facing;     // the car's front toward the camera
  bool night, braking, left_blinker;
  float blink;
  int detail, part, lights, brakes, blinkers;
  bool wheels;
};

TEST_F(traffic_session, a_car_is_drawn_by_its_distance_with_the_lights_that_face_the_camera) {
  traffic_core_t* core = traffic()->core();
  for (int frame = 0; frame < 300 && core->active_count < 2; ++frame) run(1);
  const int32_t slot = core->active[0] != 0 ? core->active[0] : core->active[1];
  traffic_car_t& car = core->cars[slot];
  const ai_car_type_t& type = core->types()[car.type];
  ASSERT_GT(type.front_light_count, 0);
  ASSERT_GT(type.back_light_count, 0);
  const int fronts = type.front_light_count, backs = type.back_light_count;
  const draw_case cases[] = {
      {"80 m by day", 80.0f, true, false, false, false, 0.0f, 2, 1, 0, 0, 0, true},
      {"150 m at night", 150.0f, true, true, false, true, 0.7f, 1, 2, fronts, 0, 0, false},
      {"40 m at night from behind, braking", 40.0f, false, true, true, false, 0.0f, 3, 0, 0,
       2 * backs, 0, true},
      {"a blinker in the lit half second", 40.0f, false, false, false, true, 0.7f, 3, 0, 0, 0, 1,
       true},
      {"a blinker in the dark half second", 40.0f, false, false, false, true, 0.3f, 3, 0, 0, 0, 0,
       true},
  };
  vec_t camera{};
  eng::gfx_get_camera(&camera);
  for (const draw_case& c : cases) {
    SCOPED_TRACE(c.name);
    car.position = camera + vec_t{0.0f, 0.0f, -100.0f * c.distance};
    car.rotation = quat_t::identity();  // its front away from the camera
    if (c.facing) car.rotation.set(vec_t{0.0f, 1.0f, 0.0f}, 180.0f);
    car.camera_distance = 1e4f * c.distance * c.distance;
    core->night = c.night;
    car.lights = c.night;
    car.flags = c.braking ? traffic_car_braking : 0;
    car.beacons = 0;
    car.left_blinker = c.left_blinker;
    car.right_blinker = false;
    core->blink_timer = c.blink;
    host::render_records_clear();
    host::qsm_draws_clear();
    traffic()->draw_car(slot, 0.02f);
    EXPECT_EQ(car.detail_level, c.detail);
    int body_part = -1, wheels = 0;
    for (const auto& d : host::qsm_draws()) {
      if (d.model == type.model) body_part = d.part;
      if (d.model == type.wheel_model) ++wheels;
    }
    EXPECT_EQ(body_part, c.part);
    EXPECT_EQ(wheels > 0, c.wheels);
    const auto sprites = [](const char* shader) {
      int n = 0;
      for (const auto& r : host::render_records())
        n += r.kind == host::draw_kind::sprite && r.shader_name.find(shader) != std::string::npos;
      return n;
    };
    EXPECT_EQ(sprites("/light.shd"), c.lights);
    EXPECT_EQ(sprites("/brake.shd"), c.brakes);
    EXPECT_EQ(sprites("/blinker.shd"), c.blinkers);
  }
}

}  // namespace
}  // namespace traffic_test
