// Texts of window views through their "value" property.
#include "road/window_views.h"

#include "engine/evalue.h"
#include "engine/ui.h"
#include "frame/frame.h"

// Looks a view up by id inside a window and writes its text. Window and view are each acquired
// before use and released afterwards; when no view matches, the window is still released before
// the result false.
bool set_window_view_text(c_item_t* window, int view, const char* text) {
  if (!window) return false;
  auto* group = static_cast<ui_group_t*>(citem_acquire(window));
  if (!group) return false;
  bool found = false;
  if (c_item_t* component = find_component(group, view, true)) {
    if (auto* entity = static_cast<entity_t*>(citem_acquire(component))) {
      evalue_set(entity, "value", text);
      citem_release(component);
      found = true;
    }
  }
  citem_release(window);
  return found;
}
