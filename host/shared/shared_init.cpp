#include "shared/shared_init.h"

namespace host {
void register_def_kind();  // def_kind.cpp
void register_entity_kinds();  // entity_kinds.cpp

void shared_init() {
  static bool done = false;
  if (done) return;
  done = true;
  register_def_kind();
  register_entity_kinds();
}

}  // namespace host
