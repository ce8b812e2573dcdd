// The button.
#include "ui/button.h"

#include "frame/frame.h"
#include "ui/layer.h"

namespace {
// Implements a button that turns input into clicks and keeps five rendered markups, one for each
// state. Events and code both reach click(), which settles the pressed flag and then sends the
// action. Nothing is drawn at that point: handler() later compares wanted_state() with the shown
// state, renders stale markups and asks for a redraw, and zml_precache() hands over the buffer of
// the shown state. The `rendered` flags link the parts: changed() and notify() clear them,
// handler() sets them again, and offset() relies on them to move finished buffers.
const uint8_t type_values[4][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
const evalue_enum_t type_list[] = {{"normal", type_values[0]},
                                   {"check", type_values[1]},
                                   {"radio", type_values[2]},
                                   {"menu", type_values[3]},
                                   {nullptr, nullptr}};
}  // namespace

const evalue_enum_t* ui_button_t::type_names() { return type_list; }

const evalue_def_t ui_button_t::evd_button_type =
    evd<&ui_button_t::button_type>("button_type", &ui_view_t::evd_id)
        .enumerated(&ui_button_t::type_names);
// The definitions form a chain, each naming the one before it, and get_evalue_root() answers the
// last. A new property has to be linked in, or a walk from the root misses it. The `changes` byte
// is what handler() polls.
const evalue_def_t ui_button_t::evd_p_zml =
    evd<&ui_button_t::p_zml>("p_zml", &evd_button_type).changes<&ui_button_t::p_changes>();
const evalue_def_t ui_button_t::evd_d_zml =
    evd<&ui_button_t::d_zml>("d_zml", &evd_p_zml).changes<&ui_button_t::d_changes>();
const evalue_def_t ui_button_t::evd_s2_zml =
    evd<&ui_button_t::s2_zml>("s2_zml", &evd_d_zml).changes<&ui_button_t::s2_changes>();
const evalue_def_t ui_button_t::evd_s_zml =
    evd<&ui_button_t::s_zml>("s_zml", &evd_s2_zml).changes<&ui_button_t::s_changes>();
const evalue_def_t ui_button_t::evd_n_zml =
    evd<&ui_button_t::n_zml>("n_zml", &evd_s_zml).changes<&ui_button_t::n_changes>();

// The mark lets set_pressed() recognise buttons among its siblings. The layer is cached and not
// redrawn every frame, so handler() has to request a redraw when the look changes.
ui_button_t::ui_button_t() {
  flags |= entity_mark_button;
  layer_flags = static_cast<uint8_t>((layer_flags | ui_layer_cached) & ~ui_layer_every_frame);
}

ui_button_t::~ui_button_t() = default;

const evalue_def_t* ui_button_t::get_evalue_root() { return &evd_n_zml; }

const dstring_t& ui_button_t::markup(int state) const {
  switch (state) {
    case 0:
      return n_zml;
    case 1:
      return s_zml;
    case 2:
      return s2_zml;
    case 3:
      return p_zml;
    default:
      return d_zml;
  }
}

// The recursive call passes 0, so it does not enter the sibling loop again. A radio button without
// an item or parent just stores its flag. Every sibling acquired successfully is released again.
uint8_t ui_button_t::set_pressed(uint8_t on) {
  const uint8_t old = pressed;
  pressed = on;
  if (button_type == ui_button_radio && on && item && item->parent) {
    for (c_item_t* sibling = item->parent->first_child; sibling; sibling = sibling->next_sibling) {
      if (sibling == item) continue;
      auto* entity = static_cast<entity_t*>(citem_acquire(sibling));
      if (!entity) continue;
      auto* other =
          (entity->flags & entity_mark_button) ? dynamic_cast<ui_button_t*>(entity) : nullptr;
      if (other && other->button_type == ui_button_radio) other->set_pressed(0);
      citem_release(sibling);
    }
  }
  return old;
}

// The flag is settled before the action goes out: a check button at 0 sends 1, while a normal or
// menu button sends 0. A radio button already pressed stays pressed and sends its action again.
bool ui_button_t::click() {
  switch (button_type) {
    case ui_button_check:
      set_pressed(!pressed);
      break;
    case ui_button_radio:
      set_pressed(1);
      break;
    default:
      set_pressed(0);
      break;
  }
  uint8_t param = pressed;
  return action(this, ui_action_click, &param);
}

// A normal button uses `pressed` to remember the press; check and radio buttons use `armed`,
// because their `pressed` is a lasting value. The base class sees the event before it is cleared,
// and clearing marks it as consumed.
bool ui_button_t::handle_event(ui_event_t* event) {
  bool handled = false;
  if (event && highlight) {
    const uint32_t bits = ui_get_ctrlcallback()(event);
    switch (button_type) {
      case ui_button_normal:
        if (bits & ui_ctrl_press) {
          set_pressed(1);
          handled = true;
        } else if (bits & ui_ctrl_release) {
          if (pressed) click();
          handled = true;
        }
        break;
      case ui_button_check:
      case ui_button_radio:
        if (bits & ui_ctrl_press) {
          armed = 1;
          handled = true;
        } else if (bits & ui_ctrl_release) {
          if (armed) click();
          handled = true;
        }
        break;
      default:
        if (bits & ui_ctrl_press) {
          click();
          handled = true;
        }
        break;
    }
  }
  bool result = ui_view_t::handle_event(event);
  if (handled) {
    event->type = event->what = 0;
    result = true;
  }
  return result;
}

bool ui_button_t::action(ui_view_t* source, int type, void* param) {
  if (type == ui_action_window_hidden || type == ui_action_unhighlight) {
    armed = 0;
    // Losing the highlight cancels a normal button's press, so a later release does not click.
    // Check and radio buttons keep their value.
    if (type == ui_action_unhighlight && button_type == ui_button_normal) set_pressed(0);
  }
  return ui_view_t::action(source, type, param);
}

// Inactive wins over pressed. A pressed check button under the highlight gives 2 with a non-empty
// s2_zml and 3 without one.
int32_t ui_button_t::wanted_state() {
  if (!is_active()) return 4;
  if (!pressed) return highlight ? 1 : 0;
  if (highlight && button_type != ui_button_normal && s2_zml.length() > 0) return 2;
  return 3;
}

void ui_button_t::handler() {
  ui_view_t::handler();
  uint8_t* changes[] = {&n_changes, &s_changes, &s2_changes, &d_changes, &p_changes};
  bool any = false;
  for (uint8_t* c : changes) {
    // Tested and cleared in separate statements, so every change bit is cleared even after the
    // first hit.
    any = any || (*c & evalue_changed);
    *c &= static_cast<uint8_t>(~evalue_changed);
  }
  if (any) changed(ui_changed_content);
  if (!is_visible()) {
    if (shown_state != -1) {
      ui_view_mark_redraw(this);
      shown_state = -1;
    }
    return;
  }
  const int32_t wanted = wanted_state();
  for (int state = 0; state < state_count; ++state) {
    if (rendered[state]) continue;
    zml_set_bounds(rect, reference);
    zml_render(markup(state).text());
    zml_buffer_get(&buffers[state], false);
    rendered[state] = 1;
    // -2 differs from every wanted state, so new text is redrawn even when the state stays the
    // same: 0 becomes -2, then 0 again with a redraw.
    if (state == wanted) shown_state = -2;
  }
  if (wanted != shown_state) {
    ui_view_mark_redraw(this);
    shown_state = wanted;
  }
}

void ui_button_t::zml_precache() {
  if (shown_state >= 0 && shown_state < state_count)
    ui_precache_into_layer(this, buffers[shown_state], 0.0f, 0.0f);
}

void ui_button_t::offset(float dx, float dy, uint32_t flags) {
  bool all = true;
  for (uint8_t r : rendered) all = all && r;
  // Moving the buffers spares a new render, but works only if all five are current and the caller
  // allows keeping them.
  if (!all || !(flags & ui_offset_keep)) {
    ui_view_t::offset(dx, dy, flags);
    return;
  }
  const bool second = ui_move_rects(this, dx, dy, flags);
  for (zml_buffer_t& b : buffers) {
    b.set_position(0);
    b.offset(dx, dy);
  }
  // Calls the base version on purpose: this class's changed() would clear `rendered` and discard
  // the buffers just moved.
  ui_view_t::changed(second ? ui_changed_rect | ui_changed_rect2 : ui_changed_rect);
}

void ui_button_t::changed(uint32_t flags) {
  if (flags & (ui_changed_rect | ui_changed_content))
    for (uint8_t& r : rendered) r = 0;
  ui_view_t::changed(flags);
}

void ui_button_t::notify(uint32_t flags) {
  if (flags & ui_notify_rerender)
    for (uint8_t& r : rendered) r = 0;
  ui_view_t::notify(flags);
}
