// The game's own drawn UI components:
//   - "ui.comp.arrow", "ui.comp.double_bar", "ui.comp.progress" (screens/comps/bars.h);
//   - "ui.comp.gauge", the HUD's needle gauges (screens/comps/gauge.h);
//   - "ui.comp.color.pick", the colour picker (screens/comps/color_pick.h);
//   - "ui.comp.truckbutton" and "ui.comp.make", a truck on a button and the turning truck
//     preview, assembled from the make's accessories (screens/comps/truck_views.h,
//     screens/comps/truck_model.h);
//   - "ui.comp.menu_model", the scene behind the menus from "/defs/menu.def"
//     (screens/comps/menu_model.h);
//   - "ui.comp.mirror", a rear-view mirror of the player's truck (screens/comps/mirror.h).
// Other folders reach them through their class rows here and, from below, through the
// interfaces of frame/services/screens.h (gauge_services_t, progress_services_t).
#pragma once

#include "screens/comps/bars.h"
#include "screens/comps/color_pick.h"
#include "screens/comps/gauge.h"
#include "screens/comps/menu_model.h"
#include "screens/comps/mirror.h"
#include "screens/comps/truck_views.h"

struct module_class_t;  // frame/registry.h

// Class rows, kind 0.
extern const module_class_t ui_arrow_class;
extern const module_class_t ui_double_bar_class;
extern const module_class_t ui_progress_class;
extern const module_class_t ui_gauge_class;
extern const module_class_t ui_color_pick_class;
extern const module_class_t ui_truckbutton_class;
extern const module_class_t ui_make_class;
extern const module_class_t ui_menu_model_class;
extern const module_class_t ui_mirror_class;
