// The host's reader of definition files: a pool of named objects, each holding text values by key
// and child objects. Names of objects and keys may repeat; an index picks among equal names in
// file order (-1 and 0 both mean the first). Keys and object names compare case-insensitively.
//
// Text form (also what write_to produces):
//     # comment
//     name {
//       key = value up to the end of the line
//       other = "quoted, with \" and \\ escapes"
//       child {
//         key = 1
//       }
//     }
// An unquoted value runs to the end of its line, so a closing brace goes on a line of its own
// (or after a quoted value).
// A malformed text logs one error with the file name and line and leaves the pool empty.
//
// Ownership: a pool owns its objects, an object its children. Objects made by new_object belong
// to the caller until add_object hands them to a pool or a parent object.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/math_types.h"

class def_obj_t {
 public:
  explicit def_obj_t(const char* name);
  ~def_obj_t();
  def_obj_t(const def_obj_t&) = delete;
  def_obj_t& operator=(const def_obj_t&) = delete;

  const char* get_name() const;

  // The index-th value of the key: "" (get_value) or null (get_dvalue) when absent.
  const char* get_value(const char* key, int index = -1) const;
  const char* get_dvalue(const char* key, int index = -1) const;
  // Numbers from the value; 0 when the key is absent or not a number.
  int get_int(const char* key, int index = -1) const;
  float get_real(const char* key, int index = -1) const;
  // Three (point) or four (rectangle) numbers separated by blanks or commas. Answers false and
  // leaves out unchanged when the key is absent or holds fewer numbers.
  bool get_point(const char* key, vec_t& out, int index = -1) const;
  bool get_rect(const char* key, float out[4], int index = -1) const;

  // Replaces the index-th value of the key (the first with -1), or appends the key when that
  // value does not exist. A null text stores "".
  void set_value(const char* key, const char* text, int index = -1);
  void set_int(const char* key, int value, int index = -1);
  // Appends one more value of the key, after its existing ones.
  void add_value(const char* key, const char* text);
  // Removes every value and child object.
  void clear();

  // Values in file order.
  int value_count() const;
  const char* key_at(int i) const;    // null out of range
  const char* value_at(int i) const;  // null out of range

  // Child objects.
  def_obj_t* find(const char* name, int index = -1) const;
  int object_count() const;
  def_obj_t* object_at(int i) const;
  // Takes ownership of child (which must not belong to anything yet); answers it.
  def_obj_t* add_object(def_obj_t* child);

  struct impl_t;
  impl_t* impl() const { return impl_; }

 private:
  impl_t* impl_;
};

class def_pool_t {
 public:
  explicit def_pool_t(const char* name);
  ~def_pool_t();
  def_pool_t(const def_pool_t&) = delete;
  def_pool_t& operator=(const def_pool_t&) = delete;

  const char* get_name() const;

  def_obj_t* find(const char* name, int index = -1) const;
  int object_count() const;
  def_obj_t* object_at(int i) const;

  // A new object that belongs to nobody yet (give it to add_object, or delete it).
  def_obj_t* new_object(const char* name);
  // Takes ownership of obj; answers it (null for a null object).
  def_obj_t* add_object(def_obj_t* obj);
  // Removes and destroys one object of the pool; false when it is not in the pool.
  bool delete_object(def_obj_t* obj);
  void clear();

  // Replaces the contents with the parsed text. file names the source in log lines. A malformed
  // text logs "<def> %s:%d: ..." and leaves the pool empty; answers whether the text was sound.
  bool parse(const char* text, size_t size, const char* file);

  // Writes the pool in text form to an open virtual-file handle: every object (name null), or
  // the objects of that name (index -1), or only the index-th of them. Answers the number of
  // bytes written, or -1 when a write failed.
  int write_to(int file, const char* name, int index) const;

  struct impl_t;

 private:
  char* name_;
  impl_t* impl_;
};

// The file cipher. An enciphered file begins with the 6 bytes "VKCF1\0" and the 32-bit
// little-endian key, followed by the original bytes combined (XOR) with a stream drawn from a
// generator seeded with the key. Enciphering twice gives the same bytes as once.
using cipher_key_t = uint32_t;
constexpr char cipher_magic[6] = {'V', 'K', 'C', 'F', '1', '\0'};
constexpr size_t cipher_header_size = 10;

// A key made from a phrase (null: the host's own phrase). Equal phrases give equal keys.
cipher_key_t cipher_key_gen(const char* phrase = nullptr);
// Enciphers the virtual file in place. Answers false (with a log line) when the file cannot be
// read or written; a file that is already enciphered stays as it is and answers true.
bool cipher_file(const char* path, cipher_key_t key);
// Deciphers an enciphered buffer in place, dropping the header; plain buffers stay as they are.
// Answers false (with a log line) for a header that is cut short.
bool cipher_decode(char* data, size_t& size);
