// The controls page.
#include "screens/options/options_controls.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/engine_api.h"
#include "engine/inp.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/frame.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "screens/options/capture_prompt.h"
#include "screens/options/input_map.h"
#include "screens/options/option_util.h"
#include "ui/ui.h"

namespace {
// Runs the page where keys, controller, axes and driving aids are set. Showing it fills the lists
// and reads bindings and console variables into the widgets; clicks write the variables straight
// away, and hiding the page has the player's truck take them up. Assigning a key or axis takes
// several steps: handle records the target, start_capture opens a prompt, handler waits until that
// prompt is no longer visible, and finish_capture stores the answer and removes the window. The
// controller field decides which widgets are active and whose axis names appear, so
// refresh_values, which sets it, runs before refresh_joystick_fields.
constexpr eng::log_t logger{"game_bridge_t"};

constexpr int key_list = 10;
constexpr int mouse_slider = 30;
constexpr int controller_list = 40;
constexpr int separate_pedals = 50;
constexpr int combined_pedals = 55;
constexpr int feedback_on = 60;
constexpr int feedback_off = 65;
constexpr int feedback_gain = 70;
constexpr int steer_sensitivity = 80;
constexpr int separate_only = 116;
constexpr int reset_button = 1000;
constexpr int back_button = 1001;
// -1 is both the list data of the keyboard entry and what i_joystick1 holds when no joystick is
// chosen; indices from 0 are joysticks.
constexpr int keyboard_controller = -1;
constexpr int mouse_controller = -2;
constexpr uint16_t scan_escape = 1;
constexpr int keys_text_size = 265;
constexpr size_t markup_limit = 264;
constexpr int joystick_name_size = 265;
constexpr int joystick_name_shown = 25;
constexpr int axis_name_size = 128;

// The three axes: capture button, dead-zone slider, their variables.
struct axis_entry_t {
  int button;
  int dead_zone_slider;
  const char* axis_var;
  const char* dead_zone_var;
};
// capture_target holds an index into this table during an axis capture. The dead-zone ids and
// variables appear again in hundredth_sliders, which writes what this table reads, so the two must
// agree.
constexpr axis_entry_t axes[] = {
    {90, 92, "g_joy_axis_steer", "g_joy_axis_steer_dz"},
    {100, 102, "g_joy_axis_throttle", "g_joy_axis_throttle_dz"},
    {110, 112, "g_joy_axis_brake", "g_joy_axis_brake_dz"},
};

// Radio pairs of the automatic options: on, off, variable.
struct switch_entry_t {
  int on;
  int off;
  const char* var;
};
constexpr switch_entry_t automatic_switches[] = {
    {200, 205, "g_trans_auto"}, {210, 215, "g_wipers_auto"}, {220, 225, "g_blinkers_auto"}};

// Clicks that write a slider value x 0.01 into a variable.
struct slider_entry_t {
  int id;
  const char* var;
};
constexpr slider_entry_t hundredth_sliders[] = {{feedback_gain, "g_joy_ff_gain"},
                                                {steer_sensitivity, "g_joy_axis_steer_sens"},
                                                {92, "g_joy_axis_steer_dz"},
                                                {102, "g_joy_axis_throttle_dz"},
                                                {112, "g_joy_axis_brake_dz"}};

// The components enabled only for a joystick (80 is also enabled for the mouse).
constexpr int joystick_components[] = {50, 55, 60, 65, 70, 90, 92, 100, 102, 110, 112};

void activate_view(c_item_t* window, int id, bool on) {
  with_window_view(window, id, [on](ui_view_t& view) { view.activate(on); });
}

// The player's truck of the session, for its control services.
template <typename F>
void with_player_controls(F&& fn) {
  // Without a bridge or an avatar nothing runs. The item is held only while fn runs, so fn must
  // not keep the reference it is given.
  game_bridge_t* bridge = current_bridge();
  c_item_t* item = bridge ? bridge->avatar : nullptr;
  if (!item) return;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  if (auto* controls = neighbour_as<player_controls_services_t>(entity)) fn(*controls);
  if (entity) citem_release(item);
}

// The binding functions name triggers by their names.
const char* trigger_name(int32_t code) {
  const inp_trigger_t* trigger = eng::inp_trigger(code);
  return trigger ? eng::inp_trigger_name(trigger) : nullptr;
}

// Unbinds every key of the row (Escape in the prompt).
void clear_row(const input_map_entry_t& row) {
  // A command row is known by its negative impulse; input_map_trigger yields just its first key,
  // so that one is removed by name. An impulse row loses its keys together through the alias.
  if (row.impulse < 0) {
    if (const inp_trigger_t* bound = input_map_trigger(row, nullptr))
      eng::bind_del(eng::inp_trigger_name(bound));
  } else {
    eng::bind_del_impulsealias(impulse_alias(row.impulse), 0);
  }
}

// Takes the key away from every row but the chosen one.
void unbind_elsewhere(int32_t code, int32_t target) {
  for (const input_map_entry_t* row = input_map; row->label[0]; ++row) {
    if (row->impulse == target) continue;
    inp_trigger_t* first = input_map_trigger(*row, nullptr);
    inp_trigger_t* second = first ? input_map_trigger(*row, first) : nullptr;
    // The second is read before the first may go.
    const int32_t codes[2] = {first ? eng::inp_trigger_ptr2code(first) : -1,
                              second ? eng::inp_trigger_ptr2code(second) : -1};
    for (const int32_t bound : codes) {
      if (bound != code) continue;
      // A range from code to code removes this one key, so the row's other key stays.
      if (row->impulse >= 0)
        eng::bind_del_impulsealias_rng(impulse_alias(row->impulse), code, code, 0);
      else if (const char* name = trigger_name(code))
        eng::bind_del(name);
    }
  }
}

// Impulse rows are told apart by number, command rows by the pointer of their command text.
// Comparing pointers works because capture_command was copied from this same table; equal letters
// stored elsewhere need not match.
const input_map_entry_t* row_of(int32_t impulse, const char* command) {
  for (const input_map_entry_t* row = input_map; row->label[0]; ++row)
    if (row->impulse == impulse && (impulse >= 0 || row->command == command)) return row;
  return nullptr;
}

}  // namespace

const char* ui_menu_options2_t::get_class_name() { return "ui.handler.menu.options2"; }

void ui_menu_options2_t::on_wshow() {
  menu_handler_t::on_wshow();
  fill_key_list(false);
  fill_controllers();
  refresh_values();
  refresh_joystick_fields();
}

void ui_menu_options2_t::on_whide() {
  ui_handler_t::on_whide();
  with_player_controls([](player_controls_services_t& truck) { truck.apply_control_settings(); });
}

// A new binding changes texts but not the set of rows, so an update replaces items at their old
// positions, while the first fill clears and appends. Each item's data is its index in input_map,
// by which a row click finds the entry again.
void ui_menu_options2_t::fill_key_list(bool update) {
  with_window_view(window, key_list, [&](ui_view_t& view) {
    auto* list = dynamic_cast<ui_list_t*>(&view);
    if (!list) return;
    if (!update) list->clear();
    for (uint32_t i = 0; input_map[i].label[0]; ++i) {
      char keys[keys_text_size];
      input_map_keys_text(input_map[i], keys, sizeof keys);
      std::string markup = std::string(input_map[i].label) + "|" + keys;
      if (markup.size() > markup_limit) markup.resize(markup_limit);
      ui_list_item_t item;
      item.zml.set(markup.c_str());
      item.data = i;
      item.present = ui_item_zml | ui_item_data;
      if (!update)
        list->insert_item(item, list->count());
      else if (i < list->count())
        list->set_item(i, item);
    }
  });
}

void ui_menu_options2_t::fill_controllers() {
  with_option_dropdown(window, controller_list, [](ui_dropdown_t&, ui_list_t& list) {
    list.clear();
    option_list_append(list, "@@ui_keyboard@@", nullptr, static_cast<uint32_t>(keyboard_controller),
                       true);
    option_list_append(list, "@@ui_mouse@@", nullptr, static_cast<uint32_t>(mouse_controller),
                       true);
    const int count = eng::inp_joy_get_count();
    for (int i = 0; i < count; ++i) {
      char name[joystick_name_size] = {};
      // A joystick without a name is left out, yet the others keep their own index as data: if 0
      // is skipped, the next entry still carries 1. Data and list position therefore differ.
      if (!eng::inp_joy_get_name(inp_joystick_trigger_base + i, name, sizeof name)) continue;
      char shown[joystick_name_size];
      // A 30-character name becomes its first 25 characters and " ...", 29 in all; one of exactly
      // 25 is shown whole.
      if (std::strlen(name) > joystick_name_shown)
        std::snprintf(shown, sizeof shown, "%.*s ...", joystick_name_shown, name);
      else
        std::snprintf(shown, sizeof shown, "%s", name);
      option_list_append(list, shown, nullptr, static_cast<uint32_t>(i), true);
    }
  });
}

void ui_menu_options2_t::refresh_values() {
  for (const switch_entry_t& s : automatic_switches)
    option_press_pair(*this, cvar_int(s.var) != 0, s.on, s.off);
  // The slider works in tenths: a sensitivity of 2.0 shows as 20. A click writes the value back
  // times 0.1, so the two factors must stay inverse.
  option_slider_set(window, mouse_slider, 5, 50,
                    option_cvar_scaled("m_sensitivity", 10.0f, 5, 50, 1.0f));
  // A g_mouse_control of 1 wins over whatever joystick is stored.
  controller = cvar_int("g_mouse_control") == 1 ? mouse_controller : cvar_int("i_joystick1", -1);
  with_option_dropdown(window, controller_list, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    option_select_or_keep(dropdown, list,
                          option_find_data(list, static_cast<uint32_t>(controller)));
  });
  const bool joystick = controller >= 0;
  for (const int id : joystick_components) activate_view(window, id, joystick);
  activate_view(window, steer_sensitivity, joystick || controller == mouse_controller);
}

void ui_menu_options2_t::refresh_joystick_fields() {
  for (const axis_entry_t& a : axes) {
    const int32_t axis = cvar_int(a.axis_var, -1);
    char name[axis_name_size] = {};
    // The tests run left to right, so the host is asked for a name only with a joystick chosen and
    // an axis number inside the range. A failed call or an empty name shows the no-axis text too.
    const bool named = axis >= 0 && axis < inp_joystick_axis_count && controller >= 0 &&
                       eng::inp_joy_get_axis_name(controller, axis, name, sizeof name) && name[0];
    set_view_property(window, a.button, "value", named ? name : "@@ui_no_axis@@");
    // Dead zones are stored as fractions and shown in hundredths: 0.25 becomes 25. The click
    // handler multiplies by 0.01 on the way back.
    option_slider_set(window, a.dead_zone_slider, 0, 100,
                      option_cvar_scaled(a.dead_zone_var, 100.0f, 0, 100));
  }
  option_slider_set(window, steer_sensitivity, 5, 100,
                    option_cvar_scaled("g_joy_axis_steer_sens", 100.0f, 5, 100));
  option_slider_set(window, feedback_gain, 0, 100,
                    option_cvar_scaled("g_joy_ff_gain", 100.0f, 0, 100));
  const bool combined = cvar_int("g_joy_axis_combine") != 0;
  show_window_view(window, separate_only, !combined);
  option_press_pair(*this, combined, combined_pedals, separate_pedals);
  option_press_pair(*this, cvar_int("g_joy_axis_ff") != 0, feedback_on, feedback_off);
}

// The controller choice and the joystick variables are not touched, so the joystick fields need no
// refresh. The defaults are bound before fill_key_list reads the bindings for its texts.
void ui_menu_options2_t::reset() {
  input_map_apply_defaults();
  for (const switch_entry_t& s : automatic_switches) option_cvar_reset(s.var);
  option_cvar_reset("m_sensitivity");
  fill_key_list(true);
  refresh_values();
}

void ui_menu_options2_t::back() {
  menu_window_back("optionsmenu", "optionsbase");
  switch_to(nullptr, 0);
}

// The caller sets capture_target first. prompt_window is assigned after every early return, so
// handler waits only for a prompt that the bridge has accepted and that was told to show.
void ui_menu_options2_t::start_capture(bool axis) {
  game_bridge_t* bridge = current_bridge();
  c_item_t* prompt =
      bridge ? ui_winsert("options_dlg", "informer", 1, "/ui/options/minformer.esc", true)
             : nullptr;
  if (!prompt) return;
  // A prompt the bridge does not take is removed here at once, because finish_capture releases
  // through the bridge.
  if (!bridge->keep_window(prompt)) {
    ui_wremove(prompt);
    return;
  }
  if (auto* informer = dynamic_cast<ui_options_informer_t*>(ui_whandler(prompt))) {
    if (axis)
      informer->start_axis_capture();
    else
      informer->start_key_capture();
  }
  ui_wshow(prompt, ui_show_focus);
  prompt_window = prompt;
  capture_axis = axis;
}

void ui_menu_options2_t::handler() {
  if (prompt_window && !ui_wvisible(prompt_window)) finish_capture();
}

void ui_menu_options2_t::finish_capture() {
  // The answer sits in the prompt's handler, so it is read before the window is removed at the
  // end.
  auto* informer = dynamic_cast<ui_options_informer_t*>(ui_whandler(prompt_window));
  if (capture_axis) {
    // Escape answers 16, past the last axis: stored as no axis.
    int32_t axis = informer ? informer->get_picked_axis() : -1;
    // Both a missing answer and a number past the last axis become -1, which
    // refresh_joystick_fields shows as no axis.
    if (axis < 0 || axis >= inp_joystick_axis_count) axis = -1;
    if (capture_target >= 0 && capture_target < static_cast<int32_t>(std::size(axes)))
      option_cvar_set_int(axes[capture_target].axis_var, axis);
    capture_target = -1;
    refresh_joystick_fields();
  } else if (const input_map_entry_t* row = row_of(capture_target, capture_command)) {
    const int32_t key = informer ? informer->get_key_code() : -1;
    const char* name = key >= 0 ? trigger_name(key) : nullptr;
    // A negative code empties the row. A code without a name falls through both branches and
    // leaves the bindings as they were.
    if (key < 0) {
      clear_row(*row);
    } else if (name) {
      // The key is taken from the other rows before it is added to this one.
      unbind_elsewhere(key, capture_target);
      if (row->impulse < 0) {
        eng::bind_add_cmd(name, row->command, 0, 1);
      } else {
        const char* alias = impulse_alias(row->impulse);
        inp_trigger_t* first = input_map_trigger(*row, nullptr);
        inp_trigger_t* second = first ? input_map_trigger(*row, first) : nullptr;
        // Two keys are the limit, so the second makes room: with A and B bound, pressing C removes
        // B and leaves A and C.
        if (second) {
          const int32_t code = eng::inp_trigger_ptr2code(second);
          eng::bind_del_impulsealias_rng(alias, code, code, 0);
        }
        eng::bind_add_imp(name, alias, 0, 1);
      }
    }
    fill_key_list(true);
  }
  if (game_bridge_t* bridge = current_bridge())
    bridge->remove_window(prompt_window);
  else
    logger.error("removing window not inserted using bridge");
  prompt_window = nullptr;
}

bool ui_menu_options2_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  const int id = view ? view->id : 0;
  switch (type) {
    case ui_action_click:
      switch (id) {
        case mouse_slider:
          eng::inp_set_mouse_sensitivity(
              static_cast<float>(option_slider_value_of(window, id)) * 0.1f, 1);
          return false;
        case separate_pedals:
        case combined_pedals:
          option_cvar_set_int("g_joy_axis_combine", id == combined_pedals ? 1 : 0);
          refresh_joystick_fields();
          return false;
        case feedback_on:
        case feedback_off:
          option_cvar_set_int("g_joy_axis_ff", id == feedback_on ? 1 : 0);
          refresh_joystick_fields();
          return false;
        case reset_button:
          reset();
          return true;
        case back_button:
          back();
          return true;
        default:
          break;
      }
      // Reached by ids without a case of their own above; each table writes only for the ids it
      // lists. A dead-zone slider at 15 stores 0.15.
      for (const slider_entry_t& s : hundredth_sliders)
        if (s.id == id)
          option_cvar_set_real(s.var,
                               static_cast<float>(option_slider_value_of(window, id)) * 0.01f);
      for (const switch_entry_t& s : automatic_switches) {
        if (id != s.on && id != s.off) continue;
        option_cvar_set_int(s.var, id == s.on ? 1 : 0);
        // 215 is the off button of the automatic wipers: leaving automatic mode also asks the
        // truck to park them.
        if (id == 215)
          with_player_controls([](player_controls_services_t& truck) { truck.park_wipers(); });
      }
      return false;
    case ui_action_key_up:
      if (param && static_cast<const ui_key_param_t*>(param)->scan == scan_escape) {
        back();
        return true;
      }
      return false;
    case ui_action_mouse_down:
      for (int32_t a = 0; a < static_cast<int32_t>(std::size(axes)); ++a) {
        if (axes[a].button != id) continue;
        // An index into axes here, but an impulse number in a key capture; capture_axis tells
        // finish_capture which it is.
        capture_target = a;
        start_capture(true);
      }
      return false;
    case ui_action_row_click: {
      if (!param) return false;
      const auto* chosen = static_cast<const ui_list_action_t*>(param);
      if (id == key_list) {
        // Data is unsigned, so this one test turns away the table's terminator and a negative
        // number cast to unsigned alike.
        if (chosen->data >= static_cast<uint32_t>(input_map_rows)) return false;
        capture_target = input_map[chosen->data].impulse;
        // The impulse alone is not enough, since a command row has -1; the command goes with it
        // for row_of.
        capture_command = input_map[chosen->data].command;
        start_capture(false);
      } else if (id == controller_list) {
        controller = static_cast<int32_t>(chosen->data);
        option_cvar_set_int("g_mouse_control", 0);
        // Choosing the mouse (-2) stores g_mouse_control 1 and i_joystick1 -1, from which
        // refresh_values makes -2 again. Choosing joystick 1 stores 0 and 1.
        if (controller == mouse_controller) {
          controller = keyboard_controller;
          option_cvar_set_int("g_mouse_control", 1);
        }
        option_cvar_set_int("i_joystick1", controller);
        refresh_values();
        refresh_joystick_fields();
      }
      return false;
    }
    default:
      return false;
  }
}
