// The engine's resource cache as the host sees it (the module reaches it through the mm_/ci_
// exports and its inline citem_acquire / citem_release).
//
// Counts of an item: `ref_count` counts uses (acquire .. release), `second_count` long holds
// (mm_precache, mm_sys_get_new_item and ci_inc_refs take one, ci_dec_refs gives it back), and the
// item's owner record counts uses of its children. An item is unreferenced when all three are 0.
//
// Kept items (named file resources and module-loaded items) stay in the cache while unreferenced,
// loaded or not, until a sweep; they load on acquire through ops entry 0. Transient items
// (anonymous items, entity and block items) die as soon as they are unreferenced. When an item
// dies the host frees its object (entry 1 when loaded), runs entry 5, then entry 6 exactly once,
// and forgets it.
#pragma once
#include <cstddef>
#include <string>

#include "engine/host_types.h"

namespace host {

// A built-in kind chosen by the end of the resource name (case ignored). `load` answers the
// object or null (the kind logs why); `unload` frees it.
struct cache_kind_t {
  const char* ending;
  void* (*load)(c_item_t* item, const char* path);
  void (*unload)(c_item_t* item, void* object);
};
// Registered by host::shared_init(); a later registration of the same ending replaces the first.
void cache_register_kind(const cache_kind_t& kind);

// A new item with one long hold. Kept items stay after their last hold; transient ones die.
c_item_t* cache_new_item(const ci_ops_t* ops, bool kept);
// Marks an item transient (it dies once unreferenced) or kept.
void cache_set_kept(c_item_t* item, bool kept);
bool cache_is_unreferenced(const c_item_t* item);
// Gives an item a name for log lines without making it findable by mm_precache.
void cache_set_label(c_item_t* item, const char* label);
// The host's own use of an item, as the module's inline citem_acquire / citem_release do it.
void* cache_acquire(c_item_t* item);
void cache_release(c_item_t* item);

// Makes child a child of parent, before `before` (a child of parent) or last when it is null; a
// child of another item is moved. False (logged) for unknown items or a wrong `before`.
bool cache_insert_child(c_item_t* parent, c_item_t* child, c_item_t* before);

// Ends transient items whose last use was released since the last call (the scheduler calls it
// after every frame).
void cache_collect();
// Test hooks: unload every unreferenced loaded item (entry 1), then remove every unreferenced
// item (dies as above). Answers the number of items removed.
int cache_sweep();
int cache_item_count();
bool cache_contains(const c_item_t* item);
// The item mm_precache would answer for a name, or null; takes no hold and loads nothing.
c_item_t* cache_find(const char* name);
// The object of a loaded item of the built-in kind with the given ending (".shd"), or null (not a
// live item, not loaded, or of another kind). Loads nothing.
const void* cache_loaded_object(const c_item_t* item, const char* ending);
// Items in the memory LRU, most recently used first.
int cache_lru_count();
c_item_t* cache_lru_item(int index);
// Test hook: moves the pinned memory (ci_alloc_mem_fix) of an item that has a move operation to a
// new block: entry 3 gets the new address (and copies and relocates the bytes itself), then the
// old block is freed. False for items without pinned memory or move operation.
bool cache_move_item(c_item_t* item);
// Moves every such item; answers how many moved.
int cache_move_items();
// Forget every item without running its operations (between tests).
void cache_reset();
// The manager record whose stamp items with flag 0x1 follow; advanced by cache_advance_stamp.
ci_manager_t* cache_manager();
void cache_advance_stamp();

}  // namespace host
