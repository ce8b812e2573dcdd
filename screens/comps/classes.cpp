// The class rows of the drawn components.
#include "frame/registry.h"
#include "screens/comps/comps.h"

// Binds the drawn components to their text names. The names repeat what the classes return from
// get_class_name, at least for the arrow and the two bars, so change both together. constinit
// makes the build fail if a row would need code at start-up.
constinit const module_class_t ui_arrow_class = module_class<ui_arrow_t>("ui.comp.arrow", 0);
constinit const module_class_t ui_double_bar_class =
    module_class<ui_double_bar_t>("ui.comp.double_bar", 0);
constinit const module_class_t ui_progress_class =
    module_class<ui_progress_t>("ui.comp.progress", 0);
constinit const module_class_t ui_gauge_class = module_class<ui_gauge_t>("ui.comp.gauge", 0);
// Underscores are not converted uniformly: this name has a dot in color.pick, while double_bar and
// menu_model keep theirs.
constinit const module_class_t ui_color_pick_class =
    module_class<ui_color_pick_t>("ui.comp.color.pick", 0);
constinit const module_class_t ui_truckbutton_class =
    module_class<ui_truckbutton_t>("ui.comp.truckbutton", 0);
constinit const module_class_t ui_make_class = module_class<ui_make_t>("ui.comp.make", 0);
constinit const module_class_t ui_menu_model_class =
    module_class<ui_menu_model_t>("ui.comp.menu_model", 0);
constinit const module_class_t ui_mirror_class = module_class<ui_mirror_t>("ui.comp.mirror", 0);
