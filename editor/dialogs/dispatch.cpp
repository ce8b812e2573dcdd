/*
 * Turns a record and a code into a template number, the number into a dialog object, and runs that
 * dialog with the Win32 pointer visible. The number goes first to the edge dialog factory and, if
 * that has no match, to the record dialog factory. Some edge dialogs call run_properties again
 * from their buttons to open a second dialog over the first.
 */
#include "editor/dialogs/dispatch.h"

#include <win32.h>

#include "editor/dialogs/table_dialog.h"
#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/road.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

// Template by edge kind for codes 0 and -1.
constexpr int32_t edge_templates[2][5] = {
    {107, 100, 105, 104, 101},  // code 0
    {107, 100, 103, 103, 103},  // code -1: junctions with origin and orientation
};
// Template by code 1 to 8.
constexpr int32_t record_templates[8] = {102, 106, 108, 109, 110, 111, 112, 113};

}  // namespace

std::unique_ptr<edit_dialog_t> make_property_dialog(void* record, edit_ctrl_e* owner,
                                                    int32_t code) {
  int32_t template_number = 0;
  if (code == 0 || code == -1) {
    const auto* e = static_cast<const map_edge_t*>(record);
    // The kind is read here, so a null edge has to be refused before the common check below.
    if (!e || e->kind < 0 || e->kind > 4) return nullptr;
    template_number = edge_templates[code == 0 ? 0 : 1][e->kind];
  } else if (code >= 1 && code <= 8) {
    template_number = record_templates[code - 1];
  } else {
    return nullptr;
  }
  if (!record) return nullptr;
  if (std::unique_ptr<edit_dialog_t> dialog = make_edge_dialog(template_number, record, owner))
    return dialog;
  return make_record_dialog(template_number, record, owner);
}

int32_t run_properties(void* record, edit_ctrl_e* owner, int32_t code, int32_t initial) {
  // ShowCursor returns its new display counter, and the pointer shows from 0 upwards, so a counter
  // of -2 takes two calls.
  while (ShowCursor(1) < 0) {
  }
  int32_t result = edit_dialog_t::result_none;
  if (std::unique_ptr<edit_dialog_t> dialog = make_property_dialog(record, owner, code)) {
    dialog->initial = initial;
    result = dialog->run();
  } else {
    logger.verbose("no property dialog for code %d", code);
  }
  // The counter is 0 or more here, so the loop ends at exactly -1.
  while (ShowCursor(0) >= 0) {
  }
  return result;
}

int32_t run_properties_item(void* record, c_item_t* owner, int32_t code, int32_t initial) {
  // Acquire and release are paired; a null owner skips both and the dialog runs without a
  // controller.
  auto* ctrl = owner ? static_cast<edit_ctrl_e*>(citem_acquire(owner)) : nullptr;
  const int32_t result = run_properties(record, ctrl, code, initial);
  if (owner) citem_release(owner);
  return result;
}
