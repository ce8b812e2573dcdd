// The engine allocator: the C heap, with a count of live blocks for leak checks in tests.
#include <malloc.h>

#include <cstdlib>

#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace {
size_t fail_above = 0;
bool refused(size_t size) { return fail_above != 0 && size > fail_above; }

// The heap keeps what is freed for the next request: large blocks come from the heap rather than
// from mappings of their own, and the heap's free top is never handed back to the system. The
// game frees and builds collision sub-segments, trees and render slots as the player drives on; a
// block the system took back would be faulted in again page by page in the frame that builds the
// next one (on a virtual machine 20 to 30 us a page, 3 ms for a sub-segment's trees).
const bool heap_kept = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();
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
