// The resource compiler's reading of a resource script: DIALOG and DIALOGEX templates with their
// STYLE, EXSTYLE, CAPTION and FONT lines and the control statements, each control given the
// default style of its statement (always WS_CHILD | WS_VISIBLE; a style written after it adds bits,
// NOT clears them).
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>

#include "host/win32/win32.h"

namespace win32 {
namespace {

// Turns resource script text into dialog templates in a single pass. The lexer cuts the text into
// tokens, skipping comments and counting lines, and the compiler descends from dialogs to controls
// to styles and numbers, with one token of look-ahead in t_. Parsing methods expect t_ at their
// first token and, on success, leave it at the first one after their part. On failure they return
// false with the reason in problem_, which run turns into a message with a line number. The tables
// below supply symbol values and each control statement's class and default style.
struct symbol {
  std::string_view name;
  long long value;
};

// The names a script may use in styles and ids.
constexpr symbol symbols[] = {
    {"WS_POPUP", WS_POPUP},
    {"WS_CHILD", WS_CHILD},
    {"WS_VISIBLE", WS_VISIBLE},
    {"WS_DISABLED", WS_DISABLED},
    {"WS_CAPTION", WS_CAPTION},
    {"WS_BORDER", WS_BORDER},
    {"WS_VSCROLL", WS_VSCROLL},
    {"WS_SYSMENU", WS_SYSMENU},
    {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP},
    {"DS_MODALFRAME", DS_MODALFRAME},
    {"DS_SETFONT", DS_SETFONT},
    {"DS_CENTER", DS_CENTER},
    {"BS_PUSHBUTTON", BS_PUSHBUTTON},
    {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
    {"BS_CHECKBOX", BS_CHECKBOX},
    {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
    {"BS_RADIOBUTTON", BS_RADIOBUTTON},
    {"BS_GROUPBOX", BS_GROUPBOX},
    {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
    {"SS_LEFT", SS_LEFT},
    {"SS_CENTER", SS_CENTER},
    {"SS_RIGHT", SS_RIGHT},
    {"ES_LEFT", ES_LEFT},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
    {"ES_READONLY", ES_READONLY},
    {"ES_NUMBER", ES_NUMBER},
    {"CBS_SIMPLE", CBS_SIMPLE},
    {"CBS_DROPDOWN", CBS_DROPDOWN},
    {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
    {"LBS_NOTIFY", LBS_NOTIFY},
    {"TBS_HORZ", TBS_HORZ},
    {"TBS_AUTOTICKS", TBS_AUTOTICKS},
    {"IDOK", IDOK},
    {"IDCANCEL", IDCANCEL},
    {"IDC_STATIC", -1},
};

// One control statement of the script. has_text tells whether a quoted text and a comma stand
// before the id, as in LTEXT "Name", 5, ... but not in EDITTEXT 5, ...
struct statement {
  std::string_view keyword;
  const char* class_name;
  DWORD style;
  bool has_text;
};

constexpr statement statements[] = {
    {"LTEXT", "Static", SS_LEFT | WS_GROUP, true},
    {"RTEXT", "Static", SS_RIGHT | WS_GROUP, true},
    {"CTEXT", "Static", SS_CENTER | WS_GROUP, true},
    {"GROUPBOX", "Button", BS_GROUPBOX, true},
    {"PUSHBUTTON", "Button", BS_PUSHBUTTON | WS_TABSTOP, true},
    {"DEFPUSHBUTTON", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
    {"AUTORADIOBUTTON", "Button", BS_AUTORADIOBUTTON, true},
    {"RADIOBUTTON", "Button", BS_RADIOBUTTON, true},
    {"AUTOCHECKBOX", "Button", BS_AUTOCHECKBOX | WS_TABSTOP, true},
    {"CHECKBOX", "Button", BS_CHECKBOX | WS_TABSTOP, true},
    {"EDITTEXT", "Edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
    {"COMBOBOX", "ComboBox", CBS_SIMPLE | WS_TABSTOP, false},
    {"LISTBOX", "ListBox", LBS_NOTIFY | WS_BORDER, false},
};

// Here value is an index into class_names, so the two tables must keep the same order: "STATIC"
// has 2, and class_names[2] is "Static".
constexpr symbol class_keywords[] = {
    {"BUTTON", 0}, {"EDIT", 1}, {"STATIC", 2}, {"LISTBOX", 3}, {"COMBOBOX", 4}};
constexpr const char* class_names[] = {"Button", "Edit", "Static", "ListBox", "ComboBox"};

// Words, texts and punctuation are held in value, numbers in number_value alone. line is where the
// token begins, for error messages.
struct token {
  enum kind_t { end, word, number, text, punct } kind = end;
  std::string value;
  long long number_value = 0;
  int line = 1;
};

class lexer {
 public:
  // Only a reference to the text is kept, so the text must outlive the lexer.
  explicit lexer(const std::string& s) : s_(s) {}

  // False with `error` set on a malformed token.
  bool next(token& t, std::string& error) {
    skip();
    t = token{};
    t.line = line_;
    // The end of the text is a token of kind end, not an error; asking again gives it again.
    if (at_ >= s_.size()) return true;
    const char c = s_[at_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = at_;
      while (at_ < s_.size() &&
             (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_'))
        ++at_;
      t.kind = token::word;
      t.value = s_.substr(start, at_ - start);
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '-' && at_ + 1 < s_.size() &&
         std::isdigit(static_cast<unsigned char>(s_[at_ + 1])))) {
      // strtoll reports overflow only through errno and does not clear it, so an old value would
      // make a good number look malformed.
      errno = 0;
      char* end = nullptr;
      // Base 0 lets the prefix decide: 10 is ten, 0x10 is sixteen and 010 is eight.
      t.number_value = std::strtoll(s_.c_str() + at_, &end, 0);
      const size_t length = static_cast<size_t>(end - (s_.c_str() + at_));
      at_ += length;
      // A letter or digit right behind the number makes it malformed. In "12ab" strtoll stops
      // after 12 and the "a" gives it away; in "09" it stops after the octal 0 and the 9 does.
      if (errno != 0 || (at_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[at_])))) {
        error = "a malformed number";
        return false;
      }
      t.kind = token::number;
      return true;
    }
    if (c == '"') return quoted(t, error);
    if (c == ',' || c == '|' || c == '{' || c == '}') {
      t.kind = token::punct;
      t.value = std::string(1, c);
      ++at_;
      return true;
    }
    error = std::string("an unexpected character '") + c + "'";
    return false;
  }

 private:
  bool quoted(token& t, std::string& error) {
    t.kind = token::text;
    // Starts behind the opening quote. A line break before the closing quote ends the text as an
    // error, so a forgotten quote is reported near its place and does not swallow the lines after
    // it.
    for (++at_; at_ < s_.size(); ++at_) {
      char c = s_[at_];
      if (c == '\n') break;
      if (c == '"') {
        if (at_ + 1 < s_.size() && s_[at_ + 1] == '"') {  // "" stands for one quote
          t.value += '"';
          ++at_;
          continue;
        }
        ++at_;
        return true;
      }
      if (c == '\\' && at_ + 1 < s_.size()) {
        c = s_[++at_];
        // Only \n and \t are translated; any other escaped character stands for itself, so \"
        // gives a quote without ending the text.
        c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
      }
      t.value += c;
    }
    error = "a text without its closing quote";
    return false;
  }

  void skip() {
    // Blanks and comments can follow each other in any number, so the loop goes on until neither
    // is found.
    for (;;) {
      while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) {
        if (s_[at_] == '\n') ++line_;
        ++at_;
      }
      if (s_.compare(at_, 2, "//") == 0) {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
      } else if (s_.compare(at_, 2, "/*") == 0) {
        // A block comment that is not closed runs to the end of the text. Its line breaks are
        // counted, so that later messages give the right line.
        const size_t close = s_.find("*/", at_ + 2);
        const size_t stop = close == std::string::npos ? s_.size() : close + 2;
        for (; at_ < stop; ++at_)
          if (s_[at_] == '\n') ++line_;
      } else {
        return;
      }
    }
  }

  const std::string& s_;
  size_t at_ = 0;
  int line_ = 1;
};

class compiler {
 public:
  explicit compiler(const std::string& text) : lex_(text) {}

  bool run(std::vector<dialog_template>& out, std::string& error) {
    // Loads the first token; the parsing methods rely on t_ being filled already.
    if (!advance()) return fail(error);
    std::set<int> ids;
    while (t_.kind != token::end) {
      dialog_template d;
      if (!dialog(d)) return fail(error);
      // Dialog ids must be unique within one script; what out held before the call is not looked
      // at.
      if (!ids.insert(d.id).second) {
        problem_ = "dialog " + std::to_string(d.id) + " is defined twice";
        return fail(error);
      }
      // Each finished dialog is appended at once, so after an error out still holds the dialogs
      // before the faulty one.
      out.push_back(std::move(d));
    }
    return true;
  }

 private:
  bool fail(std::string& error) {
    error = "line " + std::to_string(t_.line) + ": " + problem_;
    return false;
  }
  // Returns false so that a parsing method can set the reason and give up in one statement.
  bool wrong(const std::string& what) {
    problem_ = what;
    return false;
  }
  // The lexer writes its own message into problem_, so a failed advance needs no call to wrong.
  bool advance() { return lex_.next(t_, problem_); }
  bool is_word(std::string_view w) const { return t_.kind == token::word && t_.value == w; }
  bool is_punct(char c) const {
    return t_.kind == token::punct && t_.value.size() == 1 && t_.value[0] == c;
  }
  bool comma() {
    if (!is_punct(',')) return wrong("expected a comma");
    return advance();
  }

  // A number or a symbol's value.
  bool value(long long& out) {
    if (t_.kind == token::number) {
      out = t_.number_value;
      return advance();
    }
    if (t_.kind == token::word) {
      // Names are compared exactly, so case matters, and only those in the symbols table are
      // known.
      for (const symbol& s : symbols)
        if (s.name == t_.value) {
          out = s.value;
          return advance();
        }
      return wrong("unknown name " + t_.value);
    }
    return wrong("expected a number or a name");
  }

  bool int_value(int& out) {
    long long v = 0;
    if (!value(v)) return false;
    // The range takes in 16-bit numbers written either as signed or as unsigned, so that -1 for
    // IDC_STATIC passes as well as 65535.
    if (v < -32768 || v > 65535) return wrong("a number out of range");
    out = static_cast<int>(v);
    return true;
  }

  // Terms joined by '|'; NOT terms clear their bits from `style`.
  bool style_expression(DWORD& style) {
    // Terms act on the caller's value from left to right, and NOT covers only the term after it. A
    // PUSHBUTTON starts with WS_TABSTOP set, so "NOT WS_TABSTOP | WS_GROUP" takes that bit away
    // and adds WS_GROUP, leaving the other defaults alone.
    for (;;) {
      bool negate = false;
      if (is_word("NOT")) {
        negate = true;
        if (!advance()) return false;
      }
      long long v = 0;
      if (!value(v)) return false;
      if (negate)
        style &= ~static_cast<DWORD>(v);
      else
        style |= static_cast<DWORD>(v);
      if (!is_punct('|')) return true;
      if (!advance()) return false;
    }
  }

  bool text(std::string& out) {
    if (t_.kind != token::text) return wrong("expected a quoted text");
    out = t_.value;
    return advance();
  }

  bool rectangle(control_template& c) {
    // The && chain reads the parts in script order and stops at the first failure, whose message
    // stays in problem_. A comma after the last number is left for the caller.
    return int_value(c.x) && comma() && int_value(c.y) && comma() && int_value(c.cx) && comma() &&
           int_value(c.cy);
  }

  // Further ", <style> [, <exstyle>]" after a control's rectangle.
  bool optional_styles(control_template& c, bool style_first) {
    for (int n = 0; is_punct(','); ++n) {
      if (!advance()) return false;
      DWORD extended = 0;
      // With style_first the first expression changes the control's style and the second is an
      // extended style; without it the only one is extended. Extended styles are parsed to check
      // them and step over them, but not kept.
      if (!style_expression(style_first && n == 0 ? c.style : extended)) return false;
      // This allows two expressions after an ordinary statement and one after CONTROL, whose style
      // stands before the rectangle.
      if (n > (style_first ? 1 : 0)) return wrong("too many styles");
    }
    return true;
  }

  bool control(control_template& c) {
    if (is_word("CONTROL")) {
      if (!advance() || !text(c.text) || !comma() || !int_value(c.id) || !comma()) return false;
      // The class may be a quoted name, taken as it stands, or one of the class_keywords.
      if (t_.kind == token::text) {
        c.class_name = t_.value;
      } else if (t_.kind == token::word) {
        for (const symbol& k : class_keywords)
          if (k.name == t_.value) c.class_name = class_names[k.value];
        // An empty name means that the loop found no match, which relies on the caller passing a
        // fresh control_template.
        if (c.class_name.empty()) return wrong("unknown control class " + t_.value);
      } else {
        return wrong("expected a control class");
      }
      c.style = WS_CHILD | WS_VISIBLE;
      return advance() && comma() && style_expression(c.style) && comma() && rectangle(c) &&
             optional_styles(c, false);
    }
    for (const statement& s : statements) {
      if (!is_word(s.keyword)) continue;
      c.class_name = s.class_name;
      // The defaults go in before optional_styles runs, so that a NOT in the script has bits to
      // clear.
      c.style = WS_CHILD | WS_VISIBLE | s.style;
      if (!advance()) return false;
      if (s.has_text && !(text(c.text) && comma())) return false;
      return int_value(c.id) && comma() && rectangle(c) && optional_styles(c, true);
    }
    return wrong("unknown control statement " + t_.value);
  }

  bool dialog(dialog_template& d) {
    // This message replaces the one from int_value, so a missing, unknown or out-of-range number
    // reads the same as one below 1.
    if (!int_value(d.id) || d.id < 1) return wrong("a dialog begins with its number");
    if (!is_word("DIALOGEX") && !is_word("DIALOG")) return wrong("expected DIALOGEX");
    // The dialog's rectangle is checked and stepped over, but its numbers are not carried into the
    // template.
    control_template frame;
    if (!advance() || !rectangle(frame)) return false;
    if (is_punct(',')) {  // help id
      long long help = 0;
      if (!advance() || !value(help)) return false;
    }
    d.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
    bool styled = false;
    for (;;) {
      if (is_word("STYLE")) {
        // The first STYLE line starts from zero and so replaces the defaults set above; a further
        // one adds to what the first gave.
        d.style = styled ? d.style : 0;
        styled = true;
        if (!advance() || !style_expression(d.style)) return false;
      } else if (is_word("EXSTYLE")) {
        DWORD extended = 0;
        if (!advance() || !style_expression(extended)) return false;
      } else if (is_word("CAPTION")) {
        if (!advance() || !text(d.caption)) return false;
        d.style |= WS_CAPTION;
      } else if (is_word("FONT")) {
        long long size = 0;
        std::string face;
        if (!advance() || !value(size) || !comma() || !text(face)) return false;
        // A FONT line may carry more numbers after the face, which are read only to reach the next
        // statement.
        while (is_punct(',')) {
          long long ignored = 0;
          if (!advance() || !value(ignored)) return false;
        }
        d.style |= DS_SETFONT;
      } else {
        break;
      }
    }
    if (!is_word("BEGIN") && !is_punct('{')) return wrong("expected BEGIN");
    if (!advance()) return false;
    std::set<int> ids;
    while (!is_word("END") && !is_punct('}')) {
      // Without this test the end of the text would be reported as an unknown control statement.
      if (t_.kind == token::end) return wrong("a dialog without END");
      control_template c;
      if (!control(c)) return false;
      // Labels commonly share the id -1 (IDC_STATIC), so only other ids must be unique within the
      // dialog.
      if (c.id != -1 && !ids.insert(c.id).second)
        return wrong("control " + std::to_string(c.id) + " twice in dialog " +
                     std::to_string(d.id));
      d.controls.push_back(std::move(c));
    }
    // Steps past END or the closing brace, so that run finds either the next dialog's number or
    // the end of the text.
    return advance();
  }

  lexer lex_;
  token t_;
  std::string problem_;
};

}  // namespace

bool compile_resource_script(const std::string& text, std::vector<dialog_template>& out,
                             std::string& error) {
  // The compiler reads text by reference, which holds here because it lives only for this call.
  compiler c(text);
  return c.run(out, error);
}

}  // namespace win32
