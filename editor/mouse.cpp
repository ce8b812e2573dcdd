// The controller's pointer actions: picking under the top camera, the edit modes' moves, presses
// and releases, panning with button 4, height and rotation drags, and the hint texts.
#include <cmath>
#include <cstdio>

#include "editor/editor_parts.h"
#include "editor/misc_items.h"
#include "engine/engine_api.h"
#include "engine/ui.h"
#include "road/segserver/seg_server.h"

namespace {

// Compared with a squared distance, which saves the root: the radius is about 0.032 in normalised
// units, where the screen spans -1 to 1.
constexpr float pick_radius_squared = 0.001f;
constexpr float pick_min_depth = 0.1f;
constexpr int32_t button_edit = 1;
constexpr int32_t button_pan = 4;
// Either bit is enough, as the mask is tested for non-zero.
constexpr uint8_t split_modifiers = 0x10 | 0x20;
// Indexed by the edge's kind, 0 to 4; update_info_text checks the range first.
constexpr const char* const kind_names[] = {"CRoad", "Road", "Fork", "Cross", "Prefab"};

// Hover kinds.
enum : int32_t { hover_none, hover_node, hover_aux_node, hover_sign, hover_free_item, hover_misc };

// Pointer positions in the UI's reference units from normalised ones, and back.
void ndc_to_reference(float x, float y, float& rx, float& ry) {
  int w = 800, h = 600;
  ui_get_reference_mode(&w, &h);
  // Moves -1..1 to 0..size: in an 800 by 600 mode, (0, 0.5) becomes (400, 450).
  rx = (x + 1.0f) * static_cast<float>(w) * 0.5f;
  ry = (y + 1.0f) * static_cast<float>(h) * 0.5f;
}

}  // namespace

// For a hovered misc item hover_index is the point, so the item has to be recovered from
// hover_record. A null pointer or one outside the array gives -1.
int32_t edit_ctrl_e::misc_index_of(const void* record) const {
  const auto* item = static_cast<const map_misc_item_t*>(record);
  if (!item || !map.misc_items.data || item < map.misc_items.data ||
      item >= map.misc_items.data + map.misc_items.count)
    return -1;
  return static_cast<int32_t>(item - map.misc_items.data);
}

bool edit_ctrl_e::top_camera_current() {
  edit_camera_hold_t camera(current_camera);
  return camera.top() != nullptr;
}

const mat_sq_t* edit_ctrl_e::camera_view_matrix() {
  edit_camera_hold_t camera(current_camera);
  // The matrix lives in the camera, which the controller holds for the session.
  return camera ? camera->get_view_matrix() : nullptr;
}

// Tests candidates in a fixed order and takes the first within the radius, not the nearest. A hit
// always snaps cursor to the candidate, but the hover fields change only while nothing is dragged:
// during a drag they say what kind of thing drag_index refers to, and the move and release
// handlers depend on that.
bool edit_ctrl_e::pick_at(float px, float py, int32_t excluded) {
  const mat_sq_t* m = top_camera_current() ? camera_view_matrix() : nullptr;
  if (!m) {
    hover_kind = hover_none;
    hover_index = -1;
    hover_record = nullptr;
    return false;
  }
  if (drag_index == -1) {
    hover_kind = hover_none;
    hover_index = -1;
    hover_record = nullptr;
  }
  auto near = [&](const vec_t& p) {
    const edit_projected_t s = edit_project(*m, p);
    // The depth test comes first, since a point at or behind the camera can still project to
    // coordinates inside the screen.
    if (s.w < pick_min_depth || std::fabs(s.x) > 1.0f || std::fabs(s.y) > 1.0f) return false;
    const float dx = s.x - px, dy = s.y - py;
    return dx * dx + dy * dy < pick_radius_squared;
  };
  auto hit = [&](int32_t kind, int32_t index, const vec_t& position, void* record) {
    // A dragged node would otherwise be found under the pointer, snap cursor to its own position
    // and stay stuck there.
    if (kind == hover_kind && index == excluded) return false;
    if (!near(position)) return false;
    cursor = position;
    if (drag_index == -1) {
      hover_kind = kind;
      hover_index = index;
      hover_record = record;
    }
    return true;
  };
  // Nodes are reached through the edges in the render slots, so a node is pickable only while one
  // of its edges holds a slot.
  for (int32_t s = 0; s < visual_slot_count; ++s) {
    const road_slot_t& slot = visual_slots[s];
    if (slot.item < 0 || !slot.in_use || !valid_edge(slot.item)) continue;
    for (int32_t n : map.edges[slot.item].node)
      if (valid_node(n) && hit(hover_node, n, map.nodes[n].position, &map.nodes[n])) return true;
  }
  for (int32_t s = 0; s < aux_slot_count; ++s) {
    const road_slot_t& slot = aux_slots[s];
    if (slot.item < 0 || !slot.in_use || !valid_aux_edge(slot.item)) continue;
    for (int32_t n : map.aux_edges[slot.item].node)
      if (valid_aux_node(n) && hit(hover_aux_node, n, map.aux_nodes[n].position, &map.aux_nodes[n]))
        return true;
  }
  if (server) {
    for (seg_sign_instance_t* sign = server->first_sign(); sign; sign = sign->next)
      if (sign->visible && hit(hover_sign, sign->record, sign->position, nullptr)) return true;
    for (auto* node = server->visible_items.head; node; node = node->next) {
      // The list stores the index itself in the data pointer, not an address; it is checked
      // against the array before use.
      const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(node->data));
      if (index >= 0 && index < map.free_items.count &&
          hit(hover_free_item, index, map.free_items[index].position, &map.free_items[index]))
        return true;
    }
  }
  // Misc-item points: the point index is the hovered index, the record the item.
  for (int list : {ctrl_list_sky_swaps, ctrl_list_cut_planes, ctrl_list_movers, ctrl_list_stations,
                   ctrl_list_no_weather}) {
    for (auto* node = lists[list].head; node; node = node->next) {
      const auto index = static_cast<int32_t>(reinterpret_cast<intptr_t>(node->data));
      if (index < 0 || index >= map.misc_items.count) continue;
      map_misc_item_t& item = map.misc_items[index];
      // The low two flag bits give a mover 1 to 4 points.
      const int32_t points = list == ctrl_list_movers ? static_cast<int32_t>(item.flags & 3) + 1
                             : list == ctrl_list_sky_swaps || list == ctrl_list_cut_planes ? 2
                                                                                           : 1;
      for (int32_t k = 0; k < points; ++k)
        if (hit(hover_misc, k, item.point[k], &item)) return true;
    }
  }
  // The headquarters is tested at the position the server holds, while the record still points to
  // its map item, so later edits reach that item.
  if (server && server->headquarters.visible && hq_item >= 0 && hq_item < map.misc_items.count)
    if (hit(hover_misc, 0, server->headquarters.position, &map.misc_items[hq_item])) return true;
  return false;
}

void edit_ctrl_e::on_mouse_move(float x, float y, vec_t& out) {
  edit_camera_hold_t camera(current_camera);
  if (!camera) return;
  // Passing drag_index lets the dragged thing snap to others but not to itself.
  const bool picked = pick_at(x, y, drag_index);
  camera->screen_to_ground(x, y, out, false);
  // A pick has already set cursor, so the ground point is used only without one. From
  // edit_mode_height on, the modes are vertical drags and cursor must keep its place; this depends
  // on the order of the mode enumerators.
  if (!picked && mode < edit_mode_height) cursor = out;
  if (camera_drag) {
    vec_t g1{}, g0{};
    camera->screen_to_ground(x, y, g1, true);
    camera->screen_to_ground(press_pointer[0], press_pointer[1], g0, true);
    // Both pointer positions are projected with the present camera, and the difference is applied
    // to the position saved at the press, so errors do not add up. If the ground point under the
    // pointer went from x 100 to x 130, the camera ends 30 below its starting x.
    camera->set_position(press_camera + (g0 - g1));
    return;
  }
  switch (mode) {
    case edit_mode_new_item:
      if ((item_type == edit_item_city_road || item_type == edit_item_road) && chain_state == 1 &&
          valid_node(drag_index)) {
        // Map units are hundredths of a metre: a distance of 2500 shows as 25.00m.
        const vec_t d = cursor - map.nodes[drag_index].position;
        char text[64];
        std::snprintf(text, sizeof text, "Length:%.2fm",
                      static_cast<double>(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 0.01f));
        edit_hud_hint(text);
      }
      break;
    case edit_mode_move_node:
      if (drag_index == -1) break;
      if (hover_kind == hover_node && valid_node(drag_index)) {
        move_node(drag_index, cursor);
        update_piece_offsets(drag_index);
        touch_node(drag_index);
        // Lets update_info_text print again, as the length it showed may have changed with the
        // move.
        info_shown = false;
      } else if (hover_kind == hover_aux_node && valid_aux_node(drag_index)) {
        map.aux_nodes[drag_index].position = cursor;
        touch_aux_node(drag_index);
        info_shown = false;
      } else if (hover_kind == hover_free_item) {
        // Not final yet: on_mouse_release repeats the call with true once the button is up.
        set_free_item_position(drag_index, cursor, false);
      } else if (hover_kind == hover_misc) {
        // Here drag_index is the item and hover_index the point within it.
        move_misc_point(*this, drag_index, hover_index, cursor, false);
      }
      modified = true;
      break;
    case edit_mode_place_start:
      // In this mode drag_index is a mark, 1 while the button is held, not an index.
      if (drag_index == 1) {
        map.start = cursor;
        build_start_marker();
        modified = true;
      }
      break;
    case edit_mode_brush:
      find_stamp_cell();
      break;
    case edit_mode_height:
      if (drag_index != -1) {
        // Whole map units per event: a pointer change of 0.05 gives a step of 50.
        const float step = std::nearbyint((y - last_pointer_y) * 1000.0f);
        float height = 0.0f;
        bool raised = true;
        if (hover_kind == hover_node && valid_node(drag_index))
          height = raise_node(drag_index, step);
        else if (hover_kind == hover_aux_node && valid_aux_node(drag_index))
          height = raise_aux_node(drag_index, step);
        else if (hover_kind == hover_misc)
          height = raise_misc_item(*this, drag_index, hover_index, step);
        else if (hover_kind == hover_free_item)
          height = raise_free_item(drag_index, step);
        else
          raised = false;
        if (raised) {
          // The caller's point and the cursor both take the height actually reached, which for
          // some misc types is unchanged.
          out.y = cursor.y = height;
          last_pointer_y = y;
        }
      }
      break;
    case edit_mode_rotate_x:
    case edit_mode_rotate_y:
    case edit_mode_rotate_z:
      if (drag_index != -1 && hover_kind == hover_free_item) {
        // A pointer change of 0.25 gives 90, rounded to a whole number; only the component of the
        // current mode's axis is set.
        const float angle = std::nearbyint((y - last_pointer_y) * 360.0f);
        vec_t angles{};
        (mode == edit_mode_rotate_x   ? angles.x
         : mode == edit_mode_rotate_y ? angles.y
                                      : angles.z) = angle;
        rotate_free_item(drag_index, angles);
        last_pointer_y = y;
      }
      break;
    default:
      break;
  }
  update_info_text();
}

void edit_ctrl_e::on_mouse_press(int32_t button, uint8_t modifiers) {
  if (button == button_pan) {
    // Start values for the pan; on_mouse_move measures from them until the button is released.
    edit_pointer_ndc(press_pointer[0], press_pointer[1]);
    edit_camera_hold_t camera(current_camera);
    if (camera) press_camera = camera->get_position();
    camera_drag = true;
    return;
  }
  if (button != button_edit) return;
  const bool hovered = hover_index != -1;
  switch (mode) {
    case edit_mode_new_item:
      new_item_press();
      break;
    case edit_mode_move_node:
      if (!hovered || hover_kind == hover_sign) break;
      // From here on pick_at leaves the hover fields alone, so kind and point stay valid for the
      // drag. Signs cannot be moved and never start one.
      drag_index = hover_kind == hover_misc ? misc_index_of(hover_record) : hover_index;
      if (const mat_sq_t* m = camera_view_matrix()) {
        // cursor holds the picked position, which may be off the pointer by up to the pick radius;
        // its screen place is passed on in reference units.
        const edit_projected_t s = edit_project(*m, cursor);
        float rx = 0.0f, ry = 0.0f;
        ndc_to_reference(s.x, s.y, rx, ry);
        eng::inp_cursor_info_set(rx, ry);
      }
      if (modifiers & split_modifiers) {
        if (hover_kind == hover_node) split_node();
        if (hover_kind == hover_aux_node) split_aux_node();
      }
      break;
    case edit_mode_delete:
      if (!hovered) break;
      if (hover_kind == hover_node || hover_kind == hover_aux_node) {
        delete_at_node(hover_index, hover_kind == hover_aux_node);
      } else if (hover_kind == hover_free_item) {
        delete_free_item(hover_index);
      } else if (hover_kind == hover_misc) {
        delete_misc_item(misc_index_of(hover_record));
      }
      // Free and misc items need the index rebuilt here. The indices are cleared because they
      // named the deleted item, and a second press without a move would act on whatever has that
      // number now.
      if (hover_kind != hover_node && hover_kind != hover_aux_node && hover_kind != hover_sign) {
        build_spatial_index();
        drag_index = hover_index = -1;
        modified = true;
      }
      break;
    case edit_mode_properties:
      if (!hovered) break;
      // A node stands for the edge that leaves it; a sign likewise leads to the edge it is
      // attached to.
      if (hover_kind == hover_node && valid_node(hover_index))
        edit_edge_properties(map.nodes[hover_index].forward_edge);
      else if (hover_kind == hover_aux_node)
        edit_aux_edge_properties(find_aux_edge_from_node(hover_index));
      else if (hover_kind == hover_sign && hover_index >= 0 && hover_index < map.signs.count)
        edit_sign_properties(map.signs[hover_index].edge);
      else if (hover_kind == hover_free_item)
        edit_free_item_properties(hover_index);
      else if (hover_kind == hover_misc)
        edit_misc_item_properties(misc_index_of(hover_record), hover_index);
      modified = true;
      break;
    case edit_mode_node_properties:
      if (hover_kind == hover_node) edit_node_properties(hover_index);
      if (hover_kind == hover_aux_node) edit_aux_node_properties(hover_index);
      break;
    case edit_mode_place_start:
      map.start = cursor;
      // Marks the drag as running, so that moves carry the start along until the release.
      drag_index = 1;
      if (hover_kind == hover_node && valid_node(hover_index))
        map.start.y = map.nodes[hover_index].position.y;
      else if (hover_kind == hover_free_item && hover_index < map.free_items.count)
        map.start.y = map.free_items[hover_index].position.y;
      build_start_marker();
      modified = true;
      break;
    case edit_mode_brush:
      if (stamp_hit) {
        // A held split modifier does not split here; it only turns on the flag passed to
        // set_stamp.
        set_stamp((modifiers & split_modifiers) != 0);
        modified = true;
      }
      break;
    case edit_mode_height: {
      // With nothing hovered this stores -1, and the height moves then do nothing.
      drag_index = raise_index =
          hover_kind == hover_misc ? misc_index_of(hover_record) : hover_index;
      raise_kind = hover_kind;
      raise_point = hover_index;
      float unused = 0.0f;
      // Steps are differences from last_pointer_y, so it must start at the press; a value from an
      // earlier drag would make the first step jump.
      edit_pointer_ndc(unused, last_pointer_y);
      break;
    }
    case edit_mode_rotate_x:
    case edit_mode_rotate_y:
    case edit_mode_rotate_z:
      // Only free items rotate, which matches the test in on_mouse_move.
      if (hover_kind == hover_free_item && hovered) {
        drag_index = hover_index;
        float unused = 0.0f;
        edit_pointer_ndc(unused, last_pointer_y);
      }
      break;
    default:
      break;
  }
}

void edit_ctrl_e::on_mouse_release(int32_t button) {
  if (button == button_pan) camera_drag = false;
  // Ends a move. A node dropped on another is welded to it, and the other kinds get their final
  // position. The pan button is handled apart, so releasing it leaves a running drag alone.
  if (mode == edit_mode_move_node && button == button_edit && drag_index != -1) {
    if (hover_kind == hover_node && valid_node(drag_index)) {
      int32_t result = drag_index;
      // The dragged node is excluded, as it would always be found at its own position.
      const int32_t found = find_node_at(map.nodes[drag_index].position, drag_index);
      if (found == -1) {
        update_piece_offsets(drag_index);
      } else {
        // A weld removes one of the two nodes and renumbers the rest, and its follow-up welds may
        // remove more; edges keep their indices. So the edge slots that hold either node are
        // noted first, and the welded edge's slot then names the node left. A refused weld moves
        // nothing: the found node is the result.
        struct held_t {
          int32_t edge;
          int slot;
        } held[8];
        int held_count = 0;
        for (const int32_t node : {drag_index, found})
          for (const int32_t link : {map.nodes[node].back_edge, map.nodes[node].forward_edge}) {
            if (!valid_edge(link)) continue;
            // Two nodes with two links of four slots make up to 16 slots to look at; the count
            // check keeps the records within the array.
            for (int slot = 0; slot < 4 && held_count < 8; ++slot) {
              const int32_t member = map.edges[link].node[slot];
              if (member == drag_index || member == found) held[held_count++] = {link, slot};
            }
          }
        int32_t edge = -1;
        if (weld_nodes(drag_index, found, &edge)) {
          int slot = -1;
          // If slot 2 of edge 12 held one of the nodes and the weld answers edge 12, the surviving
          // node is read from slot 2 of that edge.
          for (int i = 0; i < held_count && slot == -1; ++i)
            if (held[i].edge == edge) slot = held[i].slot;
          // Must run before the node is read, because these welds can renumber nodes once more.
          weld_edge_neighbours(edge);
          result = valid_edge(edge) && slot != -1 ? map.edges[edge].node[slot] : -1;
        } else {
          result = found;
        }
        update_piece_offsets(result);
      }
      // The result is -1 when the welded edge is gone or none of its slots was noted.
      if (valid_node(result)) touch_node(result);
      // Moves during the drag do not rebuild the index, so it is brought up to date once here. For
      // misc items move_misc_point does it.
      build_spatial_index();
    } else if (hover_kind == hover_aux_node) {
      build_spatial_index();
    } else if (hover_kind == hover_free_item) {
      set_free_item_position(drag_index, cursor, true);
    } else if (hover_kind == hover_misc) {
      move_misc_point(*this, drag_index, hover_index, cursor, true);
    }
    // Also hands the hover fields back to pick_at, which leaves them alone while an index is set.
    drag_index = -1;
    modified = true;
  } else if (mode == edit_mode_place_start && button == button_edit) {
    map.start = cursor;
    drag_index = -1;
    build_start_marker();
    modified = true;
  } else if (mode >= edit_mode_height && mode <= edit_mode_rotate_z && button != button_pan) {
    // Any button except pan ends a height or rotation drag. The range test needs those modes to
    // stay adjacent in the enumeration.
    drag_index = -1;
  }
}

void edit_ctrl_e::update_info_text() {
  // info_shown keeps the hint from being formatted on each move: once printed, it stays until
  // nothing is hovered, and is then cleared a single time. Code that changes a length resets the
  // flag to have it printed anew.
  if (info_shown) {
    if (hover_record) return;
    info_shown = false;
    edit_hud_hint("");
    return;
  }
  if (hover_kind != hover_node || !valid_node(hover_index) || !hover_record) return;
  const int32_t edge = map.nodes[hover_index].forward_edge;
  if (!valid_edge(edge)) return;
  const map_edge_t& e = map.edges[edge];
  const char* name = e.kind >= 0 && e.kind <= 4 ? kind_names[e.kind] : "?";
  char text[96];
  // The stored length is in hundredths of a metre, so 2500 prints as 25.00m.
  std::snprintf(text, sizeof text, "%s:%d, len:%.2fm", name, edge,
                static_cast<double>(e.length * 0.01f));
  edit_hud_hint(text);
  info_shown = true;
}
