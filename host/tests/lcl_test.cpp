// Localisation: "@@key@@" replacement through the callback, and the zml life cycle.
#include <gtest/gtest.h>

#include <string>

#include "engine/lcl.h"
#include "engine/zml.h"

namespace {

// Runs lcl_translate over texts with "@@key@@" marks, using a stub callback that puts unknown keys
// in brackets, so the output shows which key was asked for. The stub's answer lives in one static
// string that the next call overwrites, so it must be used before another key is looked up. The
// fixture installs the callback before each of its tests and removes it afterwards, since it is
// process-wide.
const char* translate(const char* key) {
  static std::string answer;
  std::string k = key;
  if (k == "ui_starting") return "Starting...";
  if (k == "empty") return "";
  answer = "[" + k + "]";
  return answer.c_str();
}

struct LclTest : ::testing::Test {
  void SetUp() override { lcl_callback(translate); }
  void TearDown() override { lcl_callback(nullptr); }
  static std::string run(const char* text) {
    char out[512];
    int n = lcl_translate(text, out, sizeof out);
    // The returned length equals the written one only while the result fits the 512 bytes.
    EXPECT_EQ(n, static_cast<int>(std::string(out).size()));
    return out;
  }
};

TEST_F(LclTest, KeysAreReplacedThroughTheCallback) {
  struct row {
    const char* text;
    const char* expected;
  };
  // Marks pair up from the left, so four in a row enclose an empty key, and an unclosed mark stays
  // as text.
  const row rows[] = {
      {"@@ui_starting@@", "Starting..."},
      {"a @@x@@ b @@y@@ c", "a [x] b [y] c"},
      {"@@x@@@@y@@", "[x][y]"},
      {"<font name=@@__fnt_big@@>@@ui_starting@@", "<font name=[__fnt_big]>Starting..."},
      {"no keys", "no keys"},
      {"", ""},
      {"@@empty@@!", "!"},
      {"open @@never closed", "open @@never closed"},
      {"@@@@", "[]"},
      {"a@b@@c", "a@b@@c"},
  };
  for (const auto& r : rows) EXPECT_EQ(run(r.text), r.expected) << "text: " << r.text;
}

TEST_F(LclTest, OverlongKeysStayAsTheyAre) {
  // The text is 309 characters and fits the buffer, so only the key's length can keep it from
  // being replaced.
  std::string text = "@@" + std::string(300, 'k') + "@@ tail";
  char out[1024];
  lcl_translate(text.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), text);
}

TEST_F(LclTest, SmallBuffersAreTruncatedAndTheFullLengthAnswered) {
  // Six bytes hold five characters and the terminator, while the answer is the full 11 of
  // "Starting...".
  char out[6] = "xxxxx";
  EXPECT_EQ(lcl_translate("@@ui_starting@@", out, sizeof out), 11);
  EXPECT_STREQ(out, "Start");
  EXPECT_EQ(lcl_translate("abc", nullptr, 0), 3);
  EXPECT_EQ(lcl_translate(nullptr, out, sizeof out), -1);
  EXPECT_STREQ(out, "");
}

TEST(LclNoCallback, KeysShowAsThemselves) {
  lcl_callback(nullptr);
  char out[64];
  lcl_translate("@@ui_ok@@", out, sizeof out);
  EXPECT_STREQ(out, "ui_ok");
}

TEST(LclApi, RequestsAndZmlUsersAreCounted) {
  lcl_api_request();
  lcl_api_request();
  // Two requests need two releases: after the first one the API is still active.
  lcl_api_release();
  EXPECT_TRUE(lcl_api_active());
  lcl_api_release();
  EXPECT_FALSE(lcl_api_active());

  zml_init();
  zml_localized(true);
  EXPECT_TRUE(zml_is_localized());
  zml_shutdown();
  EXPECT_FALSE(zml_is_active());
  EXPECT_FALSE(zml_is_localized());
}

}  // namespace
