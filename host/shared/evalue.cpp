// Member editors and the property-table operations.
#include "engine/evalue.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/entity.h"
#include "host/engine/cmd.h"
#include "host/engine/exports.h"
#include "host/engine/host.h"

namespace {

// Reads and writes entity members as text through a linked table of property definitions. A
// definition names an editor, whose set function parses text into the field and whose get function
// prints it back; the entry points take a definition, ask it for the field's address in the entity
// and hand both to the editor. Setters parse before they store, so refused text leaves the old
// value in place. Array properties add a word-list setter and calls that insert, remove or set one
// element. Successful writes through the evalue_set and evalue_array calls raise evalue_changed
// where the definition supplies a place for it.
void put_text(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", text);
}

// Splits a value into words: blanks separate, double quotes group (with \" and \\ inside).
std::vector<std::string> split_words(const char* text) {
  // A quote groups only at the start of a word: a"b stays one word, while "a"b gives a and b. An
  // empty pair of quotes gives an empty word, and an unclosed quote runs to the end of the text.
  std::vector<std::string> words;
  const char* p = text ? text : "";
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    std::string word;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') {
        if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
        word += *p++;
      }
      if (*p == '"') ++p;
    } else {
      while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') word += *p++;
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Accepts one whole number with blanks around it and nothing else: "12abc" fails because end stops
// at the a. Callers check their own narrower range.
bool parse_long(const char* text, long long& out) {
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  if (!*text) return false;
  // The base is chosen here instead of by strtoll's base 0, which would read a leading zero as
  // octal. So "010" is 10, "0x10" is 16 and "-0x10" is -16.
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const bool neg_hex = text[0] == '-' && text[1] == '0' && (text[2] == 'x' || text[2] == 'X');
  char* end = nullptr;
  // strtoll reports overflow through errno and does not clear it on success, so an old value has
  // to be reset first.
  errno = 0;
  out = std::strtoll(text, &end, hex || neg_hex ? 16 : 10);
  if (errno || end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0';
}

// Same whole-text rule as parse_long. The finite check is needed because strtod accepts "inf" and
// "nan" as numbers without setting errno.
bool parse_double(const char* text, double& out) {
  if (!text) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  if (errno || end == text || !std::isfinite(out)) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0';
}

bool parse_bool(const char* text, bool& out) {
  static const char* const yes[] = {"1", "true", "yes", "on"};
  static const char* const no[] = {"0", "false", "no", "off"};
  // Going through split_words drops outer blanks and quotes, so " yes " and "\"yes\"" are both
  // true, while empty text has no word and fails.
  std::vector<std::string> words = split_words(text);
  if (words.size() != 1) return false;
  for (const char* w : yes)
    if (strcasecmp(words[0].c_str(), w) == 0) return out = true, true;
  for (const char* w : no)
    if (strcasecmp(words[0].c_str(), w) == 0) return out = false, true;
  return false;
}

// Needs exactly n numbers. n may be at most 4, the size of the local array; the callers pass 3 and
// 4.
bool parse_floats(const char* text, float* out, int n) {
  std::vector<std::string> words = split_words(text);
  if (static_cast<int>(words.size()) != n) return false;
  // Values are collected here first, so "1 2 x" fails on its last word without having changed the
  // first two floats of the field.
  float values[4];
  for (int i = 0; i < n; ++i) {
    double d;
    if (!parse_double(words[i].c_str(), d)) return false;
    values[i] = static_cast<float>(d);
  }
  std::memcpy(out, values, sizeof(float) * n);
  return true;
}

void print_floats(const float* values, int n, char* out, size_t size) {
  std::string text;
  char buffer[32];
  for (int i = 0; i < n; ++i) {
    // The blank goes before each number but the first, so 1, 2.5 and 3 print as "1 2.5 3", a form
    // that parse_floats reads back.
    std::snprintf(buffer, sizeof buffer, "%s%g", i ? " " : "", values[i]);
    text += buffer;
  }
  put_text(out, size, text.c_str());
}

// --- scalar editors
// --------------------------------------------------------------------------------
bool int_set(void* f, const evalue_def_t&, const char* t) {
  long long v;
  // The range is checked on the 64-bit value before narrowing: 2147483648 is refused here instead
  // of turning negative.
  if (!parse_long(t, v) || v < INT32_MIN || v > INT32_MAX) return false;
  *static_cast<int32_t*>(f) = static_cast<int32_t>(v);
  return true;
}
void int_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  std::snprintf(out, size, "%d", *static_cast<const int32_t*>(f));
}

bool unsigned_set(void* f, const evalue_def_t&, const char* t) {
  long long v;
  // Parsing as a signed 64-bit number lets -1 be seen and refused; strtoul would wrap it to a
  // large value. 4294967295 is the highest accepted.
  if (!parse_long(t, v) || v < 0 || v > UINT32_MAX) return false;
  *static_cast<uint32_t*>(f) = static_cast<uint32_t>(v);
  return true;
}
void unsigned_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  std::snprintf(out, size, "%u", *static_cast<const uint32_t*>(f));
}

// The hex word: digits read as hexadecimal with or without "0x".
bool hex_set(void* f, const evalue_def_t&, const char* t) {
  std::vector<std::string> words = split_words(t);
  if (words.size() != 1) return false;
  const char* s = words[0].c_str();
  // With the prefix gone, "ff" and "0xff" both give 255. A bare "0x" leaves nothing and fails on
  // the next line.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
  // Eight hex digits fill the 32 bits of the field, so a longer text is refused even if its extra
  // digits are zeros.
  if (!*s || std::strlen(s) > 8) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 16);
  if (*end) return false;
  *static_cast<uint32_t*>(f) = static_cast<uint32_t>(v);
  return true;
}
void hex_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  // Eight padded digits plus the prefix is a form hex_set accepts: 255 prints as 0x000000ff and
  // reads back as 255.
  std::snprintf(out, size, "0x%08x", *static_cast<const uint32_t*>(f));
}

bool real_set(void* f, const evalue_def_t&, const char* t) {
  double v;
  if (!parse_double(t, v)) return false;
  *static_cast<float*>(f) = static_cast<float>(v);
  return true;
}
void real_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  std::snprintf(out, size, "%g", *static_cast<const float*>(f));
}

bool real64_set(void* f, const evalue_def_t&, const char* t) {
  double v;
  if (!parse_double(t, v)) return false;
  *static_cast<double*>(f) = v;
  return true;
}
void real64_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  // Seventeen significant digits are enough to get the same double back when the text is parsed
  // again.
  std::snprintf(out, size, "%.17g", *static_cast<const double*>(f));
}

bool bool_set(void* f, const evalue_def_t&, const char* t) {
  bool v;
  if (!parse_bool(t, v)) return false;
  *static_cast<bool*>(f) = v;
  return true;
}
void bool_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  put_text(out, size, *static_cast<const bool*>(f) ? "1" : "0");
}

bool point_set(void* f, const evalue_def_t&, const char* t) {
  return parse_floats(t, static_cast<float*>(f), 3);
}
void point_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  print_floats(static_cast<const float*>(f), 3, out, size);
}
bool rect_set(void* f, const evalue_def_t&, const char* t) {
  return parse_floats(t, static_cast<float*>(f), 4);
}
void rect_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  print_floats(static_cast<const float*>(f), 4, out, size);
}

// Fixed strings refuse texts that do not fit rather than cutting them.
bool fixed_set(void* f, const evalue_def_t& d, const char* t) {
  const size_t n = std::strlen(t ? t : "");
  // The terminator needs a byte too, so a capacity of 8 takes at most 7 characters. A definition
  // with capacity 0 refuses any text.
  if (d.capacity == 0 || n >= d.capacity) return false;
  std::memcpy(f, t ? t : "", n + 1);
  return true;
}
void fixed_get(const void* f, const evalue_def_t& d, char* out, size_t size) {
  // strnlen keeps the read inside the field even if its bytes hold no terminator.
  std::string text(static_cast<const char*>(f), strnlen(static_cast<const char*>(f), d.capacity));
  put_text(out, size, text.c_str());
}

bool dstring_set(void* f, const evalue_def_t&, const char* t) {
  static_cast<dstring_t*>(f)->set(t ? t : "");
  return true;
}
void dstring_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  put_text(out, size, static_cast<const dstring_t*>(f)->text());
}

// Enumerations: a value name (case ignored) or its number.
int enum_number(const evalue_enum_t& e) {
  // The value is stored as two bytes, low byte first, so the bytes 0x34 0x12 give 0x1234, or 4660.
  // Results lie between 0 and 65535, and an entry without a value counts as 0.
  const auto* b = static_cast<const uint8_t*>(e.value);
  return b ? b[0] | (b[1] << 8) : 0;
}
bool enum_set(void* f, const evalue_def_t& d, const char* t) {
  std::vector<std::string> words = split_words(t);
  if (words.size() != 1) return false;
  // The list comes from a function and ends at the first entry with a null name. A definition
  // without a list still takes numbers.
  const evalue_enum_t* list = d.values ? d.values() : nullptr;
  for (const evalue_enum_t* e = list; e && e->name; ++e)
    if (strcasecmp(e->name, words[0].c_str()) == 0) {
      *static_cast<int32_t*>(f) = enum_number(*e);
      return true;
    }
  // Names are tried first. A number is stored as it is, without a check that the list contains it.
  long long v;
  if (!parse_long(words[0].c_str(), v) || v < INT32_MIN || v > INT32_MAX) return false;
  *static_cast<int32_t*>(f) = static_cast<int32_t>(v);
  return true;
}
void enum_get(const void* f, const evalue_def_t& d, char* out, size_t size) {
  const int32_t v = *static_cast<const int32_t*>(f);
  const evalue_enum_t* list = d.values ? d.values() : nullptr;
  // If several names share one number, the first in the list is printed. A number with no name
  // falls through to plain digits, which enum_set accepts.
  for (const evalue_enum_t* e = list; e && e->name; ++e)
    if (enum_number(*e) == v) return put_text(out, size, e->name);
  std::snprintf(out, size, "%d", v);
}

// --- arrays
// ------------------------------------------------------------------------------------------
template <typename T>
bool array_fill(evalue_array_t<T>& a, const std::vector<T>& values) {
  // The new block is complete before the old one is freed, so a failed allocation leaves the array
  // as it was. An empty list gives a null block with count 0.
  T* block = nullptr;
  if (!values.empty()) {
    block = static_cast<T*>(mem_sys_alloc(sizeof(T) * values.size()));
    if (!block) return false;
    for (size_t i = 0; i < values.size(); ++i) block[i] = values[i];
  }
  // For a string array this overload frees the old texts as well. The pointers copied into the
  // block then belong to the array.
  evalue_array_free(a);
  a.data = block;
  a.count = a.capacity = static_cast<uint32_t>(values.size());
  return true;
}

// The copy comes from mem_sys_alloc because string elements are released with mem_sys_free.
// Returns null when there is no memory.
char* copy_text(const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(mem_sys_alloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

bool strings_words(void* f, const evalue_def_t&, const char* const* w, int n) {
  std::vector<char*> values;
  for (int i = 0; i < n; ++i) {
    char* copy = copy_text(w[i]);
    if (!copy) {
      // Nothing has been stored in the field yet, so the copies made so far still belong to this
      // function and have to be freed here.
      for (char* c : values) mem_sys_free(c);
      return false;
    }
    values.push_back(copy);
  }
  // On success the array owns the copies. On failure it took none of them, so they are freed here.
  if (!array_fill(*static_cast<evalue_array_t<char*>*>(f), values)) {
    for (char* c : values) mem_sys_free(c);
    return false;
  }
  return true;
}

bool bools_words(void* f, const evalue_def_t&, const char* const* w, int n) {
  // Words are parsed into bytes before anything is allocated, so one bad word ends the call with
  // the old array intact.
  std::vector<uint8_t> parsed;
  for (int i = 0; i < n; ++i) {
    bool v;
    if (!parse_bool(w[i], v)) return false;
    parsed.push_back(v);
  }
  auto& a = *static_cast<evalue_array_t<bool>*>(f);
  bool* block = nullptr;
  if (!parsed.empty()) {
    block = static_cast<bool*>(mem_sys_alloc(sizeof(bool) * parsed.size()));
    if (!block) return false;
    for (size_t i = 0; i < parsed.size(); ++i) block[i] = parsed[i] != 0;
  }
  // Freed only after the new block is filled, the same order as in array_fill.
  evalue_array_free(a);
  a.data = block;
  a.count = a.capacity = static_cast<uint32_t>(parsed.size());
  return true;
}

// One word that is negative, too large or no number refuses the whole list, since array_fill runs
// only after the loop.
bool unsigneds_words(void* f, const evalue_def_t&, const char* const* w, int n) {
  std::vector<uint32_t> values;
  for (int i = 0; i < n; ++i) {
    long long v;
    if (!parse_long(w[i], v) || v < 0 || v > UINT32_MAX) return false;
    values.push_back(static_cast<uint32_t>(v));
  }
  return array_fill(*static_cast<evalue_array_t<uint32_t>*>(f), values);
}

// Adapts a word-list setter to plain text, so both ways of setting an array share one parser. The
// pointers refer to the local words, so Words has to copy what it keeps. Empty text gives no words
// and empties the array.
template <bool (*Words)(void*, const evalue_def_t&, const char* const*, int)>
bool array_set(void* f, const evalue_def_t& d, const char* t) {
  std::vector<std::string> words = split_words(t);
  std::vector<const char*> pointers;
  for (const std::string& w : words) pointers.push_back(w.c_str());
  return Words(f, d, pointers.data(), static_cast<int>(pointers.size()));
}

// Each element is quoted so that blanks inside it do not split it when the text is read again. A
// null element prints as an empty string.
void strings_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  const auto& a = *static_cast<const evalue_array_t<char*>*>(f);
  std::string text;
  for (uint32_t i = 0; i < a.count; ++i)
    text += (i ? " " : "") + host::cmd_quote(a.data[i] ? a.data[i] : "");
  put_text(out, size, text.c_str());
}
void bools_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  const auto& a = *static_cast<const evalue_array_t<bool>*>(f);
  std::string text;
  for (uint32_t i = 0; i < a.count; ++i)
    text += std::string(i ? " " : "") + (a.data[i] ? "1" : "0");
  put_text(out, size, text.c_str());
}
void unsigneds_get(const void* f, const evalue_def_t&, char* out, size_t size) {
  const auto& a = *static_cast<const evalue_array_t<uint32_t>*>(f);
  std::string text;
  for (uint32_t i = 0; i < a.count; ++i) text += (i ? " " : "") + std::to_string(a.data[i]);
  put_text(out, size, text.c_str());
}

// A group has no value to store, so setting one fails and the caller logs it.
bool group_set(void*, const evalue_def_t&, const char*) { return false; }
// Prints from the definition alone and ignores the field, which evalue_get passes as null when a
// definition has none.
void group_get(const void*, const evalue_def_t& d, char* out, size_t size) {
  put_text(out, size, d.group);
}

void log_bad_value(entity_t* e, const evalue_def_t& d, const char* text) {
  host::log(host::channel::error, "<%s> property %s: \"%s\" is not a %s value",
            e->name[0] ? e->name : "entity", d.name, text ? text : "",
            d.editor ? d.editor->kind : "known");
}

}  // namespace

// The first string is the kind shown in "is not a ... value" messages. The last entry is the
// word-list setter; where it is null, evalue_set_words joins the words and uses the text setter.
const evalue_editor_t me_int = {"int", int_set, int_get, nullptr};
const evalue_editor_t me_unsigned = {"unsigned", unsigned_set, unsigned_get, nullptr};
const evalue_editor_t me_hex = {"hex", hex_set, hex_get, nullptr};
const evalue_editor_t me_real = {"real", real_set, real_get, nullptr};
const evalue_editor_t me_real64 = {"real", real64_set, real64_get, nullptr};
const evalue_editor_t me_bool = {"bool", bool_set, bool_get, nullptr};
const evalue_editor_t me_point = {"point", point_set, point_get, nullptr};
const evalue_editor_t me_rect = {"rectangle", rect_set, rect_get, nullptr};
const evalue_editor_t me_fixed_string = {"string", fixed_set, fixed_get, nullptr};
const evalue_editor_t me_dstring = {"string", dstring_set, dstring_get, nullptr};
const evalue_editor_t me_enum = {"enumeration", enum_set, enum_get, nullptr};
// The address of this object is also what kind_of() compares, so a definition counts as a string
// array only if it points here. The same goes for the two other array editors below.
const evalue_editor_t me_string_array = {"string array", array_set<strings_words>, strings_get,
                                         strings_words};
const evalue_editor_t me_bool_array = {"bool array", array_set<bools_words>, bools_get,
                                       bools_words};
const evalue_editor_t me_unsigned_array = {"unsigned array", array_set<unsigneds_words>,
                                           unsigneds_get, unsigneds_words};
const evalue_editor_t me_group = {"group", group_set, group_get, nullptr};

// Compares names without regard to case and returns the first match in the list.
const evalue_def_t* evalue_find(const evalue_def_t* root, const char* name) {
  if (!name) return nullptr;
  // Caps the walk at 4096 entries, so a list linked into a ring ends as "not found" instead of
  // looping forever.
  int guard = 0;
  for (const evalue_def_t* d = root; d && guard < 4096; d = d->next, ++guard)
    if (d->name && strcasecmp(d->name, name) == 0) return d;
  return nullptr;
}

// The text setters meet here: evalue_set arrives with the definition it found, evalue_set_words
// with its joined words. Null text is taken as empty.
bool evalue_set_def(entity_t* entity, const evalue_def_t& def, const char* text) {
  if (!entity || !def.editor || !def.field) {
    if (entity)
      host::log(host::channel::error, "<%s> property %s holds no value", entity->name, def.name);
    return false;
  }
  if (!def.editor->set(def.field(entity), def, text ? text : "")) {
    log_bad_value(entity, def, text);
    return false;
  }
  // The bit is or-ed in, which keeps other bits of the word, and only after the editor accepted
  // the text.
  if (def.change) *def.change(entity) |= evalue_changed;
  return true;
}

// An array editor gets the words as they are, so a word with blanks inside stays one element.
// Joining them first would lose that boundary.
bool evalue_set_words(entity_t* entity, const evalue_def_t& def, const char* const* words,
                      int count) {
  if (entity && def.editor && def.field && def.editor->set_words) {
    if (!def.editor->set_words(def.field(entity), def, words, count)) {
      log_bad_value(entity, def, count > 0 ? words[0] : "");
      return false;
    }
    if (def.change) *def.change(entity) |= evalue_changed;
    return true;
  }
  // Other editors take one text, so the words 1, 2 and 3 of a point become "1 2 3". Blanks inside
  // a quoted word survive, while blanks between words shrink to one. A null entity also comes this
  // way and is refused in evalue_set_def.
  std::string joined;
  for (int i = 0; i < count; ++i) joined += (i ? " " : "") + std::string(words[i]);
  return evalue_set_def(entity, def, joined.c_str());
}

// An unknown or null name is logged and returns false; a null entity returns false without a log
// line.
bool evalue_set(entity_t* entity, const char* name, const char* text) {
  if (!entity) return false;
  const evalue_def_t* def = evalue_find(entity->get_evalue_root(), name);
  if (!def) {
    host::log(host::channel::error, "<%s> has no property %s", entity->name,
              name ? name : "(null)");
    return false;
  }
  return evalue_set_def(entity, *def, text);
}

bool evalue_get(entity_t* entity, const char* name, char* out, size_t size) {
  if (!entity || !out || size == 0) return false;
  // Clears the buffer first, so the caller has a valid empty string even when the property is not
  // found.
  out[0] = '\0';
  const evalue_def_t* def = evalue_find(entity->get_evalue_root(), name);
  if (!def || !def->editor) return false;
  // A definition without a field still prints through its editor; for a group that gives the group
  // text.
  if (!def->field) {
    def->editor->get(nullptr, *def, out, size);
    return true;
  }
  def->editor->get(def->field(entity), *def, out, size);
  return true;
}

// Both entities must share the same table, compared by pointer, because each field accessor is
// used on both of them.
bool evalue_copy(entity_t* dst, entity_t* src) {
  if (!dst || !src || dst->get_evalue_root() != src->get_evalue_root()) return false;
  std::vector<char> buffer(65536);
  // Each value travels as text from the source's get to the target's set. The editor is called
  // directly, so no change bits are raised. A refused value stops the copy, and properties handled
  // before it stay copied.
  for (const evalue_def_t* d = src->get_evalue_root(); d; d = d->next) {
    if (!d->field || !d->editor) continue;
    d->editor->get(d->field(src), *d, buffer.data(), buffer.size());
    if (!d->editor->set(d->field(dst), *d, buffer.data())) return false;
  }
  return true;
}

// Despite its name this works for any editor, since it goes through evalue_set.
bool me_dstring_set(entity_t* entity, const char* name, const char* text) {
  return evalue_set(entity, name, text);
}

namespace {

// Makes room for one more element, doubling the block.
template <typename T>
bool array_reserve_one(evalue_array_t<T>& a) {
  if (a.count < a.capacity) return true;
  // The first growth gives 8 elements, then 16, 32 and so on, so repeated inserts seldom
  // reallocate.
  const uint32_t wanted = a.capacity < 8 ? 8 : a.capacity * 2;
  // Doubling a capacity of 2^31 wraps to 0 in 32 bits. The comparison catches that and refuses to
  // grow.
  if (wanted <= a.capacity) return false;
  auto* block = static_cast<T*>(mem_sys_realloc(a.data, sizeof(T) * wanted));
  if (!block) return false;
  // Stored only after the null check, so a failed reallocation does not overwrite the array's
  // pointer.
  a.data = block;
  a.capacity = wanted;
  return true;
}

template <typename T>
bool array_insert_at(evalue_array_t<T>& a, uint32_t index, T value) {
  if (!array_reserve_one(a)) return false;
  // An index past the end appends instead of failing.
  if (index > a.count) index = a.count;
  // The ranges overlap, hence memmove. With 3 elements and index 1, elements 1 and 2 move to 2 and
  // 3, leaving slot 1 for the value.
  std::memmove(a.data + index + 1, a.data + index, sizeof(T) * (a.count - index));
  a.data[index] = value;
  ++a.count;
  return true;
}

// index must be below count: with index equal to count the unsigned length would wrap. With 4
// elements and index 1, two elements move down. The capacity stays as it was, and a string element
// must be freed before the call.
template <typename T>
void array_erase_at(evalue_array_t<T>& a, uint32_t index) {
  std::memmove(a.data + index, a.data + index + 1, sizeof(T) * (a.count - index - 1));
  --a.count;
}

enum class array_kind { none, strings, bools, unsigneds };

// Returns none when there is no field accessor, so the array cases of the callers can use their
// field pointer without a null check of their own.
array_kind kind_of(const evalue_def_t& def) {
  if (!def.field) return array_kind::none;
  if (def.editor == &me_string_array) return array_kind::strings;
  if (def.editor == &me_bool_array) return array_kind::bools;
  if (def.editor == &me_unsigned_array) return array_kind::unsigneds;
  return array_kind::none;
}

void log_array(entity_t* e, const evalue_def_t& def, const char* what, uint32_t index) {
  host::log(host::channel::error, "<%s> property %s: %s (element %u)",
            e && e->name[0] ? e->name : "entity", def.name ? def.name : "?", what, index);
}

void raise_change(entity_t* e, const evalue_def_t& def) {
  if (def.change) *def.change(e) |= evalue_changed;
}

}  // namespace

// Adds an empty string, false or 0, to be given its real value by evalue_array_set. An index past
// the end appends.
bool evalue_array_insert(entity_t* e, const evalue_def_t& def, uint32_t index) {
  if (!e) return false;
  void* field = def.field ? def.field(e) : nullptr;
  bool ok = false;
  switch (kind_of(def)) {
    case array_kind::strings: {
      // An empty string is allocated too, because the array frees its elements one by one.
      char* empty = copy_text("");
      ok = empty && array_insert_at(*static_cast<evalue_array_t<char*>*>(field), index, empty);
      // The array did not take the string, so it is still this function's to release.
      if (!ok) mem_sys_free(empty);
      break;
    }
    case array_kind::bools:
      ok = array_insert_at(*static_cast<evalue_array_t<bool>*>(field), index, false);
      break;
    case array_kind::unsigneds:
      ok = array_insert_at(*static_cast<evalue_array_t<uint32_t>*>(field), index, 0u);
      break;
    case array_kind::none:
      log_array(e, def, "is no array", index);
      // Returns at once, since the message after the switch speaks of memory and would not fit
      // here.
      return false;
  }
  if (!ok) {
    log_array(e, def, "no memory for one more element", index);
    return false;
  }
  raise_change(e, def);
  return true;
}

namespace {
template <typename T>
bool erase_element(entity_t* e, const evalue_def_t& def, void* field, uint32_t index) {
  auto& a = *static_cast<evalue_array_t<T>*>(field);
  // This check keeps the length in array_erase_at from wrapping. The false result makes
  // evalue_array_remove log "no such element".
  if (index >= a.count) return false;
  // Strings are owned by the array, so the text is freed before the move overwrites its pointer.
  // The other types hold plain values.
  if constexpr (std::is_same_v<T, char*>) mem_sys_free(a.data[index]);
  array_erase_at(a, index);
  raise_change(e, def);
  return true;
}
}  // namespace

bool evalue_array_remove(entity_t* e, const evalue_def_t& def, uint32_t index) {
  if (!e) return false;
  void* field = def.field ? def.field(e) : nullptr;
  bool done = false;
  switch (kind_of(def)) {
    case array_kind::strings:
      done = erase_element<char*>(e, def, field, index);
      break;
    case array_kind::bools:
      done = erase_element<bool>(e, def, field, index);
      break;
    case array_kind::unsigneds:
      done = erase_element<uint32_t>(e, def, field, index);
      break;
    case array_kind::none:
      log_array(e, def, "is no array", index);
      return false;
  }
  if (!done) log_array(e, def, "no such element", index);
  return done;
}

// Takes an index that already exists and does not grow the array. An index out of range breaks out
// of the switch to the shared message at the end.
bool evalue_array_set(entity_t* e, const evalue_def_t& def, uint32_t index, const char* text) {
  if (!e) return false;
  void* field = def.field ? def.field(e) : nullptr;
  if (!text) text = "";
  switch (kind_of(def)) {
    case array_kind::strings: {
      auto& a = *static_cast<evalue_array_t<char*>*>(field);
      if (index >= a.count) break;
      // The copy is made before the old text is freed, so a failed allocation keeps the old
      // element, and text may even point at that element.
      char* copy = copy_text(text);
      if (!copy) {
        log_array(e, def, "no memory for the text", index);
        return false;
      }
      mem_sys_free(a.data[index]);
      a.data[index] = copy;
      raise_change(e, def);
      return true;
    }
    case array_kind::bools: {
      auto& a = *static_cast<evalue_array_t<bool>*>(field);
      if (index >= a.count) break;
      // Parsed into a local first, so a refused word leaves the element and the change bit alone.
      bool v;
      if (!parse_bool(text, v)) {
        log_bad_value(e, def, text);
        return false;
      }
      a.data[index] = v;
      raise_change(e, def);
      return true;
    }
    case array_kind::unsigneds: {
      auto& a = *static_cast<evalue_array_t<uint32_t>*>(field);
      if (index >= a.count) break;
      long long v;
      // The same limits as in unsigneds_words, so an element set alone takes the same numbers as
      // one set in a list.
      if (!parse_long(text, v) || v < 0 || v > UINT32_MAX) {
        log_bad_value(e, def, text);
        return false;
      }
      a.data[index] = static_cast<uint32_t>(v);
      raise_change(e, def);
      return true;
    }
    case array_kind::none:
      log_array(e, def, "is no array", index);
      return false;
  }
  log_array(e, def, "no such element", index);
  return false;
}

// Frees the texts first, because their pointers live in the block released after them. Clearing
// the fields leaves an empty array that can be filled again.
void evalue_array_free(evalue_array_t<char*>& a) {
  for (uint32_t i = 0; i < a.count; ++i) mem_sys_free(a.data[i]);
  mem_sys_free(a.data);
  a.data = nullptr;
  a.count = a.capacity = 0;
}
// The elements are plain values, so releasing the block is enough.
void evalue_array_free(evalue_array_t<bool>& a) {
  mem_sys_free(a.data);
  a.data = nullptr;
  a.count = a.capacity = 0;
}
void evalue_array_free(evalue_array_t<uint32_t>& a) {
  mem_sys_free(a.data);
  a.data = nullptr;
  a.count = a.capacity = 0;
}
