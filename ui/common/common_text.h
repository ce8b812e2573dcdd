// "ui.comp.common.text", "ui.comp.common.slider" and "ui.comp.common.frame": the markup text, the
// slider and the frame styled by a look of "/defs/ui/txt.def", "/defs/ui/sld.def" and
// "/defs/ui/frm.def". Each has the properties `look` and `value` and writes the base properties
// its template gives from the chosen look (the value is %0 in markups), in its next handler after
// either changes; keys a look lacks take built-in fallbacks.
//
// txt.def keys: name, width, height, text (%0 = value).
// sld.def keys, read with the suffix "_vert" when the slider is taller than wide, else "_horiz":
//   n_zml_, s_zml_, p_zml_, d_zml_ (the knob), n_background_, d_background_, margin_. A slider
//   whose rectangle turns from wide to tall takes the other keys at its next changed(0x1).
// frm.def keys: name, width, height, color (a number: decimal, or hexadecimal after "0x"), corner,
//   inside, hline, vline, tile, inside_tile, inside_inset, text (%0 = value).
#pragma once
#include <cstdint>

#include "ui/frame.h"
#include "ui/slider.h"
#include "ui/template.h"
#include "ui/text.h"

// The template files of the three classes.
ui_look_source_t& ui_txt_source();
ui_look_source_t& ui_sld_source();
ui_look_source_t& ui_frm_source();

// What the three share: the `value` with its change byte, and the look written again (Derived's
// apply_look with the value) at init level 0 and in the next handler after the look or the value
// changed.
template <typename Derived, typename Base, ui_look_source_t& (*Source)()>
class ui_valued_look_widget_t : public ui_look_widget_t<Base, Source> {
 public:
  void handler() override {
    if (ui_take_changes({&value_changes, &this->look_changes}))
      static_cast<Derived*>(this)->apply_look(value.text());
    Base::handler();
  }
  int init(int level) override {
    const int result = ui_look_widget_t<Base, Source>::init(level);
    if (level == 0) static_cast<Derived*>(this)->apply_look(value.text());
    return result;
  }

  dstring_t value;
  uint8_t value_changes = 0;
};

class ui_common_text_t
    : public ui_valued_look_widget_t<ui_common_text_t, ui_text_t, ui_txt_source> {
 public:
  ui_common_text_t();
  ~ui_common_text_t() override;

  const evalue_def_t* get_evalue_root() override;
  void changed(uint32_t flags) override;

  // Size and markup from the current look.
  void apply_look(const char* text_value);

  // "look", "value", "text" (hidden), then the text's table.
  static const evalue_def_t evd_look;
  static const evalue_def_t evd_value;
};

class ui_common_slider_t
    : public ui_valued_look_widget_t<ui_common_slider_t, ui_slider_t, ui_sld_source> {
 public:
  ui_common_slider_t();
  ~ui_common_slider_t() override;

  const evalue_def_t* get_evalue_root() override;
  void changed(uint32_t flags) override;

  // The seven keys of the orientation the rectangle has now.
  void apply_look(const char* text_value);

  // "look", "value", the knob and background markups and "margin" (hidden), then the slider's
  // table ("tick" and "action_on_drag" stay visible).
  static const evalue_def_t evd_look;
  static const evalue_def_t evd_value;
};

class ui_common_frame_t
    : public ui_valued_look_widget_t<ui_common_frame_t, ui_frame_t, ui_frm_source> {
 public:
  ui_common_frame_t();
  ~ui_common_frame_t() override;

  const evalue_def_t* get_evalue_root() override;
  void changed(uint32_t flags) override;

  // Size, colour, images, flags and text from the current look.
  void apply_look(const char* text_value);

  // "look", "value", the frame's properties the look writes (hidden), then the frame's table.
  static const evalue_def_t evd_look;
  static const evalue_def_t evd_value;
};

// The built-in markups of the common text (one %s for the value) and the common slider.
extern const char* const ui_common_text_fallback;
extern const char* const ui_common_slider_fallback_n;
extern const char* const ui_common_slider_fallback_s;
extern const char* const ui_common_slider_fallback_p;
extern const char* const ui_common_slider_fallback_d;
extern const char* const ui_common_slider_fallback_background;
// The image the common frame uses for its corner and edges when the look names none.
extern const char* const ui_common_frame_fallback_image;
