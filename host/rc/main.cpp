// vk_rc: compiles a resource script's dialog templates into the resource file the Win32 shim
// reads beside a library ("vk_rc <script.rc> <out.res>"). A fault in the script fails the build.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/win32/win32.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vk_rc <script.rc> <out.res>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream script;
  script << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "vk_rc: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<win32::dialog_template> dialogs;
  std::string error;
  if (!win32::compile_resource_script(script.str(), dialogs, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << win32::write_resources(dialogs);
  if (!out.flush()) {
    std::fprintf(stderr, "vk_rc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
