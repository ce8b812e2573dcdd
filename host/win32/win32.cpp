#include "host/win32/win32.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace win32 {
namespace {
std::string& documents() {
  static std::string folder;
  return folder;
}
std::vector<std::string>& trace_list() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace
void trace_note(const char* name) { trace_list().emplace_back(name ? name : ""); }
const std::vector<std::string>& trace() { return trace_list(); }
void trace_clear() { trace_list().clear(); }
void set_documents_folder(const char* path) { documents() = path ? path : ""; }
}  // namespace win32

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  win32::trace_note(name);
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

// A library loaded already, by its file name; null when it is not.
static void* loaded_library(const char* file) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);  // the loader's own reference keeps it
  return handle;
}

extern "C" HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return dlopen(nullptr, RTLD_NOW);
  void* handle = loaded_library((std::string(name) + ".so").c_str());
  // Under another file name (the test build of the module) the name means the calling library.
  Dl_info caller{};
  if (!handle && dladdr(__builtin_return_address(0), &caller) && caller.dli_fname)
    handle = loaded_library(caller.dli_fname);
  if (!handle) return dlopen(nullptr, RTLD_NOW);
  win32::note_module_instance(handle, name);
  return handle;
}

// Icons are a window decoration the host does not show; any non-null token will do.
extern "C" HICON LoadIconA(HINSTANCE, LPCSTR name) {
  static int token;
  return name ? &token : nullptr;
}

extern "C" BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int folder, BOOL) {
  if (!path || folder != CSIDL_PERSONAL || win32::documents().empty()) return 0;
  std::snprintf(path, 260, "%s", win32::documents().c_str());
  return 1;
}
