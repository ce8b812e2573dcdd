// The class rows of the UI components for the module's registration table.
#include "frame/registry.h"
#include "ui/ui.h"

constinit const module_class_t ui_text_class = module_class<ui_text_t>("ui.comp.text", 0);
constinit const module_class_t ui_button_class = module_class<ui_button_t>("ui.comp.button", 0);
constinit const module_class_t ui_common_button_class =
    module_class<ui_common_button_t>("ui.comp.common.button", 0);
