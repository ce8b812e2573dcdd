// The Win32 clipboard and global memory, kept in this process's memory.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "host/win32/win32.h"

namespace win32 {
namespace {

// Larger blocks are refused as the real call refuses what it cannot commit.
constexpr SIZE_T largest_block = SIZE_T{1} << 30;

// The bytes keep their size from GlobalAlloc on, so a pointer from GlobalLock holds until the
// block is freed.
struct block_t {
  std::vector<char> bytes;
  int locks = 0;
};

// A handle is the address of its block_t and counts as live only while it is a key of blocks.
struct clipboard_state {
  std::map<HGLOBAL, std::unique_ptr<block_t>> blocks;
  std::map<UINT, HGLOBAL> data;  // by format; the clipboard owns these blocks
  bool open = false;
  bool fail_open = false;
};

clipboard_state& state() {
  static clipboard_state s;
  return s;
}

// Looks the handle up without following it, so a freed or foreign one gives null.
block_t* block_of(HGLOBAL handle) {
  auto it = state().blocks.find(handle);
  return it == state().blocks.end() ? nullptr : it->second.get();
}

void free_block(HGLOBAL handle) { state().blocks.erase(handle); }

// The map is cleared along with the blocks, or a format would go on naming a freed handle.
void drop_data() {
  for (const auto& [format, handle] : state().data) free_block(handle);
  state().data.clear();
}

}  // namespace

// Works without opening the clipboard. On false, out is left as it was.
bool clipboard_text(std::string& out) {
  auto it = state().data.find(CF_TEXT);
  const block_t* b = it == state().data.end() ? nullptr : block_of(it->second);
  if (!b) return false;
  // The block's size bounds the search, as its text may lack a terminating NUL.
  out.assign(b->bytes.data(), strnlen(b->bytes.data(), b->bytes.size()));
  return true;
}

// Replaces all formats, open or not; null just empties the clipboard.
void clipboard_set_text(const char* text) {
  drop_data();
  if (!text) return;
  const size_t n = std::strlen(text) + 1;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, n);
  if (!handle) return;
  std::memcpy(block_of(handle)->bytes.data(), text, n);
  state().data[CF_TEXT] = handle;
}

void clipboard_fail_open(bool fail) { state().fail_open = fail; }

// Blocks the program allocated and did not hand over remain, so global_blocks still counts them.
void clipboard_reset() {
  drop_data();
  state().open = false;
  state().fail_open = false;
}

int global_blocks() { return static_cast<int>(state().blocks.size()); }

}  // namespace win32

using win32::state;

extern "C" BOOL OpenClipboard(HWND) {
  if (state().open || state().fail_open) return 0;
  state().open = true;
  return 1;
}

extern "C" BOOL CloseClipboard(void) {
  if (!state().open) return 0;
  state().open = false;
  return 1;
}

extern "C" BOOL EmptyClipboard(void) {
  if (!state().open) return 0;
  win32::drop_data();
  return 1;
}

extern "C" HANDLE GetClipboardData(UINT format) {
  if (!state().open) return nullptr;
  auto it = state().data.find(format);
  return it == state().data.end() ? nullptr : it->second;
}

// On success the block passes to the clipboard, and GlobalFree refuses it from then on.
extern "C" HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!state().open || !win32::block_of(data)) return nullptr;
  auto it = state().data.find(format);
  // Storing the same handle again must not free the block that is being stored.
  if (it != state().data.end() && it->second != data) win32::free_block(it->second);
  state().data[format] = data;
  return data;
}

extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~GMEM_MOVEABLE) != 0 || bytes > win32::largest_block) return nullptr;
  auto block = std::make_unique<win32::block_t>();
  // A request for 0 bytes gets one, so GlobalLock has an address to return. The block starts
  // zeroed.
  block->bytes.assign(bytes ? bytes : 1, '\0');
  HGLOBAL handle = block.get();
  state().blocks[handle] = std::move(block);
  return handle;
}

extern "C" LPVOID GlobalLock(HGLOBAL memory) {
  win32::block_t* b = win32::block_of(memory);
  if (!b) return nullptr;
  ++b->locks;
  return b->bytes.data();
}

// Nonzero means still locked: after two locks the first call returns 1 and the second 0. An
// unknown or unlocked block gives 0 too.
extern "C" BOOL GlobalUnlock(HGLOBAL memory) {
  win32::block_t* b = win32::block_of(memory);
  if (!b || b->locks == 0) return 0;
  return --b->locks > 0;
}

// Null means freed; getting the handle back means refused.
extern "C" HGLOBAL GlobalFree(HGLOBAL memory) {
  if (!win32::block_of(memory)) return memory;
  for (const auto& [format, handle] : state().data)
    if (handle == memory) return memory;  // the clipboard's: not the caller's to free
  win32::free_block(memory);
  return nullptr;
}
