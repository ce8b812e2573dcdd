// The engine allocator: the C heap, with a count of live blocks for leak checks in tests.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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
//
// What the heap has never used is faulted in the same way the first time it grows into it: the
// heap therefore asks the system for room well ahead of its top (the pad below), and once a frame
// mem_keep_warm has a second thread fault in what it gained, off the frame (see there).
constexpr size_t heap_pad = 16 << 20;
const bool heap_kept = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, heap_pad);
  return true;
}();

// The thread that faults in the heap's new room. Its state is never freed: the thread may still
// wait on it while the process's statics go at exit.
struct warmer_t {
  std::mutex lock;
  std::condition_variable wake;
  uintptr_t warm_end = 0;  // the heap is faulted in below this address (as far as asked)
  uintptr_t wanted = 0;    // ... and is to be up to this one
  bool failed = false;
  std::condition_variable done;
};
warmer_t* warmer = nullptr;

// The first address of the mapping that holds the break's last page ("[heap]" in the map of the
// process); the break itself when the map cannot be read.
[[maybe_unused]] uintptr_t heap_start(uintptr_t brk) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return brk;
  uintptr_t start = brk;
  unsigned long from = 0, to = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps))
    if (std::sscanf(line, "%lx-%lx", &from, &to) == 2 && from < brk && brk <= to) start = from;
  std::fclose(maps);
  return start;
}

[[maybe_unused]] void warm(warmer_t& w) {
  std::unique_lock<std::mutex> hold(w.lock);
  for (;;) {
    w.wake.wait(hold, [&w] { return w.wanted > w.warm_end; });
    const uintptr_t from = w.warm_end, to = w.wanted;
    hold.unlock();
    // Faults the pages in as writes would, without changing what they hold: the heap may already
    // use them. The range lies below the break, which never moves down (the trim threshold).
    const bool ok = madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
    hold.lock();
    w.warm_end = to;
    w.failed = !ok;
    w.done.notify_all();
    if (!ok) return;
  }
}
}  // namespace

void host::mem_keep_warm() {
#if defined(__SANITIZE_ADDRESS__)
  return;  // the sanitizer's allocator keeps its heap in regions of its own
#else
  static uintptr_t asked = 0;
  const uintptr_t page_mask = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
  const uintptr_t brk = reinterpret_cast<uintptr_t>(sbrk(0)) & ~page_mask;
  if (brk <= asked) return;
  if (!warmer) {
    // From the heap's first page on: what it has written already is in and costs little.
    const uintptr_t start = heap_start(brk);
    warmer = new warmer_t;
    warmer->warm_end = start;
    std::thread(warm, std::ref(*warmer)).detach();
  }
  std::lock_guard<std::mutex> hold(warmer->lock);
  if (warmer->failed) return;
  warmer->wanted = brk;
  asked = brk;
  warmer->wake.notify_one();
#endif
}

bool host::mem_warm_wait() {
  if (!warmer) return false;
  std::unique_lock<std::mutex> hold(warmer->lock);
  warmer->done.wait(hold, [] { return warmer->failed || warmer->warm_end >= warmer->wanted; });
  return !warmer->failed;
}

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
