// The factories' shared destroy function and their allocation failure report.
#include "engine/engine_api.h"
#include "engine/log.h"
#include "frame/registry.h"

namespace {
constexpr eng::log_t logger{"entity_factory"};
}  // namespace

void entity_factory_out_of_memory(size_t size) {
  logger.error("cannot allocate %zu bytes for an entity", size);
}

void entity_factory_destroy(entity_t* object, int in_place) {
  if (object) {
    // The block starts at the most-derived object, which a base pointer need not.
    void* block = dynamic_cast<void*>(object);
    object->~entity_t();
    if (!in_place) eng::mem_sys_free(block);
  }
  module_guard_unlock();
}
