// Widget templates: loading the looks of a template file and expanding keys with argument marks.
#include <string>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::ui_fixture;

// Each test writes a definition file into the data tree, loads it into a ui_template_t, checks
// looks() or expand(), and then calls release(). The parameterised cases put one key value and one
// argument string through template_expand; the plain tests cover numbering and names, files that
// give no templates, and the length limit.
struct expand_case {
  const char* value;
  const char* arguments;
  const char* expected;
};

class template_expand : public ui_fixture, public ::testing::WithParamInterface<expand_case> {};

TEST_P(template_expand, replaces_the_marks_of_the_parts_in_order) {
  const expand_case& c = GetParam();
  write_data("/defs/ui/expand.def",
             std::string("template {\n  name = only\n  key = \"") + c.value + "\"\n}\n");
  ui_template_t t;
  ASSERT_TRUE(t.load("/defs/ui/expand.def"));
  const char* result = t.expand(0, "key", c.arguments);
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result, c.expected);
  t.release();
}

// Part n replaces the marks %n, one pass per part over the result so far. With "%0 and %1" and
// "%1|z", pass 0 gives "%1 and %1" and pass 1 turns both marks into "z", so a mark brought in by
// an earlier argument is replaced too.
INSTANTIATE_TEST_SUITE_P(
    marks, template_expand,
    ::testing::Values(expand_case{"<%0>[%1]", "a|b", "<a>[b]"},     // two parts: both marks
                      expand_case{"<%0>[%1]", "a", "<a>[%1]"},      // one part: %1 stays
                      expand_case{"%10", "x|y", "y0"},              // %1 takes the front of %10
                      expand_case{"%0 and %1", "%1|z", "z and z"},  // part 0's %1 in pass 1
                      expand_case{"[%0][%1]", "|b", "[][b]"},       // a leading | : empty part 0
                      expand_case{"[%0][%1]", "a|", "[a][%1]"},     // a trailing | adds nothing
                      expand_case{"[%0]", "", "[%0]"},              // no arguments, no parts
                      expand_case{"50%% of %0", "x", "50%% of x"},  // other percent signs stay
                      expand_case{"%0%0", "ab", "abab"}));          // every mark of a part

TEST_F(ui_fixture, looks_are_numbered_in_file_order_with_their_names) {
  const std::string long_name(80, 'n');
  write_data("/defs/ui/looks.def",
             "template {\n  name = first\n}\nother {\n  name = skipped\n}\n"
             "template {\n  name = " +
                 long_name + "\n}\n");
  ui_template_t t;
  ASSERT_TRUE(t.load("/defs/ui/looks.def"));
  const evalue_enum_t* looks = t.looks();
  ASSERT_STREQ(looks[0].name, "first");
  ASSERT_EQ(std::string(looks[1].name), long_name.substr(0, ui_template_name_max));
  EXPECT_EQ(looks[2].name, nullptr);
  // The value bytes of the second look read 1, 0: its index among the templates, with the "other"
  // block between them not counted.
  const auto* second = static_cast<const uint8_t*>(looks[1].value);
  EXPECT_EQ(second[0], 1);
  EXPECT_EQ(second[1], 0);
  t.release();
  EXPECT_EQ(t.item, nullptr);
  EXPECT_EQ(t.pool, nullptr);
}

TEST_F(ui_fixture, no_templates_give_an_empty_look_list_and_no_expansion) {
  write_data("/defs/ui/none.def", "other {\n  key = value\n}\n");
  for (const char* path : {"/defs/ui/none.def", "/defs/ui/missing.def"}) {
    SCOPED_TRACE(path);
    ui_template_t t;
    // The result is not checked here, since both paths must end alike: a look list holding just
    // its end entry, and null from expand().
    t.load(path);
    EXPECT_EQ(t.looks()[0].name, nullptr);
    EXPECT_EQ(t.expand(0, "key", "a"), nullptr);
    EXPECT_EQ(t.expand(-1, "key", nullptr), nullptr);
    t.release();
  }
}

TEST_F(ui_fixture, expansions_are_cut_at_8191_characters) {
  const std::string long_value(9000, 'v');
  write_data("/defs/ui/long.def",
             "template {\n  plain = " + long_value + "\n  grows = %0%0%0\n}\n");
  ui_template_t t;
  ASSERT_TRUE(t.load("/defs/ui/long.def"));
  EXPECT_EQ(std::string(t.expand(0, "plain", nullptr)), long_value.substr(0, 8191));
  const std::string part(3000, 'p');
  // Three copies of 3000 characters would make 9000, so the cut falls 2191 characters into the
  // third copy.
  EXPECT_EQ(std::string(t.expand(0, "grows", part.c_str())), std::string(8191, 'p'));
  t.release();
}

}  // namespace
