// Behavior files: what the grammar accepts and refuses, each parameter check with its message and
// position, and what the actions leave in the definition.
#include <string>
#include <vector>

#include "qsb_behavior_test.h"

namespace qsb_test {
namespace {

// Feeds whole behavior files, built as strings, to the parser and compares the return code, the
// logged text and the resulting definition with what is expected. A table of cases covers return
// code and last message, and separate tests walk the node tree, the header fields and the
// attribute types. Names are looked up in the layer that the fixture's SetUp parses. SetUp also
// makes the fixture's definition the current one, so a test reads its results there after parse()
// returns. Clip lengths come from the fake instance: two.qsa lasts 2 s, and the expected times and
// lengths follow from that.
const std::string anim2 = "<animation file=\"two.qsa\"/>";
// This starts with a backslash and the letter r as two characters, not with a carriage return. The
// stack overflow and syntax error messages have one more space after the bracket, so their tests
// spell the prefix out.
const std::string parse_prefix = "\\r[qsb_behavior_parse] ";

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// just letters, digits and underscores. The result is 0 for an accepted file, even when a value
// was corrected on the way, and 1 for a refused one.
struct parse_case {
  std::string name;
  std::string file;
  int result;
  std::string message;  // the last message-channel line without the prefix, "" for none
  std::string marker;   // when given, the message ends with the position after this text
};

// GoogleTest builds a new fixture object for each row, so no row sees the layer or definition of
// an earlier one.
class behavior_parse_cases : public qsb_behavior_files,
                             public ::testing::WithParamInterface<parse_case> {};

TEST_P(behavior_parse_cases, result_and_message) {
  const parse_case& c = GetParam();
  EXPECT_EQ(parse(c.file), c.result) << log_text();
  // An empty message demands silence on the message channel. Without the return, the comparison
  // below would look for a bare prefix.
  if (c.message.empty()) {
    EXPECT_TRUE(messages().empty()) << log_text();
    return;
  }
  std::string expected = parse_prefix + c.message;
  if (!c.marker.empty()) expected += " " + at_end_of(c.file, c.marker);
  // Earlier lines are not compared: a syntax error logs the parser's own message first and the
  // text expected here after it.
  EXPECT_EQ(last_message(), expected) << log_text();
}

// The tag carries no attributes; a case that needs some writes it out, as base_closed_at_once
// does.
std::string base(const std::string& inside) { return "<base>" + inside + "</base>"; }

// The parentheses matter: with braces the string would hold the two characters 65 and 'd' instead
// of 65 letters.
const std::string long_data(65, 'd');
// Together with the four characters of ".qsa" this makes a name of 64.
const std::string long_file(60, 'f');

// Several rows work as pairs. A parallel closed at once is accepted, but one with an opening and a
// closing tag and nothing between is refused. Of frame and time, the one that comes second is
// reported, so swapping them changes the message. A ramp counts as a ramp_out already given, hence
// the "twice" in ramp_out_after_ramp. Rows with result 0 and a message are those where the parser
// drops or replaces a bad value and carries on. Message texts are compared letter by letter, so
// their spelling here has to stay equal to the parser's.
INSTANTIATE_TEST_SUITE_P(
    qsb_behavior, behavior_parse_cases,
    ::testing::Values(
        // The frame of the file.
        parse_case{"empty_features", behavior_file(base(anim2)), 0, "", ""},
        parse_case{"no_features", behavior_file(base(anim2), ""), 1, "invalid behavior file", ""},
        parse_case{"begin_keyword", behavior_file("<begin>" + base(anim2) + "</begin>"), 1,
                   "invalid behavior file", ""},
        parse_case{"version_not_1",
                   "<?xml version=\"1.0\"?><quill><behavior version=\"1.5\" process=\"main\">"
                   "<features></features><code>" +
                       base(anim2) + "</code></behavior></quill>",
                   1, "invalid behavior file version", ""},
        parse_case{"unknown_process",
                   "<?xml version=\"1.0\"?><quill><behavior process=\"nope\" version=\"1.0\">"
                   "<features></features><code>" +
                       base(anim2) + "</code></behavior></quill>",
                   1, "cannot set process", ""},
        parse_case{"attribute_of_another_kind",
                   behavior_file(base(anim2), "<features></features>",
                                 "<attributes><attribute name=\"count\" value=\"1.5\"/>"
                                 "</attributes>"),
                   1, "cannot set attribute", ""},
        parse_case{
            "unknown_state",
            behavior_file(base(anim2), "<features><feature name=\"door\" in=\"ajar\"/></features>"),
            1, "invalid feature or state", ""},
        // Block forms.
        parse_case{"time_with_seconds_suffix",
                   behavior_file(base("<parallel time=\"2s\">" + anim2 + "</parallel>")), 1,
                   "invalid behavior file", ""},
        parse_case{"overlay_plain_number",
                   behavior_file(base("<blend overlay=\"2\">" + anim2 + anim2 + "</blend>")), 1,
                   "invalid behavior file", ""},
        parse_case{"base_closed_at_once", behavior_file("<base fade_time=\"1\"/>" + base(anim2)), 1,
                   "base section of code cannot be empty !", "<base fade_time=\"1\"/>"},
        parse_case{"blend_closed_at_once", behavior_file(base("<blend overlay=\"50%\"/>")), 1,
                   "invalid behavior file", ""},
        parse_case{"parallel_closed_at_once", behavior_file(base("<parallel/>" + anim2)), 0, "",
                   ""},
        parse_case{"empty_parallel",
                   behavior_file(base("<sequence><parallel></parallel>" + anim2 + "</sequence>")),
                   1, "parallel block has to contaion at least one subblock", ""},
        parse_case{"empty_sequence",
                   behavior_file(base("<parallel><sequence></sequence>" + anim2 + "</parallel>")),
                   1, "sequence block has to contain at least one subblock", ""},
        parse_case{"blend_of_one",
                   behavior_file(base("<blend overlay=\"50%\">" + anim2 + "</blend>")), 1,
                   "cannot compute blend !", "</blend>"},
        // Parameters.
        parse_case{"two_events",
                   behavior_file(base("<parallel event=\"info\" event=\"sound\">" + anim2 +
                                      "</parallel>")),
                   1, "cannot set 2 event at once at", "event=\"sound"},
        parse_case{"unknown_event",
                   behavior_file(base("<parallel event=\"beep\">" + anim2 + "</parallel>")), 1,
                   "unknown event type at", "event=\"beep"},
        parse_case{"event_data_of_65_bytes",
                   behavior_file(base("<parallel event=\"info\" event_data=\"" + long_data + "\">" +
                                      anim2 + "</parallel>")),
                   1, "event data too long (" + long_data + ") at", long_data},
        parse_case{"probability_above_1",
                   behavior_file(base("<parallel probability=\"1.5\">" + anim2 + "</parallel>")), 1,
                   "what do you mean by probablity greater than 1.0 ?", "probability=\"1.5"},
        parse_case{"probability_below_0",
                   behavior_file(base("<parallel probability=\"-0.5\">" + anim2 + "</parallel>")),
                   1, "what do you mean by probablity smaller than 0.0 ?", "probability=\"-0.5"},
        parse_case{"two_probabilities",
                   behavior_file(base("<parallel probability=\"1\" probability=\"0\">" + anim2 +
                                      "</parallel>")),
                   1, "why you set two probabilities at once ?", "probability=\"0"},
        parse_case{"frame_outside_an_animation",
                   behavior_file(base("<parallel frame=\"3\">" + anim2 + "</parallel>")), 1,
                   "frame trigger may be applied only on child tag of animation tag", "frame=\"3"},
        parse_case{"frame_after_time",
                   behavior_file(base("<animation file=\"two.qsa\"><parallel time=\"1\" "
                                      "frame=\"3\"/></animation>")),
                   1, "frame trigger cannot be applied together with the time trigger",
                   "frame=\"3"},
        parse_case{"time_after_frame",
                   behavior_file(base("<animation file=\"two.qsa\"><parallel frame=\"3\" "
                                      "time=\"1\"/></animation>")),
                   1, "time trigger cannot be applied together with the frame trigger", "time=\"1"},
        parse_case{
            "two_times",
            behavior_file(base("<parallel time=\"1\" time=\"50%\">" + anim2 + "</parallel>")), 1,
            "time trigger has been already set", "time=\"50%"},
        parse_case{"ramp_after_ramp_in",
                   behavior_file(base("<animation file=\"two.qsa\" ramp_in=\"10%\" "
                                      "ramp=\"20%\"/>")),
                   1, "cannot user ramp_in or ramp_out with ramp at once !", ""},
        parse_case{"ramp_out_after_ramp",
                   behavior_file(base("<animation file=\"two.qsa\" ramp=\"20%\" "
                                      "ramp_out=\"5%\"/>")),
                   1, "ramp_out cannot be defined twice !", ""},
        parse_case{"ramp_in_twice",
                   behavior_file(base("<animation file=\"two.qsa\" ramp_in=\"2%\" "
                                      "ramp_in=\"5%\"/>")),
                   1, "ramp_in cannot be defined twice !", ""},
        parse_case{"animation_file_name_of_64",
                   behavior_file(base("<animation file=\"" + long_file + ".qsa\"/>")), 1,
                   "animation filename too long", long_file + ".qsa"},
        // Corrected values: the parse goes on.
        parse_case{"speed_of_0",
                   behavior_file(base("<parallel speed=\"0\">" + anim2 + "</parallel>")), 0,
                   "invalid speed (0.000000) at", "speed=\"0"},
        parse_case{"negative_speed",
                   behavior_file(base("<parallel speed=\"-2.5\">" + anim2 + "</parallel>")), 0,
                   "invalid speed (-2.500000) at", "speed=\"-2.5"},
        parse_case{"unknown_end_action",
                   behavior_file(base("<animation file=\"two.qsa\" end_action=\"stop\"/>")), 0,
                   "invalid animation end_action parameter at", "end_action=\"stop"},
        parse_case{"unknown_ramp_type",
                   behavior_file(base("<animation file=\"two.qsa\" ramp=\"5%\" "
                                      "ramp_type=\"timer\"/>")),
                   0, "invalid animation ramp_type parameter at", "ramp_type=\"timer"},
        parse_case{"unknown_normalize_type",
                   behavior_file(base("<normalize type=\"squash\">" + anim2 + "</normalize>")), 0,
                   "unknown normalize type (squash) at", "type=\"squash"},
        parse_case{"unknown_freeze_type",
                   behavior_file(base(anim2),
                                 "<features></features><hold><generated_freeze "
                                 "type=\"loose\"/></hold>"),
                   0, "unknown generated freeze type (loose)", ""},
        parse_case{"hold_animation_without_frame",
                   behavior_file(base(anim2),
                                 "<features></features><hold><animation "
                                 "file=\"two.qsa\"/></hold>"),
                   1, "hold animation has to have filename and frame attribute", ""}),
    [](const ::testing::TestParamInfo<parse_case>& info) { return info.param.name; });

// Running out of parser stack has its own return code, apart from the one for a refused file.
TEST_F(qsb_behavior_files, deep_nesting_overflows_the_parser_stack_without_a_crash) {
  std::string code;
  // No tag is closed, so no block can be completed and the parser has to keep all of them open at
  // once.
  for (int i = 0; i < 5000; ++i) code += "<parallel>";
  EXPECT_EQ(parse(behavior_file(code)), qsb_parse_stack_exhausted);
  // A search instead of a comparison, because the line and column that follow depend on how deep
  // the stack may grow.
  EXPECT_NE(last_message().find("\\r[qsb_behavior_parse]  parser stack overflow at line"),
            std::string::npos)
      << last_message();
}

TEST_F(qsb_behavior_files, a_syntax_error_names_the_token_read) {
  // The stray word stands at the start of the code section, where a tag is expected.
  const std::string file = behavior_file("oops" + base(anim2));
  EXPECT_EQ(parse(file), qsb_parse_aborted);
  const std::vector<std::string> lines = messages();
  // This must stop the test on failure, since both lines are indexed below.
  ASSERT_EQ(lines.size(), 2u) << log_text();
  EXPECT_EQ(lines[0],
            "\\r[qsb_behavior_parse]  parse error, unexpected TK_STRING at line 6 column 4");
  EXPECT_EQ(lines[1], parse_prefix + "invalid behavior file");
}

// The same percentage is tried under an animation, where there is a length to take it from, and
// under a plain parallel, where there is none. A time that cannot be used is logged and dropped,
// and the file is still accepted.
TEST_F(qsb_behavior_files, a_percent_time_is_a_share_of_the_enclosing_animation_only) {
  // One parallel in the base: nothing is normalised.
  ASSERT_EQ(
      parse(behavior_file(base("<parallel><animation file=\"two.qsa\"><parallel time=\"50%\">" +
                               anim2 + "</parallel><parallel time=\"150%\">" + anim2 +
                               "</parallel></animation><parallel><parallel time=\"50%\">" + anim2 +
                               "</parallel></parallel></parallel>"))),
      qsb_parse_accepted)
      << log_text();
  // top() is the node of the base section, so this is the outer parallel. Its child 0 is the
  // animation and child 1 the parallel without a time.
  qsb_build_node_t* group = child(top(), 0);
  qsb_build_node_t* animation = child(group, 0);
  ASSERT_EQ(animation->type, qsb_node_animation);
  EXPECT_TRUE(child(animation, 0)->values.time_set);
  // 50 % of the 2 s of two.qsa.
  EXPECT_FLOAT_EQ(child(animation, 0)->values.time, 1.0f);
  EXPECT_FLOAT_EQ(child(animation, 1)->values.time, 2.0f);  // clamped to 100 %
  // Both complaints go to the error channel, which messages() does not cover.
  EXPECT_TRUE(logged(host::channel::error, "invalid time percets (150.000000%) setting to 100%"));
  EXPECT_FALSE(child(child(group, 1), 0)->values.time_set);
  EXPECT_TRUE(
      logged(host::channel::error, "percent time trigger valid only as a animation subblock !"));
}

// Both blocks give speed twice. The first ends with a valid value, the second with 0, which is
// refused.
TEST_F(qsb_behavior_files, a_second_speed_wins_and_a_refused_one_leaves_none) {
  ASSERT_EQ(parse(behavior_file(base("<parallel speed=\"2\" speed=\"0.5\">" + anim2 +
                                     "</parallel><parallel speed=\"2\" speed=\"0\">" + anim2 +
                                     "</parallel>"))),
            qsb_parse_accepted)
      << log_text();
  EXPECT_TRUE(child(top(), 0)->values.speed_set);
  EXPECT_FLOAT_EQ(child(top(), 0)->values.speed, 0.5f);
  // The refused 0 also clears the 2 read before it; the parser does not fall back to the earlier
  // value.
  EXPECT_FALSE(child(top(), 1)->values.speed_set);
  // The blocks do not add up to 6 s: the longer one, 2 / 0.5 = 4 s, sets the length of the base.
  EXPECT_FLOAT_EQ(behavior.base_length(), 4.0f);  // 2 s at half speed
}

// The frame is written by hand because behavior_file() fixes the process to "main". It also shows
// that process may come before version, and that version "1" is taken like "1.0".
TEST_F(qsb_behavior_files, the_header_fills_process_attributes_and_sorted_features) {
  const std::string file =
      "<?xml version=\"1.0\"?><quill><behavior process=\"face\" version=\"1\"><attributes>"
      "<attribute name=\"speed\" value=\"3\"/><attribute name=\"count\" value=\"-4\"/>"
      "<attribute name=\"on\" value=\"true\"/></attributes><features>"
      "<feature name=\"light\" from=\"off\" to=\"on\"/><feature name=\"door\" in=\"closed\"/>"
      "<feature name=\"light\" in=\"on\"/></features><code>" +
      base(anim2) + "</code></behavior></quill>";
  ASSERT_EQ(parse(file), qsb_parse_accepted) << log_text();
  // Processes are numbered from 0 in the order of the layer, where "face" comes second.
  EXPECT_EQ(behavior.process(), 1);
  EXPECT_EQ(behavior.attribute_count(), 3);
  // The file names light before door, so file order would not pass. The parentheses around the
  // vector keep the macro from splitting it at its commas.
  EXPECT_EQ(behavior.feature_list(), (std::vector<uint8_t>{3, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1}));
}

// The names refer to the fixture's layer, which has speed without a type, count as int and on as
// boolean, but no colour.
struct attribute_case {
  std::string attribute;
  std::string value;
  std::string error;  // "" when taken
};

// A parameterised suite has one parameter type, so these rows need a class of their own.
class attribute_kinds : public qsb_behavior_files,
                        public ::testing::WithParamInterface<attribute_case> {};

TEST_P(attribute_kinds, each_attribute_type_takes_its_kinds) {
  const attribute_case& c = GetParam();
  // The attributes go in through the third argument, which behavior_file() places before the
  // features.
  const std::string file = behavior_file(base(anim2), "<features></features>",
                                         "<attributes><attribute name=\"" + c.attribute +
                                             "\" value=\"" + c.value + "\"/></attributes>");
  EXPECT_EQ(parse(file), c.error.empty() ? qsb_parse_accepted : qsb_parse_aborted) << log_text();
  if (!c.error.empty()) {
    // The detailed reason is on the error channel. The message channel ends with the general
    // "cannot set attribute", which the table above checks.
    EXPECT_TRUE(logged(host::channel::error, c.error)) << log_text();
  }
}

// The spelling of a value decides its kind. A float attribute also takes the whole number 2, but
// an int refuses 7.0 although nothing would be lost, and a boolean refuses 1.
INSTANTIATE_TEST_SUITE_P(
    qsb_behavior, attribute_kinds,
    ::testing::Values(
        attribute_case{"speed", "1.5", ""}, attribute_case{"speed", "2", ""},
        attribute_case{"speed", "true",
                       "invalid data type for attribute (speed), should be (float)"},
        attribute_case{"count", "7", ""},
        attribute_case{"count", "7.0", "invalid data type for attribute (count), should be (int)"},
        attribute_case{"on", "false", ""},
        attribute_case{"on", "1", "invalid data type for attribute (on), should be (boolean)"},
        attribute_case{"colour", "1", "<qsb> invalid attribute name (colour) !"}));

// This goes through the reading function instead of parse(), with a path that the test never
// writes.
TEST_F(qsb_behavior_files, a_missing_file_is_reported) {
  EXPECT_FALSE(qsb_behavior_read("/models/m/none.xml"));
  EXPECT_TRUE(logged(host::channel::error, "cannot find behavior file (/models/m/none.xml)"));
}

}  // namespace
}  // namespace qsb_test
