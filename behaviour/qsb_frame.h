// The frame that the six behaviour-layer file kinds share: one scanner driven by each kind's
// keyword table and quoted-value classes, the parse record a generated parser works on, the
// parser's messages, and the file-reading steps.
//
// Messages: scanner and parser texts go to the host's message channel and begin with
// "\r[qsb_<kind>_scan]" or "\r[qsb_<kind>_parse]" ("\r" being the console's colour escape, a
// backslash and an r). Positions are the line (from 1) and the column after the token read last
// (from 0 at each line start, every byte counted).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The value of a token: the integer, the float or the text, as its token kind says. A text of
// 1023 characters or more is refused ("parsed string too long") and reaches the parser empty (0
// for a number).
struct qsb_value_t {
  int32_t i;
  float f;
  const char* s;  // never null; owned by the scanner for the length of the parse
};

// Quoted-value classes besides float and text, as a bit set per kind.
enum qsb_quoted_class : unsigned {
  qsb_quoted_int = 1,
  qsb_quoted_boolean = 2,
  qsb_quoted_percent = 4,
  qsb_quoted_time = 8,
  qsb_quoted_frame = 16,
};

struct qsb_keyword_t {
  const char* text;
  int token;
};

// Token numbers of the frame's tokens in one kind; 0 for a class the kind does not know.
struct qsb_frame_tokens_t {
  int header_start, header_encoding, header_version, header_end;
  int string_int, string_float, string_string, string_boolean, string_percent, string_time,
      string_frame;
  int end_tag_open, end_tag_closed, string;
};

struct qsb_kind_t {
  const char* word;  // "layer": [qsb_layer_scan], [qsb_layer_parse]
  const qsb_keyword_t* keywords;
  int keyword_count;
  unsigned quoted;  // qsb_quoted_class bits
  qsb_frame_tokens_t tk;
};

class qsb_scanner_t {
 public:
  // Starts on a private copy of the bytes, in the normal state at line 1.
  qsb_scanner_t(const qsb_kind_t& kind, const void* bytes, size_t size);

  // The next token and its value; 0 at the end of the current input.
  int next(qsb_value_t* value);
  int line() const { return line_; }
  int column() const { return column_; }
  const qsb_kind_t& kind() const { return kind_; }

  // Include stack: the current input is kept and a copy of `bytes` is read from here on, until
  // pop_input goes back to the kept one. Up to `max_inputs` inputs in all.
  static constexpr int max_inputs = 10;
  bool push_input(const void* bytes, size_t size);
  bool pop_input();
  int depth() const { return static_cast<int>(inputs_.size()); }

 private:
  enum class state_t { normal, header, comment, quoted };
  struct input_t {
    std::vector<char> bytes;
    size_t pos = 0;
  };

  // Each scans at s (n bytes left) in its state; a newline outside a quoted value is counted
  // before they are called.
  int scan_normal(const char* s, size_t n, qsb_value_t* value);
  int scan_header(const char* s, size_t n);
  void scan_comment(const char* s, size_t n);
  int scan_quoted(const char* s, size_t n, qsb_value_t* value);
  int quoted_token(const char* run, size_t length, qsb_value_t* value);
  void newline();
  void advance(size_t n);
  const char* text_value(const char* text, size_t length);
  void message(const char* fmt, int line_or_none) const;

  const qsb_kind_t& kind_;
  std::vector<input_t> inputs_;
  state_t state_ = state_t::normal;
  state_t quoted_return_ = state_t::normal;
  bool header_quotes_ = false;  // a quote in the header opens a value (after version, encoding)
  int line_ = 1;
  int column_ = 0;
  std::deque<std::string> texts_;
};

// One parse of one file: what the generated parser and its actions work on.
struct qsb_parse_t {
  qsb_parse_t(const qsb_kind_t& kind, const void* bytes, size_t size)
      : scanner(kind, bytes, size) {}
  qsb_scanner_t scanner;
};

// "\r[qsb_<kind>_parse] <text>" on the message channel.
void qsb_parse_message(const qsb_parse_t* p, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// "\r[qsb_<kind>_parse]  <detail> at line %i column %i".
void qsb_syntax_message(const qsb_parse_t* p, const char* detail);
// The syntax-error detail: "parse error, unexpected <token>" and, when 1 to 4 tokens were
// acceptable, ", expecting <a> or <b> ...".
void qsb_syntax_error(const qsb_parse_t* p, const char* unexpected, const char* const* expected,
                      int expected_count);

// Frame actions: a quoted text instead of header lines, and a header version.
void qsb_header_text(const qsb_parse_t* p, const char* text);
void qsb_header_version(const qsb_parse_t* p, float version);
bool qsb_version_is_1(float version);

// Parser results.
constexpr int qsb_parse_accepted = 0;
constexpr int qsb_parse_aborted = 1;
constexpr int qsb_parse_stack_exhausted = 2;

// The file-reading steps: open read-only through the virtual file system (mode 0666), take the
// size, read the whole file into memory from the host's allocator, hand the bytes to `use`,
// free and close. Answers qsb_file_missing when the file does not open, qsb_file_no_memory when
// no buffer could be had (the file is closed, nothing logged), else what `use` answered.
constexpr int qsb_file_missing = -1;
constexpr int qsb_file_no_memory = -2;
using qsb_use_bytes_fn = int (*)(const void* bytes, size_t size, void* user);
int qsb_with_file(const char* path, qsb_use_bytes_fn use, void* user);

// The same steps for a parse: qsb_file_missing, qsb_file_no_memory or the parser's result.
using qsb_parse_fn = int (*)(const void* bytes, size_t size);
int qsb_parse_file(const char* path, qsb_parse_fn parse);
