// The input stand-in's own interface for tests.
#pragma once
#include "engine/inp.h"

namespace host {
struct inp_record {
  bool devices_ready = false;
  bool active = false;  // inp_set_active: game input goes to the bindings
  int active_changes = 0;
  int mouse_state = 0;  // inp_set_mouse_state: 1 in a game session, 0 in the editor
  // The pointer (reference units, y up): where the UI's last mouse event or inp_cursor_info_set
  // put it.
  float pointer_x = 400.0f, pointer_y = 300.0f;
};
const inp_record& inp_state();
void inp_reset();
// Contexts of the bindings (the first flag of bind_add_cmd and bind_add_imp, bind.h). The
// system's (1: the console key, pause, the game menu, the editor's key table) act whether or not
// game input is active; the game's controls (0) and the voice menu's keys (2) only while it is.
// inp_impulse_value reads an impulse in the context its flags name: what the keys bound in that
// context hold. The voice menu's context lies over the game's: a key it does not bind acts there
// through its game binding, and values set from outside (impulse lines, inp_impulse_set) show in
// both; so the keys 1 to 7 answer the voice menu in context 2 and choose the cameras in context 0.
constexpr int system_binding = 1;
constexpr int voice_context = 2;
// A key (scan code) or mouse button (262 + its index) went down or up and no view of the UI took
// it. In each context its binding acts as above: an impulse holds 1 while the key is down and 0
// after; a command runs once when the key goes down (once however many contexts bind it). Answers
// whether a binding acted.
bool inp_trigger_binding(int code, bool down);
// Triggers of relative movement, between the mouse buttons (262 +) and the joystick buttons
// (280 +): the mouse moving along x and y (screen pixels, y upwards) and the wheel (notches).
// Bound to an impulse alias, such a trigger sets the impulse to the movement of the frame (times
// m_sensitivity / 4 for the mouse), and the impulse goes back to 0 when the frame ends; it acts
// under the same rules as a key's binding. Bound to a command, the command runs once a frame
// that had movement.
constexpr int inp_trigger_mouse_x_plus = 270;
constexpr int inp_trigger_mouse_x_minus = 271;
constexpr int inp_trigger_mouse_y_plus = 272;
constexpr int inp_trigger_mouse_y_minus = 273;
constexpr int inp_trigger_wheel_up = 274;
constexpr int inp_trigger_wheel_down = 275;
void inp_axis_motion(int code, float amount);
// The end of a frame: impulses set by movement go back to 0 (the scheduler calls it).
void inp_frame_end();

// The UI's pointer moved (the UI runtime calls it for every mouse event).
void inp_pointer_moved(float x, float y);

// Joysticks as scripted records: joystick `index` (0 .. inp_joy_max - 1) is attached with a name
// and answers inp_trigger(323 + index) from then on; its raw axis values are set as a whole (the
// trigger record shows them with each axis's dead zone applied: a value whose size is below the
// dead zone reads 0). inp_reset detaches every joystick.
constexpr int inp_joy_max = 8;
constexpr int inp_joy_buttons = 32;  // triggers 280 + button, "joy1" .. "joy32"
bool inp_joy_attach(int index, const char* name);
bool inp_joy_detach(int index);
bool inp_joy_set_axes(int index, const float (&axes)[inp_joystick_axis_count]);
// One axis of an attached joystick (clamped to -1..1); false for no such joystick or axis.
bool inp_joy_set_axis(int index, int axis, float value);
// The dead zone inp_joy_set_dead_zone gave an axis (0 when none was given); -1 out of range.
float inp_joy_dead_zone(int index, int axis);
}  // namespace host
