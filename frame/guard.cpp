// The module guard process, its lock hooks, and the localisation table with its translate
// callback.
#include "frame/guard.h"

#include <strings.h>
#include <cstdio>
#include <new>

#include "engine/def.h"
#include "engine/lcl.h"
#include "engine/log.h"
#include "engine/vprocess.h"
#include "engine/zml.h"
#include "frame/frame_local.h"
#include "frame/world_services.h"

namespace {
constexpr eng::log_t logger{"guard"};

class module_guard_proc_t : public dlguard_proc_t {
 public:
  explicit module_guard_proc_t(void* engine_module) : dlguard_proc_t(engine_module) {
    set_name("module_guard");
    lcl_api_request();
    lcl_callback(local_translate);
    zml_init();
    zml_localized(true);
  }
  // The host destroys the guard after the module's shutdown; the module keeps no pointer to it.
  ~module_guard_proc_t() override {
    if (module_guard() == this) module_guard_set(nullptr);
  }

  void system(int message) override;
};

// The localisation item of "/scripts/local.def" (one long hold) and the def pool it holds while
// local_def_load's use of it lasts.
c_item_t* local_item = nullptr;
def_pool_t* local_pool = nullptr;

module_hook_fn hook_lock = nullptr;
module_hook_fn hook_unlock = nullptr;

void local_def_unload() {
  if (!local_item) return;
  if (local_pool) citem_release(local_item);
  eng::ci_dec_refs(local_item);
  local_item = nullptr;
  local_pool = nullptr;
}

void module_guard_proc_t::system(int message) {
  switch (message) {
    case system_teardown:
      zml_localized(false);
      zml_shutdown();
      lcl_api_release();
      local_def_unload();
      break;
    case system_free_unreferenced:
      world_ops_free_unreferenced();
      break;
    case system_unregister:
      world_loaders_unregister();
      break;
    default:
      break;
  }
  dlguard_proc_t::system(message);
}

}  // namespace

vprocess_t* module_guard_create(void* engine_module) {
  void* memory = eng::mem_sys_alloc(sizeof(module_guard_proc_t));
  if (!memory) {
    logger.error("module guard process could not be allocated");
    return nullptr;
  }
  return new (memory) module_guard_proc_t(engine_module);
}

void module_guard_lock() {
  if (vprocess_t* guard = module_guard()) guard->lock();
}

void module_guard_unlock() {
  if (vprocess_t* guard = module_guard()) guard->unlock();
}

void module_hooks_set(module_hook_fn lock, module_hook_fn unlock) {
  hook_lock = lock;
  hook_unlock = unlock;
}

void module_hooks_lock() {
  if (hook_lock) hook_lock();
}

void module_hooks_unlock() {
  if (hook_unlock) hook_unlock();
}

void* local_def_load() {
  // A second load (the UI editor after a game, or the reverse) gives the first one's holds back.
  local_def_unload();
  local_item = eng::mm_precache("/scripts/local.def");
  if (!local_item) {
    logger.error("failed to load /scripts/local.def");
    return nullptr;
  }
  local_pool = static_cast<def_pool_t*>(citem_acquire(local_item));
  if (!local_pool) return nullptr;
  // The owner record is the host's answer; a host that gives the item none still learns that the
  // table was loaded.
  return local_item->owner ? static_cast<void*>(local_item->owner) : static_cast<void*>(local_pool);
}

const char* local_lookup_name(const char* key, int screen_height, char* buffer, int size) {
  static const char* const font_keys[] = {"__fnt_sml", "__fnt_mid", "__fnt_big"};
  bool font = false;
  for (const char* f : font_keys) font = font || strcasecmp(key, f) == 0;
  if (!font || !buffer || size <= 0) return key;
  const char* format = screen_height < 600    ? "%s_0"
                       : screen_height < 720  ? "%s_1"
                       : screen_height < 1024 ? "%s_2"
                                              : "%s_3";
  std::snprintf(buffer, size, format, key);
  return buffer;
}

const char* local_translate(const char* key) {
  if (!key) return "";
  if (!local_pool) return key;
  const def_obj_t* table = local_pool->find("translate", -1);
  if (!table) return key;
  char buffer[256];
  const char* name = key;
  if (strncasecmp(key, "__", 2) == 0) {
    int width = 0, height = 0, third = 0;
    eng::gfx_get_params(&width, &height, &third);
    name = local_lookup_name(key, height, buffer, sizeof buffer);
  }
  const char* value = table->get_dvalue(name, -1);
  return value && *value ? value : key;
}
