// Def pools for the engine: the parser and the cipher live in the shared class library, which
// hands them to the engine at start-up (host::shared_init). mm_map(path, flags) answers a new
// transient resource item with one long hold; acquiring it reads and parses the file at that
// moment (flag 16: an enciphered file is deciphered; plain files are read as they are) and
// yields the def_pool_t, or fails when the file is missing. The caller drops the item with
// ci_dec_refs; the pool dies with the item.
#pragma once
#include <cstddef>
#include <string>

class def_pool_t;

namespace host {

constexpr int mm_map_decipher = 16;

struct def_hooks_t {
  // Parses bytes into a new pool named name (an enciphered text is deciphered first when
  // decipher is set). A malformed text gives an empty pool with a log line; null only when
  // the bytes cannot be deciphered.
  def_pool_t* (*parse)(const char* name, const char* bytes, size_t size, bool decipher);
  void (*destroy)(def_pool_t* pool);
};
void set_def_hooks(const def_hooks_t& hooks);

// Reads and parses a virtual file; null when it cannot be read or no parser was installed.
def_pool_t* load_def_pool(const std::string& vpath, bool decipher);
void free_def_pool(def_pool_t* pool);

}  // namespace host
