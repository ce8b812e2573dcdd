/*
 * Takes a truck off the road map to a fuel pump, fills its tank through the game's own key and
 * window, and drives it back out to the road. fill_up chains the steps: drive_to_pump, hold_pump,
 * leave_lot, each reporting failure as text, with an empty string meaning success. The gate worked
 * out on the way in is what the exit is planned towards, so the approach has to succeed first.
 * Positions and lengths are in centimetres, while speeds are in m/s.
 */
#include "game/tests/drive/station_lot.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/ui.h"
#include "engine/ui_win.h"
#include "game/tests/drive/road_paths.h"
#include "road/game_ctrl/game_ctrl.h"

namespace testdrive {

namespace {

constexpr float lot_speed = 3.0f;     // m/s on the lot's turns
constexpr float road_lead = 1000.0f;  // cm along the road after the gate

// Rounds to the nearest whole number for messages; std::to_string would print six decimals for a
// float.
std::string whole(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(v));
  return text;
}

// The station's fuel window, which opens when the truck stops by the pump.
bool fuel_window_shown() {
  // Looked up anew on each call, and a null result counts as not shown.
  c_item_t* window = ui_wget("ico1", "gas", 0);
  return window && ui_wvisible(window);
}

}  // namespace

// Tries the items of `type` one by one: finds the junction nearest each, routes to it, and keeps
// the shortest route by road rather than the nearest item. `towards` sets where the way ends: 0
// stops 15 m beyond the route's end, 1 on the item's first point. The three output pointers may be
// null, and are left untouched when no route is found.
path_t way_to_station(game_ctrl_e& ctrl, const vec_t& from, const vec_t& heading, int32_t type,
                      float towards, vec_t* station, vec_t* straight_in, vec_t* entry) {
  const road_map_t& map = ctrl.map;
  const lane_fn lane = outer_lane(ctrl);
  path_t best;
  vec_t point{};
  for (int32_t i = 0; i < map.misc_items.count; ++i) {
    const map_misc_item_t& item = map.misc_items[i];
    if (item.type != type) continue;
    int32_t edge = -1;
    float nearest = std::numeric_limits<float>::infinity();
    for (int32_t e = 0; e < map.edges.count; ++e) {
      const int32_t n = map.edges[e].node[0];
      // Distance is measured to the junction's first node, so an edge whose first node index is
      // out of range is skipped before the lookup.
      if (map.edges[e].kind != map_edge_prefab || n < 0 || n >= map.nodes.count) continue;
      const float d = vec_dist(ground(map.nodes[n].position), ground(item.point[0]));
      if (d < nearest) nearest = d, edge = e;
    }
    path_t way;
    // An item with no junction node within 40 m is taken as having no road to it. The negative
    // depth carries the route to the junction's centre.
    if (edge >= 0 && nearest < 4000.0f)
      way = route_into_junction(map, from, heading, edge, -1.0f, lane);
    if (way.size() >= 2 && (best.empty() || way.length() < best.length())) {
      best = way;
      point = item.point[0];
    }
  }
  if (best.empty()) return best;
  const vec_t node = best.points.back();
  const vec_t in = best.heading_at(best.length());
  // The heading at the route's end is carried 15 m on, so the truck enters the lot straight before
  // it veers towards the point.
  const vec_t in_lot = node + in * 1500.0f;
  path_t lot;
  lot.add(node + in * 600.0f, 4.0f);
  lot.add(in_lot + (ground(point) - in_lot) * towards, 3.0f);
  best.append(lot);
  // Done after the lot is appended, so that the bend where route and lot join is covered too.
  best.limit_bends(bend_pull);
  if (station) *station = point;
  if (straight_in) *straight_in = in_lot;
  if (entry) *entry = node;
  return best;
}

// A half circle of 10 m radius that starts at `at`, bulges further into the lot and ends 20 m to
// the side, facing back. The side is the one on which the service point nearest the pump lies.
// Empty when there is no service point, or the nearest is 40 m or more from the pump.
path_t round_the_lot(const road_map_t& map, const vec_t& pump, const vec_t& at,
                     const vec_t& heading) {
  const map_misc_item_t* service = nullptr;
  for (int32_t i = 0; i < map.misc_items.count; ++i)
    if (map.misc_items[i].type == map_misc_service &&
        (!service ||
         vec_dist(map.misc_items[i].point[0], pump) < vec_dist(service->point[0], pump)))
      service = &map.misc_items[i];
  path_t round;
  if (!service) return round;
  const vec_t across = ground(service->point[0]) - ground(pump);
  if (vec_len(across) >= 4000.0f) return round;
  const vec_t side = ground_unit(across);
  // Into the lot: across the line from the pump to the service point, the way the truck came.
  vec_t in{side.z, 0.0f, -side.x};
  // The perpendicular can point either way; the truck's heading picks the one leading into the
  // lot.
  if (vec_dot(in, heading) < 0.0f) in = in * -1.0f;
  // The service point lies 12 m to the side of the lot's middle, the pump 12 m to the other.
  const float radius = 1000.0f;
  const vec_t centre = ground(at) + side * radius;
  for (int k = 0; k <= 12; ++k) {
    const float a = 3.14159265f * static_cast<float>(k) / 12.0f;
    // Steps of 15 degrees: k = 0 gives `at` itself, k = 6 the deepest point, 10 m in, and k = 12
    // the far side.
    round.add(centre - side * (radius * std::cos(a)) + in * (radius * std::sin(a)), 2.0f);
  }
  round.add(centre + side * radius - in * 300.0f, 2.0f);
  return round;
}

// The pose to leave by: 3 m right of the entry point as seen driving out, heading from the lot
// back to the road.
pose_t lot_gate(const vec_t& entry, const vec_t& straight_in) {
  const vec_t out = ground_unit(ground(entry) - ground(straight_in));
  return {ground(entry) + right_of(out) * 300.0f, out};
}

// Searches from the most to the least preferred: no backing before backing 6 m or 12 m, then wide
// turns before tight ones. The first radius that yields a plan ends the search, so a wider turn
// wins even over a cheaper tight one; cost decides only among the run and join variants of one
// radius.
yard_plan_t plan_lot_exit(const pose_t& truck, float rear_axle, const pose_t& gate,
                          const fits_fn& fits, float radius) {
  yard_plan_t best;
  best.cost = std::numeric_limits<float>::infinity();
  const vec_t out = ground_unit(gate.heading);
  const vec_t start = ground(truck.position), heading = ground_unit(truck.heading);
  // Forwards first; backing straight up only where no way forwards fits. The widest turns that
  // fit: the truck turns no tighter than its lock lets it.
  for (const float back : {0.0f, 600.0f, 1200.0f}) {
    if (best.found()) break;
    yard_plan_t plan;
    const vec_t from = start - heading * back;
    if (back > 0.0f) {
      // If this stretch does not fit, a longer one over the same ground cannot either, so the
      // search stops.
      if (!path_fits(make_path({start, from}), fits)) break;
      // The backing leg is laid through the rear axle, not the truck's position, hence both ends
      // are shifted back by `rear_axle`.
      plan.legs.push_back(
          make_path({start - heading * rear_axle, from - heading * rear_axle}, no_limit, true));
      // Backed distance counts double: 6 m back adds 1200 to the cost.
      plan.cost = 2.0f * back;
    }
    for (const float r : {radius * 1.25f, radius * 1.1f, radius}) {
      if (best.found()) break;
      // On into the lot before turning (room for the turn round), and onto the lane 4 m before
      // the gate or up to 8 m beyond it (lot and road's end are one paving between the hedges).
      for (const float run : {0.0f, 300.0f, 600.0f})
        for (const float join : {-400.0f, 0.0f, 400.0f, 800.0f}) {
          const pose_t target{gate.position + out * join, out};
          const vec_t on = from + heading * run;
          for (const path_t& turns : turn_straight_turn({on, heading}, target, r)) {
            path_t way;
            way.add(from, lot_speed);
            way.append(turns);
            // Carries the way 10 m on along the road, so the fit is judged beyond the end of the
            // turn as well.
            way.add(target.position + out * road_lead);
            keep_cheaper(best, plan, way, fits);
          }
        }
    }
  }
  // Replaces the infinite starting cost, so a plan that failed has cost 0: callers must ask
  // found(), not compare costs.
  if (!best.found()) best.cost = 0.0f;
  return best;
}

// Plans from where the truck stands now, then drives the legs in order, stopping at the first that
// fails.
std::string leave_lot(player_t& player, game_bridge_t& bridge, const pose_t& gate) {
  const truck_view_t view = player.view();
  const pose_t at{view.position, view.forward};
  const fits_fn fits =
      world_fits(bridge, ground_below(bridge, view.position), 160.0f, nullptr, paving_step, false);
  const yard_plan_t out = plan_lot_exit(at, view.rear_axle, gate, fits);
  if (!out.found())
    return "no way out of the station's lot (frame " + std::to_string(player.frame()) + ")";
  leg_t leaving;
  leaving.cruise = 4.0f;
  // The lot's turns are tight (8 to 10 m): a far aim cuts them into the lot's edge.
  leaving.lookahead_min = 600.0f;
  for (const path_t& way : out.legs) {
    // A backing leg stops before the truck drives on; where it stops out on the road does not
    // matter.
    leaving.stop_at_end = way.reverse;
    // Allows 50 steps per metre plus 3000, so a 40 m leg gets about 5000.
    if (!player.drive(way, leaving, static_cast<int>(way.length() / 100.0f / 0.02f) + 3000))
      return drive_failure(player, way.reverse ? "the truck did not back up in the station's lot"
                                               : "the truck did not drive its way out of the "
                                                 "station's lot");
  }
  return "";
}

// `left` is a percentage of the tank, as fuel_text prints it, so the `full` it is compared with
// must be one too.
float fuel_share(player_truck_services_t& truck) {
  float tank = 0.0f, left = 0.0f;
  truck.get_fuel(tank, left);
  return left;
}

std::string fuel_text(player_truck_services_t& truck) {
  float tank = 0.0f, left = 0.0f;
  truck.get_fuel(tank, left);
  return whole(left) + " % of the " + whole(tank) + "-litre tank";
}

// On failure only `failure` is set; the gate is filled in at the very end, so check `failure`
// before using it.
pump_stop_t drive_to_pump(player_t& player, player_truck_services_t& truck, game_ctrl_e& ctrl,
                          const note_fn& note) {
  vec_t at{};
  quat_t facing{};
  truck.get_position(at);
  truck.get_orientation(facing);
  vec_t pump{}, straight_in{}, entry{};
  // The truck's forward is -z turned by its orientation. A share of 0.5 ends the way halfway
  // between the straight run in and the pump's point.
  const path_t way = way_to_station(ctrl, at, ground_unit(quat_rotate(facing, {0.0f, 0.0f, -1.0f})),
                                    map_misc_gas_station, 0.5f, &pump, &straight_in, &entry);
  pump_stop_t stop;
  if (way.empty()) {
    stop.failure = "no road to a fuel station; fuel " + fuel_text(truck);
    return stop;
  }
  const std::string frame = " (frame " + std::to_string(player.frame()) + ")";
  if (note)
    note("To the fuel station at " + whole(pump.x) + " " + whole(pump.z) + ", " +
         whole(way.length() / 100.0f) + " m by road" + frame + "; fuel " + fuel_text(truck) + ".");
  if (!player.drive(way, leg_t{}, static_cast<int>(way.length() / 150.0f / 0.02f) + 3000)) {
    stop.failure = drive_failure(player, "the truck did not reach the fuel station") + "; fuel " +
                   fuel_text(truck);
    return stop;
  }
  // The window may open some steps after the truck stops, so up to 200 are given, ending as soon
  // as it shows.
  for (int n = 0; n < 200 && !fuel_window_shown(); ++n) player.run(1);
  if (!fuel_window_shown()) {
    stop.failure =
        "the fuel station's window did not open (frame " + std::to_string(player.frame()) + ")";
    return stop;
  }
  stop.gate = lot_gate(entry, straight_in);
  return stop;
}

// Expects the truck to be standing at the pump already; it does not check the window itself.
std::string hold_pump(player_t& player, player_truck_services_t& truck, float full,
                      const note_fn& note) {
  if (note) note("The fuel key held (frame " + std::to_string(player.frame()) + ").");
  player.keyboard.set("im_gas_pump", 1.0f);
  for (int n = 0; n < 6000 && fuel_share(truck) < full; ++n) player.run(1);
  player.keyboard.set("im_gas_pump", 0.0f);
  // The key is released before the result is judged, so it is not left held when filling fails.
  // The fuel is then read afresh after ten more steps.
  player.run(10);
  if (fuel_share(truck) < full) return "the tank was not filled: fuel " + fuel_text(truck);
  if (note)
    note("Filled up: fuel " + fuel_text(truck) + " (frame " + std::to_string(player.frame()) +
         ").");
  return "";
}

// `full` is in percent. The first failure ends the sequence and is returned as it is, leaving the
// truck where it stopped.
std::string fill_up(player_t& player, player_truck_services_t& truck, game_ctrl_e& ctrl,
                    game_bridge_t& bridge, float full, const note_fn& note) {
  const pump_stop_t stop = drive_to_pump(player, truck, ctrl, note);
  if (!stop.failure.empty()) return stop.failure;
  const std::string filled = hold_pump(player, truck, full, note);
  if (!filled.empty()) return filled;
  return leave_lot(player, bridge, stop.gate);
}

}  // namespace testdrive
