// The road map file (.mbd): read as stored; when that succeeds, written and read back, then
// imported a second time at an offset taken from the input's first bytes.
#include <cstring>
#include <vector>

#include "fuzz/support.h"
#include "road/map_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  road_map_t map;
  if (road_map_init_arrays(map) && road_map_read(data, size, nullptr, map) >= 0) {
    std::vector<uint8_t> written;
    road_map_write(map, written);
    road_map_t again;
    if (road_map_read(written.data(), written.size(), nullptr, again) < 0) __builtin_trap();
    road_map_free(again);
    vec_t offset{};
    std::memcpy(&offset, data, size < sizeof offset ? size : sizeof offset);
    road_map_read(data, size, &offset, map);
  }
  road_map_free(map);
  fuzz::end_input();
  return 0;
}
