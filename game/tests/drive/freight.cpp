#include "game/tests/drive/freight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "vehicles/tests/trailer_probe.h"

namespace testdrive {

namespace {

constexpr float hitch_short = 100.0f;   // cm the truck's front stops short of ahead of the hook
constexpr float truck_half = 160.0f;    // cm: half a truck's width and some room
constexpr float rig_half = 180.0f;      // cm: a rig sweeps a little wider than its truck
constexpr float past_target = 2000.0f;  // cm the way goes on past the target
constexpr float by_target = 500.0f;     // cm: the trailer stands by the target
constexpr float wait_inside = 1200.0f;  // cm into the dock's junction where the truck waits
constexpr int cars_stand_most = 7500;  // frames (150 s, three light cycles) the rig waits in a yard
                                       // for the cars standing in its way out

// Frames enough to drive a path at a crawl, and some.
int frames_for(const path_t& path, float speed = 1.5f) {
  return static_cast<int>(path.length() / (speed * 100.0f) / 0.02f) + 3000;
}

// Where the truck stands and heads.
pose_t truck_pose(player_truck_services_t& truck) {
  pose_t p;
  truck.get_position(p.position);
  quat_t q{};
  truck.get_orientation(q);
  p.heading = ground_unit(quat_rotate(q, {0.0f, 0.0f, -1.0f}));
  return p;
}

std::vector<int32_t> junction_nodes(const road_map_t& map, int32_t edge) {
  std::vector<int32_t> out;
  if (edge < 0 || edge >= map.edges.count) return out;
  for (const int32_t n : map.edges[edge].node)
    if (n >= 0 && n < map.nodes.count) out.push_back(n);
  return out;
}

// A way out of a yard for the truck alone, from the junction it stands in or by.
struct yard_way_t {
  yard_plan_t plan;
  int32_t junction = -1, exit = -1;
};

// The truck standing off the roads: a way onto the road out of the nearest junction (of the
// three nearest within 100 m, the first that has one), towards where `cost(node, by)` says the
// way on from node `node`, left by junction `by`, is cheapest. No legs when there is none.
yard_way_t way_onto_road(freight_session_t& s, float rear_axle,
                         const std::function<float(int32_t node, int32_t by)>& cost) {
  const road_map_t& map = s.ctrl.map;
  const pose_t at = truck_pose(*s.truck);
  std::vector<std::pair<float, int32_t>> near;
  for (int32_t e = 0; e < map.edges.count; ++e) {
    if (!map_edge_is_junction(map.edges[e].kind)) continue;
    const float d = vec_dist(junction_centre(map, e), ground(at.position));
    if (d < 10000.0f) near.emplace_back(d, e);
  }
  std::sort(near.begin(), near.end());
  const fits_fn fits = world_fits(s.bridge, ground_below(s.bridge, at.position), truck_half);
  const lane_fn lane = outer_lane(s.ctrl);
  yard_way_t out;
  for (size_t k = 0; k < near.size() && k < 3; ++k) {
    const int32_t edge = near[k].second;
    out.plan = plan_truck_out(
        map, edge, at, rear_axle, lane, fits, [&](int32_t node) { return cost(node, edge); },
        out.exit);
    if (out.plan.found()) {
      out.junction = edge;
      return out;
    }
  }
  return {};
}

}  // namespace

std::string drive_yard_plan(player_t& player, const yard_plan_t& plan, const leg_t& leg,
                            const std::function<yard_plan_t(const pose_t& truck)>& again,
                            const std::string& backwards, const std::string& forwards,
                            const std::function<void(const truck_view_t&)>& each) {
  std::vector<path_t> legs = plan.legs;
  for (size_t k = 0; k < legs.size(); ++k) {
    const path_t way = legs[k];
    leg_t driving = leg;
    driving.stop_at_end = leg.stop_at_end || way.reverse;
    if (!player.drive(way, driving, frames_for(way, 0.8f), each))
      return drive_failure(player, way.reverse ? backwards : forwards);
    if (!way.reverse || k + 1 == legs.size() || !again) continue;
    const truck_view_t v = player.view();
    const yard_plan_t on = again({v.position, v.forward});
    if (!on.found() || on.legs.front().reverse) continue;
    legs.resize(k + 1);
    legs.insert(legs.end(), on.legs.begin(), on.legs.end());
  }
  return "";
}

std::string drive_out_of_yard(freight_session_t& s,
                              const std::function<float(int32_t node, int32_t by)>& cost) {
  const float rear_axle = s.player.view().rear_axle;
  const yard_way_t out = way_onto_road(s, rear_axle, cost);
  leg_t leaving;
  leaving.cruise = 3.0f;
  leaving.decel = 0.8f;
  leaving.lookahead_min = 600.0f;
  leaving.stop_at_end = false;
  return drive_yard_plan(
      s.player, out.plan, leaving,
      [&](const pose_t&) { return way_onto_road(s, rear_axle, cost).plan; },
      "the truck did not back up in the yard", "the truck did not drive out of the yard");
}

void set_career(def_obj_t& context, const char* player, const char* headquarters) {
  context.set_value("scenario_def", "free_mode.def");
  context.set_value("player_name", player);
  context.set_value("headq_name", headquarters);
  context.set_int("comp_color", 2);
  context.set_value("face_img_name", "face03");
  context.set_int("level", 1);
  context.set_value("load_game_name", "");
}

int dock_trailers(const dock_point_t& dock) {
  int n = 0;
  for (int32_t i = 0; i < dock.slot_count; ++i) n += dock.slot_state[i] == slot_trailer;
  return n;
}

int32_t destination_edge(economy_ctrl_e& economy, int32_t job) {
  // A job of the table, or the spare job behind it (a special job's).
  if (!economy.job_has_cargo(job)) return -1;
  const int32_t trader = economy.jobs[job].destination;
  if (!economy.traders.valid(trader)) return -1;
  const int32_t d = economy.traders[trader].dock;
  return economy.docks.valid(d) ? economy.docks[d].edge : -1;
}

freight_run_t play_freight_run(freight_session_t& s, int32_t trader,
                               const std::function<void(const char*)>& on_step,
                               const std::function<bool(int32_t job)>& take, bool out_of_the_yard) {
  freight_run_t run;
  player_t& player = s.player;
  economy_ctrl_e& economy = s.economy;
  const road_map_t& map = s.ctrl.map;
  const lane_fn lane = outer_lane(s.ctrl);
  const long first_frame = player.frame();
  auto step = [&](const char* name) {
    if (on_step) on_step(name);
  };
  auto pose = [&] { return truck_pose(*s.truck); };
  auto fail = [&](const std::string& what) {
    const vec_t at = pose().position;
    char where[96];
    std::snprintf(where, sizeof where, " (truck at %.0f %.0f %.0f, frame %ld)",
                  static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z),
                  player.frame());
    run.failure = what + where;
    return run;
  };
  // A drive that failed: what, and why the driver gave up (which says where the truck stood).
  auto drive_failed = [&](const std::string& what) {
    run.failure = drive_failure(player, what);
    return run;
  };
  if (!economy.traders.valid(trader)) return fail("no such trader");
  run.dock = economy.traders[trader].dock;
  if (!economy.docks.valid(run.dock)) return fail("the trader has no dock");
  dock_point_t& dock = economy.docks[run.dock];
  // What the way from a node of the dock's junction to a destination's junction costs.
  auto route_cost = [&](int32_t node, int32_t edge) {
    const route_t r = road_route(map, node, dock.edge, junction_nodes(map, edge));
    return r.found() ? r.length : std::numeric_limits<float>::infinity();
  };

  // The trailers whose job leads to a dock reachable by road, nearest first, until one has a way
  // onto its line; false when none has.
  yard_plan_t line_up;
  pose_t trailer{};
  std::string seen;
  auto choose_trailer = [&] {
    std::vector<std::pair<float, int32_t>> slots;
    seen.clear();
    for (int32_t i = 0; i < dock.slot_count; ++i) {
      if (dock.slot_state[i] != slot_trailer || !dock.slot_trailer[i]) continue;
      const int32_t job = dock.slot_job[i];
      if (!economy.job_has_cargo(job) || (take && !take(job))) continue;
      const int32_t target = destination_edge(economy, job);
      seen += " slot " + std::to_string(i) + " to edge " + std::to_string(target);
      float best = std::numeric_limits<float>::infinity();
      for (const int32_t n : junction_nodes(map, dock.edge))
        best = std::min(best, route_cost(n, target));
      if (!std::isfinite(best)) continue;
      vec_t hook{};
      quat_t turn{};
      if (!trailer_probe::hook_pose(dock.slot_trailer[i], hook, turn)) continue;
      slots.emplace_back(vec_dist(ground(hook), ground(pose().position)), i);
    }
    std::sort(slots.begin(), slots.end());
    const float level = ground_below(s.bridge, pose().position);
    for (const auto& [distance, i] : slots) {
      vec_t hook{};
      quat_t turn{};
      trailer_probe::hook_pose(dock.slot_trailer[i], hook, turn);
      trailer = {hook, ground_unit(quat_rotate(turn, {0.0f, 0.0f, -1.0f}))};
      // A way out for the rig from where it will stand coupled, towards this job's target.
      const int32_t target = destination_edge(economy, dock.slot_job[i]);
      int32_t exit = -1;
      const pose_t coupled{hook + trailer.heading * hitch_short, trailer.heading};
      if (!plan_way_out(
               map, dock.edge, coupled, lane,
               world_fits(s.bridge, level, rig_half, dock.slot_trailer[i]),
               [&](int32_t node) { return route_cost(node, target); }, exit)
               .found()) {
        seen += " (no way out from slot " + std::to_string(i) + ")";
        continue;
      }
      line_up = plan_line_up(pose(), player.view().rear_axle, trailer,
                             world_fits(s.bridge, level, truck_half));
      if (line_up.found()) {
        run.slot = i;
        return true;
      }
      seen += " (no way onto the line of slot " + std::to_string(i) + ")";
    }
    return false;
  };
  auto wait_for_trailers = [&] {
    step("waiting for trailers");
    for (int n = 0; n < 400 && dock_trailers(dock) == 0; ++n) player.run(1);
    if (dock_trailers(dock) == 0) return false;
    player.run(150);  // the trailers fade in and settle
    return true;
  };

  step("to the dock");
  run.start = pose().position;
  const bool off_road = !on_road(map, run.start, pose().heading);
  // Standing in the dock's own yard already (it delivered the last job here), the truck waits
  // for the trailers where it stands and lines up from there; only where none has a way onto
  // its line does it drive out and come in again by road.
  bool chosen =
      off_road && economy.player_edge == dock.edge && wait_for_trailers() && choose_trailer();
  if (chosen) run.at_dock = run.start;
  if (!chosen) {
    // Off the roads (in the yard of the last job's target, facing its end where the trailer was
    // set down), the truck first turns in the yard onto the road that leads best to the dock.
    if (off_road) {
      const std::vector<int32_t> dock_nodes = junction_nodes(map, dock.edge);
      const auto cost = [&](int32_t node, int32_t by) {
        const route_t r = road_route(map, node, by, dock_nodes);
        return r.found() ? r.length : std::numeric_limits<float>::infinity();
      };
      const std::string out = drive_out_of_yard(s, cost);
      if (!out.empty()) return fail(out);
      run.start = pose().position;
    }
    // Into the dock's junction, where its slots arm and trailers are set down: the truck waits
    // for them in its lane just inside the junction, short of where the branch's lanes cross the
    // through road, so that the cars turning out of the branch pass it (stood in the middle, it
    // stopped them for good in front of its nose while it waited there for them).
    const path_t to_dock =
        route_into_junction(map, run.start, pose().heading, dock.edge, wait_inside, lane);
    if (to_dock.size() < 2) return fail("no road from the truck to the dock");
    if (!player.drive(to_dock, leg_t{}, frames_for(to_dock)))
      return drive_failed("the truck did not reach the dock");
    run.at_dock = pose().position;
    if (!wait_for_trailers()) return fail("no trailer set down at the dock");
    chosen = choose_trailer();
  }
  if (!chosen)
    return fail("no trailer with a way onto its line and out of the yard to its target:" + seen);
  run.job = dock.slot_job[run.slot];
  run.destination = economy.jobs[run.job].destination;
  c_item_t* trailer_item = dock.slot_trailer[run.slot];

  step("lining up");
  leg_t lining;
  lining.cruise = 4.0f;
  lining.decel = 0.8f;
  lining.lookahead_min = 600.0f;
  const float rear_axle = player.view().rear_axle;
  const std::string lined_up = drive_yard_plan(
      player, line_up, lining,
      [&](const pose_t& at) {
        return plan_line_up(at, rear_axle, trailer,
                            world_fits(s.bridge, ground_below(s.bridge, at.position), truck_half));
      },
      "the truck did not back up to make room",
      "the truck did not line up in front of the trailer");
  if (!lined_up.empty()) {
    run.failure = lined_up;
    return run;
  }
  step("backing up");
  vec_t hook{};
  quat_t turn{};
  if (!trailer_probe::hook_pose(trailer_item, hook, turn)) return fail("the trailer has no hook");
  trailer = {hook, ground_unit(quat_rotate(turn, {0.0f, 0.0f, -1.0f}))};
  leg_t backing;
  backing.stop_within = 60.0f;
  backing.decel = 0.5f;
  const auto touch = [&](const truck_view_t& v) {
    const driver_t* d = player.last_driver();
    if (d && d->remaining() < 200.0f)
      run.touch_speed = std::max(run.touch_speed, std::fabs(v.speed));
  };
  const path_t under = back_under(pose(), rear_axle, trailer, hitch_short);
  if (!player.drive(under, backing, frames_for(under, 0.5f), touch))
    return drive_failed("the truck did not back up to the hook");
  step("coupling");
  // The coupling key; where the hitch is not yet within reach, back half a metre on and again.
  for (int tries = 0; tries < 4 && !s.truck->has_trailer(); ++tries) {
    if (tries > 0) {
      const pose_t p = pose();
      const vec_t axle = ground(p.position) - p.heading * rear_axle;
      path_t more = make_path({axle, axle - p.heading * 50.0f}, no_limit, true);
      player.drive(more, backing, 500, touch);
    }
    player.press("im_attach");
    for (int n = 0; n < 50 && !s.truck->has_trailer(); ++n) player.run(1);
  }
  if (!s.truck->has_trailer())
    return fail("not coupled; the hitch stands " +
                std::to_string(vec_dist(ground(pose().position), ground(hook))) +
                " cm from the hook");
  run.coupled_at = pose().position;
  run.target = economy.docks[economy.traders[run.destination].dock].target;
  const int32_t target_edge = destination_edge(economy, run.job);

  // Out of the yard onto the road that leads on best, at walking pace.
  step("leaving the yard");
  const auto plan_out = [&](bool cars) {
    return plan_way_out(
        map, dock.edge, pose(), lane,
        world_fits(s.bridge, ground_below(s.bridge, pose().position), rig_half, nullptr, 40.0f,
                   cars),
        [&](int32_t node) { return route_cost(node, target_edge); }, run.exit_node);
  };
  // The cars that stand before a light by the yard's mouth can fill every way out; a driver waits
  // there for the light to let them on and looks again (its cycle is 48 s). Where the yard holds
  // no way out even without them, waiting brings none.
  yard_plan_t out = plan_out(true);
  for (int waited = 0; !out.found() && waited < cars_stand_most; waited += 50) {
    if (!plan_out(false).found()) break;
    player.run(50);
    out = plan_out(true);
  }
  if (!out.found()) return fail("no way out of the yard for the rig");
  leg_t leaving;
  leaving.cruise = 2.0f;
  leaving.decel = 0.8f;
  leaving.lookahead_min = 600.0f;
  leaving.stop_at_end = false;
  if (!player.drive(out.legs.front(), leaving, frames_for(out.legs.front(), 0.8f)))
    return drive_failed("the rig did not leave the yard");
  if (out_of_the_yard) {
    run.frames = player.frame() - first_frame;
    return run;
  }

  // By road into the target's junction and on until the trailer stands by the target.
  step("towing");
  const route_t route = road_route(map, run.exit_node, dock.edge, junction_nodes(map, target_edge));
  if (!route.found()) return fail("no road to the target");
  // From the exit node on: the truck stands on the first road already, and the driver finds
  // itself on the path.
  path_t haul;
  add_route(haul, map, route, lane);
  const vec_t entry = ground(haul.points.back());
  const vec_t towards = ground_unit(ground(run.target) - entry);
  haul.add(ground(run.target), junction_speed, target_edge);
  haul.add(ground(run.target) + towards * past_target, junction_speed, target_edge);
  haul.limit_bends(bend_pull);
  leg_t towing;
  towing.decel = 0.8f;
  long lost_at = -1;
  vec_t lost_where{};
  const auto watch = [&](const truck_view_t& v) {
    run.top_speed = std::max(run.top_speed, std::fabs(v.speed));
    if (lost_at < 0 && !s.truck->has_trailer()) {
      lost_at = player.frame();
      lost_where = v.position;
    }
  };
  // At the target, or the trailer lost on the way (no use driving on without it).
  const auto by = [&](const truck_view_t&) {
    if (!s.truck->has_trailer()) return true;
    vec_t at{};
    s.truck->get_trailer_position(at);
    return vec_dist(ground(at), ground(run.target)) < by_target;
  };
  if (!player.drive(haul, towing, frames_for(haul), watch, by))
    return drive_failed("the rig did not reach its target");
  if (!s.truck->has_trailer()) {
    char where[96];
    std::snprintf(where, sizeof where, "at frame %ld at %.0f %.0f %.0f", lost_at,
                  static_cast<double>(lost_where.x), static_cast<double>(lost_where.y),
                  static_cast<double>(lost_where.z));
    return fail(std::string("the trailer came off ") + where);
  }
  run.stopped_at = pose().position;
  s.truck->get_trailer_position(run.trailer_at);
  s.truck->get_trailer_damage(run.damage);
  const company_t& company = economy.companies[0];
  run.payment =
      economy.compute_job_payment(run.job, 0, company.fleet[0], run.damage, true, nullptr, nullptr);
  run.money_before = company.money;
  run.deliveries_before = company.deliveries;
  step("uncoupling");
  player.press("im_detach");
  for (int n = 0; n < 50 && company.deliveries == run.deliveries_before; ++n) player.run(1);
  run.frames = player.frame() - first_frame;
  if (company.deliveries == run.deliveries_before) {
    if (s.truck->has_trailer()) return fail("the trailer stayed coupled at the target");
    char why[160];
    std::snprintf(why, sizeof why,
                  "the uncoupled trailer was not delivered (it stood %.0f cm from the target, "
                  "%.0f cm above it; job %d of %d)",
                  static_cast<double>(vec_dist(run.trailer_at, run.target)),
                  static_cast<double>(run.trailer_at.y - run.target.y), run.job,
                  economy.jobs.count);
    return fail(why);
  }
  return run;
}

}  // namespace testdrive
