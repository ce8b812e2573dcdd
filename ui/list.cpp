// The list: properties, items, selection, actions and sorting.
#include "ui/list.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/log.h"
#include "frame/frame.h"
#include "ui/button.h"
#include "ui/slider.h"

namespace {

// Keeps the items in four parallel arrays (markup, active, text, data) and shows a part of them
// through row buttons whose ids give the item index. What the rows and the slider do arrives in
// action, which updates the selection or scrolls and passes item records on to the owner through
// report. Inserting, removing and sorting must treat the four arrays alike, since one index
// addresses all of them. The functions at the end fill a "%s" format with a text.
constexpr level_list_t level_zero = {0, nullptr};
// The row showing item 3 has the id 100003. select_item adds this base to find a row, and action
// subtracts it to get the index back.
constexpr uint32_t row_id_base = 100000;

}  // namespace

const evalue_def_t ui_list_t::evd_items =
    evd_group("items", "item_zml item_active item_text item_data", &ui_group_t::evd_fitting);
// Neither item_data nor item_text has a change byte, so they do not raise item_changes, which
// makes select_item lay the rows out again.
const evalue_def_t ui_list_t::evd_item_data = evd<&ui_list_t::item_data>("item_data", &evd_items);
const evalue_def_t ui_list_t::evd_item_text =
    evd<&ui_list_t::item_text>("item_text", &evd_item_data);
const evalue_def_t ui_list_t::evd_item_active =
    evd<&ui_list_t::item_active>("item_active", &evd_item_text).changes<&ui_list_t::item_changes>();
const evalue_def_t ui_list_t::evd_item_zml =
    evd<&ui_list_t::item_zml>("item_zml", &evd_item_active).changes<&ui_list_t::item_changes>();
const evalue_def_t ui_list_t::evd_d_zml =
    evd<&ui_list_t::d_zml>("d_zml", &evd_item_zml).changes<&ui_list_t::item_changes>();
const evalue_def_t ui_list_t::evd_p_zml =
    evd<&ui_list_t::p_zml>("p_zml", &evd_d_zml).changes<&ui_list_t::item_changes>();
const evalue_def_t ui_list_t::evd_s_zml =
    evd<&ui_list_t::s_zml>("s_zml", &evd_p_zml).changes<&ui_list_t::item_changes>();
const evalue_def_t ui_list_t::evd_n_zml =
    evd<&ui_list_t::n_zml>("n_zml", &evd_s_zml).changes<&ui_list_t::item_changes>();
const evalue_def_t ui_list_t::evd_item_gap =
    evd<&ui_list_t::item_gap>("item_gap", &evd_n_zml).changes<&ui_list_t::size_changes>();
const evalue_def_t ui_list_t::evd_item_width =
    evd<&ui_list_t::item_width>("item_width", &evd_item_gap).changes<&ui_list_t::size_changes>();
const evalue_def_t ui_list_t::evd_item_height =
    evd<&ui_list_t::item_height>("item_height", &evd_item_width)
        .changes<&ui_list_t::size_changes>();
const evalue_def_t ui_list_t::evd_slider_management =
    evd<&ui_list_t::slider_management>("slider_management", &evd_item_height)
        .changes<&ui_list_t::slider_changes>();
const evalue_def_t ui_list_t::evd_multi_column =
    evd<&ui_list_t::multi_column>("multi_column", &evd_slider_management)
        .changes<&ui_list_t::size_changes>();
const evalue_def_t ui_list_t::evd_fitting = evd<&ui_group_t::fitting>("fitting", &evd_multi_column);

// The row views' list nodes come from one pool shared by every list.
namespace {
// Function statics are built at the first call, so the pool is ready even for a list constructed
// during static initialisation. The second static makes set_pars run once, before the pool is
// first handed out.
bmem_manager& row_node_pool() {
  static bmem_manager pool;
  static const bool ready = pool.set_pars(sizeof(vptrlist_t::node_t), 4);
  (void)ready;
  return pool;
}
}  // namespace

ui_list_t::ui_list_t() : row_list(&row_node_pool()) {
  fitting = false;
  flags |= entity_mark_list;
  std::snprintf(name, sizeof name, "%s", "ui.comp.list");
}

ui_list_t::~ui_list_t() {
  evalue_array_free(item_zml);
  evalue_array_free(item_active);
  evalue_array_free(item_text);
  evalue_array_free(item_data);
}

const evalue_def_t* ui_list_t::get_evalue_root() { return &evd_fitting; }
const level_list_t* ui_list_t::get_destroy_list() { return &level_zero; }

void ui_list_t::destroy(int level) {
  if (level == 0) {
    // The list holds a reference on the slider, the group and each row. The rows' references go
    // before the nodes are cleared, because the nodes carry the pointers.
    if (slider_item) eng::ci_dec_refs(slider_item);
    if (group_item) eng::ci_dec_refs(group_item);
    slider_item = group_item = nullptr;
    for (vptrlist_t::node_t* n = row_list.head; n; n = n->next)
      eng::ci_dec_refs(static_cast<c_item_t*>(n->data));
    row_list.clear();
  }
  ui_group_t::destroy(level);
}

bool ui_list_t::is_row(const ui_view_t* view) const {
  return view && view->item && row_list.find(view->item);
}

bool ui_list_t::public_component(c_item_t* component) {
  // The list's own group and rows are answered for here as not public; other components are left
  // to the base class.
  if (component && (component == group_item || row_list.find(component))) return false;
  return ui_group_t::public_component(component);
}

// The wheel over the list or its rows moves the shown lines by a line a notch (away from the
// player towards the first item); a list whose items all show leaves it to its parents.
bool ui_list_t::scroll_by_wheel(const ui_pointer_param_t& wheel) {
  // A capacity of 0 covers zero columns too, so the divisions below cannot fail. With more items
  // than capacity there are more lines than rows, which keeps the clamp's range valid.
  const uint32_t capacity = rows * columns;
  if (capacity == 0 || count() <= capacity || top < 0) return false;
  const auto notches = static_cast<int32_t>(wheel.user);
  const int64_t lines = (int64_t{count()} + columns - 1) / columns;
  const int64_t last_first = lines - rows;
  const int64_t first = std::clamp<int64_t>(top / int64_t{columns} - notches, 0, last_first);
  scroll_to(static_cast<uint32_t>(first * columns));
  return true;
}

ui_list_action_t ui_list_t::action_record(uint32_t index) const {
  return {item_zml.data[index], item_text.data[index], item_data.data[index], index};
}

bool ui_list_t::report(int type, uint32_t index) {
  ui_list_action_t record = action_record(index);
  // Calls the base class directly: going through the list's own action would treat the report as
  // input from a view.
  return ui_view_t::action(this, type, &record);
}

bool ui_list_t::action(ui_view_t* source, int type, void* param) {
  if (slider_item && source && source->item == slider_item && type == ui_action_click) {
    // The slider's value is a line number: 3 with 4 columns scrolls to item 12.
    const int32_t value = param ? *static_cast<const int32_t*>(param) : 0;
    if (value >= 0) scroll_to(static_cast<uint32_t>(value) * columns);
    return true;
  }
  // Tested before the rows, so the wheel also scrolls when it is turned over a row.
  if (type == ui_action_wheel && param)
    return scroll_by_wheel(*static_cast<ui_pointer_param_t*>(param));
  if (!is_row(source)) {
    if (type == ui_action_pointer_move) return true;
    return ui_view_t::action(source, type, param);
  }
  // In 64 bits an id below the base gives a negative index, caught by the next line, where
  // unsigned arithmetic would wrap to a huge one.
  const int64_t row_index = int64_t{source->id} - row_id_base;
  if (row_index < 0 || row_index >= count()) return true;  // a row that shows no item
  const auto index = static_cast<uint32_t>(row_index);
  switch (type) {
    case ui_action_highlight:
      report(ui_action_row_highlight, index);
      return true;
    case ui_action_unhighlight:
      report(ui_action_row_unhighlight, index);
      return true;
    case ui_action_click:
      // The old item is reported while selected still names it, and the new one after selected has
      // moved. A click on the selected row therefore sends a deselect and a click for the same
      // item.
      if (selected >= 0 && static_cast<uint32_t>(selected) < count())
        report(ui_action_row_deselect, static_cast<uint32_t>(selected));
      selected = static_cast<int32_t>(index);
      report(ui_action_row_click, index);
      return true;
    case ui_action_mouse_down:
    case ui_action_mouse_up:
      // The owner gets the pointer parameter with the item's index in user and the list, not the
      // row, as the source.
      if (param) static_cast<ui_pointer_param_t*>(param)->user = index;
      return ui_view_t::action(this, type, param);
    case ui_action_double_click:
      if (param && (*static_cast<const uint8_t*>(param) & 0x1))
        report(ui_action_row_activate, index);
      return true;
    case ui_action_key_down:
    case ui_action_key_up:
      return ui_view_t::action(this, type, param);
    default:
      return true;
  }
}

// --- items ---------------------------------------------------------------------------------------

uint32_t ui_list_t::insert_after(const ui_list_item_t& item, uint32_t index) {
  // An index at or beyond the end appends. The test also keeps UINT32_MAX from wrapping to 0 when
  // 1 is added.
  return insert_item(item, index < count() ? index + 1 : count());
}

uint32_t ui_list_t::insert_item(const ui_list_item_t& item, uint32_t index) {
  if (index > count()) index = count();
  const evalue_def_t* arrays[] = {&evd_item_zml, &evd_item_active, &evd_item_text, &evd_item_data};
  // All four arrays grow or none does. If the third insert fails, done is 2 and the loop below
  // removes the entry from the second array, then from the first.
  for (size_t done = 0; done < 4; ++done)
    if (!evalue_array_insert(this, *arrays[done], index)) {
      while (done-- > 0) evalue_array_remove(this, *arrays[done], index);
      eng::log_t{name}.error("insert_item: no memory for item %u", index);
      return static_cast<uint32_t>(-1);
    }
  // Room for the 10 digits of the largest 32-bit number and the NUL; the data goes through the
  // property setter as text.
  char data[16];
  std::snprintf(data, sizeof data, "%u", (item.present & ui_item_data) ? item.data : 0u);
  evalue_array_set(this, evd_item_zml, index, (item.present & ui_item_zml) ? item.zml.text() : "");
  // An item that does not say whether it is active counts as active.
  evalue_array_set(this, evd_item_active, index,
                   !(item.present & ui_item_active) || item.active ? "true" : "false");
  evalue_array_set(this, evd_item_text, index,
                   (item.present & ui_item_text) ? item.text.text() : "");
  evalue_array_set(this, evd_item_data, index, data);
  return index;
}

bool ui_list_t::remove_item(uint32_t index) {
  if (index >= count()) return false;
  for (const evalue_def_t* def : {&evd_item_zml, &evd_item_active, &evd_item_text, &evd_item_data})
    evalue_array_remove(this, *def, index);
  const uint32_t left = count();
  if (selected >= 0 && static_cast<uint32_t>(selected) == index) {
    // Cleared first, so that select_item sends no deselect for an item that is gone. The item that
    // moved into its place is selected, or the new last one: removing item 4 of 5 selects item 3.
    selected = -1;
    if (left > 0) select_item(index < left ? index : left - 1, true);
  } else if (selected > static_cast<int32_t>(index)) {
    // Items behind the removed one move down by one, and the selection follows its item.
    --selected;
  }
  if (left > 0) {
    if (top >= 0) scroll_to(static_cast<uint32_t>(top));
  } else {
    top = -1;
  }
  return true;
}

void ui_list_t::clear() {
  evalue_array_free(item_zml);
  evalue_array_free(item_active);
  evalue_array_free(item_text);
  evalue_array_free(item_data);
  item_changes |= evalue_changed;
  // The row buttons stay and just lose their four markups, as they can serve later items. A row
  // whose view cannot be acquired is passed over.
  for (vptrlist_t::node_t* n = row_list.head; n; n = n->next) {
    auto* row = static_cast<c_item_t*>(n->data);
    auto* view = static_cast<entity_t*>(citem_acquire(row));
    if (!view) continue;
    for (const evalue_def_t* def : {&ui_button_t::evd_n_zml, &ui_button_t::evd_s_zml,
                                    &ui_button_t::evd_p_zml, &ui_button_t::evd_d_zml})
      evalue_set_def(view, *def, "");
    citem_release(row);
  }
  // With no rows the capacity is 0, so the wheel does nothing, and top at -1 makes the next
  // select_item lay the list out. The selection is dropped without a deselect action.
  rows = 0;
  top = -1;
  selected = -1;
}

bool ui_list_t::select_item(uint32_t index, bool notify) {
  // The index -1 clears the selection; the deselect action is sent here whatever notify says.
  if (index == static_cast<uint32_t>(-1)) {
    if (selected >= 0 && static_cast<uint32_t>(selected) < count())
      report(ui_action_row_deselect, static_cast<uint32_t>(selected));
    selected = -1;
    layout(false);
    return true;
  }
  if (index >= count()) {
    eng::log_t{name}.error("select_item: invalid index %u (%u items)", index, count());
    return false;
  }
  // Rows are looked up by an id made from the item index, so the layout has to match the items
  // before the search.
  if ((item_changes & evalue_changed) || last_count != static_cast<int32_t>(count()) || top == -1)
    layout(false);
  const uint32_t shown = rows * columns;
  // Scrolls only when the item lies outside the shown range: with top 10 and 5 places, items 10 to
  // 14 are left where they are and 15 scrolls.
  if (shown > 0 && (top < 0 || index < static_cast<uint32_t>(top) ||
                    index >= static_cast<uint32_t>(top) + shown))
    scroll_to(index);
  c_item_t* row_item = find_component(this, static_cast<int>(row_id_base + index), false);
  auto* entity = row_item ? static_cast<entity_t*>(citem_acquire(row_item)) : nullptr;
  auto* row = dynamic_cast<ui_button_t*>(entity);
  if (!row) {
    // No row shows the item (the list has no room for rows): the selection moves all the same,
    // with the actions a click would send.
    if (entity) citem_release(row_item);
    const int32_t old = selected;
    selected = static_cast<int32_t>(index);
    if (notify) {
      if (old >= 0 && static_cast<uint32_t>(old) < count())
        report(ui_action_row_deselect, static_cast<uint32_t>(old));
      report(ui_action_row_click, index);
    }
    return true;
  }
  // With notify, selected is not set here but in action, when the row's click arrives there.
  // Without it, the row is just shown pressed and no report is sent from here.
  if (notify) {
    row->click();
  } else {
    selected = static_cast<int32_t>(index);
    row->set_pressed(1);
  }
  citem_release(row_item);
  return true;
}

bool ui_list_t::get_item(uint32_t index, ui_list_item_t& item) const {
  if (index >= count()) return false;
  // The present bits are input here: the caller sets them to choose the fields to fill.
  if (item.present & ui_item_zml) item.zml.set(item_zml.data[index]);
  if (item.present & ui_item_active) item.active = item_active.data[index];
  if (item.present & ui_item_text) item.text.set(item_text.data[index]);
  if (item.present & ui_item_data) item.data = item_data.data[index];
  return true;
}

bool ui_list_t::set_item(uint32_t index, const ui_list_item_t& item) {
  if (index >= count()) return false;
  if (item.present & ui_item_zml) evalue_array_set(this, evd_item_zml, index, item.zml.text());
  if (item.present & ui_item_active) {
    evalue_array_set(this, evd_item_active, index, item.active ? "true" : "false");
    // Writing the active state of the selected item drops the selection without an action. sort
    // writes that state for the items it moves, and therefore keeps the selection aside.
    if (selected >= 0 && static_cast<uint32_t>(selected) == index) selected = -1;
  }
  if (item.present & ui_item_text) evalue_array_set(this, evd_item_text, index, item.text.text());
  if (item.present & ui_item_data) item_data.data[index] = item.data;
  return true;
}

int32_t ui_list_t::find_item(const ui_list_find_key_t& key, uint32_t start) const {
  auto text_matches = [&key](const char* item_text_value) {
    const char* wanted = key.value.text ? key.value.text : "";
    const char* have = item_text_value ? item_text_value : "";
    // Null texts compare as empty, and an empty prefix matches any item.
    return key.prefix ? std::strncmp(have, wanted, std::strlen(wanted)) == 0
                      : std::strcmp(have, wanted) == 0;
  };
  for (uint32_t i = start; i < count(); ++i) {
    bool match = false;
    // One field is compared, even if kind has several bits: markup goes before active, active
    // before text, text before data.
    if (key.kind & ui_item_zml)
      match = text_matches(item_zml.data[i]);
    else if (key.kind & ui_item_active)
      match = item_active.data[i] == key.value.active;
    else if (key.kind & ui_item_text)
      match = text_matches(item_text.data[i]);
    else if (key.kind & ui_item_data)
      match = item_data.data[i] == key.value.data;
    if (match) return static_cast<int32_t>(i);
  }
  return -1;
}

// --- sorting -------------------------------------------------------------------------------------

namespace {
// The list and the order of the sort running now (qsort's comparison takes no context).
ui_list_t* sorting_list = nullptr;
ui_list_compare_fn sorting_compare = nullptr;

int ui_list_sort_by_compare(const void* a, const void* b) {
  return sorting_compare(sorting_list, *static_cast<const uint32_t*>(a),
                         *static_cast<const uint32_t*>(b));
}
}  // namespace

int ui_list_compare_zml(ui_list_t* list, uint32_t a, uint32_t b) {
  return strcasecmp(list->item_zml.data[a], list->item_zml.data[b]);
}

void ui_list_t::sort(ui_list_compare_fn compare) {
  const uint32_t n = count();
  if (n == 0) return;
  // The order of the items on the heap: new position -> old index, old index -> new position,
  // and the positions already filled.
  std::vector<uint32_t> order(n), rank(n);
  std::vector<uint8_t> done(n, 0);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  // The previous values are put back after qsort, so a comparison that itself sorts a list does
  // not disturb the sort around it.
  ui_list_t* outer_list = sorting_list;
  ui_list_compare_fn outer_compare = sorting_compare;
  sorting_list = this;
  sorting_compare = compare ? compare : ui_list_compare_zml;
  // qsort does not promise to keep the order of equal items.
  std::qsort(order.data(), n, sizeof(uint32_t), ui_list_sort_by_compare);
  sorting_list = outer_list;
  sorting_compare = outer_compare;
  // The inverse of order: with order {2, 0, 1}, rank is {1, 2, 0}, so the item that was at 0 is
  // now at 1.
  for (uint32_t p = 0; p < n; ++p) rank[order[p]] = p;

  const int32_t old_selected = selected;
  ui_list_item_t saved, moving;
  saved.present = moving.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
  for (uint32_t start = 0; start < n; ++start) {
    if (done[start] || order[start] == start) {
      done[start] = 1;
      continue;
    }
    // Position p takes the item from position order[p]; the cycle ends where it began.
    get_item(start, saved);
    // For items b, c, a the order is {2, 0, 1}. b is saved, position 0 takes a from 2, position 2
    // takes c from 1, and position 1, whose source is the start, takes the saved b. One saved item
    // is enough for a whole cycle.
    uint32_t p = start;
    while (order[p] != start) {
      get_item(order[p], moving);
      set_item(p, moving);
      done[p] = 1;
      p = order[p];
    }
    set_item(p, saved);
    done[p] = 1;
  }
  // The selection follows its item to the new position, and no action is sent for the move.
  selected =
      old_selected >= 0 ? static_cast<int32_t>(rank[static_cast<uint32_t>(old_selected)]) : -1;
  const uint32_t shown = rows * columns;
  if (selected >= 0 && shown > 0 &&
      (top < 0 || selected < top ||
       static_cast<uint32_t>(selected) >= static_cast<uint32_t>(top) + shown))
    scroll_to(static_cast<uint32_t>(selected));
}

std::string ui_format_text(const char* format, const char* text) {
  std::string out;
  bool filled = false;
  for (const char* p = format ? format : ""; *p; ++p) {
    // Tested before "%s", so that "%%s" gives a plain "%s" and is not filled. The format "5%% %s
    // %s" with "ab" gives "5% ab %s": the first "%s" alone is filled, and a '%' in the inserted
    // text is not read again.
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !filled) {
      out += text ? text : "";
      filled = true;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void ui_format_row(const char* format, const char* text, char* out, size_t size) {
  if (!out || size == 0) return;
  const std::string filled = ui_format_text(format, text);
  // One byte is left for the NUL: a result of 10 characters in a buffer of 8 is cut to 7.
  const size_t n = filled.size() < size - 1 ? filled.size() : size - 1;
  std::memcpy(out, filled.data(), n);
  out[n] = '\0';
}
