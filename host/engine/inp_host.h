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
}  // namespace host
