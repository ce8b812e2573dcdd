// The module's four entry points.
#include <win32.h>

#include "engine/engine_api.h"
#include "engine/report.h"
#include "frame/entry.h"
#include "frame/frame.h"
#include "frame/game_proc.h"
#include "economy/economy.h"
#include "editor/editor.h"
#include "game/commands.h"
#include "game/registry.h"
#include "road/road.h"
#include "screens/screens.h"
#include "ui/ui.h"
#include "world/world.h"

namespace {

void* lookup(void* library, const char* name) { return GetProcAddress(library, name); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int DLL_register(void* engine_module) {
  // A host may register the module again without unloading it (a test host does, once per test):
  // module-wide state starts over as after a fresh load.
  road_module_reset();
  world_module_reset();
  economy_module_reset();
  screens_module_reset();
  set_view_distance(default_view_distance);
  editor_module_reset();
  eng::bind_engine(engine_module, lookup);
  ui_module_reset();  // after binding: it gives back the memory of the looks it forgets
  register_classes();
  render_pools_insert();
  vprocess_t* guard = module_guard_create(engine_module);
  module_guard_set(guard);
  if (guard) eng::process_add(guard, 0, -1, 0);
  return 1;
}

extern "C" __attribute__((visibility("default"))) int DLL_game_init() {
  set_default_controls(input_map_apply_defaults);
  return game_start(module_commands, module_command_count);
}

extern "C" __attribute__((visibility("default"))) void* DLL_uiedit_init() {
  return local_def_load();
}

extern "C" __attribute__((visibility("default"))) void DLL_shutdown() {
  if (game_process()) game_teardown();
  report_source_set(nullptr);  // also when the game process had already gone
  render_pools_remove();
}
