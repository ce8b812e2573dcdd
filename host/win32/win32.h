// The Win32 calls and types the module uses, over their Linux stand-ins in libwin32shim.so.
#pragma once
#include <cstddef>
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
using UINT = unsigned int;
using SIZE_T = size_t;
using HANDLE = void*;
using HGLOBAL = void*;
using LPVOID = void*;

constexpr int CSIDL_PERSONAL = 0x0005;
// Clipboard format of NUL-terminated ANSI text, and the global memory flag of a block that lives
// behind a handle (GlobalLock gives its address).
constexpr UINT CF_TEXT = 1;
constexpr UINT GMEM_MOVEABLE = 0x0002;

extern "C" {
// dlsym on a library handle; every name asked for is recorded in order.
__attribute__((visibility("default"))) FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// "game" names the module itself (the library this call is made from); null names the host.
__attribute__((visibility("default"))) HMODULE GetModuleHandleA(LPCSTR name);
__attribute__((visibility("default"))) HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// The documents folder: the folder the host was given, or failure when it has none.
__attribute__((visibility("default"))) BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path,
                                                                    int folder, BOOL create);

// The clipboard, kept in memory: one opener at a time; EmptyClipboard, SetClipboardData and
// GetClipboardData need it open. Data set is owned by the clipboard from then on (the caller must
// not free it); data got stays the clipboard's.
__attribute__((visibility("default"))) BOOL OpenClipboard(HWND owner);
__attribute__((visibility("default"))) BOOL CloseClipboard(void);
__attribute__((visibility("default"))) BOOL EmptyClipboard(void);
__attribute__((visibility("default"))) HANDLE GetClipboardData(UINT format);
__attribute__((visibility("default"))) HANDLE SetClipboardData(UINT format, HANDLE data);
// Global memory: a handle of a block of `bytes` (null when flags other than GMEM_MOVEABLE are
// asked for or the size is absurd); GlobalLock gives its address (null for a handle that is no
// block), GlobalFree gives null on success and the handle back on failure.
__attribute__((visibility("default"))) HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
__attribute__((visibility("default"))) LPVOID GlobalLock(HGLOBAL memory);
__attribute__((visibility("default"))) BOOL GlobalUnlock(HGLOBAL memory);
__attribute__((visibility("default"))) HGLOBAL GlobalFree(HGLOBAL memory);
}

namespace win32 {
// Every name GetProcAddress and dll_register were asked for, in order.
void trace_note(const char* name);
const std::vector<std::string>& trace();
void trace_clear();
// Sets the answer of SHGetSpecialFolderPathA (empty: the call fails).
void set_documents_folder(const char* path);

// The clipboard as a test or the host sees it: the CF_TEXT it holds (false when it holds none),
// setting it (as another program would; null empties it), making OpenClipboard fail (as when
// another program keeps it open), and the state of a fresh start (empty, closed, opening works).
bool clipboard_text(std::string& out);
void clipboard_set_text(const char* text);
void clipboard_fail_open(bool fail);
void clipboard_reset();
// Blocks of GlobalAlloc not freed (the clipboard's own included).
int global_blocks();
}  // namespace win32
