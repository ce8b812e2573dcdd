// Force feedback of the input stand-in: effects are records (host/engine/inp_force_host.h); no
// device moves. An unknown device or handle is a warning and answers 0.
#include <cstring>

#include "host/engine/host.h"
#include "host/engine/inp_force_host.h"

namespace host {
namespace {

// Since destroyed effects keep their numbers, this also limits how many effects one device can
// create between two resets.
constexpr int handle_max = 255;  // handles are 8-bit

// Pointers into this list, such as those from live and inp_force_find, last only until the next
// inp_force_create or inp_force_reset, as growing or clearing the vector invalidates them.
std::vector<inp_force_effect>& effects() {
  static std::vector<inp_force_effect> list;
  return list;
}

// Destroyed effects count as unknown here; `call` only names the caller in the warning.
inp_force_effect* live(int device, int handle, const char* call) {
  for (inp_force_effect& e : effects())
    if (e.device == device && e.handle == handle && !e.destroyed) return &e;
  log(channel::warning, "%s: no effect %d on device %d", call, handle, device);
  return nullptr;
}

}  // namespace

const std::vector<inp_force_effect>& inp_force_effects() { return effects(); }

// Unlike live, this finds destroyed effects too and logs nothing.
const inp_force_effect* inp_force_find(int device, int handle) {
  for (const inp_force_effect& e : effects())
    if (e.device == device && e.handle == handle) return &e;
  return nullptr;
}

void inp_force_reset() { effects().clear(); }

}  // namespace host

extern "C" int inp_force_create(int device, int kind) {
  // One above the device's highest handle, destroyed ones included: after 1 and 2 comes 3, even if
  // 2 was destroyed.
  int handle = 1;
  for (const host::inp_force_effect& e : host::effects())
    if (e.device == device && e.handle >= handle) handle = e.handle + 1;
  if (handle > host::handle_max) {
    host::log(host::channel::warning, "inp_force_create: device %d has no free handle", device);
    return 0;
  }
  host::inp_force_effect effect;
  effect.device = device;
  effect.handle = handle;
  effect.kind = kind;
  host::effects().push_back(effect);
  return handle;
}

extern "C" int inp_force_change(int device, int handle, const int32_t* values) {
  host::inp_force_effect* e = host::live(device, handle, "inp_force_change");
  // `values` must point to ten integers; null changes nothing.
  if (!e || !values) return 0;
  std::memcpy(e->values, values, sizeof e->values);
  ++e->changes;
  return 1;
}

extern "C" int inp_force_play(int device, int handle, int count, int) {
  host::inp_force_effect* e = host::live(device, handle, "inp_force_play");
  if (!e) return 0;
  // A count of 3 adds three plays; 0 or a negative count adds one.
  e->plays += count > 0 ? count : 1;
  return 1;
}

extern "C" int inp_force_destroy(int device, int handle) {
  host::inp_force_effect* e = host::live(device, handle, "inp_force_destroy");
  if (!e) return 0;
  // The record stays in the list, which keeps its handle taken.
  e->destroyed = true;
  return 1;
}
