// The list's rows: the "_list group", how many rows and columns fit, spawning, placing and
// filling the row buttons, scrolling, and the adopted scroll-bar slider.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/log.h"
#include "frame/frame.h"
#include "ui/button.h"
#include "ui/layer.h"
#include "ui/list.h"
#include "ui/slider.h"
#include "ui/view_item.h"

namespace {

constexpr uint32_t row_id_base = 100000;
// Room for one filled row format, terminator included: ui_format_row cuts longer results, so a row
// markup holds at most 2047 bytes.
constexpr int row_format_size = 2048;
// More rows than this is no list a screen can show: a script asking for it is refused.
constexpr uint32_t row_views_max = 1024;

// How many items of `size` with `gap` between them fit into `length`; 0 (logged) for sizes
// that fit nothing sound.
uint32_t fit(float length, float size, float gap, const char* name, const char* what) {
  // The comparisons are negated so that a NaN size or gap is refused too. The second one catches a
  // negative gap that cancels the size, which would make the division below divide by zero or
  // count backwards.
  if (!(size > 0.0f) || !(size + gap > 0.0f) || !std::isfinite(length)) {
    eng::log_t{name}.error("%s %g with gap %g lays out nothing", what, static_cast<double>(size),
                           static_cast<double>(gap));
    return 0;
  }
  if (length < size) return 0;
  // The last item needs no gap after it, so one item is taken off first and the rest is divided by
  // size plus gap: length 100, size 32 and gap 2 give trunc(68 / 34) + 1 = 3.
  const double n = std::trunc((length - size) / (size + gap)) + 1.0;
  // Checked while still a double, because converting a value too large for uint32_t is undefined.
  if (n > row_views_max) {
    eng::log_t{name}.error("%s %g makes %g rows or columns; %u are laid out", what,
                           static_cast<double>(size), n, row_views_max);
    return row_views_max;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace

uint32_t ui_list_t::fitting_rows() const {
  return fit(std::fabs(rect.top - rect.bottom), item_height, item_gap, name, "item_height");
}

uint32_t ui_list_t::fitting_columns() const {
  return fit(std::fabs(rect.right - rect.left), item_width, item_gap, name, "item_width");
}

// Made on first need and kept afterwards. While the list is in no window this answers false and
// layout does nothing, so a later layout tries again.
bool ui_list_t::make_group() {
  if (group_item) return true;
  ui_window_t* window = ui_find_window(this);
  if (!window) return false;
  group_item = ui_spawn_ci("ui.comp.group");
  if (!group_item) return false;
  with_view<ui_view_t>(group_item, [&](ui_view_t* group) {
    group->rect = group->rect2 = rect;
    evalue_set(group, "name", "_list group");
    ui_init_ci(group_item);
    if (window->insert_view(group_item, item, nullptr)) group->ui_setup();
  });
  return true;
}

void ui_list_t::place_row(ui_view_t* row, uint32_t n) const {
  const uint32_t c = columns ? n % columns : 0;
  const uint32_t line = columns ? n / columns : n;
  if (multi_column) {
    row->rect.left = rect.left + (item_width + item_gap) * static_cast<float>(c);
    row->rect.right = row->rect.left + item_width;
  } else {
    row->rect.left = rect.left;
    row->rect.right = rect.right;
  }
  row->rect.top = rect.top - (item_gap + item_height) * static_cast<float>(line);
  row->rect.bottom = row->rect.top - item_height;
  row->rect2 = row->rect;
}

// The row enters row_list only once the window has taken it, so layout recognises a failure by the
// unchanged count. A row that was not taken gives up its spawn reference at the end.
void ui_list_t::add_row() {
  ui_window_t* window = ui_find_window(this);
  c_item_t* row_item = window ? spawn_row() : nullptr;
  if (!row_item) return;
  with_view<ui_button_t>(row_item, [&](ui_button_t* row) {
    row->button_type = ui_button_radio;
    row->layer = layer;
    evalue_set(row, "name", "_list item");
    ui_init_ci(row_item);
    if (!window->insert_view(row_item, group_item, nullptr)) return;
    row->ui_setup();
    // Hidden until layout gives it an item; a spare row stays hidden.
    row->show(false);
    row_list.insert(row_item);
    // The row is already in the list, so count - 1 is its own placement number.
    place_row(row, static_cast<uint32_t>(row_list.count - 1));
    row->changed(ui_changed_rect | ui_changed_rect2);
  });
  if (!row_list.find(row_item)) eng::ci_dec_refs(row_item);  // not taken: the row goes
}

// Works out how many rows and columns fit, corrects top, spawns missing row views, then deals the
// items from top onwards to the rows in list order. Views are never removed here: those beyond the
// capacity or the last item are only hidden.
void ui_list_t::layout(bool reposition) {
  if (!make_group()) return;
  rows = fitting_rows();
  // A top of -1 stands for a list without room for a single row; it returns to 0 as soon as rows
  // fit again.
  if (rows == 0) top = -1;
  if (rows != 0 && top == -1) top = 0;
  if (multi_column) {
    columns = fitting_columns();
    if (columns == 0) top = -1;
  } else {
    columns = 1;
  }
  const uint32_t capacity = rows * columns;
  // More rows than before (the rows take their height from the look after the first layout)
  // show the last page full: no empty rows below the last item while items above are hidden.
  if (top > 0 && columns != 0 && static_cast<uint32_t>(top) + capacity > count()) {
    // Lines are rounded up so that a partly filled last line counts. With 10 items in one column,
    // top 6 and rows grown from 4 to 6, lines is 10 and top becomes 4, showing items 4 to 9. The
    // floor of 0 covers a list that now fits whole.
    const int64_t lines = (int64_t{count()} + columns - 1) / columns;
    top = static_cast<int32_t>(std::max<int64_t>(lines - rows, 0) * columns);
  }
  const uint32_t wanted = capacity > 1 ? capacity : 1;
  while (static_cast<uint32_t>(row_list.count) < wanted) {
    const int before = row_list.count;
    add_row();
    // Without this a failing spawn or insertion would keep the loop running for ever.
    if (row_list.count == before) break;  // no row could be made
  }
  uint32_t n = 0;
  for (vptrlist_t::node_t* node = row_list.head; node; node = node->next, ++n) {
    auto* row_item = static_cast<c_item_t*>(node->data);
    with_view<ui_button_t>(row_item, [&](ui_button_t* row) {
      // The sum is 64 bits wide and may be -1 when top is -1; the checks on top and count must
      // come before the item arrays are read.
      const int64_t i = int64_t{top} + n;
      if (n < capacity && top >= 0 && i < count()) {
        // Rows from add_row are placed already, so only a change of rectangle, sizes or item count
        // needs this.
        if (reposition) {
          place_row(row, n);
          row->changed(ui_changed_rect | ui_changed_rect2);
        }
        // The id follows the item and not the view: with top 5, the third row gets 100007, and
        // another id after scrolling.
        row->id = static_cast<int32_t>(row_id_base + i);
        set_row_text(row_item, item_zml.data[i]);
        row->set_pressed(i == selected ? 1 : 0);
        row->activate(item_active.data[i]);
        row->show(true);
      } else {
        row->show(false);
      }
    });
  }
  range_slider();
  last_count = static_cast<int32_t>(count());
}

// Turns the hidden lines into the slider's range and top into its position. When all items fit,
// the slider is switched off and put at 0.
void ui_list_t::range_slider() {
  with_view<ui_slider_t>(slider_item, [&](ui_slider_t* s) {
    const uint32_t capacity = rows * columns;
    if (rows == 0 || columns == 0 || count() <= capacity) {
      s->activate(false);
      s->max = 1;
      s->position = s->position_of(0);
    } else {
      s->activate(true);
      // The number of lines that can be scrolled away, rounded up. 10 items in 2 rows of 2 columns
      // make (10 - 4 + 1) / 2 = 3, so the first line shown runs from 0 to 3. It is set before
      // position_of, which divides by the range.
      s->max = static_cast<int32_t>((count() - capacity + columns - 1) / columns);
      s->position = s->position_of(top >= 0 ? top / static_cast<int32_t>(columns) : 0);
    }
    s->changed(ui_changed_content);
  });
}

bool ui_list_t::scroll_to(uint32_t index) {
  if (index >= count()) return false;
  const uint32_t capacity = rows * columns;
  if (capacity >= count()) {
    top = 0;
  } else if (columns != 0) {  // a list narrower than one column keeps its top
    // top is kept on the first item of a line; any other value would shift the items between
    // columns.
    const uint32_t first = index / columns * columns;
    const uint32_t lines = (count() - first + columns - 1) / columns;
    // Steps back by the lines that would stay empty below the last item. With 10 items, one column
    // and 4 rows, index 8 leaves 2 lines, so top is 8 - 2 = 6; index 3 leaves 7 lines and top is
    // 3.
    top = static_cast<int32_t>(first) -
          static_cast<int32_t>((rows - (rows < lines ? rows : lines)) * columns);
  }
  layout(false);
  return true;
}

void ui_list_t::update_slider() {
  // A slider that has moved to another parent is let go with the reference taken at adoption. Its
  // successor is looked for on a later call, not in this one.
  if (slider_item && slider_item->parent != item) {
    eng::ci_dec_refs(slider_item);
    slider_item = nullptr;
  } else if (!slider_item && item) {
    for (c_item_t* child = item->first_child; child && !slider_item; child = child->next_sibling)
      with_view<ui_slider_t>(child, [&](ui_slider_t* s) {
        if (!(s->flags & entity_mark_slider)) return;
        eng::ci_inc_refs(child);
        slider_item = child;
        // Makes the slider report during the drag, so that the list can scroll along instead of
        // waiting for the release.
        s->action_on_drag = true;
      });
    // The new slider has no range yet; layout ends by setting it.
    if (slider_item) layout(false);
  }
  if (slider_item && slider_management) {
    with_view<ui_slider_t>(slider_item, [&](ui_slider_t* s) {
      // The height is set first, keeping the bottom edge. The offset then brings the slider's left
      // edge to the list's right edge and lines up the bottoms.
      s->rect.top = s->rect.bottom + std::fabs(rect.top - rect.bottom);
      s->changed(ui_changed_rect);
      s->offset(rect.right - s->rect.left, rect.bottom - s->rect.bottom,
                ui_offset_rect2 | ui_offset_keep);
    });
  }
  slider_update = 0;
}

void ui_fill_button_markups(c_item_t* button_item, const dstring_t* const formats[4],
                            const char* text, size_t room, bool through_editors) {
  with_view<ui_button_t>(button_item, [&](ui_button_t* button) {
    // At least one byte, so that there is always space for a terminator.
    std::vector<char> formatted(room > 0 ? room : 1);
    dstring_t* markups[] = {&button->n_zml, &button->s_zml, &button->p_zml, &button->d_zml};
    const evalue_def_t* editors[] = {&ui_button_t::evd_n_zml, &ui_button_t::evd_s_zml,
                                     &ui_button_t::evd_p_zml, &ui_button_t::evd_d_zml};
    for (int k = 0; k < 4; ++k) {
      ui_format_row(formats[k]->text(), text, formatted.data(), formatted.size());
      if (through_editors)
        evalue_set_def(button, *editors[k], formatted.data());
      else
        markups[k]->set(formatted.data());
    }
  });
}

// The markups are written directly because the button is not initialised yet; add_row does that
// after this returns.
c_item_t* ui_list_t::spawn_row() {
  c_item_t* row_item = ui_spawn_ci("ui.comp.button");
  const dstring_t* formats[] = {&n_zml, &s_zml, &p_zml, &d_zml};
  ui_fill_button_markups(row_item, formats, "", row_format_size, false);
  return row_item;
}

void ui_list_t::set_row_text(c_item_t* row_item, const char* text) {
  const dstring_t* formats[] = {&n_zml, &s_zml, &p_zml, &d_zml};
  ui_fill_button_markups(row_item, formats, text, row_format_size, true);
}

void ui_list_t::ui_setup() {
  ui_group_t::ui_setup();
  layout(true);
  update_slider();
}

// Property edits only set flags, which are gathered here into few layouts. Each flag is cleared
// before its work, so a change made during the layout is not lost. The slider comes last because
// the steps above may ask for it.
void ui_list_t::handler() {
  ui_group_t::handler();
  if (slider_changes & evalue_changed) {
    slider_changes &= static_cast<uint8_t>(~evalue_changed);
    slider_update = 1;
  }
  if (size_changes & evalue_changed) {
    size_changes &= static_cast<uint8_t>(~evalue_changed);
    layout(true);
  }
  if (item_changes & evalue_changed) {
    item_changes &= static_cast<uint8_t>(~evalue_changed);
    // A changed item count places the rows again; new texts or active flags only refill them.
    layout(static_cast<int32_t>(count()) != last_count);
  }
  if (slider_update) update_slider();
}

void ui_list_t::changed(uint32_t flags) {
  if (flags & ui_changed_content) layout(false);
  if (flags & ui_changed_rect) {
    layout(true);
    slider_update = slider_management;
  }
  if (flags & 0x10) slider_update = 1;
  // Row views do not follow the list's layer by themselves, so the window moves each one.
  if (flags & ui_changed_layer)
    if (ui_window_t* window = ui_find_window(this))
      for (vptrlist_t::node_t* node = row_list.head; node; node = node->next)
        with_view<ui_view_t>(static_cast<c_item_t*>(node->data),
                             [&](ui_view_t* row) { window->layer_change(row, layer); });
  ui_group_t::changed(flags);
}
