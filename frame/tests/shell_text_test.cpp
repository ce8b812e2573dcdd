// Money, number, clock and key texts, to the character; reserved keys.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "frame/shell.h"

namespace {

// One row of the money table. The colour is the caller's choice for the opening tag, and the text
// is the whole output with both tags, so a change to either tag breaks every row.
struct money_case {
  int32_t amount;
  uint32_t colour;
  const char* text;
};

class money_text : public ::testing::TestWithParam<money_case> {};

TEST_P(money_text, matches) {
  // The size goes in with the buffer because the formatter has no other way to know where to stop;
  // 128 bytes hold the longest row with its two tags.
  char out[128];
  format_money(GetParam().amount, out, sizeof out, GetParam().colour);
  EXPECT_STREQ(out, GetParam().text);
}

// A negative amount takes the fixed colour ffff5a4a whatever colour was passed; zero and above use
// the caller's, printed in lower-case hex without leading zeros, so 0x12 gives "12". Commas part
// only the last two groups of three, which is why INT_MAX reads 2147,483,647 with its billions
// left joined to the millions. INT_MIN has no positive counterpart in 32 bits, so that row guards
// the handling of the sign.
INSTANTIATE_TEST_SUITE_P(
    shell, money_text,
    ::testing::Values(
        money_case{-1234567, 0xFFFFFFFF, "<color value=ffff5a4a>-$1,234,567<color value=FFFFFFFF>"},
        money_case{0, 0xFF00FF00, "<color value=ff00ff00>$0<color value=FFFFFFFF>"},
        money_case{1000, 0xFFFFFFFF, "<color value=ffffffff>$1,000<color value=FFFFFFFF>"},
        money_case{999, 0x12, "<color value=12>$999<color value=FFFFFFFF>"},
        money_case{-7, 0xFFFFFFFF, "<color value=ffff5a4a>-$7<color value=FFFFFFFF>"},
        money_case{-45000, 0, "<color value=ffff5a4a>-$45,000<color value=FFFFFFFF>"},
        money_case{1000001, 0xFFFFFFFF, "<color value=ffffffff>$1,000,001<color value=FFFFFFFF>"},
        money_case{INT_MIN, 0, "<color value=ffff5a4a>-$2147,483,648<color value=FFFFFFFF>"},
        money_case{INT_MAX, 0xFFFFFFFF,
                   "<color value=ffffffff>$2147,483,647<color value=FFFFFFFF>"}));

// Unlike money, a negative number keeps the caller's colour. Groups after the first are filled
// with zeros: 4005 becomes "4 005" and -2034 becomes "-2 034", with the minus once at the front.
TEST(shell_text, grouped_numbers_use_blanks_and_keep_one_sign) {
  char out[128];
  format_grouped_number(1234567, out, sizeof out, 0xFFFFFFFF);
  EXPECT_STREQ(out, "<color value=ffffffff>1 234 567<color value=FFFFFFFF>");
  format_grouped_number(4005, out, sizeof out, 0xFF00FF00);
  EXPECT_STREQ(out, "<color value=ff00ff00>4 005<color value=FFFFFFFF>");
  format_grouped_number(12, out, sizeof out, 1);
  EXPECT_STREQ(out, "<color value=1>12<color value=FFFFFFFF>");
  format_grouped_number(-1234567, out, sizeof out, 1);
  EXPECT_STREQ(out, "<color value=1>-1 234 567<color value=FFFFFFFF>");
  format_grouped_number(-2034, out, sizeof out, 1);
  EXPECT_STREQ(out, "<color value=1>-2 034<color value=FFFFFFFF>");
}

// One moment, in seconds from Monday 00:00, with the two texts made from it: the weekday with a
// 12-hour clock, and the day count with a 24-hour clock.
struct clock_case {
  float seconds;
  const char* week_clock;
  const char* days_time;
};

class clock_text : public ::testing::TestWithParam<clock_case> {};

TEST_P(clock_text, matches) {
  char out[128];
  format_week_clock_12h(GetParam().seconds, out, sizeof out, 0xFFFFFFFF);
  EXPECT_STREQ(out, GetParam().week_clock);
  format_days_time(GetParam().seconds, out, sizeof out);
  EXPECT_STREQ(out, GetParam().days_time);
}

// 46800 s is 13 hours, so 01 PM and 13 : 00. 90000 s is one day and one hour: Tuesday, with the
// singular ui_day key, while six days take ui_days and zero days drop the count. 43199.6 s into
// Sunday is still 11:59:59.6, yet both texts read 12 : 00, so the fraction must be rounded and not
// cut off. -60 s wraps to 604740 s, the last minute of Sunday.
INSTANTIATE_TEST_SUITE_P(
    shell, clock_text,
    ::testing::Values(
        clock_case{0.0f, "<color value=ffffffff>@@ui_mon@@   12 : 00 AM<color value=FFFFFFFF>",
                   "00 : 00"},
        clock_case{46800.0f, "<color value=ffffffff>@@ui_mon@@   01 : 00 PM<color value=FFFFFFFF>",
                   "13 : 00"},
        clock_case{90000.0f, "<color value=ffffffff>@@ui_tue@@   01 : 00 AM<color value=FFFFFFFF>",
                   "1 @@ui_day@@   01 : 00"},
        // seven days and five minutes: the day count wraps to the short form
        clock_case{7 * 86400.0f + 300.0f,
                   "<color value=ffffffff>@@ui_mon@@   12 : 05 AM<color value=FFFFFFFF>",
                   "00 : 05"},
        clock_case{6 * 86400.0f + 43199.6f,
                   "<color value=ffffffff>@@ui_sun@@   12 : 00 PM<color value=FFFFFFFF>",
                   "6 @@ui_days@@   12 : 00"},
        // a clock before the week's start still names a weekday
        clock_case{-60.0f, "<color value=ffffffff>@@ui_sun@@   11 : 59 PM<color value=FFFFFFFF>",
                   "6 @@ui_days@@   23 : 59"}));

// The size passed counts the terminator: 5 leaves room for four characters and 1 for none. The
// buffer starts full of x and then holds "<col", so a missing terminator would show in the
// comparison.
TEST(shell_text, short_buffers_are_cut_and_terminated) {
  char out[8] = "xxxxxxx";
  format_money(1234567, out, 5, 0);
  EXPECT_STREQ(out, "<col");
  format_days_time(90000.0f, out, 1);
  EXPECT_STREQ(out, "");
}

// Days wrap in both directions: 8 is 8 - 7 = 1, Tuesday, and -1 is Sunday. The remainder of -1 by
// 7 is -1 in C++, so a bare % would not do for negative days.
TEST(shell_text, weekday_keys_wrap) {
  EXPECT_STREQ(weekday_key(0), "@@ui_mon@@");
  EXPECT_STREQ(weekday_key(6), "@@ui_sun@@");
  EXPECT_STREQ(weekday_key(8), "@@ui_tue@@");
  EXPECT_STREQ(weekday_key(-1), "@@ui_sun@@");
}

TEST(shell_text, reserved_keys_are_escape_f1_and_num_lock) {
  // The loop covers every code from 0 to 511, so a code reserved by mistake fails as surely as one
  // left out; the failing code is printed.
  for (int code = 0; code < 512; ++code)
    EXPECT_EQ(key_is_reserved(code), code == 1 || code == 59 || code == 69) << code;
}

// Keys as the keyboard shows them, whatever the binding calls them.
TEST(shell_text, key_names_read_as_the_keyboard_shows_them) {
  // Besides names with a caption of their own, the table covers the families that carry a number
  // or sign (kp_, mouse, joy, joystick) and the fallback: an unknown name gets a capital first
  // letter and blanks for underscores, so "new_key" reads "New key".
  const std::pair<const char*, const char*> cases[] = {{"f5", "F5"},
                                                       {"f10", "F10"},
                                                       {"l", "L"},
                                                       {"[", "["},
                                                       {"rshift", "Right Shift"},
                                                       {"pgdn", "PgDn"},
                                                       {"space", "Space"},
                                                       {"esc", "Escape"},
                                                       {"kp_7", "Num 7"},
                                                       {"kp_plus", "Num +"},
                                                       {"mouse2", "Mouse 2"},
                                                       {"wheel_up", "Wheel up"},
                                                       {"joy12", "Joystick button 12"},
                                                       {"joystick1", "Joystick 1"},
                                                       {"new_key", "New key"},
                                                       {"", ""}};
  for (const auto& [name, caption] : cases) {
    // Starts as "x" so that the row with the empty name passes only if the formatter writes the
    // terminator itself.
    char out[64] = "x";
    format_key_name(name, out, sizeof out);
    EXPECT_STREQ(out, caption) << name;
  }
  // Four bytes leave three characters, so "Right Shift" ends as "Rig". A null name must give an
  // empty text.
  char out[4] = "x";
  format_key_name(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
  format_key_name("rshift", out, sizeof out);  // cut to the buffer, terminated
  EXPECT_STREQ(out, "Rig");
}

}  // namespace
