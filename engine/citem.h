// Using a resource item of the host's cache from module code.
//
// A use of an item: acquire right before touching its object, release right after. Both are
// inline, for every layer of the module, and work on the item record itself
// (engine/host_types.h): acquire loads the item through its operation 0 when it is not loaded
// and otherwise follows the manager's stamp; the last release of an idle item hands it to the
// cache's idle list.
#pragma once
#include "engine/engine_api.h"
#include "engine/host_types.h"
#include "engine/log.h"

// Answers the item's object, or null (taking no reference) when loading fails.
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
    eng::log_t{"citem"}.error("citem_release on an item with no use (%p)",
                              static_cast<void*>(item));
    return;
  }
  if (item->ref_count-- == 1 && item->second_count == 0 && (item->flags & ci_flag_idle_mask) == 0)
    eng::ci_mlru_add(item);
  if (item->owner) --item->owner->child_refs;
}
