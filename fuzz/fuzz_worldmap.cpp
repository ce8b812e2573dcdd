// The compiled world map's folder as map_e reads it: a copy of the data tree's /worldmaps/test
// with one of its files replaced by the input after its first byte (which picks the file; 7 is
// aabb.dat), initialised, drawn and asked for collision over a small box, a large one and one
// around the whole map, then expired and destroyed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/citem.h"
#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "fuzz/support.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host_tmr.h"
#include "world/map/map.h"
#include "world/map/map_collision.h"

namespace {

constexpr const char* source = "/worldmaps/test";
constexpr const char* folder = "/fz/worldmap";
constexpr const char* files[] = {"mesh.dat",
                                 "textures",
                                 "vtree.bsp",
                                 "mesh0000.gdt",
                                 "mesh0001.gdt",
                                 "lmap0000",
                                 "lmap0001",
                                 "aabb.dat",
                                 "aabb000300020003.btr",
                                 "mesh0002.gdt",
                                 "mesh0003.gdt",
                                 "lmap0002",
                                 "lmap0003",
                                 "aabb000200020002.btr",
                                 "aabb000200020003.btr",
                                 "aabb000200020004.btr",
                                 "aabb000300020002.btr",
                                 "aabb000300020004.btr",
                                 "aabb000400020002.btr",
                                 "aabb000400020003.btr",
                                 "aabb000400020004.btr"};
constexpr size_t file_count = sizeof files / sizeof files[0];

std::vector<uint8_t> read_vfs(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int file = eng::vfs_open(path.c_str(), vfs_o_rdonly | vfs_o_binary, 438);
  if (file < 0) return bytes;
  uint8_t block[4096];
  for (int got; (got = eng::vfs_read(file, block, sizeof block)) > 0;)
    bytes.insert(bytes.end(), block, block + got);
  eng::vfs_close(file);
  return bytes;
}

void put(size_t index, const uint8_t* data, size_t size) {
  fuzz::write_file((std::string(folder) + "/" + files[index]).c_str(), data, size);
}

// The test folder's files, read once and copied to the fuzzed folder.
const std::vector<std::vector<uint8_t>>& originals() {
  static const std::vector<std::vector<uint8_t>> kept = [] {
    std::vector<std::vector<uint8_t>> out;
    eng::vfs_mkdir(folder, 511);
    for (size_t i = 0; i < file_count; ++i) {
      out.push_back(read_vfs(std::string(source) + "/" + files[i]));
      if (out.back().empty()) std::abort();
      put(i, out.back().data(), out.back().size());
    }
    return out;
  }();
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::loaded_host();
  const auto& kept = originals();
  if (size < 1) return 0;
  const size_t replaced = data[0] % file_count;
  put(replaced, data + 1, size - 1);

  map_e map;
  std::snprintf(map.path, sizeof map.path, "%s", folder);
  c_item_t* item = eng::mm_sys_get_new_item();
  item->object = &map;
  item->flags |= ci_flag_loaded;
  map.item = item;
  if (map.init(-10) == 0) {
    map.draw_visible();
    if (cd_geo_map_t* geo = map.collision) {
      const vec_t boxes[][2] = {{{-100, -1000, -3100}, {100, 1000, -2900}},
                                {{-5000, -5000, -8000}, {5000, 5000, 2000}},
                                {{-1e9f, -1e9f, -1e9f}, {1e9f, 1e9f, 1e9f}}};
      for (const auto& box : boxes) {
        void* cookie = nullptr;
        if (geo->get_tree_for_box(&cookie, box[0], box[1])) geo->release_tree(&cookie);
      }
      geo->expire_sectors();
      host::tmr_advance_usec(map_sector_expiry + 10);
      geo->expire_sectors();
    }
  }
  map.destroy(0);
  map.item = nullptr;
  item->flags = 0;
  item->object = nullptr;
  eng::ci_dec_refs(item);
  // No frame ends between inputs: the draws' records and prototypes go here.
  host::render_reset();
  put(replaced, kept[replaced].data(), kept[replaced].size());
  fuzz::end_input();
  return 0;
}
