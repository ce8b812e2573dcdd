// Small helpers of the host's shared library: word splitting, number parsing, string hashing,
// bounded formatting, path forms and whole-file reads.
#pragma once
#include <cstddef>
#include <cstdint>

// The words of a text split at one separator character.
class arg_t {
 public:
  arg_t() = default;
  ~arg_t();
  arg_t(const arg_t&) = delete;
  arg_t& operator=(const arg_t&) = delete;

  // Splits text at sep into at most max_parts words (-1: no limit; the last word then keeps the
  // rest of the text, separators included). trim drops blanks around each word; keep_empty keeps
  // empty words (else they are skipped). Answers the number of words. A null text gives none.
  int separate(const char* text, char sep, int max_parts, bool trim, bool keep_empty);
  int count() const { return count_; }
  const char* get(int i) const;  // "" out of range
  void clear();

 private:
  char* buffer_ = nullptr;
  const char** words_ = nullptr;
  int count_ = 0;
};

// Decimal numbers with optional sign and leading blanks, or hexadecimal after "0x" (the bits of a
// 32-bit word such as a colour); 0 for null or no number.
int v_atoi(const char* text);
float v_atof(const char* text);
// A 32-bit hash of the text's bytes (FNV-1a); 0 for null. Stable across hosts and runs.
uint32_t v_strhash(const char* text);
// snprintf that always ends the buffer with a zero and answers the length actually stored.
int v_snprintf0(char* buffer, size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Fills count 32-bit words with value.
void v_memset32(void* target, uint32_t value, size_t count);
// Two packed colours multiplied channel by channel, alpha included: each byte of the result is
// the product of the two bytes at its place divided by 255 (the remainder dropped), so that 0xFF
// keeps the other byte and 0 clears it. The byte order does not matter.
uint32_t rgb_scale(uint32_t a, uint32_t b);

// Splits a path into folder (with its last slash), name and extension (without the dot). Each
// output may be null; each holds at least v_path_max characters and is cut to fit.
constexpr size_t v_path_max = 256;
void v_fnsplit(const char* path, char* dir, char* name, char* ext);
// Slash forms, in place.
void v_dos2unix_path(char* path);
void v_unix2dos_path(char* path);
// Creates a real folder and its missing parents; true when it exists afterwards.
bool v_mkdir(const char* real_path);

// Reads a whole file: through the virtual file system first, then as a real path (a `-project`
// folder). Answers a zero-terminated buffer (size without the zero in *size when size is given),
// or null with a log line. Give it back with v_freefile.
char* v_readfile(const char* path, size_t* size = nullptr);
void v_freefile(char* buffer);
