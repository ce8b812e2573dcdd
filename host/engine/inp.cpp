// Input devices, the active switch, the triggers and the impulse values. Device 0 is the keyboard
// and mouse; joysticks are records that tests and scripts attach (inp_joy_attach), each the
// trigger 323 + its index with sixteen axis values. Impulse values are held by whoever sets them (a test, a key) until
// they are set back to 0; the aliases come from the "impulse <n> <alias>" command.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/inp.h"
#include "host/engine/bind.h"
#include "host/engine/cvar.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/inp_host.h"

namespace host {
namespace {
inp_record& state() {
  static inp_record r;
  return r;
}
// Impulse values by context: context 0's are the records' own (keys of the game's controls,
// impulse lines and inp_impulse_set), contexts 1 and 2 have their own.
float* context_values(int context) {
  static float values[bind_context_count - 1][impulse_count] = {};
  return values[context - 1];
}
float& value_of(int number, int context) {
  return context == 0 ? impulse(number)->value : context_values(context)[number];
}

// Impulses that movement set this frame (number, context) and movement triggers whose command
// ran; both are forgotten when the frame ends.
std::vector<std::pair<int, int>>& moved_impulses() {
  static std::vector<std::pair<int, int>> list;
  return list;
}
std::set<int>& moved_commands() {
  static std::set<int> codes;
  return codes;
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

struct joystick_t {
  bool attached = false;
  float raw[inp_joystick_axis_count] = {};
  float dead_zone[inp_joystick_axis_count] = {};
  inp_trigger_t trigger{};
};
joystick_t* joysticks() {
  static joystick_t table[inp_joy_max];
  return table;
}
joystick_t* joystick_of(int index) {
  return index >= 0 && index < inp_joy_max ? &joysticks()[index] : nullptr;
}
void apply_dead_zones(joystick_t& j) {
  for (int a = 0; a < inp_joystick_axis_count; ++a)
    j.trigger.axes[a] = std::fabs(j.raw[a]) < j.dead_zone[a] ? 0.0f : j.raw[a];
}
// Trigger records of keys and mouse buttons, made on first use and kept for the run.
std::map<int, inp_trigger_t>& key_triggers() {
  static std::map<int, inp_trigger_t> table;
  return table;
}
inp_trigger_t* trigger_of(int code) {
  if (code >= inp_joystick_trigger_base && code < inp_joystick_trigger_base + inp_joy_max) {
    joystick_t& j = joysticks()[code - inp_joystick_trigger_base];
    return j.attached ? &j.trigger : nullptr;
  }
  const char* name = key_name(code);
  if (!name) return nullptr;
  auto [it, fresh] = key_triggers().try_emplace(code);
  if (fresh) {
    it->second.code = code;
    std::snprintf(it->second.name, sizeof it->second.name, "%s", name);
  }
  return &it->second;
}
}  // namespace
const inp_record& inp_state() { return state(); }
void inp_reset() {
  state() = inp_record{};
  for (int c = 1; c < bind_context_count; ++c)
    for (int i = 0; i < impulse_count; ++i) context_values(c)[i] = 0.0f;
  for (int i = 0; i < inp_joy_max; ++i) joysticks()[i] = joystick_t{};
  moved_impulses().clear();
  moved_commands().clear();
}

bool inp_joy_attach(int index, const char* name) {
  joystick_t* j = joystick_of(index);
  if (!j) return false;
  *j = joystick_t{};
  j->attached = true;
  j->trigger.code = inp_joystick_trigger_base + index;
  std::snprintf(j->trigger.name, sizeof j->trigger.name, "%s", name ? name : "");
  return true;
}

bool inp_joy_detach(int index) {
  joystick_t* j = joystick_of(index);
  if (!j || !j->attached) return false;
  *j = joystick_t{};
  return true;
}

bool inp_joy_set_axis(int index, int axis, float value) {
  joystick_t* j = joystick_of(index);
  if (!j || !j->attached || axis < 0 || axis >= inp_joystick_axis_count) return false;
  j->raw[axis] = std::isfinite(value) ? std::fmax(-1.0f, std::fmin(value, 1.0f)) : 0.0f;
  apply_dead_zones(*j);
  return true;
}

bool inp_joy_set_axes(int index, const float (&axes)[inp_joystick_axis_count]) {
  joystick_t* j = joystick_of(index);
  if (!j || !j->attached) return false;
  for (int a = 0; a < inp_joystick_axis_count; ++a)
    j->raw[a] = std::isfinite(axes[a]) ? std::fmax(-1.0f, std::fmin(axes[a], 1.0f)) : 0.0f;
  apply_dead_zones(*j);
  return true;
}

float inp_joy_dead_zone(int index, int axis) {
  const joystick_t* j = joystick_of(index);
  if (!j || axis < 0 || axis >= inp_joystick_axis_count) return -1.0f;
  return j->dead_zone[axis];
}

void inp_pointer_moved(float x, float y) {
  state().pointer_x = x;
  state().pointer_y = y;
}

namespace {
// The binding through which a trigger acts in a context: its own there; in the voice menu's
// context (2), which lies over the game's, a trigger without one acts through its game binding.
const binding_t* acting_binding(int code, int context) {
  const binding_t* b = binding_of(code, context);
  if (!b && context == voice_context) b = binding_of(code, 0);
  // The game's and the voice menu's bindings act only while game input is active.
  if (b && context != system_binding && !state().active) return nullptr;
  return b;
}

int impulse_of(const binding_t& b, int code) {
  const int number = impulse_by_alias(b.target.c_str());
  if (number < 0)
    log(channel::warning, "key %s is bound to %s, which names no impulse",
        key_name(code) ? key_name(code) : "?", b.target.c_str());
  return number;
}

// Runs each command bound to the trigger once, whichever contexts bind it.
bool run_commands(int code, std::vector<std::string>& done) {
  bool ran = false;
  for (int context = 0; context < bind_context_count; ++context) {
    const binding_t* b = acting_binding(code, context);
    if (!b || b->impulse || std::find(done.begin(), done.end(), b->target) != done.end()) continue;
    done.push_back(b->target);
    ran = true;
  }
  return ran;
}
}  // namespace

void inp_axis_motion(int code, float amount) {
  if (!(amount > 0.0f) || !std::isfinite(amount)) return;
  std::vector<std::string> commands;
  if (run_commands(code, commands) && moved_commands().insert(code).second)
    for (const std::string& command : commands) cmd_execute(command.c_str());
  const bool mouse = code < inp_trigger_wheel_up;
  const float value = mouse ? amount * inp_get_mouse_sensitivity() * 0.25f : amount;
  for (int context = 0; context < bind_context_count; ++context) {
    const binding_t* b = acting_binding(code, context);
    if (!b || !b->impulse) continue;
    const int number = impulse_by_alias(b->target.c_str());
    if (number < 0) continue;
    value_of(number, context) += value;
    moved_impulses().push_back({number, context});
  }
}

void inp_frame_end() {
  for (const auto& [number, context] : moved_impulses()) value_of(number, context) = 0.0f;
  moved_impulses().clear();
  moved_commands().clear();
}

bool inp_trigger_binding(int code, bool down) {
  bool acted = false;
  for (int context = 0; context < bind_context_count; ++context) {
    const binding_t* b = acting_binding(code, context);
    if (!b || !b->impulse) continue;
    const int number = impulse_of(*b, code);
    if (number < 0) continue;
    value_of(number, context) = down ? 1.0f : 0.0f;
    acted = true;
  }
  std::vector<std::string> commands;
  if (!run_commands(code, commands)) return acted;
  if (!down) return true;
  // The commands may rebind the key: they were copied first.
  for (const std::string& command : commands) cmd_execute(command.c_str());
  return true;
}
}  // namespace host

extern "C" int inp_init_devices(void) {
  host::state().devices_ready = true;
  // The host's own variables: the joystick the truck steers with (-1 none) and the mouse's
  // sensitivity factor.
  host::cvar_define("i_joystick1", "-1");
  host::cvar_define("m_sensitivity", "1");
  return 1;
}

extern "C" void inp_shutdown_devices(void) { host::state().devices_ready = false; }

extern "C" inp_device_t* inp_device_get(int index) {
  if (!host::state().devices_ready || index != 0) return nullptr;
  return &host::keyboard();
}

// The triggers: a joystick device answers only while attached; keys and mouse buttons by name.
extern "C" inp_trigger_t* inp_trigger(int code) { return host::trigger_of(code); }

extern "C" int inp_joy_get_count(void) {
  int count = 0;
  for (int i = 0; i < host::inp_joy_max; ++i)
    if (host::joysticks()[i].attached) count = i + 1;
  return count;
}

// code is the joystick's trigger code; the dead zone is kept in 0..1.
extern "C" int inp_joy_set_dead_zone(int code, int axis, float dead_zone) {
  host::joystick_t* j = host::joystick_of(code - inp_joystick_trigger_base);
  if (!j || !j->attached || axis < 0 || axis >= inp_joystick_axis_count ||
      !std::isfinite(dead_zone)) {
    host::log(host::channel::warning, "inp_joy_set_dead_zone: no axis %d of trigger %d", axis,
              code);
    return 0;
  }
  j->dead_zone[axis] = std::fmax(0.0f, std::fmin(dead_zone, 1.0f));
  host::apply_dead_zones(*j);
  return 1;
}

// The next trigger bound to an impulse alias after `previous` (null: the first), in the order
// the bindings were made; null when there is none. No flags are known besides 0.
extern "C" inp_trigger_t* inp_trigger_impulsealias(const char* alias, inp_trigger_t* previous,
                                                   int flags) {
  if (!alias) return nullptr;
  if (flags != 0)
    host::log(host::channel::warning, "inp_trigger_impulsealias: unknown flags %d", flags);
  bool passed = previous == nullptr;
  for (const host::binding_t& b : host::bindings()) {
    if (!b.impulse || strcasecmp(b.target.c_str(), alias) != 0) continue;
    inp_trigger_t* t = host::trigger_of(b.code);
    if (!t) continue;
    if (passed) return t;
    if (t == previous) passed = true;
  }
  return nullptr;
}

extern "C" void inp_set_active(int active) {
  host::state().active = active != 0;
  ++host::state().active_changes;
}

extern "C" void inp_set_mouse_state(int state) { host::state().mouse_state = state; }

// Flags name the context the impulse is read in (inp_host.h).
extern "C" float inp_impulse_value(int impulse, int flags) {
  const host::impulse_t* record = host::impulse(impulse);
  if (!record) {
    host::log(host::channel::warning, "inp_impulse_value: no impulse %d", impulse);
    return 0.0f;
  }
  if (flags < 0 || flags >= host::bind_context_count) {
    host::log(host::channel::warning, "inp_impulse_value: unknown flags %d", flags);
    return record->value;
  }
  return host::value_of(impulse, flags);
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
  // A value set from outside (a test, an impulse line) is the game's: the voice menu's context,
  // which lies over the game's, reads it too.
  record->value = value;
  host::context_values(host::voice_context)[impulse] = value;
  return 1;
}

// Every value back to 0 (released); the aliases stay.
extern "C" void inp_reset_impulses(void) {
  for (int i = 0; i < host::impulse_count; ++i)
    for (int c = 0; c < host::bind_context_count; ++c) host::value_of(i, c) = 0.0f;
}

// The pointer in the UI's reference units (y up).
extern "C" int inp_cursor_info(float* x, float* y) {
  if (x) *x = host::state().pointer_x;
  if (y) *y = host::state().pointer_y;
  return 1;
}

extern "C" int inp_cursor_info_set(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    host::log(host::channel::warning, "inp_cursor_info_set: refused (%g, %g)",
              static_cast<double>(x), static_cast<double>(y));
    return 0;
  }
  host::inp_pointer_moved(x, y);
  return 1;
}

// The table as the start of a run has it: values 0. The aliases belong to init.cfg, which runs
// before the module could ask, so they are kept.
extern "C" void inp_init_impulses(void) { inp_reset_impulses(); }

// The trigger's code and name; -1 and null for no trigger.
extern "C" int inp_trigger_ptr2code(const inp_trigger_t* trigger) {
  return trigger ? trigger->code : -1;
}

extern "C" const char* inp_trigger_name(const inp_trigger_t* trigger) {
  return trigger ? trigger->name : nullptr;
}

// The first trigger bound to the command (case ignored), in the order the bindings were made.
extern "C" inp_trigger_t* inp_trigger_command(const char* command) {
  if (!command) return nullptr;
  for (const host::binding_t& b : host::bindings())
    if (!b.impulse && strcasecmp(b.target.c_str(), command) == 0)
      if (inp_trigger_t* t = host::trigger_of(b.code)) return t;
  return nullptr;
}

// The name of the joystick whose device trigger has the code, cut to size - 1 characters; 0 (out
// empty) when no such joystick is attached.
extern "C" int inp_joy_get_name(int code, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  const host::joystick_t* j = host::joystick_of(code - inp_joystick_trigger_base);
  if (!j || !j->attached) return 0;
  std::snprintf(out, static_cast<size_t>(size), "%s", j->trigger.name);
  return 1;
}

// An axis of an attached joystick (by index) is named "Axis <n>" (n from 1); 0 for none.
extern "C" int inp_joy_get_axis_name(int joystick, int axis, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  const host::joystick_t* j = host::joystick_of(joystick);
  if (!j || !j->attached || axis < 0 || axis >= inp_joystick_axis_count) return 0;
  std::snprintf(out, static_cast<size_t>(size), "Axis %d", axis + 1);
  return 1;
}

// The mouse sensitivity lives in the variable "m_sensitivity" (a positive factor, default 1);
// setting it writes the variable, so the configuration keeps it. No flags are known besides 0
// and 1, which are the same here.
extern "C" float inp_get_mouse_sensitivity(void) {
  const cvar_t* var = host::cvar_find("m_sensitivity");
  const float value = var ? std::strtof(var->get(), nullptr) : 1.0f;
  return std::isfinite(value) && value > 0.0f ? value : 1.0f;
}

extern "C" int inp_set_mouse_sensitivity(float sensitivity, int flags) {
  if (!std::isfinite(sensitivity) || sensitivity <= 0.0f) {
    host::log(host::channel::warning, "inp_set_mouse_sensitivity: %g is no sensitivity",
              static_cast<double>(sensitivity));
    return 0;
  }
  if (flags != 0 && flags != 1)
    host::log(host::channel::warning, "inp_set_mouse_sensitivity: unknown flags %d", flags);
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(sensitivity));
  return host::cvar_set_by_name("m_sensitivity", text) ? 1 : 0;
}
