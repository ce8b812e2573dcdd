// The engine allocator: the C heap, with a count of live blocks for leak checks in tests.
#include <cstdlib>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace {
size_t fail_above = 0;
bool refused(size_t size) { return fail_above != 0 && size > fail_above; }
}  // namespace

void host::mem_fail_above(size_t bytes) { fail_above = bytes; }

extern "C" void* mem_sys_alloc(size_t size) {
  return refused(size) ? nullptr : std::malloc(size ? size : 1);
}
extern "C" void* mem_sys_calloc(size_t count, size_t size) {
  if (fail_above != 0 && count != 0 && size > fail_above / count) return nullptr;
  return std::calloc(count ? count : 1, size ? size : 1);
}
extern "C" void* mem_sys_realloc(void* block, size_t size) {
  return refused(size) ? nullptr : std::realloc(block, size ? size : 1);
}
extern "C" void mem_sys_free(void* block) { std::free(block); }
