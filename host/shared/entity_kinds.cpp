// The ".esc" resource kind (entity and window scripts as templates), registered with the engine's
// cache at start-up.
#include <string>

#include "engine/esc.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"  // the host's own file helpers (read_file)

namespace {

// A malformed script still loads, as an empty template, so that it is parsed and logged once.
void* esc_load(c_item_t*, const char* path) {
  std::string text;
  if (!host::read_file(path, text)) {
    host::log(host::channel::error, "script %s cannot be read", path);
    return nullptr;
  }
  return new esc_template_t(esc_parse(text.data(), text.size(), path));
}
void esc_unload(c_item_t*, void* object) { delete static_cast<esc_template_t*>(object); }

}  // namespace

namespace host {
void register_entity_kinds() { cache_register_kind({".esc", esc_load, esc_unload}); }
}  // namespace host
