// Definition pools: lookups and index rules, the writer's round trip, malformed and random input.
#include <random>

#include "engine/def.h"
#include "host/tests/files_fixture.h"

namespace {

// Covers repeated object names, a repeated key, nesting, an empty object and a brace on its own
// line. The blanks after white.shd are part of the test, so an editor must not strip them.
const char* sample = R"(# a comment line
template {
  look = 0
  shader = /shaders/ui/white.shd   
  caption = "  spaced \"quoted\" back\\slash "
  point = 1.5 -2 3
  rect = 0, 800, 600, 0
  access = engine
  access = cabin
  road {
    model = /models/road.qsm
  }
  road {
    model = /models/city.qsm
    curve {
      n = 7
    }
  }
}
template
{
  look = 1
}
empty {
}
)";

// Two pools hold the same objects, values and children in the same order.
void expect_same(const def_obj_t* a, const def_obj_t* b) {
  // The fatal checks on names and counts come before the loops, so the indexes used on b stay in
  // range.
  ASSERT_STREQ(a->get_name(), b->get_name());
  ASSERT_EQ(a->value_count(), b->value_count());
  for (int i = 0; i < a->value_count(); ++i) {
    EXPECT_STREQ(a->key_at(i), b->key_at(i));
    EXPECT_STREQ(a->value_at(i), b->value_at(i));
  }
  ASSERT_EQ(a->object_count(), b->object_count());
  // A fatal failure in a child returns only from that call, so its siblings are still compared.
  for (int i = 0; i < a->object_count(); ++i) expect_same(a->object_at(i), b->object_at(i));
}

// The pools' own names are left out, which lets "sample" and "back" compare as equal.
void expect_same(const def_pool_t& a, const def_pool_t& b) {
  ASSERT_EQ(a.object_count(), b.object_count());
  for (int i = 0; i < a.object_count(); ++i) expect_same(a.object_at(i), b.object_at(i));
}

struct def_pool : files_fixture {
  // Writes the pool to a file through the virtual file system and parses it back.
  std::string write(const def_pool_t& pool, const char* path, const char* name = nullptr,
                    int index = -1) {
    int file = vfs_open(path, 769, 438);
    // The fatal ASSERT macros need a function returning void, and this one returns the text, so it
    // uses EXPECT.
    EXPECT_GE(file, 0);
    // With the defaults, a null name and index -1, the whole pool is written; a name and index
    // pick one object.
    EXPECT_GT(pool.write_to(file, name, index), 0);
    vfs_close(file);
    std::string text;
    EXPECT_TRUE(host::read_file(path, text));
    return text;
  }
};

TEST_F(def_pool, finds_objects_keys_and_children_by_name_and_order) {
  def_pool_t pool("sample");
  ASSERT_TRUE(pool.parse(sample, strlen(sample), "sample.def"));
  ASSERT_EQ(pool.object_count(), 3);
  def_obj_t* first = pool.find("template", -1);
  ASSERT_NE(first, nullptr);
  // Both -1 and 0 give the first match. Larger indexes count only the objects of that name,
  // ignoring case.
  EXPECT_EQ(pool.find("template", 0), first);
  EXPECT_EQ(pool.find("TEMPLATE", 1)->get_int("look"), 1);
  EXPECT_EQ(pool.find("template", 2), nullptr);  // counting stops at null
  EXPECT_EQ(pool.find("missing", -1), nullptr);

  EXPECT_STREQ(first->get_value("shader"), "/shaders/ui/white.shd");  // trailing blanks dropped
  EXPECT_STREQ(first->get_value("caption"), "  spaced \"quoted\" back\\slash ");
  EXPECT_STREQ(first->get_value("access", 1), "cabin");
  EXPECT_STREQ(first->get_value("access", -1), "engine");
  EXPECT_STREQ(first->get_value("absent"), "");
  // get_value turns an absent key into "", the same as an empty value, while get_dvalue returns
  // null. Only the latter tells the two apart.
  EXPECT_EQ(first->get_dvalue("absent"), nullptr);
  EXPECT_EQ(first->get_dvalue("access", 2), nullptr);
  EXPECT_EQ(first->get_int("absent"), 0);

  // Starts with values that are not in the sample, so a read that stored nothing would show.
  vec_t p{9, 9, 9};
  EXPECT_TRUE(first->get_point("point", p));
  EXPECT_EQ(p, (vec_t{1.5f, -2.0f, 3.0f}));
  EXPECT_FALSE(first->get_point("look", p));  // one number is no point; p stays
  EXPECT_EQ(p, (vec_t{1.5f, -2.0f, 3.0f}));
  float r[4] = {};
  // Numbers may be separated by commas, as here, or by blanks, as in "point".
  EXPECT_TRUE(first->get_rect("rect", r));
  EXPECT_EQ(r[1], 800.0f);
  EXPECT_EQ(r[3], 0.0f);

  EXPECT_STREQ(first->find("road", 1)->get_value("model"), "/models/city.qsm");
  EXPECT_EQ(first->find("road", 1)->find("curve", -1)->get_int("n"), 7);
  EXPECT_EQ(first->find("road", 2), nullptr);
  EXPECT_EQ(pool.find("empty")->value_count(), 0);
}

TEST_F(def_pool, written_pool_reads_back_the_same) {
  def_pool_t pool("sample");
  ASSERT_TRUE(pool.parse(sample, strlen(sample), "sample.def"));
  // Values the writer must quote to keep them.
  def_obj_t* odd = pool.add_object(pool.new_object("odd name"));
  // Each value below collides with the syntax: nothing at all, a comment sign, a line break, a
  // lone quote and a closing brace. A quoted string has to end on its own line, so the writer
  // cannot put the line break out as it is.
  odd->set_value("empty", "");
  odd->set_value("hash", "# not a comment");
  odd->set_value("lines", "one\ntwo");
  odd->set_value("quote", "\"");
  odd->set_value("brace", "}");
  odd->set_int("number", -42);
  // add_object returns the child, so the value can be set on it directly. Its outer blanks need
  // quotes, because a bare value loses its trailing ones.
  odd->add_object(new def_obj_t("child"))->set_value("k", " v ");

  std::string text = write(pool, "/out.def");
  def_pool_t back("back");
  ASSERT_TRUE(back.parse(text.data(), text.size(), "out.def"));
  expect_same(pool, back);
  // Writing the parsed copy must give the same text byte for byte, so repeated saving does not
  // alter a file.
  EXPECT_EQ(write(back, "/again.def"), text);

  // One object by name and index.
  std::string second = write(pool, "/second.def", "template", 1);
  def_pool_t only("only");
  ASSERT_TRUE(only.parse(second.data(), second.size(), "second.def"));
  // Index 1 counts among the "template" objects, so the second one, with look = 1, is the only one
  // written.
  ASSERT_EQ(only.object_count(), 1);
  EXPECT_EQ(only.find("template")->get_int("look"), 1);
}

TEST_F(def_pool, set_and_clear_change_values_in_place) {
  def_pool_t pool("p");
  def_obj_t* o = pool.add_object(pool.new_object("gl"));
  o->set_value("a", "1");
  o->add_value("a", "2");
  o->set_value("a", "3", 1);
  // The values go from 1 to 1 2, then 1 3, then 1 3 4. An index past the end adds one value right
  // after the last and leaves no gap, so "4" is found at index 2.
  o->set_value("a", "4", 5);  // no 6th value: appended
  EXPECT_STREQ(o->get_value("a", 0), "1");
  EXPECT_STREQ(o->get_value("a", 1), "3");
  EXPECT_STREQ(o->get_value("a", 2), "4");
  // Clearing empties the object but keeps it in the pool; delete_object is what takes it out.
  o->clear();
  EXPECT_EQ(o->value_count(), 0);
  EXPECT_TRUE(pool.delete_object(o));
  EXPECT_EQ(pool.object_count(), 0);
}

struct malformed_case {
  const char* text;
  // The line number the log must name, counted from 1.
  int line;
};

TEST_F(def_pool, malformed_text_names_file_and_line_and_leaves_the_pool_empty) {
  const malformed_case cases[] = {
      {"a {\n  b = 1\n", 1},          // missing '}' (reported where the object opens)
      {"a {\n}\n}\n", 3},             // '}' without an object
      {"key = value\n", 1},           // value outside an object
      {"a {\n  b 1\n}\n", 2},         // neither '{' nor '='
      {"a {\n  b = \"open\n}\n", 2},  // quote not closed on its line
      {"a {\n  b = \"open", 2},       // quote not closed at the end
      {"a", 1},                       // name without anything after it
  };
  for (const auto& c : cases) {
    // Several cases expect the same line number, so a message left from an earlier case could
    // satisfy a later one.
    host::log_clear();
    def_pool_t pool("bad");
    // Put in first so that a count of 0 shows that a failed parse drops what the pool held before,
    // besides adding nothing.
    pool.add_object(pool.new_object("stale"));
    EXPECT_FALSE(pool.parse(c.text, strlen(c.text), "bad.def")) << c.text;
    EXPECT_EQ(pool.object_count(), 0) << c.text;
    std::string where = "bad.def:" + std::to_string(c.line) + ":";
    EXPECT_TRUE(host::log_contains(where))
        << c.text << " expected " << where << " got "
        << (host::log_lines().empty() ? "" : host::log_lines().back().text);
  }
  std::string nested;
  for (int i = 0; i < 100; ++i) nested += "a {\n";
  def_pool_t deep("deep");
  EXPECT_FALSE(deep.parse(nested.data(), nested.size(), "deep.def"));
  std::string zero("a {\n b = x\0y\n}\n", 15);
  EXPECT_FALSE(deep.parse(zero.data(), zero.size(), "zero.def"));
  EXPECT_TRUE(host::log_contains("zero.def:2:"));
}

// Cut-short and random texts never crash: either they parse or they log and stay empty.
TEST_F(def_pool, truncated_and_garbage_texts_are_refused_safely) {
  // The fixed seed makes every run use the same texts, so a failing round can be repeated.
  std::mt19937 rng(1234);
  const std::string good = sample;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    if (round % 2 == 0) {
      // The length is at most one less than the sample's, so this is always a true cut.
      text = good.substr(0, rng() % good.size());
    } else {
      text.resize(rng() % 200);
      const char alphabet[] = "ab{}=\"\\# \n\t\0\xff";
      // The subtraction drops only the literal's own terminator; the zero written inside the
      // alphabet can still be drawn.
      for (char& ch : text) ch = alphabet[rng() % (sizeof alphabet - 1)];
    }
    host::log_clear();
    def_pool_t pool("fuzz");
    bool ok = pool.parse(text.data(), text.size(), "fuzz.def");
    // Success is allowed, since a cut right after the first template's closing brace leaves a
    // complete text. Only a refusal has to leave the pool empty and log a message.
    if (!ok) {
      EXPECT_EQ(pool.object_count(), 0);
      EXPECT_TRUE(host::log_contains("fuzz.def:"));
    }
  }
}

TEST_F(def_pool, files_load_through_the_cache_and_mm_map) {
  put(data, "defs/car_colors.def", "colors {\n color_count = 2\n color0 = 255\n}\n");
  put(data, "defs/broken.def", "colors {\n");
  c_item_t* item = mm_map("/defs/car_colors.def", 0);
  ASSERT_NE(item, nullptr);
  // The pool is used only between cache_acquire and cache_release. The reference that came with
  // mm_map is separate and is dropped last by ci_dec_refs.
  auto* pool = static_cast<def_pool_t*>(host::cache_acquire(item));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->find("colors")->get_int("color_count"), 2);
  host::cache_release(item);
  ci_dec_refs(item);

  // A malformed file is an empty pool with a log line; a missing one does not load.
  item = mm_map("defs/broken.def", 16);
  pool = static_cast<def_pool_t*>(host::cache_acquire(item));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->object_count(), 0);
  // The path was given without a leading slash, but the message names it with one.
  EXPECT_TRUE(host::log_contains("/defs/broken.def:1: missing"));
  host::cache_release(item);
  ci_dec_refs(item);
  item = mm_map("/defs/none.def", 16);
  // A missing file still gets an item, and the failure shows only when it is acquired. Nothing was
  // acquired, so there is no release, but the item's reference is still dropped.
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(host::cache_acquire(item), nullptr);
  ci_dec_refs(item);
  // The second ".." climbs above the root, so mm_map refuses the path itself and there is no item
  // to drop.
  EXPECT_EQ(mm_map("/defs/../../x.def", 16), nullptr);
}

}  // namespace
