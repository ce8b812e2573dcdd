/*
 * Moves traffic cars over the edges of the road map and answers questions about lanes, routes,
 * semaphores and the roadside. advance_car hands each move to the road or the junction stepper.
 * These build a path piece when path_state is car_path_unbuilt, advance along it, and at its end
 * pick the next piece, curve or edge and call advance_car again with the time left. The car
 * carries its piece between moves, so a change of edge or curve has to reset path_state. Junction
 * curves come from choose_curve, which follows the car's route if it can and otherwise draws at
 * random.
 */
#include "road/lanes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/map_file.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"lane_ctrl_t"};

constexpr float third = 0.33333334f;

// Horizontal perpendicular of d, on the side where positive lateral offsets lie: (0, 0, 1) gives
// (-1, 0, 0). The result is as long as d's ground part, so callers normalise d first.
vec_t side_of(const vec_t& d) { return {-d.z, 0.0f, d.x}; }

// Sets the car's pose from a path point and tangent: the heading is the unit tangent (kept when
// the tangent vanishes), the position moves sideways by `lateral`.
void set_pose(traffic_car_t& car, const vec_t& point, const vec_t& tangent, float lateral) {
  const float len = vec_len(tangent);
  if (len > 1e-6f) car.direction = tangent * (1.0f / len);
  car.rotation.set_cartes(car.direction);
  car.position = point + side_of(car.direction) * lateral;
}

// With lane_width 400, lane_base 100, lane 2 and an own offset of 10 the result is 910.
float lane_offset(const seg_road_def_t& road, float lane, float own) {
  return static_cast<float>(road.lane_width) * lane + static_cast<float>(road.lane_base) + own;
}

bool is_junction_kind(int32_t kind) { return map_edge_is_junction(kind); }

bool is_terrain_only(const map_edge_t& e) {
  return (static_cast<uint32_t>(e.fields[map_field_flags]) & map_edge_terrain_only) != 0;
}

// Curves followed from a junction's lane curve to the one that leaves it.
constexpr int curve_chain_limit = 8;

const seg_curve_t* curve_of(const seg_prefab_def_t& def, int32_t curve) {
  return curve >= 0 && curve < def.curve_count ? &def.curves[curve] : nullptr;
}

int32_t first_used_output(const seg_curve_t& c) {
  for (int32_t i = 0; i < seg_curve_outputs; ++i)
    if (c.output_used[i]) return i;
  return -1;
}

// The % operator keeps the sign of v, so negative remainders are lifted: wrap(-1, 4) is 3. An n of
// 0 gives 0 and not a division by zero.
int32_t wrap(int32_t v, int32_t n) {
  if (n <= 0) return 0;
  v %= n;
  return v < 0 ? v + n : v;
}

}  // namespace

// Quarter turns about the vertical axis with the height unchanged; one turn takes (1, 0, 0) to (0,
// 0, -1).
vec_t junction_rotate(const vec_t& p, int orientation) {
  switch (orientation & 3) {
    case 1:
      return {p.z, p.y, -p.x};
    case 2:
      return {-p.x, p.y, -p.z};
    case 3:
      return {-p.z, p.y, p.x};
    default:
      return p;
  }
}

bool lane_ctrl_t::valid_edge(int32_t edge) const { return edge >= 0 && edge < map_->edges.count; }

// True also means that the index is in range, and callers read map_->edges with it without another
// check. Junctions and roads both need a definition, and a road must not be terrain only.
bool lane_ctrl_t::drivable(int32_t edge) const {
  if (!valid_edge(edge)) return false;
  const map_edge_t& e = map_->edges[edge];
  if (is_junction_kind(e.kind)) return services_->junction_def(edge) != nullptr;
  return !is_terrain_only(e) && services_->road_def(edge) != nullptr;
}

// Turns an output, a node number of the definition, into the map node in the matching slot of the
// edge. Slot 0 holds definition node `origin`, so the slot is (output - origin) mod node_count:
// with 4 nodes, origin 1 and output 3 it is (4 - 1 + 3) mod 4 = 2. An output of -1 counts as 0.
int32_t lane_ctrl_t::exit_node(int32_t edge, const seg_prefab_def_t& def, int32_t output) const {
  const map_edge_t& e = map_->edges[edge];
  const int32_t slot =
      wrap(def.node_count - e.fields[map_field_origin] + std::max(output, 0), def.node_count);
  const int32_t node = slot < 4 ? e.node[slot] : -1;
  return node >= 0 && node < map_->nodes.count ? node : -1;
}

// A node joins two edges, and the one that is not this junction is the way on.
int32_t lane_ctrl_t::exit_edge(int32_t edge, const seg_prefab_def_t& def, int32_t output) const {
  const int32_t node = exit_node(edge, def, output);
  if (node < 0) return -1;
  const map_node_t& n = map_->nodes[node];
  return n.forward_edge != edge ? n.forward_edge : n.back_edge;
}

// Follows the links depth first until a way out (type 0 to 3) has a drivable edge behind it. For a
// switch one good branch is enough; other curves follow just next[0]. The depth limit ends links
// that run in a circle, and past it the curve counts as leading nowhere.
bool lane_ctrl_t::curve_leads_on(int32_t edge, const seg_prefab_def_t& def, int32_t curve,
                                 int depth) const {
  const seg_curve_t* c = curve_of(def, curve);
  if (!c || depth > curve_chain_limit) return false;
  if (c->type >= 0 && c->type <= 3) return drivable(exit_edge(edge, def, first_used_output(*c)));
  const int32_t next = c->type == seg_curve_switch ? std::min(c->next_count, seg_curve_next_max)
                                                   : std::min(c->next_count, 1);
  for (int32_t i = 0; i < next; ++i)
    if (c->next[i] != -1 && curve_leads_on(edge, def, c->next[i], depth + 1)) return true;
  return false;
}

// Moves a definition point into the world by turning it about the definition's origin node, which
// lands on the map node in slot 0. For p equal to the origin position the two rotated terms cancel
// and the node's position remains.
vec_t lane_ctrl_t::place_point(int32_t edge, const seg_prefab_def_t& def, const vec_t& p) const {
  const map_edge_t& e = map_->edges[edge];
  const int o = map_edge_orientation(static_cast<uint32_t>(e.fields[map_field_flags]));
  const int32_t origin = e.fields[map_field_origin];
  const vec_t origin_pos =
      origin >= 0 && origin < def.node_count ? def.nodes[origin].position : vec_t{};
  const vec_t node =
      e.node[0] >= 0 && e.node[0] < map_->nodes.count ? map_->nodes[e.node[0]].position : vec_t{};
  return node - junction_rotate(origin_pos, o) + junction_rotate(p, o);
}

int32_t lane_ctrl_t::slot_of_node(int32_t edge, int32_t node) const {
  for (int32_t i = 0; i < 4; ++i)
    if (map_->edges[edge].node[i] == node) return i;
  return -1;
}

// The other edge may hang on either side of a node, so both links are compared. `other_edge` has
// to be a real edge, since -1 would match a node with an open side.
int32_t lane_ctrl_t::slot_entered_by(int32_t edge, int32_t other_edge) const {
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t n = map_->edges[edge].node[i];
    if (n < 0 || n >= map_->nodes.count) continue;
    if (map_->nodes[n].forward_edge == other_edge || map_->nodes[n].back_edge == other_edge)
      return i;
  }
  return -1;
}

// Refuses junctions, terrain-only edges and roads without a definition before it touches the car.
// `fraction` runs in the driving direction: 0.25 of a road 20000 long is 5000 from node[0] going
// forward, but 5000 from node[1] going backward.
bool lane_ctrl_t::place_car(traffic_car_t& car, int32_t edge, bool forward, float speed, float lane,
                            float fraction) {
  if (!valid_edge(edge)) {
    logger.error("Car placed on edge %d of %d", edge, map_->edges.count);
    return false;
  }
  const map_edge_t& e = map_->edges[edge];
  const seg_road_def_t* road = is_junction_kind(e.kind) ? nullptr : services_->road_def(edge);
  if (!road || is_terrain_only(e)) return false;
  car.path_state = car_path_unbuilt;
  car.road_end = false;
  car.planned_junction = car.planned_node = car.planned_lane = car.planned_curve = -1;
  car.entry_node = forward ? e.node[0] : e.node[1];
  car.speed = speed;
  car.distance = fraction * e.length;
  car.lane = lane;
  car.lateral_offset = lane_offset(*road, lane, car.own_offset);
  car.forward = forward;
  car.edge = edge;
  car.lane_change = false;
  // A move of zero time builds the path piece and sets the pose, so it has to come after the
  // fields above. The state set next is not car_path_unbuilt, so the following move keeps this
  // piece.
  advance_car(car, 0.0f);
  car.path_state = car_path_placed;
  return true;
}

// The car heads for `neighbour`: if that edge hangs on node[0] the car drives backward, otherwise
// forward. The window is filled and its lanes selected before window[0].lane is read, where -1
// stands for lane 1. The car keeps a pointer to the caller's window, which has to live as long as
// the car uses it.
bool lane_ctrl_t::place_car_on_route(traffic_car_t& car, int32_t edge, int32_t neighbour,
                                     float speed, float fraction, bool& forward, int32_t driver,
                                     route_step_t* window) {
  if (!valid_edge(edge) || !window) {
    logger.error("Car placed on route edge %d without a route window", edge);
    return false;
  }
  const int32_t first = map_->edges[edge].node[0];
  forward = true;
  if (first >= 0 && first < map_->nodes.count)
    forward = !(map_->nodes[first].forward_edge == neighbour ||
                map_->nodes[first].back_edge == neighbour);
  services_->get_route_window(driver, window);
  select_route_lanes(window);
  car.route = window;
  const float lane = window[0].lane == -1 ? 1.0f : static_cast<float>(window[0].lane);
  return place_car(car, edge, forward, speed, lane, fraction);
}

// On a junction the curve itself is the lane's line, so just the car's own offset counts. Null is
// returned there although the offset was updated; on a road without a definition the old offset
// stays.
const seg_road_def_t* lane_ctrl_t::update_car_offset(traffic_car_t& car) {
  if (!valid_edge(car.edge)) return nullptr;
  if (is_junction_kind(map_->edges[car.edge].kind)) {
    car.lateral_offset = car.own_offset;
    return nullptr;
  }
  const seg_road_def_t* road = services_->road_def(car.edge);
  if (road) car.lateral_offset = lane_offset(*road, car.lane, car.own_offset);
  return road;
}

int32_t lane_ctrl_t::get_lane_count(int32_t edge, bool first) {
  if (!valid_edge(edge) || is_junction_kind(map_->edges[edge].kind)) return -1;
  const seg_road_def_t* road = services_->road_def(edge);
  if (!road) return -1;
  return first ? road->forward_lanes : road->backward_lanes;
}

// Entry point of a move and of the moves nested in it, since a stepper that finishes a piece calls
// back here with the time left. Edge -1 fails without a log line, other bad edges are logged.
// Returns -1 on failure, else 0.
int32_t lane_ctrl_t::advance_car(traffic_car_t& car, float dt) {
  if (car.edge == -1) return -1;
  if (!valid_edge(car.edge)) {
    logger.error("Car on edge %d of %d", car.edge, map_->edges.count);
    return -1;
  }
  // hops_ counts the nested calls in progress, so a fast car on very short pieces cannot recurse
  // without end. The early returns come before the increment, which keeps the count balanced.
  if (hops_ >= lane_max_hops) {
    logger.error("Car on edge %d passed %d path pieces in one move; it stops there", car.edge,
                 lane_max_hops);
    return 0;
  }
  ++hops_;
  int32_t result;
  switch (map_->edges[car.edge].kind) {
    case map_edge_city_road:
      result = advance_on_road(car.edge, car, dt, true);
      break;
    case map_edge_road:
      result = advance_on_road(car.edge, car, dt, false);
      break;
    default:
      result = advance_on_junction(car.edge, car, dt);
      break;
  }
  --hops_;
  return result;
}

// Called once car.edge has moved on, so that route[0] again describes the edge the car is on;
// choose_curve reads its exit and lane from there. Lanes are selected after the services have
// updated the window.
void lane_ctrl_t::shift_route(traffic_car_t& car) {
  if (!car.route) return;
  for (int i = 0; i + 1 < route_window_steps; ++i) car.route[i] = car.route[i + 1];
  services_->get_route_lookahead(car.route[0].driver, car.route);
  select_route_lanes(car.route);
}

int32_t lane_ctrl_t::advance_on_road(int32_t edge, traffic_car_t& car, float dt, bool city) {
  const map_edge_t& e = map_->edges[edge];
  const float length = e.length;
  const int32_t n0 = e.node[0], n1 = e.node[1];
  if (n0 < 0 || n0 >= map_->nodes.count || n1 < 0 || n1 >= map_->nodes.count) {
    logger.error("Edge %d has nodes %d and %d of %d", edge, n0, n1, map_->nodes.count);
    return -1;
  }
  // a and b are start and end in driving direction; a car going backward swaps the nodes and
  // negates their directions.
  const map_node_t& a = map_->nodes[car.forward ? n0 : n1];
  const map_node_t& b = map_->nodes[car.forward ? n1 : n0];
  const float rate = length > 0.0f ? 1.0f / length : 0.0f;

  if (car.path_state == car_path_unbuilt) {
    car.piece_start = a.position;
    car.piece_end = b.position;
    // A city road is the straight chord. start_tangent is its unit direction, while end_tangent
    // holds the start node's direction as driven, which piece_at blends in at both ends.
    if (city) {
      const vec_t chord = b.position - a.position;
      const float len = vec_len(chord);
      car.start_tangent = len > 0.0f ? chord * (1.0f / len) : chord;
      car.end_tangent = car.forward ? map_->nodes[n0].direction : -map_->nodes[n1].direction;
    } else {
      const float k = length * third;
      car.start_tangent = (car.forward ? a.direction : -a.direction) * k;
      car.end_tangent = (car.forward ? b.direction : -b.direction) * k;
    }
    car.path_state = car_path_built;
    car.rate = rate;
  }

  const float step = dt * car.speed;
  vec_t point, tangent;
  // On a city road the heading turns from the node's direction to the chord over the first 2
  // percent and back over the last 2. At t 0.01 the weight is 50 x 0.01 = 0.5, and at 0.99 it is
  // 0.5 again.
  auto piece_at = [&](float t) {
    if (!city) {
      smooth_curve(car.piece_start, car.start_tangent, car.piece_end, car.end_tangent, t, point,
                   tangent);
      return;
    }
    point = car.piece_start + (car.piece_end - car.piece_start) * t;
    if (t <= 0.02f)
      tangent = car.end_tangent + (car.start_tangent - car.end_tangent) * (50.0f * t);
    else if (t >= 0.98f)
      tangent = car.start_tangent + (car.end_tangent - car.start_tangent) * (50.0f * (t - 0.98f));
    else
      tangent = car.start_tangent;
  };

  // During a lane change the piece is the curve made by start_lane_change. Its end already
  // includes the new lateral offset, hence the 0 given to set_pose. car.distance was moved to the
  // end of the change when it began, so afterwards the road's own piece is rebuilt and followed
  // from there.
  if (car.lane_change) {
    car.lane_change_distance += step;
    const float t = car.lane_change_distance * car.rate;
    if (t > 1.0f) {
      car.lane_change = false;
      car.lane_change_marker = 0;
      car.path_state = car_path_unbuilt;
      return advance_on_road(edge, car, dt, city);
    }
    piece_at(t);
    set_pose(car, point, tangent, 0.0f);
    return 0;
  }

  car.distance += step;
  const float t = car.distance * car.rate;
  if (t > 1.0f) {
    const int32_t end_node = car.forward ? n1 : n0;
    const map_node_t& end = map_->nodes[end_node];
    const int32_t next = car.forward ? end.forward_edge : end.back_edge;
    if (!drivable(next)) {
      // The road ends here: the car stands at its end.
      car.distance = length;
      car.road_end = true;
      piece_at(1.0f);
      set_pose(car, point, tangent, car.lateral_offset);
      return 0;
    }
    const int32_t next_kind = car.forward ? end.forward_kind : end.back_kind;
    // Leaving a city road asks leave_road unless a map_edge_road follows. Other roads ask for
    // kinds from map_edge_fork upward, which relies on the order of the edge kinds.
    const bool release = city ? next_kind != map_edge_road : next_kind >= map_edge_fork;
    if (release && !services_->leave_road(car)) {
      // Refused: the step is taken back, so the distance does not grow while the car waits, and
      // the next move asks again. At 995 of 1000 with a step of 8 the distance goes to 1003 and
      // back to 995.
      car.distance -= step;
      return 0;
    }
    // The order matters: shift_route makes route[0] the new edge's step, and enter_junction needs
    // that and entry_node to choose the curve. From road to road car.forward is kept.
    car.edge = next;
    car.entry_node = end_node;
    shift_route(car);
    if (release && valid_edge(next) && is_junction_kind(map_->edges[next].kind)) {
      enter_junction(next, car, static_cast<int32_t>(car.lane));
    } else {
      car.curve = -1;
      car.curve_flags = 0;
    }
    car.path_state = car_path_unbuilt;
    // With -1 here the junction stepper's increment starts at piece 0.
    car.curve_point = -1;
    // The distance driven past the end becomes time on the next edge: 3 cm too far at 400 cm/s
    // leaves 0.0075 s.
    const float rest = car.distance - length;
    car.distance = 0.0f;
    return advance_car(car, car.speed > 0.0f ? rest / car.speed : 0.0f);
  }
  piece_at(t);
  set_pose(car, point, tangent, car.lateral_offset);
  return 0;
}

// Drives a curve as a row of pieces. When the path is unbuilt the next piece is set up first,
// which may lie on a following curve; past a way out the car is handed to the next edge instead.
// Then the car moves along the piece, and what is left of the move goes to the one after it.
int32_t lane_ctrl_t::advance_on_junction(int32_t edge, traffic_car_t& car, float dt) {
  const seg_prefab_def_t* def = services_->junction_def(edge);
  if (!def) {
    logger.error("Junction edge %d has no definition", edge);
    return -1;
  }
  if (car.path_state == car_path_unbuilt) {
    const seg_curve_t* c = curve_of(*def, car.curve);
    if (!c) {
      logger.error("Wrong curve idx %d", edge);
      return -1;
    }
    car.curve_point += 1;
    if (car.curve_point >= c->point_count) {
      if (c->type >= 0 && c->type <= 3 && !drivable(exit_edge(edge, *def, first_used_output(*c)))) {
        // Nothing to drive on beyond this way out: the car stands at the curve's end.
        if (!car.road_end && exit_node(edge, *def, first_used_output(*c)) < 0)
          logger.error("Junction edge %d has no node for output %d", edge, first_used_output(*c));
        // With the increment taken back and path_state still unbuilt, the next move makes the same
        // test again. The piece fields still hold the last piece driven, whose end gives the pose.
        car.curve_point -= 1;
        car.road_end = true;
        vec_t point, tangent;
        smooth_curve(car.piece_start, car.start_tangent, car.piece_end, car.end_tangent, 1.0f,
                     point, tangent);
        set_pose(car, point, tangent, car.lateral_offset);
        return 0;
      }
      // Refused: stepping back makes the next move ask again, and the pose stays as it was.
      if (!services_->leave_road(car)) {
        car.curve_point -= 1;
        return 0;
      }
      const int32_t n = next_curve(car, *def, car.curve);
      // next_curve codes a way out of type k as -2 - k: type 2 comes back as -4, so output is 2
      // and the car arrives in lane 3.
      if (n < -1) {
        // A way out that leads on (checked above): the edge beyond its node.
        const int32_t output = -2 - n;
        const int32_t node = exit_node(edge, *def, first_used_output(*c));
        const int32_t next = exit_edge(edge, *def, first_used_output(*c));
        car.entry_node = node;
        car.edge = next;
        shift_route(car);
        if (is_junction_kind(map_->edges[next].kind)) {
          enter_junction(next, car, output + 1);
        } else {
          const map_edge_t& ne = map_->edges[next];
          // The end at which the car comes in decides its direction: at node[0] it drives forward.
          car.forward = ne.node[0] == node;
          car.lane = static_cast<float>(output + 1);
          const seg_road_def_t* road = services_->road_def(next);
          if (road)
            car.lateral_offset = lane_offset(*road, static_cast<float>(output + 1), car.own_offset);
          car.curve = -1;
          car.curve_flags = 0;
          services_->enter_road(car, ne.road_number, output + 1, car.forward);
        }
        car.path_state = car_path_unbuilt;
        car.curve_point = -1;
        // The car has not moved yet in this call, so the whole of dt goes on to the next edge.
        return advance_car(car, dt);
      }
      const seg_curve_t* nc = curve_of(*def, n);
      car.curve = n;
      car.curve_flags = nc ? nc->flags : 0;
      car.curve_point = 0;
      if (!nc) {
        logger.error("Wrong curve idx %d", edge);
        return -1;
      }
      if (nc->flags & seg_curve_truck_dock)
        car.dock_end_point = nc->point_count - 1;
      else
        services_->enter_road(car, junction_road_key(edge, n), n % 8, true);
      c = nc;
      if (c->point_count <= 0) return 0;
    }
    const int32_t k = car.curve_point;
    const int o =
        map_edge_orientation(static_cast<uint32_t>(map_->edges[edge].fields[map_field_flags]));
    // Positions are turned and moved into the world; tangents are just turned and then scaled to a
    // third of the piece's length.
    const float len = c->lengths[k];
    car.piece_start = place_point(edge, *def, c->starts[k]);
    car.piece_end = place_point(edge, *def, c->ends[k]);
    car.start_tangent = junction_rotate(c->start_tangents[k], o) * (len * third);
    car.end_tangent = junction_rotate(c->end_tangents[k], o) * (len * third);
    car.path_state = car_path_built;
    car.rate = len > 0.0f ? 1.0f / len : 0.0f;
  }
  car.distance += dt * car.speed;
  // The product can pass 1 only with a positive rate, so 1 / rate is the piece's length and rest
  // is the distance driven beyond it.
  if (car.distance * car.rate > 1.0f) {
    const float rest = car.distance - 1.0f / car.rate;
    car.path_state = car_path_unbuilt;
    car.distance = 0.0f;
    return advance_car(car, car.speed > 0.0f ? rest / car.speed : 0.0f);
  }
  vec_t point, tangent;
  smooth_curve(car.piece_start, car.start_tangent, car.piece_end, car.end_tangent,
               car.distance * car.rate, point, tangent);
  set_pose(car, point, tangent, car.lateral_offset);
  return 0;
}

// Chooses the curve for a car that has just come to the junction; car.edge, entry_node and the
// shifted route must be set before. `lane` counts from 1, the curve table from 0. On failure
// car.curve is -1, and the junction stepper then returns -1.
void lane_ctrl_t::enter_junction(int32_t edge, traffic_car_t& car, int32_t lane) {
  const seg_prefab_def_t* def = valid_edge(edge) ? services_->junction_def(edge) : nullptr;
  if (!def) {
    logger.error("Junction edge %d has no definition", edge);
    car.curve = -1;
    car.curve_flags = 0;
    return;
  }
  const map_edge_t& e = map_->edges[edge];
  const int32_t slot = slot_of_node(edge, car.entry_node);
  const int32_t* lanes = seg_server_t::get_lane_curves(
      *def, std::max(slot, 0), std::max(lane - 1, 0), e.fields[map_field_origin]);
  int32_t count = 0;
  while (lanes && count < seg_prefab_lane_curves && lanes[count] != -1) ++count;
  int32_t curve = -1;
  // A curve picked earlier by junction_ways is kept if it was planned for this junction, node and
  // lane and is among the candidates, so the car takes the way that was reported.
  if (slot >= 0 && car.planned_junction == edge && car.planned_node == car.entry_node &&
      car.planned_lane == lane &&
      std::find(lanes, lanes + count, car.planned_curve) != lanes + count)
    curve = car.planned_curve;
  else if (slot >= 0)
    curve = choose_curve(car, def->curves, lanes, count);
  // The plan is cleared whether it was used or not, or a later visit could take it up again.
  car.planned_junction = car.planned_node = car.planned_lane = car.planned_curve = -1;
  const seg_curve_t* c = curve_of(*def, curve);
  car.curve = c ? curve : -1;
  car.curve_flags = c ? c->flags : 0;
  car.lateral_offset = car.own_offset;
  if (!c) {
    logger.error("Wrong curve idx %d", edge);
    return;
  }
  services_->enter_road(car, junction_road_key(edge, curve), curve % 8, true);
}

// Works out the way through the junction ahead and stores the choice in the car, so that
// enter_junction makes the same one. `max` counts points, while the result counts segments of two
// points each. The result is 0 for a car with a route, on a junction, or without a junction at its
// road's end.
int32_t lane_ctrl_t::junction_ways(traffic_car_t& car, vec_t* ends, int32_t max) {
  // A car led along a route chooses by the route's step beyond its edge, known as it enters.
  if (!ends || max < 2 || car.route || !valid_edge(car.edge) ||
      is_junction_kind(map_->edges[car.edge].kind))
    return 0;
  // The junction at the end of the car's edge, entered from its lane.
  const map_edge_t& e = map_->edges[car.edge];
  const int32_t node = car.forward ? e.node[1] : e.node[0];
  if (node < 0 || node >= map_->nodes.count) return 0;
  const int32_t edge = car.forward ? map_->nodes[node].forward_edge : map_->nodes[node].back_edge;
  if (!valid_edge(edge) || !is_junction_kind(map_->edges[edge].kind)) return 0;
  const seg_prefab_def_t* def = services_->junction_def(edge);
  const int32_t slot = slot_of_node(edge, node);
  if (!def || slot < 0) return 0;
  const int32_t lane = static_cast<int32_t>(car.lane);
  // The choice is drawn once for a junction, node and lane, since a new draw at each call would
  // make the reported way jump about. A change of lane brings a new one, as that lane has its own
  // list of curves.
  if (car.planned_junction != edge || car.planned_node != node || car.planned_lane != lane) {
    const int32_t* lanes = seg_server_t::get_lane_curves(
        *def, slot, std::max(lane - 1, 0), map_->edges[edge].fields[map_field_origin]);
    int32_t count = 0;
    while (lanes && count < seg_prefab_lane_curves && lanes[count] != -1) ++count;
    // choose_curve looks at the junction the car is on, as at the entry.
    traffic_car_t entering = car;
    entering.edge = edge;
    car.planned_curve = choose_curve(entering, def->curves, lanes, count);
    car.planned_junction = edge, car.planned_node = node, car.planned_lane = lane;
  }
  return curve_way(edge, *def, car.planned_curve, 0, ends, max);
}

// Gives the rest of the way for a car already on the junction, from the start of its current piece
// and not from its position. A curve_point of -1, before the first piece is built, counts as 0.
int32_t lane_ctrl_t::junction_way_on(const traffic_car_t& car, vec_t* ends, int32_t max) {
  if (!ends || max < 2 || !valid_edge(car.edge) || !is_junction_kind(map_->edges[car.edge].kind))
    return 0;
  const seg_prefab_def_t* def = services_->junction_def(car.edge);
  if (!def || !curve_of(*def, car.curve)) return 0;
  return curve_way(car.edge, *def, car.curve, std::max(car.curve_point, 0), ends, max);
}

// Writes start and end points by turns into `ends` and returns the number of segments: a way out
// with 3 pieces gives 3 x 4 + 1 = 13 segments in 26 points. The branches of a switch follow one
// another in the list.
int32_t lane_ctrl_t::curve_way(int32_t edge, const seg_prefab_def_t& def, int32_t curve,
                               int32_t from_point, vec_t* ends, int32_t max) const {
  const int o =
      map_edge_orientation(static_cast<uint32_t>(map_->edges[edge].fields[map_field_flags]));
  constexpr int per_piece = 4;
  constexpr float run_out = 1000.0f;  // cm past the way out: as far as a car looks ahead
  int32_t n = 0;
  // Pieces of the curve, then of every curve it may lead into, and a run-out past a way out.
  const auto walk = [&](const auto& self, int32_t at, int32_t first, int depth) -> void {
    const seg_curve_t* c = curve_of(def, at);
    if (!c || depth >= curve_chain_limit) return;
    vec_t previous{}, point{}, tangent{};
    for (int32_t k = std::max(first, 0); k < c->point_count; ++k) {
      const float len = c->lengths[k];
      const vec_t a = place_point(edge, def, c->starts[k]);
      const vec_t b = place_point(edge, def, c->ends[k]);
      const vec_t ta = junction_rotate(c->start_tangents[k], o) * (len * third);
      const vec_t tb = junction_rotate(c->end_tangents[k], o) * (len * third);
      previous = a;
      for (int i = 1; i <= per_piece; ++i) {
        smooth_curve(a, ta, b, tb, static_cast<float>(i) / per_piece, point, tangent);
        if (n + 2 > max) return;
        ends[n++] = previous, ends[n++] = point;
        previous = point;
      }
    }
    // The run-out goes straight on along the last tangent. A curve without pieces leaves the
    // tangent zero, and the length test then skips the run-out and the division.
    if (c->type >= 0 && c->type <= 3) {
      const float len = vec_len(tangent);
      if (len > 1e-6f && n + 2 <= max)
        ends[n++] = point, ends[n++] = point + tangent * (run_out / len);
      return;
    }
    for (int32_t i = 0; i < std::min(c->next_count, seg_curve_next_max) && c->next[i] != -1; ++i)
      self(self, c->next[i], 0, depth + 1);
  };
  walk(walk, curve, from_point, 0);
  return n / 2;
}

// Returns a curve index, -1 for no way on, or -2 - type for a way out, from -2 for type 0 to -5
// for type 3. advance_on_junction tells the ways out by n < -1.
int32_t lane_ctrl_t::next_curve(const traffic_car_t& car, const seg_prefab_def_t& def,
                                int32_t curve) {
  const seg_curve_t* c = curve_of(def, curve);
  if (!c) return -1;
  switch (c->type) {
    case 0:
    case 1:
    case 2:
    case 3:
      return -2 - c->type;
    case seg_curve_plain:
    case seg_curve_stop:
      return c->next[0];
    case seg_curve_switch: {
      int32_t count = 0;
      while (count < std::min(c->next_count, seg_curve_next_max) && c->next[count] != -1) ++count;
      return choose_curve(car, def.curves, c->next, count);
    }
    default:
      return -1;
  }
}

// Picks a candidate in two stages: a route gives the exit node and lane to match, and without a
// route or a match the draw is random among the curves that lead on. The candidates must be valid
// curve indices, as they index `curves` unchecked. Returns -1 when there are none.
int32_t lane_ctrl_t::choose_curve(const traffic_car_t& car, const seg_curve_t* curves,
                                  const int32_t* candidates, int32_t count) {
  if (!curves || !candidates || count <= 0) return -1;
  auto flags = [&](int32_t i) { return curves[candidates[i]].flags; };
  if (car.route) {
    const int32_t x = car.route[0].exit_node;
    const int32_t l = car.route[0].lane;
    // Without an exit node a dock curve is looked for, from the last candidate back. If there is
    // none, the random draw below decides.
    if (x == -1) {
      for (int32_t i = count - 1; i >= 0; --i)
        if (flags(i) & seg_curve_truck_dock) return candidates[i];
    } else if (x >= 0 && x < seg_curve_outputs) {
      // output_lane[x] holds one bit for each lane at exit x: with mask 6, lane 2 gives 6 >> 2 & 1
      // = 1 and passes, while lane 0 does not. Lane -1 accepts every curve, and the range test
      // keeps the shift below 32.
      auto lane_ok = [&](const seg_curve_t& c) {
        return l == -1 || (l >= 0 && l < 32 && (c.output_lane[x] >> l & 1));
      };
      int32_t matches = 0, last = -1;
      for (int32_t i = 0; i < count; ++i) {
        const seg_curve_t& c = curves[candidates[i]];
        if (c.output_used[x] && lane_ok(c)) ++matches, last = candidates[i];
      }
      if (matches > 1) {
        for (int32_t i = 0; i < count; ++i)
          if (flags(i) & seg_curve_trucks_only) return candidates[i];
        // A matching curve that itself leaves the junction (type up to 3) goes before one that
        // leads on through further curves; if there is none, the last match is taken.
        for (int32_t i = 0; i < count; ++i) {
          const seg_curve_t& c = curves[candidates[i]];
          if (c.output_used[x] && lane_ok(c) && c.type <= 3) return candidates[i];
        }
        return last;
      }
      if (matches == 1) return last;
    }
  }
  // Any way but into a dead end (a way out with nothing to drive on beyond), when another leads
  // on.
  int32_t open[std::max(seg_prefab_lane_curves, seg_curve_next_max)];
  // `open` replaces the candidates when some but not all of them lead on. If none does, the full
  // list stays, so the car still gets a curve.
  int32_t open_count = 0;
  const seg_prefab_def_t* def = valid_edge(car.edge) ? services_->junction_def(car.edge) : nullptr;
  for (int32_t i = 0; def && i < count && open_count < static_cast<int32_t>(std::size(open)); ++i)
    if (curve_leads_on(car.edge, *def, candidates[i], 0)) open[open_count++] = candidates[i];
  if (open_count > 0 && open_count < count) {
    candidates = open;
    count = open_count;
  }
  // Rounding and then wrapping gives equal shares for a draw from 0 to 1: with 3 candidates 0.9
  // becomes 2.7, rounds to 3 and wraps to 0, so index 0 owns a sixth at each end of the range.
  int32_t e =
      static_cast<int32_t>(std::lround(services_->random_unit() * static_cast<float>(count))) %
      count;
  if (e < 0) e += count;
  if (!(flags(e) & seg_curve_trucks_only)) return candidates[e];
  // Goes round the list from the drawn curve to the first one without the trucks-only flag. If all
  // have it, the last one tried is returned.
  int32_t tried = e;
  for (int32_t i = 1; i < count; ++i) {
    tried = (e + i) % count;
    if (!(flags(tried) & seg_curve_trucks_only)) return candidates[tried];
  }
  return candidates[tried];
}

// Completes the route window in two passes: first the exit node of each junction from the edge
// that follows it, then, using these exits, the lane in which to arrive at each junction. Exits
// already known are kept.
void lane_ctrl_t::select_route_lanes(route_step_t* window) {
  if (!window) return;
  auto junction = [&](int32_t edge) {
    return valid_edge(edge) && is_junction_kind(map_->edges[edge].kind);
  };
  for (int i = 0; i < route_window_steps - 1; ++i) {
    route_step_t& step = window[i];
    if (!junction(step.edge) || step.exit_node != -1) continue;
    // A route that ends in this junction leaves it through no node (a node without an edge on
    // one side must not pass for the way out): the exit stays unknown, so the dock curve is taken.
    if (window[i + 1].edge < 0) continue;
    const seg_prefab_def_t* def = services_->junction_def(step.edge);
    if (!def || def->node_count <= 0) continue;
    // The reverse of exit_node: slot 2 with origin 1 and 4 nodes is definition node 3.
    const int32_t slot = slot_entered_by(step.edge, window[i + 1].edge);
    if (slot >= 0)
      step.exit_node =
          wrap(slot + map_->edges[step.edge].fields[map_field_origin], def->node_count);
  }
  // Runs backward because window[i].lane, the lane wanted beyond this junction, may have been
  // written by the round for i + 1. Each round reads both neighbours, hence the bounds.
  for (int i = route_window_steps - 2; i >= 1; --i) {
    route_step_t& step = window[i];
    const int32_t x = step.exit_node;
    if (!junction(step.edge) || x < 0 || x >= seg_curve_outputs) continue;
    const seg_prefab_def_t* def = services_->junction_def(step.edge);
    if (!def) continue;
    const int32_t slot = slot_entered_by(step.edge, window[i - 1].edge);
    if (slot < 0) continue;
    // The outgoing lane counts just when another junction follows directly and a lane was asked
    // for; onto a road any lane will do.
    const bool any_lane = !junction(window[i + 1].edge) || step.lane == -1;
    const int32_t origin = map_->edges[step.edge].fields[map_field_origin];
    // The lowest lane with a fitting curve wins. If none fits, the previous step keeps the lane it
    // had.
    for (int32_t j = 0; j < seg_prefab_lanes; ++j) {
      const int32_t* lanes = seg_server_t::get_lane_curves(*def, slot, j, origin);
      bool found = false;
      for (int32_t k = 0; lanes && k < seg_prefab_lane_curves && !found; ++k) {
        const seg_curve_t* c = curve_of(*def, lanes[k]);
        found = c && c->output_used[x] &&
                (any_lane ||
                 (step.lane >= 0 && step.lane < 32 && (c->output_lane[x] >> step.lane & 1)));
      }
      if (found) {
        window[i - 1].lane = j;
        break;
      }
    }
  }
}

// Replaces the road's piece in the car by a curve from its present pose to a point ahead in the
// new lane. The target is read from the piece fields before they are overwritten, so these must
// still describe the road itself; during a running change they hold the changeover curve. On a
// junction or without a road definition the car is left alone and null returned.
const seg_road_def_t* lane_ctrl_t::start_lane_change(traffic_car_t& car, float lane) {
  if (!valid_edge(car.edge) || is_junction_kind(map_->edges[car.edge].kind)) return nullptr;
  const seg_road_def_t* road = services_->road_def(car.edge);
  if (!road) return nullptr;
  const bool city = map_->edges[car.edge].kind == map_edge_city_road;
  car.lane_change = true;
  car.lane_change_marker = 1;
  car.lane_change_distance = 0.0f;
  car.lane = lane;
  car.lateral_offset = lane_offset(*road, lane, car.own_offset);
  // The change ends two seconds of driving ahead, but at least 1000 cm: 3000 cm at 1500 cm/s, 1000
  // cm at 300.
  car.distance += std::max(2.0f * car.speed, 1000.0f);
  const float t = car.distance * car.rate;
  vec_t target, heading;
  if (city) {
    target = car.piece_start + (car.piece_end - car.piece_start) * t;
    heading = car.end_tangent;
  } else {
    smooth_curve(car.piece_start, car.start_tangent, car.piece_end, car.end_tangent, t, target,
                 heading);
  }
  const float hl = vec_len(heading);
  if (hl > 1e-6f) heading = heading * (1.0f / hl);
  car.piece_start = car.position;
  car.start_tangent = car.direction;
  // The new lane's offset goes into the end point here, so advance_on_road must not add it again.
  car.piece_end = target + side_of(heading) * car.lateral_offset;
  car.end_tangent = heading;
  float length = 0.0f;
  vec_t previous = car.piece_start, point, tangent;
  // Sums 20 chords while the tangents still have unit length. They are scaled to a third of this
  // sum afterwards, so the length only approximates the curve then driven.
  for (int i = 1; i <= 20; ++i) {
    smooth_curve(car.piece_start, car.start_tangent, car.piece_end, car.end_tangent,
                 0.05f * static_cast<float>(i), point, tangent);
    length += vec_len(point - previous);
    previous = point;
  }
  car.rate = length > 0.0f ? 1.0f / length : 0.0f;
  car.start_tangent *= length * third;
  car.end_tangent *= length * third;
  return road;
}

// Returns the id of the semaphore at a junction entrance, that of the lane's first curve, and
// fills the semaphore in on first use. `lane` counts from 0. `junction` and `slot` are not checked
// here; both calls in find_next_semaphore test them first.
int32_t lane_ctrl_t::junction_entry_semaphore(int32_t car_edge, int32_t junction, int32_t slot,
                                              int32_t lane) {
  const seg_prefab_def_t* def = services_->junction_def(junction);
  const map_edge_t& j = map_->edges[junction];
  const int32_t* lanes =
      def ? seg_server_t::get_lane_curves(*def, slot, lane, j.fields[map_field_origin]) : nullptr;
  const seg_curve_t* c = lanes ? curve_of(*def, lanes[0]) : nullptr;
  if (!c || c->point_count <= 0) {
    logger.error("Wrong curve idx %d", car_edge);
    return -1;
  }
  const int32_t id = j.semaphore + lanes[0];
  semaphore_t* s = semaphores.find(id);
  if (!s) return -1;
  if (s->holder == semaphore_unset) {
    s->stop = place_point(junction, *def, c->starts[0]);
    s->wait = 0.0f;
    s->holder = semaphore_free;
    if (j.kind == map_edge_cross && j.fields[map_field_use_lights]) {
      // The light groups number the approaches by definition node, (slot + origin) mod n: the
      // first light follows the same approach, or an editor-made cross (origin other than 0)
      // would start the semaphore with another approach's light.
      const int32_t n = def->node_count;
      // Slot 3 with origin 2 and 4 nodes is approach 1. Adding n before the second % keeps a
      // negative sum in range.
      const int32_t approach = n > 0 ? ((slot + j.fields[map_field_origin]) % n + n) % n : slot;
      uint8_t go;
      // Approaches 0 and 1 take the main masks, 2 and up the side ones, and lane 0 is told apart
      // from the other lanes. With three nodes, lane 0 of approach 0 goes with the main lanes.
      if (approach >= 2)
        go = lane == 0 ? light_mask_side_lane0 : light_mask_side_lanes;
      else if (lane > 0)
        go = light_mask_main_lanes;
      else
        go = n == 3 && approach == 0 ? light_mask_main_lanes : light_mask_main_lane0;
      if (phase_mask != go) s->light = semaphore_stop;
    }
  }
  return id;
}

// Finds the semaphore the car meets next, in one of three places: the entrance of the junction its
// road leads to, the next curve inside its own junction, or the way out of it. Returns the id, or
// -1 if there is none. A semaphore still unset gets its stop point and wait here and becomes free.
int32_t lane_ctrl_t::find_next_semaphore(traffic_car_t& car) {
  if (!valid_edge(car.edge)) return -1;
  const map_edge_t& e = map_->edges[car.edge];
  if (!is_junction_kind(e.kind)) {
    int32_t edge = car.edge;
    // A ring of roads without a junction ends the walk after every edge was passed once.
    for (int32_t steps = 0; steps <= map_->edges.count; ++steps) {
      const map_edge_t& r = map_->edges[edge];
      const int32_t node = car.forward ? r.node[1] : r.node[0];
      if (node < 0 || node >= map_->nodes.count) return -1;
      const map_node_t& n = map_->nodes[node];
      const int32_t next = car.forward ? n.forward_edge : n.back_edge;
      if (!valid_edge(next)) return -1;
      if (is_junction_kind(map_->edges[next].kind)) {
        const int32_t slot = slot_of_node(next, node);
        if (slot < 0) return -1;
        // The lane is the car's present one, however many roads lie between; road lanes count from
        // 1, entrance lanes from 0.
        return junction_entry_semaphore(car.edge, next, slot,
                                        std::max(static_cast<int32_t>(car.lane) - 1, 0));
      }
      edge = next;
    }
    return -1;
  }
  const seg_prefab_def_t* def = services_->junction_def(car.edge);
  const seg_curve_t* c = def ? curve_of(*def, car.curve) : nullptr;
  if (!c) {
    logger.error("Wrong curve idx %d", car.edge);
    return -1;
  }
  if (c->next_count > 0 && c->next[0] != -1) {
    const seg_curve_t* nc = curve_of(*def, c->next[0]);
    const int32_t id = e.semaphore + c->next[0];
    semaphore_t* s = nc ? semaphores.find(id) : nullptr;
    if (!s) return -1;
    if (s->holder == semaphore_unset) {
      // After a stop curve the wait is 10 plus 5 times the draw, 12.5 for a draw of 0.5; after
      // other curves it is 0.
      s->wait = c->type == seg_curve_stop ? 10.0f + 5.0f * services_->random_unit() : 0.0f;
      if (nc->point_count > 0) s->stop = place_point(car.edge, *def, nc->starts[0]);
      s->holder = semaphore_free;
    }
    return id;
  }
  const int32_t used = first_used_output(*c);
  const int32_t slot =
      wrap(def->node_count - e.fields[map_field_origin] + std::max(used, 0), def->node_count);
  const int32_t node = slot < 4 ? e.node[slot] : -1;
  if (node < 0 || node >= map_->nodes.count) return -1;
  const map_node_t& n = map_->nodes[node];
  const int32_t other = n.forward_edge != car.edge ? n.forward_edge : n.back_edge;
  if (!valid_edge(other)) return -1;
  if (is_junction_kind(map_->edges[other].kind)) {
    const int32_t entry = slot_of_node(other, node);
    if (entry < 0) return -1;
    // The two junctions share a node, so the type of the way out serves as the entrance lane,
    // counted from 0.
    return junction_entry_semaphore(car.edge, other, entry,
                                    std::clamp(c->type, 0, seg_prefab_lanes - 1));
  }
  // The ids of the ways out follow those of the curves, four for each slot: base 100, 12 curves,
  // type 1 and slot 2 give 100 + 12 + 1 + 8 = 121.
  const int32_t id = e.semaphore + def->curve_count + c->type + 4 * slot;
  semaphore_t* s = semaphores.find(id);
  if (!s) return -1;
  if (s->holder == semaphore_unset) {
    s->wait = 0.0f;
    const int32_t last = c->point_count - 1;
    if (last >= 0) s->stop = place_point(car.edge, *def, c->ends[last]);
    s->holder = semaphore_free;
  }
  return id;
}

void lane_ctrl_t::add_light_group(int32_t edge) {
  if (!valid_edge(edge) || map_->edges[edge].kind != map_edge_cross) return;
  lights.add(*map_, edge, services_->junction_def(edge));
}

void lane_ctrl_t::remove_light_group(int32_t edge) { lights.remove(*map_, edge); }

void lane_ctrl_t::apply_light_phase(uint8_t mask) {
  // `this` travels as `user`, through which the captureless lambda reaches the services.
  lights.apply_phase(
      mask, *map_, semaphores,
      [](void* user, int32_t edge) {
        return static_cast<lane_ctrl_t*>(user)->services_->junction_def(edge);
      },
      this);
}

int32_t lane_ctrl_t::get_speed_limit(const traffic_car_t& car) const {
  return valid_edge(car.edge) && map_->edges[car.edge].kind == map_edge_road ? 10000 : 800;
}

void lane_ctrl_t::get_edge_start(int32_t edge, vec_t& position) const {
  const int32_t node = valid_edge(edge) ? map_->edges[edge].node[0] : -1;
  position = node >= 0 && node < map_->nodes.count ? map_->nodes[node].position : vec_t{};
}

// The edge's centre curve from node[0] to node[1], whatever way a car drives. The tangents get a
// third of the length as in advance_on_road. With a bad node, point and tangent are both zero.
void lane_ctrl_t::edge_curve(const map_edge_t& e, float t, vec_t& point, vec_t& tangent) const {
  const bool ok = e.node[0] >= 0 && e.node[0] < map_->nodes.count && e.node[1] >= 0 &&
                  e.node[1] < map_->nodes.count;
  if (!ok) {
    point = tangent = vec_t{};
    return;
  }
  const map_node_t& a = map_->nodes[e.node[0]];
  const map_node_t& b = map_->nodes[e.node[1]];
  const float k = e.length / 3.0f;
  smooth_curve(a.position, a.direction * k, b.position, b.direction * k, t, point, tangent);
}

// Takes the middle of the edge and moves it sideways past the forward lanes: base 100, width 400
// and 2 lanes give 100 + 3 x 400 = 1300. Junctions and roads without a definition get the middle
// itself.
void lane_ctrl_t::get_roadside_point(int32_t edge, vec_t& position, quat_t& rotation) {
  if (!valid_edge(edge)) {
    logger.error("Roadside point of edge %d of %d", edge, map_->edges.count);
    position = vec_t{};
    rotation = quat_t::identity();
    return;
  }
  const map_edge_t& e = map_->edges[edge];
  vec_t tangent;
  edge_curve(e, 0.5f, position, tangent);
  rotation.set_cartes(tangent);
  const seg_road_def_t* road = is_junction_kind(e.kind) ? nullptr : services_->road_def(edge);
  if (!road) return;
  const float len = vec_len(tangent);
  if (len <= 1e-6f) return;
  const float out =
      static_cast<float>(road->lane_base) +
      static_cast<float>(road->forward_lanes + 1) * static_cast<float>(road->lane_width);
  position += side_of(tangent * (1.0f / len)) * out;
}

// Returns the curve parameter from 0 to 1, not a distance. The coarse samples are needed because
// the refinement just walks downhill and could settle in the wrong bend. Its step starts at 1/64
// and halves down to 1e-5; on a tie the earlier point stays.
float lane_ctrl_t::nearest_on_edge(const map_edge_t& e, const vec_t& position) const {
  // Samples along the curve, then finer and finer about the nearest one (ground distances).
  constexpr int samples = 32;
  auto dist2 = [&](float u) {
    vec_t p, t;
    edge_curve(e, u, p, t);
    const float dx = p.x - position.x, dz = p.z - position.z;
    return dx * dx + dz * dz;
  };
  float best = 0.0f, best_d = dist2(0.0f);
  for (int k = 1; k <= samples; ++k) {
    const float u = static_cast<float>(k) / samples;
    if (const float d = dist2(u); d < best_d) best = u, best_d = d;
  }
  for (float step = 0.5f / samples; step > 1e-5f; step *= 0.5f)
    for (const float u : {best - step, best + step})
      if (u >= 0.0f && u <= 1.0f)
        if (const float d = dist2(u); d < best_d) best = u, best_d = d;
  return best;
}

// Tells whether the position lies on the side of the road that belongs to the heading. Bad edges,
// junctions and edges without length cannot be judged and count as right.
bool lane_ctrl_t::check_driving_side(int32_t edge, const vec_t& position,
                                     const vec_t& heading) const {
  if (!valid_edge(edge)) return true;
  const map_edge_t& e = map_->edges[edge];
  if (is_junction_kind(e.kind) || e.length <= 0.0f) return true;
  // The side is taken at the curve's point nearest the position: the straight distance from the
  // edge's start as a fraction of its length falls behind the position on a bend (the chord is
  // shorter than the curve), and there the curve's tangent turned the lane on the bend's outside
  // into the wrong side.
  const float u = nearest_on_edge(e, position);
  vec_t p, t;
  edge_curve(e, u, p, t);
  // a says that the car drives along the curve, b that it is on the side away from side_of(t).
  // With t (0, 0, 1) and a position 300 cm towards -x, b is false: heading along t is then right,
  // heading against it wrong.
  const bool a = vec_dot(t, heading) > 0.0f;
  const bool b =
      t.z * (position.x - p.x) + t.y * (position.y - p.y) - t.x * (position.z - p.z) > 0.0f;
  return a != b;
}

bool lane_ctrl_t::is_city_road(int32_t edge) const {
  return valid_edge(edge) && map_->edges[edge].kind == map_edge_city_road;
}

bool lane_ctrl_t::has_railing_3_4(int32_t edge) const {
  if (!valid_edge(edge)) return false;
  const map_edge_t& e = map_->edges[edge];
  for (int32_t m :
       {e.fields[map_field_right_railing_model], e.fields[map_field_left_railing_model]})
    if (m == 3 || m == 4) return true;
  return false;
}

bool lane_ctrl_t::has_railing_7_9(int32_t edge) const {
  if (!valid_edge(edge)) return false;
  const map_edge_t& e = map_->edges[edge];
  for (int32_t m :
       {e.fields[map_field_right_railing_model], e.fields[map_field_left_railing_model]})
    if (m >= 7 && m <= 9) return true;
  return false;
}

// On a map_edge_road, look 1 gives class 0, look 4 class 1 and other looks 3. City roads are class
// 2 whatever their look; junctions and bad edges give -1.
int32_t lane_ctrl_t::get_surface_class(int32_t edge) const {
  if (!valid_edge(edge)) return -1;
  const map_edge_t& e = map_->edges[edge];
  if (e.kind == map_edge_city_road) return 2;
  if (e.kind != map_edge_road) return -1;
  return e.look == 1 ? 0 : e.look == 4 ? 1 : 3;
}
