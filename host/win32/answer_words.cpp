// Scripted dialog answers in the words of the test kit, as gamehost reads them from a file:
//   expect(100).select(1020, 3).check(1130, true).set_text(1000, "250").press(1)
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "host/win32/quoted.h"
#include "host/win32/win32.h"

namespace win32 {
namespace {

// A cursor over one line: the readers skip leading blanks and move on past what they take. The
// line is held by reference, so it must outlive this object.
class words {
 public:
  explicit words(const std::string& line) : s_(line) {}

  void skip() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  bool done() {
    skip();
    return at_ >= s_.size();
  }
  bool eat(char c) {
    skip();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // A name may begin with a digit here. With none found, out becomes empty and only blanks have
  // been passed.
  bool name(std::string& out) {
    skip();
    const size_t start = at_;
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_'))
      ++at_;
    out = s_.substr(start, at_ - start);
    return !out.empty();
  }
  bool number(int& out) {
    skip();
    const char* begin = s_.c_str() + at_;
    // The check comes first because strtol alone would also take a plus sign. At the end of the
    // line *begin is the string's terminating NUL, which fails both tests.
    if (!(std::isdigit(static_cast<unsigned char>(*begin)) ||
          (*begin == '-' && std::isdigit(static_cast<unsigned char>(begin[1])))))
      return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(begin, &end, 10);
    // long may be wider than int, so errno alone would let 2147483648 through. The lower bound is
    // written as a subtraction to stay a long literal where long has 32 bits.
    if (errno != 0 || v < -2147483647L - 1 || v > 2147483647L) return false;
    out = static_cast<int>(v);
    at_ += static_cast<size_t>(end - begin);
    return true;
  }
  // Takes true, false or a plain number, which is kept as it is: 5 stays 5.
  bool flag(int& out) {
    std::string w;
    const size_t start = at_;
    if (name(w) && (w == "true" || w == "false")) {
      out = w == "true" ? 1 : 0;
      return true;
    }
    // name() also swallows digits, so for "1" the cursor has to go back before number() can read
    // it.
    at_ = start;
    return number(out);
  }
  bool quoted(std::string& out) {
    skip();
    return read_quoted(s_, at_, out);
  }
  size_t column() const { return at_ + 1; }

 private:
  const std::string& s_;
  size_t at_ = 0;
};

struct step_form {
  const char* name;
  dialog_step::kind_t kind;
  // Read from left to right by parse_dialog_answer; a t fills the step's text and uses up no
  // number.
  const char* args;  // n number, f flag, t text
};

constexpr step_form forms[] = {
    {"select", dialog_step::select, "nn"},  {"select_value", dialog_step::select_value, "nn"},
    {"check", dialog_step::check, "nf"},    {"set_text", dialog_step::set_text, "nt"},
    {"scroll", dialog_step::scroll, "nnn"}, {"press", dialog_step::press, "n"},
};

}  // namespace

// On failure error gives the column where reading stopped, counted from 1, and out may already
// hold the template and the steps before the fault.
bool parse_dialog_answer(const std::string& line, dialog_answer& out, std::string& error) {
  words w(line);
  std::string name;
  auto fail = [&](const std::string& what) {
    error = "column " + std::to_string(w.column()) + ": " + what;
    return false;
  };
  out = dialog_answer{};
  if (!w.name(name)) return fail("an answer begins with expect(<template>)");
  // Both expect(100) and dialogs.expect(100) are taken; the second name overwrites the first.
  if (name == "dialogs") {
    if (!w.eat('.') || !w.name(name)) return fail("\"dialogs\" must be followed by .expect");
  }
  if (name != "expect" || !w.eat('(') || !w.number(out.template_id) || !w.eat(')'))
    return fail("an answer begins with expect(<template>)");
  while (!w.done()) {
    // A semicolon may close the line.
    if (w.eat(';') && w.done()) break;
    if (!w.eat('.') || !w.name(name)) return fail("expected .<step>(...)");
    const step_form* form = nullptr;
    for (const step_form& f : forms)
      if (name == f.name) form = &f;
    if (!form)
      return fail("unknown step \"" + name +
                  "\" (select, select_value, check, set_text, scroll, press)");
    dialog_step step;
    step.kind = form->kind;
    if (!w.eat('(')) return fail("expected ( after " + name);
    // Arguments a step does not have stay 0. scroll(1000, 4, 50) gives control 1000, value 4,
    // position 50, while press(1) gives control 1 and zeros for the rest.
    int numbers[3] = {};
    int count = 0;
    for (const char* a = form->args; *a; ++a) {
      if (a != form->args && !w.eat(',')) return fail("expected , in " + name);
      bool ok = false;
      if (*a == 'n') ok = w.number(numbers[count++]);
      if (*a == 'f') ok = w.flag(numbers[count++]);
      if (*a == 't') ok = w.quoted(step.text);
      if (!ok)
        return fail(std::string("expected ") +
                    (*a == 't'   ? "a quoted text"
                     : *a == 'f' ? "true or false"
                                 : "a number") +
                    " in " + name);
    }
    if (!w.eat(')')) return fail("expected ) after the arguments of " + name);
    step.control = numbers[0];
    step.value = numbers[1];
    step.position = numbers[2];
    out.steps.push_back(std::move(step));
  }
  return true;
}

}  // namespace win32
