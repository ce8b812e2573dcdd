// car_phys_e: construction and life, the accessory records, the chassis points, the trailer links,
// teleports, landing and the per-frame handler.
#include "vehicles/car_phys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/bridge.h"
#include "frame/collide_cb.h"
#include "frame/services/car_smoke.h"
#include "frame/world_proc.h"
#include "road/game_ctrl/game_ctrl.h"
#include "vehicles/neighbour_call.h"

namespace {
constexpr eng::log_t logger{"car_phys_e"};

// Wheel turns per centimetre rolled: one turn is 345.4 cm.
constexpr float turns_per_cm = 0.0028951939f;
// Linear or angular velocities faster than this (squared) are cut down to velocity_cut.
constexpr float velocity_limit_sq = 2.5e11f;
constexpr float velocity_cut = 1e5f;
// Above this speed (m/s) a wheel off the road surface jitters by up to wheel_jitter cm.
constexpr float jitter_speed = 5.0f;
constexpr float wheel_jitter = 6.0f;
// Landing: the sweep from above the body to below it, and the height kept over the ground.
constexpr float drop_above = 150.0f;
constexpr float drop_below = 3000.0f;
constexpr float drop_ahead = 100.0f;  // mode 3 starts this far along the vehicle's z axis
constexpr float drop_clearance = 80.0f;
constexpr float drop_step = 5.0f;

// The wheel damage directions that impacts reach: front left, front right, rear left, rear right.
constexpr vec_t wheel_directions[4] = {
    {-1.0f, 0.0f, -0.5f}, {1.0f, 0.0f, -0.5f}, {-1.0f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.5f}};

// Chassis measures of a base.
constexpr float base_ride_extra = 62.0f;
constexpr float shadow_extra_width = 110.0f;
constexpr float shadow_extra_length = 170.0f;
constexpr float box_width_factor = 1.5f;
constexpr float base_box_height = 100.0f;
constexpr float base_box_length = 500.0f;
constexpr float chassis_guess_factor = 1.2f;
constexpr float chassis_guess_front = 130.0f;

void move_smoke(c_item_t* item, const vec_t& position) {
  call_neighbour<car_smoke_services_t>(item,
                                       [&](car_smoke_services_t& s) { s.set_position(position); });
}

// A vector of length `length` along v.
void cut_to(vec_t& v, float length) {
  const float l = std::sqrt(vec_len_sq(v));
  if (l > 0.0f) v *= length / l;
}

}  // namespace

car_light_t::~car_light_t() {
  if (shader) eng::ci_dec_refs(shader);
}

void car_light_t::set_count(int32_t flares) {
  count = flares > 0 ? flares : 0;
  const auto size = static_cast<size_t>(count);
  offsets.assign(size, vec_t{});
  directions.assign(size, vec_t{});
  has_direction.assign(size, 0);
}

car_model_record_t::~car_model_record_t() {
  if (model) eng::qsm_free(model);
  delete light;
}

car_phys_e::car_phys_e() {
  phys_listener_t::flags = phys_listener_t::flag_pre_step | phys_listener_t::flag_add_forces;
  entity_t::flags |= entity_mark_vehicle;
  // Its pre-draw lays the shadow and the headlights' pool of light under and ahead of it.
  draw_flags |= entity_pre_draw;
  for (int i = 0; i < 4; ++i) wheel_damage[i].direction = wheel_directions[i];
  filter.clear(1);
  // Rays and sweeps of the vehicle pass through the entities marked 2 (vehicles), 128 and 256.
  for (uint32_t mask : {entity_mark_vehicle, 0x80u, 0x100u}) filter.add_ignore_rule(mask, 0, false);
}

// A vehicle destroyed without its level 0 still leaves the physics and frees its models.
car_phys_e::~car_phys_e() {
  release_accessories();
  unfile_geometry();
  if (trailer_candidate) eng::ci_dec_refs(trailer_candidate);
  trailer_candidate = nullptr;
}

world_proc_t* car_phys_e::world() const { return dynamic_cast<world_proc_t*>(process); }

game_bridge_t* car_phys_e::bridge() const { return bridge_of(this); }

physproc_t* car_phys_e::physics() const {
  world_proc_t* w = world();
  return w ? &w->physics : nullptr;
}

body_state_t* car_phys_e::motion() const { return body ? body->current : nullptr; }

vec_t car_phys_e::to_world(const vec_t& point) const {
  return geometry ? geometry->point_to_world(point) : point;
}

vec_t car_phys_e::to_world_vector(const vec_t& v) const {
  return geometry ? mult_normal_matrix(geometry->state.rotation, v) : v;
}

qsm_t* car_phys_e::cabin_model() const {
  if (cabin_record < 0 || cabin_record >= car_model_max || !models[cabin_record]) return nullptr;
  return models[cabin_record]->model;
}

const level_list_t* car_phys_e::get_init_list() {
  static const level_list_t zero{0, phys_actor_e::get_init_list()};
  return &zero;
}

const level_list_t* car_phys_e::get_destroy_list() {
  static const level_list_t zero{0, phys_actor_e::get_destroy_list()};
  return &zero;
}

int car_phys_e::init(int level) {
  const int result = phys_actor_e::init(level);
  if (result != 0 || level != 0) return result;
  if (game_bridge_t* b = bridge()) {
    traffic = b->traffic;
    environment = b->environment;
  }
  grip = 1.0f;
  return 0;
}

void car_phys_e::destroy(int level) {
  if (level == 0) {
    release_accessories();
    unfile_geometry();
    // The offered trailer is let go with the vehicle.
    if (trailer_candidate) eng::ci_dec_refs(trailer_candidate);
    trailer_candidate = nullptr;
  }
  phys_actor_e::destroy(level);
}

void car_phys_e::file_geometry() {
  physproc_t* p = physics();
  if (filed_ || !geometry || !p) return;
  filed_ = phys_insert_geom(p, geometry);
}

void car_phys_e::unfile_geometry() {
  physproc_t* p = physics();
  if (!filed_ || !geometry || !p) return;
  phys_remove_geom(p, geometry);
  filed_ = false;
}

void car_phys_e::mem_move(ptrdiff_t delta) {
  phys_entity_e::mem_move(delta);
  for (cd_geo_box_t* box : boxes)
    if (box) box->owner = &owner;
}

void car_phys_e::release_accessories() {
  for (car_model_record_t*& record : models) {
    delete record;
    record = nullptr;
  }
  model_count = 0;
  cabin_record = -1;
  pipes_record = -1;
  has_pipes = false;
  for (qsm_t** model : {&front_wheel_model, &rear_wheel_model, &interior_model}) {
    if (*model) eng::qsm_free(*model);
    *model = nullptr;
  }
  wheels_locked = false;
}

void car_phys_e::set_base_points(const car_base_points_t& base) {
  std::memcpy(wheel_points, base.wheels, sizeof wheel_points);
  front_wheel_count = 2;
  rear_wheel_count = base.rear_wheel_count < 0                    ? 0
                     : base.rear_wheel_count > car_rear_wheel_max ? car_rear_wheel_max
                                                                  : base.rear_wheel_count;
  const vec_t* w = wheel_points;
  const vec_t& last_rear = w[rear_wheel_count + 1];
  ride_height = base.wheel_size + w[0].y + base_ride_extra;
  shadow_width = vec_dist(w[0], w[1]) + shadow_extra_width;
  shadow_length = vec_dist(w[0], last_rear) + shadow_extra_length;
  box_width = (w[1].x - w[0].x) * box_width_factor;
  box_height = base_box_height;
  box_length = base_box_length;
  rear_axle_z = w[rear_wheel_count].z;
  if (base.has_box_corners) {
    const vec_t& bb0 = base.box_corner[0];
    const vec_t& bb1 = base.box_corner[1];
    chassis_corner[0] = bb0;
    chassis_corner[1] = bb1;
    chassis_length = std::fabs(bb0.z) + std::fabs(bb1.z);
    chassis_width = std::fabs(bb0.x) + std::fabs(bb1.x);
    chassis_centre = {0.0f, 0.0f, std::fabs(bb1.z) - chassis_length * 0.5f};
  } else {
    // Without the chassis bones the box spans the wheels and is as wide as the collision box.
    chassis_corner[0] = chassis_corner[1] = {};
    chassis_length = chassis_guess_factor * (last_rear.z - w[1].z);
    chassis_width = std::fabs(box_width);
    chassis_centre = {0.0f, 0.0f, chassis_guess_front - chassis_length * 0.5f};
  }
  // Ray starts: K0, K1 the front axle (wheels 1, 0), K2, K3 the wheels 4, 5, and K4, K5 the first
  // rear axle (wheels 2, 3), all at the bottom of the collision box.
  static constexpr int ray_wheels[car_contact_point_count] = {1, 0, 4, 5, 2, 3};
  const float bottom = -box_height * 0.5f;
  for (int i = 0; i < car_contact_point_count; ++i)
    contact_points[i] = {w[ray_wheels[i]].x, bottom, w[ray_wheels[i]].z};
  axle_mid[0] = (contact_points[0] + contact_points[1]) * 0.5f;
  axle_mid[1] = (contact_points[2] + contact_points[3]) * 0.5f;
}

void car_phys_e::set_mass(float value) {
  mass = value;
  // The body keeps its box: the inertia grows and shrinks with the mass (a load turns as hard
  // to turn as it is to push).
  if (body) body->set_box_mass(inertia_box, value);
}

void car_phys_e::set_trailer_candidate(c_item_t* trailer_item) {
  if (trailer) return;
  if (trailer_item) eng::ci_inc_refs(trailer_item);
  if (trailer_candidate) eng::ci_dec_refs(trailer_candidate);
  trailer_candidate = trailer_item;
}

void car_phys_e::trailer_removing(c_item_t* trailer_item) {
  if (!trailer_item && !trailer_candidate) {
    logger.message("removing NULL void car_phys_e::trailer_removing(c_item_t *p)");
    return;
  }
  if (!trailer_item || trailer_item != trailer_candidate) return;
  eng::ci_dec_refs(trailer_candidate);
  trailer_candidate = nullptr;
}

void car_phys_e::get_hitch_point(vec_t&) {}

void car_phys_e::get_front_point(vec_t& out) const {
  const vec_t mid = (wheel_points[0] + wheel_points[1]) * 0.5f;
  out = to_world({mid.x, 0.0f, mid.z});
}

void car_phys_e::set_pose(const vec_t& position, const quat_t& orientation) {
  if (!body) return;
  body->set_orientation(orientation);
  body->set_position(position);
  last_position = position;
  if (physproc_t* p = physics(); p && filed_) phys_update_geom(p, geometry);
}

void car_phys_e::move_to_start() {
  game_bridge_t* b = bridge();
  vec_t position{};
  quat_t orientation = quat_t::identity();
  const bool found = call_neighbour<base_ctrl_e>(
      b ? b->base_ctrl : nullptr,
      [&](base_ctrl_e& ctrl) { ctrl.get_start_pose(position, orientation); });
  if (!found) return;
  set_pose(position, orientation);
  drop_to_ground(0);
}

bool car_phys_e::drop_to_ground(int32_t mode) {
  physproc_t* p = physics();
  body_state_t* s = motion();
  if (!p || !s || !geometry) return true;
  vec_t start = s->position + vec_t{0.0f, drop_above, 0.0f};
  if (mode == 3) start += to_world_vector({0.0f, 0.0f, drop_ahead});
  const phys_pose_t from{start, s->orientation};
  const phys_pose_t to{s->position - vec_t{0.0f, drop_below, 0.0f}, s->orientation};
  const phys_collide_cb_t skip_signs{collide_cb_skip_marked, &filter};
  phys_pose_t reached{};
  const cd_hit_t* hit =
      phys_move_test(p, from, to, geometry, drop_step, drop_step, &skip_signs, &reached);
  if (!hit) return true;
  const int32_t code = hit->geo ? hit->geo->owner_code() : owner_code_default;
  if (code == owner_code_vehicle || (code == owner_code_player && mode == 0)) return false;
  body->set_orientation(reached.orientation);
  body->set_position(reached.position + vec_t{0.0f, drop_clearance, 0.0f});
  if (filed_) phys_update_geom(p, geometry);
  return true;
}

void car_phys_e::apply_dent(int record) {
  if (record < 0 || record >= car_deform_max) return;
  const car_deform_t& d = deform[record];
  qsm_t* cabin = cabin_model();
  // Bone -1 is no bone; bone 0 is the cabin's first bone and dents like any other.
  if (!cabin || d.bone < 0) return;
  const vec_t offset = d.direction * (-d.amount * 50.0f);
  eng::qsm_bone_set_ext_pos(cabin, &offset, d.bone);
}

void car_phys_e::handler() {
  vehicle_e::handler();
  const float dt = frame_time();
  body_state_t* s = motion();
  if (s) {
    const vec_t z_axis = to_world_vector({0.0f, 0.0f, 1.0f});
    const float turn = vec_dot(s->position - last_position, z_axis) * turns_per_cm;
    wheel_angle = std::fmod(wheel_angle - turn * 360.0f, 360.0f);
    // A teleport within one frame would wrap the 16-bit speed; it is cut at its largest value.
    const float rpm = std::fabs(turn / std::max(dt, 0.00001f) * 60.0f);
    wheel_speed = static_cast<uint16_t>(std::min(rpm, 65535.0f));
    last_position = s->position;
  }
  time_since_impact += dt;

  if (has_pipes && pipes_record >= 0 && pipes_record < car_model_max && models[pipes_record]) {
    const vec_t offset = models[pipes_record]->offset;
    for (int i = 0; i < 2; ++i)
      move_smoke(smoke[car_smoke_exhaust + i], to_world(pipe_points[i] + offset));
  }
  if (white_smoke) {
    move_smoke(smoke[car_smoke_white], to_world(wheel_points[2]));
    move_smoke(smoke[car_smoke_white + 1], to_world(wheel_points[2 + rear_wheel_count / 2]));
  }

  if (s) {
    if (vec_len_sq(s->angular_velocity) > velocity_limit_sq)
      cut_to(s->angular_velocity, velocity_cut);
    if (vec_len_sq(s->linear_velocity) > velocity_limit_sq)
      cut_to(s->linear_velocity, velocity_cut);
  }

  if (speed_ms > jitter_speed) {
    if (ground_material[2] != car_material_road && ground_material[3] != car_material_road)
      for (int i = 0; i < rear_wheel_count; ++i) rear_heights[i] += eng::sys_rand() * wheel_jitter;
    if (ground_material[0] != car_material_road && ground_material[1] != car_material_road)
      for (float& h : front_heights) h += eng::sys_rand() * wheel_jitter;
  }
}
