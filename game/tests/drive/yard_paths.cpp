#include "game/tests/drive/yard_paths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "physics/physics.h"
#include "economy/economy_ctrl.h"
#include "vehicles/tests/traffic_internals.h"
#include "vehicles/tests/trailer_probe.h"

namespace testdrive {

namespace {

constexpr float pi = 3.14159265f;
constexpr float sample = 50.0f;          // cm between the points of a way
constexpr float lined_up = 800.0f;       // cm straight before the line-up point
constexpr float road_lead = 1000.0f;     // cm along the road after leaving the yard
constexpr float yard_speed = 3.0f;       // m/s in a yard
constexpr float towed = 900.0f;          // cm from a truck's position to its trailer's middle
constexpr float trailer_hitch = 300.0f;  // cm from a truck's position back to its hitch
constexpr float trailer_axle = 1150.0f;  // cm from the hitch back to where a trailer turns about
// The police fine a truck counted on the wrong side of a road past ten net checks, one a second.
// A way out of a yard runs there at most 6 m (3 s at a yard's 2 m/s: the rig slows in its turns
// and may stop there for a car), and each cm there counts as four.
constexpr float wrong_side_most = 600.0f;  // cm
constexpr float wrong_side_cost = 3.0f;

// The plane with x right and y up when seen from above: y is the world's -z, so that a turn to
// the left turns the angle up.
struct flat_t {
  float x = 0.0f, y = 0.0f;
};
flat_t flat(const vec_t& v) { return {v.x, -v.z}; }
vec_t world(const flat_t& p) { return {p.x, 0.0f, -p.y}; }
flat_t operator+(flat_t a, flat_t b) { return {a.x + b.x, a.y + b.y}; }
flat_t operator-(flat_t a, flat_t b) { return {a.x - b.x, a.y - b.y}; }
flat_t operator*(flat_t a, float s) { return {a.x * s, a.y * s}; }
float length(flat_t a) { return std::sqrt(a.x * a.x + a.y * a.y); }
float angle(flat_t a) { return std::atan2(a.y, a.x); }
flat_t unit_at(float a) { return {std::cos(a), std::sin(a)}; }
flat_t left(flat_t u) { return {-u.y, u.x}; }
flat_t right(flat_t u) { return {u.y, -u.x}; }
float turn(float a) {
  a = std::fmod(a, 2.0f * pi);
  return a < 0.0f ? a + 2.0f * pi : a;
}

// An arc about centre c from point p through `sweep` radians, `side` +1 left (anticlockwise
// seen from above) or -1 right.
void add_arc(path_t& path, flat_t c, flat_t p, float sweep, int side, float speed_limit) {
  const float r = length(p - c);
  const float a0 = angle(p - c);
  const int steps = std::max(1, static_cast<int>(std::ceil(sweep * r / sample)));
  for (int k = 0; k <= steps; ++k) {
    const float a =
        a0 + static_cast<float>(side) * sweep * static_cast<float>(k) / static_cast<float>(steps);
    path.add(world(c + unit_at(a) * r), speed_limit);
  }
}

void add_straight(path_t& path, const vec_t& a, const vec_t& b, float speed_limit) {
  const int steps = std::max(1, static_cast<int>(std::ceil(vec_dist(a, b) / sample)));
  for (int k = 0; k <= steps; ++k)
    path.add(vec_lerp(a, b, static_cast<float>(k) / static_cast<float>(steps)), speed_limit);
}

// One way of the turn-straight-turn family; false when it does not exist between the poses.
bool one_way(const pose_t& from, const pose_t& to, float r, int first, int second, path_t& out) {
  const flat_t s = flat(from.position), g = flat(to.position);
  const flat_t hs = flat(ground_unit(from.heading)), hg = flat(ground_unit(to.heading));
  const flat_t cs = s + (first > 0 ? left(hs) : right(hs)) * r;
  const flat_t cg = g + (second > 0 ? left(hg) : right(hg)) * r;
  const flat_t d = cg - cs;
  const float dist = length(d);
  flat_t u;
  if (first == second) {
    if (dist < 1.0f) return false;
    u = d * (1.0f / dist);
  } else {
    if (dist <= 2.0f * r) return false;
    const float straight = std::sqrt(dist * dist - 4.0f * r * r);
    const float offset = std::atan2(2.0f * r, straight);
    u = unit_at(angle(d) + (first > 0 ? offset : -offset));
  }
  // Where the straight leaves the first circle and meets the second.
  const flat_t t1 = cs + (first > 0 ? right(u) : left(u)) * r;
  const flat_t t2 = cg + (second > 0 ? right(u) : left(u)) * r;
  const float a1 = first > 0 ? turn(angle(u) - angle(hs)) : turn(angle(hs) - angle(u));
  const float a2 = second > 0 ? turn(angle(hg) - angle(u)) : turn(angle(u) - angle(hg));
  out = {};
  add_arc(out, cs, s, a1, first, yard_speed);
  add_straight(out, world(t1), world(t2), no_limit);
  add_arc(out, cg, t2, a2, second, yard_speed);
  return true;
}

vec_t pointing_out(const road_map_t& map, int32_t edge, int32_t node) {
  const vec_t out = ground(map.nodes[node].position) - junction_centre(map, edge);
  vec_t d = ground_unit(map.nodes[node].direction);
  if (vec_len_sq(d) < 0.5f) d = ground_unit(out);
  return vec_dot(d, out) < 0.0f ? d * -1.0f : d;
}

// How far (cm) `way` runs on the wrong side of the road whose lane `lane_path` is (`offset` cm
// right of the road's middle), past the lane's first point (the node where the road leaves the
// junction: the game does not look at the side on a junction). The game's rule: left of the
// middle heading along the lane, or right of it heading against it.
float wrong_side_length(const path_t& way, const path_t& lane_path, float offset) {
  if (lane_path.size() < 2) return 0.0f;
  const vec_t start = lane_path.points.front(), out = lane_path.heading_at(0.0f);
  float wrong = 0.0f;
  for (size_t k = 1; k < way.size(); ++k) {
    const vec_t p = way.points[k];
    if (vec_dot(p - start, out) <= 0.0f) continue;
    size_t piece = 0;
    const float s = lane_path.project(p, 0, lane_path.size() - 1, piece);
    const vec_t h = lane_path.heading_at(s);
    const bool right = vec_dot(p - lane_path.at(s), right_of(h)) > -offset;
    const bool along = vec_dot(p - way.points[k - 1], h) > 0.0f;
    if (right != along) wrong += way.along[k] - way.along[k - 1];
  }
  return wrong;
}

// Ignores the player's truck, its trailer and the traffic's cars.
struct ignored_t {
  std::set<const c_item_t*> items;
};

int ignore_own(void* user, cd_geo_t*, cd_geo_t* geo) {
  const auto* ignored = static_cast<const ignored_t*>(user);
  if (geo && geo->owner_item && ignored->items.count(geo->owner_item)) return phys_ignore;
  return phys_block;
}

}  // namespace

std::vector<path_t> turn_straight_turn(const pose_t& from, const pose_t& to, float radius) {
  std::vector<path_t> ways;
  for (const int first : {1, -1})
    for (const int second : {1, -1}) {
      path_t way;
      if (one_way(from, to, radius, first, second, way)) ways.push_back(std::move(way));
    }
  return ways;
}

bool path_fits(const path_t& path, const fits_fn& fits, float step, float towed) {
  if (path.empty()) return false;
  // The trailer is dragged: its axles move towards the hitch, so in a turn it runs metres inside
  // the truck's track, where a trailer kept on the track let tight ways out of a yard fit. Before
  // the path's start it stands in line behind the truck.
  const vec_t first_heading = path.heading_at(0.0f);
  vec_t axle = path.points.front() - first_heading * (trailer_hitch + trailer_axle);
  vec_t previous{}, previous_towed{};
  bool first = true;
  for (float s = 0.0f;; s += step) {
    const bool last = s >= path.length();
    const float at = last ? path.length() : s;
    const vec_t p = path.at(at), heading = path.heading_at(at);
    if (!fits(p, heading, first ? nullptr : &previous)) return false;
    if (towed > 0.0f) {
      const vec_t hitch = p - heading * trailer_hitch;
      const vec_t along = ground_unit(hitch - axle);
      axle = hitch - along * trailer_axle;
      const vec_t t = hitch - along * std::max(towed - trailer_hitch, 0.0f);
      if (!fits(t, along, first ? nullptr : &previous_towed)) return false;
      previous_towed = t;
    }
    if (last) return true;
    previous = p;
    first = false;
  }
}

namespace {

constexpr float body_front = 400.0f;   // cm from a truck's position to its front (the bumper at
                                       // 3.9 m on the basic truck, 4.3 m on the hauler)
constexpr float body_back = 400.0f;    // and to its back
constexpr float standing_car = 50.0f;  // cm/s: a traffic car slower stands

// A parked trailer's footprint: its centre, unit heading, half length and half width.
struct parked_t {
  vec_t centre, heading;
  float half_length, half_width;
  bool holds(const vec_t& p) const {
    const vec_t d = ground(p) - centre;
    return std::fabs(vec_dot(d, heading)) < half_length &&
           std::fabs(vec_dot(d, right_of(heading))) < half_width;
  }
};

struct world_query_t {
  physproc_t* physics = nullptr;
  ignored_t ignored;
  std::vector<parked_t> parked;

  explicit world_query_t(game_bridge_t& bridge, const c_item_t* also = nullptr, bool cars = true) {
    if (also) ignored.items.insert(also);
    for (c_item_t* item : {bridge.avatar, bridge.traffic})
      if (item) ignored.items.insert(item);
    if (bridge.avatar && bridge.avatar->object)
      if (auto* truck = dynamic_cast<car_player_e*>(static_cast<entity_t*>(bridge.avatar->object)))
        if (truck->trailer) ignored.items.insert(truck->trailer);
    physics = bridge.world ? &bridge.world->physics : nullptr;
    auto* economy =
        bridge.economy && bridge.economy->object
            ? dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(bridge.economy->object))
            : nullptr;
    for (int32_t d = 0; economy && d < economy->docks.count; ++d) {
      const dock_point_t& dock = economy->docks[d];
      for (int32_t i = 0; i < dock.slot_count; ++i) {
        c_item_t* item = dock.slot_trailer[i];
        vec_t hook{}, centre{};
        quat_t turn{};
        if (!item || ignored.items.count(item) || !trailer_probe::hook_pose(item, hook, turn) ||
            !trailer_probe::position(item, centre))
          continue;
        const vec_t heading = ground_unit(quat_rotate(turn, {0.0f, 0.0f, -1.0f}));
        // From 1.5 m before the hook to as far behind the centre as the hook lies before it.
        const float ahead = vec_dot(ground(hook) - ground(centre), heading) + 150.0f;
        parked.push_back({ground(centre), heading, std::max(ahead, 300.0f), 140.0f});
      }
    }
    // The traffic's cars that stand (waiting at a junction, or wrecked) are driven round as a
    // player does; a moving car is met by the driver's look ahead instead. A car with a metre's
    // room round it. Without `cars` the wrecks still count: they never move on.
    auto* traffic = bridge.traffic && bridge.traffic->object
                        ? dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge.traffic->object))
                        : nullptr;
    if (const traffic_core_t* core = traffic ? traffic->core() : nullptr)
      for (int32_t a = 0; a < core->active_count; ++a) {
        const traffic_car_t& car = core->cars[core->active[a]];
        const bool wreck = (car.flags & traffic_car_wreck) != 0;
        if ((cars || wreck) && std::fabs(car.speed) < standing_car) {
          const vec_t heading = ground_unit(car.direction);
          if (vec_len_sq(heading) > 0.5f)
            parked.push_back({ground(car.position), heading, 350.0f, 200.0f});
        }
      }
  }
  const cd_hit_t* ray(const vec_t& a, const vec_t& b) {
    const phys_collide_cb_t callback{ignore_own, &ignored};
    return physics ? phys_trace_ray(physics, a, b, &callback, nullptr, 0, 0) : nullptr;
  }
  bool ground_at(const vec_t& p, float level, float step) {
    const cd_hit_t* hit = ray(p + vec_t{0.0f, 450.0f, 0.0f}, p - vec_t{0.0f, 200.0f, 0.0f});
    return hit && std::fabs(hit->point.y - level) <= step;
  }
};

}  // namespace

fits_fn world_fits(game_bridge_t& bridge, float level, float half_width, const c_item_t* also,
                   float step, bool cars) {
  auto query = std::make_shared<world_query_t>(bridge, also, cars);
  return [=](const vec_t& point, const vec_t& heading, const vec_t* from) {
    const vec_t h = ground_unit(heading), side = right_of(h);
    const vec_t at{point.x, level, point.z};
    for (float a = -half_width; a <= half_width + 1.0f; a += half_width) {
      for (const float along : {body_front, 0.0f, -body_back}) {
        const vec_t p = at + h * along + side * a;
        for (const parked_t& t : query->parked)
          if (t.holds(p)) return false;
        if (along >= 0.0f && !query->ground_at(p, level, step)) return false;
      }
      // Nothing across the body's front half at a body's heights: a wall's end between the
      // points above (the corner where a yard's edge meets a road's verge) stands in the cab.
      for (const float y : {60.0f, 200.0f}) {
        const vec_t lift{0.0f, y, 0.0f};
        if (query->ray(at + side * a + lift, at + h * body_front + side * a + lift)) return false;
      }
      if (!from) continue;
      // Nothing between the point it came from and this one at a body's heights, along the
      // track of its middle and of its front.
      const vec_t q = vec_t{from->x, level, from->z} + side * a;
      for (const float ahead : {0.0f, body_front})
        for (const float y : {60.0f, 200.0f}) {
          const vec_t lift = h * ahead + vec_t{0.0f, y, 0.0f};
          if (query->ray(q + lift, at + side * a + lift)) return false;
        }
    }
    // And across its front from corner to corner.
    for (const float y : {60.0f, 200.0f}) {
      const vec_t front = at + h * body_front + vec_t{0.0f, y, 0.0f};
      if (query->ray(front - side * half_width, front + side * half_width)) return false;
    }
    return true;
  };
}

float ground_below(game_bridge_t& bridge, const vec_t& point) {
  world_query_t query(bridge);
  const cd_hit_t* hit =
      query.ray(point + vec_t{0.0f, 300.0f, 0.0f}, point - vec_t{0.0f, 600.0f, 0.0f});
  return hit ? hit->point.y : point.y;
}

void keep_cheaper(yard_plan_t& best, const yard_plan_t& plan, const path_t& way,
                  const fits_fn& fits) {
  const float cost = plan.cost + way.length();
  if (cost >= best.cost || !path_fits(way, fits)) return;
  best = plan;
  best.legs.push_back(way);
  best.cost = cost;
}

namespace {

// The ways forwards from `from` onto the trailer's line at turns of `radius`, lined up for the
// last 8 m, each after `plan`'s legs: the cheapest that fits goes to `best`.
void onto_line(yard_plan_t& best, const yard_plan_t& plan, const pose_t& from,
               const pose_t& trailer, float radius, const fits_fn& fits) {
  const vec_t h = ground_unit(trailer.heading);
  const vec_t hook = ground(trailer.position);
  for (const float distance : {2000.0f, 2500.0f, 3000.0f}) {
    const vec_t end = hook + h * distance;
    const pose_t before{end - h * lined_up, h};
    for (path_t& way : turn_straight_turn(from, before, radius)) {
      add_straight(way, before.position, end, yard_speed);
      keep_cheaper(best, plan, way, fits);
    }
  }
}

// The same after backing up first (yard_paths.cpp's back-ups, below).
yard_plan_t line_up_after_back_up(const pose_t& truck, float rear_axle, const pose_t& trailer,
                                  const fits_fn& fits, const float (&radii)[2], float radius);

}  // namespace

yard_plan_t plan_line_up(const pose_t& truck, float rear_axle, const pose_t& trailer,
                         const fits_fn& fits, float radius) {
  // The widest turns that fit first: a truck turns no tighter than its lock lets it.
  const float radii[] = {radius * 1.25f, radius};
  const pose_t from{ground(truck.position), ground_unit(truck.heading)};
  yard_plan_t forwards;
  forwards.cost = std::numeric_limits<float>::infinity();
  for (const float r : radii) {
    if (forwards.found()) break;
    onto_line(forwards, {}, from, trailer, r, fits);
  }
  // Forwards is taken where it is not much the longer way: the truck may stand in a lane of the
  // road, where cars queue behind it, and backs up only where it gains. A truck facing away from
  // a line close beside it (in a dock's own yard after a delivery, facing the trailers) finds
  // forwards only a loop round the yard (150 to 190 m), and backs and turns instead, as a player
  // does.
  const yard_plan_t backing = line_up_after_back_up(truck, rear_axle, trailer, fits, radii, radius);
  if (backing.found() && (!forwards.found() || backing.cost < forwards.cost * 0.5f)) return backing;
  if (!forwards.found()) forwards.cost = 0.0f;
  return forwards;
}

path_t back_under(const pose_t& truck, float rear_axle, const pose_t& trailer, float short_of) {
  const vec_t h = ground_unit(trailer.heading);
  path_t path;
  path.reverse = true;
  const vec_t axle = ground(truck.position) - ground_unit(truck.heading) * rear_axle;
  // From the rear axle's place on the trailer's line to where the truck's front stands `short_of`
  // ahead of the hook.
  const vec_t hook = ground(trailer.position);
  const vec_t on_line = hook + h * vec_dot(axle - hook, h);
  path.add(axle);
  add_straight(path, on_line, hook + h * (short_of - rear_axle), no_limit);
  return path;
}

yard_plan_t plan_way_out(const road_map_t& map, int32_t edge, const pose_t& rig,
                         const lane_fn& lane, const fits_fn& fits,
                         const std::function<float(int32_t node)>& cost_after, int32_t& exit,
                         float radius, bool towing) {
  yard_plan_t best, least_wrong;
  best.cost = least_wrong.cost = std::numeric_limits<float>::infinity();
  float least_wrong_side = std::numeric_limits<float>::infinity();
  int32_t least_wrong_exit = -1;
  exit = -1;
  if (edge < 0 || edge >= map.edges.count) return {};
  const vec_t h = ground_unit(rig.heading);
  const vec_t start = ground(rig.position);
  // The tightest turns that fit first: they keep the rig nearest the line it leaves and clear of
  // the yard's far side.
  for (const float r : {radius, radius * 1.15f, radius * 1.3f}) {
    if (best.found()) break;
    for (const int32_t node : map.edges[edge].node) {
      if (node < 0 || node >= map.nodes.count) continue;
      const map_node_t& n = map.nodes[node];
      const int32_t road = n.forward_edge != edge ? n.forward_edge : n.back_edge;
      if (road < 0 || road >= map.edges.count || road == edge) continue;
      const float after = cost_after(node);
      if (!std::isfinite(after)) continue;
      // The lane of the road beyond the node; the rig joins it at the node or some way along it.
      path_t lane_path;
      float offset = -1.0f;  // cm from the road's middle to the lane; none on a junction
      if (map_edge_is_junction(map.edges[road].kind)) {
        const vec_t out = pointing_out(map, edge, node);
        const vec_t on_lane = ground(n.position) + right_of(out) * 175.0f;
        add_straight(lane_path, on_lane, on_lane + out * (road_lead + 3000.0f), no_limit);
      } else {
        add_edge(lane_path, map, road, node, lane);
        offset = lane(road, map.edges[road].node[0] == node);
      }
      for (const float join : {0.0f, 1000.0f, 2000.0f, 3000.0f}) {
        if (join + road_lead > lane_path.length()) break;
        const pose_t target{lane_path.at(join), lane_path.heading_at(join)};
        for (const float run : {100.0f, 300.0f, 800.0f, 1500.0f}) {
          const vec_t from = start + h * run;
          for (const path_t& turns : turn_straight_turn({from, h}, target, r)) {
            path_t way;
            add_straight(way, start, from, yard_speed);
            way.append(turns);
            for (size_t k = 0; k < lane_path.size(); ++k)
              if (lane_path.along[k] > join && lane_path.along[k] <= join + road_lead)
                way.add(lane_path.points[k]);
            way.add(lane_path.at(join + road_lead));
            // A way that joins the lane late runs through the other lane till then, where the
            // cars coming out of the junction meet it head-on (one stood before its nose for
            // good, and the rig waited for it) and the police count it on the wrong side.
            const float wrong = offset < 0.0f ? 0.0f : wrong_side_length(way, lane_path, offset);
            const float cost = way.length() + after - road_lead + wrong * wrong_side_cost;
            if (wrong <= wrong_side_most) {
              if (cost >= best.cost || !path_fits(way, fits, 100.0f, towing ? towed : 0.0f))
                continue;
              best.legs = {way};
              best.cost = cost;
              exit = node;
            } else if (!best.found()) {
              if (wrong > least_wrong_side + 100.0f ||
                  (wrong > least_wrong_side - 100.0f && cost >= least_wrong.cost) ||
                  !path_fits(way, fits, 100.0f, towing ? towed : 0.0f))
                continue;
              least_wrong.legs = {way};
              least_wrong.cost = cost;
              least_wrong_side = wrong;
              least_wrong_exit = node;
            }
          }
        }
      }
    }
  }
  // Where every way that fits runs longer on the wrong side, the one that runs there least.
  if (!best.found() && least_wrong.found()) {
    best = least_wrong;
    exit = least_wrong_exit;
  }
  if (!best.found()) best.cost = 0.0f;
  return best;
}

namespace {

// A back-up of the truck before it drives on: the rear axle's path (a reverse leg), the truck's
// pose at its end, and its cost (cm backwards, counted twice). Straight for `side` 0, else on an
// arc of `radius` through `sweep` radians with the wheels turned left (+1) or right (-1).
struct back_up_t {
  path_t rear;
  pose_t end;
  float cost = 0.0f;
};

back_up_t back_up(const pose_t& truck, float rear_axle, float distance, int side, float sweep,
                  float radius) {
  back_up_t out;
  out.rear.reverse = true;
  const vec_t h = ground_unit(truck.heading);
  const vec_t axle = ground(truck.position) - h * rear_axle;
  if (side == 0) {
    add_straight(out.rear, axle, axle - h * distance, no_limit);
    out.end = {ground(truck.position) - h * distance, h};
  } else {
    // Backwards the axle runs round the same centre as forwards, the other way.
    const flat_t c = flat(axle) + (side > 0 ? left(flat(h)) : right(flat(h))) * radius;
    add_arc(out.rear, c, flat(axle), sweep, -side, no_limit);
    const flat_t end_heading = unit_at(angle(flat(h)) - static_cast<float>(side) * sweep);
    const vec_t heading = world(end_heading);
    out.end = {out.rear.points.back() + heading * rear_axle, heading};
  }
  out.cost = 2.0f * out.rear.length();
  return out;
}

// The truck's own track along a back-up, for the fit: its position at each point of the rear
// axle's path, leading backwards (the look at a body's front then looks at its back).
path_t track_of(const back_up_t& b, float rear_axle) {
  path_t track;
  for (size_t k = 0; k < b.rear.size(); ++k) {
    // The truck heads along the axle's path, against the way it rolls.
    const vec_t ahead = k + 1 < b.rear.size() ? b.rear.points[k] - b.rear.points[k + 1]
                                              : b.rear.points[k - 1] - b.rear.points[k];
    track.add(b.rear.points[k] + ground_unit(ahead) * rear_axle);
  }
  return track;
}

}  // namespace

yard_plan_t plan_truck_out(const road_map_t& map, int32_t edge, const pose_t& truck,
                           float rear_axle, const lane_fn& lane, const fits_fn& fits,
                           const std::function<float(int32_t node)>& cost_after, int32_t& exit,
                           float radius) {
  exit = -1;
  // Forwards at the widest turn that fits, then tighter: the truck alone turns on some 8 m.
  const float radii[] = {radius, radius * 0.77f, radius * 0.6f};
  auto forwards = [&](const pose_t& from) {
    for (const float r : radii) {
      const yard_plan_t out = plan_way_out(map, edge, from, lane, fits, cost_after, exit, r, false);
      if (out.found()) return out;
    }
    return yard_plan_t{};
  };
  yard_plan_t best = forwards(truck);
  if (best.found()) return best;
  // Backed up first, the least first: straight, or on a turn either way (the nose swings round
  // towards the way out), as far as the room behind lets it.
  struct try_t {
    float distance;
    int side;
    float sweep;
  };
  const try_t tries[] = {{600.0f, 0, 0.0f},  {0.0f, 1, pi / 4},     {0.0f, -1, pi / 4},
                         {1200.0f, 0, 0.0f}, {0.0f, 1, pi / 2},     {0.0f, -1, pi / 2},
                         {1800.0f, 0, 0.0f}, {0.0f, 1, 3 * pi / 4}, {0.0f, -1, 3 * pi / 4}};
  for (const try_t& t : tries) {
    const back_up_t b = back_up(truck, rear_axle, t.distance, t.side, t.sweep, radius * 0.77f);
    if (!path_fits(track_of(b, rear_axle), fits)) continue;
    yard_plan_t out = forwards(b.end);
    if (!out.found()) continue;
    out.legs.insert(out.legs.begin(), b.rear);
    out.cost += b.cost;
    return out;
  }
  exit = -1;
  return {};
}

namespace {

// Backwards the truck turns far wider than forwards: at full lock its middle ran a 16 m circle
// where forwards it runs 13 m at three quarters of the lock; a back-up turns at 1.5 times the
// given radius (19.5 m for the truck's 13 m).
constexpr float back_turn = 1.5f;

yard_plan_t line_up_after_back_up(const pose_t& truck, float rear_axle, const pose_t& trailer,
                                  const fits_fn& fits, const float (&radii)[2], float radius) {
  // Straight back (8, 16, 24 m), or on a turn either way (45, 90, 135 degrees), the truck's
  // track clear of everything.
  struct try_t {
    float distance;
    int side;
    float sweep;
  };
  const try_t tries[] = {{800.0f, 0, 0.0f},  {1600.0f, 0, 0.0f},    {2400.0f, 0, 0.0f},
                         {0.0f, 1, pi / 4},  {0.0f, -1, pi / 4},    {0.0f, 1, pi / 2},
                         {0.0f, -1, pi / 2}, {0.0f, 1, 3 * pi / 4}, {0.0f, -1, 3 * pi / 4}};
  std::vector<back_up_t> backs;
  for (const try_t& t : tries) {
    back_up_t b = back_up(truck, rear_axle, t.distance, t.side, t.sweep, radius * back_turn);
    if (path_fits(track_of(b, rear_axle), fits)) backs.push_back(std::move(b));
  }
  yard_plan_t best;
  best.cost = std::numeric_limits<float>::infinity();
  for (const float r : radii) {
    if (best.found()) break;
    for (const back_up_t& b : backs) {
      yard_plan_t plan;
      plan.legs.push_back(b.rear);
      plan.cost = b.cost;
      onto_line(best, plan, b.end, trailer, r, fits);
    }
  }
  if (!best.found()) best.cost = 0.0f;
  return best;
}

}  // namespace

}  // namespace testdrive
