// Folder listings and definition files as the menus read them.
#include "screens/def_folder.h"

#include <cstring>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "frame/frame.h"

namespace {

// Passes folder names and definition objects to callbacks. What a callback receives lives in a
// reused block buffer or in a pool released right after the call, so it must copy whatever it
// wants to keep.
constexpr int max_block = 2047;  // a zeroed buffer of 2048 bytes stays terminated
constexpr int folder_open_mode = 0666;

}  // namespace

bool scan_folder(const char* folder, int block_size, const std::function<void(const char*)>& fn) {
  if (block_size < 1 || block_size > max_block) block_size = max_block;
  const int handle = eng::vfs_open(folder, vfs_o_rdonly, folder_open_mode);
  if (handle < 0) return false;
  char block[max_block + 1];
  for (;;) {
    std::memset(block, 0, sizeof block);
    const int got = eng::vfs_read(handle, block, block_size);
    if (got <= 0) break;
    // Steps over each name and its zero: the 6 bytes "ab", 0, "cd", 0 give names at 0 and 3 and
    // end at 6. An empty name ends the block early.
    for (int at = 0; at < got && block[at];) {
      const char* entry = block + at;
      at += static_cast<int>(std::strlen(entry)) + 1;
      fn(entry);
    }
  }
  eng::vfs_close(handle);
  return true;
}

bool is_regular_file(const char* path) {
  vfs_stat_t st{};
  return eng::vfs_stat(path, &st) == 0 && (st.mode & vfs_mode_type_mask) == vfs_mode_file;
}

bool with_def_object(const char* path, const char* object,
                     const std::function<void(const def_obj_t&)>& fn) {
  c_item_t* item = eng::mm_precache(path);
  if (!item) return false;
  bool found = false;
  if (auto* pool = static_cast<def_pool_t*>(citem_acquire(item))) {
    if (const def_obj_t* obj = pool->find(object)) {
      fn(*obj);
      found = true;
    }
    citem_release(item);
  }
  // Gives back the mm_precache reference even when no pool was acquired.
  eng::ci_dec_refs(item);
  return found;
}
