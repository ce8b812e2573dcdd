// Life cycle of the zml markup system: users are counted; localisation is a switch the layout
// reads.
#include "engine/zml.h"

#include "host/engine/host.h"

namespace {
struct zml_state {
  int users = 0;
  bool localized = false;
};
zml_state& state() {
  static zml_state s;
  return s;
}
}  // namespace

void zml_init() { ++state().users; }

void zml_shutdown() {
  if (state().users == 0) {
    host::log(host::channel::warning, "zml_shutdown without zml_init");
    return;
  }
  if (--state().users == 0) state().localized = false;
}

bool zml_is_active() { return state().users > 0; }
void zml_localized(bool on) { state().localized = on; }
bool zml_is_localized() { return state().localized; }
