// Entity and window scripts: the grammar, errors with file and line, unknown properties, and
// truncated or garbage input (seeded, bounded) that must never crash.
#include <random>

#include "host/tests/ents_probe.h"

namespace probe {
namespace {

// The name given here heads the messages the tests look for, as in /t.esc:1. The size is passed
// along, so a zero byte inside the text reaches the parser instead of ending it.
esc_template_t parse(const std::string& text) {
  return esc_parse(text.data(), text.size(), "/t.esc");
}

TEST(esc, WindowNestsViewsAndGroupsAndSplitsValuesAtTheNextKey) {
  host::log_clear();
  const esc_template_t t = parse(
      "# main menu\n"
      "window \"ui.handler.menu.main\" {\n"
      "  rect = 0 800 600 0  layer = 2\n"
      "  view \"ui.comp.common.button\" { id = 10 value = \"@@mm_new_game@@\" tooltip = \"a "
      "\\\"b\\\"\" }\n"
      "  group \"ui.comp.group\" { id = 50 // nested\n"
      "    view \"ui.comp.text\" { id = 51 items = \"x y\" z }\n"
      "  }\n"
      "}\n");
  ASSERT_TRUE(t.valid);
  EXPECT_EQ(t.root.kind, "window");
  EXPECT_EQ(t.root.class_name, "ui.handler.menu.main");
  ASSERT_EQ(t.root.properties.size(), 2u);
  // A value takes words until one is followed by an equals sign: rect gets four words and stops
  // before layer, although both share a line.
  EXPECT_EQ(t.root.properties[0].words, (std::vector<std::string>{"0", "800", "600", "0"}));
  EXPECT_EQ(t.root.properties[1].key, "layer");
  ASSERT_EQ(t.root.children.size(), 2u);
  const esc_node_t& button = t.root.children[0];
  EXPECT_EQ(button.kind, "view");
  EXPECT_EQ(button.line, 4);
  EXPECT_EQ(button.properties[2].words, std::vector<std::string>{"a \"b\""});
  const esc_node_t& group = t.root.children[1];
  EXPECT_EQ(group.kind, "group");
  ASSERT_EQ(group.children.size(), 1u);
  EXPECT_EQ(group.children[0].properties[1].words, (std::vector<std::string>{"x y", "z"}));
  EXPECT_EQ(group.children[0].line, 6);
  EXPECT_TRUE(host::log_lines().empty());
}

struct malformed_t {
  const char* text;
  const char* message;
};

TEST(esc, MalformedScriptsLogFileAndLineAndGiveAnEmptyTemplate) {
  const malformed_t cases[] = {
      {"", "/t.esc:1: expected \"block\" or \"window\""},
      {"block {\n entity \"a\" {\n", "/t.esc:3: entity not closed"},
      {"block { entity a { } }", "/t.esc:1: expected the class name in quotes"},
      {"block {\n\n  view \"x\" { } }", "/t.esc:3: expected \"entity\" or \"}\" in a block"},
      {"window \"w\" {\n  = 5 }", "/t.esc:2: expected a property"},
      {"window \"w\" {\n id = \"open\n}", "/t.esc:2: string not closed on its line"},
      {"block { } block { }", "/t.esc:1: text after the end of the block"},
      {"thing { }", "expected \"block\" or \"window\", found \"thing\""},
      {"block { entity \"\" { } }", "class name is empty or longer than 63 characters"},
      {"window \"w\" { x = 1 \x01 }", "unexpected control character"},
  };
  for (const malformed_t& c : cases) {
    SCOPED_TRACE(c.text);
    host::log_clear();
    const esc_template_t t = parse(c.text);
    EXPECT_FALSE(t.valid);
    // Nodes read before the error are dropped too, such as the entity in the second case.
    EXPECT_TRUE(t.root.children.empty());
    EXPECT_TRUE(host::log_contains(c.message))
        << (host::log_lines().empty() ? "" : host::log_lines()[0].text);
  }
}

TEST(esc, DeepNestingAndZeroBytesAreRefused) {
  std::string deep = "window \"w\" {";
  for (int i = 0; i < 200; ++i) deep += " view \"v\" {";
  host::log_clear();
  // 200 views pass the nesting limit, and the depth message comes although the braces are not
  // closed either.
  EXPECT_FALSE(parse(deep).valid);
  EXPECT_TRUE(host::log_contains("views nested too deeply"));
  // The length 9 is needed because the plain constructor would stop at the zero byte and hand over
  // only the seven characters before it.
  EXPECT_FALSE(parse(std::string("block {\0}", 9)).valid);
  EXPECT_TRUE(host::log_contains("/t.esc:1: the script holds a zero byte"));
}

TEST(esc, TruncatedAndGarbageInputNeverCrashes) {
  const std::string good =
      "window \"ui.handler.x\" {\n rect = 0 1 2 3\n view \"v\" { id = 1 text = \"a\\\\b\" }\n"
      " group \"g\" { id = 2 view \"v\" { id = 3 } }\n}\n";
  for (size_t n = 0; n < good.size(); ++n) {
    const esc_template_t t = esc_parse(good.data(), n, "/cut.esc");
    // Cuts of up to size - 3 bytes lack the closing brace and must be invalid. The longest cut has
    // lost only the final newline and may still be a whole script, so the check leaves out the
    // last two lengths.
    EXPECT_FALSE(t.valid && n + 2 < good.size()) << n;
  }
  std::mt19937 random(20240611);
  const char alphabet[] = "{}=\"\\# \n\tabviewgroupblockentity0123\x01\x7f\xff/";
  for (int round = 0; round < 300; ++round) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          // The array's size includes its terminating zero, so 1 is taken off to draw only from
          // the listed characters.
          text[at] = alphabet[random() % (sizeof alphabet - 1)];
          break;
        case 1:
          text.erase(at, 1 + random() % 4);
          break;
        default:
          text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
          break;
      }
      // An erase can take the last characters, and the next edit's remainder by text.size() would
      // then divide by zero.
      if (text.empty()) text = "{";
    }
    // The result is ignored since an edited script can still be valid; the call only has to
    // return.
    esc_parse(text.data(), text.size(), "/fuzz.esc");
  }
  for (int round = 0; round < 100; ++round) {
    std::string noise(random() % 512, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    EXPECT_FALSE(esc_parse(noise.data(), noise.size(), "/noise.esc").valid);
  }
}

using esc_block_test = ents_test;

TEST_F(esc_block_test, UnknownPropertyIsAnErrorWithFileAndLine) {
  write("/scripts/typo.esc", "block {\n entity \"test.probe\" {\n  tag = a\n  volumme = 3 }\n}\n");
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/typo.esc");
  ASSERT_NE(block, nullptr);  // the entity exists, the typo is reported
  EXPECT_TRUE(host::log_contains("/scripts/typo.esc:4: class test.probe has no property volumme"));
  EXPECT_STREQ(probe_at(block, 0)->tag, "a");
}

// count is an integer property, so the word many cannot be converted; the block is still made, as
// with an unknown property.
TEST_F(esc_block_test, BadValueIsReportedWithFileAndLine) {
  write("/scripts/value.esc", "block { entity \"test.probe\" {\n count = many } }");
  entity_proc_t proc;
  ASSERT_NE(spawn(proc, "/scripts/value.esc"), nullptr);
  EXPECT_TRUE(
      host::log_contains("/scripts/value.esc:2: bad value for property count of class test.probe"));
}

TEST_F(esc_block_test, MalformedScriptLoadsAsAnEmptyTemplateThatClonesToNothing) {
  write("/scripts/broken.esc", "block { entity \"test.probe\" { tag = a }\n");
  entity_proc_t proc;
  EXPECT_EQ(spawn(proc, "/scripts/broken.esc"), nullptr);
  EXPECT_TRUE(host::log_contains("/scripts/broken.esc:2: block not closed"));
  EXPECT_TRUE(host::log_contains("entity block /scripts/broken.esc is empty"));
  EXPECT_EQ(guard()->lock_count(), 0);
  // This script is well formed but its root is a window, so cloning it as a block must fail.
  write("/scripts/window.esc", "window \"ui.window\" { }");
  EXPECT_EQ(spawn(proc, "/scripts/window.esc"), nullptr);
  EXPECT_TRUE(host::log_contains("/scripts/window.esc is not an entity block"));
}

TEST_F(esc_block_test, ScriptValuesReachEveryEditorKind) {
  write("/scripts/all.esc",
        "block { entity \"test.probe\" { tag = \"x y\" position = 1 2 3 mode = left names = a \"b "
        "c\" "
        "colour = ff useable = on } }");
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/all.esc");
  ASSERT_NE(block, nullptr);
  probe_e* e = probe_at(block, 0);
  EXPECT_STREQ(e->tag, "x y");
  EXPECT_EQ(e->position.z, 3.0f);
  // modes() pairs the name left with the value 1.
  EXPECT_EQ(e->mode, 1);
  ASSERT_EQ(e->names.count, 2u);
  EXPECT_STREQ(e->names.data[1], "b c");
  // colour is declared with hex(), so ff without a prefix reads as 255.
  EXPECT_EQ(e->colour, 0xffu);
  EXPECT_TRUE(e->useable);
  EXPECT_FALSE(host::log_contains("error"));
}

}  // namespace
}  // namespace probe
