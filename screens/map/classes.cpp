// The rows of the area map and the notebook's road-map page.
#include "frame/registry.h"
#include "screens/map/area_map.h"
#include "screens/map/roadmap_page.h"
#include "screens/screens.h"

constinit const module_class_t ui_area_map_class =
    module_class<ui_area_map_t>("ui.comp.area_map", 0);
constinit const module_class_t ui_screen_roadmap_class =
    module_class<ui_screen_roadmap_t>("ui.handler.screen.roadmap", 0);
