// Class rows of the module's entity classes: the host's registration record of a class with its
// factory and destroy function. Each subsystem exports the rows of its classes from its public
// header; the module's registration table (game/registry.cpp) lists them in the host's order.
//
// Every factory takes one guard lock before it constructs (and gives it back when its allocation
// fails); entity_factory_destroy gives it back after the object is destroyed, so the guard stays
// locked while any object of the module lives. Objects live in the engine allocator.
#pragma once
#include <new>
#include <type_traits>

#include "engine/engine_api.h"
#include "engine/entity.h"
#include "frame/guard.h"

// A class record of the module: the host's registration record and, for tests and diagnostics,
// the class's name operation (null for classes that have none).
struct module_class_t {
  entity_reg_t reg;
  const char* (*class_name)(entity_t* object);
};

// The shared destroy function: runs the destructor (the object keeps its memory when in_place is
// non-zero, else the memory is freed), then gives back one guard lock, also for a null object.
void entity_factory_destroy(entity_t* object, int in_place);

// Reports a factory whose allocation failed.
void entity_factory_out_of_memory(size_t size);

// The factory of class T: constructs in the given memory, or in a new block of the engine
// allocator. The world presentation's factories lock through the stored hooks.
template <typename T, void (*Lock)() = module_guard_lock, void (*Unlock)() = module_guard_unlock>
entity_t* entity_factory(void* memory) {
  Lock();
  if (!memory) {
    memory = eng::mem_sys_alloc(sizeof(T));
    if (!memory) {
      Unlock();
      entity_factory_out_of_memory(sizeof(T));
      return nullptr;
    }
  }
  return new (memory) T;
}

// The name operation of class T when it has one.
template <typename T>
constexpr auto class_name_of() -> const char* (*)(entity_t*) {
  if constexpr (requires(T & t) { t.get_class_name(); })
    return
        [](entity_t* object) -> const char* { return static_cast<T*>(object)->get_class_name(); };
  else
    return nullptr;
}

// A record that fills only the second triple (the module's game classes and six world classes),
// or both (flag both_triples).
template <typename T, void (*Lock)() = module_guard_lock, void (*Unlock)() = module_guard_unlock>
constexpr module_class_t module_class(const char* name, int32_t kind, bool both_triples = false) {
  constexpr entity_create_fn create = entity_factory<T, Lock, Unlock>;
  entity_reg_t reg{name, kind, 0, nullptr, nullptr, sizeof(T), create, entity_factory_destroy};
  if (both_triples) {
    reg.size1 = sizeof(T);
    reg.create1 = create;
    reg.destroy1 = entity_factory_destroy;
  }
  return {reg, class_name_of<T>()};
}
