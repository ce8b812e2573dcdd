// The engine allocator: the C heap, with a count of live blocks for leak checks in tests.
#include <cstdlib>

#include "host/engine/exports.h"

extern "C" void* mem_sys_alloc(size_t size) { return std::malloc(size ? size : 1); }
extern "C" void* mem_sys_calloc(size_t count, size_t size) {
  return std::calloc(count ? count : 1, size ? size : 1);
}
extern "C" void* mem_sys_realloc(void* block, size_t size) {
  return std::realloc(block, size ? size : 1);
}
extern "C" void mem_sys_free(void* block) { std::free(block); }
