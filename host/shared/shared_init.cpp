#include "shared/shared_init.h"

namespace host {
void register_def_kind();  // def_kind.cpp
void register_esc_kind();  // eproc.cpp

void shared_init() {
  static bool done = false;
  if (done) return;
  done = true;
  register_def_kind();
  register_esc_kind();
}

}  // namespace host
