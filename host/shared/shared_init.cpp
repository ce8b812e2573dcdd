#include "host/shared/shared_init.h"

#include "engine/containers.h"
#include "engine/ui_win.h"
#include "engine/vprocess.h"
#include "host/engine/cache.h"
#include "host/engine/gfx_capture.h"
#include "host/engine/host.h"
#include "host/engine/snd_host.h"
#include "host/shared/ui_win_host.h"

namespace host {
void register_def_kind();      // def_kind.cpp
void register_entity_kinds();  // entity_kinds.cpp
void register_shader_kind();   // shader_kind.cpp
void register_font_kind();     // font_kind.cpp

namespace {
// Nodes of the sound emitters' instance lists, four to a block, for the whole run.
bmem_manager* sound_list_manager() {
  static bmem_manager manager;
  if (manager.block_size() == 0) manager.set_pars(sizeof(vptrlist_t::node_t), 4);
  return &manager;
}
}  // namespace

void shared_init() {
  static bool done = false;
  if (done) return;
  done = true;
  register_def_kind();
  register_entity_kinds();
  register_shader_kind();
  register_font_kind();
  set_sound_list_manager(sound_list_manager);
}

int shutdown_module(void (*dll_shutdown)()) {
  ui_remove_command_windows();
  broadcast_system(system_teardown);
  broadcast_system(system_free_unreferenced);
  broadcast_system(system_unregister);
  if (dll_shutdown) dll_shutdown();
  // Shut-down processes whose last lock went are destroyed before the guard is read.
  reap_processes();
  int guard_locks = -1;
  for (vprocess_t* process : processes())
    if (auto* guard = dynamic_cast<dlguard_proc_t*>(process)) guard_locks = guard->lock_count();
  scheduler_reset();
  ui_shutdown();
  cache_reset();
  render_looks_reset();  // shader looks read during the session go with its data
  return guard_locks;
}

}  // namespace host
