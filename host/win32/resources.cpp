// The resource file of an instance's dialog templates: a text form that the resource compiler
// writes and the dialogs read. One template is
//   dialog <id> <style> "<caption>"
//   control <id> "<class>" <style> <x> <y> <cx> <cy> "<text>"
//   end
// after a first line "vkres 1"; texts are quoted with \" \\ and \n escapes.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/win32/quoted.h"
#include "host/win32/win32.h"

namespace win32 {
namespace {

// Reads the words of one line: numbers and names as they stand, quoted texts unescaped.
class line_reader {
 public:
  // Keeps a reference to the line, so the string must outlive the reader; read_resources makes a
  // new reader for each line.
  explicit line_reader(const std::string& line) : s_(line) {}

  // Fails at the end of the line or on an opening quote, so a quoted text is never taken for a
  // word. A quote further inside a word does not end it.
  bool word(std::string& out) {
    skip();
    if (at_ >= s_.size() || s_[at_] == '"') return false;
    const size_t start = at_;
    while (at_ < s_.size() && s_[at_] != ' ' && s_[at_] != '\t') ++at_;
    out = s_.substr(start, at_ - start);
    return true;
  }

  // Base 0 takes decimal, 0x hex and leading-zero octal: "0x10" gives 16, "010" gives 8. The whole
  // word must be used up, so "12a" fails. Too large a number is clamped by strtoll and left to the
  // caller's range check.
  bool number(long long& out) {
    std::string w;
    if (!word(w)) return false;
    char* end = nullptr;
    out = std::strtoll(w.c_str(), &end, 0);
    return end && *end == '\0' && !w.empty();
  }

  bool quoted(std::string& out) {
    skip();
    return read_quoted(s_, at_, out);
  }

  bool done() {
    skip();
    return at_ >= s_.size();
  }

 private:
  void skip() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  const std::string& s_;
  size_t at_ = 0;
};

// One range covers both signed coordinates and unsigned 32-bit styles: WS_POPUP, 0x80000000, is
// 2147483648 and would not fit an int.
bool fits_int(long long v) { return v >= -2147483648LL && v <= 4294967295LL; }

}  // namespace

// Escaping the newline keeps each record on one line, which read_resources relies on as it splits
// the text by lines.
void put_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (const char c : text) {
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

// On success `at` stands just past the closing quote, ready for the next field. Without a closing
// quote it fails, and `out` may hold part of the text.
bool read_quoted(const std::string& line, size_t& at, std::string& out) {
  if (at >= line.size() || line[at] != '"') return false;
  out.clear();
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      return true;
    }
    if (c == '\\') {
      if (++at >= line.size()) return false;
      // Only n is special; another escaped character stands for itself, which covers \" and \\.
      c = line[at] == 'n' ? '\n' : line[at];
    }
    out += c;
  }
  return false;
}

std::string write_resources(const std::vector<dialog_template>& dialogs) {
  std::string out = "vkres 1\n";
  // The longest use is a control's style and four numbers: 11 + 4 * 12 + 1 = 60 characters and the
  // NUL. Texts of unknown length bypass this buffer.
  char number[64];
  for (const dialog_template& d : dialogs) {
    std::snprintf(number, sizeof number, "dialog %d 0x%08x ", d.id, d.style);
    out += number;
    put_quoted(out, d.caption);
    out += '\n';
    for (const control_template& c : d.controls) {
      std::snprintf(number, sizeof number, "control %d ", c.id);
      out += number;
      put_quoted(out, c.class_name);
      std::snprintf(number, sizeof number, " 0x%08x %d %d %d %d ", c.style, c.x, c.y, c.cx, c.cy);
      out += number;
      put_quoted(out, c.text);
      out += '\n';
    }
    out += "end\n";
  }
  return out;
}

// Appends to `out` without clearing it; `error` is set only on failure.
bool read_resources(const std::string& text, std::vector<dialog_template>& out,
                    std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // While true, out.back() is the template still being filled, the one `fail` removes.
  bool open = false;
  // A template cut short by a fault is dropped; the whole ones before it stay.
  auto fail = [&](const char* what) {
    error = "line " + std::to_string(number) + ": " + what;
    if (open) out.pop_back();
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    line_reader r(line);
    std::string kind;
    if (number == 1) {
      long long version = 0;
      if (!r.word(kind) || kind != "vkres" || !r.number(version) || version != 1 || !r.done())
        return fail("not a resource file of version 1");
      continue;
    }
    // Blank lines are skipped but still counted, so errors name the right line.
    if (r.done()) continue;
    if (!r.word(kind)) return fail("a line must begin with dialog, control or end");
    if (kind == "dialog") {
      if (open) return fail("dialog inside a dialog");
      long long id = 0, style = 0;
      dialog_template d;
      // The checks run left to right, consuming the fields in file order. `d` joins `out` only
      // once the whole line has passed.
      if (!r.number(id) || !r.number(style) || !r.quoted(d.caption) || !r.done() || id < 0 ||
          id > 0xFFFF || !fits_int(style))
        return fail("a dialog line is: dialog <id> <style> \"<caption>\"");
      d.id = static_cast<int>(id);
      d.style = static_cast<DWORD>(style);
      out.push_back(std::move(d));
      open = true;
    } else if (kind == "control") {
      if (!open) return fail("control outside a dialog");
      control_template c;
      // In order: id, style, x, y, cx, cy.
      long long v[6] = {};
      if (!r.number(v[0]) || !r.quoted(c.class_name) || !r.number(v[1]) || !r.number(v[2]) ||
          !r.number(v[3]) || !r.number(v[4]) || !r.number(v[5]) || !r.quoted(c.text) || !r.done())
        return fail(
            "a control line is: control <id> \"<class>\" <style> <x> <y> <cx> <cy> "
            "\"<text>\"");
      for (const long long n : v)
        if (!fits_int(n)) return fail("a number out of range");
      c.id = static_cast<int>(v[0]);
      c.style = static_cast<DWORD>(v[1]);
      c.x = static_cast<int>(v[2]);
      c.y = static_cast<int>(v[3]);
      c.cx = static_cast<int>(v[4]);
      c.cy = static_cast<int>(v[5]);
      out.back().controls.push_back(std::move(c));
    } else if (kind == "end") {
      if (!open || !r.done()) return fail("end without a dialog");
      open = false;
    } else {
      return fail("a line must begin with dialog, control or end");
    }
  }
  // Only a wholly empty text gets here with 0; a lone newline already fails the first-line check.
  if (number == 0) return fail("empty resource file");
  if (open) return fail("the last dialog has no end");
  return true;
}

}  // namespace win32
