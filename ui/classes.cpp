// The class rows of the UI components for the module's registration table, and the module-wide
// state of the UI.
#include "frame/registry.h"
#include "ui/ui.h"

// Gives each of the twelve UI component types a registry row that ties the C++ class to its dotted
// name, and makes the look sources forget their state on request. The rows are constinit, so they
// are complete before any dynamic initialisation runs. The common list and dropdown spawn their
// buttons by the text "ui.comp.common.button", so that spelling must stay the same in both places.
constinit const module_class_t ui_text_class = module_class<ui_text_t>("ui.comp.text", 0);
constinit const module_class_t ui_button_class = module_class<ui_button_t>("ui.comp.button", 0);
constinit const module_class_t ui_common_button_class =
    module_class<ui_common_button_t>("ui.comp.common.button", 0);
constinit const module_class_t ui_common_text_class =
    module_class<ui_common_text_t>("ui.comp.common.text", 0);
constinit const module_class_t ui_common_slider_class =
    module_class<ui_common_slider_t>("ui.comp.common.slider", 0);
constinit const module_class_t ui_common_frame_class =
    module_class<ui_common_frame_t>("ui.comp.common.frame", 0);
constinit const module_class_t ui_common_list_class =
    module_class<ui_common_list_t>("ui.comp.common.list", 0);
constinit const module_class_t ui_common_dropdown_class =
    module_class<ui_common_dropdown_t>("ui.comp.common.dropdown", 0);
constinit const module_class_t ui_common_inputline_class =
    module_class<ui_common_inputline_t>("ui.comp.common.inputline", 0);
constinit const module_class_t ui_historyline_class =
    module_class<ui_historyline_t>("ui.comp.historyline", 0);
constinit const module_class_t ui_logview_class = module_class<ui_logview_t>("ui.comp.logview", 0);
constinit const module_class_t ui_tooltip_class = module_class<ui_tooltip_t>("ui.comp.tooltip", 0);

// The common button, list and dropdown each own a source for btn.def, so that one file is covered
// by three entries. A source left out of the array would not be reset with the others.
void ui_module_reset() {
  ui_look_source_t* sources[] = {&ui_btn_source(), &ui_txt_source(),      &ui_sld_source(),
                                 &ui_frm_source(), &ui_list_btn_source(), &ui_dropdown_btn_source(),
                                 &ui_inp_source()};
  for (ui_look_source_t* s : sources) s->forget();
}
