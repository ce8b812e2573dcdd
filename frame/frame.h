// The game frame: the module's entry points, the bound engine, and the small helpers every
// subsystem uses. Other folders include this header only.
#pragma once
#include <cstdint>

#include "engine/engine_api.h"
#include "engine/host_types.h"
#include "engine/math_types.h"

class vprocess_t;
class ui_group_t;

// --- resource items -----------------------------------------------------------------------------
// A use of an item: acquire right before touching its object, release right after. Acquire loads
// the item when needed and answers null (taking no reference) when that fails.
inline void* citem_acquire(c_item_t* item) {
  if (!(item->flags & ci_flag_loaded)) {
    if (!item->ops->load(item)) return nullptr;
  } else if ((item->flags & ci_flag_follows_stamp) && item->stamp != item->manager->stamp) {
    item->stamp = item->manager->stamp;
    eng::ci_mlru_move_to_start(item);
  }
  ++item->ref_count;
  if (item->owner) ++item->owner->child_refs;
  return item->object;
}

// A release without a use (count 0) is a caller's fault: it is logged and changes nothing, so
// the count cannot wrap and keep the item from the memory LRU for good.
inline void citem_release(c_item_t* item) {
  if (item->ref_count == 0) {
    eng::error("citem_release on an item with no use (%p)", static_cast<void*>(item));
    return;
  }
  if (item->ref_count-- == 1 && item->second_count == 0 && (item->flags & ci_flag_idle_mask) == 0)
    eng::ci_mlru_add(item);
  if (item->owner) --item->owner->child_refs;
}

// --- UI
// ------------------------------------------------------------------------------------------- The
// component with a numeric id in a group (the group's own item first, then its children in order,
// recursing into nested groups); with check_public the group may refuse the result. Answers the
// item; no reference is held.
c_item_t* find_component(ui_group_t* group, int id, bool check_public);

// --- vectors on three floats --------------------------------------------------------------------
vec_t vec3_add(const vec_t& a, const vec_t& b);
vec_t vec3_sub(const vec_t& a, const vec_t& b);
vec_t vec3_scale(const vec_t& a, float s);
float vec3_dot(const vec_t& a, const vec_t& b);
vec_t& vec3_set(vec_t& v, float x, float y, float z);
vec_t& vec3_add_assign(vec_t& v, const vec_t& b);
vec_t& vec3_div_assign(vec_t& v, float s);  // multiplies by 1/s, no check for 0
vec_t& vec3_set_cross(vec_t& v, const vec_t& a, const vec_t& b);
vec4_t& vec4_assign(vec4_t& v, const vec4_t& w);  // a four-float vector or a quaternion

// --- small shared operations --------------------------------------------------------------------
void* return_this(void* p);
// qsort comparator of records whose second field is a 32-bit integer, ascending.
int compare_by_second_int(const void* a, const void* b);
void noop();
// Module allocations come from the engine allocator.
void operator_delete(void* p);

// --- module state
// --------------------------------------------------------------------------------- The guard
// process (null until registration made it) and the game process (null outside a game).
vprocess_t* module_guard();
void module_guard_set(vprocess_t* guard);
vprocess_t* game_process();
void game_process_set(vprocess_t* game);

// --- services of the frame
// ------------------------------------------------------------------------
#include "frame/guard.h"   // guard lock and hooks, localisation
#include "frame/object.h"  // object_e, the placed-object base
#include "frame/shell.h"   // shared def pool, loading screen, screenshots, texts, details level
