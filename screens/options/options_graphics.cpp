// The graphics page and the display-mode test dialog.
#include "screens/options/options_graphics.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"
#include "frame/game_proc.h"
#include "frame/world_proc.h"
#include "screens/options/option_util.h"
#include "ui/ui.h"

namespace {
// Lets the player choose the display mode and the device's settings, and puts a new mode through a
// timed test. The mode lives in two copies: edited follows the widgets, saved is what a revert
// returns to. Mode choices change only edited until apply_mode writes the r_ variables, restarts
// the graphics mode and opens the test dialog; that dialog finds the page again by window name and
// calls keep_mode or revert_mode. Device options, view distance and detail level skip this path
// and are stored as soon as a widget changes. Lists have to be filled before sync_controls selects
// in them.
constexpr eng::log_t logger{"ui_menu_options1_t"};

constexpr int device_list = 10;
constexpr int resolution_list = 30;
constexpr int refresh_list = 32;
constexpr int depth16_button = 40;
constexpr int depth32_button = 41;
constexpr int fullscreen_button = 50;
constexpr int window_button = 51;
constexpr int switch_on = 60;
constexpr int switch_off = 61;
constexpr int real_slider = 70;
constexpr int depth_list = 80;
constexpr int detail_list = 90;
constexpr int filter_list = 100;
constexpr int int_slider = 110;
constexpr int distance_slider = 120;
// First of three consecutive ids; the offset from it, 0 to 2, is the value of g_details.
constexpr int details_button = 130;
constexpr int apply_button = 1000;
constexpr int back_button = 1001;
constexpr int defaults_button = 1100;
constexpr uint16_t scan_escape = 1;
// One past the two preset positions in filter_items, so set_filter can turn it away with kind > 1.
constexpr uint32_t custom_filter = 2;
constexpr int min_width = 640;
constexpr int min_height = 480;
constexpr int description_size = 128;

// The position of a text is its item data and the value written to the device option, so the order
// in these three tables is part of the settings: 32bit is 1, low is 2, trilinear is mip filter 1.
constexpr const char* depth_items[] = {"16bit", "32bit"};
constexpr const char* detail_items[] = {"@@ui_high@@", "@@ui_medium@@", "@@ui_low@@",
                                        "@@ui_verylow@@"};
constexpr const char* filter_items[] = {"@@ui_bilinear_filter@@", "@@ui_trilinear_filter@@"};

// Null stands for no device, an index outside its options or an empty slot; set_option and
// option_int accept it, doing nothing or giving 0.
gfx_option_t* option_of(gfx_device_t* device, int index) {
  if (!device || index < 0 || index >= device->option_count || !device->options) return nullptr;
  return device->options[index];
}

float option_real(const gfx_option_t* option, const char* text) {
  const auto value = static_cast<float>(option ? std::atof(text) : 0.0);
  // Text such as "inf" or "nan" parses to a non-finite number, which lround could not turn into a
  // meaningful integer.
  return std::isfinite(value) ? value : 0.0f;
}

int32_t option_int(const gfx_option_t* option) {
  return option ? static_cast<int32_t>(std::atoi(option->value)) : 0;
}

void set_option(gfx_device_t* device, int index, const char* text) {
  if (gfx_option_t* option = option_of(device, index)) option->set(text);
}

void set_option_int(gfx_device_t* device, int index, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  set_option(device, index, text);
}

// A slider over an option's bounds (scaled), at its value; deactivated when the option is
// unavailable. Equal bounds put it at position 0.
void show_option_slider(c_item_t* window, int id, const gfx_option_t* option, float scale) {
  with_window_view(window, id, [&](ui_view_t& view) {
    auto* slider = dynamic_cast<ui_slider_t*>(&view);
    if (!slider) return;
    if (!option || option->unavailable) {
      slider->activate(false);
      return;
    }
    slider->activate(true);
    // With scale 100, bounds of 0.5 and 2.0 and a value of 1.0 give 50, 200 and 100, hence
    // position 50 / 150, about 0.333.
    const auto min = static_cast<int32_t>(std::lround(scale * option_real(option, option->lower)));
    const auto max = static_cast<int32_t>(std::lround(scale * option_real(option, option->upper)));
    const auto value =
        static_cast<int32_t>(std::lround(scale * option_real(option, option->value)));
    slider->min = min;
    slider->max = max;
    slider->position =
        max == min ? 0.0f : static_cast<float>(value - min) / static_cast<float>(max - min);
    slider->changed(ui_changed_content);
  });
}

// Does not mute the click itself, unlike option_press; read_settings mutes around it.
void press(c_item_t* window, int id) {
  with_window_view(window, id, [](ui_view_t& view) {
    if (auto* button = dynamic_cast<ui_button_t*>(&view)) button->set_pressed(1);
  });
}

int32_t selected_data(c_item_t* window, int id) {
  int32_t data = -1;
  with_option_dropdown(window, id, [&](ui_dropdown_t&, ui_list_t& list) {
    ui_list_item_t item;
    // present names the wanted field before get_item is called. Without a dropdown or a selection
    // the result stays -1.
    item.present = ui_item_data;
    if (list.selected >= 0 && list.get_item(static_cast<uint32_t>(list.selected), item))
      data = static_cast<int32_t>(item.data);
  });
  return data;
}

void mode_text(const options_mode_t& mode, char (&out)[64]) {
  // The same layout that read_settings parses from r_mode, such as 1024x768x32x60.
  std::snprintf(out, sizeof out, "%dx%dx%dx%d", mode.width, mode.height, mode.depth32 ? 32 : 16,
                mode.refresh);
}

// The far distance of the saved view for a view-distance fraction (0 .. 1): 20000 to 50000 cm.
void apply_far_distance(float fraction) {
  // The view is read, changed in one field and written back, so its other fields survive. A
  // fraction of 0.5 gives 15000 + 20000 = 35000.
  gfx_view_t view{};
  game_view_get(view);
  view.zfar = fraction * 30000.0f + 20000.0f;
  set_view_distance(view.zfar);
  game_view_set(view);
}

}  // namespace

// apply_mode forbids pausing when it starts a mode test; keeping and reverting both allow it
// again. Without a world there is nothing to set.
void options_set_pause_allowed(bool allowed) {
  game_bridge_t* bridge = current_bridge();
  if (bridge && bridge->world) bridge->world->pausing_allowed = allowed ? 1 : 0;
}

// --- graphics page -------------------------------------------------------------------------------

const char* ui_menu_options1_t::get_class_name() { return "ui.handler.menu.options1"; }

int ui_menu_options1_t::compare_item_data(ui_list_t* list, uint32_t a, uint32_t b) {
  ui_list_item_t first, second;
  first.present = second.present = ui_item_data;
  // An item that cannot be read counts as equal. Data is unsigned, so it is compared rather than
  // subtracted, as a difference could wrap.
  if (!list || !list->get_item(a, first) || !list->get_item(b, second)) return 0;
  if (first.data > second.data) return 1;
  return first.data == second.data ? 0 : -1;
}

void ui_menu_options1_t::on_wcreate() {
  edited = options_mode_t{};
  saved = options_mode_t{};
  menu_handler_t::on_wcreate();
  // These three lists do not depend on the device and are filled once; the device, resolution and
  // refresh lists are refilled by read_settings on each show.
  auto fill = [this](int id, const auto& items) {
    with_option_dropdown(window, id, [&](ui_dropdown_t&, ui_list_t& list) {
      list.clear();
      uint32_t position = 0;
      for (const char* text : items) option_list_append(list, text, nullptr, position++, true);
    });
  };
  fill(depth_list, depth_items);
  fill(detail_list, detail_items);
  fill(filter_list, filter_items);
}

void ui_menu_options1_t::on_wshow() {
  menu_handler_t::on_wshow();
  read_settings();
}

gfx_device_t* ui_menu_options1_t::list_device() const {
  gfx_device_t* device = eng::gfx_device_get(edited.device);
  // May still be null when the host has no device; the fill functions then leave their lists
  // empty.
  return device ? device : eng::gfx_device_get(0);
}

void ui_menu_options1_t::read_settings() {
  // Each variable is checked first, so a missing one leaves its fields as they were. What is read
  // goes into both copies, which makes the stored mode the one a revert returns to.
  if (eng::cvar_get("r_fullscreen"))
    edited.fullscreen = saved.fullscreen = cvar_int("r_fullscreen");
  if (eng::cvar_get("r_device")) {
    const char* wanted = cvar_text("r_device");
    for (int i = 0, n = eng::gfx_device_count(); i < n; ++i) {
      gfx_device_t* device = eng::gfx_device_get(i);
      // Names are compared without regard to case, and the first match ends the search. Without a
      // match the device index stays and the option widgets are not refreshed here.
      if (!device || strcasecmp(device->name, wanted) != 0) continue;
      edited.device = saved.device = i;
      show_device_options(device);
      break;
    }
  }
  if (eng::cvar_get("r_mode")) {
    int width = 0, height = 0, bits = 0, refresh = 0;
    // All four numbers must parse, so an incomplete text cannot leave a half-read mode.
    if (std::sscanf(cvar_text("r_mode"), "%dx%dx%dx%d", &width, &height, &bits, &refresh) == 4) {
      edited.width = saved.width = width;
      edited.height = saved.height = height;
      edited.depth32 = saved.depth32 = bits != 16 ? 1 : 0;
      edited.refresh = saved.refresh = refresh;
    } else {
      logger.warning("r_mode \"%.32s\" is no mode", cvar_text("r_mode"));
    }
  }
  if (eng::cvar_get("g_view_dist")) {
    const float v = cvar_real("g_view_dist") * 100.0f;
    option_slider_set(window, distance_slider, 0, 100, static_cast<int32_t>(std::lround(v)));
  }
  if (eng::cvar_get("g_details")) {
    const int32_t details = cvar_int("g_details");
    if (details >= 0 && details <= 2) {
      const bool muted = mute_click;
      mute_click = true;
      press(window, details_button + details);
      mute_click = muted;
    }
  }
  fill_device_list();
  fill_resolution_list();
  fill_refresh_list();
  sync_controls();
}

void ui_menu_options1_t::fill_device_list() {
  with_option_dropdown(window, device_list, [](ui_dropdown_t&, ui_list_t& list) {
    list.clear();
    for (int i = 0, n = eng::gfx_device_count(); i < n; ++i) {
      const gfx_device_t* device = eng::gfx_device_get(i);
      if (!device) continue;
      char description[description_size];
      // sync_controls cuts the description to the same buffer size, so even a shortened text still
      // matches when it is searched for.
      std::snprintf(description, sizeof description, "%s", device->description);
      option_list_append(list, description, description, static_cast<uint32_t>(i), true);
    }
    list.sort(compare_item_data);
  });
}

// The modes come from the selected device (device 0 when it does not exist), so that the lists
// follow a change of device.
void ui_menu_options1_t::fill_resolution_list() {
  gfx_device_t* device = list_device();
  const int32_t bits = edited.depth32 ? 32 : 16;
  with_option_dropdown(window, resolution_list, [&](ui_dropdown_t&, ui_list_t& list) {
    list.clear();
    for (int i = 0, n = device ? eng::gfx_mode_count(device) : 0; i < n; ++i) {
      gfx_mode_t mode{};
      if (!eng::gfx_mode_get(device, i, &mode)) continue;
      if (mode.bits != bits || mode.width < min_width || mode.height < min_height) continue;
      // A rate of 0 puts no limit on the list; otherwise only sizes offered at the chosen rate
      // appear.
      if (edited.refresh > 0 && mode.rate != edited.refresh) continue;
      char text[32];
      std::snprintf(text, sizeof text, "%d x %d", mode.width, mode.height);
      // One size can occur at several rates: 800 x 600 at 60 and at 75 would otherwise give two
      // equal rows when no rate is chosen.
      if (option_find_text(list, text) >= 0) continue;
      option_list_append(list, text, text, static_cast<uint32_t>(i), true);
    }
    list.sort(compare_item_data);
  });
}

void ui_menu_options1_t::fill_refresh_list() {
  gfx_device_t* device = list_device();
  const int32_t bits = edited.depth32 ? 32 : 16;
  with_option_dropdown(window, refresh_list, [&](ui_dropdown_t&, ui_list_t& list) {
    list.clear();
    for (int i = 0, n = device ? eng::gfx_mode_count(device) : 0; i < n; ++i) {
      gfx_mode_t mode{};
      if (!eng::gfx_mode_get(device, i, &mode)) continue;
      // The counterpart of the resolution filter: it goes by the chosen size and depth, not by the
      // current rate, so that the other rates of that size can be picked.
      if (mode.bits != bits || mode.width != edited.width || mode.height != edited.height) continue;
      char text[32];
      std::snprintf(text, sizeof text, "%d Hz", mode.rate);
      option_list_append(list, text, text, static_cast<uint32_t>(i), true);
    }
    list.sort(compare_item_data);
  });
}

void ui_menu_options1_t::sync_controls() {
  const gfx_device_t* device = eng::gfx_device_get(edited.device);
  char description[description_size];
  std::snprintf(description, sizeof description, "%s", device ? device->description : " ");
  with_option_dropdown(window, device_list, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    option_select_or_keep(dropdown, list, option_find_text(list, description));
  });
  char text[32];
  // These texts are search keys and have to match the formats of the fill functions character for
  // character.
  std::snprintf(text, sizeof text, "%d x %d", edited.width, edited.height);
  with_option_dropdown(window, resolution_list, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    option_select_or_keep(dropdown, list, option_find_text(list, text));
  });
  std::snprintf(text, sizeof text, "%d Hz", edited.refresh);
  with_option_dropdown(window, refresh_list, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    option_select_or_keep(dropdown, list, option_find_text(list, text));
  });
  option_press_pair(*this, edited.depth32 != 0, depth32_button, depth16_button);
  option_press_pair(*this, edited.fullscreen != 0, fullscreen_button, window_button);
}

void ui_menu_options1_t::show_device_options(gfx_device_t* device) {
  if (!device) return;
  show_option_slider(window, real_slider, option_of(device, gfx_opt_gamma), 100.0f);
  show_option_slider(window, int_slider, option_of(device, gfx_opt_anisotropy), 1.0f);
  option_press_pair(*this, option_int(option_of(device, gfx_opt_vsync)) == 1, switch_on,
                    switch_off);
  const int32_t mip = option_int(option_of(device, gfx_opt_mip_filter));
  const int32_t min = option_int(option_of(device, gfx_opt_min_filter));
  const int32_t mag = option_int(option_of(device, gfx_opt_mag_filter));
  with_option_dropdown(window, filter_list, [&](ui_dropdown_t& dropdown, ui_list_t& list) {
    // Both presets need min and mag filter 1 and differ in the mip filter alone: 0 is bilinear, 1
    // trilinear. Any other mix is shown as a custom entry, added only if it is not there yet.
    if (min == 1 && mag == 1 && (mip == 0 || mip == 1)) {
      dropdown.select_item(mip == 0 ? 0 : 1);
      return;
    }
    if (option_find_data(list, custom_filter) < 0) {
      ui_list_item_t item;
      item.zml.set("@@ui_custom_filter@@");
      item.data = custom_filter;
      item.present = ui_item_zml | ui_item_data;
      list.insert_after(item, static_cast<uint32_t>(-1));
    }
    // Found again by data, so the code does not depend on where insert_after placed it.
    const int32_t custom = option_find_data(list, custom_filter);
    if (custom >= 0) dropdown.select_item(static_cast<uint32_t>(custom));
  });
  with_option_dropdown(window, depth_list, [&](ui_dropdown_t& dropdown, ui_list_t&) {
    dropdown.select_item(static_cast<uint32_t>(option_int(option_of(device, gfx_opt_texture_32))));
  });
  with_option_dropdown(window, detail_list, [&](ui_dropdown_t& dropdown, ui_list_t&) {
    dropdown.select_item(static_cast<uint32_t>(option_int(option_of(device, gfx_opt_detail))));
  });
}

void ui_menu_options1_t::store_options(gfx_device_t* device, bool flush) {
  // The flush, when asked for, comes before the settings are stored. Gamma and vsync go without
  // it; anisotropy, texture depth, detail and filters ask for it.
  if (flush) eng::gfx_hw_flush();
  game_gfx_caps_store(device);
}

void ui_menu_options1_t::set_real_option(int32_t value) {
  gfx_device_t* device = eng::gfx_device_get(edited.device);
  const gfx_option_t* option = option_of(device, gfx_opt_gamma);
  if (!option || option->unavailable) return;
  char text[32];
  // Undoes the factor of 100 from show_device_options: slider 120 becomes "1.200000".
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value) * 0.01);
  set_option(device, gfx_opt_gamma, text);
  store_options(device, false);
}

void ui_menu_options1_t::set_int_option(int32_t value) {
  gfx_device_t* device = eng::gfx_device_get(edited.device);
  const gfx_option_t* option = option_of(device, gfx_opt_anisotropy);
  if (!option || option->unavailable) return;
  set_option_int(device, gfx_opt_anisotropy, value);
  store_options(device, true);
}

void ui_menu_options1_t::set_switch_option(bool on) {
  gfx_device_t* device = eng::gfx_device_get(edited.device);
  if (!device) return;
  set_option_int(device, gfx_opt_vsync, on ? 1 : 0);
  store_options(device, false);
}

void ui_menu_options1_t::set_depth_option(int32_t value) {
  gfx_device_t* device = eng::gfx_device_get(edited.device);
  if (!device) return;
  set_option_int(device, gfx_opt_texture_32, value);
  store_options(device, true);
}

void ui_menu_options1_t::set_detail_option(int32_t value) {
  gfx_device_t* device = eng::gfx_device_get(edited.device);
  if (!device) return;
  set_option_int(device, gfx_opt_detail, value);
  store_options(device, true);
}

void ui_menu_options1_t::set_filter(uint32_t kind) {
  gfx_device_t* device = eng::gfx_device_get(edited.device);
  // The custom entry (2) is turned away, and so is an empty selection, whose -1 becomes a huge
  // unsigned number.
  if (!device || kind > 1) return;
  set_option(device, gfx_opt_mip_filter, kind == 0 ? "0" : "1");
  set_option(device, gfx_opt_min_filter, "1");
  set_option(device, gfx_opt_mag_filter, "1");
  // The filters now match a preset, so the custom entry no longer describes the device and is
  // taken out.
  with_option_dropdown(window, filter_list, [](ui_dropdown_t&, ui_list_t& list) {
    const int32_t custom = option_find_data(list, custom_filter);
    if (custom >= 0) list.remove_item(static_cast<uint32_t>(custom));
  });
  store_options(device, true);
}

void ui_menu_options1_t::set_view_distance(int32_t value) {
  if (!eng::cvar_get("g_view_dist")) return;
  // 50 is stored as 0.5 and moves the far distance to 35000 at once, without Apply.
  option_cvar_set_real("g_view_dist", static_cast<float>(value) * 0.01f);
  apply_far_distance(static_cast<float>(value) * 0.01f);
}

void ui_menu_options1_t::write_mode_cvars() {
  char text[64];
  mode_text(edited, text);
  option_cvar_set("r_mode", text);
  option_cvar_set_int("r_fullscreen", edited.fullscreen);
  if (const gfx_device_t* device = eng::gfx_device_get(edited.device))
    option_cvar_set("r_device", device->name);
}

void ui_menu_options1_t::apply_mode() {
  char text[64];
  mode_text(edited, text);
  // The mode counts as changed if its text, the fullscreen flag or the device name differs from
  // the variable. Variables that do not exist cannot count as a difference, and with no difference
  // nothing is restarted and no test opens.
  bool changed = eng::cvar_get("r_mode") && strcasecmp(cvar_text("r_mode"), text) != 0;
  changed =
      changed || (eng::cvar_get("r_fullscreen") && cvar_int("r_fullscreen") != edited.fullscreen);
  const gfx_device_t* device = eng::gfx_device_get(edited.device);
  if (!changed && (!device || !eng::cvar_get("r_device") ||
                   strcasecmp(cvar_text("r_device"), device->name) == 0))
    return;
  options_set_pause_allowed(false);
  // saved is left alone here, because revert_mode needs it if the player turns the new mode down.
  // The variables are written before the restart, as in revert_mode.
  write_mode_cvars();
  game_gfx_mode_shutdown();
  game_gfx_mode_init();
  if (c_item_t* test = session_window("dialog", "gfx_test", 1, "/ui/dialog/gfxtest.esc"))
    ui_wshow(test, ui_show_focus);
}

void ui_menu_options1_t::revert_mode() {
  // Going back takes the same steps as applying: the old values go into the variables, then
  // shutdown and init. The widgets follow, and pausing is allowed last.
  edited = saved;
  write_mode_cvars();
  game_gfx_mode_shutdown();
  game_gfx_mode_init();
  sync_controls();
  options_set_pause_allowed(true);
}

void ui_menu_options1_t::keep_mode() {
  // The variables already hold the edited mode from apply_mode, so reading them again brings the
  // widgets and both copies in line.
  saved = edited;
  read_settings();
  options_set_pause_allowed(true);
}

// The default view distance also moves the saved view's far distance, as the slider does.
void ui_menu_options1_t::restore_defaults() {
  // Both variables are reset before read_settings carries them to the widgets. Resolution, device
  // and fullscreen are not among the defaults restored here.
  option_cvar_reset("g_view_dist");
  option_cvar_reset("g_details");
  if (eng::cvar_get("g_view_dist")) apply_far_distance(cvar_real("g_view_dist"));
  read_settings();
  gfx_device_t* device = eng::gfx_device_get(edited.device);
  if (!device) return;
  for (const int index : {gfx_opt_gamma, gfx_opt_anisotropy, gfx_opt_mip_filter, gfx_opt_min_filter,
                          gfx_opt_mag_filter, gfx_opt_texture_32, gfx_opt_detail, gfx_opt_vsync}) {
    gfx_option_t* option = option_of(device, index);
    if (!option) continue;
    // Only the two sliders' options are left alone while unavailable; the others are set (the
    // device answers for an option it cannot take).
    if (option->unavailable && (index == gfx_opt_gamma || index == gfx_opt_anisotropy)) continue;
    // Copied first, so that the text passed to set does not depend on the record being changed.
    const std::string text = option->default_value;
    option->set(text.c_str());
  }
  show_device_options(device);
  store_options(device, true);
}

bool ui_menu_options1_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  const int id = view ? view->id : 0;
  if (type == ui_action_key_up) {
    if (!param || static_cast<const ui_key_param_t*>(param)->scan != scan_escape) return false;
    menu_window_back("optionsmenu", "optionsbase");
    switch_to(nullptr, 0);
    return true;
  }
  if (type == ui_action_row_click) {
    const auto* chosen = static_cast<const ui_list_action_t*>(param);
    switch (id) {
      case device_list:
        if (!chosen) return false;
        edited.device = static_cast<int32_t>(chosen->data);
        fill_resolution_list();
        sync_controls();
        return false;
      case resolution_list: {
        int width = 0, height = 0;
        // The size is taken from the row's text, not its data: "1024 x 768" must give both
        // numbers, or the click changes nothing.
        if (!chosen || !chosen->text || std::sscanf(chosen->text, "%d x %d", &width, &height) != 2)
          return false;
        edited.width = width;
        edited.height = height;
        // Rates depend on the size, so the refresh list is rebuilt; after a change of rate it is
        // the other way round.
        fill_refresh_list();
        sync_controls();
        return false;
      }
      case refresh_list:
        if (!chosen || !chosen->text) return false;
        // atoi stops at the space: "75 Hz" gives 75.
        edited.refresh = static_cast<int32_t>(std::atoi(chosen->text));
        fill_resolution_list();
        sync_controls();
        return false;
      case depth_list:
        set_depth_option(selected_data(window, id));
        return false;
      case detail_list:
        set_detail_option(selected_data(window, id));
        return false;
      case filter_list:
        set_filter(static_cast<uint32_t>(selected_data(window, id)));
        return false;
      default:
        return false;
    }
  }
  if (type != ui_action_click) return false;
  switch (id) {
    case depth16_button:
    case depth32_button:
    case fullscreen_button:
    case window_button:
      if (id == depth16_button || id == depth32_button)
        edited.depth32 = id == depth32_button ? 1 : 0;
      else
        edited.fullscreen = id == fullscreen_button ? 1 : 0;
      // Both lists filter by depth, so both are rebuilt.
      fill_resolution_list();
      fill_refresh_list();
      sync_controls();
      return false;
    case switch_on:
    case switch_off:
      set_switch_option(id == switch_on);
      return false;
    case real_slider:
      set_real_option(option_slider_value_of(window, id));
      return false;
    case int_slider:
      set_int_option(option_slider_value_of(window, id));
      return false;
    case distance_slider:
      set_view_distance(option_slider_value_of(window, id));
      return false;
    case details_button:
    case details_button + 1:
    case details_button + 2: {
      // Button 131 stores 1, for example. The notice appears only while a session other than the
      // menu is running.
      option_cvar_set_int("g_details", id - details_button);
      game_bridge_t* bridge = current_bridge();
      if (bridge && bridge->mode != session_menu)
        msgbox_show("@@ui_warning@@", "@@ui_after_game_restart@@", 2, false);
      return false;
    }
    case apply_button:
      apply_mode();
      return true;
    case back_button:
      menu_window_back("optionsmenu", "optionsbase");
      switch_to(nullptr, 0);
      return true;
    case defaults_button:
      restore_defaults();
      return false;
    default:
      return false;
  }
}

// --- display-mode test ---------------------------------------------------------------------------

namespace {
constexpr int countdown_text = 10;
constexpr int keep_button = 20;
constexpr int revert_button = 21;
constexpr float test_seconds = 20.0f;
// Large enough to keep the expiry from firing again before on_wshow restarts the countdown.
constexpr float spent = 999999.0f;

ui_menu_options1_t* graphics_page() {
  c_item_t* page = find_session_window("menu", "options1");
  // Null when the page's window is missing or carries another handler; keep and revert then just
  // allow pausing again.
  return page ? dynamic_cast<ui_menu_options1_t*>(ui_whandler(page)) : nullptr;
}
}  // namespace

const char* ui_dialog_gfxtest_t::get_class_name() { return "ui.handler.dialog.gfxtest"; }

void ui_dialog_gfxtest_t::on_wshow() {
  menu_handler_t::on_wshow();
  countdown = test_seconds;
}

void ui_dialog_gfxtest_t::handler() {
  menu_handler_t::handler();
  if (!window || !ui_wvisible(window)) return;
  countdown = static_cast<float>(static_cast<double>(countdown) - eng::sys_get_lastdelta());
  if (countdown <= 0.0f) {
    // Set before revert, so that a further call does not start a second restart of the graphics
    // mode.
    countdown = spent;
    revert();
    return;
  }
  char text[96];
  // Rounded to the nearest second: 19.6 shows 20, 0.4 shows 0.
  std::snprintf(text, sizeof text, "@@ui_reverting_in@@ : %ld @@ui_sec@@", std::lround(countdown));
  set_view_property(window, countdown_text, "value", text);
}

bool ui_dialog_gfxtest_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  if (type == ui_action_click && view) {
    if (view->id == keep_button) keep();
    if (view->id == revert_button) revert();
    return false;
  }
  if (type == ui_action_key_up && param &&
      static_cast<const ui_key_param_t*>(param)->scan == scan_escape) {
    // Escape counts as refusing the new mode, like the revert button.
    revert();
    return true;
  }
  return false;
}

// Without the graphics page the world may pause again all the same.
void ui_dialog_gfxtest_t::keep() {
  // The new mode is already running, so keeping it restarts nothing; keep_mode makes it the one a
  // later revert returns to.
  if (window) ui_whide(window);
  if (ui_menu_options1_t* page = graphics_page())
    page->keep_mode();
  else
    options_set_pause_allowed(true);
}

void ui_dialog_gfxtest_t::revert() {
  // Serves the button, Escape and the expired countdown alike. The page restarts the graphics with
  // its saved mode.
  if (window) ui_whide(window);
  if (ui_menu_options1_t* page = graphics_page())
    page->revert_mode();
  else
    options_set_pause_allowed(true);
}
