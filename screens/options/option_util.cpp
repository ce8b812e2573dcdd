// Operations the options pages share.
#include "screens/options/option_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "ui/ui.h"

// Moves values between console variables and the widgets of a settings page. Variables are written
// as text through one setter, so a name the host lacks changes nothing and answers false, while a
// slider's reading comes back as a clamped integer. The widget helpers look a view up by window
// and id, check its type with a cast and pass over one that is missing or of another kind. The
// list helpers append items with the fields they are given and search by those fields, so a
// selection can be restored after a refill.
int32_t option_cvar_scaled(const char* name, float scale, int32_t lo, int32_t hi, float fallback) {
  const float scaled = cvar_real(name, fallback) * scale;
  // The test is negated so that a NaN, which fails the comparison, lands on lo instead of reaching
  // the int cast.
  if (!(scaled > static_cast<float>(lo))) return lo;
  return scaled < static_cast<float>(hi) ? static_cast<int32_t>(scaled) : hi;
}

bool option_cvar_set(const char* name, const char* text) {
  cvar_t* var = eng::cvar_get(name);
  if (!var) return false;
  var->set(text ? text : "");
  return true;
}

bool option_cvar_set_int(const char* name, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return option_cvar_set(name, text);
}

bool option_cvar_set_real(const char* name, float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return option_cvar_set(name, text);
}

bool option_cvar_reset(const char* name) {
  cvar_t* var = eng::cvar_get(name);
  if (!var) return false;
  const std::string text = var->get_default();  // the setter may replace the record's texts
  var->set(text.c_str());
  return true;
}

int32_t option_slider_value(const ui_slider_t& slider) {
  // Adding 0.5 before floor rounds to the nearest step: range 5 to 50 at position 0.5 gives 5 +
  // 22.5 + 0.5 = 28.
  return static_cast<int32_t>(
      std::floor(static_cast<double>(slider.min) +
                 static_cast<double>(slider.max - slider.min) * slider.position + 0.5));
}

int32_t option_slider_value_of(c_item_t* window, int id) {
  int32_t value = 0;
  with_window_view(window, id, [&](ui_view_t& view) {
    if (auto* slider = dynamic_cast<ui_slider_t*>(&view)) value = option_slider_value(*slider);
  });
  return value;
}

void option_slider_set(c_item_t* window, int id, int32_t min, int32_t max, int32_t value) {
  with_window_view(window, id, [&](ui_view_t& view) {
    auto* slider = dynamic_cast<ui_slider_t*>(&view);
    if (!slider) return;
    slider->min = min;
    slider->max = max;
    // An empty range would divide by zero, hence position 0. Otherwise 28 in 5 to 50 gives 23 /
    // 45, about 0.511. A value outside the range gives a position outside 0 to 1, so clamping is
    // up to the caller.
    slider->position =
        max == min ? 0.0f : static_cast<float>(value - min) / static_cast<float>(max - min);
    slider->changed(ui_changed_content);
  });
}

void option_press(menu_handler_t& handler, int id) {
  // The earlier mute state is put back rather than cleared, so a caller that has already muted the
  // clicks stays muted.
  const bool muted = handler.mute_click;
  handler.mute_click = true;
  with_window_view(handler.window, id, [](ui_view_t& view) {
    if (auto* button = dynamic_cast<ui_button_t*>(&view)) button->set_pressed(1);
  });
  handler.mute_click = muted;
}

void option_press_pair(menu_handler_t& handler, bool on, int on_id, int off_id) {
  option_press(handler, on ? on_id : off_id);
}

ui_dropdown_t* option_dropdown_of(ui_view_t& view) { return dynamic_cast<ui_dropdown_t*>(&view); }
ui_list_t* option_dropdown_list(ui_dropdown_t& dropdown) { return dropdown.list(); }

void option_list_append(ui_list_t& list, const char* markup, const char* text, uint32_t data,
                        bool with_data) {
  ui_list_item_t item;
  item.zml.set(markup ? markup : "");
  item.present = ui_item_zml;
  if (text) {
    item.text.set(text);
    item.present |= ui_item_text;
  }
  if (with_data) {
    item.data = data;
    item.present |= ui_item_data;
  }
  list.insert_item(item, list.count());
}

void option_select_or_keep(ui_dropdown_t& dropdown, ui_list_t& list, int32_t found) {
  if (found >= 0)
    dropdown.select_item(static_cast<uint32_t>(found));
  else if (list.selected < 0 && list.count() > 0)
    dropdown.select_item(0);
}

namespace {
int32_t find_by(const ui_list_t& list, const ui_list_find_key_t& key) {
  return list.find_item(key, 0);
}
}  // namespace

int32_t option_find_data(const ui_list_t& list, uint32_t data) {
  ui_list_find_key_t key;
  // kind must agree with the member of value that is filled: data here, text for both the text and
  // the markup search.
  key.kind = ui_item_data;
  key.value.data = data;
  return find_by(list, key);
}

int32_t option_find_text(const ui_list_t& list, const char* text) {
  ui_list_find_key_t key;
  key.kind = ui_item_text;
  key.value.text = text ? text : "";
  return find_by(list, key);
}

int32_t option_find_markup(const ui_list_t& list, const char* markup) {
  ui_list_find_key_t key;
  key.kind = ui_item_zml;
  key.value.text = markup ? markup : "";
  return find_by(list, key);
}
