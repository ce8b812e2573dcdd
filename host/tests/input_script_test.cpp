// Input scripts: the lines of a timeline, and bad lines named by their line number.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/engine/bind.h"
#include "host/engine/host.h"
#include "host/shared/input_script.h"

namespace {

// Feeds timeline text to input_script_parse and checks the events it yields field by field. Some
// events go further: input_script_resolve turns an impulse alias into its number, input_event_post
// carries an event out, and input_script_format writes one back as a line. Parsing comes first,
// and an alias is resolved before its event is posted. The impulse table, the report output and
// the log are shared by the whole process, so the tests that touch them reset them. The
// parameterised suite at the end pairs each bad script with its exact error text.
TEST(input_script, reads_mouse_and_key_lines_in_frame_order) {
  const std::string text =
      "# a comment, then a blank line\n"
      "\n"
      "0 mouse 400 300.5 0\n"
      "3 mouse 10 20 5   # left and middle held\n"
      "3 key 28 down\n"
      "7 key enter up\n"
      "8 key 0x1e down a 0x10\n"
      "9 key 30 down 97\n";
  std::vector<host::input_event_t> events;
  std::string error;
  ASSERT_TRUE(host::input_script_parse(text, "t.txt", events, error)) << error;
  // The text has eight lines, but the comment and the blank line yield no event, which leaves six.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, host::input_event_t::kind_t::mouse);
  EXPECT_FLOAT_EQ(events[0].y, 300.5f);
  EXPECT_EQ(events[1].frame, 3);
  // Buttons are a bit mask: 5 is 1 + 4, left and middle. The comment after it on the same line is
  // dropped and is not taken for modifiers.
  EXPECT_EQ(events[1].buttons, 5u);
  EXPECT_EQ(events[1].line, 4);
  EXPECT_EQ(events[2].kind, host::input_event_t::kind_t::key);
  EXPECT_EQ(events[2].scan, 28);
  EXPECT_TRUE(events[2].down);
  EXPECT_EQ(events[3].scan, 28) << "keys may be named";
  EXPECT_FALSE(events[3].down);
  // A scan code may be hexadecimal: 0x1e is 30, the same key the next line of the script gives in
  // decimal.
  EXPECT_EQ(events[4].scan, 0x1e);
  EXPECT_EQ(events[4].character, 'a');
  EXPECT_EQ(events[4].modifiers, 0x10);
  // 97 has two digits, so it can only be a code. A single digit would be read as that digit's own
  // character.
  EXPECT_EQ(events[5].character, 97) << "a character may be given by its code";
}

TEST(input_script, reads_mouse_modifiers_and_exec_lines) {
  const std::string text =
      "1 mouse 10 20 1 0x10\n"
      "2 exec \"map tavenor\"\n"
      "3 exec exit\n";
  std::vector<host::input_event_t> events;
  std::string error;
  ASSERT_TRUE(host::input_script_parse(text, "t.txt", events, error)) << error;
  ASSERT_EQ(events.size(), 3u);
  // The fourth value of a mouse line is optional and holds the modifiers. It is read apart from
  // the buttons, which stay 1.
  EXPECT_EQ(events[0].modifiers, 0x10);
  EXPECT_EQ(events[0].buttons, 1u);
  EXPECT_EQ(events[1].kind, host::input_event_t::kind_t::exec);
  EXPECT_EQ(events[1].command, "map tavenor") << "the enclosing quotes go";
  EXPECT_EQ(events[2].command, "exit");
}

TEST(input_script, reads_behaviour_and_feature_lines) {
  const std::string text =
      "2 behaviour /models/m/m.qsm 1 4\n"
      "5 feature /models/m/m.qsm 0 2 1\n";
  std::vector<host::input_event_t> events;
  std::string error;
  ASSERT_TRUE(host::input_script_parse(text, "t.txt", events, error)) << error;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, host::input_event_t::kind_t::behaviour);
  EXPECT_EQ(events[0].model, "/models/m/m.qsm");
  EXPECT_EQ(events[0].layer, 1);
  // The number field is shared: it holds the behaviour here and the feature on a feature line,
  // where the state follows in a field of its own.
  EXPECT_EQ(events[0].number, 4);
  EXPECT_EQ(events[1].kind, host::input_event_t::kind_t::feature);
  EXPECT_EQ(events[1].layer, 0);
  EXPECT_EQ(events[1].number, 2);
  EXPECT_EQ(events[1].state, 1);
}

// A report line prints the runner's report before its frame; without a printer it is logged.
TEST(input_script, a_report_line_calls_the_runners_report) {
  std::vector<host::input_event_t> events;
  std::string error;
  ASSERT_TRUE(host::input_script_parse("3 report\n", "t.txt", events, error)) << error;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, host::input_event_t::kind_t::report);
  // A static can be changed by a lambda that captures nothing. Its initialiser runs only once per
  // process, so the assignment below sets it back to 0 when the test is repeated.
  static int printed = 0;
  printed = 0;
  host::set_report_output([] { ++printed; });
  host::input_event_post(events[0]);
  EXPECT_EQ(printed, 1);
  host::set_report_output(nullptr);
  // The log is emptied first, so that the message looked for below can only come from the post
  // that follows. The count staying at 1 shows that the removed printer was not called again.
  host::log_clear();
  host::input_event_post(events[0]);
  EXPECT_EQ(printed, 1);
  EXPECT_TRUE(host::log_contains("nothing prints a report here"));
}

// One row of the bad-line table: a whole script and the complete message expected for it, file
// name and line number included.
struct bad_case {
  const char* text;
  const char* error;
};

// Impulse lines hold a value by number or alias; aliases are looked up once the start-up scripts
// named them, and an alias that names nothing is reported with its line.
TEST(input_script, reads_impulse_lines_by_number_and_alias) {
  // The impulse table outlives a test, so it is reset here and again at the end. An alias left
  // behind could make a name resolve that should not.
  host::impulses_reset();
  std::snprintf(host::impulse(100)->alias, host::impulse_alias_size, "im_forward");
  const std::string text =
      "0 100 1\n"
      "4 im_forward 0.25\n"
      "9 101 -0.5e0\n";
  std::vector<host::input_event_t> events;
  std::string error;
  ASSERT_TRUE(host::input_script_parse(text, "t.txt", events, error)) << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, host::input_event_t::kind_t::impulse);
  EXPECT_EQ(events[0].impulse, 100);
  // The alias is already in the table at this point, yet the event still holds -1: parsing does
  // not look aliases up, and only input_script_resolve fills the number in.
  EXPECT_EQ(events[1].impulse, -1) << "an alias waits for the start-up scripts";
  ASSERT_TRUE(host::input_script_resolve(events, "t.txt", error)) << error;
  EXPECT_EQ(events[1].impulse, 100);
  EXPECT_FLOAT_EQ(events[1].value, 0.25f);
  EXPECT_FLOAT_EQ(events[2].value, -0.5f);
  // Posting holds the value until a later line changes it.
  host::input_event_post(events[1]);
  EXPECT_FLOAT_EQ(host::impulse(100)->value, 0.25f);

  std::vector<host::input_event_t> unknown;
  // Parsing accepts im_nothing because a word followed by a value may be an alias named later.
  // Only resolving can refuse it, and it finds the line for its message in the event: 2, not the
  // frame 3.
  ASSERT_TRUE(host::input_script_parse("0 100 1\n3 im_nothing 1\n", "u.txt", unknown, error));
  EXPECT_FALSE(host::input_script_resolve(unknown, "u.txt", error));
  EXPECT_EQ(error, "u.txt:2: \"im_nothing\" is no kind of input nor an impulse alias");
  host::impulses_reset();
}

TEST(input_script, reads_wheel_motion_and_joystick_lines) {
  const std::string text =
      "1 wheel -2\n"
      "1 motion 12.5 -3\n"
      "2 joystick 1 attach Wheel and pedals\n"
      "2 joystick 1 axis 15 -0.75\n"
      "3 joystick 1 button 31 down\n"
      "4 joystick 1 detach\n";
  std::vector<host::input_event_t> events;
  std::string error;
  ASSERT_TRUE(host::input_script_parse(text, "t.txt", events, error)) << error;
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, host::input_event_t::kind_t::wheel);
  EXPECT_FLOAT_EQ(events[0].value, -2.0f);
  EXPECT_EQ(events[1].kind, host::input_event_t::kind_t::motion);
  EXPECT_FLOAT_EQ(events[1].x, 12.5f);
  EXPECT_FLOAT_EQ(events[1].y, -3.0f);
  EXPECT_EQ(events[2].joy, host::input_event_t::joy_t::attach);
  EXPECT_EQ(events[2].joystick, 1);
  EXPECT_EQ(events[2].name, "Wheel and pedals") << "the name is the rest of the line";
  EXPECT_EQ(events[3].joy, host::input_event_t::joy_t::axis);
  // 15 is the highest axis and 31, below, the highest button; the bad-line table refuses 16 and
  // 32.
  EXPECT_EQ(events[3].number, 15);
  EXPECT_FLOAT_EQ(events[3].value, -0.75f);
  EXPECT_EQ(events[4].joy, host::input_event_t::joy_t::button);
  EXPECT_EQ(events[4].number, 31);
  EXPECT_TRUE(events[4].down);
  EXPECT_EQ(events[5].joy, host::input_event_t::joy_t::detach);
}

// A recording writes each event as a line; read back, the line is the same event, with
// characters that would not survive as themselves (a blank, a comment sign) given by their code.
TEST(input_script, every_kind_of_event_reads_back_from_the_line_it_is_written_as) {
  // The result is compared character by character, so each line must already be in the form the
  // formatter writes: modifiers in decimal (48, not 0x30), trailing fields left out when they are
  // zero, and enough digits to give the same float back, as in 0.100000001 for 0.1. Codes 0 and 7
  // are written 0x00 and 0x07 because a lone digit would be read as a character, while 10 needs no
  // prefix.
  const std::string text =
      "0 mouse 400.125 300.5 5 16\n"
      "0 key 57 down 32\n"
      "1 key 4 up 35 48\n"
      "1 key 28 down\n"
      "1 key 42 down 0x00 1\n"
      "1 key 2 down 0x07\n"
      "1 key 3 up 10\n"
      "2 behaviour /m.qsm 1 2\n"
      "2 feature /m.qsm 0 1 3\n"
      "3 im_forward 0.25\n"
      "3 101 1\n"
      "4 exec map tavenor\n"
      "4 report\n"
      "5 wheel 1\n"
      "5 motion -0.5 2\n"
      "6 joystick 7 attach Pad\n"
      "6 joystick 7 axis 3 0.100000001\n"
      "6 joystick 7 button 30 up\n"
      "7 joystick 7 detach\n";
  std::vector<host::input_event_t> events;
  std::string error;
  ASSERT_TRUE(host::input_script_parse(text, "t.txt", events, error)) << error;
  std::string written;
  // The formatter returns the line without its end, so the newline is added here. The events are
  // not resolved first, which is why im_forward comes back by name and not by number.
  for (const host::input_event_t& e : events) written += host::input_script_format(e) + "\n";
  EXPECT_EQ(written, text);
  EXPECT_EQ(events[1].character, ' ');
  EXPECT_EQ(events[2].character, '#');
  // A Shift press (code 0 with a modifier) and other codes of one digit replay as those codes, not
  // as the digits' characters.
  EXPECT_EQ(events[4].character, 0);
  EXPECT_EQ(events[4].modifiers, 1);
  EXPECT_EQ(events[5].character, 7);
  EXPECT_EQ(events[6].character, 10);
}

// An exec line's command in quotes loses them as it is read; one that is quoted itself, or that
// the quotes gave a blank at an end, is the same command after a recording and its replay.
TEST(input_script, a_quoted_command_reads_back_with_its_quotes) {
  // Each command would change if it were written bare: "say hi" inside quotes would lose them, and
  // a blank at either end would go. Three quotes in a row check that just one enclosing pair is
  // taken off. The first command has a quote at its end only, which must stay.
  for (const std::string command :
       {"say \"hi\"", "\"say hi\"", "\"", "\"\"\"", " say hi", "say hi "}) {
    // Only the kind and the command are set. The frame keeps its default, which has to be one the
    // parser accepts at the start of a line.
    host::input_event_t e;
    e.kind = host::input_event_t::kind_t::exec;
    e.command = command;
    std::vector<host::input_event_t> events;
    std::string error;
    ASSERT_TRUE(
        host::input_script_parse(host::input_script_format(e) + "\n", "t.txt", events, error))
        << command << ": " << error;
    ASSERT_EQ(events.size(), 1u) << command;
    EXPECT_EQ(events[0].command, command);
  }
}

// Adds nothing to the gtest base; it ties the suite's name to bad_case, so that GetParam returns
// one row of the table.
class input_script_bad : public ::testing::TestWithParam<bad_case> {};

TEST_P(input_script_bad, stops_at_the_first_bad_line_and_keeps_nothing) {
  // The vector starts with one default event. A size of 1 after the failure shows that nothing was
  // appended and that the vector was not cleared either.
  std::vector<host::input_event_t> events(1);
  std::string error;
  EXPECT_FALSE(host::input_script_parse(GetParam().text, "bad.txt", events, error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(events.size(), 1u) << "the caller's events are left alone";
}

INSTANTIATE_TEST_SUITE_P(
    lines, input_script_bad,
    ::testing::Values(
        bad_case{"5 mouse 1 2 0\n3 mouse 1 2 0\n", "bad.txt:2: frame 3 goes backwards"},
        bad_case{"x mouse 1 2 0\n", "bad.txt:1: a line begins with its frame"},
        bad_case{"-1 mouse 1 2 0\n", "bad.txt:1: a line begins with its frame"},
        bad_case{"1\n", "bad.txt:1: the frame is not followed by what happens"},
        bad_case{"1 jump\n", "bad.txt:1: \"jump\" is no kind of input"},
        bad_case{"1 mouse 1 2\n", "bad.txt:1: mouse takes x, y, buttons and [modifiers]"},
        bad_case{"1 mouse 1 2 1 256\n", "bad.txt:1: \"256\" are no modifiers"},
        bad_case{"1 exec\n", "bad.txt:1: exec takes a command line"},
        bad_case{"1 exec \"\"\n", "bad.txt:1: exec takes a command line"},
        bad_case{"1 report now\n", "bad.txt:1: report takes nothing more"},
        bad_case{"1 mouse 1 nan 0\n", "bad.txt:1: mouse position is no pair of numbers"},
        bad_case{"1 mouse 1 2 9\n", "bad.txt:1: mouse buttons are a number from 0 to 7"},
        bad_case{"1 key nokey down\n", "bad.txt:1: \"nokey\" is no key"},
        bad_case{"1 key 300 down\n", "bad.txt:1: \"300\" is no key"},
        bad_case{"1 key 28 sideways\n", "bad.txt:1: a key goes down or up, not \"sideways\""},
        bad_case{"1 key 28 down ab\n", "bad.txt:1: \"ab\" is no character"},
        bad_case{"1 key 28 down a x\n", "bad.txt:1: \"x\" are no modifiers"},
        bad_case{"1 behaviour /m.qsm 0\n",
                 "bad.txt:1: behaviour takes a model, a layer and a behaviour number"},
        bad_case{"1 behaviour /m.qsm -1 0\n", "bad.txt:1: \"-1\" is no layer index"},
        bad_case{"1 feature /m.qsm 0 1 x\n", "bad.txt:1: \"x\" is no state index"},
        bad_case{"1 512 1\n", "bad.txt:1: there is no impulse 512"},
        bad_case{"1 -3 1\n", "bad.txt:1: there is no impulse -3"},
        bad_case{"1 100 inf\n", "bad.txt:1: \"inf\" is no finite number"},
        bad_case{"1 im_forward nan\n", "bad.txt:1: \"nan\" is no finite number"},
        bad_case{"1 100 1 2\n", "bad.txt:1: impulse 100 takes one value"},
        bad_case{"4 100 1\n2 101 1\n", "bad.txt:2: frame 2 goes backwards"},
        bad_case{"1 feature /m.qsm 0 1\n",
                 "bad.txt:1: feature takes a model, a layer, a feature and a state"},
        bad_case{"1 wheel\n", "bad.txt:1: wheel takes a number of notches"},
        bad_case{"1 motion 1\n", "bad.txt:1: motion takes the movement dx dy"},
        bad_case{"1 joystick 8 detach\n",
                 "bad.txt:1: joystick takes its index (0 to 7) and an event"},
        bad_case{"1 joystick 0 attach\n", "bad.txt:1: a joystick attaches with a name"},
        bad_case{"1 joystick 0 axis 16 0\n",
                 "bad.txt:1: a joystick axis takes its number (0 to 15) and a value from -1 to 1"},
        bad_case{"1 joystick 0 axis 1 1.5\n",
                 "bad.txt:1: a joystick axis takes its number (0 to 15) and a value from -1 to 1"},
        bad_case{"1 joystick 0 button 32 down\n",
                 "bad.txt:1: a joystick button takes its number (0 to 31) and down or up"},
        bad_case{"1 joystick 0 shake\n",
                 "bad.txt:1: a joystick attaches, detaches, moves an axis or presses a button, "
                 "not \"shake\""}));

}  // namespace
