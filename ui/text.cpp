// The markup text view.
#include "ui/text.h"

#include "frame/frame.h"
#include "ui/layer.h"

// Renders markup into a buffer and marks the layer for redrawing when the text appears, changes or
// goes. Setting "text" raises a bit that handler() consumes; changed() and notify() clear
// rendered, and handler() renders again once the view is visible. While shown is set,
// zml_precache() hands the buffer to the layer.
const evalue_def_t ui_text_t::evd_tab_hidden =
    evd<&ui_view_t::tab>("tab", &ui_view_t::evd_id).hidden();
const evalue_def_t ui_text_t::evd_text =
    evd<&ui_text_t::text>("text", &ui_text_t::evd_tab_hidden).changes<&ui_text_t::text_changes>();

ui_text_t::ui_text_t() {
  tab = -1;
  flags2 |= ui_flag2_keeps_input;
  layer_flags = static_cast<uint8_t>((layer_flags | ui_layer_cached) & ~ui_layer_every_frame);
}

ui_text_t::~ui_text_t() = default;

const evalue_def_t* ui_text_t::get_evalue_root() { return &evd_text; }

void ui_text_t::handler() {
  ui_view_t::handler();
  // Comes before the visibility test, so a visible view renders its new text in this same call; a
  // hidden one waits until it is visible.
  if (text_changes & evalue_changed) {
    text_changes &= static_cast<uint8_t>(~evalue_changed);
    changed(ui_changed_content);
  }
  if (is_visible()) {
    if (!rendered) {
      zml_set_bounds(rect, reference);
      zml_render(text.text());
      zml_buffer_get(&buffer, false);
      rendered = true;
    } else if (shown) {
      return;
    }
    ui_view_mark_redraw(this);
    shown = true;
  } else if (shown) {
    ui_view_mark_redraw(this);
    shown = false;
  }
}

void ui_text_t::zml_precache() {
  if (shown) ui_precache_into_layer(this, buffer, 0.0f, 0.0f);
}

void ui_text_t::offset(float dx, float dy, uint32_t flags) {
  if (!rendered || !(flags & ui_offset_keep)) {
    ui_view_t::offset(dx, dy, flags);
    return;
  }
  const bool second = ui_move_rects(this, dx, dy, flags);
  buffer.set_position(0);
  buffer.offset(dx, dy);
  // Calls the base method directly, because this class's own changed() would clear rendered on
  // ui_changed_rect.
  ui_view_t::changed(second ? ui_changed_rect | ui_changed_rect2 : ui_changed_rect);
}

void ui_text_t::notify(uint32_t flags) {
  if (flags & ui_notify_rerender) rendered = false;
  ui_view_t::notify(flags);
}

void ui_text_t::changed(uint32_t flags) {
  if (flags & (ui_changed_rect | ui_changed_content)) rendered = false;
  ui_view_t::changed(flags);
}
