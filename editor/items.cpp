// Free items and misc items in the editor: placing them through their dialogs, the free items'
// slabs from their models' turned vertices, raising, turning, editing and deleting.
#include <cstring>

#include "editor/edit_ctrl.h"
#include "editor/misc_items.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/qsm.h"
#include "road/segserver/seg_server.h"

namespace {
// Both kinds of item live in contiguous arrays of the map and are addressed by index. Placing runs
// a dialog on a local record, takes a new slot once the dialog is accepted, and then derives the
// geometry and the spatial index from it. Deleting closes the gap by moving the later records
// down, so the run-time state tied to the records is let go before the move. Free items share
// set_free_item_position as the one place where their slab is recomputed, and raising, turning and
// editing all end there.
constexpr eng::log_t logger{"editor.ctrl"};

// The dispatcher codes of the two item dialogs.
constexpr int32_t free_item_dialog = 3;
constexpr int32_t misc_item_dialog = 8;
// Where a new item's second point (sky swap, cut plane) and a mover's points go.
constexpr float second_point_offset = 10000.0f;
constexpr float mover_point_spacing = 1000.0f;
constexpr uint32_t new_mover_speed = 100;
constexpr int32_t new_area_half = 1000;

// Copies only what a template may carry. Position, slab, visibility and instance belong to a
// single placed item and stay out; the same copy serves template to record and record to template.
void copy_to_template(map_free_item_t& to, const map_free_item_t& from) {
  to.model = from.model;
  to.look = from.look;
  to.rotation = from.rotation;
  to.flags = from.flags;
}

// The controller's run-time list of misc items of a type; -1 for the headquarters and others.
int misc_list_of(int32_t type) {
  if (type == map_misc_sky_swap) return ctrl_list_sky_swaps;
  if (misc_is_station(type)) return ctrl_list_stations;
  if (type == map_misc_cut_plane) return ctrl_list_cut_planes;
  if (type == map_misc_mover) return ctrl_list_movers;
  if (type == map_misc_no_weather) return ctrl_list_no_weather;
  return -1;
}

// Station types differ in number but share one run-time list, so two of them count as the same
// list.
bool same_list(int32_t a, int32_t b) {
  return a == b || (misc_is_station(a) && misc_is_station(b));
}

}  // namespace

void edit_ctrl_e::place_free_item(const vec_t& at) {
  map_free_item_t record{};
  copy_to_template(record, free_item_template);
  record.position = at;
  // The dialog works on the local record, so a cancel leaves the map untouched. A result below 1
  // cancels, 1 accepts, and 2 accepts and also makes the settings the template for the next item.
  const int result = forward_->run_properties_item(*this, &record, free_item_dialog, 0);
  if (result < 1) return;
  if (result == 2) copy_to_template(free_item_template, record);
  const int32_t i = new_free_item();
  if (i < 0) return;
  map_free_item_t& item = map.free_items[i];
  // The slot is wiped because delete_free_item only lowers the count and leaves old bytes behind
  // the last record.
  item = map_free_item_t{};
  copy_to_template(item, record);
  item.visible = 0;
  item.instance = nullptr;
  item_height = static_cast<int32_t>(at.y);
  set_free_item_position(i, at, true);
  modified = true;
}

void edit_ctrl_e::set_free_item_position(int32_t i, const vec_t& position, bool final_position) {
  if (i < 0 || i >= map.free_items.count) {
    logger.warning("set_free_item_position: no free item %d", i);
    return;
  }
  map_free_item_t& item = map.free_items[i];
  item.position = position;
  // An interim move changes the position alone; slab and spatial index stay as they were until a
  // call with final_position set.
  if (!final_position) return;
  // The rotation stands before the translation, so the model turns about its own origin and is
  // then moved to its place.
  const mat_sq_t place =
      mult_matrix_matrix_no(matrix_set_rotate(item.rotation), matrix_set_translate(position));
  item.bounds = map_bounds_t{};
  const seg_free_item_model_t* model =
      server && server->loaded() && item.model >= 0 && item.model < server->free_item_model_count
          ? &server->free_item_models[item.model]
          : nullptr;
  const qsm_info_t* info = model && model->model ? eng::qsm_get_info(model->model) : nullptr;
  if (!info) {
    logger.warning("free item %d: model %d has no geometry; its slab is its point", i, item.model);
    edit_grow_bounds(item.bounds, position);
  } else {
    for (int32_t p = 0; p < info->part_count; ++p) {
      // A part may still be waiting for its geometry. It is updated first, and its positions are
      // read only afterwards.
      if (info->parts[p].flags & qsm_part_gdata_pending) eng::qsm_update_gdata(model->model, p);
      const qsm_part_t& part = info->parts[p];
      if (!part.positions) continue;
      for (int32_t v = 0; v < part.vertex_count; ++v)
        edit_grow_bounds(item.bounds, mult_point_matrix(place, part.positions[v]));
    }
    // A minimum above the maximum means that no vertex has grown the slab, as when no part had
    // positions. The item's point then stands in, so the index never gets an inverted slab.
    if (item.bounds.min[map_axis_x] > item.bounds.max[map_axis_x])
      edit_grow_bounds(item.bounds, position);
  }
  build_spatial_index();
}

float edit_ctrl_e::raise_free_item(int32_t i, float step) {
  if (i < 0 || i >= map.free_items.count) {
    logger.warning("raise_free_item: no free item %d", i);
    return 0.0f;
  }
  vec_t p = map.free_items[i].position;
  p.y += step;
  // The remembered height is cut to a whole number, while the item keeps the fraction: 12.75
  // raised by 0.5 is placed at 13.25 and remembered as 13.
  item_height = static_cast<int32_t>(p.y);
  set_free_item_position(i, p, true);
  return p.y;
}

void edit_ctrl_e::rotate_free_item(int32_t i, const vec_t& angles) {
  if (i < 0 || i >= map.free_items.count) {
    logger.warning("rotate_free_item: no free item %d", i);
    return;
  }
  map_free_item_t& item = map.free_items[i];
  // Angles add up without being wrapped. The item is then set to the position it already has,
  // because its turned vertices need a new slab.
  item.rotation = item.rotation + angles;
  set_free_item_position(i, item.position, true);
}

void edit_ctrl_e::delete_free_item(int32_t i) {
  if (i < 0 || i >= map.free_items.count) {
    logger.warning("delete_free_item: no free item %d", i);
    return;
  }
  if (server && server->loaded()) {
    // The visible list holds indices: the records that move take their sounds out first, then
    // the list is emptied; the draw lists what is in view again.
    for (int32_t j = i; j < map.free_items.count; ++j)
      if (map.free_items[j].instance) services()->hide_free_item(j);
    services()->expire_free_items(map_bounds_t{});
  }
  // With five items and i = 1, three records move down; for the last item the size is zero and
  // nothing moves.
  std::memmove(static_cast<void*>(map.free_items.data + i), map.free_items.data + i + 1,
               sizeof(map_free_item_t) * static_cast<size_t>(map.free_items.count - i - 1));
  --map.free_items.count;
  modified = true;
}

void edit_ctrl_e::edit_free_item_properties(int32_t i) {
  if (i < 0 || i >= map.free_items.count) {
    logger.warning("edit_free_item_properties: no free item %d", i);
    return;
  }
  // Here the dialog gets the map's own record and not a copy, so its changes are in place by the
  // time the result is read. The call that follows brings the slab into line with them.
  const int result = forward_->run_properties_item(*this, &map.free_items[i], free_item_dialog, 0);
  if (result < 1) return;
  set_free_item_position(i, map.free_items[i].position, true);
  modified = true;
  if (result == 2) copy_to_template(free_item_template, map.free_items[i]);
}

void edit_ctrl_e::place_misc_item(const vec_t& at) {
  map_misc_item_t record{};
  // A current point of -1 means no point is singled out, the same value that
  // edit_misc_item_properties restores after its dialog.
  record.current_point = -1;
  const int result = forward_->run_properties_item(*this, &record, misc_item_dialog, 0);
  if (result < 1 || record.type == map_misc_none) return;
  const int32_t i = new_misc_item();
  if (i < 0) return;
  map_misc_item_t& item = map.misc_items[i];
  item = map_misc_item_t{};
  // Only type and flags are taken over from the dialog; the remaining fields get their starting
  // values from the switch below.
  item.type = record.type;
  item.flags = record.flags;
  item.current_point = -1;
  item.point[0] = at;
  switch (item.type) {
    case map_misc_sky_swap:
    case map_misc_cut_plane:
      item.point[1] = at + vec_t{second_point_offset, 0.0f, 0.0f};
      break;
    case map_misc_mover: {
      item.speed = new_mover_speed;
      // The count is asked of the item itself, so type and flags must be set by now. Three points
      // would land at x, x + 1000 and x + 2000.
      const int32_t n = misc_point_count(item);
      for (int32_t j = 0; j < n; ++j)
        item.point[j] = at + vec_t{mover_point_spacing * static_cast<float>(j), 0.0f, 0.0f};
      break;
    }
    case map_misc_headquarters:
      item.model = 1;
      break;
    case map_misc_no_weather:
      // For this type model and look hold the two half sizes of the area.
      item.model = item.look = new_area_half;
      break;
    default:
      break;
  }
  // Geometry comes after all points are final, and the index after the geometry it is built on.
  misc_item_geometry(item, item.speed);
  build_spatial_index();
  modified = true;
}

void edit_ctrl_e::delete_misc_item(int32_t i) {
  if (i < 0 || i >= map.misc_items.count) {
    logger.warning("delete_misc_item: no misc item %d", i);
    return;
  }
  // Type and list are read now, because the move below overwrites this record with its neighbour.
  const int32_t type = map.misc_items[i].type;
  const int list = misc_list_of(type);
  if (type == map_misc_mover) {
    // Listing a mover again forgets its instance: every listed mover lets its instance go now.
    for (int32_t j = 0; j < map.misc_items.count; ++j) {
      map_misc_item_t& m = map.misc_items[j];
      if (m.type != map_misc_mover || !m.instance) continue;
      if (server && server->loaded()) services()->remove_mover(m.instance);
      // The pointer is dropped even when no server is loaded to remove the mover from.
      m.instance = nullptr;
    }
  }
  if (type == map_misc_headquarters && server && server->loaded()) server->clear_headquarters();
  if (list >= 0) {
    // The whole list is emptied, not just one node, and the records sharing it lose their node
    // pointers, so none is left pointing at a cleared node.
    lists[list].clear();
    for (int32_t j = 0; j < map.misc_items.count; ++j)
      if (same_list(map.misc_items[j].type, type)) map.misc_items[j].list_node = nullptr;
  }
  std::memmove(static_cast<void*>(map.misc_items.data + i), map.misc_items.data + i + 1,
               sizeof(map_misc_item_t) * static_cast<size_t>(map.misc_items.count - i - 1));
  --map.misc_items.count;
  // The headquarters index follows its record, or is let go with it.
  if (hq_item == i)
    hq_item = -1;
  else if (hq_item > i)
    --hq_item;
  modified = true;
}

void edit_ctrl_e::edit_misc_item_properties(int32_t i, int32_t point) {
  if (i < 0 || i >= map.misc_items.count) {
    logger.warning("edit_misc_item_properties: no misc item %d", i);
    return;
  }
  // The dialog learns the chosen point through the record. It is reset straight after the call,
  // before the result is looked at, so a cancel leaves no point selected either.
  map.misc_items[i].current_point = point;
  const int result = forward_->run_properties_item(*this, &map.misc_items[i], misc_item_dialog, 0);
  map.misc_items[i].current_point = -1;
  if (result < 1) return;
  modified = true;
  // Point 0 is moved onto itself: the coordinates stay the same, and the call is made for the
  // update that comes with a move.
  if (map.misc_items[i].type == map_misc_mover)
    move_misc_point(*this, i, 0, map.misc_items[i].point[0], true);
}
