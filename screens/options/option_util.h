// Small operations the options pages share: console variables written by name (a variable the
// host does not know is left alone; engine/cvar.h reads them), sliders set from values, radio
// buttons pressed from code and dropdown items found, appended and selected.
#pragma once
#include <cstdint>

#include "engine/cvar.h"

#include "screens/menu_handler.h"

class ui_dropdown_t;
class ui_list_t;
class ui_slider_t;

// A real variable times `scale` for a slider, held to lo to hi (a huge stored value would not fit
// an int).
int32_t option_cvar_scaled(const char* name, float scale, int32_t lo, int32_t hi,
                           float fallback = 0.0f);
// Sets the text ("%d", "%g" or as it is); false when the host does not know the variable.
bool option_cvar_set(const char* name, const char* text);
bool option_cvar_set_int(const char* name, int32_t value);
bool option_cvar_set_real(const char* name, float value);
// Sets the variable to the default text the host keeps for it; false when unknown.
bool option_cvar_reset(const char* name);

// The slider's integer value: floor(min + (max - min) x position + 0.5).
int32_t option_slider_value(const ui_slider_t& slider);
// The integer value of the window's slider `id` (0 when it is missing).
int32_t option_slider_value_of(c_item_t* window, int id);
// Writes the range, then the position of the value ((value - min) / (max - min), 0 for an empty
// range) and reports a changed value to the slider; sends no action.
void option_slider_set(c_item_t* window, int id, int32_t min, int32_t max, int32_t value);

// Presses the radio button from code (ui_button_t::set_pressed: the others of its group are
// released, no action is sent, so no variable is written back) with the handler's clicks muted.
void option_press(menu_handler_t& handler, int id);
// The first button when on, else the second.
void option_press_pair(menu_handler_t& handler, bool on, int on_id, int off_id);

// Runs fn(dropdown, list) on the window's dropdown `id` (acquired for the call).
template <typename F>
void with_option_dropdown(c_item_t* window, int id, F&& fn);
// Appends an item; text and data are stored when given (text null: none).
void option_list_append(ui_list_t& list, const char* markup, const char* text, uint32_t data,
                        bool with_data);
// Selects the item found (index >= 0); else keeps the current selection, or selects item 0 when
// there is none.
void option_select_or_keep(ui_dropdown_t& dropdown, ui_list_t& list, int32_t found);
int32_t option_find_data(const ui_list_t& list, uint32_t data);
int32_t option_find_text(const ui_list_t& list, const char* text);
int32_t option_find_markup(const ui_list_t& list, const char* markup);

// --- template definitions ----------------------------------------------------------------------
ui_dropdown_t* option_dropdown_of(ui_view_t& view);
ui_list_t* option_dropdown_list(ui_dropdown_t& dropdown);

template <typename F>
void with_option_dropdown(c_item_t* window, int id, F&& fn) {
  with_window_view(window, id, [&](ui_view_t& view) {
    ui_dropdown_t* dropdown = option_dropdown_of(view);
    ui_list_t* list = dropdown ? option_dropdown_list(*dropdown) : nullptr;
    if (list) fn(*dropdown, *list);
  });
}
