// Word splitting, number parsing, hashing, bounded formatting, path forms and whole-file reads.
#include "engine/misc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host/engine/exports.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"

// --- arg_t
// ----------------------------------------------------------------------------------------

arg_t::~arg_t() { clear(); }

// Resetting the pointers and count lets the object be reused, and keeps the destructor from
// freeing the same blocks again.
void arg_t::clear() {
  mem_sys_free(buffer_);
  mem_sys_free(words_);
  buffer_ = nullptr;
  words_ = nullptr;
  count_ = 0;
}

// An index out of range gives an empty string, so callers need no null check.
const char* arg_t::get(int i) const { return i >= 0 && i < count_ ? words_[i] : ""; }

// The words point into a private copy and last until the next separate or clear. A negative
// max_parts means no limit. The old copy is freed first, so text must not be one of this object's
// own words.
int arg_t::separate(const char* text, char sep, int max_parts, bool trim, bool keep_empty) {
  clear();
  if (!text || max_parts == 0) return 0;
  size_t size = std::strlen(text);
  buffer_ = static_cast<char*>(mem_sys_alloc(size + 1));
  // At most one word per separator plus one.
  size_t most = 1;
  for (const char* p = text; *p; ++p) most += *p == sep;
  words_ = static_cast<const char**>(mem_sys_alloc(most * sizeof(char*)));
  if (!buffer_ || !words_) {
    host::log(host::channel::error, "<arg_t> out of memory splitting %zu characters", size);
    clear();
    return 0;
  }
  std::memcpy(buffer_, text, size + 1);
  char* p = buffer_;
  for (;;) {
    // The last permitted word takes the rest of the text, separators included: "a b c" split at
    // spaces into 2 parts gives "a" and "b c". Dropped empty words do not use up a part.
    bool last = max_parts > 0 && count_ == max_parts - 1;
    char* end = last ? nullptr : std::strchr(p, sep);
    char* stop = end ? end : p + std::strlen(p);
    char* word = p;
    *stop = '\0';
    if (trim) {
      while (*word == ' ' || *word == '\t') ++word;
      char* tail = word + std::strlen(word);
      while (tail > word &&
             (tail[-1] == ' ' || tail[-1] == '\t' || tail[-1] == '\r' || tail[-1] == '\n'))
        *--tail = '\0';
    }
    // With keep_empty a trailing separator yields a final empty word, so "a," split at commas
    // gives "a" and "".
    if (*word || keep_empty) words_[count_++] = word;
    if (!end) break;
    p = end + 1;
  }
  return count_;
}

// --- numbers and text
// -----------------------------------------------------------------------------

// Decimal, or hexadecimal after "0x" (colours such as 0xFF808080 keep their bits).
int v_atoi(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    return static_cast<int>(static_cast<uint32_t>(std::strtoul(p + 2, nullptr, 16)));
  // Parsing stops at the first character that does not fit: "12px" gives 12, and text without
  // digits gives 0.
  return static_cast<int>(std::strtol(text, nullptr, 10));
}
float v_atof(const char* text) { return text ? std::strtof(text, nullptr) : 0.0f; }

// 32-bit FNV-1a over the bytes, case-sensitive. Null gives 0, while an empty string gives the
// starting value.
uint32_t v_strhash(const char* text) {
  if (!text) return 0;
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    h ^= *p;
    h *= 16777619u;
  }
  return h;
}

int v_snprintf0(char* buffer, size_t size, const char* fmt, ...) {
  if (!buffer || size == 0) return 0;
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buffer, size, fmt ? fmt : "", args);
  va_end(args);
  buffer[size - 1] = '\0';
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // Returns the characters stored, not the length wanted as vsnprintf does: "hello" into size 4
  // stores "hel" and returns 3.
  return static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n;
}

// count is in 4-byte units. Copying through memcpy allows a target that is not aligned.
void v_memset32(void* target, uint32_t value, size_t count) {
  auto* p = static_cast<unsigned char*>(target);
  for (size_t i = 0; i < count; ++i) std::memcpy(p + i * 4, &value, 4);
}

// Multiplies the four bytes separately, with 255 as one: 0x80 by 0xFF stays 0x80, and 0x80 by 0x80
// gives 64, rounded down.
uint32_t rgb_scale(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t product = (a >> shift & 0xFFu) * (b >> shift & 0xFFu);
    out |= product / 255u << shift;
  }
  return out;
}

// --- paths
// ----------------------------------------------------------------------------------------

namespace {
// Longer parts are cut to fit, so each output buffer needs v_path_max bytes; a null output is
// skipped.
void copy_cut(char* out, const char* from, size_t length) {
  if (!out) return;
  if (length > v_path_max - 1) length = v_path_max - 1;
  std::memcpy(out, from, length);
  out[length] = '\0';
}
}  // namespace

// "maps/a.b/door.tar.gz" splits into "maps/a.b/", "door.tar" and "gz". The folder keeps its slash
// and the extension loses its dot.
void v_fnsplit(const char* path, char* dir, char* name, char* ext) {
  if (!path) path = "";
  const char* slash = nullptr;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') slash = p;
  const char* base = slash ? slash + 1 : path;
  copy_cut(dir, path, static_cast<size_t>(base - path));
  const char* dot = std::strrchr(base, '.');
  // A name that starts with its only dot, such as ".cfg", has no extension.
  if (!dot || dot == base) dot = base + std::strlen(base);
  copy_cut(name, base, static_cast<size_t>(dot - base));
  copy_cut(ext, *dot ? dot + 1 : dot, std::strlen(*dot ? dot + 1 : dot));
}

void v_dos2unix_path(char* path) {
  for (char* p = path; p && *p; ++p)
    if (*p == '\\') *p = '/';
}

void v_unix2dos_path(char* path) {
  for (char* p = path; p && *p; ++p)
    if (*p == '/') *p = '\\';
}

bool v_mkdir(const char* real_path) {
  if (!real_path || !*real_path) return false;
  std::string path(real_path);
  // Creates each parent in turn: "a/b" makes "a", then "a/b". Starting at 1 keeps a leading slash
  // from producing an empty name.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      host::log(host::channel::error, "cannot create folder \"%s\" (%s)", part.c_str(),
                std::strerror(errno));
      return false;
    }
  }
  struct stat st;
  // EEXIST is also reported for a plain file, so the final check makes sure the path is a folder.
  return ::stat(real_path, &st) == 0 && S_ISDIR(st.st_mode);
}

// --- whole files
// ----------------------------------------------------------------------------------

char* v_readfile(const char* path, size_t* size) {
  // Size is 0 on each failure path. An empty file still returns a buffer holding just the
  // terminator, so null means failure.
  if (size) *size = 0;
  if (!path) return nullptr;
  std::string text;
  bool found = false;
  // A real path (a `-project` folder) is tried only when no mount has the name; such names are
  // refused by the virtual file system, so their refusal is expected here and not logged twice.
  bool virtual_name = std::strchr(path, ':') == nullptr && std::strstr(path, "..") == nullptr;
  if (virtual_name) found = host::read_file(path, text);
  if (!found) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream all;
      all << in.rdbuf();
      text = all.str();
      found = true;
    }
  }
  if (!found) {
    host::log(host::channel::warning, "cannot read \"%s\"", path);
    return nullptr;
  }
  // The extra byte holds a terminator, so the data can be used as a string; size leaves it out.
  // The caller gives the buffer back through v_freefile.
  auto* buffer = static_cast<char*>(mem_sys_alloc(text.size() + 1));
  if (!buffer) {
    host::log(host::channel::error, "out of memory reading \"%s\" (%zu bytes)", path, text.size());
    return nullptr;
  }
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  if (size) *size = text.size();
  return buffer;
}

void v_freefile(char* buffer) { mem_sys_free(buffer); }
