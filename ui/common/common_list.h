// "ui.comp.common.list" and "ui.comp.common.dropdown": the list and the dropdown whose rows and
// drop button are common buttons ("ui.comp.common.button") styled by a look of
// "/defs/ui/btn.def". Each row or button gets the widget's `look`, and the item's markup as its
// `value` and `value2`; the row formats are not used. A look change restyles every row (or the
// button) in the next handler, and the list then takes its item size, the dropdown its own size,
// from the first row's (the button's) look when the look gives one.
#pragma once
#include <cstdint>

#include "ui/dropdown.h"
#include "ui/list.h"
#include "ui/template.h"

// The template files of the two classes (each its own instance of btn.def).
ui_look_source_t& ui_list_btn_source();
ui_look_source_t& ui_dropdown_btn_source();

class ui_common_list_t : public ui_look_widget_t<ui_list_t, ui_list_btn_source> {
 public:
  ui_common_list_t();
  ~ui_common_list_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  c_item_t* spawn_row() override;
  void set_row_text(c_item_t* row, const char* text) override;

  // Gives every row the current look.
  void apply_look();

  // "look", the row formats (hidden), then the list's table.
  static const evalue_def_t evd_look;
};

class ui_common_dropdown_t : public ui_look_widget_t<ui_dropdown_t, ui_dropdown_btn_source> {
 public:
  ui_common_dropdown_t();
  ~ui_common_dropdown_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  c_item_t* spawn_button() override;
  void set_button_text(c_item_t* button, const char* text) override;

  // Gives the drop button the current look.
  void apply_look();

  // "look", the button formats (hidden), then the dropdown's table.
  static const evalue_def_t evd_look;
};

// Writes a text into a common button's `value` and then `value2` (the button rebuilds its markups
// in its next handler).
void ui_common_set_row_text(c_item_t* row, const char* text);
