// What the runner or a test tells the engine before the module starts.
#include "host/engine/host.h"

namespace host {
namespace {
std::vector<std::string>& data() {
  static std::vector<std::string> dirs;
  return dirs;
}
std::vector<std::string>& args() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

void set_data_dir(const std::string& dir) {
  data().clear();
  if (!dir.empty()) data().push_back(dir);
}
void set_data_dirs(const std::vector<std::string>& dirs) { data() = dirs; }
const std::string& data_dir() {
  static const std::string none;
  return data().empty() ? none : data().front();
}
const std::vector<std::string>& data_dirs() { return data(); }
void set_command_line(const std::vector<std::string>& list) { args() = list; }
const std::vector<std::string>& command_line() { return args(); }

}  // namespace host
