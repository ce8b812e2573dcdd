// Inside the shared library: what the UI classes (ui.cpp) and the window runtime (ui_win.cpp) ask
// of each other.
#pragma once
#include <functional>
#include <vector>

#include "engine/ui.h"

namespace host {

// The markup a window shows through its layer cache (rebuilt where marked), its items appended
// to `items` in reference units, and the area they stand in: the window's rectangle, or the whole
// reference screen for a window without one. False for no open window.
bool ui_window_markup(c_item_t* window, std::vector<zml_item_t>& items, ui_rect_t& area);

// The view an event being delivered is meant for (null when none, or outside a delivery).
ui_view_t* ui_route_target();
// A view is being destroyed: the runtime drops every pointer it keeps to it.
void ui_forget_view(const ui_view_t* view);
// The window a view is in (null when it is in none).
ui_window_t* ui_window_of(const ui_view_t* view);
// The views below a view's item (not the view itself), depth first in child order.
void ui_for_each_below(const ui_view_t* view, const std::function<void(ui_view_t*)>& fn);
// The view an item holds (null when the item holds nothing).
inline ui_view_t* ui_view_of(const c_item_t* item) {
  return item ? static_cast<ui_view_t*>(item->object) : nullptr;
}
// Runs the init levels (ascending, level by level over all views) or destroy levels of a set of
// entities; init answers false when one failed (logged, the rest still run).
bool ui_run_init_levels(const std::vector<entity_t*>& entities, const char* what);
void ui_run_destroy_levels(const std::vector<entity_t*>& entities);

}  // namespace host
