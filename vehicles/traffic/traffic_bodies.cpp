// traffic_e: the bodies of the cars near the camera, their steps and the contacts that wreck them.
//
// Each slot keeps its box and body once made, the box resized to each later car's type; a car
// crossing the 60 m line only inserts or removes the box. The owner references live in the same
// heap block, so moving the entity never re-points them.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/bridge.h"
#include "frame/services/car_smoke.h"
#include "frame/services/economy.h"
#include "frame/world_proc.h"
#include "physics/physics.h"
#include "vehicles/contact_shape.h"
#include "vehicles/neighbour_call.h"
#include "vehicles/player/car_player.h"
#include "vehicles/traffic/traffic.h"

namespace {
constexpr eng::log_t logger{"traffic"};

constexpr float body_lift = 20.0f;  // cm of the box's floor above the car's path point
constexpr float body_mass = 700.0f;
constexpr int32_t body_stair_height = 25;
constexpr float body_step_length = 10.0f;
constexpr float linear_limit2 = 1e22f, linear_limit = 1e11f;
constexpr float angular_limit2 = 90000.0f, angular_limit = 100.0f;
constexpr float wreck_rest2 = 2500.0f;  // (50 cm/s)^2: a wreck sliding slower stops
constexpr float gravity = 981.00006f;
// A wreck sliding on the road: what its grip takes from its speed (cm/s^2, a friction of 0.7), and
// the vertical speed (cm/s) below which it counts as on the ground.
constexpr float wreck_grip = 0.7f * gravity;
constexpr float wreck_fall_speed = 100.0f;
constexpr float contact_reach = 2.0f;
constexpr int car_contact_max = 3;
constexpr float bounce = 1.5f;
constexpr float impulse_cap = 1e6f;
constexpr float car_impulse_floor = 10000.0f;
constexpr uint8_t offence_traffic_hit = 120;

// The state a body's operations work on between its steps.
body_state_t& live_state(rigid_body_t& body) {
  return (body.force_flags & rigid_body_t::force_next_valid) || !body.current ? body.next
                                                                              : *body.current;
}

vec_t clamp_length(const vec_t& v, float limit2, float limit) {
  const float l2 = vec_len_sq(v);
  return l2 > limit2 ? v * (limit / std::sqrt(l2)) : v;
}

}  // namespace

physproc_t* traffic_e::physics() const {
  auto* w = dynamic_cast<world_proc_t*>(process);
  return w ? &w->physics : nullptr;
}

traffic_e::body_slot_t* traffic_e::body_slot(int32_t slot) const {
  return bodies_ && slot >= 0 && slot < traffic_slots ? &bodies_[slot] : nullptr;
}

bool traffic_e::create_body(int32_t slot) {
  body_slot_t* b = body_slot(slot);
  if (!b || !core_ || core_->cars[slot].type >= type_count_) return false;
  traffic_car_t& car = core_->cars[slot];
  const ai_car_type_t& type = types_[car.type];
  vec_t size = type.box_size;
  axial_t placement;
  placement.identity();
  const bool driver_box = slot == 0 && driver_bb1_.x > driver_bb0_.x;
  if (driver_box) {
    size = {driver_bb1_.x - driver_bb0_.x, 190.0f, 0.7f * (driver_bb1_.z - driver_bb0_.z)};
    placement.translate({0.0f, 100.0f, -1.25f * driver_z_centre_});
  }
  if (!b->geo) {
    auto* geo = new (std::nothrow) cd_geo_box_t(size, driver_box ? &placement : nullptr, -1, -1);
    auto* body = geo ? new (std::nothrow) rigid_body_t : nullptr;
    if (!geo || !body) {
      logger.error("no memory for the body of car %d; it drives without one", slot);
      delete geo;
      return false;
    }
    geo->set_name("traffic car");
    body->stair_height = body_stair_height;
    body->step_length = body_step_length;
    b->owner = {item, slot, 0.0f};
    geo->owner = &b->owner;
    geo->owner_item = item;
    geo->listener_offset = listener_offset();
    body->attach_geom(geo);
    body->set_box_mass(size, body_mass);
    body->priority = 1;
    b->geo = geo;
    b->body = body;
  } else if (b->geo->size() != size) {
    // The slot's box was made for an earlier car of another type. Kept at that size, a lorry's box
    // on a car would reach below the road from the car's height and stick there for good, and a
    // car's box on a lorry would let the truck through most of it.
    b->geo->set_size(size, driver_box ? &placement : nullptr, -1, -1);
    b->body->set_box_mass(size, body_mass);
    b->geo->apply_rotation(live_state(*b->body).orientation);
  }
  if (!(car.flags & traffic_car_wreck)) {
    b->body->set_position(car.position + vec_t{0.0f, type.half_height + body_lift, 0.0f});
    b->body->set_orientation(car.rotation);
    b->geo->moved = 1;
  }
  if (!car.body_asleep) b->body->state_flags &= ~rigid_body_t::state_resting;
  if (physproc_t* p = physics()) {
    phys_insert_geom(p, b->geo);
    phys_update_geom(p, b->geo);
  }
  b->geo->set_orientation(live_state(*b->body).orientation);
  return true;
}

void traffic_e::release_body(int32_t slot) {
  body_slot_t* b = body_slot(slot);
  if (!b || !b->geo) return;
  if (physproc_t* p = physics()) phys_remove_geom(p, b->geo);
}

bool traffic_e::has_geometry(int32_t slot) {
  const body_slot_t* b = body_slot(slot);
  return b && b->geo;
}

void traffic_e::limit_body_velocity(int32_t slot) {
  body_slot_t* b = body_slot(slot);
  if (!b || !b->body) return;
  body_state_t& s = live_state(*b->body);
  s.linear_velocity = clamp_length(s.linear_velocity, linear_limit2, linear_limit);
  s.angular_velocity = clamp_length(s.angular_velocity, angular_limit2, angular_limit);
}

void traffic_e::drive_body(int32_t slot) {
  body_slot_t* b = body_slot(slot);
  if (!b || !b->body || !core_) return;
  const traffic_car_t& car = core_->cars[slot];
  const float lift = car.type < type_count_ ? types_[car.type].half_height : 0.0f;
  const vec_t target = car.position + vec_t{0.0f, lift + body_lift, 0.0f};
  b->body->move_delta = target - b->geo->position();
  b->body->rotation_delta = b->geo->orientation().get_delta(car.rotation);
}

void traffic_e::follow_body(int32_t slot) {
  body_slot_t* b = body_slot(slot);
  if (!b || !b->geo || !core_) return;
  traffic_car_t& car = core_->cars[slot];
  car.position = b->geo->position();
  car.rotation = b->geo->orientation();
  if (!(car.flags & traffic_car_body) || !b->body) return;
  const float dt = core_->step_time;
  body_state_t& s = live_state(*b->body);
  s.linear_velocity *= std::pow(0.996f, 200.0f * dt);
  s.angular_velocity *= std::pow(0.99f, 200.0f * dt);
  // A slow wreck stops sliding; its fall is left to gravity and the ground. Each step moves the
  // body by the velocity it starts with, so a wreck whose velocity was cut whole here before every
  // step never fell at all: it hung at the height it drove at, its floor 20 cm over the road.
  vec_t& v = s.linear_velocity;
  // On the ground (neither falling nor thrown up) it slides against the road's grip: without it a
  // wreck the truck nudged at walking pace slid on as on ice, and one it pushed went ahead of it
  // at the truck's own speed, a wall that gave way.
  const float flat = std::sqrt(v.x * v.x + v.z * v.z);
  if (std::fabs(v.y) < wreck_fall_speed && flat > 0.0f) {
    const float kept = std::max(flat - wreck_grip * dt, 0.0f) / flat;
    v.x *= kept;
    v.z *= kept;
  }
  if (v.x * v.x + v.z * v.z < wreck_rest2) v.x = v.z = 0.0f;
  if (!car.body_asleep) b->body->add_force({0.0f, b->body->mass * -gravity, 0.0f}, nullptr);
}

void traffic_e::wake_body(int32_t slot) {
  body_slot_t* b = body_slot(slot);
  if (!b || !b->body) return;
  b->body->state_flags &= ~rigid_body_t::state_resting;
  if (physproc_t* p = physics(); p && core_ && (core_->cars[slot].flags & traffic_car_body))
    phys_update_geom(p, b->geo);
}

void traffic_e::sleep_body(int32_t slot) {
  body_slot_t* b = body_slot(slot);
  if (b && b->body) b->body->state_flags |= rigid_body_t::state_resting;
}

void traffic_e::free_bodies() {
  if (!bodies_) return;
  for (int32_t slot = 0; slot < traffic_slots; ++slot) {
    body_slot_t& b = bodies_[slot];
    if (core_ && (core_->cars[slot].flags & traffic_car_body)) release_body(slot);
    if (b.body) b.body->attach_geom(nullptr);
    delete b.body;
    if (b.geo && --b.geo->ref_count <= 0) delete b.geo;
  }
  delete[] bodies_;
  bodies_ = nullptr;
}

int32_t traffic_e::car_slot_of(const cd_geo_t* geo) const {
  if (!geo || !geo->owner || geo->owner->item != item) return -1;
  const int32_t code = geo->owner->code;
  return code >= 0 && code < traffic_slots ? code : -1;
}

void traffic_e::on_contact(const cd_hit_t* hit, int mover) {
  if (!hit || !core_) return;
  if (!mover) {
    contact_as_hit(*hit);
    return;
  }
  contact_as_mover(*hit);
}

void traffic_e::contact_as_hit(const cd_hit_t& hit) {
  const int32_t a_code = hit.mover ? hit.mover->owner_code() : owner_code_default;
  const int32_t b_code = hit.geo ? hit.geo->owner_code() : owner_code_default;
  const int32_t a = car_slot_of(hit.mover), b = car_slot_of(hit.geo);
  if (b == 0 && is_driver_trailer(hit.mover)) return;  // the rig's own trailer
  if (b >= 0) {
    if (b == 0 && !(core_->cars[0].flags & traffic_car_wreck)) {
      if (body_slot_t* s = body_slot(0); s && s->body) {
        s->body->set_position(s->geo->position() - vec_t{0.0f, 100.0f, 0.0f});
        s->geo->moved = 1;
      }
    }
    if (a_code != owner_code_sign) core_->wreck_car(b);
  }
  if (a >= 0) {
    if (b_code != owner_code_sign) core_->wreck_car(a);
  } else if (b >= 0 && (a_code == owner_code_player || hit_by_player_trailer(hit.mover))) {
    report_offence(offence_traffic_hit, b);
  }
}

bool traffic_e::hit_by_player_trailer(const cd_geo_t* geo) const {
  if (!geo) return false;
  const cd_geo_t& top = geo->parent ? *geo->parent : *geo;
  game_bridge_t* b = bridge_of(this);
  c_item_t* towed = nullptr;
  call_neighbour<car_player_e>(b ? b->avatar : nullptr,
                               [&](car_player_e& t) { towed = t.trailer; });
  return towed && (top.owner_item == towed || geo->owner_item == towed);
}

void traffic_e::contact_as_mover(const cd_hit_t& hit) {
  const int32_t a = car_slot_of(hit.mover);
  body_slot_t* own = body_slot(a);
  if (a < 0 || !own || !own->body || !hit.geo) return;
  cd_geo_t& top = hit.geo->parent ? *hit.geo->parent : *hit.geo;
  const bool owned = hit.geo->owner != nullptr;
  const int32_t code = hit.geo->owner_code();
  if (owned && code != owner_code_ground && code != owner_code_sign &&
      !(a == 0 && is_driver_trailer(hit.geo)) && !(core_->cars[a].flags & traffic_car_wreck))
    core_->wreck_car(a);

  rigid_body_t& body = *own->body;
  contact_shape_t shape;
  shape.polyhedron = own->geo->get_polyhedron();
  shape.frame = contact_frame(live_state(body).position, own->geo->orientation());
  const contact_shape_t other = contact_other_shape(hit, top);
  if (!shape.polyhedron || !other.polyhedron) return;
  vclip_contact_t contacts[car_contact_max] = {};
  const int found = vclip_contacts(*shape.polyhedron, shape.frame, *other.polyhedron, other.frame,
                                   contact_reach, contacts, car_contact_max);
  rigid_body_t* other_body = top.body;
  const int32_t hit_car = car_slot_of(hit.geo);
  for (int i = found - 1; i >= 0; --i) {
    const vclip_contact_t& c = contacts[i];
    const vec_t r1 = own->geo->point_to_world(c.point_a) - hit.point;
    const vec_t r2 = mult_point_matrix(other.frame.m, c.point_b) - top.position();
    const vec_t local_b = contact_body_point(other, top, c.point_b);
    vec_t va, vb{0.0f, 0.0f, 0.0f};
    body.get_point_velocity(c.point_a, va);
    if (other_body) other_body->get_point_velocity(local_b, vb);
    const vec_t& n = c.normal;
    const float denominator = contact_impulse_term(body, r1, n) +
                              (other_body ? contact_impulse_term(*other_body, r2, n) : 0.0f);
    if (!(denominator > 0.0f) || !std::isfinite(denominator)) continue;
    vec_t impulse = clamp_length(n * (-vec_dot(n, va - vb) * bounce / denominator),
                                 impulse_cap * impulse_cap, impulse_cap);
    if (a != 0) body.apply_impulse_at_point(impulse, nullptr, c.point_a, own->geo);
    if (!other_body) continue;
    const float length = std::sqrt(vec_len_sq(impulse));
    if (length > 0.0f && length < car_impulse_floor)
      impulse = impulse * (car_impulse_floor / length);
    if (hit_car > 0) {
      core_->wreck_car(hit_car);
      other_body->apply_impulse_at_point(impulse * -bounce, nullptr, local_b, &top);
    } else if (owned && code == owner_code_sign) {
      other_body->apply_impulse_at_point(impulse * -bounce, nullptr, local_b, &top);
    }
  }
}

void traffic_e::add_prestige(int32_t points) {
  game_bridge_t* b = bridge_of(this);
  call_neighbour<economy_vehicle_services_t>(
      b ? b->economy : nullptr,
      [&](economy_vehicle_services_t& e) { e.add_prestige(points, true); });
}

bool traffic_e::start_crash_smoke() {
  if (!smoke_) return false;
  game_bridge_t* b = bridge_of(this);
  bool hold = false;
  call_neighbour<car_player_e>(b ? b->avatar : nullptr,
                               [&](car_player_e& t) { hold = t.is_ticket_hold(); });
  if (hold) return false;
  call_neighbour<car_smoke_services_t>(smoke_, [](car_smoke_services_t& s) { s.set_active(true); });
  return true;
}
