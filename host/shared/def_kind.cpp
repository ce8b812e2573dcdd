// Hands the def parser and the cipher to the engine (mm_map) and makes ".def" files a resource
// kind of the cache.
#include <string>

#include "engine/def.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/engine/mm_map.h"

namespace host {
namespace {

def_pool_t* parse(const char* name, const char* bytes, size_t size, bool decipher) {
  std::string text(bytes ? bytes : "", bytes ? size : 0);
  if (decipher) {
    size_t n = text.size();
    if (!cipher_decode(text.data(), n)) return nullptr;
    text.resize(n);
  }
  auto* pool = new def_pool_t(name);
  pool->parse(text.data(), text.size(), name);
  return pool;
}

void destroy(def_pool_t* pool) { delete pool; }

void* kind_load(c_item_t*, const char* path) { return load_def_pool(path, true); }
void kind_unload(c_item_t*, void* object) { free_def_pool(static_cast<def_pool_t*>(object)); }

}  // namespace

void register_def_kind() {
  set_def_hooks({parse, destroy});
  cache_register_kind({".def", kind_load, kind_unload});
}

}  // namespace host
