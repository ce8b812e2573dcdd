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

// A key holds one binding in each context, the first flag of bind_add_cmd and bind_add_imp:
// 0 the game's controls, 1 the system's keys and the editor's key table, 2 the voice menu's keys
// (inp_host.h says how each acts). Binding a key again in a context replaces what it held there
// and leaves its bindings of the other contexts alone. The second flag (1) marks a binding of the
// player's configuration, which the stored configuration keeps; bindings the module makes while
// it runs (0: the system keys, the voice menu, the editor's table) are left out of it.
struct binding_t {
  int code;
  bool impulse;        // bound to an impulse alias (bindimp), else to a command (bind)
  std::string target;  // command text or alias
  int a;               // the context
  int b;               // 1: kept in the stored configuration
};
constexpr int bind_context_count = 3;
constexpr int bind_kept = 1;
// Every binding in the order it was made.
const std::vector<binding_t>& bindings();
// The key's binding in a context; null when it has none there.
const binding_t* binding_of(int code, int context);
void bind_reset();

// Impulse numbers 0 .. impulse_count - 1 and their alias names.
constexpr int impulse_count = 512;
constexpr int impulse_alias_size = 32;
using impulse_t = ::inp_impulse_t;
static_assert(sizeof(impulse_t::alias) == impulse_alias_size);
impulse_t* impulse(int number);  // null out of range
// The impulse a binding's alias names: the impulse that has the alias now, else the one the
// "impulse" command named so (the module renames impulses while it runs, as the editor does with
// the game's 180 to 187, and the game's bindings keep finding theirs). -1 when none.
int impulse_by_alias(const char* alias);
// The names the "impulse" command gave (the configuration's), as opposed to the names the module
// writes into the records while it runs; "" for an impulse the command never named.
void impulse_configure(int number, const char* alias);
const char* impulse_configured_alias(int number);
void impulses_reset();

}  // namespace host
