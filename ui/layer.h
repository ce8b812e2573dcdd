// The window of a view and its layer cache: how the widgets put their rendered markup into the
// window's layer records and ask for a layer to be drawn again.
#pragma once
#include <cstdint>

#include "engine/ui.h"

// The window that holds a view: the first item above the view's own (the view's included) whose
// entity carries the window mark 0x400. Kept in the view's window field once found; null when the
// view is in no window.
ui_window_t* ui_find_window(ui_view_t* view);
// The window's record of a layer number, or null.
ui_layer_record_t* ui_layer_record_find(ui_window_t* window, int32_t layer);
// Marks the record of the view's layer for drawing again when the view draws through the layer
// cache; with no view, every record of the window.
void ui_layer_mark_redraw(ui_window_t* window, ui_view_t* view);
// Finds the view's window and marks the view's layer (the common "mark for redraw" step).
void ui_view_mark_redraw(ui_view_t* view);
// Moves a view's rectangle by (dx, dy), and its second rectangle with offset flag 0x1 when it is
// the view's own; answers whether the second one moved. (For views that move what they rendered
// instead of rendering again.)
bool ui_move_rects(ui_view_t* view, float dx, float dy, uint32_t flags);
// Precaches a rendered buffer, moved by (x, y), into the record of the view's layer, with the
// record's buffer the window's precache target for the call. Nothing without a window or record.
void ui_precache_into_layer(ui_view_t* view, const zml_buffer_t& buffer, float x, float y);
