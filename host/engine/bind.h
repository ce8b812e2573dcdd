// Key bindings and impulse names as the host's input code uses them. A key (trigger) is named by
// its text: DirectInput scan-code keys ("esc", "a", "`", "pause", "f1"), mouse buttons "mouse1"..
// (codes 262 +), mouse movement "mouse_x+", "mouse_x-", "mouse_y+", "mouse_y-", "wheel_up",
// "wheel_down" (270 +), joystick buttons "joy1".. (280 +) and joystick devices "joystick1"..
// (323 +).
#pragma once
#include <string>
#include <vector>

#include "engine/inp.h"

namespace host {

// Code of a key name (case ignored), -1 when unknown.
int key_code(const char* name);
// Name of a code (a lasting text), null when the code has no name.
const char* key_name(int code);

struct binding_t {
  int code;
  bool impulse;        // bound to an impulse alias (bindimp), else to a command (bind)
  std::string target;  // command text or alias
  int a;
  int b;
};
// Every binding in the order it was made.
const std::vector<binding_t>& bindings();
const binding_t* binding_of(int code);
void bind_reset();

// Impulse numbers 0 .. impulse_count - 1 and their alias names.
constexpr int impulse_count = 512;
constexpr int impulse_alias_size = 32;
using impulse_t = ::inp_impulse_t;
static_assert(sizeof(impulse_t::alias) == impulse_alias_size);
impulse_t* impulse(int number);           // null out of range
int impulse_by_alias(const char* alias);  // -1 when no impulse has that alias
void impulses_reset();

}  // namespace host
