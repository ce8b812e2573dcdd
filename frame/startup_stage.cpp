// The start-up stage of the frame as far as it is built: registration has no classes yet, the
// guard is a plain named process, and the game start-up only announces itself. Class
// registration, the guard with localisation and the full start-up replace this file.
#include "engine/vprocess.h"
#include "frame/frame_local.h"

void register_classes() {}

vprocess_t* module_guard_create(void*) {
  auto* guard = new vprocess_t;
  guard->set_name("module_guard");
  return guard;
}

int game_start() {
  eng::message("game start-up: no game process yet");
  return 0;
}

void game_teardown() {}

void* local_def_load() { return nullptr; }
