// Reaching the contact interface of a geometry's owner.
#include "physics/phys_listener.h"

#include "engine/citem.h"
#include "physics/cd_geo.h"

// Acquires the owner item, steps its object pointer by a byte offset to the embedded listener, and
// keeps the item held until phys_listener_release runs on the same geometry.
phys_listener_t* phys_listener_get(cd_geo_t* geo) {
  if (!geo || !geo->owner_item) return nullptr;
  void* object = citem_acquire(geo->owner_item);
  if (!object) return nullptr;
  return reinterpret_cast<phys_listener_t*>(static_cast<char*>(object) + geo->listener_offset);
}

void phys_listener_release(cd_geo_t* geo) {
  if (geo && geo->owner_item) citem_release(geo->owner_item);
}
