// Cars of the traffic that meet at a junction of the career map: two cars whose ways through
// Tavenor's lit crossing cross (one straight on, one turning left from the opposite arm) come in
// the same green, and one waits for the other at its stop point; neither becomes a wreck and both
// leave the crossing by the roads they chose. And a long look at each kind of junction with the
// traffic full about it (VK_JUNCTION_FRAMES frames each): no car is wrecked there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "road/road.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"
#include "vehicles/player/car_player.h"
#include "vehicles/tests/vehicle_session.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/traffic/traffic_core.h"

namespace vehicle_test {
namespace {

// A car's body seen from above: its middle, unit heading and size (cm).
struct body_t {
  float x, z, dx, dz, length, width;
  void corners(float (&out)[4][2]) const {
    int n = 0;
    for (const float along : {-0.5f, 0.5f})
      for (const float across : {-0.5f, 0.5f}) {
        out[n][0] = x + dx * along * length - dz * across * width;
        out[n][1] = z + dz * along * length + dx * across * width;
        ++n;
      }
  }
};

// Whether two bodies overlap (separating axes of both boxes).
bool overlap(const body_t& a, const body_t& b) {
  float ca[4][2], cb[4][2];
  a.corners(ca), b.corners(cb);
  const float axes[4][2] = {{a.dx, a.dz}, {-a.dz, a.dx}, {b.dx, b.dz}, {-b.dz, b.dx}};
  for (const auto& axis : axes) {
    float lo_a = 1e30f, hi_a = -1e30f, lo_b = 1e30f, hi_b = -1e30f;
    for (int k = 0; k < 4; ++k) {
      const float pa = ca[k][0] * axis[0] + ca[k][1] * axis[1];
      const float pb = cb[k][0] * axis[0] + cb[k][1] * axis[1];
      lo_a = std::min(lo_a, pa), hi_a = std::max(hi_a, pa);
      lo_b = std::min(lo_b, pb), hi_b = std::max(hi_b, pb);
    }
    if (hi_a < lo_b || hi_b < lo_a) return false;
  }
  return true;
}

// A junction template's arms in its own frame: from the middle of its nodes, each node's
// direction, its distance, and the side of the arm's middle line on which its way in lies (+1 or
// -1 by the cross product of the direction and a point).
struct arms_t {
  float mx = 0.0f, mz = 0.0f;
  float ux[4] = {}, uz[4] = {}, reach[4] = {}, way_in[4] = {};
  int32_t count = 0;

  explicit arms_t(const seg_prefab_def_t& def) {
    count = std::min(def.node_count, 4);
    for (int32_t i = 0; i < count; ++i) mx += def.nodes[i].position.x / count;
    for (int32_t i = 0; i < count; ++i) mz += def.nodes[i].position.z / count;
    for (int32_t i = 0; i < count; ++i) {
      const float x = def.nodes[i].position.x - mx, z = def.nodes[i].position.z - mz;
      reach[i] = std::hypot(x, z);
      ux[i] = x / reach[i], uz[i] = z / reach[i];
      const int32_t* lanes = seg_server_t::get_lane_curves(def, i, 0, 0);
      if (lanes && lanes[0] >= 0)
        way_in[i] =
            across(i, def.curves[lanes[0]].starts[0].x, def.curves[lanes[0]].starts[0].z) > 0
                ? 1.0f
                : -1.0f;
    }
  }
  float along(int32_t arm, float x, float z) const {
    return (x - mx) * ux[arm] + (z - mz) * uz[arm];
  }
  float across(int32_t arm, float x, float z) const {
    return ux[arm] * (z - mz) - uz[arm] * (x - mx);
  }
  // Whether (x, z) lies on the road of an arm, beyond its node.
  bool on_arm(int32_t arm, float x, float z) const {
    return along(arm, x, z) > reach[arm] && std::fabs(across(arm, x, z)) < reach[arm];
  }
};

// The poses (middle and unit heading) of a car driving a curve of a template as the lane code
// poses it (the middle on the curve, heading along its tangent), with `run` cm of straight road
// before and after.
std::vector<std::array<float, 4>> curve_poses(const seg_curve_t& c, float run) {
  std::vector<std::array<float, 4>> out;
  if (c.point_count <= 0) return out;
  const auto unit = [](const vec_t& v) {
    const float l = std::hypot(v.x, v.z);
    return l > 0.0f ? std::array<float, 2>{v.x / l, v.z / l} : std::array<float, 2>{0.0f, 0.0f};
  };
  const auto t0 = unit(c.start_tangents[0]);
  for (float back = run; back > 0.0f; back -= 10.0f)
    out.push_back({c.starts[0].x - t0[0] * back, c.starts[0].z - t0[1] * back, t0[0], t0[1]});
  for (int32_t k = 0; k < c.point_count; ++k) {
    const float third = c.lengths[k] / 3.0f;
    for (int i = 0; i <= 64; ++i) {
      vec_t p, t;
      smooth_curve(c.starts[k], c.start_tangents[k] * third, c.ends[k], c.end_tangents[k] * third,
                   static_cast<float>(i) / 64.0f, p, t);
      const auto u = unit(t);
      out.push_back({p.x, p.z, u[0], u[1]});
    }
  }
  const int32_t last = c.point_count - 1;
  const auto t1 = unit(c.end_tangents[last]);
  for (float on = 10.0f; on <= run; on += 10.0f)
    out.push_back({c.ends[last].x + t1[0] * on, c.ends[last].z + t1[1] * on, t1[0], t1[1]});
  return out;
}

int32_t first_output(const seg_curve_t& c) {
  for (int32_t i = 0; i < seg_curve_outputs; ++i)
    if (c.output_used[i]) return i;
  return -1;
}

class junction_traffic : public vehicle_session {
 protected:
  void SetUp() override {
    h.career_map();
    vehicle_session::SetUp();
    run(1);
    cross = city_cross_near(0.0f, 0.0f);
    ASSERT_GE(cross, 0) << "Tavenor's crossing";
    const vec_t middle = ctrl->map.nodes[ctrl->map.edges[cross].node[0]].position;
    // The truck stands off the roads in a corner of the crossing, so that the cars near it have
    // bodies that crash when they meet.
    ASSERT_NO_FATAL_FAILURE(
        park_at({middle.x - 2200.0f, middle.y, middle.z - 2200.0f}, middle, 40000.0f));
  }
  // Parks the truck at `at` and has the segments within `reach` of `middle` built: the traffic
  // registers their roads.
  void park_at(const vec_t& at, const vec_t& middle, float reach) {
    for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
      map_edge_t& e = ctrl->map.edges[i];
      const vec_t a = ctrl->map.nodes[e.node[0]].position;
      if (std::hypot(a.x - middle.x, a.z - middle.z) < reach) ctrl->segment_built(e, i);
    }
    auto* truck = avatar_as<car_player_e>();
    ASSERT_NE(truck, nullptr);
    truck->set_pose({at.x, at.y + 300.0f, at.z}, quat_t::identity());
    ASSERT_TRUE(truck->drop_to_ground(0));
    truck->hand_brake = 1.0f;
    run(2);
  }
  traffic_core_t& core() { return *slot_as<traffic_e>(bridge->traffic)->core(); }

  // The lit crossing whose middle lies nearest (x, z) (cm), -1 none.
  int32_t city_cross_near(float x, float z) const {
    int32_t best = -1;
    float best_d = 1e30f;
    for (int32_t i = 0; i < ctrl->map.edges.count; ++i) {
      const map_edge_t& e = ctrl->map.edges[i];
      if (e.kind != map_edge_cross || !ctrl->lanes().lights.of_edge(ctrl->map, i)) continue;
      const vec_t p = ctrl->map.nodes[e.node[0]].position;
      const float d = std::hypot(p.x - x, p.z - z);
      if (d < best_d) best_d = d, best = i;
    }
    return best;
  }
  // The crossing's node slot whose arm points along (dx, dz) from its middle.
  int32_t arm(float dx, float dz) const {
    const map_edge_t& e = ctrl->map.edges[cross];
    vec_t middle{};
    for (int32_t i = 0; i < 4; ++i) middle = middle + ctrl->map.nodes[e.node[i]].position * 0.25f;
    for (int32_t i = 0; i < 4; ++i) {
      const vec_t p = ctrl->map.nodes[e.node[i]].position - middle;
      if (p.x * dx + p.z * dz > 500.0f) return i;
    }
    return -1;
  }
  // The road beyond the node of a slot.
  int32_t road_of(int32_t slot) const {
    const map_node_t& n = ctrl->map.nodes[ctrl->map.edges[cross].node[slot]];
    return n.forward_edge == cross ? n.back_edge : n.forward_edge;
  }
  // A car put into play on the road of arm `slot`, `metres` before the crossing and driving
  // towards it at 8 m/s in its lane, that will take the lane curve with the blinker flag there
  // (0: the curve without a blinker, straight on).
  int32_t car_towards(int32_t slot, float metres, int32_t curve_flag) {
    traffic_core_t& c = core();
    const int32_t node = ctrl->map.edges[cross].node[slot];
    const int32_t edge = road_of(slot);
    const map_edge_t& road = ctrl->map.edges[edge];
    const bool forward = road.node[1] == node;
    const float fraction = std::clamp(100.0f * metres / road.length, 0.0f, 1.0f);
    const int32_t road_index = c.find_road(road.road_number);
    EXPECT_GE(road_index, 0) << "the arm's road is registered";
    EXPECT_GT(c.free_top, 0);
    if (road_index < 0 || c.free_top <= 0) return -1;
    const int32_t s = c.free_stack[--c.free_top];
    c.active[c.active_count++] = s;
    traffic_car_t& car = c.cars[s];
    car.type = 1;
    EXPECT_TRUE(ctrl->place_car(car, edge, forward, 1.0f - fraction, 800.0f, 1.0f, -1));
    car.road_index = car.spawn_road = road_index;
    car.driver_state = 1;
    ++c.roads[road_index].car_count;
    EXPECT_TRUE(c.insert_car(edge, road_index, s, 1, forward));
    car.speed = 800.0f;
    // Its curve at the crossing, chosen as the lane code plans it.
    const seg_prefab_def_t* def = ctrl->junction_def(cross);
    const int32_t* curves = seg_server_t::get_lane_curves(
        *def, slot, 0, ctrl->map.edges[cross].fields[map_field_origin]);
    for (int k = 0; curves && k < seg_prefab_lane_curves && curves[k] >= 0; ++k)
      if ((def->curves[curves[k]].flags & (seg_curve_blinker_left | seg_curve_blinker_right)) ==
          curve_flag)
        car.planned_curve = curves[k];
    EXPECT_GE(car.planned_curve, 0) << "a curve with flag " << curve_flag << " at slot " << slot;
    car.planned_junction = cross, car.planned_node = node, car.planned_lane = 1;
    return s;
  }
  // A light phase (0, 2, 4 or 6) in which car `go` may go (none: any) and car `stop` stops; -1
  // none.
  int phase_for(int32_t go, int32_t stop) {
    traffic_core_t& c = core();
    lane_ctrl_t& lanes = ctrl->lanes();
    for (uint8_t phase = 0; phase < 4; ++phase) {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (2 * phase));
      lanes.apply_light_phase(mask);
      if ((go < 0 || lanes.semaphores.get_light(c.cars[go].next_semaphore) == semaphore_go) &&
          lanes.semaphores.get_light(c.cars[stop].next_semaphore) != semaphore_go)
        return static_cast<int>(2 * phase);
    }
    return -1;
  }
  // Holds the lights in a phase.
  void keep_phase(int phase) {
    lane_ctrl_t& lanes = ctrl->lanes();
    ctrl->light_cycle().restore(static_cast<uint8_t>(phase), 0.0f);
    lanes.phase_mask = static_cast<uint8_t>(0x80 >> phase);
    lanes.apply_light_phase(lanes.phase_mask);
  }
  // Runs until car `slot` stands at red in phase `red` (all other cars out of play but `other`).
  bool wait_at_red(int32_t slot, int red, int32_t other = -1) {
    for (int frame = 0; frame < 3000; ++frame) {
      keep_phase(red);
      keep_only(slot, other);
      run(1);
      if (frame > 100 && core().cars[slot].speed < 1.0f) return true;
    }
    return false;
  }

  // Only the test's cars are in play.
  void keep_only(int32_t a, int32_t b) {
    traffic_core_t& c = core();
    for (int32_t i = c.active_count - 1; i >= 0; --i)
      if (c.active[i] != a && c.active[i] != b && c.active[i] != 0) c.take_out_of_play(c.active[i]);
  }

  int32_t cross = -1;
};

// The brief's case: east through Tavenor on the straight curve, and from the east arm a left turn
// onto the south arm, in one go phase (lane 0 of both approaches opens at once). The cars start
// at distances that bring them to where their ways cross at about the same time.
TEST_F(junction_traffic, a_left_turn_and_the_oncoming_straight_run_never_meet_in_one_green) {
  const int32_t west = arm(-1.0f, 0.0f), east = arm(1.0f, 0.0f), south = arm(0.0f, 1.0f);
  ASSERT_TRUE(west >= 0 && east >= 0 && south >= 0);
  struct case_t {
    float straight_m, left_m;  // metres before the crossing
  };
  for (const case_t k : {case_t{20, 20}, case_t{20, 26}, case_t{26, 20}}) {
    SCOPED_TRACE("straight from " + std::to_string(k.straight_m) + " m, left from " +
                 std::to_string(k.left_m) + " m");
    keep_only(-1, -1);
    run(1);
    const int32_t a = car_towards(west, k.straight_m, 0);
    const int32_t b = car_towards(east, k.left_m, seg_curve_blinker_left);
    ASSERT_TRUE(a >= 0 && b >= 0);
    traffic_core_t& c = core();
    // A go phase that opens both their lanes.
    lane_ctrl_t& lanes = ctrl->lanes();
    uint8_t green = 0;
    for (const uint8_t mask : {0x80, 0x20, 0x08, 0x02}) {
      lanes.apply_light_phase(mask);
      if (lanes.semaphores.get_light(c.cars[a].next_semaphore) == semaphore_go &&
          lanes.semaphores.get_light(c.cars[b].next_semaphore) == semaphore_go)
        green = mask;
    }
    ASSERT_NE(green, 0) << "one go phase opens both approaches";
    uint8_t phase = 0;
    while ((0x80 >> phase) != green) ++phase;
    ctrl->light_cycle().restore(phase, 0.0f);
    lanes.phase_mask = green;
    lanes.apply_light_phase(green);

    float nearest = 1e30f;
    bool a_through = false, b_through = false;
    for (int frame = 0; frame < 750 && !(a_through && b_through); ++frame) {
      keep_only(a, b);
      run(1);
      const traffic_car_t& ca = c.cars[a];
      const traffic_car_t& cb = c.cars[b];
      ASSERT_FALSE(ca.flags & traffic_car_wreck) << "the straight car crashed at frame " << frame;
      ASSERT_FALSE(cb.flags & traffic_car_wreck) << "the turning car crashed at frame " << frame;
      nearest = std::min(nearest,
                         std::hypot(ca.position.x - cb.position.x, ca.position.z - cb.position.z));
      a_through = a_through || ca.edge == road_of(east);
      b_through = b_through || cb.edge == road_of(south);
    }
    EXPECT_TRUE(a_through) << "the straight car left by the east arm";
    EXPECT_TRUE(b_through) << "the turning car left by the south arm";
    // Passing in the next lane they are 3.5 m apart (less a car's own drift); where their ways
    // cross, a car's width (2 m) apart is a crash.
    EXPECT_GT(nearest, 200.0f) << "the cars came within " << nearest << " cm";
  }
}

// An 8 m lorry turning right at Tavenor's crossing swung its front corner some 30 cm over the
// middle line of the road it turned into, past the stop point of that road's own lane; a car that
// had drifted towards the middle line stood there with its side 20 cm from it and the lorry's
// nose ran into it. A car comes to the stop point in its lane, and the lorry turns past it. The
// car starts 150 m out drifting 65 cm to the left, and waits at red; the lorry comes from the
// arm on the car's right in its green and turns right.
TEST_F(junction_traffic, a_lorry_turning_right_passes_a_car_waiting_at_the_next_arm) {
  struct case_t {
    const char* name;
    float lorry_dx, lorry_dz;  // the lorry's arm from the middle
    float car_dx, car_dz;      // the waiting car's arm, the one the lorry turns into
  };
  for (const case_t k : {case_t{"from the west into the south", -1, 0, 0, 1},
                         case_t{"from the east into the north", 1, 0, 0, -1}}) {
    SCOPED_TRACE(k.name);
    keep_only(-1, -1);
    run(1);
    const int32_t lorry_arm = arm(k.lorry_dx, k.lorry_dz), car_arm = arm(k.car_dx, k.car_dz);
    ASSERT_TRUE(lorry_arm >= 0 && car_arm >= 0);
    ASSERT_GT(ctrl->map.edges[road_of(car_arm)].length, 15500.0f) << "the car's road is 155 m";
    traffic_core_t& c = core();
    const int32_t waiting = car_towards(car_arm, 150.0f, 0);
    ASSERT_GE(waiting, 0);
    c.cars[waiting].own_offset = c.cars[waiting].wanted_offset = -65.0f;
    const int red = phase_for(-1, waiting);
    ASSERT_GE(red, 0);
    ASSERT_TRUE(wait_at_red(waiting, red)) << "the car stands at its stop point";
    const float waiting_offset = c.cars[waiting].lateral_offset;
    const int32_t lorry = car_towards(lorry_arm, 30.0f, seg_curve_blinker_right);
    ASSERT_GE(lorry, 0);
    c.cars[lorry].type = 3;  // the lorry, 8 m long
    ASSERT_EQ(c.types_view()[3].length, 800.0f);
    const int go = phase_for(lorry, waiting);
    ASSERT_GE(go, 0) << "one phase lets the lorry go and stops the car";
    // How far the lorry's corners keep off the car's body (its box about its middle line), cm.
    const ai_car_type_t& big = c.types_view()[3];
    const ai_car_type_t& small = c.types_view()[c.cars[waiting].type];
    float clearance = 1e30f;
    bool through = false;
    for (int frame = 0; frame < 1500 && !through; ++frame) {
      keep_phase(go);
      keep_only(waiting, lorry);
      run(1);
      const traffic_car_t& l = c.cars[lorry];
      const traffic_car_t& w = c.cars[waiting];
      for (const float along : {-0.5f, 0.5f})
        for (const float across : {-0.5f, 0.5f}) {
          const float qx = l.position.x + l.direction.x * along * big.length -
                           l.direction.z * across * big.width;
          const float qz = l.position.z + l.direction.z * along * big.length +
                           l.direction.x * across * big.width;
          const float dx = qx - w.position.x, dz = qz - w.position.z;
          const float a = std::fabs(dx * w.direction.x + dz * w.direction.z) - 0.5f * small.length;
          const float b = std::fabs(dx * w.direction.z - dz * w.direction.x) - 0.5f * small.width;
          clearance = std::min(clearance, std::max(a, b));
        }
      ASSERT_FALSE(c.cars[waiting].flags & traffic_car_wreck)
          << "the car was hit at frame " << frame;
      ASSERT_FALSE(c.cars[lorry].flags & traffic_car_wreck)
          << "the lorry crashed at frame " << frame;
      through = c.cars[lorry].edge == road_of(car_arm);
    }
    EXPECT_TRUE(through) << "the lorry turned into the car's road";
    EXPECT_GE(waiting_offset, 170.0f) << "cm right of the road's middle: the car in its lane";
    EXPECT_LT(c.cars[waiting].speed, 1.0f) << "the car waited at red";
    EXPECT_GT(clearance, 20.0f) << "cm between the lorry's corners and the car";
  }
}

// Every way through both cross templates (the small map's and the lit city crossing's: straight
// on, right and left from each lane a way), driven by every car type as the lane code poses it:
// wherever a body corner stands on a road beyond the crossing's nodes, it stands on its own side of
// that road's middle line, the side of the way in on the road it comes from and of the way out on
// the road it turns into. An 8 m lorry turning right swung its nose 0.9 m over the middle line of
// the road it turned into from a road's second lane (a bend into the first lane, 4.75 m across in
// 8.25 m) and its tail 0.3 m over from the first lane, where the cars of those roads stand and
// pass. And no car's middle turns on a circle tighter than 4 m.
TEST_F(junction_traffic,
       every_way_through_a_cross_keeps_each_body_on_its_side_of_the_middle_lines) {
  const seg_server_t* server = ctrl->server;
  ASSERT_NE(server, nullptr);
  ASSERT_GE(server->cross_count, 2) << "the small map's cross and the lit crossing";
  traffic_core_t& c = core();
  int ways = 0;
  for (int32_t t = 0; t < server->cross_count; ++t) {
    const seg_prefab_def_t& def = server->crosses[t];
    const arms_t arms(def);
    ASSERT_EQ(arms.count, 4) << def.path;
    for (int32_t from = 0; from < arms.count; ++from)
      for (int32_t lane = 0; lane < seg_prefab_lanes; ++lane) {
        const int32_t* curves = seg_server_t::get_lane_curves(def, from, lane, 0);
        for (int k = 0; curves && k < seg_prefab_lane_curves && curves[k] >= 0; ++k) {
          const seg_curve_t& curve = def.curves[curves[k]];
          const int32_t to = first_output(curve);
          ASSERT_TRUE(to >= 0 && to < arms.count) << def.path << " " << curve.name;
          SCOPED_TRACE(std::string(def.path) + ", way " + curve.name);
          ++ways;
          const auto poses = curve_poses(curve, 1500.0f);
          float tightest = 1e30f;
          for (size_t i = 1; i < poses.size(); ++i) {
            const float turn = std::fabs(
                std::atan2(poses[i - 1][2] * poses[i][3] - poses[i - 1][3] * poses[i][2],
                           poses[i - 1][2] * poses[i][2] + poses[i - 1][3] * poses[i][3]));
            const float step =
                std::hypot(poses[i][0] - poses[i - 1][0], poses[i][1] - poses[i - 1][1]);
            if (turn > 1e-4f) tightest = std::min(tightest, step / turn);
          }
          EXPECT_GE(tightest, 400.0f) << "cm, the tightest circle of the way";
          for (int32_t type = 0; type < c.type_count(); ++type) {
            const ai_car_type_t& kind = c.types_view()[type];
            if (kind.length <= 0.0f) continue;
            float worst = -1e30f, at_x = 0.0f, at_z = 0.0f;
            for (const auto& pose : poses) {
              float corners[4][2];
              body_t{pose[0], pose[1], pose[2], pose[3], kind.length, kind.width}.corners(corners);
              for (const auto& q : corners)
                for (const int32_t road : {from, to}) {
                  if (!arms.on_arm(road, q[0], q[1])) continue;
                  const float side = road == from ? arms.way_in[from] : -arms.way_in[to];
                  const float over = -side * arms.across(road, q[0], q[1]);
                  if (over > worst) worst = over, at_x = q[0], at_z = q[1];
                }
            }
            EXPECT_LE(worst, 3.0f)
                << "a " << kind.length << " cm car's corner stands " << worst
                << " cm over the middle line at (" << at_x << ", " << at_z << ")";
          }
        }
      }
  }
  EXPECT_EQ(ways, 8 + 24) << "the small map's cross has 8 ways, the lit crossing 24";
}

// A car of every type that comes to a red light at Tavenor's crossing stands out of the way of
// every car that drives through it: no body of any type on any way that does not start behind it
// comes within 25 cm of its body, and it stands with its nose at the stop line (the line across its
// lane through the crossing's node), not over it, and close to it. Measured from its middle, a car
// stood with its nose 0.55 m over the line and a lorry 2.3 m: there the lorries turning from the
// second lane into the first swung their noses through it.
TEST_F(junction_traffic, a_car_waiting_at_red_stands_clear_of_every_way_through_the_crossing) {
  const map_edge_t& e = ctrl->map.edges[cross];
  const seg_prefab_def_t* def = ctrl->junction_def(cross);
  ASSERT_NE(def, nullptr);
  const arms_t arms(*def);
  const int o = map_edge_orientation(static_cast<uint32_t>(e.fields[map_field_flags]));
  const int32_t origin = e.fields[map_field_origin];
  const vec_t node0 = ctrl->map.nodes[e.node[0]].position;
  const vec_t origin_at = def->nodes[origin].position;
  // A point of the world in the template's own frame (the inverse of the lane code's placing).
  const auto local = [&](const vec_t& p) {
    return junction_rotate(p - node0 + junction_rotate(origin_at, o), (4 - o) & 3);
  };
  traffic_core_t& c = core();
  struct arm_case_t {
    const char* name;
    float dx, dz;
  };
  // Each type at one arm, the arms taken in turn.
  const arm_case_t arms_in_turn[] = {{"west", -1, 0}, {"north", 0, -1}};
  for (int32_t type = 0; type < c.type_count(); ++type) {
    const arm_case_t& k = arms_in_turn[type % 2];
    const float length = c.types_view()[type].length, width = c.types_view()[type].width;
    if (length <= 0.0f) continue;
    SCOPED_TRACE(std::string("the ") + k.name + " arm, a " + std::to_string(length) + " cm car");
    keep_only(-1, -1);
    run(1);
    const int32_t slot = arm(k.dx, k.dz);
    ASSERT_GE(slot, 0);
    const int32_t waiting = car_towards(slot, 25.0f, 0);
    ASSERT_GE(waiting, 0);
    c.cars[waiting].type = static_cast<uint8_t>(type);
    const int red = phase_for(-1, waiting);
    ASSERT_GE(red, 0);
    ASSERT_TRUE(wait_at_red(waiting, red)) << "the car stands at red";
    const traffic_car_t& w = c.cars[waiting];
    // Along its heading, from its nose to the stop line through the crossing's node.
    const vec_t node = ctrl->map.nodes[e.node[slot]].position;
    const float nose_before =
        ((node.x - w.position.x) * w.direction.x + (node.z - w.position.z) * w.direction.z) /
            std::hypot(w.direction.x, w.direction.z) -
        0.5f * length;
    EXPECT_GE(nose_before, 0.0f) << "cm from its nose to the line: at or behind it";
    EXPECT_LT(nose_before, 150.0f) << "cm from its nose to the line: close to it";
    const vec_t at = local(w.position), heading = local(w.position + w.direction) - at;
    const float hl = std::hypot(heading.x, heading.z);
    // Its body with room all round.
    const float room = 25.0f;
    const body_t body{
        at.x, at.z, heading.x / hl, heading.z / hl, length + 2.0f * room, width + 2.0f * room};
    const int32_t from = (slot + origin) % arms.count;
    EXPECT_GT(arms.along(from, at.x, at.z), arms.reach[from]) << "the car stands on its road";
    for (int32_t start = 0; start < arms.count; ++start) {
      if (start == from) continue;
      for (int32_t lane = 0; lane < seg_prefab_lanes; ++lane) {
        const int32_t* curves = seg_server_t::get_lane_curves(*def, start, lane, 0);
        for (int n = 0; curves && n < seg_prefab_lane_curves && curves[n] >= 0; ++n) {
          const seg_curve_t& curve = def->curves[curves[n]];
          for (int32_t other = 0; other < c.type_count(); ++other) {
            const ai_car_type_t& kind = c.types_view()[other];
            if (kind.length <= 0.0f) continue;
            bool hit = false;
            for (const auto& pose : curve_poses(curve, 1500.0f))
              hit = hit || overlap(body, body_t{pose[0], pose[1], pose[2], pose[3], kind.length,
                                                kind.width});
            EXPECT_FALSE(hit) << "a " << kind.length << " cm car on way " << curve.name
                              << " comes within " << room << " cm of the waiting car";
          }
        }
      }
    }
  }
}

// A car driving through Tavenor's crossing on green, straight on, on the left turn's wide bend and
// on the right turn's tight one (a 4.6 m radius): its sideways pull (speed times the turn of its
// heading per second) stays within what a driver accepts, it takes the bend at a walking pace
// where the bend asks for it, and it still drives on through. Cars took every curve at the 8 m/s
// the junctions allow: 14 m/s^2 on the right turn.
TEST_F(junction_traffic, a_car_takes_each_way_through_the_crossing_at_a_pace_its_bend_allows) {
  const int32_t west = arm(-1.0f, 0.0f);
  ASSERT_GE(west, 0);
  struct case_t {
    const char* name;
    int32_t flag;        // the curve's blinker flag
    float slowest_most;  // cm/s: the car's lowest speed on the crossing is at most this
  };
  traffic_core_t& c = core();
  for (const case_t k :
       {case_t{"straight on", 0, 1e30f}, case_t{"the left turn", seg_curve_blinker_left, 700.0f},
        case_t{"the right turn", seg_curve_blinker_right, 450.0f}}) {
    SCOPED_TRACE(k.name);
    keep_only(-1, -1);
    run(1);
    const int32_t car = car_towards(west, 60.0f, k.flag);
    ASSERT_GE(car, 0);
    const int32_t from = c.cars[car].edge;
    int go = -1;
    for (int phase = 0; phase < 8 && go < 0; phase += 2) {
      keep_phase(phase);
      if (ctrl->lanes().semaphores.get_light(c.cars[car].next_semaphore) == semaphore_go)
        go = phase;
    }
    ASSERT_GE(go, 0) << "a phase lets the car go";
    float pull = 0.0f, slowest = 1e30f, fastest = 0.0f;
    bool through = false;
    // The headings and speeds of the last 0.2 s: the pull over that time (a body on its springs
    // feels no single step's jolt where a road meets a junction's curve a degree or two askew).
    constexpr int window = 10;
    std::vector<std::pair<vec_t, float>> last;
    for (int frame = 0; frame < 1500 && !through; ++frame) {
      keep_phase(go);
      keep_only(car, -1);
      run(1);
      const traffic_car_t& t = c.cars[car];
      ASSERT_FALSE(t.flags & traffic_car_wreck) << "frame " << frame;
      last.emplace_back(t.direction, t.speed);
      if (last.size() > window) {
        const vec_t& a = last.front().first;
        float speed = 0.0f;
        for (const auto& step : last) speed += step.second / static_cast<float>(last.size());
        const float turn = std::fabs(std::atan2(a.x * t.direction.z - a.z * t.direction.x,
                                                a.x * t.direction.x + a.z * t.direction.z));
        pull = std::max(pull, speed * turn / (window * c.step_time));
        last.erase(last.begin());
      }
      if (t.edge == cross) {
        slowest = std::min(slowest, t.speed);
        fastest = std::max(fastest, t.speed);
      }
      through = t.edge != cross && t.edge != from;
    }
    EXPECT_TRUE(through) << "the car left the crossing";
    EXPECT_LT(pull, 400.0f) << "cm/s^2 sideways";
    EXPECT_LE(slowest, k.slowest_most) << "cm/s, its pace on the bend";
    EXPECT_GT(fastest, 250.0f) << "cm/s: it drives on through, not creeping";
    EXPECT_LE(fastest, 1800.0f) << "cm/s: within the junction's limit and margin";
  }
}

// The traffic about every kind of junction of the career map (a lit crossing, a dock's fork, a
// fuel station's lot and the dealer's lot at road ends), with the truck parked off the roads
// beside it so that the cars there have bodies: every car wrecked is listed with its place, and
// none may be. A long look only: VK_JUNCTION_FRAMES gives the frames at each junction (20,000 take
// some minutes in the Release build), VK_JUNCTION_PLACE a part of the name of the one place to
// look at.
TEST_F(junction_traffic, no_car_is_wrecked_about_any_kind_of_junction) {
  const char* frames_text = std::getenv("VK_JUNCTION_FRAMES");
  if (!frames_text) GTEST_SKIP() << "VK_JUNCTION_FRAMES sets the frames at each junction";
  const int frames = std::atoi(frames_text);
  ASSERT_GT(frames, 0);
  // A long session: the host keeps the draws of the last frames only (by default it keeps every
  // frame's, some 0.6 MB a frame here).
  h.keep_draw_records(2);
  road_map_t& map = ctrl->map;
  // The road edges' curves as points, to keep the parked truck off them.
  std::vector<vec_t> road_points;
  for (int32_t i = 0; i < map.edges.count; ++i) {
    const map_edge_t& e = map.edges[i];
    const map_node_t& a = map.nodes[e.node[0]];
    if (e.kind > map_edge_road) {
      for (int32_t k = 0; k < 4; ++k)
        if (e.node[k] >= 0) road_points.push_back(map.nodes[e.node[k]].position);
      continue;
    }
    const map_node_t& b = map.nodes[e.node[1]];
    const float third = e.length / 3.0f;
    for (int k = 0; k <= 100; ++k) {
      vec_t p, t;
      smooth_curve(a.position, a.direction * third, b.position, b.direction * third, k / 100.0f, p,
                   t);
      road_points.push_back(p);
    }
  }
  const auto clearance = [&](const vec_t& p) {
    float d = 1e30f;
    for (const vec_t& q : road_points) d = std::min(d, std::hypot(p.x - q.x, p.z - q.z));
    return d;
  };
  struct place_t {
    const char* name;
    int32_t kind;
    float x, z;  // metres, the junction nearest
  };
  traffic_core_t& c = core();
  int wrecks = 0;
  for (const place_t& place :
       {place_t{"Tavenor's crossing", map_edge_cross, 0, 0},
        place_t{"the warehouse's fork", map_edge_fork, 0, -4300},
        place_t{"the refinery's fork", map_edge_fork, -7000, -3295},
        place_t{"the fuel station by the warehouse", map_edge_prefab, 600, -4300},
        place_t{"the fuel station south of Zennick", map_edge_prefab, -5000, 5800},
        place_t{"the dealer south of Wyndham", map_edge_prefab, 5000, 5800}}) {
    // VK_JUNCTION_PLACE looks at the places whose name holds its text only.
    if (const char* only = std::getenv("VK_JUNCTION_PLACE");
        only && std::string(place.name).find(only) == std::string::npos)
      continue;
    int32_t junction = -1;
    float best = 1e30f;
    for (int32_t i = 0; i < map.edges.count; ++i) {
      const vec_t p = map.nodes[map.edges[i].node[0]].position;
      const float d = std::hypot(p.x - 100.0f * place.x, p.z - 100.0f * place.z);
      if (map.edges[i].kind == place.kind && d < best) best = d, junction = i;
    }
    ASSERT_GE(junction, 0) << place.name;
    const vec_t middle = map.nodes[map.edges[junction].node[0]].position;
    // The truck 25 to 45 m from the junction's node, where it stands farthest from any road.
    vec_t at = middle;
    float at_clear = -1.0f;
    for (float r = 2500.0f; r <= 4500.0f; r += 1000.0f)
      for (int a = 0; a < 16; ++a) {
        const float angle = static_cast<float>(a) * 0.3926991f;
        const vec_t p{middle.x + r * std::cos(angle), middle.y, middle.z + r * std::sin(angle)};
        const float d = clearance(p);
        if (d > at_clear) at_clear = d, at = p;
      }
    ASSERT_NO_FATAL_FAILURE(park_at(at, middle, 60000.0f));
    for (int32_t i = c.active_count - 1; i >= 0; --i)
      if (c.active[i] != 0) c.take_out_of_play(c.active[i]);
    std::vector<bool> was_wreck(traffic_slots, false);
    int passed = 0;
    std::vector<int32_t> last_edge(traffic_slots, -1);
    for (int frame = 0; frame < frames; ++frame) {
      if (frame % 100 == 0) {
        // A spawn burst, as after a reset: as many cars as the rules let in.
        c.burst = true;
        for (int tries = 0; tries < traffic_slots && c.active_count < traffic_slots - 1; ++tries)
          c.spawn_car();
        c.burst = false;
      }
      run(1);
      for (int32_t s = 0; s < traffic_slots; ++s) {
        const traffic_car_t& car = c.cars[s];
        const bool wreck = c.in_play(s) && (car.flags & traffic_car_wreck);
        if (wreck && !was_wreck[s]) {
          ++wrecks;
          ADD_FAILURE() << place.name << ": car " << s << " wrecked at frame " << frame << " at ("
                        << car.position.x << ", " << car.position.z << "), edge " << car.edge
                        << " (kind " << (car.edge >= 0 ? map.edges[car.edge].kind : -1)
                        << "), curve " << car.curve << ", "
                        << std::hypot(car.position.x - middle.x, car.position.z - middle.z) / 100.0f
                        << " m from the junction's node";
          // VK_JUNCTION_DEBUG lists the cars within 15 m of a wreck as they stand.
          if (std::getenv("VK_JUNCTION_DEBUG"))
            for (int32_t o = 0; o < traffic_slots; ++o) {
              const traffic_car_t& q = c.cars[o];
              if (!c.in_play(o) || std::hypot(q.position.x - car.position.x,
                                              q.position.z - car.position.z) > 1500.0f)
                continue;
              std::printf(
                  "  car %d: type %d (%.0f cm), at (%.0f, %.0f) heading (%.2f, %.2f), edge %d, "
                  "curve %d, lane %.1f, %.0f cm right of its way, %.0f cm/s, state %d%s\n",
                  o, q.type, q.type < c.type_count() ? c.types_view()[q.type].length : 0.0f,
                  q.position.x, q.position.z, q.direction.x, q.direction.z, q.edge, q.curve, q.lane,
                  q.lateral_offset, q.speed, q.driver_state,
                  (q.flags & traffic_car_wreck) ? ", a wreck" : "");
            }
        }
        was_wreck[s] = wreck;
        if (c.in_play(s) && last_edge[s] == junction && car.edge != junction) ++passed;
        last_edge[s] = c.in_play(s) ? car.edge : -1;
      }
    }
    std::printf(
        "%s: the truck %.0f m off the roads, %d cars passed the junction in %d frames, %d in play "
        "at the end, %d wrecks so far\n",
        place.name, at_clear / 100.0f, passed, frames, c.active_count, wrecks);
    EXPECT_GT(passed, 0) << place.name << ": cars pass the junction";
  }
  EXPECT_EQ(wrecks, 0);
}

}  // namespace
}  // namespace vehicle_test
