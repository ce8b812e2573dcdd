// Rigid bodies: mass, inertia, velocities and forces for a collision geometry.
//
// Units: centimetres, seconds, radians; the mass is in the caller's unit and forces in
// mass x cm/s^2. The body does not own its pose: the bound geometry's embedded body_state_t is the
// current state, and the body keeps the next state that the physics step integrates, moves and then
// commits. Angular velocity and the inertia tensors are in the body frame; linear velocity and
// position in the world.
//
// Use: construct, attach_geom, set_box_mass (or set_mass), insert the geometry into the physics
// process; add forces between steps or from the listener's pre_step / add_forces; remove the
// geometry from the process before the body is destroyed.
//
// A body whose mass is not positive (or not finite) is immovable: its inverse mass is 0, forces and
// impulses do not accelerate it. A box axis without inertia cannot be turned about.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/math.h"
#include "physics/cd_geo.h"

// One force at a point, both in the body frame.
struct point_force_t {
  vec_t force;
  vec_t point;
};

class rigid_body_t {
 public:
  // Force flags.
  static constexpr uint8_t force_none_pending = 0x1;  // no force added since the last clear
  static constexpr uint8_t force_in_callback = 0x2;   // inside the listener's add_forces
  static constexpr uint8_t force_next_valid = 0x4;    // integrated, not yet committed
  // State flags: the step skips a body that is not active or is resting.
  static constexpr uint32_t state_active = 0x1;
  static constexpr uint32_t state_resting = 0x2;

  rigid_body_t();
  ~rigid_body_t();
  rigid_body_t(const rigid_body_t&) = delete;
  rigid_body_t& operator=(const rigid_body_t&) = delete;

  // Binds the body to a geometry (null unbinds): the geometry's state becomes the current state,
  // velocities are zeroed, mass and tensors copied in, matrices rebuilt, next = current.
  void attach_geom(cd_geo_t* geo);
  // The mass alone (the inertia tensors stay); the bound states take the new values.
  void set_mass(float m);
  // Mass and the inertia of a solid box of full edge lengths `size`; the bound states take them.
  void set_box_mass(const vec_t& size, float m);

  // Forces with |F|^2 <= 1e-6 are ignored; a force, impulse, point or pose that is not finite is
  // refused (an error line the first time a body refuses one). A frame geometry means the vector is
  // given in that geometry's rotation frame (this body's own geometry: the body frame); null is the
  // world.
  void add_force(const vec_t& force, const cd_geo_t* frame);
  // The point is local to `point_frame` (this body's geometry: body-local), or world when null.
  void add_force_at_point(const vec_t& force, const cd_geo_t* force_frame, const vec_t& point,
                          const cd_geo_t* point_frame);
  // Changes the velocities of the next state while it is valid, else of the current state.
  void apply_impulse_at_point(const vec_t& impulse, const cd_geo_t* impulse_frame,
                              const vec_t& point, const cd_geo_t* point_frame);
  // World velocity of a body-local point.
  void get_point_velocity(const vec_t& point, vec_t& out) const;

  // Teleports: the position, or the orientation (normalised; rotation matrices and world inertia
  // rebuilt, the geometry's data turned to it), of both the next and the current state; the
  // geometry is marked moved. The caller re-files the geometry (phys_update_geom).
  void set_position(const vec_t& position);
  void set_orientation(const quat_t& orientation);
  // A rotation that the next move applies on top of the integrated one: the pending rotation
  // becomes q x pending, normalised.
  void add_rotation(const quat_t& q);
  // Body-frame torque of all pending forces.
  void get_total_torque(vec_t& out) const;

  // The physics step: integrate, clear_forces, move, commit_state.
  void integrate(float dt);
  void clear_forces();
  void commit_state();
  void compute_derivative(const body_state_t& state, body_state_t& derivative);
  void euler_step(const body_state_t& state, body_state_t& next, float dt);

  // The state the body's operations work on: the next one while it is valid.
  const body_state_t& working_state() const;

  // Extra motion the move solver adds to the next step; reset by commit_state.
  vec_t move_delta{0.0f, 0.0f, 0.0f};
  quat_t rotation_delta{0.0f, 0.0f, 0.0f, 1.0f};
  int32_t slide = 3;          // 0: stop where the first sweep hits
  int32_t stair_height = 1;   // cm; above 0 the body tries to step up obstacles
  float step_length = 1.0f;   // cm per sub-step of a sweep
  float step_angle = 1.0f;    // degrees per sub-step of a sweep
  float slope_limit = -1.0f;  // contact normals with 0 < y < limit are too steep; -1 disables
  body_state_t* current = nullptr;
  body_state_t next;
  float mass = 0.0f;
  float inverse_mass = 0.0f;
  mat_sq_t inertia;
  mat_sq_t inverse_inertia;
  vec_t force{0.0f, 0.0f, 0.0f};
  vec_t torque{0.0f, 0.0f, 0.0f};
  vec_t callback_force{0.0f, 0.0f, 0.0f};
  vec_t callback_torque{0.0f, 0.0f, 0.0f};
  std::vector<point_force_t> point_forces;
  uint8_t force_flags = force_none_pending;
  uint32_t state_flags = state_active;
  uint16_t priority = 0;
  cd_geo_t* geo = nullptr;

 private:
  // The mass and tensors into the current and the next state (their world tensors rebuilt).
  void sync_states();
  // True when every value is finite; else logs the refusal (once a body) and answers false.
  bool finite_input(const char* what, std::initializer_list<float> values);
  bool refusal_reported = false;
};
