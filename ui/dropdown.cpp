// The dropdown: its drop button, the adopted list, opening and closing, and the actions.
#include "ui/dropdown.h"

#include <cmath>
#include <cstdio>

#include "frame/frame.h"
#include "ui/button.h"
#include "ui/layer.h"
#include "ui/view_item.h"

namespace {

// Ties a spawned button and one child list, both held as counted item references, into a single
// control. Setup and the handler run update_list, which makes the button, adopts the list and
// places it; a rectangle change resizes the button at once but leaves the list to the next handler
// pass through list_update. Both parts report to action, which tells them apart by comparing the
// source's item with button_item and list_item. The open state changes in set_open, while the
// window's event capture is taken and released separately around it.
constexpr level_list_t level_zero = {0, nullptr};
// Room of a format filled with a text: the spawned button's and the shown text's.
constexpr size_t spawn_format_size = 2048;
constexpr size_t text_format_size = 1024;

}  // namespace

// Each entry points at the one defined before it, so the table is walked from evd_fitting back to
// the group's entries. An entry that no neighbour points at cannot be reached from
// get_evalue_root.
const evalue_def_t ui_dropdown_t::evd_d_zml =
    evd<&ui_dropdown_t::d_zml>("d_zml", &ui_group_t::evd_fitting)
        .changes<&ui_dropdown_t::format_changes>();
const evalue_def_t ui_dropdown_t::evd_p_zml =
    evd<&ui_dropdown_t::p_zml>("p_zml", &evd_d_zml).changes<&ui_dropdown_t::format_changes>();
const evalue_def_t ui_dropdown_t::evd_s_zml =
    evd<&ui_dropdown_t::s_zml>("s_zml", &evd_p_zml).changes<&ui_dropdown_t::format_changes>();
const evalue_def_t ui_dropdown_t::evd_n_zml =
    evd<&ui_dropdown_t::n_zml>("n_zml", &evd_s_zml).changes<&ui_dropdown_t::format_changes>();
// This value has its own change byte, so the handler can place the list again when it is edited.
const evalue_def_t ui_dropdown_t::evd_list_management =
    evd<&ui_dropdown_t::list_management>("list_management", &evd_n_zml)
        .changes<&ui_dropdown_t::management_changes>();
const evalue_def_t ui_dropdown_t::evd_tooltip =
    evd<&ui_view_t::tooltip>("tooltip", &evd_list_management);
const evalue_def_t ui_dropdown_t::evd_fitting = evd<&ui_group_t::fitting>("fitting", &evd_tooltip);

ui_dropdown_t::ui_dropdown_t() {
  fitting = false;
  flags |= entity_mark_dropdown;
}

ui_dropdown_t::~ui_dropdown_t() = default;

const evalue_def_t* ui_dropdown_t::get_evalue_root() { return &evd_fitting; }
const level_list_t* ui_dropdown_t::get_destroy_list() { return &level_zero; }

ui_list_t* ui_dropdown_t::list() const {
  auto* entity = list_item ? static_cast<entity_t*>(list_item->object) : nullptr;
  return dynamic_cast<ui_list_t*>(entity);
}

// The pointers are cleared along with the references, so a second call at level 0 releases nothing
// twice and list() gives null while the group is torn down.
void ui_dropdown_t::destroy(int level) {
  if (level == 0) {
    if (button_item) eng::ci_dec_refs(button_item);
    if (list_item) eng::ci_dec_refs(list_item);
    button_item = list_item = nullptr;
  }
  ui_group_t::destroy(level);
}

bool ui_dropdown_t::public_component(c_item_t* component) {
  // The null test keeps a null component from matching button_item before the button exists.
  if (component && component == button_item) return false;
  return ui_group_t::public_component(component);
}

c_item_t* ui_dropdown_t::spawn_button() {
  c_item_t* made = ui_spawn_ci("ui.comp.button");
  const dstring_t* formats[] = {&n_zml, &s_zml, &p_zml, &d_zml};
  ui_fill_button_markups(made, formats, "", spawn_format_size, false);
  with_view<ui_button_t>(made, [](ui_button_t* button) { button->button_type = ui_button_check; });
  return made;
}

void ui_dropdown_t::set_button_text(c_item_t* button_item_shown, const char* text) {
  const dstring_t* formats[] = {&n_zml, &s_zml, &p_zml, &d_zml};
  ui_fill_button_markups(button_item_shown, formats, text, text_format_size, true);
  with_view<ui_button_t>(button_item_shown,
                         [](ui_button_t* button) { button->changed(ui_changed_content); });
}

void ui_dropdown_t::clear() {
  set_button_text(button_item, "");
  if (ui_list_t* l = list()) l->clear();
}

bool ui_dropdown_t::select_item(uint32_t index) {
  ui_list_t* l = list();
  if (!l) return false;
  // Whatever the list reports during this call reaches action with quiet set: the item is copied
  // and shown as for a click, but the owner gets no row click.
  quiet = 1;
  const bool result = l->select_item(index, true);
  quiet = 0;
  return result;
}

// Leaves the event capture alone, so a caller that opens or closes in answer to input must also
// take or release it.
void ui_dropdown_t::set_open(bool on) {
  open = on ? 1 : 0;
  with_view<ui_button_t>(button_item, [&](ui_button_t* button) { button->set_pressed(open); });
  if (ui_list_t* l = list()) l->show(on);
}

void ui_dropdown_t::release_capture() {
  if (ui_window_t* window = ui_find_window(this)) window->capture_events(this, false, true);
}

void ui_dropdown_t::make_button() {
  // Set before anything can fail, so a failed attempt is not repeated on later updates.
  button_tried = 1;
  ui_window_t* window = ui_find_window(this);
  c_item_t* made = window ? spawn_button() : nullptr;
  if (!made) return;
  bool placed = false;
  with_view<ui_view_t>(made, [&](ui_view_t* button) {
    button->rect = button->rect2 = rect;
    button->layer = layer;
    button->reference = reference;
    button->tooltip.set(tooltip.text());
    evalue_set(button, "name", "_drop button");
    ui_init_ci(made);
    if (!window->insert_view(made, item, nullptr)) return;
    button->ui_setup();
    placed = true;
  });
  // A placed button keeps the reference from its spawning in button_item until destroy drops it.
  if (placed)
    button_item = made;
  else
    eng::ci_dec_refs(made);  // not taken: the button goes
}

void ui_dropdown_t::adopt_list() {
  // A list that was moved to another parent is let go first; the search below may then adopt
  // another child in the same call.
  if (list_item && list_item->parent != item) {
    eng::ci_dec_refs(list_item);
    list_item = nullptr;
    chosen = 0;
    activate(false);
  }
  if (list_item || !item) return;
  for (c_item_t* child = item->first_child; child && !list_item; child = child->next_sibling)
    with_view<ui_list_t>(child, [&](ui_list_t* l) {
      if (!(l->flags & entity_mark_list)) return;
      // The counted reference keeps the item valid after it leaves this group, so its parent can
      // still be compared on the next call.
      eng::ci_inc_refs(child);
      list_item = child;
    });
  if (list_item) {
    set_open(false);
    activate(true);
  } else {
    activate(false);
  }
}

// Hangs the list under the dropdown with its own height and the dropdown's width; y grows upwards.
// With left 10, right 110, bottom 200 and a list 80 high, the list gets left 10, right 110, top
// 200 and bottom 120.
void ui_dropdown_t::place_list() {
  ui_list_t* l = list();
  if (!list_management || !l) return;
  const float list_height = std::fabs(l->rect.top - l->rect.bottom);
  l->rect.left = rect.left;
  l->rect.right = rect.left + std::fabs(rect.right - rect.left);
  l->rect.top = rect.bottom;
  l->rect.bottom = rect.bottom - list_height;
  l->rect2 = l->rect;
  l->changed(ui_changed_rect | ui_changed_rect2);
}

void ui_dropdown_t::update_list() {
  if (!button_tried) make_button();
  adopt_list();
  place_list();
  list_update = 0;
}

void ui_dropdown_t::ui_setup() {
  ui_group_t::ui_setup();
  update_list();
}

void ui_dropdown_t::handler() {
  ui_group_t::handler();
  if (management_changes & evalue_changed) {
    management_changes &= static_cast<uint8_t>(~evalue_changed);
    list_update = 1;
  }
  if (list_update) update_list();
}

// Forwards reports with this as source in place of the button or list, and swallows their other
// kinds by returning true. Actions from elsewhere keep their own source.
bool ui_dropdown_t::action(ui_view_t* source, int type, void* param) {
  if (type == ui_action_key_down || type == ui_action_key_up) {
    ui_view_t::action(this, type, param);
    return true;
  }
  if (source && list_item && source->item == list_item) {
    switch (type) {
      case ui_action_row_click: {
        chosen = 1;
        const auto* record = static_cast<const ui_list_action_t*>(param);
        ui_list_t* l = list();
        // An index outside the list leaves the former chosen_item in place, though the button
        // still takes the record's markup.
        if (record && l && record->index < l->count()) {
          chosen_item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
          l->get_item(record->index, chosen_item);
        }
        set_button_text(button_item, record ? record->zml : "");
        // A quiet selection can arrive while the list is closed, when there is no capture to give
        // back.
        if (open) {
          set_open(false);
          release_capture();
        }
        // Reported last, so the owner already finds the new chosen_item and a closed list.
        if (!quiet) ui_view_t::action(this, ui_action_row_click, param);
        return true;
      }
      case ui_action_row_highlight:
      case ui_action_row_unhighlight:
      case ui_action_row_deselect:
        ui_view_t::action(this, type, param);
        return true;
      default:
        return true;
    }
  }
  if (source && button_item && source->item == button_item) {
    switch (type) {
      case ui_action_highlight:
      case ui_action_unhighlight:
        ui_view_t::action(this, type, param);
        return true;
      case ui_action_click: {
        // Toggles first, because the capture call below reads the new value of open.
        set_open(!open);
        if (ui_window_t* window = ui_find_window(this))
          window->capture_events(this, open != 0, false);
        return true;
      }
      default:
        return true;
    }
  }
  return ui_view_t::action(source, type, param);
}

bool ui_dropdown_t::handle_event(ui_event_t* event) {
  if (open && event && (ui_get_ctrlcallback()(event) & ui_ctrl_cancel)) {
    set_open(false);
    release_capture();
    // Emptied before the group sees it, so the key that closed the list does not act a second
    // time.
    event->type = event->what = 0;
  }
  return ui_group_t::handle_event(event);
}

void ui_dropdown_t::notify(uint32_t flags) {
  ui_group_t::notify(flags);
  // The capture is already gone here, so only the list and button are updated.
  if (flags & ui_notify_capture_lost) set_open(false);
}

void ui_dropdown_t::changed(uint32_t flags) {
  if (flags & ui_changed_rect) {
    with_view<ui_view_t>(button_item, [&](ui_view_t* button) {
      button->rect = button->rect2 = rect;
      button->changed(ui_changed_rect | ui_changed_rect2);
    });
    list_update = list_management ? 1 : 0;
  }
  // Tested after the rectangle branch, so it still requests an update when that branch has just
  // written 0.
  if (flags & 0x10) list_update = 1;
  if (flags & ui_changed_layer)
    if (ui_window_t* window = ui_find_window(this))
      with_view<ui_view_t>(button_item,
                           [&](ui_view_t* button) { window->layer_change(button, layer); });
  ui_group_t::changed(flags);
}
