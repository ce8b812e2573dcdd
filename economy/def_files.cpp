// Definition files held through the cache, folder listings and small text helpers.
#include "economy/def_files.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/vfs.h"
#include "frame/frame.h"

namespace {
// Gives the economy scoped access to one definition object, a folder walk with a callback, and
// text helpers that stay inside their buffers. A def_file_t takes its cache references when built
// and gives them back when destroyed, so text read through obj() should be copied while it lives.
// The folder walk builds each path with format_path and skips an entry whose path does not fit.
constexpr eng::log_t logger{"economy"};
}  // namespace

def_file_t::def_file_t(const char* path, const char* object) {
  item_ = eng::mm_precache(path);
  if (!item_) return;
  pool_ = static_cast<def_pool_t*>(citem_acquire(item_));
  if (!pool_) {
    eng::error("Unable to load def %s", path);
    return;
  }
  obj_ = pool_->find(object);
}

def_file_t::~def_file_t() {
  if (!item_) return;
  // Undoes the constructor in reverse: the acquire is released only if it gave a pool, then the
  // reference from mm_precache is dropped.
  if (pool_) citem_release(item_);
  eng::ci_dec_refs(item_);
}

int for_each_entry(const char* folder, entry_kind_t kind, void (*fn)(const char* name, void* user),
                   void* user) {
  const int handle = eng::vfs_open(folder, vfs_o_rdonly, 0);
  if (handle < 0) return 0;
  const size_t folder_length = std::strlen(folder);
  const bool slash = folder_length > 0 && folder[folder_length - 1] == '/';
  const uint32_t wanted = kind == entry_kind_t::file ? vfs_mode_file : vfs_mode_folder;
  int given = 0;
  char block[2048];
  for (;;) {
    const int got = eng::vfs_read(handle, block, static_cast<int>(sizeof block));
    if (got <= 0) break;
    // A block holds names one after another, each ended by a zero byte; an empty name ends the
    // block early.
    for (int at = 0; at < got && block[at];) {
      const size_t length = strnlen(block + at, static_cast<size_t>(got - at));
      char name[256];
      copy_text(name, sizeof name, block + at);
      at += static_cast<int>(length) + 1;
      char path[512];
      // A name of 256 bytes or more was cut by copy_text and would point at another entry, so it
      // is skipped.
      if (length >= sizeof name ||
          !format_path(path, sizeof path, "%s%s%s", folder, slash ? "" : "/", name))
        continue;
      vfs_stat_t st{};
      // The listing gives bare names, so the mode from vfs_stat tells files from folders.
      if (eng::vfs_stat(path, &st) != 0 || (st.mode & vfs_mode_type_mask) != wanted) continue;
      fn(name, user);
      ++given;
    }
  }
  eng::vfs_close(handle);
  return given;
}

bool format_path(char* out, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int length = std::vsnprintf(out, size, fmt, args);
  va_end(args);
  // vsnprintf returns the length it needed without the terminator, so a length equal to size is
  // already too long.
  if (length < 0 || static_cast<size_t>(length) >= size) {
    // The cut text is logged before out is emptied; callers that ignore the result then hold an
    // empty path rather than a wrong one.
    logger.error("path too long: %.*s...", 64, out);
    if (size) out[0] = 0;
    return false;
  }
  return true;
}

void copy_text(char* field, size_t size, const char* text) {
  if (!size) return;
  // Null text becomes an empty string, and a percent sign in text is copied as it is.
  std::snprintf(field, size, "%s", text ? text : "");
}

bool same_text(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

bool ends_with_nocase(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  // The length test keeps the pointer inside text: "wood.def" with ".def" compares from offset 4.
  return n >= m && strcasecmp(text + n - m, suffix) == 0;
}
