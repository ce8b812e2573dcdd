// The contact interface of a physical entity. Every entity that owns a collision geometry with a
// rigid body embeds one listener, followed by its flags word; the geometry reaches it through its
// owner item plus the listener's offset inside the owner object (cd_geo_t::get_listener).
//
// The physics process calls it on the host's one thread, from inside a step or a query:
//   on_contact   after a body moved, once per hit record: first on the mover's own listener with
//                mover = 1, then on the listener of the geometry that was hit with mover = 0.
//   user_clip    once at the end of a body's move, with the move and rotation deltas relative to
//                the current pose; true cancels the whole move of this step.
//   pre_step     before the body is integrated, when flags bit 0 is set.
//   add_forces   during each derivative evaluation of the integration, with the evaluated state in
//                the geometry, when flags bit 1 is set; forces go through the body's operations.
//   on_impact    mode 0 at the first blocked sweep of a step, 1 after a stair step or before a
//                slide, 2 when no constraint is left; true makes the solver take the two (changed)
//                velocities into the body's next state. `record` may be null.
// The defaults do nothing, cancel nothing and take no velocities.
#pragma once
#include <cstdint>

#include "engine/math.h"

struct cd_hit_t;
class cd_geo_t;

class phys_listener_t {
 public:
  static constexpr uint32_t flag_pre_step = 0x1;
  static constexpr uint32_t flag_add_forces = 0x2;

  virtual void on_contact(const cd_hit_t* hit, int mover) {
    (void)hit;
    (void)mover;
  }
  virtual bool user_clip(const vec_t* move_delta, const quat_t* rotation_delta) {
    (void)move_delta;
    (void)rotation_delta;
    return false;
  }
  virtual void pre_step() {}
  virtual void add_forces() {}
  virtual bool on_impact(int mode, vec_t* linear_velocity, vec_t* angular_velocity, void* record) {
    (void)mode;
    (void)linear_velocity;
    (void)angular_velocity;
    (void)record;
    return false;
  }

  // Bit 0 enables pre_step, bit 1 add_forces.
  uint32_t flags = 0;

 protected:
  ~phys_listener_t() = default;
};

// The listener of a geometry's owner: acquires the owner item and answers its object plus the
// geometry's listener offset. Null (and nothing held) when the geometry has no owner item or the
// item cannot be loaded. Every non-null answer is paired with phys_listener_release.
phys_listener_t* phys_listener_get(cd_geo_t* geo);
void phys_listener_release(cd_geo_t* geo);
