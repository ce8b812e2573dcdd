// Shader items: ".shd" files load through mm_precache into shader records, a missing shader
// falls back to "/specials/notfound.shd" with a log line, and gfx_shader_precache loads them.
#include <cstring>

#include "engine/render.h"
#include "host/engine/gfx_capture.h"
#include "host/tests/files_fixture.h"

namespace {

// Puts small shader files into the fixture's data tree, loads them through mm_precache and
// compares the resulting record and log lines with the expected ones. The usual path is put,
// mm_precache for a counted item, load for its record, then host::cache_release followed by
// ci_dec_refs. The cache and the log are shared by the whole process, so the fixture resets the
// cache on both sides of a test, and tests that check for absent log lines clear the log first.
struct shader_items : files_fixture {
  void SetUp() override {
    files_fixture::SetUp();
    host::cache_reset();
    // The fallback as the shipped data tree has it.
    put(data, "specials/notfound.shd", real(VK_SOURCE_DIR "/data/specials/notfound.shd"));
  }
  void TearDown() override {
    host::cache_reset();
    files_fixture::TearDown();
  }
  // Each call takes a cache use that the caller gives back with host::cache_release, and the
  // record is read only before that. The cast checks nothing at run time, so the item has to be a
  // shader.
  static const r_shader_t* load(c_item_t* item) {
    return static_cast<const r_shader_t*>(host::cache_acquire(item));
  }
};

TEST_F(shader_items, RecordsCarryTextureNormalsAndSizeFromTheirFiles) {
  // Row order matters: the rows become case0.shd to case4.shd, and the log checks after the loop
  // name case3 and case4. New rows belong at the end.
  struct {
    const char* text;
    const char* texture;
    int normals, width, height;
  } cases[] = {
      {"shader {\n texture = /textures/road.png\n normals = 1\n width = 256\n height = 128\n}\n",
       "/textures/road.png", 1, 256, 128},
      {"shader {\n texture = /textures/rail.png\n normals = 0\n}\n", "/textures/rail.png", 0, 0, 0},
      {"shader {\n normals = 7\n}\n", "", 1, 0, 0},              // any non-zero flag is 1
      {"shader {\n width = -5\n height = 3\n}\n", "", 0, 0, 0},  // negative size is refused
      {"# no object\n", "", 0, 0, 0},                            // empty record, logged
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/shaders/case" + std::to_string(n++) + ".shd";
    // The loader's path starts with a slash while put takes one relative to the data directory, so
    // "/shaders/case0.shd" is written as "shaders/case0.shd".
    put(data, path.substr(1), c.text);
    c_item_t* item = mm_precache(path.c_str());
    ASSERT_NE(item, nullptr) << path;
    const r_shader_t* s = load(item);
    ASSERT_NE(s, nullptr) << path;
    EXPECT_STREQ(s->name, path.c_str());
    EXPECT_STREQ(s->texture, c.texture) << path;
    EXPECT_EQ(s->normals, c.normals) << path;
    EXPECT_EQ(s->width, c.width) << path;
    EXPECT_EQ(s->height, c.height) << path;
    // A file that was found but holds no shader object gives an empty record, which still does not
    // count as a fallback.
    EXPECT_EQ(s->fallback, 0) << path;
    // The cache use is given back first, while the reference from mm_precache still holds the
    // item.
    host::cache_release(item);
    ci_dec_refs(item);
  }
  EXPECT_TRUE(host::log_contains("/shaders/case3.shd: negative texture size"));
  EXPECT_TRUE(host::log_contains("/shaders/case4.shd has no shader object"));
}

TEST_F(shader_items, MissingShaderLogsAndTakesTheNotfoundRecord) {
  c_item_t* item = mm_precache("/shaders/signs/none.shd");
  ASSERT_NE(item, nullptr);
  const r_shader_t* s = load(item);
  ASSERT_NE(s, nullptr) << "a missing shader still draws";
  EXPECT_EQ(s->fallback, 1);
  // The record keeps the requested name and takes only its content, here the texture, from the
  // fallback file.
  EXPECT_STREQ(s->name, "/shaders/signs/none.shd");
  EXPECT_STREQ(s->texture, "/specials/notfound.png");
  EXPECT_TRUE(
      host::log_contains("shader /shaders/signs/none.shd not found, using /specials/notfound.shd"));
  host::cache_release(item);
  ci_dec_refs(item);

  // Without the fallback file too: an empty record and a second line, never a failed load.
  std::filesystem::remove(data + "/specials/notfound.shd");
  // A new path is used because the first one could be answered from the cache without looking for
  // the fallback file again.
  item = mm_precache("/shaders/other.shd");
  s = load(item);
  ASSERT_NE(s, nullptr);
  // The flag says that the requested file was missing, not that a fallback was read: it is 1 here
  // although the record is empty.
  EXPECT_EQ(s->fallback, 1);
  EXPECT_STREQ(s->texture, "");
  EXPECT_TRUE(host::log_contains("fallback shader /specials/notfound.shd not found either"));
  host::cache_release(item);
  ci_dec_refs(item);
}

TEST_F(shader_items, OverlongTextureNameIsRefusedWithALogLine) {
  // The name has 1 + 200 + 4 = 205 characters, well over the limit of 127.
  put(data, "shaders/long.shd",
      "shader {\n texture = /" + std::string(200, 'x') + ".png\n normals = 1\n}\n");
  c_item_t* item = mm_precache("/shaders/long.shd");
  const r_shader_t* s = load(item);
  ASSERT_NE(s, nullptr);
  // An overlong name is dropped whole rather than cut to fit, and the normals line after it is
  // still read.
  EXPECT_STREQ(s->texture, "");
  EXPECT_EQ(s->normals, 1);
  EXPECT_TRUE(
      host::log_contains("/shaders/long.shd: the texture name is longer than 127 characters"));
  host::cache_release(item);
  ci_dec_refs(item);
}

TEST_F(shader_items, PrecacheLoadsTheShaderAndRefusesOtherItems) {
  put(data, "shaders/ui/white.shd", real(VK_SOURCE_DIR "/data/shaders/ui/white.shd"));
  c_item_t* item = mm_precache("/shaders/ui/white.shd");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(gfx_shader_precache(item), 1);
  // A repeated call succeeds again and is counted, hence the 2 expected in precached below.
  EXPECT_EQ(gfx_shader_precache(item), 1);
  const r_shader_t* s = load(item);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->precached, 2);
  EXPECT_EQ(s->normals, 0);
  // The one reference is that of mm_precache. The use taken by load is still open here, so cache
  // uses are not counted in ref_count.
  EXPECT_EQ(item->ref_count, 1u) << "precaching keeps no use of its own";
  host::cache_release(item);
  ci_dec_refs(item);

  // An item of another kind, loaded just as validly, shows that the refusal depends on the kind of
  // item.
  put(data, "defs/a.def", "a {\n}\n");
  c_item_t* def = mm_precache("/defs/a.def");
  EXPECT_EQ(gfx_shader_precache(def), 0);
  EXPECT_TRUE(host::log_contains("gfx_shader_precache: /defs/a.def is not a shader"));
  EXPECT_EQ(gfx_shader_precache(nullptr), 0);
  ci_dec_refs(def);
}

TEST_F(shader_items, ColourIsReadAsAarrggbbElseMadeFromTheName) {
  // A colour needs exactly eight hex digits, with or without 0x: six, seven or nine digits, a G or
  // trailing text are refused. A missing key takes the name's colour silently, a malformed one
  // does so with a log line.
  const struct {
    const char* value;  // null: no colour key
    uint32_t expected;  // 0: the name's colour
    bool logged;
  } cases[] = {
      {"FF336699", 0xFF336699u, false},
      {"0x80aBcDeF", 0x80ABCDEFu, false},
      {nullptr, 0, false},
      {"336699", 0, true},
      {"FF33669", 0, true},
      {"FF3366990", 0, true},
      {"GG336699", 0, true},
      {"FF336699 red", 0, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/shaders/colour" + std::to_string(n++) + ".shd";
    // A null value leaves the colour line out. The test for null has to come before the
    // concatenation, since adding a null char pointer to a std::string is undefined.
    put(data, path.substr(1),
        std::string("shader {\n normals = 1\n") +
            (c.value ? std::string(" colour = ") + c.value + "\n" : "") + "}\n");
    host::log_clear();
    c_item_t* item = mm_precache(path.c_str());
    const r_shader_t* s = load(item);
    ASSERT_NE(s, nullptr) << path;
    // The made colour depends on the full path with its leading slash, so the same string has to
    // go to the loader and to the hash.
    const uint32_t expected = c.expected ? c.expected : host::shader_hash_colour(path.c_str());
    EXPECT_EQ(s->colour, expected) << path;
    EXPECT_EQ(s->normals, 1) << path;  // the rest of the record is read as before
    EXPECT_EQ(host::log_contains(path + ": colour"), c.logged) << path;
    host::cache_release(item);
    ci_dec_refs(item);
  }
  // Made colours are opaque and differ between names.
  EXPECT_EQ(host::shader_hash_colour("/shaders/a.shd") >> 24, 0xFFu);
  EXPECT_NE(host::shader_hash_colour("/shaders/a.shd"), host::shader_hash_colour("/shaders/b.shd"));
}

TEST_F(shader_items, EveryShaderOfTheDataTreeNamesItsColour) {
  int shaders = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VK_SOURCE_DIR "/data")) {
    if (entry.path().extension() != ".shd") continue;
    ++shaders;
    // Cutting the data directory's prefix leaves the slash in place, so
    // ".../data/shaders/ui/white.shd" becomes "/shaders/ui/white.shd".
    const std::string rel = entry.path().string().substr(std::strlen(VK_SOURCE_DIR "/data"));
    put(data, rel.substr(1), real(entry.path().string()));
    // The check below searches for the bare word "colour", so a line left by an earlier file would
    // fail this one.
    host::log_clear();
    c_item_t* item = mm_precache(rel.c_str());
    const r_shader_t* s = load(item);
    ASSERT_NE(s, nullptr) << rel;
    // A made colour means the key is absent or malformed. A written colour that happened to equal
    // the made one would fail here too.
    EXPECT_NE(s->colour, host::shader_hash_colour(rel.c_str())) << rel << " has no colour";
    EXPECT_FALSE(host::log_contains("colour")) << rel;
    host::cache_release(item);
    ci_dec_refs(item);
  }
  // Without this the test would pass when the walk finds no shader at all.
  EXPECT_GT(shaders, 0);
}

}  // namespace
