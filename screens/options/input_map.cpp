// The input table and its default bindings.
#include "screens/options/input_map.h"

#include <cstdio>

#include "engine/engine_api.h"
#include "engine/inp.h"
#include "frame/frame.h"

// Lists the actions that can be bound, each with its label, its impulse or console command, and
// the trigger code of its default key. A row with an impulse of 0 or more is bound through the
// alias of that impulse; a negative impulse means the command is used instead. The functions below
// look up a row's triggers, write its keys as text, or rebind the whole table to the defaults. The
// last row has an empty label, which ends the walk over the table.
const input_map_entry_t input_map[input_map_rows + 1] = {
    {"@@o_im_forward@@", 100, nullptr, 200},
    {"@@o_im_backward@@", 101, nullptr, 208},
    {"@@o_im_left@@", 102, nullptr, 203},
    {"@@o_im_right@@", 103, nullptr, 205},
    {"@@o_im_gear_up@@", 150, nullptr, 30},
    {"@@o_im_gear_down@@", 151, nullptr, 44},
    {"@@o_im_lights@@", 152, nullptr, 38},
    {"@@o_im_attach@@", 155, nullptr, 20},
    {"@@o_im_detach@@", 156, nullptr, 32},
    {"@@o_im_map@@", 160, nullptr, 50},
    {"@@o_im_notebook@@", 182, nullptr, 49},
    {"@@o_im_voice@@", 165, nullptr, 47},
    {"@@o_im_jukebox@@", 161, nullptr, 36},
    {"@@o_im_cruise_ctrl@@", 157, nullptr, 46},
    {"@@o_im_wipers@@", 166, nullptr, 17},
    {"@@o_im_engine@@", 158, nullptr, 18},
    {"@@o_im_lblinker@@", 153, nullptr, 26},
    {"@@o_im_rblinker@@", 154, nullptr, 27},
    {"@@o_im_gas_pump@@", 180, nullptr, 63},
    {"@@o_im_service@@", 181, nullptr, 64},
    {"@@o_im_call911@@", 183, nullptr, 67},
    {"@@o_im_mirrors@@", 162, nullptr, 60},
    {"@@o_im_hidehud@@", 159, nullptr, 61},
    {"@@o_im_screenshot@@", -1, "screenshot", 68},
    {"@@o_im_horn@@", 163, nullptr, 35},
    {"@@o_im_handbrake@@", 125, nullptr, 57},
    {"@@o_im_jakebrake@@", 126, nullptr, 48},
    {"@@o_im_4wflasher@@", 164, nullptr, 33},
    {"@@o_im_cam_rotate@@", 167, nullptr, 54},
    {"@@o_im_insidecam@@", 130, nullptr, 2},
    {"@@o_im_back1cam@@", 131, nullptr, 3},
    {"@@o_im_uppercam@@", 132, nullptr, 4},
    {"@@o_im_topcam@@", 133, nullptr, 5},
    {"@@o_im_freecam@@", 134, nullptr, 6},
    {"@@o_im_back2cam@@", 136, nullptr, 7},
    {"@@o_im_bumpercam@@", 137, nullptr, 8},
    {"@@o_im_leftmirrorplus@@", 184, nullptr, 199},
    {"@@o_im_leftmirrorminus@@", 185, nullptr, 207},
    {"@@o_im_rightmirrorplus@@", 186, nullptr, 201},
    {"@@o_im_rightmirrorminus@@", 187, nullptr, 209},
    {"", -1, nullptr, -1},
};

// An unknown impulse gives an empty string and not null, so callers can test the first character
// directly.
const char* impulse_alias(int32_t impulse) {
  const inp_impulse_t* record = eng::inp_impulse_get(impulse);
  return record ? record->alias : "";
}

// Null as previous asks for the first trigger of the row, and a trigger already returned asks for
// the next one. A command row has one answer at most, so with a previous trigger it gives null.
inp_trigger_t* input_map_trigger(const input_map_entry_t& row, inp_trigger_t* previous) {
  if (row.impulse < 0)
    return previous || !row.command ? nullptr : eng::inp_trigger_command(row.command);
  return eng::inp_trigger_impulsealias(impulse_alias(row.impulse), previous, 0);
}

void input_map_keys_text(const input_map_entry_t& row, char* out, int size) {
  if (!out || size <= 0) return;
  inp_trigger_t* first = input_map_trigger(row, nullptr);
  // Asked only when there is a first trigger, since a null previous would start the search from
  // the beginning again.
  inp_trigger_t* second = first ? input_map_trigger(row, first) : nullptr;
  const char* first_name = first ? eng::inp_trigger_name(first) : nullptr;
  const char* second_name = second ? eng::inp_trigger_name(second) : nullptr;
  // The keys as the keyboard shows them ("Right Shift", not the binding's "rshift").
  char first_caption[64], second_caption[64];
  format_key_name(first_name, first_caption, sizeof first_caption);
  format_key_name(second_name, second_caption, sizeof second_caption);
  // Gives the text for no key, one key or two keys, such as "A or Right Shift". Further triggers
  // of the row are not looked up.
  if (!first_name)
    std::snprintf(out, static_cast<size_t>(size), "@@ui_na@@");
  else if (!second_name)
    std::snprintf(out, static_cast<size_t>(size), "%s", first_caption);
  else
    std::snprintf(out, static_cast<size_t>(size), "%s or %s", first_caption, second_caption);
}

// The binding functions name a trigger by its name, as every other caller of them does.
void input_map_apply_defaults() {
  // Stops at the row with the empty label, so a new action must be added above it.
  for (const input_map_entry_t* row = input_map; row->label[0]; ++row) {
    const inp_trigger_t* key = eng::inp_trigger(row->default_key);
    const char* key_name = key ? eng::inp_trigger_name(key) : nullptr;
    if (row->impulse >= 0) {
      const char* alias = impulse_alias(row->impulse);
      // Without an alias there is nothing to bind, so the row is skipped before its bindings are
      // touched.
      if (!*alias) continue;
      // The old bindings go first, then the default is added. The removal does not depend on the
      // default key having a name; without one the row gets no new binding.
      eng::bind_del_impulsealias(alias, 0);
      if (key_name) eng::bind_add_imp(key_name, alias, 0, 1);
    } else if (row->command) {
      if (const inp_trigger_t* bound = eng::inp_trigger_command(row->command))
        eng::bind_del(eng::inp_trigger_name(bound));
      if (key_name) eng::bind_add_cmd(key_name, row->command, 0, 1);
    }
  }
}
