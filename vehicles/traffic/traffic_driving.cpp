// traffic_core_t: the driver states, the speed control, lane changes and the obstacle test.
//
// Distances are compared squared (cm^2); the metres beside the constants are their roots.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "vehicles/traffic/traffic_core.h"

namespace {
constexpr eng::log_t logger{"traffic"};

constexpr int32_t semaphore_free_holder = -10;
constexpr int32_t semaphore_go_light = -10;
constexpr int32_t flag_priority = 2;  // curve flags of the car's edge
constexpr int32_t flag_join = 32;

constexpr float near2 = 3.6e7f;                  // 60 m: following, approaching
constexpr float far_release2 = 3.6e6f;           // 19 m: a held semaphore farther is released
constexpr float priority_reserve2 = 3.24e8f;     // 180 m
constexpr float jam_gap2 = 2.88e6f;              // 17 m
constexpr float keep_target2 = 3.42e7f;          // 58.5 m
constexpr float stand2 = 3.6e6f;                 // 19 m behind the car ahead: standing
constexpr float stop_point2 = 30000.0f;          // 1.7 m
constexpr float stop_point_driver2 = 600000.0f;  // 7.7 m for the driver's truck
constexpr float creep2 = 200000.0f;              // 4.5 m
constexpr float holder_gap2 = 1.8e6f;            // 13.4 m
constexpr float obstacle2 = 1e6f;                // 10 m
constexpr float obstacle_cone = 0.93f;           // cos 21.6 degrees
constexpr float obstacle_beside = 250.0f;        // cm across the heading: half a car and a truck
constexpr float obstacle_near_beside = 250.0f;   // cm across: half the car, half the truck, room
constexpr float obstacle_near2 = 500000.0f;      // 7 m
constexpr float rig_nose = 150.0f;               // cm of the truck ahead of its front axle
constexpr float rig_sample = 100.0f;             // cm between the tested points of the rig
constexpr float rig_reach = 3000.0f;             // cm: a longer line is no part of a rig
constexpr float junction_look2 = 3.6e7f;         // 60 m to the stop point: the way is looked at
// cm between the rig's and the way's middles: half a lorry and half a car side by side, and room,
// as between two cars' ways (3 m held a car for a truck standing 0.7 m off its lane beside the
// car's way, which waited for the car in turn).
constexpr float junction_clear = 250.0f;
// On its curve a car keeps half its own width, half the truck's and this room from the rig: a
// lorry 2.4 m wide ran into the front corner of a truck standing 2.5 m from its curve.
constexpr float rig_curve_room = 160.0f;    // cm: half a 2.5 m truck and 35 cm
constexpr float body_half_width = 90.0f;    // cm, a car of no known type
constexpr float rig_give_way_time = 6.0f;   // s: a car from its stop point clears a junction
constexpr float rig_moving = 100.0f;        // cm/s: a slower truck has no run ahead
constexpr float rig_same_way = 0.7f;        // cosine: a car within 45 degrees goes its way
constexpr int32_t junction_way_ends = 256;  // 128 straight pieces
constexpr float way_clear = 250.0f;         // cm between two cars' middle lines: half a
                                            // lorry and half a car side by side, and room
constexpr float way_others2 = 1e8f;         // 100 m from the stop point: cars looked at
constexpr float body_half_length = 250.0f;  // cm, a car of no known type
constexpr float lane_player2 = 9e6f;        // 30 m
constexpr float lane_clear2 = 1.44e8f;      // 120 m
constexpr int32_t max_lane = 7;
// A lot at a road's end (a fuel station's or a dealer's yard, a depot): the junction kind whose
// way turns round through the yard. Cars drive it at walking pace, and slow down for it before
// its entry so that they come onto it at that pace.
constexpr int32_t lot_kind = 4;
constexpr float lot_speed = 400.0f;    // cm/s
constexpr float lot_braking = 200.0f;  // cm/s^2 on the way to the lot's entry
// A car keeps a stopping distance behind any car on its way that its lane list does not show it:
// the car that has just left its list for the road or junction beyond, or one that came onto its
// way from the other branch of a fork. It slows so that it could stop this much short of the
// other's body.
constexpr float unseen_look2 = 1.6e7f;    // 40 m: cars nearer are looked at
constexpr float unseen_braking = 400.0f;  // cm/s^2
constexpr float unseen_room = 300.0f;     // cm left between its nose and the other car
constexpr float unseen_beside = 150.0f;   // cm from the way's middle line: in the way
// A car stops with its nose this far before the stop line (the junction's node): measured from its
// middle, a car stood with its nose 0.55 m and a lorry 2.3 m over the line, in the way of the
// lorries that turned into its road.
constexpr float nose_room = 20.0f;  // cm
// A junction's curves are driven at a pace whose sideways pull a driver accepts, and a car slows
// for a bend before it reaches it: cars took a turn of 4.6 m radius at 8 to 10 m/s, 14 to 21 m/s^2
// sideways, where a driver takes it at 3.7 m/s.
constexpr float bend_lateral = 300.0f;  // cm/s^2 sideways
constexpr float bend_braking = 250.0f;  // cm/s^2 of slowing for a bend ahead
constexpr float bend_floor = 300.0f;    // cm/s: the pace of the tightest bends (3 m radius)
// Before a junction a car keeps to the middle of its lane or right of it: drifting towards the
// centre line it stood with its side 20 cm from it at the stop point, where a lorry turning
// right into its road swung its front corner 30 cm over the centre line (an 8 m lorry on the
// lit crossings' first turn of 8 m), and a car waiting to turn into a lot stood on the road's
// middle.
// The drift comes back at 0.5 cm a metre driven: 70 cm in 140 m.
constexpr float keep_right2 = 2.25e8f;  // 150 m to the stop point

float distance2(const vec_t& a, const vec_t& b) {
  const vec_t d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The target by the squared distance to a stop point: 0 at it, creeping near it.
float stop_target(float d2, float stop2, float otherwise) {
  if (d2 < stop2) return 0.0f;
  if (d2 < creep2) return d2 * 0.005f;
  return otherwise;
}

}  // namespace

int32_t traffic_core_t::lanes_of(const traffic_car_t& car) {
  return world_->lane_count(car.edge, car.forward);
}

void traffic_core_t::cruise(int32_t slot) {
  traffic_car_t& car = cars[slot];
  car.target_speed = static_cast<float>(car.cruise_speed) + traffic_cruise_margin;
  control_speed(slot);
}

void traffic_core_t::release_held(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.held_semaphore >= 0) world_->release_semaphore(car.held_semaphore);
  car.held_semaphore = -1;
}

float traffic_core_t::reserve_next(int32_t slot) {
  traffic_car_t& car = cars[slot];
  const float wait = world_->reserve_semaphore(car.next_semaphore, slot);
  car.held_semaphore = car.next_semaphore;
  return wait;
}

void traffic_core_t::far_release(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.held_semaphore < 0) return;
  vec_t stop;
  world_->get_semaphore(car.held_semaphore, stop);
  car.held_semaphore_distance = distance2(stop, car.position);
  if (car.held_semaphore_distance > far_release2) release_held(slot);
}

float traffic_core_t::lot_limit(const traffic_car_t& car) {
  const int32_t kind = world_->edge_kind(car.edge);
  if (kind == lot_kind) return lot_speed;
  if (kind < 0 || kind > 1 || car.next_semaphore < 0) return std::numeric_limits<float>::infinity();
  // On the road into a lot: braking to the lot's pace by the entry's stop point.
  const int32_t node = world_->edge_node(car.edge, car.forward ? 1 : 0);
  const int32_t next = node >= 0 ? world_->node_other_edge(node, car.edge) : -1;
  if (next < 0 || world_->edge_kind(next) != lot_kind)
    return std::numeric_limits<float>::infinity();
  vec_t stop;
  world_->get_semaphore(car.next_semaphore, stop);
  return std::sqrt(lot_speed * lot_speed +
                   2.0f * lot_braking * std::sqrt(distance2(stop, car.position)));
}

float traffic_core_t::stop_gap2(const traffic_car_t& car, const vec_t& stop, float stop2) const {
  const float d2 = distance2(stop, car.position);
  const float hl = std::sqrt(car.direction.x * car.direction.x + car.direction.z * car.direction.z);
  if (hl <= 0.0f) return d2;
  const float half = half_length(car);
  const float nose_gap =
      ((stop.x - car.position.x) * car.direction.x + (stop.z - car.position.z) * car.direction.z) /
          hl -
      half;
  const float gap = std::max(nose_gap - nose_room + std::sqrt(stop2), 0.0f);
  return std::min(d2, gap * gap);
}

float traffic_core_t::bend_limit(traffic_car_t& car) {
  const float none = std::numeric_limits<float>::infinity();
  const int32_t kind = world_->edge_kind(car.edge);
  if (kind < 0) return none;
  const bool on_junction = kind > 1;
  // Before a junction only a car that could come too fast onto the tightest bend looks at its way
  // through (the look plans the car's curve there).
  float before = 0.0f;  // cm from the car to the way's start
  if (!on_junction) {
    if (!(car.rate > 0.0f)) return none;
    before = std::max(1.0f / car.rate - car.distance, 0.0f);
    const float fastest = std::max(car.speed, car.target_speed);
    if (fastest * fastest <= bend_floor * bend_floor + 2.0f * bend_braking * before) return none;
  }
  vec_t way[junction_way_ends];
  const int32_t n = on_junction ? world_->junction_way_on(car, way, junction_way_ends)
                                : world_->junction_ways(car, way, junction_way_ends);
  if (n <= 0) return none;
  if (!on_junction) before = std::sqrt(distance2(way[0], car.position));
  // The way as pieces from its start: each piece's distance from the start of the way to its end
  // (a piece that does not start where the one before it ends is a branch of a switch: it starts
  // where the piece it follows ends). At each joint the bend is the turn between the two pieces
  // over the mean of their lengths.
  float reach[junction_way_ends / 2];
  float limit = none;
  for (int32_t k = 0; k < n; ++k) {
    const vec_t& a = way[2 * k];
    const vec_t& b = way[2 * k + 1];
    int32_t from = -1;
    for (int32_t j = k - 1; j >= 0 && from < 0; --j)
      if (distance2(way[2 * j + 1], a) < 1.0f) from = j;
    const float length = std::sqrt(distance2(a, b));
    reach[k] = (from >= 0 ? reach[from] : 0.0f) + length;
    if (from < 0 || length <= 0.0f) continue;
    const vec_t& p = way[2 * from];
    const float px = a.x - p.x, pz = a.z - p.z, qx = b.x - a.x, qz = b.z - a.z;
    const float lp = std::sqrt(px * px + pz * pz), lq = std::sqrt(qx * qx + qz * qz);
    if (lp <= 0.0f || lq <= 0.0f) continue;
    const float turn = std::fabs(std::atan2(px * qz - pz * qx, px * qx + pz * qz));
    if (turn < 1e-4f) continue;
    const float radius = 0.5f * (lp + lq) / turn;
    // Distance from the car to the bend: to the start of the piece before the joint (the bend
    // runs over both pieces). On a junction the way begins at the start of the piece the car
    // drives, `car.distance` behind it. A bend counts until the car has left the piece after it.
    const float ahead = before + reach[from] - lp - (on_junction ? car.distance : 0.0f);
    if (ahead + lp + length < 0.0f) continue;
    const float v2 = bend_lateral * radius;
    limit = std::min(limit, std::sqrt(v2 + 2.0f * bend_braking * std::max(ahead, 0.0f)));
  }
  return limit;
}

void traffic_core_t::control_speed(int32_t slot) {
  traffic_car_t& car = cars[slot];
  const float dt = step_time;
  car.target_speed = std::min(
      car.target_speed, std::min(std::min(lot_limit(car), bend_limit(car)), unseen_limit(slot)));
  if (car.wanted_offset < 0.0f && car.next_semaphore >= 0 && world_->edge_kind(car.edge) <= 1) {
    vec_t stop;
    world_->get_semaphore(car.next_semaphore, stop);
    if (distance2(stop, car.position) < keep_right2) car.wanted_offset = 0.0f;
  }
  if (car.speed > car.target_speed)
    car.speed = std::max(car.speed - 5000.0f * dt, car.target_speed);
  else
    car.speed = std::min(car.speed + 300.0f * dt, car.target_speed);
  if (car.speed > 10.0f) {
    const float step = dt * car.speed * 0.005f;
    if (car.own_offset < car.wanted_offset)
      car.own_offset = std::min(car.own_offset + step, car.wanted_offset);
    else
      car.own_offset = std::max(car.own_offset - step, car.wanted_offset);
  }
  world_->update_car_offset(car);
}

bool traffic_core_t::is_point_clear(const vec_t& point, const vec_t& position,
                                    const vec_t& heading) {
  obstacle_distance = distance2(point, position);
  if (obstacle_distance >= obstacle2) return true;
  const float dx = point.x - position.x, dz = point.z - position.z;
  const float dl = std::sqrt(dx * dx + dz * dz);
  const float hl = std::sqrt(heading.x * heading.x + heading.z * heading.z);
  if (dl <= 0.0f || hl <= 0.0f) return true;  // no horizontal direction to compare
  const float along = (dx * heading.x + dz * heading.z) / hl;
  const float across = std::fabs(dx * heading.z - dz * heading.x) / hl;
  // Far ahead the way is the cone about the heading; near the car the cone is narrower than the
  // car and the rig together, and a car curving towards the truck's nose or side saw it only as
  // it touched: near, the way is as wide as the car and the truck side by side (the points lie on
  // the rig's middle line, so a turned truck's corner reaches 1.25 m nearer than its point).
  // Beside the car's way (the truck in the next lane, 3.5 m across) the point leaves it clear.
  if (along <= 0.0f || across > obstacle_beside) return true;
  return along / dl <= obstacle_cone && across > obstacle_near_beside;
}

namespace {

// The rig's body as lines: the truck from its nose to its rear end, the trailer from the truck's
// rear axle (the hitch) through its centre to its rear end. Without the body's ends the truck's
// nose is taken ahead of its front axle, its rear end at the rear axle and the trailer's as far
// behind its centre as the hitch is ahead of it: that left out the chassis behind the rear axles,
// where a car judging its room drove into a standing truck's tail. A line longer than a rig's
// part (points not yet set) is left out. `visit(line start, span, length)` answers true to stop.
template <typename Visit>
bool visit_rig_lines(const vec_t (&points)[3], const vec_t (&ends)[3], bool ends_known,
                     Visit visit) {
  const vec_t& front = points[0];
  const vec_t& rear = points[1];
  const vec_t& trailer = points[2];
  const vec_t axis = front - rear;
  const float axis_length = std::sqrt(vec_len_sq(axis));
  vec_t nose = axis_length > 0.0f ? front + axis * (rig_nose / axis_length) : front;
  vec_t truck_tail = rear;
  vec_t tail = trailer + (trailer - rear);
  if (ends_known) {
    nose = ends[0];
    truck_tail = ends[1];
    tail = ends[2];
  }
  const vec_t lines[][2] = {{nose, truck_tail}, {rear, tail}};
  for (const auto& line : lines) {
    const vec_t span = line[1] - line[0];
    const float length = std::sqrt(vec_len_sq(span));
    if (length > rig_reach) continue;
    if (visit(line[0], span, length)) return true;
  }
  return false;
}

// Squared horizontal distance from p to the segment a-b.
float flat_segment_distance2(const vec_t& p, const vec_t& a, const vec_t& b) {
  const float ux = b.x - a.x, uz = b.z - a.z;
  const float wx = p.x - a.x, wz = p.z - a.z;
  const float l2 = ux * ux + uz * uz;
  const float t = l2 > 0.0f ? std::clamp((wx * ux + wz * uz) / l2, 0.0f, 1.0f) : 0.0f;
  const float dx = wx - t * ux, dz = wz - t * uz;
  return dx * dx + dz * dz;
}

// Squared horizontal distance between the segments a-b and c-d.
float flat_segments_distance2(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& d) {
  const auto side = [](const vec_t& p, const vec_t& q, const vec_t& r) {
    return (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x);
  };
  const float s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
  if (((s1 > 0.0f && s2 < 0.0f) || (s1 < 0.0f && s2 > 0.0f)) &&
      ((s3 > 0.0f && s4 < 0.0f) || (s3 < 0.0f && s4 > 0.0f)))
    return 0.0f;  // they cross
  return std::min(std::min(flat_segment_distance2(a, c, d), flat_segment_distance2(b, c, d)),
                  std::min(flat_segment_distance2(c, a, b), flat_segment_distance2(d, a, b)));
}

// The point of the segment a-b nearest p, in the horizontal plane (y from the segment).
vec_t flat_nearest_on(const vec_t& p, const vec_t& a, const vec_t& b) {
  const float ux = b.x - a.x, uz = b.z - a.z;
  const float l2 = ux * ux + uz * uz;
  const float t =
      l2 > 0.0f ? std::clamp(((p.x - a.x) * ux + (p.z - a.z) * uz) / l2, 0.0f, 1.0f) : 0.0f;
  return a + (b - a) * t;
}

}  // namespace

float traffic_core_t::half_length(const traffic_car_t& car) const {
  const float length = car.type < type_count_ && types_ ? types_[car.type].length : 0.0f;
  return length > 0.0f ? 0.5f * length : body_half_length;
}

float traffic_core_t::half_width(const traffic_car_t& car) const {
  const float width = car.type < type_count_ && types_ ? types_[car.type].width : 0.0f;
  return width > 0.0f ? 0.5f * width : body_half_width;
}

void traffic_core_t::body_line(int32_t slot, vec_t& nose, vec_t& tail) {
  const traffic_car_t& car = cars[slot];
  const float half = half_length(car);
  const float hl = std::sqrt(car.direction.x * car.direction.x + car.direction.z * car.direction.z);
  const vec_t along =
      hl > 0.0f ? vec_t{car.direction.x * (half / hl), 0.0f, car.direction.z * (half / hl)}
                : vec_t{};
  nose = car.position + along;
  tail = car.position - along;
  vec_t trailer;
  if (slot == 0 && world_->driver_trailer_tail(trailer)) tail = trailer;
}

float traffic_core_t::unseen_limit(int32_t slot) {
  const float none = std::numeric_limits<float>::infinity();
  traffic_car_t& car = cars[slot];
  const float hl = std::sqrt(car.direction.x * car.direction.x + car.direction.z * car.direction.z);
  if (hl <= 0.0f) return none;
  const vec_t dir{car.direction.x / hl, 0.0f, car.direction.z / hl};
  // The cars near it that drive away in front of it (a car coming towards it, or one it is in
  // front of, is no car to follow), other than the one its list shows ahead.
  int32_t near[traffic_slots];
  int32_t near_count = 0;
  for (int32_t i = 0; i < active_count; ++i) {
    const int32_t o = active[i];
    if (o == slot || o == car.ahead || o < 0 || o >= traffic_slots) continue;
    const traffic_car_t& other = cars[o];
    const vec_t d = other.position - car.position;
    if (d.x * d.x + d.z * d.z >= unseen_look2) continue;
    if (other.flags & traffic_car_wreck) continue;  // the obstacle test stops it for a wreck
    if (d.x * other.direction.x + d.z * other.direction.z <= 0.0f) continue;
    near[near_count++] = o;
  }
  if (near_count == 0) return none;
  // Its way: through the junction it drives, or from where it stands to the junction its road
  // leads to and through it; none on a road far from a junction (the lane list holds the cars
  // there).
  vec_t way[junction_way_ends];
  int32_t n = 0;
  const int32_t kind = world_->edge_kind(car.edge);
  if (kind > 1) {
    n = world_->junction_way_on(car, way, junction_way_ends);
  } else if (kind >= 0) {
    way[0] = car.position;
    n = world_->junction_ways(car, way + 2, junction_way_ends - 2);
    if (n > 0) {
      way[1] = way[2];
      ++n;
    }
  }
  if (n <= 0) return none;
  const float half = half_length(car);
  float limit = none;
  for (int32_t i = 0; i < near_count; ++i) {
    vec_t nose, tail;
    body_line(near[i], nose, tail);
    for (int32_t k = 0; k < n; ++k) {
      if (flat_segments_distance2(nose, tail, way[2 * k], way[2 * k + 1]) >=
          unseen_beside * unseen_beside)
        continue;
      // The nearest point of its body ahead of this car's middle.
      const vec_t p = flat_nearest_on(car.position, tail, nose);
      const float ahead = (p.x - car.position.x) * dir.x + (p.z - car.position.z) * dir.z;
      if (ahead <= 0.0f) break;
      const float gap = std::sqrt(distance2(p, car.position)) - half - unseen_room;
      limit = std::min(limit, std::sqrt(2.0f * unseen_braking * std::max(gap, 0.0f)));
      break;
    }
  }
  return limit;
}

bool traffic_core_t::rig_point_clear(const traffic_car_t& car, const vec_t& point, const vec_t* way,
                                     int32_t pieces) {
  if (pieces <= 0) return is_point_clear(point, car.position, car.direction);
  // On a junction the car drives its curve, not along its heading: a rig ahead of the heading
  // but beside the curve (the truck waiting in its lane at the road the car turns into) leaves
  // it clear, and one on the curve or its run-out blocks it, as far as the car looks.
  obstacle_distance = distance2(point, car.position);
  if (obstacle_distance >= obstacle2) return true;
  const float along =
      (point.x - car.position.x) * car.direction.x + (point.z - car.position.z) * car.direction.z;
  if (along <= 0.0f) return true;
  // Its middle runs on the curve and its nose along the curve's tangents, out of the curve by as
  // much as the car is long (a lorry's nose, 4 m ahead of its middle, swings out most).
  const float clear = std::max(junction_clear, half_width(car) + rig_curve_room);
  const float clear2 = clear * clear;
  const float nose = half_length(car);
  for (int32_t k = 0; k < pieces; ++k) {
    const vec_t& a = way[2 * k];
    const vec_t& b = way[2 * k + 1];
    if (flat_segment_distance2(point, a, b) < clear2) return false;
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length <= 0.0f) continue;
    const vec_t ahead{dx * (nose / length), 0.0f, dz * (nose / length)};
    if (flat_segment_distance2(point, a + ahead, b + ahead) < clear2) return false;
  }
  return true;
}

bool traffic_core_t::rig_blocks(const traffic_car_t& car, const vec_t* way, int32_t pieces) {
  // The three points alone let a car drive into the rig between them: a trailer swinging across
  // the lane while the rig turns out of a yard has its centre and the truck's axles beside the
  // lane, its body in it. Points along the rig's body are tested.
  // The obstacle distance is that of the nearest point in the way: the first one found lay up to
  // the rig's length farther, and a car that took it for the gap crept on into the trailer.
  float nearest = std::numeric_limits<float>::infinity();
  visit_rig_lines(player_points, player_ends, player_ends_known,
                  [&](const vec_t& start, const vec_t& span, float length) {
                    // Far from the line's middle, no point of it is near.
                    const float reach = std::sqrt(obstacle2) + 0.5f * length;
                    if (distance2(start + span * 0.5f, car.position) > reach * reach) return false;
                    const int pieces_of_line = static_cast<int>(length / rig_sample) + 1;
                    for (int i = 0; i <= pieces_of_line; ++i) {
                      const vec_t p = start + span * (static_cast<float>(i) /
                                                      static_cast<float>(pieces_of_line));
                      if (!rig_point_clear(car, p, way, pieces))
                        nearest = std::min(nearest, obstacle_distance);
                    }
                    return false;
                  });
  if (nearest == std::numeric_limits<float>::infinity()) return false;
  obstacle_distance = nearest;
  return true;
}

float traffic_core_t::player_speed_along(const traffic_car_t& car) const {
  // The truck's heading from its rear axle to its front axle; points not yet apart leave the
  // speed as it is.
  const float hx = player_points[0].x - player_points[1].x,
              hz = player_points[0].z - player_points[1].z;
  const float hl = std::sqrt(hx * hx + hz * hz);
  const float cl = std::sqrt(car.direction.x * car.direction.x + car.direction.z * car.direction.z);
  if (hl < 1.0f || cl <= 0.0f) return player_speed;
  const float along = (hx * car.direction.x + hz * car.direction.z) / (hl * cl);
  return player_speed * std::max(along, 0.0f);
}

bool traffic_core_t::rig_on_junction_way(int32_t slot) {
  traffic_car_t& car = cars[slot];
  // Only before the junction, with nothing ahead in the lane (a car ahead is followed, and it
  // waits for the rig itself), and near the stop point.
  if (car.ahead >= 0 || car.next_semaphore < 0 || world_->edge_kind(car.edge) > 1) return false;
  vec_t stop;
  world_->get_semaphore(car.next_semaphore, stop);
  const float d2 = distance2(stop, car.position);
  if (d2 >= junction_look2) return false;
  // Where the truck will be while the car drives its way: a car that would cross or meet the
  // truck's run ahead gives way to it, as a driver waits for a lorry coming on at speed rather
  // than pull out in front of it. A car going the truck's way needs not (it drives ahead of it).
  const vec_t axis{player_points[0].x - player_points[1].x, 0.0f,
                   player_points[0].z - player_points[1].z};
  const float axis_length = std::sqrt(vec_len_sq(axis));
  const float cl = std::sqrt(car.direction.x * car.direction.x + car.direction.z * car.direction.z);
  float run = 0.0f;
  vec_t nose{}, run_end{};
  if (axis_length > 1.0f && axis_length <= rig_reach && player_speed > rig_moving &&
      (cl <= 0.0f ||
       (axis.x * car.direction.x + axis.z * car.direction.z) / (axis_length * cl) < rig_same_way)) {
    run = player_speed * rig_give_way_time;
    nose = player_points[0] + axis * (rig_nose / axis_length);
    run_end = nose + axis * (run / axis_length);
  }
  // A rig whose truck stands farther from the stop point than the look, its own length and its
  // run stands on no junction curve near it, nor comes onto one in time.
  const float rig_far = std::sqrt(junction_look2) + rig_reach + run;
  if (distance2(player_points[0], stop) > rig_far * rig_far) return false;
  vec_t way[junction_way_ends];
  const int32_t n = world_->junction_ways(car, way, junction_way_ends);
  if (n <= 0) return false;
  constexpr float clear2 = junction_clear * junction_clear;
  if (run > 0.0f)
    for (int32_t k = 0; k < n; ++k)
      if (flat_segments_distance2(nose, run_end, way[2 * k], way[2 * k + 1]) < clear2) return true;
  return visit_rig_lines(
      player_points, player_ends, player_ends_known,
      [&](const vec_t& start, const vec_t& span, float length) {
        const int pieces = static_cast<int>(length / rig_sample) + 1;
        for (int i = 0; i <= pieces; ++i) {
          const vec_t p = start + span * (static_cast<float>(i) / static_cast<float>(pieces));
          for (int32_t k = 0; k < n; ++k)
            if (flat_segment_distance2(p, way[2 * k], way[2 * k + 1]) < clear2) return true;
        }
        return false;
      });
}

bool traffic_core_t::junction_way_taken(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.ahead >= 0 || car.next_semaphore < 0 || world_->edge_kind(car.edge) > 1) return false;
  // Only at the junction its road ends in (a semaphore farther on is some roads away).
  const int32_t node = world_->edge_node(car.edge, car.forward ? 1 : 0);
  const int32_t junction = node >= 0 ? world_->node_other_edge(node, car.edge) : -1;
  if (junction < 0 || world_->edge_kind(junction) < 2) return false;
  vec_t stop;
  world_->get_semaphore(car.next_semaphore, stop);
  if (distance2(stop, car.position) >= junction_look2) return false;
  int32_t near[traffic_slots];
  int32_t near_count = 0;
  for (int32_t i = 0; i < active_count; ++i) {
    const int32_t o = active[i];
    if (o != slot && o >= 0 && o < traffic_slots && distance2(cars[o].position, stop) < way_others2)
      near[near_count++] = o;
  }
  if (near_count == 0) return false;
  vec_t way[junction_way_ends];
  const int32_t n = world_->junction_ways(car, way, junction_way_ends);
  if (n <= 0) return false;
  const auto on_way = [&](const vec_t& a, const vec_t& b) {
    for (int32_t k = 0; k < n; ++k)
      if (flat_segments_distance2(a, b, way[2 * k], way[2 * k + 1]) < way_clear * way_clear)
        return true;
    return false;
  };
  vec_t other[junction_way_ends];
  for (int32_t i = 0; i < near_count; ++i) {
    const traffic_car_t& o = cars[near[i]];
    const bool on_junction = o.edge == junction && !(o.flags & traffic_car_wreck);
    // A car ahead on the same curve is followed there (the car joins its list at the entry).
    if (on_junction && o.curve == car.planned_curve) continue;
    vec_t nose, tail;
    body_line(near[i], nose, tail);
    if (on_way(tail, nose)) return true;
    if (!on_junction) continue;
    // The way it drives through the same junction.
    const int32_t m = world_->junction_way_on(o, other, junction_way_ends);
    for (int32_t k = 0; k < m; ++k)
      if (on_way(other[2 * k], other[2 * k + 1])) return true;
  }
  return false;
}

bool traffic_core_t::check_obstacles(int32_t slot) {
  traffic_car_t& car = cars[slot];
  const auto blocked = [&](const vec_t& p) {
    if (is_point_clear(p, car.position, car.direction)) return false;
    car.driver_state = 4;
    return true;
  };
  // The rig's three points and its body: the obstacle distance is that of the nearest in the way.
  // On a junction, the way is the car's curve there (a car turning towards a truck that waited in
  // its lane at the mouth saw the truck ahead of its heading, stopped dead on its curve, and the
  // truck, whose way ran through the car, waited for it for good).
  vec_t way[junction_way_ends];
  const int32_t pieces =
      world_->edge_kind(car.edge) > 1 ? world_->junction_way_on(car, way, junction_way_ends) : 0;
  float nearest = std::numeric_limits<float>::infinity();
  for (const int k : {2, 0, 1})
    if (!rig_point_clear(car, player_points[k], way, pieces))
      nearest = std::min(nearest, obstacle_distance);
  if (rig_blocks(car, way, pieces)) nearest = std::min(nearest, obstacle_distance);
  if (nearest < std::numeric_limits<float>::infinity()) {
    obstacle_distance = nearest;
    car.driver_state = 4;
    return false;
  }
  for (int32_t i = 0; i < wrecked_count; ++i) {
    const int32_t w = wrecked[i];
    if (w >= 0 && w < traffic_slots && w != slot && blocked(cars[w].position)) return false;
  }
  return true;
}

void traffic_core_t::drive_car(int32_t slot) {
  if (slot < 0 || slot >= traffic_slots) return;
  traffic_car_t& car = cars[slot];
  if (car.lane_change || (car.flags & traffic_car_wreck)) return;
  check_obstacles(slot);
  if (car.driver_state != 4 && (rig_on_junction_way(slot) || junction_way_taken(slot))) {
    // Wait at the stop point as at a red light until the rig, or another car, has left the way.
    vec_t stop;
    world_->get_semaphore(car.next_semaphore, stop);
    car.flags |= traffic_car_jammed;
    car.target_speed = stop_target(stop_gap2(car, stop, stop_point2), stop_point2, 1000.0f);
    car.driver_state = 3;
    control_speed(slot);
    return;
  }
  switch (car.driver_state) {
    case 1:
      drive_free(slot);
      break;
    case 2:
      drive_following(slot);
      break;
    case 3:
      drive_approaching(slot);
      break;
    case 4:
      drive_blocked(slot);
      break;
    case 5:
      drive_stop_wait(slot);
      break;
    case 6:
      car.wait_time -= step_time;
      if (car.wait_time < 0.0f) {
        car.flags &= static_cast<uint8_t>(~traffic_car_jammed);
        car.driver_state = 1;
      } else {
        car.flags |= traffic_car_jammed;
        control_speed(slot);
      }
      break;
    default:
      break;
  }
}

float traffic_core_t::gap_behind2(int32_t slot) {
  const traffic_car_t& car = cars[slot];
  const vec_t& front = cars[car.ahead].position;
  vec_t tail;
  // The gaps are measured between car middles. Behind the driver's truck the car ahead reaches
  // to its trailer's rear end: the gap is taken as from a car whose middle stood half a car
  // before that end; from the cab the car behind stopped with its nose in the trailer.
  if (car.ahead != 0 || !world_->driver_trailer_tail(tail)) return distance2(front, car.position);
  const float behind = std::sqrt(distance2(tail, car.position)) + body_half_length;
  return std::min(behind * behind, distance2(front, car.position));
}

void traffic_core_t::drive_free(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.ahead >= 0) {
    if (gap_behind2(slot) < near2) {
      car.follow_time = static_cast<int32_t>(world_time);
      car.driver_state = 2;
      return;
    }
    far_release(slot);
    cruise(slot);
  }
  if (car.next_semaphore == car.held_semaphore || car.next_semaphore < 0) {
    cruise(slot);
    return;
  }
  far_release(slot);
  vec_t stop;
  const int32_t holder = world_->get_semaphore(car.next_semaphore, stop);
  const float d2 = car.next_semaphore_distance = distance2(stop, car.position);
  if (d2 < near2) {
    car.driver_state = 3;
    return;
  }
  if ((car.curve_flags & flag_priority) && holder == semaphore_free_holder &&
      car.held_semaphore < 0 && d2 < priority_reserve2)
    reserve_next(slot);
  cruise(slot);
}

void traffic_core_t::drive_following(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.lane_change) {
    car.driver_state = 1;
    return;
  }
  far_release(slot);
  if (car.ahead < 0) {
    car.driver_state = 1;
    return;
  }
  const traffic_car_t& front = cars[car.ahead];
  if (front.flags & traffic_car_jammed) car.flags |= traffic_car_jammed;
  const float d2 = gap_behind2(slot);
  if (d2 > near2) {
    car.driver_state = 1;
    return;
  }
  const bool jammed = (car.flags & traffic_car_jammed) != 0;
  if (jammed && d2 > jam_gap2) {
    car.target_speed = 1000.0f;
    control_speed(slot);
    return;
  }
  const bool may_overtake = static_cast<int32_t>(car.lane) != 1 && lanes_of(car) >= 2;
  const float f = std::max(car.speed * 0.00066666666f, 0.3f);
  if (front.speed < 100.0f && d2 > f * near2) {
    car.target_speed = 1200.0f;
    control_speed(slot);
    if (may_overtake) {
      overtake(slot);
      car.driver_state = 1;
    }
    return;
  }
  if (d2 > keep_target2) {
    car.target_speed = front.target_speed;
    control_speed(slot);
    return;
  }
  car.target_speed = std::max(0.8f * front.speed, 0.0f);
  control_speed(slot);
  if (d2 < stand2) car.target_speed = car.speed = 0.0f;
  const auto now = static_cast<int32_t>(world_time);
  if (front.speed < 10.0f) car.follow_time = now;
  if (now - car.follow_time > 5 && may_overtake) {
    overtake(slot);
    car.driver_state = 1;
    car.follow_time = now;
  }
}

void traffic_core_t::drive_approaching(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.next_semaphore == car.held_semaphore || car.next_semaphore < 0) {
    car.driver_state = 1;
    cruise(slot);
    return;
  }
  far_release(slot);
  const int32_t light = world_->semaphore_light(car.next_semaphore);
  vec_t stop;
  const int32_t holder = world_->get_semaphore(car.next_semaphore, stop);
  const float d2 = car.next_semaphore_distance = distance2(stop, car.position);
  const auto take = [&] {
    car.wait_time = reserve_next(slot);
    car.driver_state = car.wait_time > 0.0f ? 5 : 1;
  };
  if (holder == semaphore_free_holder && light == semaphore_go_light && car.ahead < 0) {
    if (car.held_semaphore < 0) {
      if (d2 < near2)
        take();
      else
        cruise(slot);
    } else if (!(d2 < car.held_semaphore_distance)) {
      car.target_speed = 1000.0f;
      control_speed(slot);
    } else {
      release_held(slot);
      take();
    }
    return;
  }
  if (d2 > near2 || car.ahead >= 0) {
    cruise(slot);
    car.driver_state = 1;
    return;
  }
  if (holder == semaphore_free_holder) {
    car.flags |= traffic_car_jammed;
    const float stop2 = slot == 0 ? stop_point_driver2 : stop_point2;
    car.target_speed = stop_target(stop_gap2(car, stop, stop2), stop2, 1000.0f);
  } else if (holder >= 0 && holder < traffic_slots && holder != slot) {
    const traffic_car_t& other = cars[holder];
    const bool gap = distance2(other.position, car.position) > holder_gap2;
    car.target_speed = gap && !(car.curve_flags & flag_join) ? other.target_speed : 0.0f;
  } else {
    car.target_speed = 0.0f;  // a holder that is no car: wait for it to clear
  }
  control_speed(slot);
}

void traffic_core_t::drive_blocked(int32_t slot) {
  traffic_car_t& car = cars[slot];
  if (car.lane_change) {
    car.driver_state = 1;
    return;
  }
  if (check_obstacles(slot)) {
    car.wait_time = 0.5f * world_->random();
    car.driver_state = 6;
    return;
  }
  if (obstacle_distance > obstacle_near2) {
    // The car follows the rig as far as the rig moves on its way: one turning across the lane or
    // coming towards it is waited for (followed at the rig's own speed, the car crept on into a
    // trailer swinging across its lane).
    const float along = player_speed_along(car);
    const float follow = std::max(along - 100.0f, 0.0f);
    if (car.speed > along) car.speed = follow;
    car.target_speed = follow;
  } else {
    car.speed = car.target_speed = 0.0f;
  }
  control_speed(slot);
  const float t = horn_timer, p = car.horn_phase;
  if ((p < t && t < p + 0.5f) || (p + 0.7f < t && t < p + 1.2f)) {
    if (!night) car.lights = true;
    car.horn_phase = world_->random();
    if (!car.honked && world_->play_horn(slot, car.type % 4 + 1)) car.honked = true;
  }
}

void traffic_core_t::drive_stop_wait(int32_t slot) {
  traffic_car_t& car = cars[slot];
  car.lights = false;
  car.wait_time -= step_time;
  if (car.wait_time < 0.0f) {
    car.driver_state = 1;
    car.flags &= static_cast<uint8_t>(~traffic_car_jammed);
    car.lights = night;
    return;
  }
  car.flags |= traffic_car_jammed;
  vec_t stop;
  world_->get_semaphore(car.next_semaphore, stop);
  car.target_speed = stop_target(stop_gap2(car, stop, stop_point2), stop_point2,
                                 static_cast<float>(car.cruise_speed) + traffic_cruise_margin);
  control_speed(slot);
}

bool traffic_core_t::prepare_lane_change(int32_t slot) {
  traffic_car_t& car = cars[slot];
  car.speed = std::max(car.speed, 1000.0f);
  const float look = std::max(2.0f * car.speed, 1000.0f);
  return (look + car.distance) * car.rate <= 1.0f;
}

void traffic_core_t::enter_lane(int32_t slot, int32_t lane) {
  traffic_car_t& car = cars[slot];
  release_held(slot);
  move_to_lane(slot, lane);
  car.lane = static_cast<float>(lane);  // the list the car is now in
  world_->start_lane_change(car, static_cast<float>(lane));
  car.next_semaphore = world_->find_next_semaphore(car);
}

void traffic_core_t::overtake(int32_t slot) {
  if (slot < 0 || slot >= traffic_slots) return;
  traffic_car_t& car = cars[slot];
  if (!prepare_lane_change(slot)) return;
  const auto lane = static_cast<int32_t>(car.lane);
  if (lane >= 2) {
    if (!is_lane_free(slot, lane - 1)) return;
    enter_lane(slot, lane - 1);
  }
  car.speed = std::max(car.speed, 1.3f * player_speed);
  car.lane_change_stamp = static_cast<float>(world_time);
}

void traffic_core_t::change_lane(int32_t slot, int32_t delta) {
  if (slot < 0 || slot >= traffic_slots) return;
  traffic_car_t& car = cars[slot];
  if (!prepare_lane_change(slot)) return;
  const int32_t lane = static_cast<int32_t>(car.lane) + delta;
  const int32_t last = std::min(lanes_of(car), max_lane);
  if (lane < 1 || lane > last) {
    logger.message("car %d has no lane %d (lanes 1 to %d)", slot, lane, last);
  } else if (is_lane_free(slot, lane)) {
    enter_lane(slot, lane);
  }
  car.speed = std::max(car.speed, 1.3f * player_speed);
  car.lane_change_stamp = static_cast<float>(world_time);
}

bool traffic_core_t::is_lane_free(int32_t slot, int32_t lane) {
  const traffic_car_t& car = cars[slot];
  if (world_->edge_kind(car.edge) > 1) return false;
  if (distance2(player_points[0], car.position) < lane_player2) return false;
  if (car.road_index < 0 || car.road_index >= road_count || lane < 0 || lane >= traffic_lanes)
    return false;
  const traffic_road_t& r = roads[car.road_index];
  float before = -1.0f;
  int32_t steps = 0;
  for (int32_t c = r.heads[car.forward ? 1 : 0][lane]; c >= 0 && ++steps <= traffic_slots;
       c = cars[c].behind) {
    const float d2 = distance2(cars[c].position, car.position);
    if (d2 < lane_clear2) return false;
    if (before >= 0.0f && d2 > before) return true;
    before = d2;
  }
  return true;
}
