// Member editors: every kind parses and prints its values, refuses bad text without touching the
// member, and a set raises the change bit of its property.
#include <cstring>
#include <string>

#include "host/tests/ents_probe.h"

namespace probe {
namespace {

// Feeds text to the properties of a "test.probe" entity and checks what arrives. Values go in
// through evalue_set, me_dstring_set or the array calls, and are read back either as printed text
// through get or straight from the members of e, so parser and printer are not checked against
// each other alone. The entity is created before a test and freed after it, so a test starts from
// the probe's initial values, and the refusal cases rely on knowing those. Table lookups start at
// the root the entity itself returns.
struct evalue_test : ents_test {
  void SetUp() override {
    ents_test::SetUp();
    e = static_cast<probe_e*>(entity_create("test.probe"));
    ASSERT_NE(e, nullptr);
  }
  void TearDown() override {
    entity_free(e);
    ents_test::TearDown();
  }
  std::string get(const char* name) {
    char buffer[256];
    EXPECT_TRUE(evalue_get(e, name, buffer, sizeof buffer));
    return buffer;
  }
  probe_e* e = nullptr;
};

// One row sets text on property and then expects printed from get. In the refusal test nothing is
// stored, so printed is there the value the member had from the start.
struct round_trip_t {
  const char* property;
  const char* text;
  const char* printed;
};

TEST_F(evalue_test, EveryEditorKindReadsAndPrintsItsValues) {
  // The rows run on one entity without a reset, so a later row overwrites an earlier one of the
  // same property. Printing normalises: "0x10" comes back as 16, "yes" as 1, and mode "1" as its
  // name left, while mode 3 has no name and stays a number.
  const round_trip_t cases[] = {
      {"count", "-42", "-42"},
      {"count", "0x10", "16"},
      {"mask", "4000000000", "4000000000"},
      {"colour", "ff00ff80", "0xff00ff80"},
      {"colour", "0x12", "0x00000012"},
      {"volume", "0.5", "0.5"},
      {"clock", "1234.5678", "1234.5678"},
      {"useable", "yes", "1"},
      {"useable", "FALSE", "0"},
      {"position", "1 -2.5 300", "1 -2.5 300"},
      {"rect", "0 800 600 0", "0 800 600 0"},
      {"tag", "hello", "hello"},
      {"mode", "Trucker", "trucker"},
      {"mode", "1", "left"},
      {"mode", "3", "3"},
      {"names", "one \"two words\" \"q\\\"x\"", "\"one\" \"two words\" \"q\\\"x\""},
      {"switches", "1 0 on", "1 0 1"},
      {"words", "7 4294967295", "7 4294967295"},
      {"names", "", ""},
      {"name", "truck", "truck"},
      {"text", "any length \"quoted\" text", "any length \"quoted\" text"},
  };
  for (const round_trip_t& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " = " + c.text);
    EXPECT_TRUE(evalue_set(e, c.property, c.text));
    EXPECT_EQ(get(c.property), c.printed);
  }
  // These members still hold the last row set for them: mode "3" came after "Trucker" and "1". The
  // second word is the largest 32-bit unsigned value, which a signed parse would lose.
  EXPECT_DOUBLE_EQ(e->clock, 1234.5678);
  EXPECT_EQ(e->mode, 3);
  EXPECT_EQ(e->words.count, 2u);
  EXPECT_EQ(e->words.data[1], 4294967295u);
}

TEST_F(evalue_test, BadTextIsRefusedAndLeavesTheMemberAlone) {
  // Rows cover trailing characters, overflow, empty text, a sign on an unsigned value, nine hex
  // digits, non-finite numbers and too few or too many parts. In "1 2" for switches the first
  // element is good and the second is not, yet the array stays empty: a list is taken whole or not
  // at all.
  const round_trip_t cases[] = {
      {"count", "12abc", "0"},
      {"count", "99999999999", "0"},
      {"count", "", "0"},
      {"mask", "-1", "0"},
      {"colour", "0x123456789", "0x00000000"},
      {"volume", "nan", "1"},
      {"volume", "1e99999", "1"},
      {"useable", "maybe", "0"},
      {"position", "1 2", "0 0 0"},
      {"rect", "1 2 3 4 5", "0 0 0 0"},
      {"tag", "sixteen chars!!!", "?"},
      {"mode", "sideways", "center"},
      {"switches", "1 2", ""},
      {"words", "1 -1", ""},
  };
  for (const round_trip_t& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " = " + c.text);
    EXPECT_FALSE(evalue_set(e, c.property, c.text));
    EXPECT_EQ(get(c.property), c.printed);
  }
  EXPECT_TRUE(host::log_contains("property count: \"12abc\" is not a int value"));
  EXPECT_FALSE(evalue_set(e, "nonesuch", "1"));
  EXPECT_TRUE(host::log_contains("has no property nonesuch"));
  EXPECT_FALSE(evalue_set(e, "items", "x"));  // a group holds no value
}

TEST_F(evalue_test, SetsRaiseTheChangeBitOfTheirPropertyOnly) {
  EXPECT_TRUE(evalue_set(e, "mode", "left"));
  EXPECT_EQ(e->mode_changed, evalue_changed);
  EXPECT_EQ(e->tag_changed, 0);
  // Cleared by hand so that a bit raised by the refused set below would show.
  e->mode_changed = 0;
  EXPECT_FALSE(evalue_set(e, "mode", "nowhere"));
  EXPECT_EQ(e->mode_changed, 0);  // a refused value changes nothing
  EXPECT_TRUE(me_dstring_set(e, "tag", "x"));
  EXPECT_EQ(e->tag_changed, evalue_changed);
  // At 5000 characters the text is far beyond the 256-byte buffer of get, so its length is checked
  // on the member.
  const std::string long_text(5000, 'z');
  EXPECT_TRUE(me_dstring_set(e, "text", long_text.c_str()));
  EXPECT_EQ(e->text.length(), 5000);
}

TEST_F(evalue_test, TablesChainIntoTheBaseAndKeepFlags) {
  // The root is the probe's own first entry, "tag", yet a search from it for "name" ends at the
  // table of entity_t: the chain runs from the derived table into the base. "POSITION" shows that
  // the search ignores case.
  const evalue_def_t* root = e->get_evalue_root();
  EXPECT_STREQ(root->name, "tag");
  const evalue_def_t* position = evalue_find(root, "POSITION");
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->flags, 8u);
  EXPECT_EQ(position->editor, &me_point);
  EXPECT_TRUE(evalue_find(root, "fail_level")->flags & evalue_flag_hidden);
  EXPECT_STREQ(evalue_find(root, "items")->group, "names switches words");
  EXPECT_EQ(evalue_find(root, "name"), &entity_t::evalue_table);
}

TEST_F(evalue_test, CopyTakesEveryPropertyThroughTheEditors) {
  ASSERT_TRUE(evalue_set(e, "names", "a b"));
  ASSERT_TRUE(evalue_set(e, "position", "1 2 3"));
  ASSERT_TRUE(evalue_set(e, "tag", "src"));
  auto* other = static_cast<probe_e*>(entity_create("test.probe"));
  ASSERT_TRUE(evalue_copy(other, e));
  EXPECT_STREQ(other->tag, "src");
  EXPECT_EQ(other->position.y, 2.0f);
  ASSERT_EQ(other->names.count, 2u);
  // Equal pointers would mean that both entities hold one block, and a change or free through one
  // would reach the other.
  EXPECT_NE(other->names.data, e->names.data);  // its own copy
  EXPECT_STREQ(other->names.data[1], "b");
  entity_free(other);
}

TEST_F(evalue_test, ArrayElementsAreInsertedRemovedAndSetOneByOne) {
  const evalue_def_t* names = evalue_find(e->get_evalue_root(), "names");
  const evalue_def_t* switches = evalue_find(e->get_evalue_root(), "switches");
  const evalue_def_t* words = evalue_find(e->get_evalue_root(), "words");
  ASSERT_TRUE(names && switches && words);
  // Forty elements at the front, each set as it comes: the block grows as it must.
  for (uint32_t i = 0; i < 40; ++i) {
    ASSERT_TRUE(evalue_array_insert(e, *names, 0));
    // Inserting at 0 pushes earlier elements back, so names ends reversed, from "39" down to "0".
    // Words are inserted at i and stay in order with i * 3, which puts 30 at index 10.
    ASSERT_TRUE(evalue_array_set(e, *names, 0, std::to_string(i).c_str()));
    ASSERT_TRUE(evalue_array_insert(e, *switches, 99));  // clamped to the end
    ASSERT_TRUE(evalue_array_insert(e, *words, i));
    ASSERT_TRUE(evalue_array_set(e, *words, i, std::to_string(i * 3).c_str()));
  }
  ASSERT_EQ(e->names.count, 40u);
  EXPECT_GE(e->names.capacity, 40u);
  EXPECT_STREQ(e->names.data[0], "39");
  EXPECT_STREQ(e->names.data[39], "0");
  // No switch was set in the loop, so a new element must start out false.
  EXPECT_FALSE(e->switches.data[39]);
  EXPECT_EQ(e->words.data[10], 30u);
  ASSERT_TRUE(evalue_array_remove(e, *names, 0));
  EXPECT_STREQ(e->names.data[0], "38");
  ASSERT_TRUE(evalue_array_set(e, *switches, 5, "true"));
  EXPECT_TRUE(e->switches.data[5]);
  EXPECT_EQ(get("names").substr(0, 9), "\"38\" \"37\"");

  // Refusals leave the arrays as they were.
  EXPECT_FALSE(evalue_array_remove(e, *names, 39));
  // Forty words have indices 0 to 39, so 40 is the first one refused. For names the limit was
  // already 39, as one element had been removed.
  EXPECT_FALSE(evalue_array_set(e, *words, 40, "1"));
  EXPECT_FALSE(evalue_array_set(e, *words, 0, "-1"));
  EXPECT_FALSE(evalue_array_set(e, *switches, 0, "maybe"));
  const evalue_def_t* count = evalue_find(e->get_evalue_root(), "count");
  EXPECT_FALSE(evalue_array_insert(e, *count, 0));
  EXPECT_EQ(e->names.count, 39u);
  EXPECT_EQ(e->words.count, 40u);
  EXPECT_EQ(e->words.data[0], 0u);
  EXPECT_TRUE(host::log_contains("no such element"));
  EXPECT_TRUE(host::log_contains("is no array"));
  evalue_array_free(e->names);
  EXPECT_EQ(e->names.capacity, 0u);
}

}  // namespace
}  // namespace probe
