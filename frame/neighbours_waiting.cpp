// WAITING(world): the world presentation's decal pool. Until it is built no decal is placed; the
// world process's calls are answered as by a pool that finds no ground.
#include "frame/neighbours.h"

#include "engine/engine_api.h"

void decal_pool_init(int) {
  eng::message("<decals> the decal pool is not built yet: no decals are placed");
}

void decal_pool_set_limit(int, int) {}

c_item_t* decal_pool_spawn(vprocess_t*, const vec_t&, const vec_t&, const phys_collide_cb_t&,
                           const char*, const decal_placement_t&, int, float) {
  return nullptr;
}

bool decal_pool_fade(c_item_t*) { return false; }
