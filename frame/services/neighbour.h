// How the subsystems reach what another offers across the folders that build them. A neighbour
// offers an interface of frame/services/ by deriving from it besides its entity base; the caller
// reaches it through the item it holds (a bridge slot, a window's handler, a spawned block's
// entity), acquired for the call and released after it, and asks the entity for the interface. An
// entity that does not offer it is skipped by its callers (a save section then holds its tag
// alone).
#pragma once
#include "engine/entity.h"

// The interface an entity offers, or null (also for a null entity).
template <typename T>
T* neighbour_as(entity_t* entity) {
  return dynamic_cast<T*>(entity);
}
