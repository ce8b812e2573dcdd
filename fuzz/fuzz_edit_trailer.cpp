// The editor trailer behind a map's bytes, read as an open reads it: the input's first four bytes
// (little-endian) are where the map data ends, the rest is the file. A zoom outside 0 to 1 or a
// position that is no number never reaches the controller.
#include <cmath>
#include <cstring>

#include "editor/edit_ctrl.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  edit_ctrl_e* ctrl = fuzz::tavenor_editor();
  int32_t offset = 0;
  if (size >= sizeof offset) {
    std::memcpy(&offset, data, sizeof offset);
    data += sizeof offset;
    size -= sizeof offset;
  }
  fuzz::write_file("/fz/trailer.mbd", data, size);
  ctrl->top_zoom = 0.5f;
  ctrl->read_trailer("/fz/trailer.mbd", offset);
  if (!std::isfinite(ctrl->top_zoom) || ctrl->top_zoom < 0.0f || ctrl->top_zoom > 1.0f)
    __builtin_trap();
  fuzz::end_input();
  return 0;
}
