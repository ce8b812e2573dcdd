// Helpers of the session, bridge and save-game tests: counting logged errors, writing test files
// into an overlay folder that the test mounted above the data tree, items for test entities.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/entity.h"
#include "host/engine/cache.h"
#include "host/engine/host.h"

namespace session_util {

// Error lines that contain the text (every error line for an empty text).
inline int error_count(const std::string& needle) {
  int n = 0;
  for (const auto& line : host::log_lines())
    n += line.level == host::channel::error && line.text.find(needle) != std::string::npos;
  return n;
}

// Writes a file at a virtual path below the overlay folder.
inline void write_overlay(const std::string& overlay, const std::string& vpath,
                          const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(overlay) / vpath.substr(1);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A transient item whose object is a test entity; the caller holds it (ci_dec_refs when done) and
// the entity outlives every use of it.
inline c_item_t* item_for(entity_t* entity) {
  static const ci_ops_t ops = {};
  c_item_t* item = host::cache_new_item(&ops, false);
  item->object = entity;
  item->flags |= ci_flag_loaded;
  entity->item = item;
  return item;
}

}  // namespace session_util
