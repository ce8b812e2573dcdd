// The input stand-in's own interface for tests.
#pragma once

namespace host {
struct inp_record {
  bool devices_ready = false;
  bool active = false;  // inp_set_active: game input goes to the bindings
  int active_changes = 0;
  int mouse_state = 0;  // inp_set_mouse_state: 1 in a game session, 0 in the editor
};
const inp_record& inp_state();
void inp_reset();
// A key (scan code) or mouse button (262 + its index) went down or up and no view of the UI took
// it. While game input is active its binding acts: a command runs when the key goes down, an
// impulse holds 1 while it is down and 0 after. Answers whether a binding acted.
bool inp_trigger_binding(int code, bool down);
}  // namespace host
