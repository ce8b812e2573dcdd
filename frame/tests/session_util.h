// Helpers of the session, bridge and save-game tests: counting logged errors and writing test
// files into an overlay folder that the test mounted above the data tree.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/host.h"

namespace session_util {

// Error lines that contain the text (every error line for an empty text).
inline int error_count(const std::string& needle) {
  int n = 0;
  for (const auto& line : host::log_lines())
    n += line.level == host::channel::error && line.text.find(needle) != std::string::npos;
  return n;
}

// Writes a file at a virtual path below the overlay folder.
inline void write_overlay(const std::string& overlay, const std::string& vpath, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(overlay) / vpath.substr(1);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

}  // namespace session_util
