// The road-map page of the notebook.
#include "screens/map/roadmap_page.h"

#include "frame/frame.h"
#include "screens/map/area_map.h"
#include "ui/ui.h"

namespace {

// Runs fn on the page's area map; false when the window has none.
template <typename F>
bool with_area_map(c_item_t* window, F&& fn) {
  bool found = false;
  with_window_view(window, roadmap_map_id, [&](ui_view_t& view) {
    if (auto* map = dynamic_cast<ui_area_map_t*>(&view)) {
      found = true;
      fn(*map);
    }
  });
  return found;
}

}  // namespace

void ui_screen_roadmap_t::on_wcreate() {
  notebook_screen_t::on_wcreate();
  layer_mask = 31;
}

void ui_screen_roadmap_t::on_wshow() {
  with_area_map(window, [&](ui_area_map_t& map) {
    // The whole map, whatever ground it covers: the camera above its middle, high enough to see
    // it all (a fixed look from 18.8 km above the origin misses a map laid out away from it).
    map.camera_height = roadmap_camera_height;  // the look of a session without a map
    map.show_whole_map();
    map.layer_mask = layer_mask;
    map.name_color = roadmap_name_colour;
    map.labels_dirty = true;
  });
  for (int i = 0; i < roadmap_layer_count; ++i) {
    const uint8_t on = (layer_mask >> i & 1) != 0 ? 1 : 0;
    with_window_view(window, roadmap_first_button + roadmap_button_step * i, [&](ui_view_t& v) {
      if (auto* button = dynamic_cast<ui_button_t*>(&v)) button->set_pressed(on);
    });
  }
  notebook_screen_t::on_wshow();
}

void ui_screen_roadmap_t::on_whide() {
  with_area_map(window, [](ui_area_map_t& map) {
    map.layer_mask = area_layer_default;
    map.name_color = area_map_default_name_colour;
    map.labels_dirty = true;
  });
  ui_handler_t::on_whide();
}

bool ui_screen_roadmap_t::handle(ui_view_t* view, int type, void* param) {
  notebook_screen_t::handle(view, type, param);
  if (type != ui_action_click || !view) return false;
  const int offset = view->id - roadmap_first_button;
  if (offset < 0 || offset % roadmap_button_step != 0 ||
      offset / roadmap_button_step >= roadmap_layer_count)
    return false;
  const int32_t bit = 1 << (offset / roadmap_button_step);
  const bool on = param && *static_cast<const uint8_t*>(param) != 0;
  layer_mask = on ? (layer_mask | bit) : (layer_mask & ~bit);
  with_area_map(window, [&](ui_area_map_t& map) {
    map.layer_mask = layer_mask;
    map.name_color = roadmap_name_colour;
    map.labels_dirty = true;
  });
  return false;
}
