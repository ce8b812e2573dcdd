// Input scripts: a timeline of input events that the runner (--input FILE) and the test kit replay
// into the UI. One event per line, stamped with the frame before which it arrives (frames count
// from 0, as `--frames N` runs frames 0 to N - 1):
//
//   # a comment; blank lines are skipped
//   <frame> mouse <x> <y> <buttons> [modifiers]  the pointer moves to (x, y) in reference units
//                                                (800 x 600, y up) with these buttons held
//                                                (bit 0 left, 1 right, 2 middle) and modifier
//                                                keys (0x10 left Ctrl, 0x20 right Ctrl)
//   <frame> exec <command line>                  runs a console command before that frame
//   <frame> report                               prints the runner's report before that frame
//   <frame> key <scan> down|up [char] [modifiers] a key by DirectInput scan code (decimal, 0x hex,
//                                                or a key name such as "enter"); char is one
//                                                character or its code; modifiers a number (0x10
//                                                left Ctrl, 0x20 right Ctrl)
//   <frame> behaviour <model> <layer> <number>    the model library runs behaviour <number> of the
//                                                layer (by index) on the first instance of the
//                                                model file (a virtual path) that has a block
//   <frame> feature <model> <layer> <feature> <state>
//                                                sets a feature's state (indices), which starts
//                                                the transition between the old and new state
//   <frame> wheel <notches>                      the mouse wheel turned (positive away from
//                                                the player): the triggers "wheel_up" and
//                                                "wheel_down" for that frame
//   <frame> motion <dx> <dy>                     the mouse moved by this many screen pixels (dy
//                                                positive upwards): the triggers "mouse_x+",
//                                                "mouse_x-", "mouse_y+" and "mouse_y-" for that
//                                                frame, apart from where the pointer is
//   <frame> joystick <n> attach <name>           joystick n (0 to 7) is plugged in with a name
//   <frame> joystick <n> detach                  and unplugged
//   <frame> joystick <n> axis <axis> <value>     axis 0 to 15 stands at value (-1 to 1)
//   <frame> joystick <n> button <b> down|up      button 0 to 31 (the window first, then the
//                                                binding of trigger "joy<b + 1>")
//   <frame> <impulse> <value>                     impulse by number (0 to 511) or alias
//                                                ("im_forward") holds the value (a finite
//                                                number) from that frame until a later line
//                                                changes it, as a held key does
//
// Every line is `<frame> <kind> ...` or an impulse line; further kinds join the table of kinds.
// Aliases are names the start-up scripts give, so they are looked up once the module has started
// (input_script_resolve). Frames must not go
// backwards. A bad line stops the parse with "FILE:LINE: what is wrong".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct input_event_t {
  long frame = 0;
  int line = 0;
  enum class kind_t {
    mouse,
    key,
    behaviour,
    feature,
    impulse,
    exec,
    report,
    wheel,
    motion,
    joystick
  } kind = kind_t::mouse;
  float x = 0, y = 0;  // mouse: the pointer; motion: the movement
  uint32_t buttons = 0;
  uint16_t scan = 0;
  bool down = false;
  uint8_t character = 0;
  uint8_t modifiers = 0;
  std::string model;  // behaviour, feature
  int layer = 0;
  int number = 0;       // behaviour: the behaviour; feature: the feature
  int state = 0;        // feature
  int impulse = -1;     // impulse: its number (-1 until an alias is resolved)
  std::string alias;    // impulse given by alias
  float value = 0;      // impulse; wheel: notches; joystick axis: its value
  std::string command;  // exec: the command line (without enclosing quotes)
  // joystick: its index, what happened, the axis or button (in `number`) and the name it attaches
  // with.
  enum class joy_t { attach, detach, axis, button } joy = joy_t::attach;
  int joystick = 0;
  std::string name;
};

// Parses a whole script; false with the first error in `error` (nothing is kept then).
bool input_script_parse(const std::string& text, const std::string& file,
                        std::vector<input_event_t>& out, std::string& error);
// Finds the impulse number of every impulse line given by alias; false with "FILE:LINE: what is
// wrong" for an alias that names no impulse.
bool input_script_resolve(std::vector<input_event_t>& events, const std::string& file,
                          std::string& error);
// The line that reads back as the event (without its line number), e.g. "12 key 49 down 110".
std::string input_script_format(const input_event_t& event);
// Hands one event to the UI's input queue, or a behaviour or feature line to the model library.
void input_event_post(const input_event_t& event);
// What the model library does with behaviour and feature lines (set when it is loaded); without
// it such a line is logged as an error.
void set_model_input(void (*take)(const input_event_t& event));
// What prints the report of a report line (set by the runner); without it the line is logged.
void set_report_output(void (*print)());

}  // namespace host
