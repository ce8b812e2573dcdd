// Property tables of entities: each class exposes its editable values as a chain of
// `evalue_def_t` records (the class's own records first, then its base class's), each with a
// member editor that reads and writes the value as text. Scripts, the editor and state copies
// all go through these editors. A set through an editor raises bit 0x4 in the property's change
// byte when the record names one.
//
// Records are written one line per property; the editor is taken from the member's type:
//   static const evalue_def_t volume = evd<&object_e::volume>("volume", &entity_t::evalue_table);
//   static const evalue_def_t pos =
//       evd<&object_e::placement, &object_placement_t::position>("position", &volume, 8);
//   static const evalue_def_t look = evd<&button_e::look>("look",
//   &pos).changes<&button_e::look_changed>()
//                                        .enumerated(button_looks);
//
//   member type                         editor
//   int32_t                              integer (decimal or 0x hex)
//   uint32_t                             unsigned   (`.hex()` for the hex word editor)
//   float, double                        real
//   bool                                 bool ("1"/"0", "true"/"false", "yes"/"no", "on"/"off")
//   vec_t, float[3]                      point: three numbers
//   vec4_t, float[4], ui_rect_t          rectangle: four numbers
//   dstring_t                            string of any length
//   char[N]                              fixed string, at most N - 1 characters
//   evalue_array_t<char*|bool|uint32_t>  arrays (whitespace-separated values, quotes group)
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/containers.h"
#include "engine/math_types.h"

class entity_t;
struct evalue_def_t;
struct ui_rect_t;

// One value of an enumeration: its name and a pointer to two bytes holding the value number as
// a little-endian 16-bit word. A list ends with a null name.
struct evalue_enum_t {
  const char* name;
  const void* value;
};
// Answers the current value list of an enumerated property (the list may change at run time).
using evalue_enum_source_fn = const evalue_enum_t* (*)();

// Arrays owned by the entity, allocated with mem_sys_alloc (strings too); the owner frees them
// with evalue_array_free. `count` elements are in use; the block has room for `capacity`.
template <typename T>
struct evalue_array_t {
  T* data = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

// A member editor: parses and prints one kind of value. `set` answers false (and leaves the
// member unchanged) when the text is not a value of its kind.
struct evalue_editor_t {
  const char* kind;
  bool (*set)(void* field, const evalue_def_t& def, const char* text);
  // Prints the value; `out` always ends with a terminator.
  void (*get)(const void* field, const evalue_def_t& def, char* out, size_t size);
  // Arrays only (else null): the values as separate words.
  bool (*set_words)(void* field, const evalue_def_t& def, const char* const* words, int count);
};

extern const evalue_editor_t me_int;
extern const evalue_editor_t me_unsigned;
extern const evalue_editor_t me_hex;
extern const evalue_editor_t me_real;
extern const evalue_editor_t me_real64;
extern const evalue_editor_t me_bool;
extern const evalue_editor_t me_point;
extern const evalue_editor_t me_rect;
extern const evalue_editor_t me_fixed_string;
extern const evalue_editor_t me_dstring;
extern const evalue_editor_t me_enum;
extern const evalue_editor_t me_string_array;
extern const evalue_editor_t me_bool_array;
extern const evalue_editor_t me_unsigned_array;
extern const evalue_editor_t me_group;

// Host flag word of a property: the low bits are the class's own (1 and 8 are used by placed
// objects); the top bit hides the property from the editor's lists.
constexpr uint32_t evalue_flag_hidden = 0x80000000u;
// Set on a property that the host's session report prints with the view's state.
constexpr uint32_t evalue_flag_report = 0x40000000u;
// Bit raised in a property's change byte by every set through an editor.
constexpr uint8_t evalue_changed = 0x4;

struct evalue_def_t {
  const char* name;
  const evalue_editor_t* editor;
  void* (*field)(entity_t* entity);      // the member inside an entity; null for groups
  uint8_t* (*change)(entity_t* entity);  // the property's change byte, or null
  uint32_t flags;
  size_t capacity;               // fixed strings: bytes including the terminator
  evalue_enum_source_fn values;  // enumerations
  const char* group;             // groups: names of the grouped properties
  const evalue_def_t* next;

  constexpr evalue_def_t hidden() const {
    evalue_def_t d = *this;
    d.flags |= evalue_flag_hidden;
    return d;
  }
  // Hidden from the editor, printed by the session report.
  constexpr evalue_def_t reported() const {
    evalue_def_t d = *this;
    d.flags |= evalue_flag_hidden | evalue_flag_report;
    return d;
  }
  constexpr evalue_def_t hex() const {
    evalue_def_t d = *this;
    d.editor = &me_hex;
    return d;
  }
  constexpr evalue_def_t enumerated(evalue_enum_source_fn source) const {
    evalue_def_t d = *this;
    d.editor = &me_enum;
    d.values = source;
    return d;
  }
  template <auto... Path>
  constexpr evalue_def_t changes() const;
};

namespace evalue_detail {

template <typename M>
struct member_traits;
template <typename C, typename T>
struct member_traits<T C::*> {
  using owner = C;
  using type = T;
};

// The member reached by following a path of member pointers from an entity.
template <auto First, auto... Rest>
struct path {
  using owner = typename member_traits<decltype(First)>::owner;
  using head = typename member_traits<decltype(First)>::type;
  template <typename O>
  static auto& at(O& object) {
    if constexpr (sizeof...(Rest) == 0)
      return object.*First;
    else
      return path<Rest...>::at(object.*First);
  }
  static void* field(entity_t* entity) { return &at(*static_cast<owner*>(entity)); }
};
template <auto First, auto... Rest>
struct path_type {
  using type = typename path_type<Rest...>::type;
};
template <auto Last>
struct path_type<Last> {
  using type = typename member_traits<decltype(Last)>::type;
};

template <typename T>
constexpr const evalue_editor_t* editor_for() {
  if constexpr (std::is_same_v<T, bool>)
    return &me_bool;
  else if constexpr (std::is_same_v<T, int32_t>)
    return &me_int;
  else if constexpr (std::is_same_v<T, uint32_t>)
    return &me_unsigned;
  else if constexpr (std::is_same_v<T, float>)
    return &me_real;
  else if constexpr (std::is_same_v<T, double>)
    return &me_real64;
  else if constexpr (std::is_same_v<T, vec_t> || std::is_same_v<T, float[3]>)
    return &me_point;
  else if constexpr (std::is_same_v<T, vec4_t> || std::is_same_v<T, float[4]> ||
                     std::is_same_v<T, ui_rect_t>)
    return &me_rect;
  else if constexpr (std::is_same_v<T, dstring_t>)
    return &me_dstring;
  else if constexpr (std::is_same_v<T, evalue_array_t<char*>>)
    return &me_string_array;
  else if constexpr (std::is_same_v<T, evalue_array_t<bool>>)
    return &me_bool_array;
  else if constexpr (std::is_same_v<T, evalue_array_t<uint32_t>>)
    return &me_unsigned_array;
  else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>)
    return &me_fixed_string;
  else
    static_assert(!sizeof(T), "no member editor for this type");
}

}  // namespace evalue_detail

// A property record for the member reached through Path (one member pointer, or a chain into
// embedded records), its editor chosen by the member's type.
template <auto... Path>
constexpr evalue_def_t evd(const char* name, const evalue_def_t* next, uint32_t flags = 1) {
  using p = evalue_detail::path<Path...>;
  using T = typename evalue_detail::path_type<Path...>::type;
  size_t capacity = 0;
  if constexpr (std::is_array_v<T>) capacity = sizeof(T);
  return {
      name, evalue_detail::editor_for<T>(), &p::field, nullptr, flags, capacity, nullptr, nullptr,
      next};
}

// A named group of properties (the editor shows them together); it holds no value itself.
constexpr evalue_def_t evd_group(const char* name, const char* members, const evalue_def_t* next) {
  return {name, &me_group, nullptr, nullptr, evalue_flag_hidden, 0, nullptr, members, next};
}

template <auto... Path>
constexpr evalue_def_t evalue_def_t::changes() const {
  evalue_def_t d = *this;
  d.change = [](entity_t* entity) -> uint8_t* {
    auto& byte = evalue_detail::path<Path...>::at(
        *static_cast<typename evalue_detail::path<Path...>::owner*>(entity));
    static_assert(sizeof(byte) == 1, "a change byte is one byte");
    return reinterpret_cast<uint8_t*>(&byte);
  };
  return d;
}

// --- using the tables (host class library) -----------------------------------------------------
// The first record of the chain with this name (case ignored), or null.
const evalue_def_t* evalue_find(const evalue_def_t* root, const char* name);
// Sets a property of an entity from text through its editor; raises the change bit. False when
// the entity has no such property or the text is no value of its kind (a log line says which).
bool evalue_set(entity_t* entity, const char* name, const char* text);
bool evalue_set_def(entity_t* entity, const evalue_def_t& def, const char* text);
// Same with the value given as separate words (scripts); non-array editors get them joined by
// single blanks.
bool evalue_set_words(entity_t* entity, const evalue_def_t& def, const char* const* words,
                      int count);
// Prints a property into out (always terminated); false when there is no such property.
bool evalue_get(entity_t* entity, const char* name, char* out, size_t size);
// Copies every property of src into dst through the editors; both must share one table.
bool evalue_copy(entity_t* dst, entity_t* src);
// The host's string member editor by name: sets a text property.
bool me_dstring_set(entity_t* entity, const char* name, const char* text);

// One element of an array property, through the property's editor so that its change byte is
// raised: insert an element (empty text, false or 0) at the index (clamped to the count), remove
// the element at the index, or set it from text. False, with a log line, for a property that is no
// array, an index out of range, a text that is no value of the kind, or no memory; the array is
// then unchanged.
bool evalue_array_insert(entity_t* entity, const evalue_def_t& def, uint32_t index);
bool evalue_array_remove(entity_t* entity, const evalue_def_t& def, uint32_t index);
bool evalue_array_set(entity_t* entity, const evalue_def_t& def, uint32_t index, const char* text);

// Frees an array's storage (and its strings) and empties it.
void evalue_array_free(evalue_array_t<char*>& array);
void evalue_array_free(evalue_array_t<bool>& array);
void evalue_array_free(evalue_array_t<uint32_t>& array);
