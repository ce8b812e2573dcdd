// The game frame's public face: the base that every subsystem above physics builds on. It offers
// - resource items in use (citem_acquire / citem_release, engine/citem.h);
// - the frame's helper set: the UI component lookup, vec3_* on three floats, return_this, noop,
//   operator_delete and compare_by_second_int, part of the module's interface as they stand;
// - the module guard and the game process of the running module;
// - through frame/guard.h, frame/object.h and frame/shell.h: the guard lock and localisation,
//   object_e (the placed-object base), and the shell (shared def pool, loading screen,
//   screenshots, HUD texts, details level).
//
// Besides this header, other folders may include the frame's shared headers:
// Shared: frame/bridge.h          game_bridge_t, where a session's controllers and screens meet
// Shared: frame/world_proc.h      the world process: one session, its physics, avatar and decals
// Shared: frame/client_proc.h     the client process: draw lists, lights and fogs
// Shared: frame/services/         every header there: what one subsystem offers the others (save
//                                 sections, the player's truck, the traffic, the economy, ...)
// Shared: frame/save_game.h       the save file's frame and the section owners' writers
// Shared: frame/collide_cb.h      collide callbacks of physics queries by owner group
// Shared: frame/registry.h        class rows: factories and registration records of a class
// Shared: frame/game_proc.h       the game process: start-up, graphics mode, its command table
// Shared: frame/entry.h           what the module's entry points start: guard and render pools
// Shared: frame/world_services.h  what the frame calls of the world presentation
// Shared: frame/shell.h           shell helpers: context pool, loading screen, texts, details
// Shared: frame/file_replace.h    files replacing their targets together through temporaries
#pragma once
#include <cstdint>

#include "engine/citem.h"  // citem_acquire, citem_release
#include "engine/engine_api.h"
#include "engine/host_types.h"
#include "engine/math_types.h"

class vprocess_t;
class ui_group_t;

// --- UI ----------------------------------------------------------------------------------------
// The component with a numeric id in a group (the group's own item first, then its children in
// order, recursing into nested groups); with check_public the group may refuse the result. Answers
// the item; no reference is held.
c_item_t* find_component(ui_group_t* group, int id, bool check_public);

// --- vectors on three floats --------------------------------------------------------------------
vec_t vec3_add(const vec_t& a, const vec_t& b);
vec_t vec3_sub(const vec_t& a, const vec_t& b);
vec_t vec3_scale(const vec_t& a, float s);
float vec3_dot(const vec_t& a, const vec_t& b);
vec_t& vec3_set(vec_t& v, float x, float y, float z);
vec_t& vec3_add_assign(vec_t& v, const vec_t& b);
vec_t& vec3_div_assign(vec_t& v, float s);  // multiplies by 1/s, no check for 0
vec_t& vec3_mul_assign(vec_t& v, float s);
vec_t& vec3_set_cross(vec_t& v, const vec_t& a, const vec_t& b);
vec4_t& vec4_assign(vec4_t& v, const vec4_t& w);  // a four-float vector or a quaternion

// --- small shared operations --------------------------------------------------------------------
void* return_this(void* p);
// qsort comparator of records whose second field is a 32-bit integer, ascending.
int compare_by_second_int(const void* a, const void* b);
void noop();
// Module allocations come from the engine allocator.
void operator_delete(void* p);

// --- module state --------------------------------------------------------------------------------
// The guard process (null until registration made it) and the game process (null outside a game).
vprocess_t* module_guard();
void module_guard_set(vprocess_t* guard);
vprocess_t* game_process();
void game_process_set(vprocess_t* game);

// --- services of the frame -----------------------------------------------------------------------
#include "frame/guard.h"   // guard lock and hooks, localisation
#include "frame/object.h"  // object_e, the placed-object base
#include "frame/shell.h"   // shared def pool, loading screen, screenshots, texts, details level
