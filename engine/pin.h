// The host's pin system: named inputs of entities that the host, scripts and the editor set. A
// class lists its pins as a chain of pin_def_t records (entity_base_t::get_pin_root); each record
// names the pin's state (pin_gen_t) inside the entity. Setting a pin stores the value and marks
// the pin changed; the owning entity reads and clears the mark in its handler.
//
// A pin starts locked (pin_gen_init) and its entity unlocks it once it is ready for values from
// outside (pin_gen_ent_unlock, usually at its init). The lock is a mark only: values set while it
// is held are kept and marked like any other. Links between entities' pins are not built.
#pragma once
#include <cstdint>

class entity_t;
struct pin_def_t;

// Kinds of pin values.
constexpr int32_t pin_kind_bool = 1;

// The state of one pin inside its entity.
struct pin_gen_t {
  const pin_def_t* def;
  uint8_t value;    // bool pins: 0 or 1
  uint8_t changed;  // raised by every set; the owner clears it when it has acted
  uint8_t locked;   // from pin_gen_init until pin_gen_ent_unlock
};

// One pin of a class: name, kind, default value, the state inside an entity, the next record.
struct pin_def_t {
  const char* name;
  int32_t kind;
  uint8_t default_value;
  pin_gen_t* (*pin)(entity_t* entity);
  const pin_def_t* next;
};

template <typename M>
struct pin_member_owner;
template <typename C>
struct pin_member_owner<pin_gen_t C::*> {
  using type = C;
};

// A pin record for the pin_gen_t member Member of an entity class.
template <auto Member>
constexpr pin_def_t pin_def(const char* name, int32_t kind, uint8_t default_value,
                            const pin_def_t* next) {
  return {name, kind, default_value,
          [](entity_t* entity) -> pin_gen_t* {
            using owner = typename pin_member_owner<decltype(Member)>::type;
            return &(static_cast<owner*>(entity)->*Member);
          },
          next};
}

// --- the pin functions (host class library) -------------------------------------------------
// Default value, no changed mark, locked.
void pin_gen_init(pin_gen_t* pin, const pin_def_t* def);
// Forgets the pin's state (its record may not be used again until pin_gen_init).
void pin_gen_destroy(pin_gen_t* pin);
// The entity takes values from outside from now on.
void pin_gen_ent_unlock(pin_gen_t* pin);
// Stores the value and raises the changed mark (also when the value is the same).
void mp_gen_set_bool(pin_gen_t* pin, bool value);

// The first pin of the chain with this name (case ignored), or null.
const pin_def_t* pin_find(const pin_def_t* root, const char* name);
// Sets a bool pin of an entity by name, as a script or the editor does; false (with a log line)
// when the entity has no such bool pin.
bool pin_set_bool(entity_t* entity, const char* name, bool value);
