// mm_map: a def pool read from a file at the moment of use, in a transient resource item.
#include "host/engine/mm_map.h"

#include <unordered_map>

#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"

namespace host {
namespace {

// Turns a path into a resource item whose def pool is parsed only when the item is loaded. mm_map
// normalizes the path and records it, with the decipher choice, in a table keyed by the item;
// map_load later finds the entry, reads the file and runs the installed parser over its bytes.
// set_def_hooks must have supplied that parser before a load, or the load yields null.
def_hooks_t& hooks() {
  static def_hooks_t h{};
  return h;
}

struct mapping_t {
  std::string path;
  bool decipher;
};

std::unordered_map<c_item_t*, mapping_t>& mappings() {
  static std::unordered_map<c_item_t*, mapping_t> m;
  return m;
}

void* map_load(c_item_t* item) {
  auto it = mappings().find(item);
  if (it == mappings().end()) return nullptr;
  def_pool_t* pool = load_def_pool(it->second.path, it->second.decipher);
  if (!pool) return nullptr;
  item->object = pool;
  item->flags |= ci_flag_loaded;
  return pool;
}

void map_unload(c_item_t* item) {
  free_def_pool(static_cast<def_pool_t*>(item->object));
  item->object = nullptr;
}

// The table is keyed by the item's address, so the entry has to go with the item; left behind, it
// would describe whatever item later got the same address.
void map_destroy(c_item_t* item) { mappings().erase(item); }

const ci_ops_t map_ops = {map_load, map_unload, nullptr, nullptr, nullptr, map_destroy, nullptr};

}  // namespace

void set_def_hooks(const def_hooks_t& h) { hooks() = h; }

def_pool_t* load_def_pool(const std::string& vpath, bool decipher) {
  if (!hooks().parse) {
    unimplemented("def parser (shared library not started)");
    return nullptr;
  }
  std::string bytes;
  if (!read_file(vpath, bytes)) return nullptr;
  return hooks().parse(vpath.c_str(), bytes.data(), bytes.size(), decipher);
}

void free_def_pool(def_pool_t* pool) {
  if (pool && hooks().destroy) hooks().destroy(pool);
}

}  // namespace host

extern "C" c_item_t* mm_map(const char* path, int flags) {
  std::string vpath;
  if (!path || !host::vfs_normalize(path, vpath)) return nullptr;
  c_item_t* item = host::cache_new_item(&host::map_ops, false);
  if (!item) return nullptr;
  host::cache_set_label(item, vpath.c_str());
  // Only the decipher bit is looked at: flags 17 deciphers just as 16 does, and 1 does not.
  host::mappings()[item] = {vpath, (flags & host::mm_map_decipher) != 0};
  return item;
}
