// car_trailor_e: the listener's step before each physics piece and the two towing steps. The
// trailer is not jointed to its truck: each piece it hands its rigid body the move and turn that
// put its hook back on the hitch (the body's pending displacement and rotation, applied by the
// move solver with collisions); the player's towing loses the trailer when that correction is too
// large for one piece.
#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "frame/services/traffic.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/trailer/car_trailor.h"

namespace {

constexpr float degrees_per_radian = 57.29578f;
constexpr float traffic_hitch_lift = 100.0f;
constexpr float min_piece = 0.0001f;

// The angle between two vectors in radians (0 when either has no length).
float angle_between(const vec_t& a, const vec_t& b) {
  const float la = vec_len(a), lb = vec_len(b);
  if (la <= 0.0f || lb <= 0.0f) return 0.0f;
  return std::acos(std::clamp(vec_dot(a, b) / (la * lb), -1.0f, 1.0f));
}

vec_t normalised_or_same(const vec_t& v) { return vec_len(v) > 0.0f ? vec_normalise(v) : v; }

}  // namespace

// The length of the physics piece being stepped: the timers of the towing grow by it, so that
// they count the same time whatever the frame time.
float car_trailor_e::piece_time() const {
  const physproc_t* p = physics();
  return p && p->last_dt() > 0.0f ? p->last_dt() : physics_piece;
}

void car_trailor_e::pre_step() {
  if (removed) return;
  if (life_timer < simulated_life || towing_truck || traffic_trailer) {
    car_phys_e::pre_step();
    life_timer += piece_time();
  } else if (body_state_t* s = motion()) {
    s->linear_velocity = {0.0f, 0.0f, 0.0f};
    s->angular_velocity = {0.0f, 0.0f, 0.0f};
  }
  if (towing_truck) {
    call_neighbour<car_phys_e>(towing_truck,
                               [&](car_phys_e& t) { light_flags = t.get_light_flags(); });
    follow_truck();
  }
  if (traffic_trailer) follow_traffic_truck();
}

vec_t car_trailor_e::align_to(const vec_t& hitch, float& out_yaw, vec_t& out_front) {
  body_state_t* s = motion();
  out_yaw = 0.0f;
  out_front = {};
  if (!s || !geometry || !body) return {};
  const vec_t t = s->position;
  const vec_t to_hitch = hitch - t;
  vec_t d = normalised_or_same(to_hitch);
  const vec_t c = to_hitch + d * hook_point.z;
  const vec_t front_mid = (wheel_points[0] + wheel_points[1]) * 0.5f;
  vec_t f = to_world(front_mid + vec_t{0.0f, box_height * 0.5f, 0.0f}) - t;

  // Compared in the trailer's own horizontal plane.
  vec_t dl = normalised_or_same(mult_normal_matrix(s->inverse_rotation, d));
  const vec_t fl = normalised_or_same(mult_normal_matrix(s->inverse_rotation, f));
  dl.y = fl.y;
  d = mult_normal_matrix(s->rotation, dl);
  f = mult_normal_matrix(s->rotation, fl);

  // The turn goes towards d: its side is where d lies from the front about the trailer's up
  // axis (the lateral axis of the wheels only says the same when wheel 0 is the right one).
  const vec_t up = mult_normal_matrix(s->rotation, {0.0f, 1.0f, 0.0f});
  const float side = vec_dot(vec_cross(f, d), up) > 0.0f ? 1.0f : -1.0f;
  const float yaw = angle_between(d, f) * degrees_per_radian * side;
  quat_t q;
  quat_set_axis_angle(q, up, yaw);
  body->add_rotation(q);
  body->move_delta += c;
  out_yaw = yaw;
  out_front = f;
  last_yaw = yaw;
  last_translation = c;
  return c;
}

void car_trailor_e::follow_truck() {
  vec_t hitch{}, truck_front{};
  bool found = false;
  call_neighbour<car_phys_e>(towing_truck, [&](car_phys_e& t) {
    found = true;
    t.get_hitch_point(hitch);
    t.get_front_point(truck_front);
  });
  if (!found) return;
  float yaw = 0.0f;
  vec_t front{};
  const vec_t c = align_to(hitch, yaw, front);
  const vec_t truck_direction = normalised_or_same(truck_front - hitch);
  const float articulation = angle_between(normalised_or_same(front), truck_direction);

  game_bridge_t* b = bridge();
  float truck_speed = loss_speed;
  if (b)
    call_neighbour<car_truck_e>(b->avatar, [&](car_truck_e& t) { truck_speed = t.get_speed(); });
  const float limit = truck_speed < standing_speed ? loss_speed_standing : loss_speed;
  // The correction of one physics piece is compared with what the piece allows.
  const float dt = std::max(piece_time(), min_piece);

  if (coupled_time > coupled_grace &&
      (std::fabs(yaw) > loss_yaw || articulation > loss_articulation || vec_len(c) > dt * limit)) {
    call_neighbour<car_player_e>(towing_truck, [](car_player_e& t) {
      t.show_message("@@ui_trailer_lost@@", true);
      t.show_trailer_lost();
    });
    detach();
    return;
  }
  coupled_time += piece_time();
}

void car_trailor_e::follow_traffic_truck() {
  game_bridge_t* b = bridge();
  if (!b) return;
  bool wrecked = true;
  vec_t position{};
  quat_t orientation = quat_t::identity();
  call_neighbour<traffic_vehicle_services_t>(b->traffic, [&](traffic_vehicle_services_t& t) {
    wrecked = t.is_car_wrecked(0);
    if (!wrecked) t.get_car_pose(0, position, orientation);
  });
  if (wrecked) return;
  float yaw = 0.0f;
  vec_t front{};
  align_to(position + vec_t{0.0f, traffic_hitch_lift, 0.0f}, yaw, front);
}
