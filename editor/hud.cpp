// The editor's HUD ("ui.handler.editor.hud") and help ("ui.handler.editor.help") windows: the file
// buttons, the map view that hands the mouse to the controller, and the four text lines.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editor_parts.h"
#include "engine/engine_api.h"
#include "engine/ui.h"
#include "engine/ui_win.h"
#include "frame/bridge.h"

namespace {

// Input flows from the two windows into their handle methods, and text flows back out. A click on
// a HUD view becomes a command by its id, while pointer events on the map view are scaled to -1 to
// 1 and passed to the controller held for that call. Each HUD text line is kept in the handler and
// wrapped in markup on its way to its view. Code that has no window at hand reaches the HUD
// through the bridge, where the first HUD created registers itself.
constexpr int map_view_id = 6666;
constexpr int line_ids[4] = {100, 110, 120, 130};  // cursor, mode, item type, hint
// Ids are looked up per window, so this 100 does not clash with the cursor line's 100 in the HUD.
constexpr int help_close_id = 100;
constexpr uint16_t escape_scan = 1;
constexpr const char* line_markup =
    "<align hstyle=right vstyle=center><font xscale=2 yscale=2>%s</font></align>";

}  // namespace

// Scales the cursor about the middle of the reference mode: at 800 by 600 a cursor x of 600 gives
// (600 - 400) * 2 / 800 = 0.5. The y axis is not flipped, and a size of zero gives 0 instead of a
// division by zero.
void edit_pointer_ndc(float& x, float& y) {
  int w = 800, h = 600;
  ui_get_reference_mode(&w, &h);
  float px = 0.0f, py = 0.0f;
  eng::inp_cursor_info(&px, &py);
  x = w > 0 ? (px - static_cast<float>(w) * 0.5f) * 2.0f / static_cast<float>(w) : 0.0f;
  y = h > 0 ? (py - static_cast<float>(h) * 0.5f) * 2.0f / static_cast<float>(h) : 0.0f;
}

// Treats the point as a row vector, so the translation sits in row 3 of the matrix. The depth is
// not computed. With w at zero, x and y keep their defaults, so callers should look at w before
// using them.
edit_projected_t edit_project(const mat_sq_t& m, const vec_t& p) {
  const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
  const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
  const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
  edit_projected_t out;
  out.w = w;
  if (w != 0.0f) {
    out.x = x / w;
    out.y = y / w;
  }
  return out;
}

ui_editor_hud_t* edit_session_hud() {
  game_bridge_t* bridge = current_bridge();
  c_item_t* item = bridge ? bridge->editor_hud : nullptr;
  if (!item) return nullptr;
  auto* entity = static_cast<entity_t*>(citem_acquire(item));
  auto* hud = dynamic_cast<ui_editor_hud_t*>(entity);
  // The bridge holds the item: the handler stays while the session lives.
  if (entity) citem_release(item);
  // on_wcreate registers the window when the handler has no item of its own; the HUD is then found
  // as that window's handler.
  if (!hud) hud = dynamic_cast<ui_editor_hud_t*>(ui_whandler(item));
  return hud;
}

void edit_hud_hint(const char* text) {
  if (ui_editor_hud_t* hud = edit_session_hud()) hud->set_hint(text);
}

// Each click in the HUD arrives here whatever view it hit, so an unknown id must stay a silent
// no-op. Ids 30 and 35 differ only in whether the route table is saved too.
void edit_hud_command(edit_ctrl_e& ctrl, int id) {
  switch (id) {
    case 10:
      ctrl.new_map();
      break;
    case 20:
      ctrl.open_map(nullptr);
      break;
    case 30:
    case 35:
      // The hint says what the save wrote or why it wrote nothing; a cancelled dialog says nothing.
      ctrl.save_map_as(nullptr, id == 35);
      if (ctrl.last_save.message[0]) edit_hud_hint(ctrl.last_save.message);
      break;
    case 40:
      ctrl.properties();
      break;
    case 50:
      ctrl.preview();
      break;
    default:
      break;
  }
}

// --- HUD -----------------------------------------------------------------------------------------

void ui_editor_hud_t::on_wcreate() {
  menu_handler_t::on_wcreate();
  game_bridge_t* bridge = current_bridge();
  // A slot that is already taken is left alone, so a second HUD does not displace the first.
  if (bridge && !bridge->editor_hud)
    bridge->register_controller(bridge_slot_t::editor_hud, item ? item : window);
}

void ui_editor_hud_t::pre_wdraw() {
  menu_handler_t::pre_wdraw();
  edit_ctrl_hold_t ctrl;
  if (ctrl) ctrl->flush_pins();
}

void ui_editor_hud_t::write_line(int id, int line, const char* text) {
  std::snprintf(lines[line], sizeof lines[line], "%s", text ? text : "");
  // The tags around the text take 73 characters, so the 96 extra bytes hold them and the
  // terminator.
  char markup[edit_hud_line_size + 96];
  std::snprintf(markup, sizeof markup, line_markup, lines[line]);
  set_view_property(window, id, "value", markup);
}

void ui_editor_hud_t::set_hint(const char* text) {
  // The zeroed buffer terminates the result, since n never passes i. Quote marks are dropped and
  // not replaced, so can't becomes cant; a null text clears the line.
  char clean[edit_hud_line_size] = {};
  size_t n = 0;
  for (size_t i = 0; text && text[i] && i < edit_hud_line_size - 1; ++i)
    if (text[i] != '"' && text[i] != '\'' && text[i] != '`') clean[n++] = text[i];
  write_line(line_ids[3], 3, clean);
}

void ui_editor_hud_t::set_mode_text(const char* text) { write_line(line_ids[1], 1, text); }

void ui_editor_hud_t::set_item_text(const char* text) { write_line(line_ids[2], 2, text); }

void ui_editor_hud_t::show_cursor_pos(const vec_t& point, bool height) {
  char text[64];
  if (height)
    std::snprintf(text, sizeof text, "Height : [%d]", static_cast<int>(point.y));
  else
    std::snprintf(text, sizeof text, "[%d, %d]", static_cast<int>(point.x),
                  static_cast<int>(point.z));
  write_line(line_ids[0], 0, text);
}

bool ui_editor_hud_t::handle(ui_view_t* view, int type, void* param) {
  menu_handler_t::handle(view, type, param);
  edit_ctrl_hold_t ctrl;
  if (!ctrl || !view) return false;
  // Clicks are settled before the map view test, so a click on the map view itself falls to the
  // command switch and does nothing there.
  if (type == ui_action_click) {
    edit_hud_command(*ctrl.get(), view->id);
    return false;
  }
  if (view->id != map_view_id || !param) return false;
  // The cast holds only for the pointer actions below; for other types the pointer must not be
  // read.
  const auto* pointer = static_cast<const ui_pointer_param_t*>(param);
  if (type == ui_action_mouse_down) {
    ctrl->on_mouse_press(static_cast<int32_t>(pointer->buttons), pointer->modifiers);
  } else if (type == ui_action_mouse_up) {
    ctrl->on_mouse_release(static_cast<int32_t>(pointer->buttons));
  } else if (type == ui_action_pointer_move) {
    int w = 800, h = 600;
    ui_get_reference_mode(&w, &h);
    // Unlike edit_pointer_ndc, a missing size falls back to 800 by 600, so the division is always
    // defined.
    const float fw = static_cast<float>(w > 0 ? w : 800), fh = static_cast<float>(h > 0 ? h : 600);
    const float sx = (pointer->x - fw * 0.5f) * 2.0f / fw;
    const float sy = (pointer->y - fh * 0.5f) * 2.0f / fh;
    vec_t ground{};
    ctrl->on_mouse_move(sx, sy, ground);
    show_cursor_pos(ground, ctrl->mode == edit_mode_height);
  }
  return false;
}

// --- help ----------------------------------------------------------------------------------------

bool ui_editor_help_t::handle(ui_view_t* view, int type, void* param) {
  const bool escape = type == ui_action_key_down && param &&
                      static_cast<const ui_key_param_t*>(param)->scan == escape_scan;
  if (escape || (type == ui_action_click && view && view->id == help_close_id)) {
    // Nothing of the handler is touched after its window is removed, which is why the base class
    // is not called on this path.
    ui_wremove(window);
    return false;
  }
  return menu_handler_t::handle(view, type, param);
}
