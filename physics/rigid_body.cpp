// Rigid body: mass and inertia, force accumulation, impulses and the explicit Euler step.
#include "physics/rigid_body.h"

#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/phys_listener.h"

namespace {
constexpr eng::log_t logger{"rigid_body_t"};

// Squared lengths at or below this count as zero.
constexpr float zero_sq = 1e-6f;
// Angular velocity keeps this fraction per second.
constexpr float angular_damping = 0.9f;
// The integrated part of a state: angular velocity, orientation, linear velocity, position.
constexpr int integrated_floats = 13;
// euler_step treats a state as a plain float array and advances its first 13 floats: 3 + 4 + 3 + 3
// for the four integrated fields. A field added ahead of inverse_mass would be integrated too, or
// push a real one out of the range; this stops the build instead.
static_assert(offsetof(body_state_t, inverse_mass) == integrated_floats * sizeof(float),
              "the integrated floats lead the state");

// Rotates without translating, so it suits directions; a caller that converts a point adds the
// position itself.
vec_t body_to_world(const body_state_t& s, const vec_t& v) {
  return mult_normal_matrix(s.rotation, v);
}
vec_t world_to_body(const body_state_t& s, const vec_t& v) {
  return mult_normal_matrix(s.inverse_rotation, v);
}
// A diagonal (or any) body-frame tensor applied to a vector.
vec_t apply_tensor(const mat_sq_t& t, const vec_t& v) { return mult_normal_matrix(t, v); }

// A vector given in a geometry's rotation frame (null: world) taken to the world.
vec_t frame_vector_to_world(const cd_geo_t* frame, const vec_t& v) {
  return frame ? mult_normal_matrix(frame->state.rotation, v) : v;
}

}  // namespace

// The geometry side of a bound body (declared with cd_geo_t).
body_state_t* rigid_body_next_state(rigid_body_t* body) { return body ? &body->next : nullptr; }
void rigid_body_detach_geom(rigid_body_t* body) {
  if (body) body->attach_geom(nullptr);
}

// Zero tensors together with inverse_mass 0 leave the body immovable until a mass is set. The
// matrices of next are built here because working_state falls back to next while no geometry is
// bound.
rigid_body_t::rigid_body_t() {
  next.reset();
  next.update_matrices();
  inertia = mat_sq_t::zero();
  inverse_inertia = mat_sq_t::zero();
}

// The geometry is not owned and outlives the link; without this its body pointer would dangle.
rigid_body_t::~rigid_body_t() {
  if (geo) geo->body = nullptr;
}

void rigid_body_t::attach_geom(cd_geo_t* g) {
  if (geo) {
    geo->body = nullptr;
    geo = nullptr;
  }
  current = nullptr;
  if (!g) return;
  // A geometry carries one body: take it from a previous owner.
  if (g->body && g->body != this) {
    // The previous owner loses both pointers together. If it kept geo, its destructor would later
    // clear the link that now belongs to this body.
    g->body->geo = nullptr;
    g->body->current = nullptr;
  }
  g->body = this;
  geo = g;
  // From here on current aliases the geometry's embedded state, so writes through it change the
  // geometry's pose and velocities directly.
  current = &g->state;
  current->angular_velocity = {0.0f, 0.0f, 0.0f};
  current->linear_velocity = {0.0f, 0.0f, 0.0f};
  current->inverse_mass = inverse_mass;
  current->inertia = inertia;
  current->inverse_inertia = inverse_inertia;
  current->update_matrices();
  next = *current;
}

// Mass 4 gives inverse mass 0.25. NaN fails the m > 0 test and infinity the isfinite test, so both
// end at inverse mass 0, while `mass` keeps the value as passed.
void rigid_body_t::set_mass(float m) {
  mass = m;
  if (m > 0.0f && std::isfinite(m)) {
    inverse_mass = 1.0f / m;
  } else {
    inverse_mass = 0.0f;
    logger.warning("mass %g is not a positive number, the body is immovable",
                   static_cast<double>(m));
  }
  sync_states();
}

void rigid_body_t::sync_states() {
  for (body_state_t* s : {current, &next}) {
    if (!s) continue;
    s->inverse_mass = inverse_mass;
    s->inertia = inertia;
    s->inverse_inertia = inverse_inertia;
    s->update_matrices();
  }
}

void rigid_body_t::set_box_mass(const vec_t& size, float m) {
  // Has to come first: the loop below reads inverse_mass to decide whether an axis can turn.
  set_mass(m);
  // The factor is 1/12, from the solid box formula. For size (2, 4, 6) and mass 12, k is 1 and the
  // diagonal is 16 + 36 = 52, 4 + 36 = 40 and 4 + 16 = 20.
  const float k = m * 0.083333336f;
  const float diagonal[3] = {k * (size.y * size.y + size.z * size.z),
                             k * (size.x * size.x + size.z * size.z),
                             k * (size.x * size.x + size.y * size.y)};
  inertia = mat_sq_t::zero();
  inverse_inertia = mat_sq_t::zero();
  bool flat = false;
  for (int i = 0; i < 3; ++i) {
    inertia.m[i][i] = diagonal[i];
    // An axis without inertia (a box without extent across it, or no mass) cannot be turned.
    if (diagonal[i] > 0.0f && std::isfinite(diagonal[i]) && inverse_mass > 0.0f) {
      inverse_inertia.m[i][i] = 1.0f / diagonal[i];
    } else {
      flat = true;
    }
  }
  // Stays quiet for an immovable body, which set_mass has already reported.
  if (flat && inverse_mass > 0.0f)
    logger.warning("box (%g, %g, %g) has no inertia about an axis, it does not turn about it",
                   static_cast<double>(size.x), static_cast<double>(size.y),
                   static_cast<double>(size.z));
  sync_states();
}

bool rigid_body_t::finite_input(const char* what, std::initializer_list<float> values) {
  for (float v : values) {
    if (std::isfinite(v)) continue;
    // A NaN or infinite input would make the body's state NaN for good.
    if (!refusal_reported)
      logger.error("body %p refuses a %s that is not finite", static_cast<void*>(this), what);
    refusal_reported = true;
    return false;
  }
  return true;
}

void rigid_body_t::add_force(const vec_t& f, const cd_geo_t* frame) {
  if (!finite_input("force", {f.x, f.y, f.z}) || vec_len_sq(f) <= zero_sq) return;
  const vec_t world = frame_vector_to_world(frame, f);
  // The two sums have different lifetimes: callback_force is used and zeroed within one
  // compute_derivative call, while force lasts until clear_forces.
  if (force_flags & force_in_callback)
    callback_force += world;
  else
    force += world;
  // Clearing this flag keeps integrate from taking its at-rest shortcut.
  force_flags &= static_cast<uint8_t>(~force_none_pending);
}

void rigid_body_t::add_force_at_point(const vec_t& f, const cd_geo_t* force_frame,
                                      const vec_t& point, const cd_geo_t* point_frame) {
  if (!finite_input("force", {f.x, f.y, f.z, point.x, point.y, point.z}) ||
      vec_len_sq(f) <= zero_sq || !current)
    return;
  const vec_t world_force = frame_vector_to_world(force_frame, f);
  const vec_t world_point = point_frame ? point_frame->point_to_world(point) : point;
  const bool in_callback = (force_flags & force_in_callback) != 0;
  if (in_callback)
    callback_force += world_force;
  else
    force += world_force;
  // The lever arm and the force go to the body frame, where the torque is summed. During the
  // listener's call current holds the evaluated state, so the arm matches the pose being
  // differentiated.
  const vec_t r = world_to_body(*current, world_point - current->position);
  const vec_t fb = world_to_body(*current, world_force);
  if (in_callback) {
    callback_torque += vec_cross(r, fb);
  } else {
    bool merged = false;
    for (auto& entry : point_forces) {
      // Points within 0.001 cm of each other share one entry, which keeps the first point; this
      // stops repeated pushes at one spot from growing the list.
      if (vec_len_sq(entry.point - r) <= zero_sq) {
        entry.force += fb;
        merged = true;
        break;
      }
    }
    if (!merged) point_forces.push_back({fb, r});
  }
  force_flags &= static_cast<uint8_t>(~force_none_pending);
}

const body_state_t& rigid_body_t::working_state() const {
  return (force_flags & force_next_valid) || !current ? next : *current;
}

void rigid_body_t::apply_impulse_at_point(const vec_t& impulse, const cd_geo_t* impulse_frame,
                                          const vec_t& point, const cd_geo_t* point_frame) {
  if (!current ||
      !finite_input("impulse", {impulse.x, impulse.y, impulse.z, point.x, point.y, point.z}))
    return;
  body_state_t& s = (force_flags & force_next_valid) ? next : *current;
  const vec_t j = frame_vector_to_world(impulse_frame, impulse);
  vec_t world_point = point;
  // Cannot go through the geometry here: its state is the current pose, while s may be the
  // integrated next one.
  if (point_frame == geo && geo)
    world_point = body_to_world(s, point) + s.position;  // body-local, at the state worked on
  else if (point_frame)
    world_point = point_frame->point_to_world(point);
  s.linear_velocity += j * inverse_mass;
  const vec_t r = world_to_body(s, world_point - s.position);
  // The arm and the impulse are crossed in the body frame because angular velocity and
  // inverse_inertia live there. An impulse through the centre gives r = 0 and no spin.
  s.angular_velocity += apply_tensor(inverse_inertia, vec_cross(r, world_to_body(s, j)));
}

void rigid_body_t::get_point_velocity(const vec_t& point, vec_t& out) const {
  const body_state_t& s = working_state();
  out = s.linear_velocity + body_to_world(s, vec_cross(s.angular_velocity, point));
}

void rigid_body_t::set_position(const vec_t& position) {
  if (!finite_input("position", {position.x, position.y, position.z})) return;
  next.position = position;
  if (current) current->position = position;
  // Marked here because both states now hold the same position, so commit_state would see no
  // difference.
  if (geo) geo->moved = 1;
}

void rigid_body_t::set_orientation(const quat_t& orientation) {
  if (!finite_input("orientation", {orientation.x, orientation.y, orientation.z, orientation.w}))
    return;
  quat_t q = orientation;
  q.normalize();
  next.orientation = q;
  next.update_matrices();
  if (current) {
    current->orientation = q;
    current->update_matrices();
  }
  if (geo) {
    // The geometry is turned at once for the same reason: commit_state compares the two
    // orientations and would find them equal.
    geo->apply_rotation(q);
    geo->moved = 1;
  }
}

void rigid_body_t::add_rotation(const quat_t& q) {
  if (!finite_input("rotation", {q.x, q.y, q.z, q.w})) return;
  rotation_delta = q * rotation_delta;
  rotation_delta.normalize();
}

void rigid_body_t::get_total_torque(vec_t& out) const {
  out = torque + callback_torque;
  for (const auto& entry : point_forces) out += vec_cross(entry.point, entry.force);
}

void rigid_body_t::compute_derivative(const body_state_t& s, body_state_t& d) {
  force_flags |= force_in_callback;
  if (geo && geo->owner_item) {
    if (phys_listener_t* listener = phys_listener_get(geo)) {
      // Forces added by the listener land in the callback sums, since force_in_callback is set
      // around this call. Restoring the saved state afterwards discards whatever the listener
      // wrote to the geometry's state.
      if (listener->flags & phys_listener_t::flag_add_forces) {
        // The listener sees the evaluated state in the geometry for the duration of the call.
        const body_state_t own = geo->state;
        geo->state = s;
        listener->add_forces();
        geo->state = own;
      }
      phys_listener_release(geo);
    }
  }
  std::memset(&d, 0, sizeof d);
  d.linear_velocity = (force + callback_force) * inverse_mass;
  d.position = s.linear_velocity;
  vec_t t;
  get_total_torque(t);
  const vec_t w = s.angular_velocity;
  // Euler's equation in the body frame: inverse inertia times (torque - w x Iw). The w x Iw term
  // vanishes for a spin about a principal axis, where Iw is parallel to w.
  d.angular_velocity = apply_tensor(inverse_inertia, t - vec_cross(w, apply_tensor(inertia, w)));
  // The orientation's rate is half the world angular velocity, as a quaternion with w = 0, times
  // the orientation.
  const vec_t half = body_to_world(s, w) * 0.5f;
  d.orientation = quat_t{half.x, half.y, half.z, 0.0f} * s.orientation;
  callback_force = {0.0f, 0.0f, 0.0f};
  callback_torque = {0.0f, 0.0f, 0.0f};
  force_flags &= static_cast<uint8_t>(~force_in_callback);
}

void rigid_body_t::euler_step(const body_state_t& s, body_state_t& n, float dt) {
  body_state_t d;
  compute_derivative(s, d);
  // Copies the mass, tensors and other fields that are not integrated; the loop then overwrites
  // the leading floats.
  n = s;
  float* out = reinterpret_cast<float*>(&n);
  const float* a = reinterpret_cast<const float*>(&s);
  const float* da = reinterpret_cast<const float*>(&d);
  // The position advances with the velocity from the start of the step: at 100 cm/s and dt 0.02 it
  // moves 2 cm, and a force applied now shows in the position one step later.
  for (int i = 0; i < integrated_floats; ++i) out[i] = a[i] + dt * da[i];
  n.update_matrices();
}

void rigid_body_t::integrate(float dt) {
  if (!current) return;
  // A body at rest without pending forces skips the derivative, so its listener's add_forces is
  // not called. The next state is still marked valid, as after a full step.
  if ((force_flags & force_none_pending) && vec_len_sq(current->angular_velocity) <= zero_sq &&
      vec_len_sq(current->linear_velocity) <= zero_sq) {
    next = *current;
    force_flags |= force_next_valid;
    return;
  }
  euler_step(*current, next, dt);
  // Raising to the power dt makes the damping independent of the step size: two steps of 0.5 s
  // multiply to the same 0.9 as one of 1 s.
  next.angular_velocity *=
      static_cast<float>(std::pow(static_cast<double>(angular_damping), static_cast<double>(dt)));
  next.update_matrices();
  force_flags |= force_next_valid;
}

// Runs after integrate has used the forces. The callback sums are left out because
// compute_derivative zeroes them itself.
void rigid_body_t::clear_forces() {
  point_forces.clear();
  force = {0.0f, 0.0f, 0.0f};
  torque = {0.0f, 0.0f, 0.0f};
  force_flags |= force_none_pending;
}

void rigid_body_t::commit_state() {
  if (!current || !geo) {
    force_flags &= static_cast<uint8_t>(~force_next_valid);
    return;
  }
  const quat_t& a = next.orientation;
  const quat_t& b = current->orientation;
  // Both comparisons must precede the copy into current, which would make the states equal and
  // leave the geometry neither turned nor marked as moved.
  if (a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w) geo->apply_rotation(a);
  if (next.position != current->position) geo->moved = 1;
  *current = next;
  move_delta = {0.0f, 0.0f, 0.0f};
  rotation_delta = quat_t::identity();
  force_flags &= static_cast<uint8_t>(~force_next_valid);
}
