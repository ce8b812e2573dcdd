// The table of the player's inputs that the controls page edits: the driving, camera and
// interface actions, each an impulse (read by number by the truck and the game controller) or a
// console command, with its default key. Keys are DirectInput scan codes, which are also the
// host's trigger codes of the keys; mouse buttons are 262 + index, joystick buttons 280 + index.
#pragma once
#include <cstdint>

struct inp_trigger_t;

struct input_map_entry_t {
  char label[64];       // localisation key of the row
  int32_t impulse;      // impulse number, -1 for a command row
  const char* command;  // the console command of a command row, else null
  int32_t default_key;  // scan code
};

constexpr int input_map_rows = 40;
// The forty rows, then the terminator (empty label, impulse -1, no command, default key -1).
extern const input_map_entry_t input_map[input_map_rows + 1];

// Trigger codes besides keys.
constexpr int trigger_mouse_base = 262;
constexpr int trigger_joy_button_base = 280;

// Every impulse row gets only its default key; the command row's first key is unbound and the
// default key bound to its command.
void input_map_apply_defaults();

// The alias name of an impulse ("" when the host has no such impulse).
const char* impulse_alias(int32_t impulse);
// The row's first bound trigger (previous null) or the next after it; for a command row only the
// first exists.
inp_trigger_t* input_map_trigger(const input_map_entry_t& row, inp_trigger_t* previous);
// The text of the row's keys: the first key's name, " or " and the second's; "@@ui_na@@" for none.
void input_map_keys_text(const input_map_entry_t& row, char* out, int size);
