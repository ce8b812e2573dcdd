// "ui.comp.text": a view that shows one markup text. It renders the text only after a change,
// moves its rendered buffer instead of rendering again when the view is moved, and is drawn
// through its window's layer cache, once per appearance.
#pragma once
#include <cstdint>

#include "engine/ui.h"

class ui_text_t : public ui_view_t {
 public:
  ui_text_t();
  ~ui_text_t() override;

  const evalue_def_t* get_evalue_root() override;
  void handler() override;
  void zml_precache() override;
  void offset(float dx, float dy, uint32_t flags) override;
  void notify(uint32_t flags) override;
  void changed(uint32_t flags) override;

  // "text" (the markup), a hidden "tab" (-1), then the view's table.
  static const evalue_def_t evd_text;
  static const evalue_def_t evd_tab_hidden;

  bool rendered = false;  // the markup is rendered into the buffer
  zml_buffer_t buffer;
  bool shown = false;  // the buffer is held in the window's layer cache
  dstring_t text;
  uint8_t text_changes = 0;  // bit 0x4: "text" was set
};
