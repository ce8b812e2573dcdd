// Definition pools: parser, lookups and writer of the text form described in engine/def.h.
#include "engine/def.h"

#include <strings.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/host.h"

// Keeps definitions as a tree of named objects, each with text values and child objects, and turns
// that tree from and into text. def_pool_t::parse runs parser_t over a buffer and takes over the
// finished root objects only when the whole text was read; write_to renders objects through
// put_object. In between, callers look things up by name and occurrence index, without regard to
// case, and numbers are converted from the stored text at the call. A pool owns its root objects
// and an object owns its children, so clearing or deleting one frees everything below it.
struct def_obj_t::impl_t {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
  // Positions of the values by key folded to lower case, in file order: a lookup costs the same
  // however many keys the object holds (definition files number their keys by the thousand).
  std::unordered_map<std::string, std::vector<int>> positions;
  std::vector<def_obj_t*> children;
};

struct def_pool_t::impl_t {
  std::vector<def_obj_t*> objects;
};

namespace {

// Longest bare name the parser takes: 255 characters pass, 256 fail.
constexpr size_t max_name = 255;
// Objects that may be open at once: the 64th nested '{' is accepted, the 65th fails. This also
// bounds the recursion of put_object and of the destructors for parsed trees.
constexpr int max_depth = 64;

bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The index-th element whose name matches (-1 and 0 both the first).
template <typename list_t, typename name_of_t>
int nth(const list_t& list, const char* name, int index, name_of_t name_of) {
  if (!name) return -1;
  if (index < 0) index = 0;
  // The index drops only on a matching name, because && skips the decrement otherwise. With index
  // 1 the first match compares 1 with 0 and leaves 0, so the second match is returned.
  for (size_t i = 0; i < list.size(); ++i)
    if (same(name_of(list[i]), name) && index-- == 0) return static_cast<int>(i);
  return -1;
}

std::string folded(const char* key) {
  std::string out(key);
  // The cast matters: std::tolower is undefined for negative values, which a plain char may hold
  // for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Answers a position in values, not in the key's own list. For keys A, b, a in that order the
// folded key "a" maps to {0, 2}, so index 1 gives 2 and index 2 gives -1.
int find_value(const def_obj_t::impl_t& o, const char* key, int index) {
  if (!key) return -1;
  const auto found = o.positions.find(folded(key));
  if (found == o.positions.end()) return -1;
  const size_t n = static_cast<size_t>(index < 0 ? 0 : index);
  return n < found->second.size() ? found->second[n] : -1;
}

def_obj_t* find_object(const std::vector<def_obj_t*>& list, const char* name, int index) {
  int i =
      nth(list, name, index, [](def_obj_t* o) -> const std::string& { return o->impl()->name; });
  return i < 0 ? nullptr : list[i];
}

// Reads up to n floats separated by blanks or commas; answers how many were read.
int read_numbers(const char* text, float* out, int n) {
  // Stops at the first piece of text that is no number, keeping what came before: "1, 2 x" with n
  // = 3 stores two floats and answers 2. Callers must compare the answer with n.
  int got = 0;
  const char* p = text;
  while (got < n) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (!*p) break;
    char* end = nullptr;
    float v = std::strtof(p, &end);
    if (end == p) break;
    out[got++] = v;
    p = end;
  }
  return got;
}

// --- parser
// ---------------------------------------------------------------------------------------

class parser_t {
 public:
  parser_t(const char* text, size_t size, const char* file)
      : p_(text), end_(text + size), file_(file) {}

  // Fills objects; answers false after logging the first fault.
  bool run(std::vector<def_obj_t*>& objects) {
    // Objects still open, innermost last. The stack does not own them: each one is attached to its
    // parent or to objects before its contents are read, so after a fault the caller frees
    // everything through the roots.
    std::vector<def_obj_t*> stack;
    std::vector<int> opened;  // line of each open object's '{'
    for (;;) {
      if (!skip_blank_lines()) break;
      char c = *p_;
      if (c == '}') {
        ++p_;
        if (stack.empty()) return fail("'}' without an open object");
        stack.pop_back();
        opened.pop_back();
        continue;
      }
      std::string name;
      if (!read_name(name)) return false;
      // Line ends and comment lines may stand between a name and its '{' or '=', so an opening
      // brace on the next line is accepted.
      if (!skip_blank_lines()) return fail("unexpected end after \"" + name + "\"");
      c = *p_;
      if (c == '{') {
        ++p_;
        if (static_cast<int>(stack.size()) >= max_depth) return fail("objects nested too deeply");
        auto* obj = new def_obj_t(name.c_str());
        if (stack.empty())
          objects.push_back(obj);
        else
          stack.back()->add_object(obj);
        stack.push_back(obj);
        opened.push_back(line_);
      } else if (c == '=') {
        ++p_;
        if (stack.empty()) return fail("value \"" + name + "\" outside an object");
        std::string value;
        if (!read_value(value)) return false;
        stack.back()->add_value(name.c_str(), value.c_str());
      } else {
        return fail("expected '{' or '=' after \"" + name + "\"");
      }
    }
    if (!stack.empty()) {
      line_ = opened.back();
      return fail("missing '}' for \"" + std::string(stack.back()->get_name()) + "\"");
    }
    return true;
  }

 private:
  // Skips blanks, line ends and comment lines; false at the end of the text.
  bool skip_blank_lines() {
    while (p_ < end_) {
      char c = *p_;
      // Lines are counted here, which is why the comment branch and read_value stop in front of
      // the line end instead of consuming it.
      if (c == '\n') {
        ++line_;
        ++p_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++p_;
      } else if (c == '#') {
        while (p_ < end_ && *p_ != '\n') ++p_;
      } else {
        return true;
      }
    }
    return false;
  }

  bool read_name(std::string& out) {
    if (*p_ == '"') return read_quoted(out);
    const char* start = p_;
    while (p_ < end_) {
      char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=' || c == '{' || c == '}' ||
          c == '"')
        break;
      if (c == '\0') return fail("zero byte in the text");
      ++p_;
    }
    out.assign(start, p_);
    if (out.size() > max_name) return fail("name longer than 255 characters");
    return true;
  }

  // A bare value runs to the end of its line, so '#' and '}' have no meaning in it: x = 1 # two
  // stores "1 # two". A closing brace on the same line works only after a quoted value, where
  // reading resumes right behind the quote.
  bool read_value(std::string& out) {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
    if (p_ < end_ && *p_ == '"') return read_quoted(out);
    const char* start = p_;
    while (p_ < end_ && *p_ != '\n') {
      if (*p_ == '\0') return fail("zero byte in the text");
      ++p_;
    }
    // Trailing blanks are cut, and so is the carriage return left by files with two-character line
    // ends. Nothing after '=' gives an empty value, not a fault.
    const char* stop = p_;
    while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r')) --stop;
    out.assign(start, stop);
    return true;
  }

  bool read_quoted(std::string& out) {
    int start_line = line_;
    ++p_;  // opening quote
    while (p_ < end_) {
      char c = *p_++;
      if (c == '"') return true;
      if (c == '\0') return fail("zero byte in the text");
      if (c == '\n') {
        line_ = start_line;
        return fail("quoted text not closed on its line");
      }
      if (c == '\\' && p_ < end_) {
        char e = *p_;
        if (e == '"' || e == '\\') {
          out += e;
          ++p_;
          continue;
        }
        if (e == 'n') {
          out += '\n';
          ++p_;
          continue;
        }
      }
      out += c;
    }
    line_ = start_line;
    return fail("quoted text not closed");
  }

  // Always answers false, so that a reader can log and give up in one return statement. The
  // callers pass that false upwards without logging again.
  bool fail(const std::string& why) {
    host::log(host::channel::error, "<def> %s:%d: %s", file_ ? file_ : "(text)", line_,
              why.c_str());
    return false;
  }

  const char* p_;
  const char* end_;
  const char* file_;
  int line_ = 1;
};

// --- writer
// ---------------------------------------------------------------------------------------

bool needs_quotes(const std::string& s, bool is_name) {
  if (s.empty()) return true;
  if (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t') return true;
  if (s.front() == '"' || (is_name && s.front() == '#')) return true;
  for (char c : s) {
    if (c == '"' || c == '\\' || c == '\n' || c == '\r') return true;
    if (is_name && (c == ' ' || c == '\t' || c == '=' || c == '{' || c == '}')) return true;
  }
  return false;
}

// The escapes written are those that read_quoted undoes. A carriage return goes out unchanged
// inside the quotes, where the reader keeps it.
void put_text(std::string& out, const std::string& s, bool is_name) {
  if (!needs_quotes(s, is_name)) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
}

void put_object(std::string& out, const def_obj_t* obj, int depth) {
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  out += indent;
  put_text(out, obj->impl()->name, true);
  out += " {\n";
  // Values are written before child objects, whatever their order in the source text. Within each
  // of the two groups the order is kept, so occurrence indexes still find the same entries after a
  // round trip.
  for (const auto& [key, value] : obj->impl()->values) {
    out += indent + "  ";
    put_text(out, key, true);
    out += " = ";
    put_text(out, value, false);
    out += '\n';
  }
  for (const def_obj_t* child : obj->impl()->children) put_object(out, child, depth + 1);
  out += indent + "}\n";
}

}  // namespace

// --- def_obj_t
// ------------------------------------------------------------------------------------

def_obj_t::def_obj_t(const char* name) : impl_(new impl_t) { impl_->name = name ? name : ""; }

def_obj_t::~def_obj_t() {
  clear();
  delete impl_;
}

const char* def_obj_t::get_name() const { return impl_->name.c_str(); }

// Null means that the key or that occurrence is absent, while an empty value gives "". The pointer
// leads into the stored string: do not keep it across a change to this object's values.
const char* def_obj_t::get_dvalue(const char* key, int index) const {
  int i = find_value(*impl_, key, index);
  return i < 0 ? nullptr : impl_->values[i].second.c_str();
}

const char* def_obj_t::get_value(const char* key, int index) const {
  const char* v = get_dvalue(key, index);
  return v ? v : "";
}

int def_obj_t::get_int(const char* key, int index) const {
  const char* v = get_dvalue(key, index);
  if (!v) return 0;
  // Base 0 lets the text choose its radix: "0x10" gives 16, "010" gives 8, and text without a
  // leading number gives 0.
  return static_cast<int>(std::strtol(v, nullptr, 0));
}

float def_obj_t::get_real(const char* key, int index) const {
  const char* v = get_dvalue(key, index);
  return v ? std::strtof(v, nullptr) : 0.0f;
}

bool def_obj_t::get_point(const char* key, vec_t& out, int index) const {
  const char* v = get_dvalue(key, index);
  // Numbers go to a local array first, so out stays untouched when fewer than three can be read.
  // get_rect does the same with four.
  float f[3];
  if (!v || read_numbers(v, f, 3) < 3) return false;
  out = {f[0], f[1], f[2]};
  return true;
}

bool def_obj_t::get_rect(const char* key, float out[4], int index) const {
  const char* v = get_dvalue(key, index);
  float f[4];
  if (!v || read_numbers(v, f, 4) < 4) return false;
  for (int i = 0; i < 4; ++i) out[i] = f[i];
  return true;
}

// Replaces in place when the occurrence exists and otherwise appends. An index past the last one
// is not kept: index 5 on a key with two values creates the third.
void def_obj_t::set_value(const char* key, const char* text, int index) {
  if (!key) return;
  int i = find_value(*impl_, key, index);
  if (i >= 0)
    impl_->values[i].second = text ? text : "";
  else
    add_value(key, text);
}

void def_obj_t::set_int(const char* key, int value, int index) {
  set_value(key, std::to_string(value).c_str(), index);
}

void def_obj_t::add_value(const char* key, const char* text) {
  if (!key) return;
  // The position is taken before values grows, so the current size is the index of the new entry.
  // Both containers must change together, or find_value would answer wrong positions.
  impl_->positions[folded(key)].push_back(static_cast<int>(impl_->values.size()));
  impl_->values.emplace_back(key, text ? text : "");
}

void def_obj_t::clear() {
  impl_->values.clear();
  impl_->positions.clear();
  for (def_obj_t* child : impl_->children) delete child;
  impl_->children.clear();
}

int def_obj_t::value_count() const { return static_cast<int>(impl_->values.size()); }
// Here i counts over all values in order, unlike the index of the lookups, which counts
// occurrences of one key.
const char* def_obj_t::key_at(int i) const {
  return i >= 0 && i < value_count() ? impl_->values[i].first.c_str() : nullptr;
}
const char* def_obj_t::value_at(int i) const {
  return i >= 0 && i < value_count() ? impl_->values[i].second.c_str() : nullptr;
}

def_obj_t* def_obj_t::find(const char* name, int index) const {
  return find_object(impl_->children, name, index);
}
int def_obj_t::object_count() const { return static_cast<int>(impl_->children.size()); }
def_obj_t* def_obj_t::object_at(int i) const {
  return i >= 0 && i < object_count() ? impl_->children[i] : nullptr;
}

// Takes ownership: clear deletes the child. An object must therefore sit in one list only, be it
// of an object or of a pool.
def_obj_t* def_obj_t::add_object(def_obj_t* child) {
  if (!child || child == this) return nullptr;
  impl_->children.push_back(child);
  return child;
}

// --- def_pool_t
// -----------------------------------------------------------------------------------

def_pool_t::def_pool_t(const char* name) : name_(strdup(name ? name : "")), impl_(new impl_t) {}

def_pool_t::~def_pool_t() {
  clear();
  delete impl_;
  std::free(name_);
}

const char* def_pool_t::get_name() const { return name_ ? name_ : ""; }

def_obj_t* def_pool_t::find(const char* name, int index) const {
  return find_object(impl_->objects, name, index);
}
int def_pool_t::object_count() const { return static_cast<int>(impl_->objects.size()); }
def_obj_t* def_pool_t::object_at(int i) const {
  return i >= 0 && i < object_count() ? impl_->objects[i] : nullptr;
}

// The new object belongs to no pool until it is passed to an add_object; until then the caller
// must free it.
def_obj_t* def_pool_t::new_object(const char* name) { return new def_obj_t(name); }

def_obj_t* def_pool_t::add_object(def_obj_t* obj) {
  if (!obj) return nullptr;
  impl_->objects.push_back(obj);
  return obj;
}

// Compares pointers among the root objects only; a nested object is not found and gives false. The
// object's whole subtree goes with it.
bool def_pool_t::delete_object(def_obj_t* obj) {
  auto& list = impl_->objects;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == obj) {
      delete obj;
      list.erase(list.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

void def_pool_t::clear() {
  for (def_obj_t* obj : impl_->objects) delete obj;
  impl_->objects.clear();
}

bool def_pool_t::parse(const char* text, size_t size, const char* file) {
  // Old objects go before the new text is read, so pointers into the pool are dead even when
  // parsing fails, and a failed parse leaves the pool empty. Null text counts as empty text and
  // succeeds.
  clear();
  if (!text) size = 0;
  std::vector<def_obj_t*> objects;
  parser_t parser(text ? text : "", size, file);
  bool ok = parser.run(objects);
  if (!ok) {
    for (def_obj_t* obj : objects) delete obj;
    return false;
  }
  impl_->objects = std::move(objects);
  return true;
}

int def_pool_t::write_to(int file, const char* name, int index) const {
  std::string out;
  int seen = 0;
  for (const def_obj_t* obj : impl_->objects) {
    if (name) {
      if (!same(obj->impl()->name, name)) continue;
      // seen counts only objects whose name matched. With index 1 and three matches it compares 0,
      // 1 and 2, and only the second is written; a negative index writes all matches, and without
      // a name the index is ignored.
      if (index >= 0 && seen++ != index) continue;
    }
    put_object(out, obj, 0);
  }
  size_t done = 0;
  // vfs_write may take less than it was offered, so the rest is sent again from done. After a
  // failure the file may already hold the first part of the text.
  while (done < out.size()) {
    int n = vfs_write(file, out.data() + done, static_cast<int>(out.size() - done));
    if (n <= 0) {
      host::log(host::channel::error, "<def> cannot write pool \"%s\" (%s)", get_name(),
                v_strerror(errno));
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}
