// The decal pool's own operations besides those the world process calls (frame/services/decal_pool.h).
//
// Module-wide state, alive while a reference is held: the name table from "%d|%s" (the world
// process's identifier and the decal script path, the whole text) to the decal entity's item,
// holding one reference on each; a list of entries per type class (one entry per piece placed and
// not yet dropped, oldest first), created on first use with nodes from one block manager of the
// pool; and a limit per class (classes 0-254 from decal_pool_init, class 255 keeps 0).
#pragma once
#include <cstdint>

#include "frame/services/decal_pool.h"
#include "physics/physics.h"

class decal_generic_e;

// The decal of `script` in the process (spawned and initialised on first use, on failure null),
// trimmed in its class and asked to place a piece at the hit; answers the decal's item also when
// no piece was placed.
c_item_t* decal_pool_place(world_proc_t* process, const cd_hit_t& hit, const char* script,
                           const decal_spawn_t* params, uint8_t keep);
// Every entry of the item leaves its class list; with from_table it also leaves the name table,
// which drops its reference.
void decal_pool_remove(c_item_t* item, bool from_table);
// fade_out of every decal in the name table.
void decal_pool_fade_all();

// For tests and diagnostics: references held, decals named, entries of a class, a class's limit.
int decal_pool_references();
int decal_pool_decal_count();
int decal_pool_class_entries(uint8_t decal_class);
uint32_t decal_pool_class_limit(uint8_t decal_class);
