// The module's four entry points.
#include <dlfcn.h>

#include "frame/frame_local.h"
#include "road/collision/terrain_noise.h"
#include "win32/win32.h"

namespace {

void* lookup(void* library, const char* name) { return GetProcAddress(library, name); }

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
  if (!queue || !words) {
    eng::error("render pool queue record could not be allocated");
    eng::mem_sys_free(queue);
    eng::mem_sys_free(words);
    return nullptr;
  }
  for (int i = 0; i < 5; ++i) words[i] = 0;
  queue->first = 0;
  queue->words = words;
  return queue;
}

void insert_render_pools() {
  pools[0].sort = eng::gfx_common_hash_sort;
  pools[1].sort = eng::gfx_priority_sort;
  for (gfx_pool_t& pool : pools) {
    eng::gfx_path_pool_insert(eng::gfx_path_get("vert"), &pool);
    if (gfx_queue_t* queue = new_queue_record()) eng::gfx_pool_queue_insert(&pool, queue);
  }
}

void remove_render_pools() {
  for (gfx_pool_t& pool : pools) eng::gfx_path_pool_remove(eng::gfx_path_get_current(), &pool);
}

}  // namespace

gfx_pool_t* render_pool(int index) {
  return index >= 0 && index < render_pool_count ? &pools[index] : nullptr;
}

void register_classes();

extern "C" __attribute__((visibility("default"))) int DLL_register(void* engine_module) {
  // A host may register the module again without unloading it (a test host does, once per test):
  // the once-only warnings start over as after a fresh load.
  terrain_noise_reset_warning();
  eng::bind_engine(engine_module, lookup);
  register_classes();
  insert_render_pools();
  vprocess_t* guard = module_guard_create(engine_module);
  module_guard_set(guard);
  if (guard) eng::process_add(guard, 0, -1, 0);
  return 1;
}

int game_start();
void game_teardown();
void* local_def_load();

extern "C" __attribute__((visibility("default"))) int DLL_game_init() { return game_start(); }

extern "C" __attribute__((visibility("default"))) void* DLL_uiedit_init() {
  return local_def_load();
}

extern "C" __attribute__((visibility("default"))) void DLL_shutdown() {
  if (game_process()) game_teardown();
  remove_render_pools();
}
