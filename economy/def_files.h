// Reading the economy's definition files and folders: one definition file held as a cache item
// for the time of its reads, folder listings through the virtual file system, and bounded path
// and text helpers.
#pragma once
#include <cstddef>
#include <cstdint>

class def_obj_t;
class def_pool_t;
struct c_item_t;

// One object of a definition file, loaded through the cache and held while this lives. A file
// that cannot be loaded logs "Unable to load def %s"; obj() is then null, as it is when the file
// has no such object.
class def_file_t {
 public:
  def_file_t(const char* path, const char* object);
  ~def_file_t();
  def_file_t(const def_file_t&) = delete;
  def_file_t& operator=(const def_file_t&) = delete;

  bool loaded() const { return pool_ != nullptr; }
  const def_obj_t* obj() const { return obj_; }

 private:
  c_item_t* item_ = nullptr;
  def_pool_t* pool_ = nullptr;
  const def_obj_t* obj_ = nullptr;
};

// Entries of a folder listing.
enum class entry_kind_t { file, folder };

// Calls fn(name, user) for every entry of the folder of that kind, in listing order. Answers the
// number of entries given to fn; a folder that does not open gives none.
int for_each_entry(const char* folder, entry_kind_t kind, void (*fn)(const char* name, void* user),
                   void* user);

// The same with a callable.
template <typename F>
int for_each_entry(const char* folder, entry_kind_t kind, F&& fn) {
  return for_each_entry(
      folder, kind, [](const char* name, void* user) { (*static_cast<F*>(user))(name); }, &fn);
}

// Formats a path into out; false (with a log line) when it does not fit.
bool format_path(char* out, size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Copies text into a field of size bytes, cut to fit.
void copy_text(char* field, size_t size, const char* text);

// Case-insensitive equality and prefix tests.
bool same_text(const char* a, const char* b);
bool ends_with_nocase(const char* text, const char* suffix);
