#include "shared/shared_init.h"

namespace host {

void shared_init() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace host
