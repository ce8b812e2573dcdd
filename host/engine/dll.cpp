// Library registration: "lib/qsm" is the model library beside the engine library.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/win32/win32.h"

namespace host {
namespace {
struct library {
  std::string name;
  void* handle;
};
std::vector<library>& libraries() {
  static std::vector<library> list;
  return list;
}
}  // namespace

std::string library_dir() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&dll_register), &info) || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

void* engine_handle() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&dll_register), &info) || !info.dli_fname) return nullptr;
  void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);  // the library stays loaded: we hold it through our own link
  return handle;
}

}  // namespace host

// Registers a library by its engine name and answers its number (0 when it cannot be loaded).
extern "C" int dll_register(const char* name) {
  win32::trace_note(name);
  if (!name) return 0;
  auto& libs = host::libraries();
  for (size_t i = 0; i < libs.size(); ++i)
    if (libs[i].name == name) return static_cast<int>(i + 1);
  std::string file;
  if (std::string(name) == "lib/qsm")
    file = host::library_dir() + "/libqsm.so";
  else {
    host::log(host::channel::error, "dll_register: unknown library %s", name);
    return 0;
  }
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    host::log(host::channel::error, "dll_register: cannot load %s: %s", name, dlerror());
    return 0;
  }
  libs.push_back({name, handle});
  return static_cast<int>(libs.size());
}

extern "C" void* dll_handle(int library) {
  auto& libs = host::libraries();
  if (library <= 0 || library > static_cast<int>(libs.size())) return nullptr;
  return libs[library - 1].handle;
}
