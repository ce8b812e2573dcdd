// The shared frame of the behaviour-layer files: what the scanner makes of each input in each
// kind, the header checks, syntax-error texts with their "expecting" lists, and the stack limit.
#include <string>
#include <vector>

#include "behaviour/qsb_behaviors.h"
#include "behaviour/qsb_frame.h"
#include "qsb_fixture.h"

namespace qsb_test {
namespace {

enum class kind_id { layer, animation, behaviors };

const qsb_kind_t& kind_of(kind_id id) {
  switch (id) {
    case kind_id::layer:
      return qsb_layer_kind();
    case kind_id::animation:
      return qsb_animation_kind();
    case kind_id::behaviors:
      return qsb_behaviors_kind();
  }
  return qsb_layer_kind();
}

// A token as the tests compare it: a class name and its value written as text.
std::string describe(const qsb_kind_t& kind, int token, const qsb_value_t& v) {
  const qsb_frame_tokens_t& tk = kind.tk;
  if (token == tk.string) return "STRING " + std::string(v.s);
  if (token == tk.string_string) return "TEXT " + std::string(v.s);
  if (token == tk.string_int) return "INT " + std::to_string(v.i);
  if (token == tk.string_float) return "FLOAT " + std::to_string(v.f);
  if (token == tk.string_boolean) return "BOOLEAN " + std::to_string(v.i);
  if (token == tk.string_percent) return "PERCENT " + std::to_string(v.f);
  if (token == tk.string_time) return "TIME " + std::to_string(v.f);
  if (token == tk.string_frame) return "FRAME " + std::to_string(v.f);
  if (token == tk.header_start) return "HEADER_START";
  if (token == tk.header_version) return "HEADER_VERSION";
  if (token == tk.header_end) return "HEADER_END";
  if (token == tk.end_tag_open) return "OPEN";
  if (token == tk.end_tag_closed) return "CLOSED";
  for (int i = 0; i < kind.keyword_count; ++i)
    if (kind.keywords[i].token == token) return kind.keywords[i].text;
  return "?" + std::to_string(token);
}

std::string scan_all(kind_id id, const std::string& text) {
  const qsb_kind_t& kind = kind_of(id);
  qsb_scanner_t scanner(kind, text.data(), text.size());
  std::string out;
  qsb_value_t value;
  for (int token; (token = scanner.next(&value)) != 0;)
    out += (out.empty() ? "" : " | ") + describe(kind, token, value);
  return out;
}

struct scan_case {
  kind_id kind;
  std::string input;
  std::string tokens;
  std::string message;  // a scanner message the input writes, "" for none
};

class scanner_cases : public qsb_files, public ::testing::WithParamInterface<scan_case> {};

TEST_P(scanner_cases, tokens_and_messages) {
  const scan_case& c = GetParam();
  EXPECT_EQ(scan_all(c.kind, c.input), c.tokens) << c.input;
  if (c.message.empty())
    EXPECT_TRUE(messages().empty()) << log_text();
  else
    EXPECT_TRUE(logged(host::channel::message, c.message)) << log_text();
}

const std::string long_value(2000, 'x');

INSTANTIATE_TEST_SUITE_P(
    qsb_scan, scanner_cases,
    ::testing::Values(
        // Quoted values are classed by their whole content; bare words are texts.
        scan_case{kind_id::layer, "\"12\"", "INT 12", ""},
        scan_case{kind_id::layer, "12", "STRING 12", ""},
        scan_case{kind_id::layer, "1.5", "", "\\r[qsb_layer_scan] shouldn't happen"},
        scan_case{kind_id::layer, "\"1.0\" \"-5\" \"+3\"", "FLOAT 1.000000 | INT -5 | INT 3", ""},
        scan_case{kind_id::layer, "\"1.\" \"1e5\" \" 1\" \"1.0a\"",
                  "TEXT 1. | TEXT 1e5 | TEXT  1 | TEXT 1.0a", ""},
        scan_case{kind_id::behaviors, "\"1\" \".5\"", "TEXT 1 | FLOAT 0.500000", ""},
        scan_case{kind_id::animation, "\"true\" \"false\" \"2.5s\" \"12f\" \"3%\"",
                  "BOOLEAN 1 | BOOLEAN 0 | TIME 2.500000 | FRAME 12.000000 | TEXT 3%", ""},
        scan_case{kind_id::layer, "\"true\" \"12f\"", "TEXT true | TEXT 12f", ""},
        // An empty value gives no token; "<!--" inside a value is text.
        scan_case{kind_id::layer, "\"\"", "", ""},
        scan_case{kind_id::layer, "\"a<!--b\"", "TEXT a<!--b", ""},
        scan_case{kind_id::layer, "<!-- <layer \"x\" --> y", "STRING y", ""},
        // Keywords are case-sensitive, longest match wins, a keyword beats an equal bare word.
        scan_case{kind_id::layer, "<LAYER", "STRING LAYER", ""},
        scan_case{kind_id::layer, "<processes> <process version versions",
                  "<processes> | <process | version | STRING versions", ""},
        scan_case{kind_id::layer, "/> > = <state>a</state>",
                  "CLOSED | OPEN | <state> | STRING a | </state>", ""},
        // Header: only version and encoding take a quoted value.
        scan_case{kind_id::layer, "<?xml version=\"1.0\" standalone=\"yes\" ?>",
                  "HEADER_START | HEADER_VERSION | FLOAT 1.000000 | HEADER_END", ""},
        // Control characters split a value.
        scan_case{kind_id::layer, "\"ab\ncd\"", "TEXT ab | TEXT cd",
                  "\\r[qsb_layer_scan] newline in string constant at line 1"},
        scan_case{kind_id::layer,
                  "\n\"ab\x01"
                  "cd\"",
                  "TEXT ab | TEXT cd",
                  "\\r[qsb_layer_scan] non printable character in string constant at line 2"},
        // Over-long values and words reach the parser empty.
        scan_case{kind_id::layer, "\"" + long_value + "\"", "TEXT ",
                  "\\r[qsb_layer_scan] parsed string too long"},
        scan_case{kind_id::layer, "\"" + std::string(1500, '7') + "\"", "INT 0",
                  "\\r[qsb_layer_scan] parsed string too long"},
        scan_case{kind_id::behaviors, long_value, "STRING ",
                  "\\r[qsb_behaviors_scan] parsed string too long"}));

TEST(qsb_scan_position, lines_and_columns_count_every_byte) {
  const std::string text = "<quill>\n  <layer name=\"ab\"";
  qsb_scanner_t scanner(qsb_layer_kind(), text.data(), text.size());
  qsb_value_t value;
  scanner.next(&value);
  EXPECT_EQ(scanner.line(), 1);
  EXPECT_EQ(scanner.column(), 7);
  scanner.next(&value);  // <layer
  scanner.next(&value);  // name
  scanner.next(&value);  // "ab"
  EXPECT_EQ(scanner.line(), 2);
  EXPECT_EQ(scanner.column(), 17);
}

// Whole files per kind: header checks and the syntax-error texts.
struct frame_case {
  kind_id kind;
  std::string file;
  int result;
  std::string message;  // "" when the file writes no message
};

int parse(kind_id kind, const std::string& text) {
  switch (kind) {
    case kind_id::layer:
      return qsb_layer_parse(text.data(), text.size());
    case kind_id::animation:
      return qsb_animation_parse(text.data(), text.size());
    case kind_id::behaviors:
      return qsb_behaviors_parse(text.data(), text.size());
  }
  return -1;
}

class frame_cases : public qsb_files, public ::testing::WithParamInterface<frame_case> {
 protected:
  void SetUp() override {
    qsb_files::SetUp();
    qsb_layer_t* l = new qsb_layer_t;
    layer.reset(l);
    qsb_set_current_layer(l);
    instance.layer_object = l;
    instance.animation = &animation;
  }
  std::unique_ptr<qsb_layer_t> layer;
  qsb_animation_t animation{0};
};

TEST_P(frame_cases, result_and_message) {
  const frame_case& c = GetParam();
  EXPECT_EQ(parse(c.kind, c.file), c.result);
  if (c.message.empty())
    EXPECT_TRUE(messages().empty()) << log_text();
  else
    EXPECT_TRUE(logged(host::channel::message, c.message)) << log_text();
}

const std::string layer_body =
    "<quill><layer version=\"1.0\" name=\"l\"><processes><process name=\"p\"/></processes>"
    "<attributes></attributes><features><group><feature name=\"f\"><state>s</state></feature>"
    "</group></features><load_behaviors file=\"b.xml\"/></layer></quill>";
const std::string behaviors_body = "<quill><behaviors version=\"1.0\"></behaviors></quill>";

INSTANTIATE_TEST_SUITE_P(
    qsb_frame, frame_cases,
    ::testing::Values(
        frame_case{kind_id::layer, "<?xml version=\"1\"?>" + layer_body, 1,
                   "\\r[qsb_layer_parse]  parse error, unexpected TK_STRING_INT, expecting "
                   "TK_STRING_FLOAT at line 1 column 16"},
        frame_case{kind_id::animation, "<?xml version=\"1\"?>", 1,
                   "\\r[qsb_animation_parse]  parse error, unexpected TK_STRING_INT, expecting "
                   "TK_STRING_FLOAT at line 1 column 16"},
        frame_case{kind_id::behaviors, "<?xml version=\"1\"?>" + behaviors_body, 1,
                   "\\r[qsb_behaviors_parse]  parse error, unexpected TK_STRING_STRING, expecting "
                   "TK_STRING_FLOAT at line 1 column 16"},
        // A wrong header version is reported and the file still loads.
        frame_case{kind_id::layer, "<?xml version=\"1.1\"?>" + layer_body, 0,
                   "Invalid XML version. expected 1.0"},
        frame_case{kind_id::behaviors, "<?xml version=\"1.1\"?>" + behaviors_body, 0,
                   "Invalid XML version. expected 1.0"},
        // Standalone attributes, encodings and comments between elements are skipped.
        frame_case{kind_id::layer,
                   "<!-- a -->\n<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                   "<!-- b --><quill><layer version=\"1.0\" name=\"l\"><!-- c -->"
                   "<processes><process name=\"p\"/></processes><attributes></attributes>"
                   "<features><group><feature name=\"f\"><state>s</state></feature></group>"
                   "</features><load_behaviors file=\"b.xml\"/></layer></quill>",
                   0, ""},
        // One quoted text may stand in for the header lines.
        frame_case{kind_id::behaviors, "\"made by hand\"" + behaviors_body, 0, "made by hand"},
        // An empty quoted value gives no token: the grammar misses it.
        frame_case{kind_id::behaviors, "<?xml version=\"\"?>" + behaviors_body, 1,
                   "\\r[qsb_behaviors_parse]  parse error, unexpected TK_HEADER_END, expecting "
                   "TK_STRING_FLOAT at line 1 column 18"},
        // Five or more acceptable tokens: no list. The end of the input is $end.
        frame_case{
            kind_id::layer,
            "<?xml version=\"1.0\"?><quill><layer version=\"1.0\" name=\"l\"></layer>", 1,
            "\\r[qsb_layer_parse]  parse error, unexpected TK_LAYER_END at line 1 column 66"},
        frame_case{kind_id::layer, "<?xml version=\"1.0\"?><quill>", 1,
                   "\\r[qsb_layer_parse]  parse error, unexpected $end, expecting TK_LAYER_BEGIN "
                   "at line 1 column 28"},
        frame_case{kind_id::animation, "<?xml?>", 1,
                   "\\r[qsb_animation_parse]  parse error, unexpected $end, expecting "
                   "TK_HEADER_START or TK_QUILL_BEGIN at line 1 column 7"}));

TEST_F(qsb_files, a_deep_stack_overflows_with_result_2) {
  // States of one feature are right-recursive: each read state keeps a stack entry until the
  // feature ends, so 12000 of them pass the stack's 10000 entries.
  qsb_layer_t layer;
  qsb_set_current_layer(&layer);
  std::string states;
  for (int i = 0; i < 12000; ++i) states += "<state>s</state>";
  const std::string file =
      layer_file(layer_content("", "<group><feature name=\"f\">" + states + "</feature></group>"));
  EXPECT_EQ(qsb_layer_parse(file.data(), file.size()), qsb_parse_stack_exhausted);
  bool overflow = false;
  for (const std::string& line : messages())
    overflow =
        overflow || line.rfind("\\r[qsb_layer_parse]  parser stack overflow at line", 0) == 0;
  EXPECT_TRUE(overflow) << messages().back();
}

}  // namespace
}  // namespace qsb_test
