// Input devices, the active switch and the impulse values. Device 0 is the keyboard and mouse;
// the host has no joysticks. Impulse values are held by whoever sets them (a test, a key) until
// they are set back to 0; the aliases come from the "impulse <n> <alias>" command.
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/inp.h"
#include "host/engine/bind.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"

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

bool inp_trigger_binding(int code, bool down) {
  const binding_t* b = binding_of(code);
  if (!b) return false;
  if (!state().active && b->a != system_binding) return false;
  if (b->impulse) {
    const int number = impulse_by_alias(b->target.c_str());
    if (number < 0) {
      log(channel::warning, "key %s is bound to %s, which names no impulse",
          key_name(code) ? key_name(code) : "?", b->target.c_str());
      return false;
    }
    impulse(number)->value = down ? 1.0f : 0.0f;
    return true;
  }
  if (!down) return false;
  const std::string command = b->target;  // the command may rebind the key
  cmd_execute(command.c_str());
  return true;
}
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

// Flags 2 reads the impulse apart from keys bound in binding group 2 (the voice menu's keys). The
// host's keys never feed values of their own, so both readings answer the held value.
extern "C" float inp_impulse_value(int impulse, int flags) {
  const host::impulse_t* record = host::impulse(impulse);
  if (!record) {
    host::log(host::channel::warning, "inp_impulse_value: no impulse %d", impulse);
    return 0.0f;
  }
  if (flags != 0 && flags != 2)
    host::log(host::channel::warning, "inp_impulse_value: unknown flags %d", flags);
  return record->value;
}

extern "C" inp_impulse_t* inp_impulse_get(int impulse) {
  host::impulse_t* record = host::impulse(impulse);
  if (!record) host::log(host::channel::warning, "inp_impulse_get: no impulse %d", impulse);
  return record;
}

extern "C" inp_impulse_t* inp_impulse_getaliased(const char* alias) {
  const int number = host::impulse_by_alias(alias);
  return number < 0 ? nullptr : host::impulse(number);
}

extern "C" int inp_impulse_set(int impulse, float value) {
  host::impulse_t* record = host::impulse(impulse);
  if (!record || !std::isfinite(value)) {
    host::log(host::channel::warning, "inp_impulse_set: refused impulse %d value %g", impulse,
              static_cast<double>(value));
    return 0;
  }
  record->value = value;
  return 1;
}

// Every value back to 0 (released); the aliases stay.
extern "C" void inp_reset_impulses(void) {
  for (int i = 0; i < host::impulse_count; ++i) host::impulse(i)->value = 0.0f;
}

// The table as the start of a run has it: values 0. The aliases belong to init.cfg, which runs
// before the module could ask, so they are kept.
extern "C" void inp_init_impulses(void) { inp_reset_impulses(); }
