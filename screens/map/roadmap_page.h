// "ui.handler.screen.roadmap" (ui_screen_roadmap_t): page 4 of the notebook, the window
// "roadmap" of group "notebook". It shows the whole road network in its area map (100), seen in
// overview from high above the map's centre, with five check buttons (200 to 240) that switch the
// map's layers: city names and pins, road numbers, dealers, fuel and service icons. The page's
// layer mask survives hiding; hiding gives the area map its default mask and name colour back.
#pragma once
#include <cstdint>

#include "screens/notebook/notebook.h"

constexpr int roadmap_map_id = 100;
constexpr int roadmap_first_button = 200;  // 200, 210, 220, 230, 240: bits 1, 2, 4, 8, 16
constexpr int roadmap_button_step = 10;
constexpr int roadmap_layer_count = 5;
constexpr float roadmap_camera_height = 1880000.0f;  // cm; above the origin without a map
constexpr uint32_t roadmap_name_colour = 0xFF40FF40u;

class ui_screen_roadmap_t : public notebook_screen_t {
 public:
  void on_wcreate() override;
  void on_wshow() override;
  void on_whide() override;
  bool handle(ui_view_t* view, int type, void* param) override;
  const char* get_class_name() { return "ui.handler.screen.roadmap"; }

  int32_t layer_mask = 31;
};
