// What the runner or a test tells the engine before the module starts.
#include "host/engine/host.h"

namespace host {
namespace {
std::string& data() {
  static std::string dir;
  return dir;
}
std::vector<std::string>& args() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace

void set_data_dir(const std::string& dir) { data() = dir; }
const std::string& data_dir() { return data(); }
void set_command_line(const std::vector<std::string>& list) { args() = list; }
const std::vector<std::string>& command_line() { return args(); }

}  // namespace host
