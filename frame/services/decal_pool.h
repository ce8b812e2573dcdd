// The decal pool of the world presentation (defined in world/decals/), as the world process and
// the vehicles reach it.
#pragma once
#include <cstdint>

#include "engine/host_types.h"
#include "engine/math.h"
#include "physics/physics.h"

class world_proc_t;

// Flags of decal_spawn_t.
constexpr uint32_t decal_flag_depth_shading = 0x1;  // greyer towards the box's near and far faces
constexpr uint32_t decal_flag_zero_alpha = 0x2;     // every point's alpha byte 0

// The parameters of one decal placement. Where a caller passes none, the decal's own properties
// decide.
struct decal_spawn_t {
  float rotation;  // degrees: roll of the projection about its axis
  float scale_x;   // scale of the projection frame
  float scale_y;
  float width;  // factors on the decal's x_scale and y_scale
  float height;
  float depth;          // cm: full depth of the projection box; 0 or less derives it
  float max_angle;      // degrees: polygons turned further from `direction` are skipped (180: none)
  vec_t direction;      // reference of the angle test
  float radius_factor;  // limited to 0..1 and squared: polygons farther from the hit are skipped
  int32_t excluded_count;
  const int32_t* excluded;  // material numbers whose polygons are skipped
  uint32_t colour;          // packed colour of every point
  uint32_t flags;           // decal_flag_*

  void set_defaults() {
    rotation = 0.0f;
    scale_x = scale_y = 1.0f;
    width = height = 1.0f;
    depth = -1.0f;
    max_angle = 180.0f;
    direction = {0.0f, 1.0f, 0.0f};
    radius_factor = 1.0f;
    excluded_count = 0;
    excluded = nullptr;
    colour = 0xFFFFFFFFu;
    flags = 0;
  }
};

// The decal pool (world presentation): one decal entity per decal script and world process, the
// pieces of every type class counted against its limit, the oldest dropped first. It lives while
// a reference is held: decal_pool_init adds one (the first sets every class 0-254 to max(limit,
// 0)), decal_pool_release drops one (the last fades every decal and empties the tables).
void decal_pool_init(int32_t limit);
void decal_pool_release();
// The limit of one type class; entries above it are dropped first.
void decal_pool_set_limit(uint8_t decal_class, uint32_t limit);
// The decal of `script` at the first hit of the ray from..to through the process's physics
// (collide: the callback record, or null for the process's own). size > 0: one placement on every
// geometry within `size` of the hit. Answers the decal of the last placement, or null when the ray
// hit nothing or the script cannot be spawned. keep: the pieces are never dropped.
c_item_t* decal_pool_spawn(world_proc_t* process, const vec_t& from, const vec_t& to,
                           const phys_collide_cb_t* collide, const char* script,
                           const decal_spawn_t* params, uint8_t keep, float size);
// Starts the fade-out of a pooled decal; false (nothing changed) for any other item.
bool decal_pool_fade(c_item_t* item);

// The pool as the world process reaches it: world_decal_pool() answers the functions above, or a
// stand-in that a test put in their place with world_decal_pool_replace (null puts the pool back).
class decal_pool_services_t {
 public:
  virtual void init(int32_t limit) = 0;
  virtual void release() = 0;
  virtual void set_limit(uint8_t decal_class, uint32_t limit) = 0;
  virtual c_item_t* spawn(world_proc_t* process, const vec_t& from, const vec_t& to,
                          const phys_collide_cb_t* collide, const char* script,
                          const decal_spawn_t* params, uint8_t keep, float size) = 0;
  virtual bool fade(c_item_t* item) = 0;

 protected:
  ~decal_pool_services_t() = default;
};
decal_pool_services_t& world_decal_pool();
void world_decal_pool_replace(decal_pool_services_t* pool);
