// The Win32 calls and types the module uses, over their Linux stand-ins in libwin32shim.so.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using HMODULE = void*;
using HINSTANCE = void*;
using HICON = void*;
using HWND = void*;
using BOOL = int;
using LPCSTR = const char*;
using LPSTR = char*;
using FARPROC = void*;

constexpr int CSIDL_PERSONAL = 0x0005;

extern "C" {
// dlsym on a library handle; every name asked for is recorded in order.
__attribute__((visibility("default"))) FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// "game" names the module itself (the library this call is made from); null names the host.
__attribute__((visibility("default"))) HMODULE GetModuleHandleA(LPCSTR name);
__attribute__((visibility("default"))) HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// The documents folder: the folder the host was given, or failure when it has none.
__attribute__((visibility("default"))) BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path,
                                                                    int folder, BOOL create);
}

namespace win32 {
// Every name GetProcAddress and dll_register were asked for, in order.
void trace_note(const char* name);
const std::vector<std::string>& trace();
void trace_clear();
// Sets the answer of SHGetSpecialFolderPathA (empty: the call fails).
void set_documents_folder(const char* path);
}  // namespace win32
