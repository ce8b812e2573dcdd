// The editor's settings file /edit.ini as a controller reads it: the fields in their stored order,
// each index, the mode and the item type checked. What it keeps must write back as 1008 bytes that
// read back to the same fields.
#include <vector>

#include "editor/edit_ctrl.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  edit_ctrl_e* ctrl = fuzz::tavenor_editor();
  ctrl->read_settings(data, size);
  if (ctrl->mode < 0 || ctrl->mode >= edit_mode_count || ctrl->item_type < 0 ||
      ctrl->item_type >= edit_item_type_count)
    __builtin_trap();
  std::vector<uint8_t> first, second;
  if (!ctrl->write_settings(first)) __builtin_trap();
  ctrl->read_settings(first.data(), first.size());
  ctrl->write_settings(second);
  if (first != second) __builtin_trap();
  fuzz::end_input();
  return 0;
}
