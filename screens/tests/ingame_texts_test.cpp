// The in-game windows' texts: pager colours, the bugs.txt line, the suggested route's names, the
// job frame looks, the jukebox's time and the high-score names.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "screens/ingame/bugreport.h"
#include "screens/ingame/gameover.h"
#include "screens/ingame/hud.h"
#include "screens/ingame/job_hud.h"
#include "screens/ingame/jukebox.h"

namespace {

// The text is taken by value because set_markup_alpha edits the buffer it is given; the copy is
// changed and returned, and the literals in the case table stay untouched.
std::string alpha_of(int alpha, std::string text, bool full) {
  set_markup_alpha(alpha, text.data(), full);
  return text;
}

// The alpha is held to 0..255 and written as two lowercase hex digits over the first two after the
// tag: 300 gives ff, -5 gives 00, 127 gives 7f. With full set, the six colour digits behind it
// become 000000 as well. In the cut-short case 200 is c8, and only the c has a place to go.
TEST(hud_markup, alpha_is_clamped_and_written_after_every_value_tag) {
  const struct {
    int alpha;
    const char* text;
    bool full;
    const char* expected;
  } cases[] = {
      {300, "<color value=00FFFFFF>x", false, "<color value=ffFFFFFF>x"},
      {-5, "<color value=FFFFFFFF>x", false, "<color value=00FFFFFF>x"},
      {127, "<color value=FFFFFFFF>a<color value=FF00FF00>b", false,
       "<color value=7fFFFFFF>a<color value=7f00FF00>b"},
      {255, "<color value=12345678>s", true, "<color value=ff000000>s"},
      // Never past the text's end: a tag cut short takes what fits.
      {200, "<color value=F", false, "<color value=c"},
      {200, "value=", true, "value="},
      {16, "no tags at all", false, "no tags at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(alpha_of(c.alpha, c.text, c.full), c.expected);
  }
}

std::tm february_3_2005() {
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so 105 and 1 mean February 2005.
  when.tm_year = 105;
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 9;
  when.tm_min = 7;
  return when;
}

// Halves go to the even neighbour: 0.5 gives 0, 1.5 gives 2, 56.5 gives 56 and -2.5 gives -2.
// Semicolons in a description turn into commas, since a semicolon separates the fields.
TEST(bugs_txt, lines_hold_five_fields_with_even_rounding) {
  const struct {
    const char* description;
    vec_t position;
    const char* expected;
  } cases[] = {
      {"road ends", {1234.4f, 56.5f, -7.6f}, " road ends ; [03/02/2005  09:07] ;1234;56;-8\r\n"},
      {"", {0.5f, 1.5f, -2.5f}, "  ; [03/02/2005  09:07] ;0;2;-2\r\n"},
      {"a;b;c", {1.0f, 2.0f, 3.0f}, " a,b,c ; [03/02/2005  09:07] ;1;2;3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    char line[bugreport_line_size];
    const int length =
        bugreport_format_line(line, sizeof line, c.description, february_3_2005(), c.position);
    // The string is built from the returned length, not up to the NUL, so a wrong return value
    // fails here too.
    EXPECT_EQ(std::string(line, static_cast<size_t>(length)), c.expected);
  }
  // An over-long description is cut; the fields and the line's end are always written, so the
  // next report starts a line of its own.
  const std::string tail = " ; [03/02/2005  09:07] ;-1;20;300\r\n";
  // This is the longest description that still fits uncut, which makes it the boundary case in the
  // loop below.
  const size_t room = bugreport_line_size - 2 - tail.size();  // the NUL and the leading blank
  for (const size_t description : {size_t{2000}, room, size_t{5000}}) {
    SCOPED_TRACE(description);
    const std::string long_text(description, 'x');
    char line[bugreport_line_size];
    const int length = bugreport_format_line(line, sizeof line, long_text.c_str(),
                                             february_3_2005(), {-1.0f, 20.0f, 300.0f});
    const std::string written(line, static_cast<size_t>(length));
    ASSERT_LE(length, bugreport_line_size - 1);
    // This has to be an ASSERT: with a shorter line the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
    EXPECT_EQ(written.substr(0, 2), " x");
    // Taking off the tail and the one leading blank leaves the number of x's that were kept.
    EXPECT_EQ(written.size() - tail.size() - 1, std::min(description, room))
        << "the description is cut only as far as needed";
  }
}

std::string route_names(const std::vector<uint16_t>& edges, bool backwards,
                        const std::map<uint16_t, int>& names_of,
                        const std::vector<std::string>& texts, int size = 256) {
  // The buffer starts full of '?' instead of zeros, so the terminator that the return below relies
  // on has to come from join_route_names.
  std::vector<char> out(static_cast<size_t>(size), '?');
  join_route_names(
      edges.data(), static_cast<int>(edges.size()), backwards,
      [&](uint16_t e) { return names_of.count(e) ? names_of.at(e) : -1; },
      [&](int32_t n) -> const char* {
        return n >= 0 && n < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(n)].c_str()
                                                            : nullptr;
      },
      out.data(), size);
  return out.data();
}

// Only neighbouring repeats are merged: edges 1 and 2 both give A once, while A, B, A keeps its
// second A. A skipped name does not end a run, so 1, 4, 2 is still a single A.
TEST(suggested_route, names_follow_the_travel_direction_once_while_they_repeat) {
  const std::vector<std::string> texts = {"A", "B", "old city", "C"};
  const std::map<uint16_t, int> named = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 0}, {6, 3}};
  EXPECT_EQ(route_names({1, 2, 3}, false, named, texts), "A, B");
  EXPECT_EQ(route_names({1, 3, 5}, false, named, texts), "A, B, A");
  EXPECT_EQ(route_names({1, 4, 2, 6}, false, named, texts), "A, C") << "a city name is skipped";
  EXPECT_EQ(route_names({1, 3, 6}, true, named, texts), "C, B, A") << "walked from its end";
  EXPECT_EQ(route_names({7, 8}, false, named, texts), "") << "edges without names";
  // Five bytes hold the four characters of "A, B" and the NUL; the full "A, B, C" would need
  // eight.
  EXPECT_EQ(route_names({1, 3, 6}, false, named, texts, 5), "A, B") << "cut at the buffer";
}

// Looks 3 and 4 pair with 7 and 8. A look already in the wanted state stays as it is, and so does
// 5, which is outside the pairs.
TEST(job_frame, special_offer_switches_the_look_and_back) {
  const struct {
    int look;
    bool special;
    int expected;
  } cases[] = {{3, true, 7},  {4, true, 8}, {7, false, 3}, {8, false, 4},
               {3, false, 3}, {7, true, 7}, {5, true, 5}};
  for (const auto& c : cases)
    EXPECT_EQ(job_frame_look(c.look, c.special), c.expected) << c.look << " " << c.special;
}

TEST(jukebox_time, minutes_and_seconds_of_position_and_length) {
  char text[64];
  // The fraction is dropped, not rounded: 61.9 shows as 01 : 01. The length 125 is 2 * 60 + 5.
  jukebox_time_text(text, sizeof text, 61.9f, 125);
  EXPECT_STREQ(text, "01 : 01 / 02 : 05");
  jukebox_time_text(text, sizeof text, 0.0f, 0);
  EXPECT_STREQ(text, "00 : 00 / 00 : 00");
  // Negative values show as zero.
  jukebox_time_text(text, sizeof text, -4.0f, -1);
  EXPECT_STREQ(text, "00 : 00 / 00 : 00");
}

TEST(high_score_names, keys_and_plain_scenario_names) {
  EXPECT_EQ(high_score_key("New Town"), "new_town");
  EXPECT_EQ(high_score_key("Tavenor"), "tavenor");
  for (const char* good : {"free_mode.def", "x", "money race.def"})
    EXPECT_TRUE(high_score_name_valid(good)) << good;
  // A dot or a blank inside a name is accepted; an empty name, "..", and names with a slash,
  // backslash or colon are refused.
  for (const char* bad : {"", "..", "../x", "a/b", "a\\b", "c:x"})
    EXPECT_FALSE(high_score_name_valid(bad)) << bad;
}

}  // namespace
