// The common list and dropdown: rows and drop button as common buttons.
#include "ui/common/common_list.h"

#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "ui/common/common_button.h"
#include "ui/view_item.h"

namespace {

// Each class keeps its own instance of btn.def.
ui_look_source_t list_source{"/defs/ui/btn.def", {}, 0};
// A list or dropdown hands its look number unchanged to common buttons, which read it against
// their own source. Both paths here must therefore name the same file as the button's source, or
// one number would mean different looks.
ui_look_source_t dropdown_source{"/defs/ui/btn.def", {}, 0};

// The row formats declared again as hidden: the rows take their markups from the look.
template <typename T>
struct hidden_formats {
  // The chain runs p, d, s, n and then the base table from "fitting" on. As a template it gives
  // the list and the dropdown separate chains, each ending in its own base class's entries.
  static constexpr evalue_def_t n = evd<&T::n_zml>("n_zml", &T::evd_fitting).hidden();
  static constexpr evalue_def_t s = evd<&T::s_zml>("s_zml", &n).hidden();
  static constexpr evalue_def_t d = evd<&T::d_zml>("d_zml", &s).hidden();
  static constexpr evalue_def_t p = evd<&T::p_zml>("p_zml", &d).hidden();
};

// Writes a look number into a common button's `look`.
void give_look(c_item_t* button_item, int32_t look) {
  // The number is written as text through the property rather than assigned to `look`, because the
  // property carries the change byte that the button's handler waits for. The longest int32_t,
  // "-2147483648", takes 12 bytes with its terminator, so 16 are enough.
  with_view<ui_common_button_t>(button_item, [&](ui_common_button_t* button) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", look);
    evalue_set_def(button, ui_common_button_t::evd_look, number);
  });
}

c_item_t* spawn_common_button(int32_t look) {
  c_item_t* made = ui_spawn_ci("ui.comp.common.button");
  give_look(made, look);
  return made;
}

}  // namespace

// Both texts get the same string, so a check button such as the dropdown's reads the same whether
// pressed or not. A null text is written as an empty one.
void ui_common_set_row_text(c_item_t* row, const char* text) {
  with_view<ui_common_button_t>(row, [&](ui_common_button_t* button) {
    evalue_set_def(button, ui_common_button_t::evd_value, text ? text : "");
    evalue_set_def(button, ui_common_button_t::evd_value2, text ? text : "");
  });
}

// --- common list ---------------------------------------------------------------------------------

const evalue_def_t ui_common_list_t::evd_look =
    evd<&ui_common_list_t::look>("look", &hidden_formats<ui_list_t>::p)
        .changes<&ui_common_list_t::look_changes>()
        .enumerated(&ui_common_list_t::looks);

ui_look_source_t& ui_list_btn_source() { return list_source; }

// The first handler applies the look.
ui_common_list_t::ui_common_list_t() { look_changes = evalue_changed; }
ui_common_list_t::~ui_common_list_t() = default;

const evalue_def_t* ui_common_list_t::get_evalue_root() { return &evd_look; }

// Rows spawned after a look change start with the current look, so apply_look only has to reach
// the rows that already exist.
c_item_t* ui_common_list_t::spawn_row() { return spawn_common_button(look); }

void ui_common_list_t::set_row_text(c_item_t* row, const char* text) {
  ui_common_set_row_text(row, text);
}

void ui_common_list_t::apply_look() {
  for (vptrlist_t::node_t* node = row_list.head; node; node = node->next)
    give_look(static_cast<c_item_t*>(node->data), look);
}

// Restyling takes two passes. The rows get the look and a first layout, then the base handler
// runs, and only then is the first row measured, because give_look merely writes a property and a
// button resizes when it applies the look itself. The flag is kept in a local since the change bit
// is cleared halfway.
void ui_common_list_t::handler() {
  const bool restyle = look_changes & evalue_changed;
  if (restyle) {
    apply_look();
    layout(true);
  }
  ui_list_t::handler();
  if (!restyle) return;
  look_changes &= static_cast<uint8_t>(~evalue_changed);
  // An empty list has no row to measure and keeps its item size.
  if (!row_list.head) return;
  // The item size follows the size the first row's look gives it.
  with_view<ui_view_t>(static_cast<c_item_t*>(row_list.head->data), [&](ui_view_t* row) {
    char size[32];
    // A set flag means the row's look gives no width, so the list's item width is left alone;
    // height is judged separately below. A row from left 10 to right 210 writes "200.000000".
    if (!(row->size_flags & ui_size_own_width)) {
      std::snprintf(size, sizeof size, "%f", std::fabs(row->rect.right - row->rect.left));
      evalue_set_def(this, evd_item_width, size);
    }
    if (!(row->size_flags & ui_size_own_height)) {
      std::snprintf(size, sizeof size, "%f", std::fabs(row->rect.top - row->rect.bottom));
      evalue_set_def(this, evd_item_height, size);
    }
  });
  // Places the rows again, now with the item size just written.
  layout(true);
}

// --- common dropdown -----------------------------------------------------------------------------

const evalue_def_t ui_common_dropdown_t::evd_look =
    evd<&ui_common_dropdown_t::look>("look", &hidden_formats<ui_dropdown_t>::p)
        .changes<&ui_common_dropdown_t::look_changes>()
        .enumerated(&ui_common_dropdown_t::looks);

ui_look_source_t& ui_dropdown_btn_source() { return dropdown_source; }

// The first handler applies the look.
ui_common_dropdown_t::ui_common_dropdown_t() { look_changes = evalue_changed; }
ui_common_dropdown_t::~ui_common_dropdown_t() = default;

const evalue_def_t* ui_common_dropdown_t::get_evalue_root() { return &evd_look; }

// Makes the drop button a check button, which gives it separate unpressed and pressed markups. A
// look with a "type" key replaces this type when the button applies it.
c_item_t* ui_common_dropdown_t::spawn_button() {
  c_item_t* made = spawn_common_button(look);
  with_view<ui_button_t>(made, [](ui_button_t* button) { button->button_type = ui_button_check; });
  return made;
}

void ui_common_dropdown_t::set_button_text(c_item_t* button, const char* text) {
  ui_common_set_row_text(button, text);
}

void ui_common_dropdown_t::apply_look() { give_look(button_item, look); }

// Works like the common list's handler: the look goes to the button first, the base handler runs,
// and then the button's size is copied back to the dropdown.
void ui_common_dropdown_t::handler() {
  const bool restyle = look_changes & evalue_changed;
  if (restyle) apply_look();
  ui_dropdown_t::handler();
  if (!restyle) return;
  look_changes &= static_cast<uint8_t>(~evalue_changed);
  bool resized = false;
  with_view<ui_view_t>(button_item, [&](ui_view_t* button) {
    // The dropdown takes the size its button's look gives.
    const uint32_t own = ui_size_own_width | ui_size_own_height;
    // Only the two size bits are taken from the button; the dropdown's other size flags survive.
    // Width and height can each come from the look or stay the dropdown's own.
    size_flags = (size_flags & ~own) | (button->size_flags & own);
    if (!(button->size_flags & ui_size_own_width)) {
      // The left and bottom edges stay fixed and the other two move. With left at 100 and a button
      // 150 wide, right becomes 250; the top is found the same way from the bottom.
      const float right = rect.left + std::fabs(button->rect.right - button->rect.left);
      resized = resized || right != rect.right;
      rect.right = right;
    }
    if (!(button->size_flags & ui_size_own_height)) {
      const float top = rect.bottom + std::fabs(button->rect.top - button->rect.bottom);
      resized = resized || top != rect.top;
      rect.top = top;
    }
  });
  // Announced once for both edges, and only if one really moved, so a new look of the same size
  // causes no further work.
  if (resized) changed(ui_changed_rect);
}
