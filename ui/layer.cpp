// Finding a view's window and working its layer cache.
#include "ui/layer.h"

#include "frame/frame.h"

// Connects a view with its window's layer records. The window is found by walking up the item
// chain and kept in the view, so later calls skip the walk. Marking a view for redraw and
// precaching both acquire the window's item before they touch its records and release it
// afterwards, and do nothing when it cannot be had.
ui_window_t* ui_find_window(ui_view_t* view) {
  if (!view) return nullptr;
  if (view->window) return static_cast<ui_window_t*>(view->window);
  for (c_item_t* item = view->item; item && item->object; item = item->parent) {
    auto* entity = static_cast<entity_t*>(item->object);
    if (entity->flags & entity_mark_window) {
      view->window = entity;
      return static_cast<ui_window_t*>(entity);
    }
  }
  return nullptr;
}

ui_layer_record_t* ui_layer_record_find(ui_window_t* window, int32_t layer) {
  if (!window) return nullptr;
  // The records are kept in rising layer order, so the search ends at the first greater number.
  // With layers 1, 3 and 7, a search for 4 stops at 7.
  for (ui_layer_record_t* r = window->layers; r && r->layer <= layer; r = r->next)
    if (r->layer == layer) return r;
  return nullptr;
}

void ui_layer_mark_redraw(ui_window_t* window, ui_view_t* view) {
  if (!window) return;
  if (!view) {
    for (ui_layer_record_t* r = window->layers; r; r = r->next) r->redraw = 1;
    return;
  }
  if (!(view->layer_flags & ui_layer_cached)) return;
  if (ui_layer_record_t* r = ui_layer_record_find(window, view->layer)) r->redraw = 1;
}

void ui_view_mark_redraw(ui_view_t* view) {
  ui_window_t* window = ui_find_window(view);
  if (!window || !citem_acquire(window->item)) return;
  ui_layer_mark_redraw(window, view);
  citem_release(window->item);
}

void ui_precache_into_layer(ui_view_t* view, const zml_buffer_t& buffer, float x, float y) {
  ui_window_t* window = ui_find_window(view);
  if (!window || !citem_acquire(window->item)) return;
  if (ui_layer_record_t* record = ui_layer_record_find(window, view->layer)) {
    // Set just around the precache call and reset to null before the window is released.
    window->precache_target = &record->buffer;
    record->buffer.precache(&buffer, x, y);
    window->precache_target = nullptr;
  }
  citem_release(window->item);
}

bool ui_move_rects(ui_view_t* view, float dx, float dy, uint32_t flags) {
  auto move = [dx, dy](ui_rect_t& r) { r.left += dx, r.right += dx, r.top += dy, r.bottom += dy; };
  move(view->rect);
  const bool second = (flags & ui_offset_rect2) && (view->flags2 & ui_flag2_own_rect2);
  if (second) move(view->rect2);
  return second;
}
