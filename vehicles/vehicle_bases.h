// The three unregistered bases of every physical vehicle, between object_e and the concrete
// vehicles (the trucks, the trailer, the police car and the traffic):
//
//   phys_entity_e  an entity with one collision geometry and the embedded contact interface
//                  (phys_listener_t) through which the physics process reports to it; its owner
//                  reference tells the other side of a contact what it has hit (owner codes,
//                  physics/cd_geo.h).
//   phys_actor_e   adds the rigid body that moves the geometry, a hit timer, and the shared
//                  two-sided triangle that stands in for a hit mesh or road triangle in
//                  closest-feature queries.
//   vehicle_e      adds the vehicle contact callback: contacts become impulses, the kind of body
//                  hit decides the reaction, and each contact goes to take_impact.
//
// Units: centimetres, seconds, the mass as the rigid body takes it. Physics callbacks run inside
// the world process's physics pieces (0.02 s), before the entity handlers of the frame; dt is the
// frame time and the clock the running time of the entity's process.
//
// Life: construct; a subclass builds its geometry (and, for actors, its body) and calls
// bind_geometry, then files the geometry in the physics process; init level 0 binds the owner
// item and counts the actor; destroy level 0 frees the body and releases the geometry (the
// subclass takes it out of the physics process first). The host may move the entity in memory
// (mem_move re-points the owner reference).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/math.h"
#include "frame/frame.h"
#include "physics/physics.h"

class rigid_body_t;
struct contact_shape_t;

class phys_entity_e : public object_e, public phys_listener_t {
 public:
  phys_entity_e();
  ~phys_entity_e() override;

  void destroy(int level) override;
  void mem_move(ptrdiff_t delta) override;
  const level_list_t* get_destroy_list() override;

  // Damps both velocities by (1 - 0.7 dt) and lets the solver take them.
  bool on_impact(int mode, vec_t* linear_velocity, vec_t* angular_velocity, void* record) override;

  // The position of the geometry; null (with a log line) while there is no geometry.
  virtual vec_t* get_position_ptr();
  // Owner code -1; points an existing geometry at this entity: its owner reference, owner item
  // and the listener's offset within the entity. A subclass wanting another code writes it after.
  virtual void bind_geometry();

  // Offset of the embedded listener from the entity's start, as the geometry records it.
  int32_t listener_offset() const;
  // Drops the entity's reference on its geometry (null afterwards).
  void release_geometry();
  // The frame time and the running time of the entity's process (s), 0 outside a process.
  float frame_time() const;
  double process_clock() const;

  cd_geo_t* geometry = nullptr;  // one reference held; null until a subclass builds it
  cd_owner_t owner;              // code -1
};

class phys_actor_e : public phys_entity_e {
 public:
  phys_actor_e();
  ~phys_actor_e() override;

  // Per frame: the hit flag ends once the hit timer ran below 0; a moved body's geometry
  // position becomes the entity's current position.
  void handler() override;
  // Level 0: the owner item is set and the actor counted (the first creates the shared
  // triangle).
  int init(int level) override;
  // Level 0: the body is freed and the actor uncounted (the last frees the shared triangle);
  // then the geometry is released.
  void destroy(int level) override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;

  // A contact starts the 2 s hit timer; a move is never cancelled, only noted.
  void on_contact(const cd_hit_t* hit, int mover) override;
  bool user_clip(const vec_t* move_delta, const quat_t* rotation_delta) override;
  bool on_impact(int mode, vec_t* linear_velocity, vec_t* angular_velocity, void* record) override;

  // As phys_entity_e's, then attaches the body to the geometry (velocities zeroed).
  void bind_geometry() override;

  // The two-sided triangle shared by all actors: its three vertices are rewritten for each
  // contact against a mesh-like primitive. Null while no actor is initialised.
  static cd_polyhedron_t* shared_triangle();
  static vec_t* shared_triangle_vertices();
  static int32_t instance_count();

  rigid_body_t* body = nullptr;  // owned; null until a subclass creates it
  bool hit = false;
  bool moved = false;
  float hit_timer = 2.0f;  // s

 private:
  // Frees the body and takes the actor out of the instance count.
  void release_body();
  bool counted_ = false;  // this actor is in the instance count
};

class vehicle_e : public phys_actor_e {
 public:
  // Contacts within this distance become impulses, at most this many per hit record.
  static constexpr float contact_distance = 4.0f;
  static constexpr int contact_max = 3;
  static constexpr float mover_share = 0.7f;        // of an impulse the mover takes
  static constexpr float other_share = 1.5f;        // of an impulse the other body takes
  static constexpr float impulse_floor = 30000.0f;  // the other side gets at least this much
  static constexpr float knock_lift = 300000.0f;    // per second of dt, upward on a knocked sign
  static constexpr float knock_share = 3.0f;        // of the knock impulse the sign takes
  static constexpr float vehicle_brake = 0.9f;      // speed kept per touch of another vehicle

  vehicle_e();

  // Per frame: the contact flag and the penetration count start again (the hit timer and the
  // position copy of phys_actor_e do not run for vehicles).
  void handler() override;
  // The vehicle's own moves only (mover set); see vehicle_contact.cpp.
  void on_contact(const cd_hit_t* hit, int mover) override;

  // One contact with the hit geometry and its primitive id; once more with an empty contact, a
  // null geometry and id 0 after each reaction. Empty here; the vehicle physics deforms the body.
  virtual void take_impact(const vclip_contact_t& contact, cd_geo_t* hit_geo, uint32_t hit_id);

 private:
  // Knocks a sign body away from the mover; the mover gets nothing.
  void knock_sign(const cd_hit_t& hit, cd_geo_t& top, const contact_shape_t& own,
                  const contact_shape_t& other);

 public:
  bool contact = false;        // a contact was handled in this frame
  int32_t penetrations = 0;    // contacts of this frame found from a vertex (interpenetration)
  float bounce_factor = 1.5f;  // multiplies the knock of a sign body
};
