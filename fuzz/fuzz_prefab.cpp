// The prefab binary file and the def file beside it, read into a template record as the segment
// server loads one. Input: u32 (little-endian) length of the binary file, its bytes, then the text
// of the def file, whose object is named "input".
#include "engine/engine_api.h"
#include "fuzz/support.h"
#include "road/segserver/seg_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  fuzz::write_two_files(data, size, "/fz/input.pfb", "/fz/input.def");
  seg_prefab_def_t record{};
  seg_server_t::load_prefab(record, "/fz/input.pfb");
  if (record.mesh) {
    // What the game asks of a loaded template: the lane starts of every node and lane, the curves
    // and signs by name.
    for (int node = 0; node < record.node_count; ++node)
      for (int lane = 0; lane < seg_prefab_lanes; ++lane)
        seg_server_t::get_lane_curves(record, node, lane, 1);
    for (int c = 0; c < record.curve_count; ++c)
      seg_server_t::find_curve(record, record.curves[c].name);
    for (int s = 0; s < record.sign_count; ++s)
      seg_server_t::find_prefab_sign(record, record.signs[s].name);
    eng::mem_sys_free(record.mesh);
  }
  fuzz::end_input();
  return 0;
}
