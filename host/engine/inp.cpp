// Input devices and the active switch. Device 0 is the keyboard and mouse; the host has no
// joysticks.
#include <cstdio>

#include "engine/exports.h"
#include "engine/host.h"
#include "engine/inp.h"
#include "engine/inp_host.h"

namespace host {
namespace {
inp_record& state() {
  static inp_record r;
  return r;
}
inp_device_t& keyboard() {
  static inp_device_t device = [] {
    inp_device_t d{};
    std::snprintf(d.name, sizeof d.name, "keyboard and mouse");
    d.kind = 0;
    d.axis_count = 3;
    d.button_count = 8;
    return d;
  }();
  return device;
}
}  // namespace
const inp_record& inp_state() { return state(); }
void inp_reset() { state() = inp_record{}; }
}  // namespace host

extern "C" int inp_init_devices(void) {
  host::state().devices_ready = true;
  return 1;
}

extern "C" void inp_shutdown_devices(void) { host::state().devices_ready = false; }

extern "C" inp_device_t* inp_device_get(int index) {
  if (!host::state().devices_ready || index != 0) return nullptr;
  return &host::keyboard();
}

extern "C" void inp_set_active(int active) {
  host::state().active = active != 0;
  ++host::state().active_changes;
}

extern "C" void inp_set_mouse_state(int state) { host::state().mouse_state = state; }
