// The key and axis capture prompt.
#include "screens/options/capture_prompt.h"

#include <bit>
#include <cmath>

#include "engine/engine_api.h"
#include "engine/ui_win.h"
#include "frame/frame.h"
#include "screens/options/input_map.h"
#include "screens/options/option_util.h"
#include "ui/ui.h"

namespace {

// Waits for one input and keeps it as an answer to be read after the window has hidden itself. A
// start call picks the mode and clears the old answer, and showing the window routes its events to
// the text component. In key mode the answer comes from events in handle. In axis mode handler
// polls the joystick on each call, and handle looks just for Escape. Both modes end through
// finish.
constexpr int prompt_text = 1;
constexpr uint16_t scan_escape = 1;
constexpr int action_key_up = 8;
constexpr int action_joy_button = 10;
constexpr int action_mouse_up = 13;
// The small threshold tells that the stick has begun to move; the larger one, measured from the
// values at that moment, picks the axis.
constexpr float baseline_threshold = 0.01f;
constexpr float pick_threshold = 0.5f;

// The window's component 1 captures every event of the window (on) or lets go of it.
void capture_prompt_events(c_item_t* window, bool on) {
  auto* own = window ? acquire_view(window) : nullptr;
  auto* frame = dynamic_cast<ui_window_t*>(own);
  c_item_t* text_item = frame ? window_component(window, prompt_text) : nullptr;
  ui_view_t* text = text_item ? acquire_view(text_item) : nullptr;
  // Needs both views; when either is missing, nothing is captured or let go. Each view acquired
  // above is released below, whether or not this ran.
  if (frame && text) frame->capture_events(text, on, !on);
  if (text) release_view(text_item);
  if (own) release_view(window);
}

// 262 + or 280 + the lowest set bit of a button mask; -1 for an empty mask.
int32_t lowest_button(uint32_t mask, int32_t base) {
  // Mask 6 has bits 1 and 2 set, so with base 262 the result is 263. The empty mask is tested
  // first because its count of trailing zeros would be 32.
  return mask ? base + std::countr_zero(mask) : -1;
}

}  // namespace

const char* ui_options_informer_t::get_class_name() { return "ui.handler.options.informer"; }

void ui_options_informer_t::start_key_capture() {
  axis_mode = false;
  joystick = -1;
  picked_axis = -1;
  key_code = -1;
  // The text mentions the joystick only when i_joystick1 holds an index of 0 or more.
  set_view_property(window, prompt_text, "value",
                    cvar_int("i_joystick1", -1) >= 0
                        ? "@@mm_presskeymousejoy@@<br>@@mm_pressesctodelete@@"
                        : "@@mm_presskeymouse@@<br>@@mm_pressesctodelete@@");
}

void ui_options_informer_t::start_axis_capture() {
  axis_mode = true;
  baseline_taken = false;
  // Must be set before read_axes below, which uses it to find the device.
  joystick = cvar_int("i_joystick1", -1);
  picked_axis = -1;
  key_code = -1;
  set_view_property(window, prompt_text, "value", "@@mm_movejoydesired@@");
  float axes[inp_joystick_axis_count] = {};
  read_axes(axes);
  // These are the values at the start. They serve to notice the first movement and are replaced
  // once it comes.
  for (int a = 0; a < inp_joystick_axis_count; ++a) baseline[a] = axes[a];
}

bool ui_options_informer_t::read_axes(float (&out)[inp_joystick_axis_count]) const {
  const inp_trigger_t* device =
      joystick >= 0 ? eng::inp_trigger(inp_joystick_trigger_base + joystick) : nullptr;
  // Without a device the output is filled with zeros, so the caller never sees unset values even
  // if it ignores the result.
  for (int a = 0; a < inp_joystick_axis_count; ++a) out[a] = device ? device->axes[a] : 0.0f;
  return device != nullptr;
}

void ui_options_informer_t::on_wshow() {
  menu_handler_t::on_wshow();
  capture_prompt_events(window, true);
}

void ui_options_informer_t::finish() {
  capture_prompt_events(window, false);
  if (window) ui_whide(window);
}

void ui_options_informer_t::handler() {
  // Once finish has hidden the window, this test stops the polling and the picked axis stays as it
  // was.
  if (!axis_mode || !window || !ui_wvisible(window)) return;
  float axes[inp_joystick_axis_count];
  if (!read_axes(axes)) return;
  if (!baseline_taken) {
    for (int a = 0; a < inp_joystick_axis_count; ++a) {
      if (std::fabs(axes[a] - baseline[a]) > baseline_threshold) {
        // Every axis is taken anew, not just the one that moved, so an axis resting away from zero
        // is not mistaken for a choice. If axis 2 rests at 0.02 here, it is picked at 0.6, a
        // change of 0.58, but not at 0.5, a change of 0.48.
        for (int b = 0; b < inp_joystick_axis_count; ++b) baseline[b] = axes[b];
        baseline_taken = true;
        return;
      }
    }
    return;
  }
  for (int a = 0; a < inp_joystick_axis_count; ++a) {
    if (std::fabs(axes[a] - baseline[a]) > pick_threshold) {
      picked_axis = a;
      finish();
      return;
    }
  }
}

// An empty button mask names no button: the prompt ignores such an action and stays open.
// Escape in axis mode answers axis 16, past the last axis: the controls page stores no axis.
bool ui_options_informer_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (!param) return false;
  if (axis_mode) {
    if (type != action_key_up || static_cast<const ui_key_param_t*>(param)->scan != scan_escape)
      return false;
    finish();
    picked_axis = inp_joystick_axis_count;
    return true;
  }
  int32_t code = -1;
  if (type == action_key_up)
    code = static_cast<const ui_key_param_t*>(param)->scan;
  else if (type == action_mouse_up)
    code =
        lowest_button(static_cast<const ui_pointer_param_t*>(param)->buttons, trigger_mouse_base);
  else if (type == action_joy_button)
    code = lowest_button(static_cast<const ui_pointer_param_t*>(param)->buttons,
                         trigger_joy_button_base);
  else
    return false;
  // Has to come before the Escape case, which uses -1 as a real answer; here -1 still means an
  // empty button mask.
  if (code < 0) return false;
  if (code == scan_escape && type == action_key_up)
    code = -1;
  else if (type == action_key_up && key_is_reserved(code))
    return true;
  key_code = code;
  finish();
  return true;
}
