// The owner's log lines: "<owner> text" on the channel asked for, the colour escape in front, and
// texts long or holding '%' kept whole.
#include "engine/log.h"

#include <gtest/gtest.h>

#include <string>

#include "host/engine/host.h"

namespace {

// The last line the host logged.
const host::log_line& last_line() { return host::log_lines().back(); }

TEST(log, each_channel_writes_the_owner_before_the_text) {
  constexpr eng::log_t logger{"traffic"};
  struct channel_case {
    void (eng::log_t::*write)(const char*, ...) const;
    host::channel level;
  };
  const channel_case cases[] = {{&eng::log_t::error, host::channel::error},
                                {&eng::log_t::warning, host::channel::warning},
                                {&eng::log_t::message, host::channel::message},
                                {&eng::log_t::verbose, host::channel::verbose}};
  for (const channel_case& c : cases) {
    (logger.*c.write)("car %d left lane %s", 3, "a");
    EXPECT_EQ(last_line().text, "<traffic> car 3 left lane a");
    EXPECT_EQ(last_line().level, c.level);
  }
}

TEST(log, lines_keep_colour_escapes_percent_signs_and_long_texts_whole) {
  struct line_case {
    const char* owner;
    std::string text;
    std::string logged;
  };
  const std::string long_text(6000, 'x');
  const line_case cases[] = {
      {"segment server", "\\ymemory usage : 49 kB", "\\y<segment server> memory usage : 49 kB"},
      {"qsb", "\\q is no colour", "<qsb> \\q is no colour"},
      {"economy", "100% of the loan", "<economy> 100% of the loan"},
      {"economy", "", "<economy> "},
      {"", "no owner", "no owner"},
      {nullptr, "no owner", "no owner"},
      {"map", long_text, "<map> " + long_text},
  };
  for (const line_case& c : cases) {
    eng::log_t{c.owner}.message("%s", c.text.c_str());
    // The host keeps at most 4095 characters of a line.
    EXPECT_EQ(last_line().text, c.logged.substr(0, 4095)) << c.text.substr(0, 40);
  }
}

}  // namespace
