// "ui.comp.common.button": a button whose five state markups, size, active area and button type
// come from a look of "/defs/ui/btn.def". Screens and scripts choose the look and give the texts
// (`value`, and `value2` for the pressed states of check buttons); the button builds its markups
// from the look in its next handler.
//
// btn.def keys of a look (all optional): name, width, height, areaoff (a b c d: the active area is
// the view inset by a at the left, b at the right, c at the top, d at the bottom), type ("normal",
// "check", "radio" or "menu", any letter case), n_zml, s_zml, d_zml and p_zml (%0 = value; p_zml
// takes value2 on check buttons), s2_zml (%0 = value2, check buttons only). Keys a look lacks use
// built-in markups; without btn.def or the look the button keeps its size, area and type.
#pragma once
#include <cstdint>

#include "ui/button.h"
#include "ui/template.h"

// The template file of the common buttons.
ui_look_source_t& ui_btn_source();

class ui_common_button_t : public ui_look_widget_t<ui_button_t, ui_btn_source> {
 public:
  ui_common_button_t();
  ~ui_common_button_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  void changed(uint32_t flags) override;

  // Builds type, size, area and the markups from the current look at once.
  void apply_look(const char* text, const char* text2);

  // "look", "value2", "value", the button's markups again (hidden), then the button's table.
  static const evalue_def_t evd_look;
  static const evalue_def_t evd_value2;
  static const evalue_def_t evd_value;

  dstring_t value;
  dstring_t value2;
  uint8_t value_changes = 0;  // written by the editors of value and value2

 private:
  void write_markup(const evalue_def_t& def, const char* key, const char* text,
                    const char* fallback);
};

// The built-in markups of a common button (each with one %s for the text).
extern const char* const ui_common_button_fallback_n;
extern const char* const ui_common_button_fallback_s;
extern const char* const ui_common_button_fallback_d;
extern const char* const ui_common_button_fallback_p;
