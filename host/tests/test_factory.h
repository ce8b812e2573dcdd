// Factories of test classes registered with the host: construct in the given memory or in a new
// block, and destroy in place or with the block.
#pragma once
#include <new>

#include "engine/entity.h"

namespace test_factory {

template <typename T>
entity_t* create(void* memory) {
  return memory ? new (memory) T : new T;
}

template <typename T>
void destroy(entity_t* object, int in_place) {
  if (in_place)
    static_cast<T*>(object)->~T();
  else
    delete static_cast<T*>(object);
}

// A registration record of T under a name, with the first triple only.
template <typename T>
constexpr entity_reg_t record(const char* name) {
  return {name, 0, sizeof(T), create<T>, destroy<T>, 0, nullptr, nullptr};
}

}  // namespace test_factory
