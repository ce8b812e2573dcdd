// UI components: the widget classes that the screens are built from, over the host's views
// (engine/ui.h) and markup (engine/zml.h). Other folders include this header only.
//
// Offers:
//   - the class rows of the registered components for the module's registration table, and
//     ui_module_reset for the module's registration;
//   - ui_text_t ("ui.comp.text"): one markup text drawn through the window's layer cache;
//   - ui_button_t ("ui.comp.button"): five state markups, push, check, radio and menu buttons;
//   - ui_slider_t: an integer value dragged or stepped along a track;
//   - ui_list_t: a scrolling list of items shown as rows of radio buttons, with ui_list_item_t,
//     ui_list_action_t and ui_list_find_key_t;
//   - ui_dropdown_t: a button that opens a child list and shows the chosen item;
//   - ui_frame_t: a border and fill composed from four images, with a text over it;
//   - ui_inputline_t: a one-line text editor with caret, editing keys and the clipboard, and
//     ui_text_change_t, the parameter of its actions 3 and 4;
//   - the template-styled common widgets "ui.comp.common.button", ".text", ".slider", ".frame",
//     ".list", ".dropdown" and ".inputline", with looks from "/defs/ui/btn.def", "txt.def",
//     "sld.def", "frm.def" and "inp.def";
//   - the console's "ui.comp.historyline" (25 recalled lines) and "ui.comp.logview" (the host's
//     message history), and "ui.comp.tooltip", a text kept inside the screen;
//   - ui_template_t, the widget templates under "/defs/ui/", and the layer cache helpers
//     ui_find_window, ui_layer_record_find and ui_layer_mark_redraw.
// The slider, list, dropdown, frame and input line are registered only as their common forms.
//
// Actions the widgets send up to their window's handler (ui_handler_t::handle): 0 and 1 the
// highlight came and went, 2 a click, a new value or a confirmed line, 3 a text is about to change
// (the owner may refuse it), 4 a text changed, 5 and 6 a slider drag began and ended, 18 to 22 the
// list's (and dropdown's) row actions. Coordinates are the UI's reference units with y up;
// everything runs on the host's one thread.
#pragma once

#include "ui/button.h"
#include "ui/common/common_button.h"
#include "ui/common/common_inputline.h"
#include "ui/common/common_list.h"
#include "ui/common/common_text.h"
#include "ui/common/console_views.h"
#include "ui/dropdown.h"
#include "ui/frame.h"
#include "ui/inputline.h"
#include "ui/layer.h"
#include "ui/list.h"
#include "ui/slider.h"
#include "ui/template.h"
#include "ui/text.h"

struct module_class_t;  // frame/registry.h

// The rows of the registered UI components, kind 0.
extern const module_class_t ui_text_class;
extern const module_class_t ui_button_class;
extern const module_class_t ui_common_button_class;
extern const module_class_t ui_common_text_class;
extern const module_class_t ui_common_slider_class;
extern const module_class_t ui_common_frame_class;
extern const module_class_t ui_common_list_class;
extern const module_class_t ui_common_dropdown_class;
extern const module_class_t ui_common_inputline_class;
extern const module_class_t ui_historyline_class;
extern const module_class_t ui_logview_class;
extern const module_class_t ui_tooltip_class;

// The UI's module-wide state as a fresh load of the module has it: no template file held by any
// common widget class. The module calls it when it is registered (a host may register it again
// without unloading it).
void ui_module_reset();
