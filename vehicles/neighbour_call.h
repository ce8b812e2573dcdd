// Calls into a neighbour that the vehicles hold by item (a bridge slot, a smoke emitter, a
// trailer): the item is acquired for the call and released after it; an empty item, one that cannot
// be loaded or whose entity is not a T (an interface or an entity class) is skipped.
#pragma once
#include <utility>

#include "engine/citem.h"
#include "frame/services/neighbour.h"

// Runs call(interface) and answers whether it ran.
template <typename T, typename F>
bool call_neighbour(c_item_t* item, F&& call) {
  auto* entity = item ? static_cast<entity_t*>(citem_acquire(item)) : nullptr;
  if (!entity) return false;
  T* neighbour = neighbour_as<T>(entity);
  if (neighbour) std::forward<F>(call)(*neighbour);
  citem_release(item);
  return neighbour != nullptr;
}
