// UI components: the widget classes that the screens are built from, over the host's views
// (engine/ui.h) and markup (engine/zml.h). Other folders include this header only.
//
// Offers:
//   - the class rows of "ui.comp.text", "ui.comp.button" and "ui.comp.common.button" for the
//     module's registration table;
//   - ui_text_t ("ui.comp.text"): one markup text drawn through the window's layer cache;
//   - ui_button_t ("ui.comp.button"): five state markups, push, check, radio and menu buttons;
//   - ui_common_button_t ("ui.comp.common.button"): a button styled by a look of
//     "/defs/ui/btn.def";
//   - ui_slider_t: an integer value dragged or stepped along a track (no registered name of its
//     own);
//   - ui_list_t: a scrolling list of items shown as rows of radio buttons (no registered name of
//     its own), with ui_list_item_t, ui_list_action_t and ui_list_find_key_t;
//   - ui_template_t, the widget templates under "/defs/ui/", and the layer cache helpers
//     ui_find_window, ui_layer_record_find and ui_layer_mark_redraw.
//
// Actions the widgets send up to their window's handler (ui_handler_t::handle): 0 and 1 the
// highlight came and went, 2 a click or a new value, 5 and 6 a slider drag began and ended, 18 to
// 22 the list's row actions. Coordinates are the UI's reference units with y up; everything runs
// on the host's one thread.
#pragma once

#include "ui/button.h"
#include "ui/common/common_button.h"
#include "ui/layer.h"
#include "ui/list.h"
#include "ui/slider.h"
#include "ui/template.h"
#include "ui/text.h"

struct module_class_t;  // frame/registry.h

// The rows of "ui.comp.text", "ui.comp.button" and "ui.comp.common.button", kind 0.
extern const module_class_t ui_text_class;
extern const module_class_t ui_button_class;
extern const module_class_t ui_common_button_class;
