// Loose physics boxes of the road signs: sixteen boxes that the game controller moves onto the
// boards of the signs nearest the player's truck. A box that a vehicle hits falls under gravity for
// five seconds and then stays where it is until it is taken for another sign.
//
// The boxes, bodies and owner records live in one heap block so that the physics process keeps
// valid geometry pointers when the controller entity is moved; only the owner item follows a move.
//
// The signs are the segment server's sign instances (seg_instances.h): a box attached to a sign is
// named in the instance by its rigid body and record number.
//
// sign_ctrl_t is the game controller's component for this: it keeps the boxes and reaches the
// owner, the physics, the traffic's contact listener, the segment server's sign list, the truck
// and the world time through sign_services_t, which the controller implements.
//
// Units: centimetres, seconds, mass as the rigid body takes it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/math.h"
#include "physics/physics.h"
#include "road/segserver/seg_instances.h"

class physproc_t;
struct sign_body_t;

constexpr int sign_body_count = 16;
constexpr float sign_fall_time = 5.0f;       // s after a hit
constexpr float sign_gravity = -981.00006f;  // cm/s^2
constexpr float sign_max_speed = 1000.0f;    // cm/s
constexpr float sign_max_spin = 5.0f;        // rad/s
// Where a free or released box waits (cm above the origin): far above the map, out of every
// query, not at the origin, where a map may start the player's truck.
constexpr float sign_park_height = 1000000.0f;

struct sign_body_t {
  cd_geo_box_t* box = nullptr;
  rigid_body_t body;
  // Its hit time is the world time (s) of the last knock a vehicle gave the box.
  cd_owner_t owner{nullptr, owner_code_sign};
  vec_t position{};  // where the box was put (board centre)
  seg_sign_instance_t* instance = nullptr;
};

class sign_bodies_t {
 public:
  // Makes the sixteen parked boxes and files them in the physics (when given). The listener item
  // and offset name the contact listener of every box (null: none). False when memory is refused.
  bool create(c_item_t* owner, c_item_t* listener, int32_t listener_offset, physproc_t* physics);
  // Takes the boxes out of the physics and frees them.
  void destroy(physproc_t* physics);
  ~sign_bodies_t();

  void set_owner(c_item_t* owner);
  // A new sign instance of the segment server: no box attached.
  static void placed(seg_sign_instance_t& instance);
  // A sign instance leaves: every box on it is parked off-world as at creation, at rest, and
  // freed.
  void released(seg_sign_instance_t& instance);
  // One frame: advances the cursor through the sign list, lets hit boxes fall (or rest after five
  // seconds of world time `now`) and moves boxes onto the cursor sign when it is nearer `truck`
  // than a box in use.
  void step(seg_sign_instance_t* list, double now, const vec_t& truck, physproc_t* physics);

  // Draws the triangles of every box (collision debugging).
  void debug_draw();

  sign_body_t* records() { return records_; }
  seg_sign_instance_t* cursor() const { return cursor_; }

 private:
  void attach(int index, seg_sign_instance_t& sign, int board, seg_sign_instance_t* list,
              physproc_t* physics);

  sign_body_t* records_ = nullptr;  // sign_body_count records, null before create
  seg_sign_instance_t* cursor_ = nullptr;
};

class sign_services_t {
 public:
  // The controller's item: the owner of the boxes.
  virtual c_item_t* owner_item() = 0;
  // The session's physics, null outside a world process.
  virtual physproc_t* session_physics() = 0;
  // The item whose entity listens to the boxes' contacts and the listener's offset in that
  // entity; null (offset untouched) when there is none.
  virtual c_item_t* contact_listener(int32_t& offset) = 0;
  // The player's truck, or the camera while there is no truck.
  virtual vec_t truck_position() = 0;
  // s of world time.
  virtual double world_time() = 0;
  // The first of the segment server's sign instances (linked by `next`); null when there are none.
  virtual seg_sign_instance_t* sign_list() = 0;

 protected:
  ~sign_services_t() = default;
};

class sign_ctrl_t {
 public:
  explicit sign_ctrl_t(sign_services_t& services) : services_(&services) {}
  // The owner binds again after its memory moved; the boxes take the owner's item again.
  void bind(sign_services_t& services);

  // Makes the sixteen parked boxes (init level 10).
  void create();
  // Takes the boxes out of the physics and frees them (destroy level 0).
  void destroy() { bodies_.destroy(services_->session_physics()); }
  // One frame with the sign list, the world time and the truck.
  void step();
  // The segment server's sign instances coming and going.
  void placed(seg_sign_instance_t& instance) { sign_bodies_t::placed(instance); }
  void released(seg_sign_instance_t& instance) { bodies_.released(instance); }

  sign_bodies_t& bodies() { return bodies_; }

 private:
  sign_services_t* services_;
  sign_bodies_t bodies_;
};
