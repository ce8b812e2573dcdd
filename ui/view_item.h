// Working on a view through its resource item: the item is acquired for the call and released
// after it.
#pragma once
#include "engine/ui.h"
#include "frame/frame.h"

// Runs fn with the view of class T in the item; nothing when the item is null, does not load or
// holds no T.
template <typename T, typename F>
void with_view(c_item_t* item, F fn) {
  auto* entity = item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr;
  if (!entity) return;
  if (auto* view = dynamic_cast<T*>(entity)) fn(view);
  citem_release(item);
}
