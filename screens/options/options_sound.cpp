// The sound page.
#include "screens/options/options_sound.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/snd.h"
#include "screens/options/option_util.h"
#include "ui/ui.h"

namespace {

constexpr int device_list = 100;
constexpr int rate_list = 110;
constexpr int music_slider = 120;
constexpr int sfx_slider = 130;
// The figure beside each volume bar.
constexpr int figure_offset = 1;
constexpr int reset_button = 1000;
constexpr int back_button = 1001;
constexpr uint16_t scan_escape = 1;

// Picks the host call in take_over: restart leads to eng::snd_restart, apply to eng::snd_apply.
enum class takeover_t { restart, apply };

// The figure beside a volume bar: "75 %".
void show_volume_figure(c_item_t* window, int slider, int32_t percent) {
  // Sixteen characters hold the longest text an int32_t can give: 11 for the number with its sign,
  // two for " %" and the terminator.
  char figure[16];
  std::snprintf(figure, sizeof figure, "%d %%", percent);
  set_view_property(window, slider + figure_offset, "value", figure);
}

// The volume bar set to the variable's percentage, with its figure.
void show_volume(c_item_t* window, int slider, const char* var) {
  // The variable holds a fraction and the bar whole percent. Rounding to the nearest shows 0.756
  // as 76, where a plain cast would cut it to 75.
  const int32_t percent = static_cast<int32_t>(std::lround(cvar_real(var) * 100.0f));
  option_slider_set(window, slider, 0, 100, percent);
  show_volume_figure(window, slider, percent);
}

struct sound_var_t {
  const char* name;
  takeover_t takeover;
};

// How each variable is taken over.
constexpr sound_var_t sound_vars[] = {
    {"s_device", takeover_t::restart},       {"s_mix_rate", takeover_t::restart},
    {"s_music_volume", takeover_t::apply},   {"s_sfx_volume", takeover_t::apply},
    {"s_reverse_stereo", takeover_t::apply}, {"s_music_enabled", takeover_t::restart},
    {"s_sfx_enabled", takeover_t::restart},  {"s_3d_emulated", takeover_t::restart},
};

// The radio pairs: the button of 1, the button of 0, the variable.
struct radio_pair_t {
  // The two ids follow no fixed order: 155 is on and 150 off for the music, but 140 is on and 145
  // off for the stereo reversal. Both are therefore spelled out for each pair.
  int on;
  int off;
  const char* var;
};
constexpr radio_pair_t radio_pairs[] = {{155, 150, "s_music_enabled"},
                                        {165, 160, "s_sfx_enabled"},
                                        {140, 145, "s_reverse_stereo"},
                                        {170, 175, "s_3d_emulated"}};

// Each name is reset and taken over in turn, so one reset can restart the sound system up to four
// times: for the device, the two switches and the mixing rate.
constexpr const char* reset_order[] = {"s_device",         "s_sfx_enabled", "s_music_enabled",
                                       "s_reverse_stereo", "s_sfx_volume",  "s_music_volume",
                                       "s_mix_rate"};

// Finds the row by comparing text, so a new sound variable needs a row in sound_vars as well;
// without one its value is written but neither call is made.
void take_over(const char* name) {
  for (const sound_var_t& v : sound_vars) {
    if (std::strcmp(v.name, name) != 0) continue;
    if (v.takeover == takeover_t::restart)
      eng::snd_restart();
    else
      eng::snd_apply();
  }
}

// Writes the variable and makes the sound system take it over; an unknown one runs nothing.
void set_sound_text(const char* name, const char* text) {
  // The value is written first, and the takeover runs only if the write reports success.
  if (option_cvar_set(name, text)) take_over(name);
}
void set_sound_int(const char* name, int32_t value) {
  if (option_cvar_set_int(name, value)) take_over(name);
}
void set_sound_real(const char* name, float value) {
  if (option_cvar_set_real(name, value)) take_over(name);
}

}  // namespace

const char* ui_menu_options3_t::get_class_name() { return "ui.handler.menu.options3"; }

// The rows are filled here once the base has run, because refresh only looks for the row to select
// and adds none.
void ui_menu_options3_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  with_option_dropdown(window, rate_list, [](ui_dropdown_t&, ui_list_t& list) {
    list.clear();
    // The rate in Hz is the row's data: refresh searches for it and a row click writes it back to
    // s_mix_rate.
    option_list_append(list, "44100 Hz", nullptr, 44100, true);
    option_list_append(list, "22050 Hz", nullptr, 22050, true);
    option_list_append(list, "11025 Hz", nullptr, 11025, true);
  });
  with_option_dropdown(window, device_list, [](ui_dropdown_t&, ui_list_t& list) {
    list.clear();
    const int count = eng::snd_device_count();
    for (int i = 0; i < count; ++i)
      if (const snd_device_t* device = eng::snd_device_get(i))
        option_list_append(list, device->display_name, device->name, 0, false);
    // Appended before the sort, so this row is ordered together with the devices.
    option_list_append(list, "@@ui_no_sound@@", "", 0, false);
    list.sort(ui_list_compare_zml);
  });
}

void ui_menu_options3_t::on_wshow() {
  menu_handler_t::on_wshow();
  refresh();
}

// Runs on every show and after a reset, so the controls follow values that changed while the page
// was hidden.
void ui_menu_options3_t::refresh() {
  for (const radio_pair_t& r : radio_pairs)
    option_press_pair(*this, cvar_int(r.var) != 0, r.on, r.off);
  with_option_dropdown(window, rate_list, [](ui_dropdown_t& dropdown, ui_list_t& list) {
    option_select_or_keep(dropdown, list,
                          option_find_data(list, static_cast<uint32_t>(cvar_int("s_mix_rate"))));
  });
  with_option_dropdown(window, device_list, [](ui_dropdown_t& dropdown, ui_list_t& list) {
    option_select_or_keep(dropdown, list, option_find_text(list, cvar_text("s_device")));
  });
  show_volume(window, sfx_slider, "s_sfx_volume");
  show_volume(window, music_slider, "s_music_volume");
}

void ui_menu_options3_t::reset() {
  // A variable whose reset reports false is not taken over; the rest still are.
  for (const char* name : reset_order)
    if (option_cvar_reset(name)) take_over(name);
  refresh();
}

void ui_menu_options3_t::back() {
  menu_window_back("optionsmenu", "optionsbase");
  switch_to(nullptr, 0);
}

bool ui_menu_options3_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  // Without a view the id is 0, which matches no control on this page.
  const int id = view ? view->id : 0;
  if (type == ui_action_click) {
    if (id == music_slider || id == sfx_slider) {
      const char* var = id == music_slider ? "s_music_volume" : "s_sfx_volume";
      const int32_t percent = option_slider_value_of(window, id);
      // The bar's 75 is stored as about 0.75, and show_volume's rounding turns that back into 75
      // at the next refresh.
      set_sound_real(var, static_cast<float>(percent) * 0.01f);
      // The bar already stands where the player put it, so only the figure needs updating.
      show_volume_figure(window, id, percent);
      return false;
    }
    if (id == reset_button) {
      reset();
      return true;
    }
    if (id == back_button) {
      back();
      return true;
    }
    // The loop does not stop at a match, so the ids must stay distinct across the pairs. A click
    // on 150 writes 0 to s_music_enabled, one on 155 writes 1.
    for (const radio_pair_t& r : radio_pairs)
      if (id == r.on || id == r.off) set_sound_int(r.var, id == r.on ? 1 : 0);
    return false;
  }
  if (type == ui_action_key_up) {
    if (param && static_cast<const ui_key_param_t*>(param)->scan == scan_escape) {
      back();
      return true;
    }
    return false;
  }
  // The param is read as a list action only for this type and only when present; otherwise the
  // event falls through to false.
  if (type == ui_action_row_click && param) {
    const auto* chosen = static_cast<const ui_list_action_t*>(param);
    // Device rows are told apart by text and rate rows by data; a null text is written as an empty
    // one.
    if (id == device_list) set_sound_text("s_device", chosen->text ? chosen->text : "");
    if (id == rate_list) set_sound_int("s_mix_rate", static_cast<int32_t>(chosen->data));
  }
  return false;
}
