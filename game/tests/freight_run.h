// The freight run as a player plays it, for the career's session test and the program that
// records the demo of it: from where the truck stands, drive by road to a trader's loading dock,
// wait for its job trailers, take the one whose target lies nearest by road, back the truck's
// hitch under its hook and couple with the coupling key, tow it by road to the target, stop with
// the trailer beside it and uncouple with the uncoupling key. Everything goes through impulses
// (freight_driver.h); the session books the delivery itself.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "economy/economy_ctrl.h"
#include "engine/def.h"
#include "game/tests/freight_driver.h"
#include "game/tests/road_route.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/tests/trailer_probe.h"

namespace autopilot {

// The game-start context of a free-mode career from Tavenor for a player named `player`, as the
// new-game menu writes it.
inline void set_tavenor_career(def_obj_t& context, const char* player) {
  context.set_value("scenario_def", "free_mode.def");
  context.set_value("player_name", player);
  context.set_value("headq_name", "Tavenor");
  context.set_int("comp_color", 2);
  context.set_value("face_img_name", "face03");
  context.set_int("level", 1);
  context.set_value("load_game_name", "");
}

constexpr float lane_offset = 175.0f;  // cm right of a road's centre line

inline vec_t facing(player_truck_services_t* truck) {
  quat_t q{};
  truck->get_orientation(q);
  return on_ground(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
}

// A drive from `from` (heading `heading`) into junction edge `edge`: to the nearest node nearly
// straight ahead (at least `first_ahead` cm ahead), along the roads to the junction's nearest entry without turning back, to its
// centre and `beyond` cm on. Empty when there is no such way.
inline std::vector<vec_t> route_into_junction(const road_map_t& map, const vec_t& from,
                                              const vec_t& heading, int32_t edge,
                                              float beyond = 0.0f, float first_ahead = 300.0f) {
  if (edge < 0 || edge >= map.edges.count) return {};
  const vec_t side{-heading.z, 0.0f, heading.x};
  int32_t first = -1;
  float nearest = 0.0f;
  for (int32_t n = 0; n < map.nodes.count; ++n) {
    const vec_t d = on_ground(map.nodes[n].position - from);
    const float ahead = vec_dot(d, heading);
    if (ahead < first_ahead || std::fabs(vec_dot(d, side)) > 0.5f * ahead) continue;
    if (first < 0 || vec_dot(d, d) < nearest) {
      first = n;
      nearest = vec_dot(d, d);
    }
  }
  if (first < 0) return {};
  // The truck comes to that node by its edge whose other end lies furthest back.
  int32_t arrived_by = -1;
  float back = vec_dot(on_ground(map.nodes[first].position - from), heading);
  for (int32_t e : edges_at(map, first))
    for (int32_t other : map.edges[e].node)
      if (other >= 0 && other < map.nodes.count && other != first) {
        const float along = vec_dot(on_ground(map.nodes[other].position - from), heading);
        if (along < back) {
          back = along;
          arrived_by = e;
        }
      }
  std::vector<vec_t> best;
  for (int32_t entry : map.edges[edge].node) {
    if (entry < 0 || entry >= map.nodes.count) continue;
    std::vector<vec_t> way = road_route(map, first, entry, lane_offset, arrived_by);
    if (way.empty()) continue;
    // From off the lane (a dock beside the road), into the lane within 25 m, not on a long
    // diagonal across the road's other half.
    if (way.size() >= 2) {
      vec_t d = on_ground(way[1] - way[0]);
      d = d * (1.0f / std::max(std::sqrt(vec_dot(d, d)), 1.0f));
      const float along = vec_dot(on_ground(from) - way[0], d) + 2500.0f;
      if (along < 0.0f) way.insert(way.begin(), way[0] + d * along);
    }
    way.insert(way.begin(), on_ground(from));
    const vec_t centre = junction_centre(map, map.edges[edge]);
    vec_t d = centre - on_ground(map.nodes[entry].position);
    d = d * (1.0f / std::max(std::sqrt(vec_dot(d, d)), 1.0f));
    way.push_back(centre + vec_t{-d.z, 0.0f, d.x} * lane_offset + d * beyond);
    if (best.empty() || path_length(way) < path_length(best)) best = std::move(way);
  }
  return best;
}

// The junction edge of the dock of a job's destination, -1 when it has none.
inline int32_t destination_edge(economy_ctrl_e& economy, int32_t job) {
  if (!economy.jobs.valid(job)) return -1;
  const int32_t trader = economy.jobs[job].destination;
  if (!economy.traders.valid(trader)) return -1;
  const int32_t d = economy.traders[trader].dock;
  return economy.docks.valid(d) ? economy.docks[d].edge : -1;
}

inline int dock_trailers(const dock_point_t& dock) {
  int n = 0;
  for (int32_t i = 0; i < dock.slot_count; ++i) n += dock.slot_state[i] == slot_trailer;
  return n;
}

// A dock's yard seen from one of its trailers: `at(along, across)` is the ground point `along` cm
// ahead of the hook (the way the trailer heads) and `across` cm to the right of its line; `lane`
// is the across of the lane that led into the dock's fork (right of the road through the fork's
// node furthest back).
struct yard_frame {
  vec_t hook{}, ahead{}, right{};
  float lane = 0.0f;

  yard_frame(const road_map_t& map, const dock_point_t& dock, const vec_t& hook_at, const vec_t& heading)
      : hook(on_ground(hook_at)), ahead(on_ground(heading)) {
    ahead = ahead * (1.0f / std::max(std::sqrt(vec_dot(ahead, ahead)), 1e-6f));
    right = {-ahead.z, 0.0f, ahead.x};
    vec_t entry = hook;
    float back_most = 0.0f;
    bool found = false;
    if (dock.edge >= 0 && dock.edge < map.edges.count)
      for (const int32_t n : map.edges[dock.edge].node)
        if (n >= 0 && n < map.nodes.count) {
          const vec_t p = on_ground(map.nodes[n].position);
          if (!found || vec_dot(p, ahead) < back_most) {
            entry = p;
            back_most = vec_dot(p, ahead);
            found = true;
          }
        }
    lane = vec_dot(entry - hook, right) + lane_offset;
  }

  vec_t at(float along, float across) const { return hook + ahead * along + right * across; }

  // From `from` on the lane behind the fork: to 2 m before the hooks' line, a quarter turn left
  // onto the fork, across the yard, a quarter turn right onto the trailer's line and on along it
  // to 31 m ahead of the hook (turns of 13 m; the truck's smallest is about 12 m).
  std::vector<vec_t> line_up(const vec_t& from) const {
    constexpr float radius = 1300.0f, turn_in = -200.0f, step = 0.17453292f;  // 10 degrees
    std::vector<vec_t> path{on_ground(from), at(turn_in, lane)};
    for (int k = 1; k <= 9; ++k) {
      const float a = static_cast<float>(k) * step;
      path.push_back(at(turn_in + radius * std::sin(a), lane - radius + radius * std::cos(a)));
    }
    for (int k = 0; k <= 9; ++k) {
      const float a = static_cast<float>(k) * step;
      path.push_back(at(turn_in + 2.0f * radius - radius * std::cos(a), radius - radius * std::sin(a)));
    }
    path.push_back(at(3100.0f, 0.0f));
    return path;
  }

  // A rig's way out of the yard from its trailer's line: 2.5 m on along the line, then a quarter
  // turn to the right on a 17 m bend (as tight as a rig turns at walking pace), across the fork
  // towards its branch. The way ahead onto the fork's own road beyond is narrower than a rig's
  // turn, so a rig leaves by the branch.
  std::vector<vec_t> leave_to_the_right(const vec_t& from) const {
    constexpr float radius = 1700.0f, start = 250.0f;
    std::vector<vec_t> path{on_ground(from), at(start, 0.0f)};
    for (int k = 1; k <= 9; ++k) {  // 10 degrees a step
      const float a = static_cast<float>(k) * 0.17453292f;
      path.push_back(at(start + radius * std::sin(a), radius - radius * std::cos(a)));
    }
    path.push_back(at(start + radius, radius + 300.0f));
    return path;
  }
};

// Leaving the yard, the rig drives on to the branch's node: a node nearer ahead is the fork's
// own, onto whose road a rig cannot turn from across the fork.
constexpr float yard_exit_ahead = 1500.0f;

struct freight_run {
  std::string failure;  // empty when the run went through
  int32_t dock = -1, slot = -1, job = -1, destination = -1;
  vec_t start{}, at_dock{}, coupled_at{}, stopped_at{}, trailer_at{}, target{};
  float top_speed = 0.0f;  // m/s while towing
  float damage = 0.0f;     // of the trailer when it was uncoupled
  int32_t payment = 0;     // what the job pays for that damage, asked before uncoupling
  int32_t money_before = 0;
  int32_t deliveries_before = 0;
  long frames = 0;  // frames the run took
};

// Plays the run from trader `trader`'s dock. `on_step` (optional) hears of each stage by name.
inline freight_run play_freight_run(freight_driver& driver, economy_ctrl_e& economy,
                                    game_ctrl_e& ctrl, player_truck_services_t* truck,
                                    int32_t trader,
                                    const std::function<void(const char*)>& on_step = {}) {
  freight_run run;
  const long first_frame = driver.frame();
  auto step = [&](const char* name) {
    if (on_step) on_step(name);
  };
  auto position = [&] {
    vec_t at{};
    truck->get_position(at);
    return at;
  };
  auto fail = [&](const std::string& what) {
    const vec_t at = position();
    char where[96];
    std::snprintf(where, sizeof where, " (truck at %.0f %.0f %.0f, frame %ld)",
                  static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z),
                  driver.frame());
    run.failure = what + where;
    return run;
  };
  const road_map_t& map = ctrl.map;
  if (!economy.traders.valid(trader)) return fail("no such trader");
  run.dock = economy.traders[trader].dock;
  if (!economy.docks.valid(run.dock)) return fail("the trader has no dock");
  dock_point_t& dock = economy.docks[run.dock];

  // To the dock's junction, where its slots arm and trailers spawn.
  step("to the dock");
  run.start = position();
  leg to_dock;
  to_dock.path = route_into_junction(map, run.start, facing(truck), dock.edge);
  if (to_dock.path.size() < 2) return fail("no road from the truck to the dock");
  if (!driver.drive(to_dock, 4000)) return fail("the truck did not reach the dock");
  run.at_dock = position();
  step("waiting for trailers");
  for (int n = 0; n < 400 && dock_trailers(dock) == 0; ++n) driver.run(1);
  if (dock_trailers(dock) == 0) return fail("no trailer spawned at the dock");
  driver.run(150);  // the trailers fade in and settle

  // A job whose target the rig reaches by road.
  float best = 0.0f;
  std::string seen;
  for (int32_t i = 0; i < dock.slot_count; ++i) {
    if (dock.slot_state[i] != slot_trailer || !dock.slot_trailer[i]) continue;
    const int32_t job = dock.slot_job[i];
    if (!economy.job_has_cargo(job)) continue;
    seen += " slot " + std::to_string(i) + " to trader " + std::to_string(economy.jobs[job].destination);
    // The rig leaves the yard onto the lane ahead, the way the trailer faces.
    vec_t hook{};
    quat_t turn{};
    if (!trailer_probe::hook_pose(dock.slot_trailer[i], hook, turn)) continue;
    const yard_frame yard(map, dock, hook, quat_rotate(turn, {0.0f, 0.0f, -1.0f}));
    const auto way = route_into_junction(map, yard.leave_to_the_right(hook).back(), yard.right,
                                         destination_edge(economy, job), 0.0f, yard_exit_ahead);
    if (way.empty()) continue;
    // Of the trailers whose target the rig reaches by road, the one nearest the truck: the
    // shortest way across the dock to line up behind.
    const float near = vec_dist_sq(on_ground(hook), on_ground(position()));
    if (run.slot < 0 || near < best) {
      run.slot = i;
      best = near;
    }
  }
  if (run.slot < 0) return fail("no trailer with a target reachable by road:" + seen);
  run.job = dock.slot_job[run.slot];
  run.destination = economy.jobs[run.job].destination;
  c_item_t* trailer = dock.slot_trailer[run.slot];

  // In front of the trailer, lined up with it, then backed until the hitch is under the hook.
  step("lining up");
  vec_t hook{};
  quat_t turn{};
  if (!trailer_probe::hook_pose(trailer, hook, turn)) return fail("the trailer has no hook");
  const yard_frame yard(map, dock, hook, quat_rotate(turn, {0.0f, 0.0f, -1.0f}));
  const vec_t ahead = yard.ahead;
  // Out of the fork backwards along the lane, to 20 m behind the trailers' hooks.
  leg out_of_fork;
  out_of_fork.path = {position() - facing(truck) * driver.view().rear_axle, yard.at(-2000.0f, yard.lane)};
  out_of_fork.reverse = true;
  if (!driver.drive(out_of_fork, 3000)) return fail("the truck did not back out of the fork");
  // Forward into the yard and onto the trailer's line ahead of its hook.
  leg in_front;
  in_front.path = yard.line_up(position());
  in_front.cruise = 6.0f;
  if (!driver.drive(in_front, 4000)) return fail("the truck did not line up in front of the trailer");
  step("backing up");
  const float rear_axle = driver.view().rear_axle;
  leg back;
  // The hitch stops a metre short of the hook, within the coupling's reach: deeper, the truck's
  // frame would meet the trailer's running gear.
  back.path = {position() - facing(truck) * rear_axle, hook + ahead * 100.0f - ahead * rear_axle};
  back.reverse = true;
  back.stop_within = 60.0f;
  back.decel = 0.5f;
  if (!driver.drive(back, 5000)) return fail("the truck did not back up to the hook");
  step("coupling");
  driver.press("im_attach");
  for (int n = 0; n < 50 && !truck->has_trailer(); ++n) driver.run(1);
  if (!truck->has_trailer()) {
    const float gap = std::sqrt(vec_dist_sq(position(), hook));
    return fail("not coupled; the hitch stands " + std::to_string(gap) + " cm from the hook");
  }
  run.coupled_at = position();
  run.target = economy.docks[economy.traders[run.destination].dock].target;

  // By road to the target's junction and on until the trailer stands beside the target.
  step("towing");
  leg haul;
  // Out of the yard on a diagonal onto the road's lane ahead, clear of the next road's wall,
  // then by road.
  // Out of the yard at walking pace: a loaded rig's tyres hold it in a tight turn only slowly.
  leg out_of_yard;
  out_of_yard.path = yard.leave_to_the_right(run.coupled_at);
  out_of_yard.cruise = 2.0f;
  out_of_yard.turn_speed = 1.5f;
  out_of_yard.stop_within = 300.0f;
  haul.path = route_into_junction(map, out_of_yard.path.back(), yard.right,
                                  destination_edge(economy, run.job), 1000.0f, yard_exit_ahead);
  if (haul.path.size() < 2) return fail("no road to the target");
  if (!driver.drive(out_of_yard, 3000)) return fail("the rig did not leave the yard");
  haul.path.front() = on_ground(position());
  haul.decel = 0.8f;
  long lost_at = -1;
  vec_t lost_where{};
  if (!driver.drive(haul, 15000, [&](const truck_view& v) {
        run.top_speed = std::max(run.top_speed, std::fabs(v.speed));
        if (lost_at < 0 && !truck->has_trailer()) {
          lost_at = driver.frame();
          lost_where = v.position;
        }
      }))
    return fail("the rig did not reach its target");
  if (!truck->has_trailer()) {
    char where[96];
    std::snprintf(where, sizeof where, "at frame %ld at %.0f %.0f %.0f", lost_at,
                  static_cast<double>(lost_where.x), static_cast<double>(lost_where.y),
                  static_cast<double>(lost_where.z));
    return fail(std::string("the trailer came off ") + where);
  }
  run.stopped_at = position();
  truck->get_trailer_position(run.trailer_at);
  truck->get_trailer_damage(run.damage);
  const company_t& player = economy.companies[0];
  run.payment =
      economy.compute_job_payment(run.job, 0, player.fleet[0], run.damage, true, nullptr, nullptr);
  run.money_before = player.money;
  run.deliveries_before = player.deliveries;
  step("uncoupling");
  driver.press("im_detach");
  for (int n = 0; n < 50 && player.deliveries == run.deliveries_before; ++n) driver.run(1);
  run.frames = driver.frame() - first_frame;
  if (player.deliveries == run.deliveries_before)
    return fail("the uncoupled trailer was not delivered");
  return run;
}

}  // namespace autopilot
