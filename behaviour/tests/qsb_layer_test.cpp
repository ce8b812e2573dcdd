// Layer files and the layer object: what a file declares, the grammar's checks with their
// messages, the builders' refusals and the lookups.
#include <string>
#include <vector>

#include "qsb_fixture.h"

namespace qsb_test {
namespace {

// Feeds layer text to the grammar and checks what ends up in a layer object and in the log. SetUp
// makes the fixture's layer the current one, parse() or qsb_layer_read() fills it, and the tests
// then query it through its lookups and compare the logged messages word for word. The failing
// texts run as one parameterized test that looks at the last message, while other tests compare
// the whole list or search the log. Some tests call the layer's builders directly, without a
// parse. The closing test is separate and traces the offsets and capacity of a growing block.
class qsb_layer_file : public qsb_files {
 protected:
  void SetUp() override {
    qsb_files::SetUp();
    // Neither parse nor read takes a layer argument, so the target has to be made current before
    // either is called.
    qsb_set_current_layer(&layer);
  }
  int parse(const std::string& text) { return qsb_layer_parse(text.data(), text.size()); }
  qsb_layer_t layer;
};

// Three features in two groups, the second group without a name. By position door is 0, light is 1
// and arm is 2, with 2, 3 and 1 states; several tests rely on these numbers.
const std::string two_groups =
    "<group name=\"g1\"><feature name=\"door\"><state>open</state><state>closed</state>"
    "</feature><feature name=\"light\"><state>on</state><state>off</state><state>blink</state>"
    "</feature></group>\n<group><feature name=\"arm\"><state>up</state></feature></group>";

TEST_F(qsb_layer_file, a_file_fills_the_object_in_declaration_order) {
  write("/models/m/m.layer.xml",
        layer_file("<processes><process name=\"main\"/><process name=\"face\"/></processes>\n"
                   "<attributes><attribute name=\"speed\" type=\"int\"/>"
                   "<attribute name=\"lit\" type=\"boolean\"/><attribute name=\"tag\"/>"
                   "</attributes>\n<features>" +
                       two_groups +
                       "</features>\n<load_transitions file=\"t.xml\"/>"
                       "<load_behaviors file=\"b.xml\"/>",
                   "signal"));
  // Stops the test if the read fails, since the checks below would then only describe a partly
  // filled layer.
  ASSERT_TRUE(qsb_layer_read("/models/m/m.layer.xml")) << log_text();
  EXPECT_STREQ(layer.get_name(), "signal");
  EXPECT_EQ(layer.process_count(), 2);
  EXPECT_EQ(layer.feature_count(), 3);
  EXPECT_EQ(layer.group_count(), 2);
  EXPECT_STREQ(layer.behaviors_file(), "b.xml");
  EXPECT_TRUE(layer.has_transitions());
  EXPECT_STREQ(layer.transitions_file(), "t.xml");

  int index = -1;
  EXPECT_TRUE(layer.find_process("face", &index));
  // Processes are indexed from 0 in declaration order: main is 0, face is 1.
  EXPECT_EQ(index, 1);
  // Attribute codes: type in the upper 16 bits, declaration index in the lower.
  const std::pair<const char*, int> codes[] = {
      {"speed", 1 << 16 | 0}, {"lit", 2 << 16 | 1}, {"tag", 0 << 16 | 2}};
  // The shift binds tighter than the or, so speed is 65536, lit is 131073 and tag, which has no
  // type, is just its index 2.
  for (const auto& [name, code] : codes) {
    int found = -1;
    EXPECT_TRUE(layer.find_attribute(name, &found)) << name;
    EXPECT_EQ(found, code) << name;
  }
  qsb_feature_t arm{};
  ASSERT_TRUE(layer.find_feature("arm", &arm));
  // Feature ids and group numbers count from 1, unlike the indexes of processes, attributes and
  // states: arm is the third feature, so its id is 3, and it sits in the second group.
  EXPECT_EQ(arm.id, 3);
  EXPECT_EQ(arm.group, 2);
  EXPECT_EQ(arm.state_count, 1);
  uint8_t state = 0;
  EXPECT_TRUE(layer.find_state("light", "blink", &state));
  EXPECT_EQ(state, 2);
  // get_state_counts receives no size and writes one byte per feature, so the array needs at least
  // feature_count() elements.
  uint8_t counts[3] = {};
  layer.get_state_counts(counts);
  EXPECT_EQ(std::vector<int>(counts, counts + 3), (std::vector<int>{2, 3, 1}));
  EXPECT_TRUE(messages().empty()) << log_text();
}

// Files that fail, and the last message each writes.
struct failing_case {
  // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  std::string name;
  std::string content;  // inside the layer element
  // Compared with the last message only; earlier messages from the same parse do not fail the
  // case.
  std::string message;
};

class layer_failures : public qsb_layer_file, public ::testing::WithParamInterface<failing_case> {};

TEST_P(layer_failures, end_with_their_message) {
  EXPECT_EQ(parse(layer_file(GetParam().content)), qsb_parse_aborted);
  // Has to be an ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back(), GetParam().message) << log_text();
}

// A valid features section that follows the gap in the cases where an earlier section is left out.
const std::string one_feature =
    "<features><group><feature name=\"f\"><state>s</state></feature></group></features>";

// The cases follow the order of the sections: processes, then attributes, then at least one group.
// quoted_state and keyword_state differ only in the state's text and expect the same last message.
// The long names have 64 characters, which is already too long for a process or a state.
INSTANTIATE_TEST_SUITE_P(
    qsb_layer, layer_failures,
    ::testing::Values(
        failing_case{"no_processes", "<attributes></attributes>" + one_feature,
                     "\\r[qsb_layer_parse] <verbatim><</verbatim>processes<verbatim>></verbatim> "
                     "tag missing"},
        failing_case{"empty_processes", "<processes></processes>",
                     "\\r[qsb_layer_parse] at least one process has to be specified."},
        failing_case{"no_attributes", "<processes><process name=\"p\"/></processes>" + one_feature,
                     "\\r[qsb_layer_parse] <verbatim><</verbatim>attributes<verbatim>></verbatim> "
                     "tag missing"},
        failing_case{"empty_features",
                     "<processes><process name=\"p\"/></processes><attributes></attributes>"
                     "<features></features>",
                     "\\r[qsb_layer_parse] <verbatim><</verbatim>group<verbatim>></verbatim> tag "
                     "missing (at least one)"},
        failing_case{"quoted_state",
                     layer_content("",
                                   "<group><feature name=\"f\"><state>\"s\"</state></feature>"
                                   "</group>"),
                     "\\r[qsb_layer_parse] version attribute missing"},
        failing_case{"keyword_state",
                     layer_content("",
                                   "<group><feature name=\"f\"><state>version</state>"
                                   "</feature></group>"),
                     "\\r[qsb_layer_parse] version attribute missing"},
        failing_case{"long_process",
                     "<processes><process name=\"" + std::string(64, 'p') + "\"/></processes>",
                     "\\r[qsb_layer_parse] process name too long (" + std::string(64, 'p') + ")"},
        failing_case{"long_state",
                     layer_content("", "<group><feature name=\"f\"><state>" + std::string(64, 's') +
                                           "</state></feature></group>"),
                     "\\r[qsb_layer_parse] state name too long (" + std::string(64, 's') + ")"}),
    [](const ::testing::TestParamInfo<failing_case>& info) { return info.param.name; });

TEST_F(qsb_layer_file, processes_missing_is_the_only_message) {
  EXPECT_EQ(parse(layer_file("<attributes></attributes>" + one_feature)), qsb_parse_aborted);
  // Compares the whole list, where the no_processes case with the same content looks only at the
  // last entry; a second message caused by the sections that follow would fail here.
  EXPECT_EQ(messages(),
            std::vector<std::string>{"\\r[qsb_layer_parse] <verbatim><</verbatim>processes"
                                     "<verbatim>></verbatim> tag missing"});
}

TEST_F(qsb_layer_file, a_wrong_element_or_version_ends_with_its_message) {
  // The root element is right but holds an info element where a layer is expected.
  EXPECT_EQ(parse("<?xml version=\"1.0\"?><quill><info version=\"1.0\"></info></quill>"),
            qsb_parse_aborted);
  EXPECT_EQ(messages().back(), "\\r[qsb_layer_parse] invalid qsb layer file");
  // The text stops right after the layer's opening tag, so the version has to be refused there for
  // this to be the last message. The log still holds the first parse's message, which is why
  // back() is used. This parse also shows that an aborted one does not disturb the next.
  EXPECT_EQ(parse("<?xml version=\"1.0\"?><quill><layer name=\"a\" version=\"2.0\">"),
            qsb_parse_aborted);
  EXPECT_EQ(messages().back(), "\\r[qsb_layer_parse] invalid layer file version");
}

TEST_F(qsb_layer_file, attribute_types_ignore_case) {
  // Each entry pairs the attribute text to insert with the type code expected for it; the empty
  // text leaves the type out and gives code 0.
  const std::pair<const char*, int> types[] = {{" type=\"INTEGER\"", 1}, {" type=\"Int\"", 1},
                                               {" type=\"int\"", 1},     {" type=\"boolean\"", 2},
                                               {" type=\"BooLean\"", 2}, {"", 0}};
  std::string attributes;
  for (int i = 0; i < 6; ++i)
    attributes += "<attribute name=\"a" + std::to_string(i) + "\"" + types[i].first + "/>";
  ASSERT_EQ(parse(layer_file(layer_content(attributes,
                                           "<group><feature name=\"f\"><state>s"
                                           "</state></feature></group>"))),
            qsb_parse_accepted)
      << log_text();
  for (int i = 0; i < 6; ++i) {
    int code = -1;
    EXPECT_TRUE(layer.find_attribute(("a" + std::to_string(i)).c_str(), &code));
    // The index in the lower half keeps attributes of equal type apart: a4, with type BooLean,
    // gives 2 << 16 | 4, which is 131076.
    EXPECT_EQ(code, types[i].second << 16 | i) << types[i].first;
  }
}

TEST_F(qsb_layer_file, an_unknown_attribute_type_gives_its_position) {
  // Line 6 of the file; the column after the value "bool".
  const std::string file = layer_file(
      "<processes><process name=\"p\"/></processes>\n<attributes>\n"
      "  <attribute name=\"a\" type=\"bool\"/></attributes>");
  EXPECT_EQ(parse(file), qsb_parse_aborted);
  EXPECT_EQ(messages(),
            std::vector<std::string>{
                "\\r[qsb_layer_parse] unknown attribute type (bool) at line 6 col 32"})
      << log_text();
}

TEST_F(qsb_layer_file, a_duplicate_feature_ignores_its_states) {
  // The two doors stand in different groups, so names must be unique across the whole layer and
  // not just within a group.
  const std::string features =
      "<group><feature name=\"door\"><state>open</state></feature></group>"
      "<group><feature name=\"door\"><state>ajar</state><state>shut</state></feature></group>";
  EXPECT_EQ(parse(layer_file(layer_content("", features))), qsb_parse_accepted);
  EXPECT_TRUE(logged(host::channel::error, "<qsb> duplicate feature name (door)"));
  EXPECT_TRUE(logged(host::channel::warning, "<qsb> ignoring state (ajar) (duplicate feature)"));
  EXPECT_TRUE(logged(host::channel::warning, "<qsb> ignoring state (shut) (duplicate feature)"));
  EXPECT_EQ(layer.feature_count(), 1);
  // The second group still counts although its only feature was dropped.
  EXPECT_EQ(layer.group_count(), 2);
  uint8_t count = 0;
  layer.get_state_counts(&count);
  // A single byte is enough for one feature. It stays 1 because ajar and shut are not added to the
  // first door.
  EXPECT_EQ(count, 1);
}

TEST_F(qsb_layer_file, a_long_layer_name_is_reported_and_kept_whole) {
  const std::string name(100, 'n');
  EXPECT_EQ(parse(layer_file(layer_content("",
                                           "<group><feature name=\"f\"><state>s</state>"
                                           "</feature></group>"),
                             name)),
            qsb_parse_accepted);
  // The report goes to the message channel and the parse is still accepted, unlike the overlong
  // process and state names, which abort it.
  EXPECT_TRUE(logged(host::channel::message, "\\r[qsb_layer_parse] qsb_layer name too long !"));
  EXPECT_EQ(layer.get_name(), name);
}

TEST_F(qsb_layer_file, feature_names_are_cut_to_the_buffer) {
  ASSERT_EQ(parse(layer_file(layer_content("", two_groups))), qsb_parse_accepted);
  char buffer[64];
  EXPECT_TRUE(layer.get_feature_name(1, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "light");
  // Four bytes hold three characters and the terminator, so light becomes lig. The false result
  // tells the caller that the name was cut.
  EXPECT_FALSE(layer.get_feature_name(1, buffer, 4));
  EXPECT_STREQ(buffer, "lig");
  // Index 3 is one past the last feature. The call still returns true and writes a placeholder, so
  // the result alone does not prove that the feature exists.
  EXPECT_TRUE(layer.get_feature_name(3, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "unknown feature");
}

// 8-bit ids: the 256th feature and the 256th state of a feature are refused and end the parse.
TEST_F(qsb_layer_file, the_256th_feature_and_state_are_refused) {
  std::string features;
  // The names run from f0 to f255, so f255 is the 256th feature and the first one beyond the limit
  // of 255.
  for (int i = 0; i < 256; ++i)
    features += "<feature name=\"f" + std::to_string(i) + "\"><state>s</state></feature>";
  EXPECT_EQ(parse(layer_file(layer_content("", "<group>" + features + "</group>"))),
            qsb_parse_aborted);
  EXPECT_TRUE(log_text().find("<qsb> feature (f255) refused") != std::string::npos) << log_text();
  EXPECT_EQ(layer.feature_count(), 255);

  qsb_layer_t states_layer;
  // A second, empty layer takes over as the target, so the 255 features above cannot affect the
  // limit on states.
  qsb_set_current_layer(&states_layer);
  std::string states;
  for (int i = 0; i < 256; ++i) states += "<state>s" + std::to_string(i) + "</state>";
  EXPECT_EQ(parse(layer_file(
                layer_content("", "<group><feature name=\"f\">" + states + "</feature></group>"))),
            qsb_parse_aborted);
  // The log also holds the first parse's messages; searching for the state's own text keeps the
  // two refusals apart.
  EXPECT_TRUE(log_text().find("<qsb> state (s255) refused") != std::string::npos) << log_text();
  uint8_t count = 0;
  states_layer.get_state_counts(&count);
  EXPECT_EQ(count, 255);
}

TEST_F(qsb_layer_file, builders_and_lookups_report_refusals) {
  const std::string long_name(65, 'x');
  layer.add_process("p", 1);
  // Adding the same name again is what triggers the duplicate message; the first call logs
  // nothing.
  layer.add_process("p", 1);
  layer.add_attribute(long_name.c_str(), 65, 0);
  layer.set_behaviors_file(std::string(64, 'b').c_str());
  int index = 0;
  uint8_t state = 0;
  EXPECT_FALSE(layer.find_process("q", &index));
  EXPECT_FALSE(layer.find_state("nope", "s", &state));
  // The null result pointer goes with a name that is too long, so the lookup has to refuse the
  // name before it has a result to store.
  EXPECT_FALSE(layer.find_feature(long_name.c_str(), nullptr));
  // The errors are listed in the order of the calls. The find_state call is reported as an invalid
  // feature name, because its feature is looked up before its state.
  EXPECT_EQ(
      lines(host::channel::error),
      (std::vector<std::string>{
          "<qsb> duplicate process name (p)", "<qsb> attribute name too long (" + long_name + ")",
          "behaviors filename too long ! (" + std::string(64, 'b') + ")",
          "<qsb> invalid process name (q) !", "<qsb> invalid feature name (nope) !",
          "feature name too long (" + long_name + ") !"}));
  // A refused file name is not stored, not even shortened, so the getter still returns null.
  EXPECT_EQ(layer.behaviors_file(), nullptr);
}

TEST_F(qsb_layer_file, a_missing_file_is_reported) {
  // A file that cannot be found gives a false result and an error naming the path.
  EXPECT_FALSE(qsb_layer_read("/models/none.layer.xml"));
  EXPECT_TRUE(logged(host::channel::error, "cannot find naming file (/models/none.layer.xml)"));
}

}  // namespace
}  // namespace qsb_test

namespace qsb_test {
namespace {

// A request that does not fit grows the capacity by the request rounded down to 64, plus 64;
// requests follow each other without alignment.
TEST(qsb_block, grows_by_the_request_rounded_down_plus_64) {
  qsb_block_t block;
  // take() returns the offset of the piece it hands out. The first request finds no room, and 10
  // rounds down to 0, so the capacity grows by 64 alone.
  EXPECT_EQ(block.take(10), 0u);
  EXPECT_EQ(block.capacity(), 64u);
  // Bytes 10 to 22 fit into the existing 64, so nothing grows, and the odd offset shows that no
  // padding is added.
  EXPECT_EQ(block.take(13), 10u);
  // 23 + 130 = 153 exceeds 64, so the block grows by 128 + 64 to 256, while the piece still starts
  // right after the previous one.
  EXPECT_EQ(block.take(130), 23u);
  EXPECT_EQ(block.capacity(), 64u + 128u + 64u);
  EXPECT_EQ(block.take_text("abc"), 153u);
  EXPECT_STREQ(block.text(153), "abc");
  // The text took four bytes, its three characters and the terminator: 153 + 4 = 157.
  EXPECT_EQ(block.used(), 157u);
}

}  // namespace
}  // namespace qsb_test
