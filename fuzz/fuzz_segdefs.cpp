// The segment server's definition loaders: the input is written as every one of the eleven files
// of "/defs/seg_server/" (each loader finds its own object in it, so one input can hold them all),
// then the server loads over the data tree's models, prefabs and brushes and answers lookups.
#include "engine/engine_api.h"
#include "fuzz/support.h"
#include "road/segserver/seg_server.h"

namespace {
const char* const files[] = {"road_segs.def",  "road_props.def", "cityblocks.def", "freeitems.def",
                             "aux_models.def", "railings.def",   "prefabs.def",    "signs.def",
                             "skies.def",      "brushes.def",    "misc.def"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool made = [] {
    fuzz::loaded_host();
    eng::vfs_mkdir("/defs", 511);
    eng::vfs_mkdir("/defs/seg_server", 511);
    return true;
  }();
  (void)made;
  for (const char* file : files) {
    const std::string path = std::string(seg_defs_dir) + file;
    fuzz::write_file(path.c_str(), data, size);
  }
  {
    seg_server_t server;
    if (server.load() > 0) {
      const int n = server.terrain_shader_count;
      for (int a = 0; a < n && a < 8; ++a)
        for (int b = 0; b < n && b < 8; ++b)
          for (int s = 0; s <= 15; ++s) server.terrain_transition_shader(a, b, s);
      for (int r = 0; r < server.road_shader_count && r < 8; ++r)
        for (int t = 0; t < n && t < 8; ++t) server.road_terrain_shader(r, t);
    }
  }
  fuzz::end_input();
  return 0;
}
