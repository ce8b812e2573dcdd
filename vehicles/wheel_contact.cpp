// car_phys_e: the ground model. add_forces (each derivative evaluation) casts the wheel rays,
// holds the body on its springs and follows the road item under it; pre_step (before the body is
// integrated) damps, steers, brakes and grips, and pulls the body down.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/collide_cb.h"
#include "frame/services/economy.h"
#include "frame/services/environment.h"
#include "road/game_ctrl/game_ctrl.h"
#include "road/road.h"
#include "vehicles/car_phys.h"
#include "vehicles/neighbour_call.h"

namespace {

// Ground the wheels do not see.
constexpr uint16_t ray_exclusions[3] = {1, 2, 5};
constexpr int ray_exclusion_count = 3;

constexpr int32_t surface_slippery = 1;
constexpr float slippery_grip = 0.6f;

// Steering impulse limits (per second of dt) and the player's reverse factor.
constexpr float steer_limit = 6e8f;
constexpr float player_steer_limit = 2e6f;
constexpr float player_reverse_steer = 10.0f;
constexpr float player_steer_lift = 0.3f;  // of the box height above the front force corner
constexpr float reverse_steer_share = 0.75f;
constexpr float full_lock = 30.0f;  // degrees: the player's push lies at the corner from here on
// The player's tyre forces (the steering limit and the side grip) are those of the empty truck's
// mass; a load on the truck presses its tyres down as hard as it weighs.
constexpr float empty_truck_mass = 3000.0f;

// Brakes and side grip.
constexpr float gravity = 981.0f;
constexpr float brake_pressure_min = 1.0f;
constexpr float side_grip_rate = 1200.0f;
constexpr float player_side_grip = 10.0f;
constexpr float side_grip = 100.0f;

// Angular damping: exponents per second of dt, and the speeds that choose the factors (cm/s).
constexpr float damping_rate = 800.0f;
constexpr float damping_fast = 200.0f;
constexpr float damping_turning = 70.0f;
constexpr float trailer_grip_loose = 0.9f;

// Standing still.
constexpr float standstill_speed = 0.5f;
constexpr float standstill_throttle = 0.1f;

// v turned about the vehicle's up axis by `degrees` (positive turns the forward axis to the left).
vec_t turn_about_up(const vec_t& v, float degrees) {
  const float a = degrees * 0.017453292f;
  const float c = std::cos(a), s = std::sin(a);
  return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// The wheels' rays: ground is what the vehicle's filter blocks on, less the bodies of vehicles. A
// wheel ray starts 3 m above its contact point, over the roof of any car; taking a wreck's box
// for ground, a wheel that reached over it stood on its roof, lifted the truck and pushed its body
// half a metre into the wreck. A vehicle's body stops the truck by its contacts, as a wall does.
int wheel_ground_cb(void* filter, cd_geo_t* a, cd_geo_t* b) {
  if (b && b->owner && owner_code_is_vehicle(b->owner->code)) return 0;
  return collide_cb_by_filter(filter, a, b);
}

// Moves x towards 0 by step (not below 0) without crossing it.
float towards_zero(float x, float step) {
  if (step <= 0.0f) return x;
  if (x > 0.0f) return std::max(x - step, 0.0f);
  if (x < 0.0f) return std::min(x + step, 0.0f);
  return x;
}

float damp(float base, float t) { return std::pow(base, t); }

// Whether `move` added to `at` leaves every coordinate as it is: each part of the move is less
// than half the spacing of the floats around that coordinate.
bool rounded_away(const vec_t& at, const vec_t& move) {
  const float coords[3] = {at.x, at.y, at.z};
  const float parts[3] = {move.x, move.y, move.z};
  for (int i = 0; i < 3; ++i) {
    const float a = std::fabs(coords[i]);
    const float spacing = std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
    if (std::fabs(parts[i]) >= 0.5f * spacing) return false;
  }
  return true;
}

}  // namespace

void car_phys_e::add_forces() {
  physproc_t* p = physics();
  if (!body || !geometry || !p) return;
  const phys_collide_cb_t by_filter{wheel_ground_cb, &filter};
  const vec_t above{0.0f, ray_above, 0.0f}, below{0.0f, ray_below, 0.0f};

  // One ray below a contact point: the ground depth (0..100), or 100 without ground.
  struct ground_t {
    bool hit;
    float length;
    const cd_hit_t* record;
  };
  const auto cast = [&](int k) {
    const vec_t start = to_world(contact_points[k] + above);
    const vec_t end = to_world(contact_points[k] - below);
    const cd_hit_t* hit =
        phys_trace_ray(p, start, end, &by_filter, ray_exclusions, ray_exclusion_count, 0);
    if (!hit) return ground_t{false, ray_free_length, nullptr};
    const float length = std::max(vec_dist(hit->point, start) - ray_above, 0.0f);
    return ground_t{true, length, hit};
  };

  wheels_on_ground = 0;
  last_hit_geo = nullptr;
  for (int i = 0; i < car_ray_count; ++i) {
    ray_lengths[i] = ray_free_length;
    ray_contact[i] = false;
    const ground_t g = cast(i);
    if (!g.hit) continue;
    cd_primitive_t pri{};
    pri.id = g.record->hit_id;
    pri.flags = cd_pri_plane | cd_pri_material;
    if (g.record->geo) g.record->geo->get_primitive(&pri, true);
    ground_material[i] = (pri.flags & cd_pri_material) && pri.material > 0 ? pri.material : 0;
    if (pri.flags & cd_pri_plane) ground_plane[i] = pri.plane;
    ray_lengths[i] = g.length;
    ++wheels_on_ground;
    ray_contact[i] = true;
    last_hit_id = g.record->hit_id;
    last_hit_geo = g.record->geo;
  }

  const vec_t ahead = to_world_vector({0.0f, 0.0f, -1.0f});
  if (is_trailer) {
    // A trailer's wheels do not steer: they head where it heads, not where it first stood.
    forward_axis = ahead;
    wheel_heading = ahead;
  } else if (ray_contact[0] || ray_contact[1]) {
    forward_axis = ahead;
    wheel_heading = to_world_vector(turn_about_up({0.0f, 0.0f, -1.0f}, steering));
  }
  if (!is_trailer)
    for (int i = 0; i < 2; ++i) extra_ray_lengths[i] = cast(car_ray_count + i).length;
  copy_wheel_heights();

  // A broken corner wheel: the vehicle lies on its body, its wheels locked.
  for (int i = 0; i < 4; ++i) {
    if (wheel_damage[i].damage >= 1.0f) {
      wheels_locked = true;
      return;
    }
  }

  bool lifted = false;
  for (int i = 0; i < car_ray_count; ++i) {
    if (!ray_contact[i]) continue;
    const float up = (1.0f - 0.01f * ray_lengths[i]) * spring_force * mass;
    body->add_force_at_point({0.0f, up, 0.0f}, geometry, force_corners[i], geometry);
    if (!lifted && ray_lengths[i] < lift_below) {
      lifted = true;
      body->move_delta += vec_t{0.0f, lift_below, 0.0f};
    }
  }
  if (wheels_on_ground > 0) update_road_item();
}

void car_phys_e::copy_wheel_heights() {
  front_heights[0] = ray_lengths[1];
  front_heights[1] = ray_lengths[0];
  for (int j = 0; j < car_rear_wheel_max; ++j) {
    const float pair_ray = ray_lengths[2 + (j & 1)];
    rear_heights[j] = !is_trailer && j < 2 ? extra_ray_lengths[j] : pair_ray;
  }
}

void car_phys_e::update_road_item() {
  game_bridge_t* b = bridge();
  if (!b) return;
  int32_t dock_edge = -1;
  call_neighbour<game_ctrl_e>(b->base_ctrl, [&](game_ctrl_e& ctrl) {
    // Only a hit on the road network names a road item; other ground is no road.
    int32_t key = -1;
    if (last_hit_geo && last_hit_geo == ctrl.get_road_geo())
      key = ctrl.get_geo_owner(static_cast<int32_t>(last_hit_id));
    if (key < 0 || static_cast<uint32_t>(key) >= road_key_free_item) key = -1;
    if (key != road_item) {
      road_item = key;
      const int32_t surface = ctrl.get_surface_class(key);
      if (surface != -1) {
        grip = surface == surface_slippery ? slippery_grip : 1.0f;
        call_neighbour<environment_vehicle_services_t>(
            environment, [&](environment_vehicle_services_t& env) {
              env.set_climate(static_cast<uint8_t>(surface));
            });
      }
    }
    // The shipper field belongs to forks; a fork with a loading dock names its trader there.
    if (key >= 0 && key < ctrl.map.edges.count) {
      const map_edge_t& edge = ctrl.map.edges[key];
      if (edge.kind == map_edge_fork && edge.fields[map_field_shipper] != -1) dock_edge = key;
    }
  });
  // The loading-dock edge is the player's: only the player's truck reports it.
  if (!player) return;
  call_neighbour<economy_vehicle_services_t>(
      b->economy, [&](economy_vehicle_services_t& e) { e.set_player_edge(dock_edge); });
}

void car_phys_e::pre_step() {
  body_state_t* s = motion();
  physproc_t* p = physics();
  if (!body || !s || !geometry) return;
  // The length of the physics piece being stepped: a frame of several pieces applies its damping,
  // braking and grip once per piece, each for its own time.
  const float dt = p ? p->last_dt() : frame_time();
  const float h = box_height;

  // A body that went into the last piece with speed but did not move at all was held by its
  // contacts from the start of every sweep (wedged on an edge): what the blocked move left in its
  // velocities is no motion, and would only grow with gravity and the drive until it pops out.
  // One that moved only a little of the way its velocity asked for (set down inside another body,
  // sliding out sideways while gravity pulls it into it) keeps only the speed it moved with along
  // that way; else that speed grows as well, and the body is thrown when it comes free. Only when
  // that held it in the piece before as well: a move that runs into another body stops at the
  // touch, however early in the piece it comes, and the contact's impulse is the whole answer to a
  // first touch (cut to what it moved at once, a truck glancing off a standing lorry at 50 km/h
  // stood within two frames, about 300 m/s2, and one that ran into a car at 40 km/h kept 12% of
  // its speed).
  // Far from the origin the position moves in steps of its float resolution (half a centimetre
  // 42 km out): a move shorter than half a step in every axis is rounded away, and a body setting
  // off from a standstill there stands on the same spot for its first pieces, held by nothing.
  const uint32_t step = p ? p->step_count() : 0;
  const float piece_speed = vec_len(piece_velocity);
  if (p && step == piece_step + 1 && piece_speed > blocked_speed &&
      !rounded_away(piece_position, piece_velocity * piece_dt)) {
    if (s->position == piece_position) {
      s->linear_velocity = {0.0f, 0.0f, 0.0f};
      s->angular_velocity = {0.0f, 0.0f, 0.0f};
    } else if (piece_dt > 0.0f) {
      const float asked = piece_speed * piece_dt;
      const float moved = vec_dot(s->position - piece_position, piece_velocity) / piece_speed;
      const float along = vec_dot(s->linear_velocity, piece_velocity) / piece_speed;
      const bool held = moved < held_share * asked && along > 0.0f;
      const bool held_before = held_step != 0 && held_step + 1 == step;
      held_step = held ? step : 0;
      if (held && held_before) {
        // The part of the velocity along the held way shrinks to what the body made of it.
        const float kept = std::max(moved, 0.0f) / piece_dt;
        s->linear_velocity -= piece_velocity * (std::max(along - kept, 0.0f) / piece_speed);
      }
    }
  }

  if (wheels_on_ground > 0) {
    // Vertical damper, in the vehicle frame at the body's position.
    const float vy = mult_normal_matrix(s->inverse_rotation, s->linear_velocity).y;
    const float step = std::min(std::fabs(vy), damper_rate * dt);
    const float sign = vy <= 0.0f ? 1.0f : -1.0f;
    body->apply_impulse_at_point({0.0f, sign * step * mass, 0.0f}, geometry, {0.0f, 0.0f, 0.0f},
                                 geometry);

    // Steering impulse towards the wheel heading: J = min(|v| m dt, limit) along (heading - u).
    // It is taken apart along the body's up axis. The part across the ground turns the vehicle's
    // travel and acts at the front; the part along the up axis, which only damps the body's
    // bouncing on its springs, acts at the body's centre. Taken whole at the front, the bouncing
    // of a vehicle standing still (-u pointing up or down, the heading ahead) drove it on along
    // its heading and pitched it about its front: a truck left alone crept on for ever and the
    // dock's trailers tipped onto their noses as they settled.
    const vec_t up = mult_normal_matrix(s->rotation, {0.0f, 1.0f, 0.0f});
    const vec_t v = s->linear_velocity;
    const float speed = vec_len(v);
    if (speed > 0.0f) {
      float limit = steer_limit * dt;
      if (player)
        limit = player_steer_limit * dt * (gear == 0 ? player_reverse_steer : 1.0f) *
                std::max(mass / empty_truck_mass, 1.0f);
      const bool ahead = vec_dot(v, forward_axis) > 0.0f;
      const float share = ahead ? 1.0f : reverse_steer_share;
      // The bouncing: -J u along the up axis, at the centre.
      const float bounce = vec_dot(v, up);
      body->apply_impulse_at_point(
          up * (-bounce / speed * std::min(speed * mass * dt, limit) * share), nullptr,
          {0.0f, 0.0f, 0.0f}, geometry);
      // The travel over the ground: its own direction, at the front.
      const vec_t travel = v - up * bounce;
      const float ground_speed = vec_len(travel);
      if (ground_speed > 0.0f) {
        const vec_t u = travel * (1.0f / ground_speed);
        const float j = std::min(ground_speed * mass * dt, limit);
        const vec_t front_mid =
            (force_corners[0] + force_corners[1]) * 0.5f + vec_t{0.0f, h * 0.5f, 0.0f};
        if (ahead) {
          vec_t at = front_mid;
          if (player) {
            // The front corner on the side the wheels point to, reached at full lock; with the
            // wheels straight the push lies on the centre line, or it pulls the truck aside.
            const vec_t corner = (steering < 0.0f ? force_corners[0] : force_corners[1]) +
                                 vec_t{0.0f, player_steer_lift * h, 0.0f};
            at = front_mid + (corner - front_mid) * std::min(std::fabs(steering) / full_lock, 1.0f);
          }
          const vec_t flat_heading = vec_normalise(wheel_heading - up * vec_dot(wheel_heading, up));
          body->apply_impulse_at_point((flat_heading - u) * j, nullptr, at, geometry);
        } else {
          const vec_t flat_heading = vec_normalise(wheel_heading - up * vec_dot(wheel_heading, up));
          body->apply_impulse_at_point((flat_heading * -1.0f - u) * (reverse_steer_share * j),
                                       nullptr, front_mid, geometry);
        }
      }
    }

    // Brakes in the front-wheel frame, side grip in the vehicle frame.
    vec_t local =
        turn_about_up(mult_normal_matrix(s->inverse_rotation, s->linear_velocity), -steering);
    if ((brake > 0.0f || hand_brake > 0.0f) && air_pressure > brake_pressure_min) {
      const float per_unit = gravity * brake_force * dt / mass * grip;
      const float b =
          local.z > 0.0f ? (parking_brake ? 1.0f : hand_brake * 0.5f + brake) : hand_brake + brake;
      local.z = towards_zero(local.z, b * per_unit);
    }
    if (wheels_locked) local.z = 0.0f;
    local = turn_about_up(local, steering);
    const int32_t material = ground_material[2];
    const float skid =
        material >= 0 && material < car_ground_material_count ? skid_factors[material] : 1.0f;
    const float k = player ? player_side_grip * std::max(mass / empty_truck_mass, 1.0f) : side_grip;
    local.x = towards_zero(local.x, skid * k * 100.0f / mass * grip * dt * side_grip_rate);
    s->linear_velocity = mult_normal_matrix(s->rotation, local);

    // Angular damping, body frame (x pitch, y yaw, z roll).
    const float t = damping_rate * dt;
    vec_t& w = s->angular_velocity;
    const bool coupled = trailer != nullptr;
    // A trailer's pitch is damped as on all its wheels while any of them touches the ground:
    // its body is long and light against the springs at its ends, and with the weaker damping
    // of a vehicle half in the air the see-saw of a towed trailer grew from piece to piece
    // until it lifted off both axles in turn and the hitch tore it away at walking pace.
    if (wheels_on_ground == car_ray_count) {
      w.x *= damp(coupled ? 0.985f : 0.991f, t);
    } else {
      w.x *= damp(is_trailer ? 0.991f : 0.995f, t);
      w.z *= damp(0.997f, t);
    }
    const float now = vec_len(s->linear_velocity);
    const bool yaw_loose = player || is_trailer;
    if (now > damping_fast) {
      w.z *= damp(0.995f, t);
      w.y *= damp(player || (is_trailer && grip < trailer_grip_loose) ? 0.995f : 0.993f, t);
    } else {
      w.z *= damp(0.994f, t);
      if (yaw_loose)
        w.y *= damp(now > damping_turning ? 0.995f : 0.993f, t);
      else
        w.y *= damp(0.997f, t);
    }
    if (coupled) {
      w.z *= damp(0.995f, t);
      w.y *= damp(0.996f, t);
    }
  }

  if (vec_len(s->linear_velocity) < standstill_speed && throttle < standstill_throttle)
    s->linear_velocity = {0.0f, 0.0f, 0.0f};
  // The piece moves the body by the velocity it has now.
  piece_step = step;
  piece_position = s->position;
  piece_velocity = s->linear_velocity;
  piece_dt = dt;

  if (is_trailer) {
    body->add_force({0.0f, -gravity * mass, 0.0f}, nullptr);
  } else {
    for (const vec_t& corner : force_corners)
      body->add_force_at_point({0.0f, -corner_gravity * mass, 0.0f}, nullptr, corner, geometry);
  }
}
