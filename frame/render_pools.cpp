// The module's two render pools and their queue records.
#include "engine/engine_api.h"
#include "engine/host_types.h"
#include "engine/log.h"
#include "frame/entry.h"

namespace {
constexpr eng::log_t logger{"render_pools"};

// Hooked only into the first pool's record; the second has no such callback, so its pass does not
// repeat this clear.
void pool_begin_interior(gfx_pool_t*) { eng::gfx_clear(2, 0); }

gfx_pool_t pools[render_pool_count] = {
    {"interior geometry pool", "interior", 10000, 1, pool_begin_interior, nullptr, nullptr, {}},
    {"interior trans geometry pool", "interior_trans", 11000, 1, nullptr, nullptr, nullptr, {}},
};

// Each pool gets one queue record: first word 0, second a five-word record. The render path owns
// them from then on.
gfx_queue_t* new_queue_record() {
  auto* queue = static_cast<gfx_queue_t*>(eng::mem_sys_alloc(sizeof(gfx_queue_t)));
  auto* words = static_cast<uintptr_t*>(eng::mem_sys_alloc(5 * sizeof(uintptr_t)));
  // Both allocations are tried before this check, so one branch covers either failing and gives
  // back the one that succeeded.
  if (!queue || !words) {
    logger.error("render pool queue record could not be allocated");
    eng::mem_sys_free(queue);
    eng::mem_sys_free(words);
    return nullptr;
  }
  for (int i = 0; i < 5; ++i) words[i] = 0;
  queue->first = 0;
  queue->words = words;
  return queue;
}

}  // namespace

void render_pools_insert() {
  // The sort functions are set before the loop, so neither pool reaches the render path without
  // one.
  pools[0].sort = eng::gfx_common_hash_sort;
  pools[1].sort = eng::gfx_priority_sort;
  for (gfx_pool_t& pool : pools) {
    eng::gfx_path_pool_insert(eng::gfx_path_get("vert"), &pool);
    // If the record cannot be allocated, the pool stays inserted without it and the loop carries
    // on.
    if (gfx_queue_t* queue = new_queue_record()) eng::gfx_pool_queue_insert(&pool, queue);
  }
}

void render_pools_remove() {
  for (gfx_pool_t& pool : pools) eng::gfx_path_pool_remove(eng::gfx_path_get_current(), &pool);
}

// Index 0 is the interior pool and 1 the interior_trans pool. A negative index, or one of
// render_pool_count or more, answers null.
gfx_pool_t* render_pool(int index) {
  return index >= 0 && index < render_pool_count ? &pools[index] : nullptr;
}
