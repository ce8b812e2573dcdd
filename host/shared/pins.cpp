// The pin system: pin states inside entities, set by name or through their own record.
#include "engine/pin.h"

#include <strings.h>

#include "engine/entity.h"
#include "host/engine/host.h"

// Starts a pin at its definition's default, or 0 without one, unchanged and locked. It stays
// locked until pin_gen_ent_unlock or pin_gen_destroy.
void pin_gen_init(pin_gen_t* pin, const pin_def_t* def) {
  if (!pin) return;
  pin->def = def;
  pin->value = def ? def->default_value : 0;
  pin->changed = 0;
  pin->locked = 1;
}

void pin_gen_destroy(pin_gen_t* pin) {
  if (!pin) return;
  pin->def = nullptr;
  pin->value = 0;
  pin->changed = 0;
  pin->locked = 0;
}

void pin_gen_ent_unlock(pin_gen_t* pin) {
  if (pin) pin->locked = 0;
}

void mp_gen_set_bool(pin_gen_t* pin, bool value) {
  if (!pin) return;
  pin->value = value ? 1 : 0;
  // Marks the pin as changed even when the new value equals the old one.
  pin->changed = 1;
}

const pin_def_t* pin_find(const pin_def_t* root, const char* name) {
  if (!name) return nullptr;
  // The guard ends the search after 1024 entries, so a list that loops back on itself cannot hang
  // it. Names match regardless of case.
  for (int guard = 0; root && guard < 1024; root = root->next, ++guard)
    if (root->name && strcasecmp(root->name, name) == 0) return root;
  return nullptr;
}

bool pin_set_bool(entity_t* entity, const char* name, bool value) {
  const pin_def_t* def = entity ? pin_find(entity->get_pin_root(), name) : nullptr;
  if (!def || def->kind != pin_kind_bool || !def->pin) {
    host::log(host::channel::error, "pin: %s has no bool pin \"%s\"",
              entity ? entity->name : "(no entity)", name ? name : "");
    return false;
  }
  // The definition is shared, so its pin function is called with the entity to reach that entity's
  // own record.
  mp_gen_set_bool(def->pin(entity), value);
  return true;
}
