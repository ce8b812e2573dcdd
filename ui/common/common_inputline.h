// "ui.comp.common.inputline": the input line styled by a look of "/defs/ui/inp.def". The look
// gives the size, the markup `style` around the typed text (its one "%s"; the style holds tags
// only, no characters of its own) and the caret markup `cursor` every time it is applied, and the
// `limit` and `keep_input` only when the line initialises: a later look change keeps them.
//
// inp.def keys: name, width, height, style, cursor, limit, keep_input.
#pragma once
#include <cstdint>

#include "ui/inputline.h"
#include "ui/template.h"

// The template file of the common input lines.
ui_look_source_t& ui_inp_source();

class ui_common_inputline_t : public ui_look_widget_t<ui_inputline_t, ui_inp_source> {
 public:
  ui_common_inputline_t();
  ~ui_common_inputline_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  int init(int level) override;
  void changed(uint32_t flags) override;

  // Size, style and caret from the current look.
  void apply_look();

  // "look", "keep_input", "limit", "cursor" and "style" (both hidden), then the line's table.
  static const evalue_def_t evd_look;
  static const evalue_def_t evd_keep_input;
  static const evalue_def_t evd_limit;
};
