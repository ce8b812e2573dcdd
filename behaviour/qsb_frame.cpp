// The shared scanner of the behaviour-layer files, their parser messages and the file reading.
#include "behaviour/qsb_frame.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/vfs.h"

namespace {

// Texts of this length or more are refused by the scanner.
constexpr size_t too_long = 1023;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The point is left out, so a bare 1.5 is no word; only its leading 1 would match.
bool is_word_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
bool is_header_word_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '/' || c == '~';
}
// Zero and bytes from 128 up do not count as control characters, so UTF-8 text passes through
// quoted values unhindered.
bool is_control(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 1 && u <= 31) || u == 127;
}

size_t run_length(const char* s, size_t n, bool (*in_run)(char)) {
  size_t i = 0;
  while (i < n && in_run(s[i])) ++i;
  return i;
}

bool starts_with(const char* s, size_t n, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return length <= n && std::memcmp(s, prefix, length) == 0;
}

// Bytes of an optional sign (`signs`) and at least one digit at s; 0 when there is none.
size_t integer_length(const char* s, size_t n, const char* signs) {
  // strchr also finds the terminating zero of signs, so a zero byte in the input has to be ruled
  // out as a sign separately.
  size_t i = (n > 0 && std::strchr(signs, s[0]) && s[0] != '\0') ? 1 : 0;
  const size_t digits = run_length(s + i, n - i, is_digit);
  return digits ? i + digits : 0;
}

// Optional sign, optional digits, a point and at least one digit.
size_t float_length(const char* s, size_t n) {
  size_t i = (n > 0 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  i += run_length(s + i, n - i, is_digit);
  // Digits before the point may be missing but not those after it: ".5" gives 2, "5." gives 0.
  if (i >= n || s[i] != '.') return 0;
  const size_t decimals = run_length(s + i + 1, n - i - 1, is_digit);
  return decimals ? i + 1 + decimals : 0;
}

// An unquoted number: an optional hyphen, digits, a point and optional digits.
size_t bare_number_length(const char* s, size_t n) {
  const size_t whole = integer_length(s, n, "-");
  if (!whole || whole >= n || s[whole] != '.') return 0;
  return whole + 1 + run_length(s + whole + 1, n - whole - 1, is_digit);
}

// Copies the digits first because the input has no terminating zero. Values beyond 32 bits are
// clamped: 3000000000 becomes INT32_MAX.
int32_t to_int(const char* s, size_t n) {
  const std::string text(s, n);
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

float to_float(const char* s, size_t n) {
  const std::string text(s, n);
  return std::strtof(text.c_str(), nullptr);
}

}  // namespace

qsb_scanner_t::qsb_scanner_t(const qsb_kind_t& kind, const void* bytes, size_t size) : kind_(kind) {
  inputs_.emplace_back();
  const char* first = static_cast<const char*>(bytes);
  if (size) inputs_.back().bytes.assign(first, first + size);
}

// Adding an input may move the others in the vector, so no reference to an input may be held
// across this call; next() fetches its own afresh on each turn. The state, line and column belong
// to the scanner, not to the input.
bool qsb_scanner_t::push_input(const void* bytes, size_t size) {
  if (depth() >= max_inputs) return false;
  inputs_.emplace_back();
  const char* first = static_cast<const char*>(bytes);
  if (size) inputs_.back().bytes.assign(first, first + size);
  return true;
}

// The top input is never removed, because next() reads inputs_.back() without a check. The input
// below goes on at its kept position.
bool qsb_scanner_t::pop_input() {
  if (depth() <= 1) return false;
  inputs_.pop_back();
  return true;
}

void qsb_scanner_t::advance(size_t n) {
  inputs_.back().pos += n;
  column_ += static_cast<int>(n);
}

void qsb_scanner_t::newline() {
  inputs_.back().pos += 1;
  ++line_;
  column_ = 0;
}

// A negative line_or_none leaves the position out of the message.
void qsb_scanner_t::message(const char* what, int line_or_none) const {
  if (line_or_none < 0)
    eng::message("\\r[qsb_%s_scan] %s", kind_.word, what);
  else
    eng::message("\\r[qsb_%s_scan] %s at line %i", kind_.word, what, line_or_none);
}

const char* qsb_scanner_t::text_value(const char* text, size_t length) {
  if (length >= too_long) {
    message("parsed string too long", -1);
    return "";
  }
  // A deque does not move its elements when it grows at the end, so the pointers given out earlier
  // stay valid until the scanner goes. A vector would break them, above all for short strings
  // stored inside the object.
  texts_.emplace_back(text, length);
  return texts_.back().c_str();
}

// Loops until a state function yields a token; 0 from one of them means it only skipped input or
// changed state. The end of an included input also answers 0, and the input stays on the stack
// until pop_input is called.
int qsb_scanner_t::next(qsb_value_t* value) {
  *value = {0, 0.0f, ""};
  while (inputs_.back().pos < inputs_.back().bytes.size()) {
    const input_t& in = inputs_.back();
    const char* s = in.bytes.data() + in.pos;
    const size_t n = in.bytes.size() - in.pos;
    // Inside quotes a newline is left to scan_quoted, which reports it as well as counting it.
    if (s[0] == '\n' && state_ != state_t::quoted) {
      newline();
      continue;
    }
    int token = 0;
    switch (state_) {
      case state_t::normal:
        token = scan_normal(s, n, value);
        break;
      case state_t::header:
        token = scan_header(s, n);
        break;
      case state_t::comment:
        scan_comment(s, n);
        break;
      case state_t::quoted:
        token = scan_quoted(s, n, value);
        break;
    }
    if (token) return token;
  }
  return 0;
}

int qsb_scanner_t::scan_normal(const char* s, size_t n, qsb_value_t* value) {
  // Longest match; on equal lengths the earlier rule: keywords, "/>", ">", "<?", "<!--", the
  // quote, a bare word, an unquoted number.
  enum { none, keyword, closed, open, header, comment, quote, word, number } rule = none;
  size_t best = 0;
  int keyword_token = 0;
  for (int i = 0; i < kind_.keyword_count; ++i) {
    const size_t length = std::strlen(kind_.keywords[i].text);
    // Strictly longer, so the longest matching keyword wins whatever its place in the table, and
    // of two equal ones the first.
    if (length > best && starts_with(s, n, kind_.keywords[i].text)) {
      best = length;
      rule = keyword;
      keyword_token = kind_.keywords[i].token;
    }
  }
  auto consider = [&](size_t length, decltype(rule) which) {
    if (length > best) {
      best = length;
      rule = which;
    }
  };
  consider(starts_with(s, n, "/>") ? 2 : 0, closed);
  consider(s[0] == '>' ? 1 : 0, open);
  consider(starts_with(s, n, "<?") ? 2 : 0, header);
  consider(starts_with(s, n, "<!--") ? 4 : 0, comment);
  consider(s[0] == '"' ? 1 : 0, quote);
  consider(run_length(s, n, is_word_char), word);
  consider(bare_number_length(s, n), number);
  // At least one byte must be consumed here, or next() would turn forever on the same character.
  if (rule == none) best = 1;  // "=", blanks and any other character are skipped
  // Moves only the position; s still points at the start of the match, which the word case reads
  // below.
  advance(best);
  switch (rule) {
    case keyword:
      return keyword_token;
    case closed:
      return kind_.tk.end_tag_closed;
    case open:
      return kind_.tk.end_tag_open;
    case header:
      state_ = state_t::header;
      // Quotes in the header are skipped until scan_header meets version or encoding.
      header_quotes_ = false;
      return kind_.tk.header_start;
    case comment:
      state_ = state_t::comment;
      return 0;
    case quote:
      quoted_return_ = state_t::normal;
      state_ = state_t::quoted;
      return 0;
    case word:
      value->s = text_value(s, best);
      return kind_.tk.string;
    case number:
      // Reached by an unquoted number with a point: for 1.5 the number rule matches 3 bytes
      // against 1 for a word. It is consumed whole and gives no token.
      message("shouldn't happen", -1);
      return 0;
    case none:
      return 0;
  }
  return 0;
}

int qsb_scanner_t::scan_header(const char* s, size_t n) {
  if (starts_with(s, n, "?>")) {
    advance(2);
    state_ = state_t::normal;
    return kind_.tk.header_end;
  }
  const size_t word = run_length(s, n, is_header_word_char);
  if (word) {
    // "version" and "encoding" win over a header word of the same length.
    int token = 0;
    // The length test keeps longer words such as "versions" from matching by their beginning.
    if (word == 7 && starts_with(s, n, "version")) token = kind_.tk.header_version;
    if (word == 8 && starts_with(s, n, "encoding")) token = kind_.tk.header_encoding;
    advance(word);
    // Any other header word switches this off again, so a quoted value after it is skipped piece
    // by piece and not returned as a token.
    header_quotes_ = token != 0;
    if (token) return token;
    return 0;
  }
  advance(1);
  if (s[0] == '"' && header_quotes_) {
    quoted_return_ = state_t::header;
    state_ = state_t::quoted;
  }
  return 0;
}

// Consumes one byte at a time until the end mark; newlines are taken by next() before this is
// called, so line counting goes on inside comments.
void qsb_scanner_t::scan_comment(const char* s, size_t n) {
  if (starts_with(s, n, "-->")) {
    advance(3);
    state_ = state_t::normal;
  } else {
    advance(1);
  }
}

int qsb_scanner_t::scan_quoted(const char* s, size_t n, qsb_value_t* value) {
  if (s[0] == '"') {
    advance(1);
    // Goes back to the state that opened the quote, normal or header. The closing quote yields no
    // token, and neither does an empty pair of quotes.
    state_ = quoted_return_;
    return 0;
  }
  if (s[0] == '\n') {
    // The message comes before newline() so that it names the line the break is on. The state
    // stays quoted, and the text after the break becomes a separate token.
    message("newline in string constant", line_);
    newline();
    return 0;
  }
  if (is_control(s[0])) {
    message("non printable character in string constant", line_);
    advance(1);
    return 0;
  }
  // The first byte is neither a quote nor a control character by now, so the run has at least one
  // byte. It stops before a control character, so a tab inside a value splits it into two tokens.
  const size_t run = run_length(s, n, [](char c) { return c != '"' && !is_control(c); });
  advance(run);
  return quoted_token(s, run, value);
}

// The kind of a quoted run is decided by the whole run: a number class only when it covers all
// of it, a text otherwise.
int qsb_scanner_t::quoted_token(const char* run, size_t length, qsb_value_t* value) {
  // An overlong number is still returned under its own token kind, with the 0 that next() put in
  // the value, so the grammar sees the expected token.
  const bool refused = length >= too_long;
  const unsigned classes = kind_.quoted;
  auto number = [&](int token, bool integer, size_t digits) {
    if (refused) {
      message("parsed string too long", -1);
    } else if (integer) {
      value->i = to_int(run, digits);
    } else {
      value->f = to_float(run, digits);
    }
    return token;
  };
  if (classes & qsb_quoted_boolean) {
    if (length == 4 && std::memcmp(run, "true", 4) == 0) {
      value->i = 1;
      return kind_.tk.string_boolean;
    }
    // The value is already 0 from next(), so false needs no assignment.
    if (length == 5 && std::memcmp(run, "false", 5) == 0) return kind_.tk.string_boolean;
  }
  const size_t whole = integer_length(run, length, "+-");
  const size_t decimal = float_length(run, length);
  // A kind without the integer class falls through from here, and "12" reaches its parser as text.
  if ((classes & qsb_quoted_int) && whole == length)
    return number(kind_.tk.string_int, true, whole);
  // Floats are recognised for every kind, so no class bit is tested.
  if (decimal == length) return number(kind_.tk.string_float, false, decimal);
  // The longer match is the number in front of a unit. For "1.5s" the integer form covers 1 byte
  // and the float form 3, so the unit is looked for at index 3. "50%" has 2 digits and its unit at
  // index 2.
  const size_t digits = whole > decimal ? whole : decimal;
  // Exactly one character may follow the number. "50%%", or a unit whose class the kind lacks,
  // ends up as text below.
  if (digits && digits + 1 == length) {
    const char unit = run[digits];
    if (unit == '%' && (classes & qsb_quoted_percent))
      return number(kind_.tk.string_percent, false, digits);
    if (unit == 's' && (classes & qsb_quoted_time))
      return number(kind_.tk.string_time, false, digits);
    if (unit == 'f' && (classes & qsb_quoted_frame))
      return number(kind_.tk.string_frame, false, digits);
  }
  value->s = text_value(run, length);
  return kind_.tk.string_string;
}

// Formats into a fixed buffer; vsnprintf cuts a longer text at 1199 characters and still
// terminates it.
void qsb_parse_message(const qsb_parse_t* p, const char* fmt, ...) {
  char text[1200];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  eng::message("\\r[qsb_%s_parse] %s", p->scanner.kind().word, text);
}

void qsb_syntax_message(const qsb_parse_t* p, const char* detail) {
  eng::message("\\r[qsb_%s_parse]  %s at line %i column %i", p->scanner.kind().word, detail,
               p->scanner.line(), p->scanner.column());
}

// A null unexpected gives the bare "parse error". With five or more expected tokens none is
// listed, since the loop condition tests the count as well as the index.
void qsb_syntax_error(const qsb_parse_t* p, const char* unexpected, const char* const* expected,
                      int expected_count) {
  if (!unexpected) {
    qsb_syntax_message(p, "parse error");
    return;
  }
  std::string detail = std::string("parse error, unexpected ") + unexpected;
  for (int i = 0; i < expected_count && expected_count < 5; ++i)
    detail += std::string(i ? " or " : ", expecting ") + expected[i];
  qsb_syntax_message(p, detail.c_str());
}

void qsb_header_text(const qsb_parse_t*, const char* text) { eng::message("%s", text); }

// An exact comparison works here because 1.0 has an exact float form, and "1.0" parses to it.
bool qsb_version_is_1(float version) { return version == 1.0f; }

// A wrong version is only reported; there is no result through which it could stop the parse.
void qsb_header_version(const qsb_parse_t*, float version) {
  if (!qsb_version_is_1(version)) eng::message("Invalid XML version. expected 1.0");
}

// The buffer lives only for the call of use, which must copy what it wants to keep, as the
// scanner's constructor and push_input do. That is why an include can be read inside a running
// parse and its buffer freed at once.
int qsb_with_file(const char* path, qsb_use_bytes_fn use, void* user) {
  const int file = eng::vfs_open(path, 0, 0666);
  if (file < 0) return qsb_file_missing;
  vfs_stat_t stat{};
  const size_t size = eng::vfs_fstat(file, &stat) == 0 ? stat.size : 0;
  // An empty file asks for one byte, so a null result can only mean that memory ran out and use
  // still runs with size 0.
  void* bytes = eng::mem_sys_alloc(size ? size : 1);
  if (!bytes) {
    eng::vfs_close(file);
    return qsb_file_no_memory;
  }
  const int read =
      size ? eng::vfs_read(file, bytes, static_cast<int>(size < INT_MAX ? size : INT_MAX)) : 0;
  // The size passed on is what the read delivered, not what fstat said, so unwritten bytes of the
  // buffer are never parsed.
  const int result = use(bytes, read > 0 ? static_cast<size_t>(read) : 0, user);
  eng::mem_sys_free(bytes);
  eng::vfs_close(file);
  return result;
}

// The parser function travels through the user pointer, because a lambda with a capture would not
// convert to the plain function pointer that qsb_with_file takes. This relies on function pointers
// fitting into void*, as POSIX platforms provide.
int qsb_parse_file(const char* path, qsb_parse_fn parse) {
  return qsb_with_file(
      path,
      [](const void* bytes, size_t size, void* user) {
        return reinterpret_cast<qsb_parse_fn>(user)(bytes, size);
      },
      reinterpret_cast<void*>(parse));
}
