// The markup layout: characters in monospace cells from the font records, wrapping, clipping,
// alignment, images, the pen tags, VERBATIM and localisation, colours; item buffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/lcl.h"
#include "engine/zml.h"
#include "host/engine/cache.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/shared/shared_init.h"
#include "host/shared/zml_host.h"

namespace {

// Fonts of the test tree: the default 5 x 10 in lines of 12, a big one 10 x 20 in lines of 24.
struct ZmlTest : ::testing::Test {
  // Root of the test's own tree, kept without a trailing slash because the virtual paths joined to
  // it begin with one.
  std::string data;

  // The files are written before the data directory is set and the file system reset, so the
  // layout finds a finished tree. Fonts and shaders are then addressed by virtual paths such as
  // /fonts/big.font.
  void SetUp() override {
    host::shared_init();
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/vk_zml_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data = pattern;
    write("/fonts/default.font",
          "font {\n height = 10\n advance = 5\n line0 = 10\n line1 = 2\n}\n");
    write("/fonts/big.font", "font {\n height = 20\n advance = 10\n line0 = 20\n line1 = 4\n}\n");
    write("/shaders/pic.shd", "shader {\n width = 16\n height = 8\n}\n");
    host::set_data_dir(data);
    host::vfs_reset();
    host::log_clear();
    // Bad markup is warned about once, so a warning already given in an earlier test would not
    // reach the log here and the checks on it would fail.
    host::zml_forget_warnings();
  }
  // Localisation, colour modulation, the callback and the data directory are settings that outlive
  // a test, so each goes back to a neutral value. The next test uses the same virtual paths for
  // its own files, hence the sweep of cached records.
  void TearDown() override {
    zml_localized(false);
    zml_colormod(0xFFFFFFFFu);
    lcl_callback(nullptr);
    host::cache_sweep();
    host::vfs_reset();
    host::set_data_dir("");
    std::filesystem::remove_all(data);
  }
  // The path is joined as a string: with the path operator /, a vpath beginning with a slash would
  // replace the root instead of extending it. The temporary stream closes at the end of its
  // statement, so the file is complete on return.
  void write(const std::string& vpath, const std::string& text) {
    std::filesystem::path path = data + vpath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // Lays the text out in bounds given in screen pixels and answers the items.
  static std::vector<zml_item_t> lay(const char* text, ui_rect_t bounds = {0, 100, 50, 0}) {
    // Bounds are left, right, top, bottom with y growing upwards, and the 0 selects screen pixels.
    // Rendering and fetching are two steps; the items are copied into the vector before the local
    // buffer goes.
    zml_set_bounds(bounds, 0);
    zml_render(text);
    zml_buffer_t buffer;
    zml_buffer_get(&buffer, false);
    return {buffer.items(), buffer.items() + buffer.count()};
  }
};

// Each cell is 5 wide, so b starts at x 5. An item's y is its lower edge: 40 plus the height of 10
// reaches the top of the bounds at 50.
TEST_F(ZmlTest, CharactersTakeMonospaceCellsBelowTheTopOfTheBounds) {
  const std::vector<zml_item_t> items = lay("ab");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 0);
  EXPECT_EQ(items[1].id, 1);
  EXPECT_EQ(items[1].code, 'b');
  EXPECT_FLOAT_EQ(items[1].x, 5.0f);
  EXPECT_FLOAT_EQ(items[0].y, 40.0f);  // top 50 - line0 10
  EXPECT_FLOAT_EQ(items[0].width, 5.0f);
  EXPECT_FLOAT_EQ(items[0].height, 10.0f);
  EXPECT_EQ(items[0].flags, 0);
  EXPECT_EQ(items[0].color, 0xFFFFFFFFu);
}

// Where a character ends up: its index in the items and its cell.
struct place_case {
  // Becomes the last part of the test's name, for which gtest takes only letters, digits and
  // underscores, and no name twice.
  const char* name;
  const char* text;
  ui_rect_t bounds;
  // Blanks count as items but line breaks and tags do not: d in "abc def" is 4, while b in
  // "a<br>b" is 1.
  size_t index;
  char code;
  float x, y;
  bool clipped;
};

class ZmlPlace : public ZmlTest, public ::testing::WithParamInterface<place_case> {};

// The column checked is x plus hoffset, so a case states only where the character ends up and not
// how the layout splits that between the two fields.
TEST_P(ZmlPlace, PutsTheCharacterInItsCell) {
  const place_case& c = GetParam();
  const std::vector<zml_item_t> items = lay(c.text, c.bounds);
  // Stops the test before the index could reach past the items.
  ASSERT_GT(items.size(), c.index);
  const zml_item_t& it = items[c.index];
  EXPECT_EQ(it.code, c.code);
  EXPECT_FLOAT_EQ(it.x + it.hoffset, c.x);
  EXPECT_FLOAT_EQ(it.y, c.y);
  EXPECT_EQ((it.flags & zml_item_clipped) != 0, c.clipped);
}

// A width of 30 holds six cells: "abc " takes four and "def" would reach 35, so d starts the
// second line at 50 - 12 - 10 = 28. With the top at 20 the same line falls to -2, below the
// bottom. Centring "ab" gives (100 - 10) / 2 = 45 across and (50 - 10) / 2 = 20 up. Two centred
// lines are 12 + 10 = 22 high, so the lower stands at 14 and the upper at 26; the single c is at
// (100 - 5) / 2 = 47.5.
INSTANTIATE_TEST_SUITE_P(
    layout, ZmlPlace,
    ::testing::Values(
        // Wrapping at the right edge after the last blank: "def" moves to the second line.
        place_case{"wrap_word", "abc def", {0, 30, 50, 0}, 4, 'd', 0, 28, false},
        // A word longer than the line breaks where it meets the edge.
        place_case{"wrap_long", "abcdefgh", {0, 30, 50, 0}, 6, 'g', 0, 28, false},
        // A line below the bottom keeps its place and is clipped.
        place_case{"clip", "abc def", {0, 30, 20, 0}, 4, 'd', 0, -2, true},
        place_case{"br", "a<br>b", {0, 100, 50, 0}, 1, 'b', 0, 28, false},
        place_case{"newline", "a\nb", {0, 100, 50, 0}, 1, 'b', 0, 28, false},
        place_case{"offset", "<offset hshift=7 vshift=3>a", {0, 100, 50, 0}, 0, 'a', 7, 37, false},
        place_case{"ret", "ab<ret>c", {0, 100, 50, 0}, 2, 'c', 0, 40, false},
        place_case{"centre",
                   "<align hstyle=center vstyle=center>ab</align>",
                   {0, 100, 50, 0},
                   0,
                   'a',
                   45,
                   20,
                   false},
        place_case{"right_bottom",
                   "<align hstyle=right vstyle=bottom>ab</align>",
                   {0, 100, 50, 0},
                   1,
                   'b',
                   95,
                   0,
                   false},
        place_case{"align_after_text",
                   "x<align hstyle=right>y</align>",
                   {0, 100, 50, 0},
                   1,
                   'y',
                   95,
                   40,
                   false},
        // An inner block's own hstyle places its lines for good: the outer block aligns only
        // vertically (the two lines centred as a block).
        place_case{
            "nested_centre_first",
            "<align hstyle=center vstyle=center><align hstyle=center>ab<br>c</align></align>",
            {0, 100, 50, 0},
            0,
            'a',
            45,
            26,
            false},
        place_case{
            "nested_centre_second",
            "<align hstyle=center vstyle=center><align hstyle=center>ab<br>c</align></align>",
            {0, 100, 50, 0},
            2,
            'c',
            47.5f,
            14,
            false},
        place_case{"nested_left_in_centre",
                   "<align hstyle=center><align hstyle=left>ab</align></align>",
                   {0, 100, 50, 0},
                   0,
                   'a',
                   0,
                   40,
                   false},
        place_case{
            "big_font", "<font /fonts/big.font>A</font>b", {0, 100, 50, 0}, 1, 'b', 10, 40, false},
        place_case{"bounds_moved", "ab", {200, 300, 400, 350}, 1, 'b', 205, 390, false}),
    [](const ::testing::TestParamInfo<place_case>& info) { return std::string(info.param.name); });

// The first image is stretched or repeated to the full 100 x 50 whatever its shader's size. It
// moves the pen like any other item, so the ret tag is what brings the a back to x 0, over the
// picture.
TEST_F(ZmlTest, ImagesFillTheBoundsWhenScaledAndTextOverlaysThemAfterRet) {
  const std::vector<zml_item_t> items =
      lay("<img src=/shaders/pic.shd xscale=repeat yscale=stretch color=30ffffff><ret>a<img "
          "src=/shaders/pic.shd left=0.5 bottom=0.5>");
  ASSERT_EQ(items.size(), 3u);
  const zml_item_t& back = items[0];
  EXPECT_EQ(back.id, -1);
  // Comparing the whole flags value also shows that the image is not marked as clipped.
  EXPECT_EQ(back.flags, zml_item_not_char);
  EXPECT_STREQ(back.src, "/shaders/pic.shd");
  EXPECT_FLOAT_EQ(back.width, 100.0f);
  EXPECT_FLOAT_EQ(back.height, 50.0f);
  EXPECT_EQ(back.repeat, zml_repeat_x);
  EXPECT_EQ(back.color, 0x30FFFFFFu);
  EXPECT_EQ(items[1].id, 0) << "images take no character number";
  EXPECT_FLOAT_EQ(items[1].x, 0.0f);
  // An image without a size takes its shader's; the half keys pick a quarter.
  const zml_item_t& pic = items[2];
  EXPECT_FLOAT_EQ(pic.width, 16.0f);
  EXPECT_FLOAT_EQ(pic.height, 8.0f);
  // left=0.5 ends the picture's u range at one half and bottom=0.5 starts its v range there. The
  // item's size stays the shader's full 16 x 8.
  EXPECT_FLOAT_EQ(pic.u1, 0.5f);
  EXPECT_FLOAT_EQ(pic.v0, 0.5f);
}

// An escape colours what follows until another colour takes over, so c is yellow again once the
// color tag closes, and d turns red.
TEST_F(ZmlTest, ColoursComeFromTagsEscapesAndTheModulation) {
  const std::vector<zml_item_t> items = lay("\\ya<color value=FF00FF00>b</color>c\\rd\\qe");
  ASSERT_EQ(items.size(), 7u);  // "\q" is no escape: the backslash and q are characters
  EXPECT_EQ(items[0].color, 0xFFFFFF00u);
  EXPECT_EQ(items[1].color, 0xFF00FF00u);
  EXPECT_EQ(items[2].color, 0xFFFFFF00u) << "the colour before the tag comes back";
  EXPECT_EQ(items[3].color, 0xFFFF0000u);
  EXPECT_EQ(items[4].code, '\\');
  zml_colormod(0x80FFFFFFu);
  EXPECT_EQ(lay("a")[0].color, 0x80FFFFFFu);
  // The modulation multiplies each channel, alpha included: green FF00FF00 by 80808080 gives 80
  // where there was FF and leaves the zeros, hence 80008000. It also stays set for later layouts
  // until TearDown puts white back.
  zml_colormod(0x80808080u);
  EXPECT_EQ(lay("\\ga")[0].color, 0x80008000u);
}

// The colour escapes and \c leave no items behind, so the plain text holds just the visible
// characters. In the second row only the digits 1 and 2 remain, and the 2 is still green from the
// \g before the column mark.
TEST_F(ZmlTest, RowEscapesColourAndTheMoneyColumnDrawNothing) {
  zml_set_bounds({0, 400, 50, 0}, 0);
  zml_render("\\g+10%\\w|0 %|\\r-5%\\w|\\c1,000");
  zml_buffer_t buffer;
  zml_buffer_get(&buffer, false);
  EXPECT_EQ(host::zml_plain_text(buffer), "+10%|0 %|-5%|1,000");
  const std::vector<zml_item_t> items = lay("\\g1\\c2");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].color, 0xFF00FF00u) << "the money column keeps the colour";
}

// Compares the key's text, not its address. The translation carries a tag the layout does not
// know, so that the warning about it proves the result is parsed as markup; other keys give "?".
const char* translate(const char* key) { return std::string(key) == "hello" ? "Hi <b>" : "?"; }

// The first key becomes "Hi " and its unknown tag is dropped. Inside the verbatim block the key,
// the br tag and the escape all come out letter for letter, and the block's tag is matched in
// either case.
TEST_F(ZmlTest, KeysAreTranslatedOutsideVerbatimOnlyAndVerbatimTakesTagsAsText) {
  lcl_callback(translate);
  zml_localized(true);
  zml_set_bounds({0, 400, 50, 0}, 0);
  zml_render("@@hello@@|<VERBATIM>@@hello@@<br>\\r</verbatim>");
  zml_buffer_t buffer;
  zml_buffer_get(&buffer, false);
  EXPECT_EQ(host::zml_plain_text(buffer), "Hi |@@hello@@<br>\\r");
  EXPECT_TRUE(host::log_contains("unknown tag <b>")) << "translated text is markup";
  zml_localized(false);
  // Nine items are the five letters and the four at signs.
  EXPECT_EQ(lay("@@hello@@").size(), 9u) << "without localisation the key stays as it is";
}

// The blink tag stands in two separate layouts, so a single log line shows that the memory of
// given warnings lasts from one rendering to the next.
TEST_F(ZmlTest, BadMarkupIsWarnedOnceAndLaidOutAsFarAsItGoes) {
  host::log_clear();
  lay("<blink>a");
  lay("<blink>b<img>c<color value=zz>d");
  int blinks = 0;
  for (const auto& line : host::log_lines())
    blinks += line.text.find("<blink>") != std::string::npos;
  EXPECT_EQ(blinks, 1);
  EXPECT_TRUE(host::log_contains("img tag without src"));
  // The three items are a, the opening bracket and b.
  EXPECT_EQ(lay("a<b").size(), 3u) << "an unclosed tag is text";
}

// Two stages: a named font that does not exist gives the default's advance of 5, and when the
// default is gone too the width is the built-in 8.
TEST_F(ZmlTest, AMissingFontFallsBackToTheDefaultThenToBuiltInMetrics) {
  std::vector<zml_item_t> items = lay("<font /fonts/none.font>a");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FLOAT_EQ(items[0].width, 5.0f);
  std::filesystem::remove(data + "/fonts/default.font");
  // Without the sweep the default font loaded by the first layout could still answer from the
  // cache, although its file is gone.
  host::cache_sweep();
  items = lay("a");
  EXPECT_FLOAT_EQ(items[0].width, 8.0f);
  EXPECT_TRUE(host::log_contains("built-in metrics"));
}

// The odd font is nested inside the bold one on purpose: c comes out regular, so an unknown style
// falls back to regular and does not inherit the outer face. Each closing tag returns to the font
// before it, bold for d and regular for e.
TEST_F(ZmlTest, AFontsStyleGivesItsCharactersTheirFace) {
  write("/fonts/bold.font",
        "font {\n height = 10\n advance = 5\n line0 = 10\n line1 = 2\n style = Bold\n}\n");
  write("/fonts/odd.font",
        "font {\n height = 10\n advance = 5\n line0 = 10\n line1 = 2\n style = italic\n}\n");
  const std::vector<zml_item_t> items =
      lay("a<font /fonts/bold.font>b<font /fonts/odd.font>c</font>d</font>e");
  ASSERT_EQ(items.size(), 5u);
  const uint8_t faces[] = {zml_face_regular, zml_face_bold, zml_face_regular, zml_face_bold,
                           zml_face_regular};
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].face, faces[i]) << i;
  EXPECT_TRUE(host::log_contains("style italic is neither regular nor bold"));
}

// With the 1 the bounds are in reference units, 600 to the screen's height. A cell of 5 pixels
// would measure 5 units on a screen 600 high and 2.5 on one 1200 high.
TEST_F(ZmlTest, ReferenceBoundsScaleFontPixelsToReferenceUnits) {
  int w = 0, h = 0;
  gfx_get_params(&w, &h, nullptr);
  // The expected width below divides by the height.
  ASSERT_GT(h, 0);
  zml_set_bounds({0, 800, 600, 0}, 1);
  zml_render("a");
  ui_rect_t r;
  ASSERT_TRUE(zml_get_bounds(r));
  EXPECT_FLOAT_EQ(r.right - r.left, 5.0f * 600.0f / static_cast<float>(h));
}

// Image sizes and offsets are screen pixels like the font's metrics: in reference bounds they are
// scaled per axis, 800 / screen width across and 600 / screen height up.
TEST_F(ZmlTest, ReferenceBoundsScaleTagPixelsPerAxis) {
  // A failed ASSERT returns from the test at once, so the screen size is put back by a destructor
  // and not by a last statement; later tests then find the size they expect.
  struct screen_kept_t {
    int w = 0, h = 0;
    screen_kept_t() { gfx_get_params(&w, &h, nullptr); }
    ~screen_kept_t() { host::gfx_set_screen_size(w, h); }
  } kept;
  // This size makes the factors differ, 800 / 1000 = 0.8 across and 600 / 480 = 1.25 up, so mixing
  // up the axes would show. The shift of 100, 40 becomes 80, 50 and the 50 x 20 image 40 x 25.
  host::gfx_set_screen_size(1000, 480);
  zml_set_bounds({0, 800, 600, 0}, 1);
  zml_render(
      "<offset hshift=100 vshift=40><img src=/shaders/pic.shd width=50 height=20>"
      "<img src=/shaders/pic.shd>");
  zml_buffer_t buffer;
  zml_buffer_get(&buffer, false);
  ASSERT_EQ(buffer.count(), 2);
  const zml_item_t& given = buffer.items()[0];
  EXPECT_FLOAT_EQ(given.x, 80.0f);
  EXPECT_FLOAT_EQ(given.width, 40.0f);
  EXPECT_FLOAT_EQ(given.height, 25.0f);
  // The top at 600, less the scaled shift of 50 and the scaled height of 25, gives 525.
  EXPECT_FLOAT_EQ(given.y, 600.0f - 50.0f - 25.0f);
  const zml_item_t& natural = buffer.items()[1];  // the shader's 16 x 8
  EXPECT_FLOAT_EQ(natural.width, 12.8f);
  EXPECT_FLOAT_EQ(natural.height, 10.0f);
  zml_set_bounds({0, 800, 600, 0}, 0);
  zml_render("<img src=/shaders/pic.shd width=50 height=20>");
  zml_buffer_get(&buffer, false);
  EXPECT_FLOAT_EQ(buffer.items()[0].width, 50.0f) << "screen bounds take pixels as they are";
}

// The lit part of a rating: the summed width of the lit images, and their count.
struct lit_part {
  float width = 0;
  int images = 0;
};
// Images are told from characters by their negative id, and lit from faint by exact colour, so the
// two colours have to differ. A partly lit image counts as one but adds only its own narrower
// width.
lit_part lit_of(const std::vector<zml_item_t>& items, uint32_t lit) {
  lit_part out;
  for (const zml_item_t& it : items)
    if (it.id < 0 && it.color == lit) out.width += it.width, ++out.images;
  return out;
}

// Each rating draws all five faint images and lays lit ones over them. 2.5 lights two whole images
// and half of a third: 25 units in 3 images. Values outside the range are held to it, so 7 lights
// five and -1 none.
TEST_F(ZmlTest, StarsLightTheRatingAcrossFaintImages) {
  const struct {
    const char* value;
    float lit_width;  // of 5 stars of 10 units
    int lit_images;
  } cases[] = {{"0", 0, 0},  {"2.500000", 25, 3}, {"5", 50, 5},
               {"7", 50, 5}, {"-1", 0, 0},        {"1", 10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string text = std::string("<stars value=") + c.value +
                             " src=/shaders/pic.shd size=10 color=FFFFD040 dim=40FFFFFF>";
    const std::vector<zml_item_t> items = lay(text.c_str());
    int faint = 0;
    for (const zml_item_t& it : items) {
      if (it.color != 0x40FFFFFFu) continue;
      // The count of faint images seen so far is also the place of this one, since the lit images
      // were skipped above.
      EXPECT_FLOAT_EQ(it.x, 10.0f * static_cast<float>(faint)) << "side by side from the left";
      EXPECT_FLOAT_EQ(it.width, 10.0f);
      EXPECT_FLOAT_EQ(it.y, 40.0f) << "below the top of the bounds";
      ++faint;
    }
    EXPECT_EQ(faint, 5);
    const lit_part lit = lit_of(items, 0xFFFFD040u);
    EXPECT_FLOAT_EQ(lit.width, c.lit_width);
    EXPECT_EQ(lit.images, c.lit_images);
  }
  // The image a half rating ends in shows the left half of the picture.
  const std::vector<zml_item_t> half =
      lay("<stars value=0.5 src=/shaders/pic.shd size=10 color=FFFFD040>x");
  // Five faint images, one lit and the x. The lit image follows directly after the faint one it
  // covers, which is why it is item 1.
  ASSERT_EQ(half.size(), 7u);
  EXPECT_FLOAT_EQ(half[1].u1, 0.5f);
  EXPECT_FLOAT_EQ(half[6].x, 50.0f) << "the text goes on after the five stars";
  // Without a size the stars are as tall as the font; without a colour lit in the text's.
  const std::vector<zml_item_t> plain = lay("\\g<stars value=1 count=3 src=/shaders/pic.shd>");
  // Three faint images and one lit, this time with count=3 in place of the usual five.
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_FLOAT_EQ(plain[0].height, 10.0f);
  EXPECT_EQ(plain[1].color, 0xFF00FF00u);
}

// The faint track comes first and the fill over it: 0.25 of 80 is 20. The fill's u1 is 0.25 as
// well, so it shows a quarter of the picture rather than the whole picture squeezed. The text goes
// on after the full track, not after the fill.
TEST_F(ZmlTest, BarFillsItsFractionOverAFaintLength) {
  const std::vector<zml_item_t> items =
      lay("<bar value=0.25 src=/shaders/pic.shd width=80 height=6 color=FF40C040>x");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FLOAT_EQ(items[0].width, 80.0f);
  EXPECT_FLOAT_EQ(items[0].height, 6.0f);
  EXPECT_EQ(items[0].color, 0x40FFFFFFu);
  EXPECT_FLOAT_EQ(items[1].width, 20.0f);
  EXPECT_FLOAT_EQ(items[1].u1, 0.25f);
  EXPECT_EQ(items[1].color, 0xFF40C040u);
  EXPECT_FLOAT_EQ(items[2].x, 80.0f);
  // Without a width to the right edge; a value above 1 fills it, an empty bar draws no fill.
  const std::vector<zml_item_t> full = lay("ab<bar value=3 src=/shaders/pic.shd>");
  ASSERT_EQ(full.size(), 4u);
  // The two characters before the bar take 10 of the 100, which leaves 90 for the track and for
  // the fill held at full.
  EXPECT_FLOAT_EQ(full[2].width, 90.0f);
  EXPECT_FLOAT_EQ(full[3].width, 90.0f);
  EXPECT_EQ(lay("<bar value=0 src=/shaders/pic.shd>").size(), 1u);
}

// The pitch is line0 plus line1, so 6 + 2 = 8 for the small font. Its first character stands at 50
// - 6 = 44 and the next ones 8 lower each.
TEST_F(ZmlTest, ALineTakesThePitchOfTheFontItBeginsWith) {
  write("/fonts/small.font", "font {\n height = 6\n advance = 3\n line0 = 6\n line1 = 2\n}\n");
  // Lines of 8 in the small font from the first line on, not the default font's 12.
  const std::vector<zml_item_t> items = lay("<font /fonts/small.font>a<br>b<br>c</font>");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FLOAT_EQ(items[0].y, 44.0f);
  EXPECT_FLOAT_EQ(items[1].y, 36.0f);
  EXPECT_FLOAT_EQ(items[2].y, 28.0f);
  // A line that began in the default font keeps its pitch when a smaller font follows on it.
  const std::vector<zml_item_t> mixed = lay("a<font /fonts/small.font>b<br>c</font>");
  ASSERT_EQ(mixed.size(), 3u);
  // The first line takes the default font's 12 although it ends in the small font; c then hangs 6
  // below the top of its own line.
  EXPECT_FLOAT_EQ(mixed[2].y, 50.0f - 12.0f - 6.0f);
}

TEST_F(ZmlTest, TabsPutTheColumnsOfARowAtSharesOfItsWidth) {
  // Bounds 200 wide from x 100: columns at 0, 0.5 and a right-aligned last one.
  zml_set_bounds({100, 300, 50, 0}, 0);
  // A share is taken of the width and added to the left edge: 100 + 0.5 * 200 = 200 for g and 100
  // + 0.25 * 200 = 150 for i. The right-aligned part ends at 300, so k starts at 295, and the
  // negative share is held at 100.
  zml_render("abcdef<tab at=0.5>gh<tab at=0.25>i<align hstyle=right>jk</align><tab at=-1>l");
  zml_buffer_t buffer;
  zml_buffer_get(&buffer, false);
  // Tabs and align tags add no items, so the indices below count characters only: 6 is g, 8 is i,
  // 10 is k and 11 is l.
  ASSERT_EQ(buffer.count(), 12);
  const zml_item_t* it = buffer.items();
  EXPECT_FLOAT_EQ(it[6].x, 200.0f) << "g at half the width";
  EXPECT_FLOAT_EQ(it[8].x, 150.0f) << "a tab may go back over what stands there";
  EXPECT_FLOAT_EQ(it[10].x, 295.0f) << "k ends at the right edge";
  EXPECT_FLOAT_EQ(it[11].x, 100.0f) << "a share below 0 is the left edge";
  EXPECT_FLOAT_EQ(it[11].y, it[0].y) << "one line";
}

// A picture tag without src draws nothing, but the text after it is still laid out. A value that
// is no number counts as zero; the search is for white because, with no colour given, lit images
// would take the text's.
TEST_F(ZmlTest, PictureTagsWithoutAPictureOrANumberAreWarnedAbout) {
  EXPECT_TRUE(lay("<stars value=3>a").size() == 1u) << "no src: left out";
  EXPECT_TRUE(lay("<bar value=1>a").size() == 1u);
  const std::vector<zml_item_t> items = lay("<stars value=n/a src=/shaders/pic.shd>");
  EXPECT_EQ(lit_of(items, 0xFFFFFFFFu).images, 0) << "no number reads as none";
  EXPECT_TRUE(host::log_contains("value=n/a is no number"));
  EXPECT_TRUE(host::log_contains("a stars tag without src"));
}

// The constructor takes bytes, here room for two items. Appending three copies the two that fit
// and still answers false, so a false result does not mean that the buffer is unchanged. After a
// reset there is room again.
TEST_F(ZmlTest, BuffersOfAFixedSizeRefuseWhatDoesNotFit) {
  zml_buffer_t small(sizeof(zml_item_t) * 2);
  zml_buffer_t source;
  zml_set_bounds({0, 100, 50, 0}, 0);
  zml_render("abc");
  zml_buffer_get(&source, false);
  ASSERT_EQ(source.count(), 3);
  EXPECT_FALSE(small.append_from(source));
  EXPECT_EQ(small.count(), 2);
  EXPECT_FALSE(small.insert(source.items()[2]));
  small.reset();
  EXPECT_TRUE(small.insert(source.items()[0]));
  EXPECT_EQ(small.count(), 1);
}

// The position is an item index: from 1 on, b moves from x 5 to 15 and c from y 28 to 23, while a
// stays. The bounds then run from a's left and top edges, 0 and 40 + 10 = 50, to b's right edge,
// 15 + 5 = 20, and c's lower edge at 23. The line break appears in the plain text but is no item.
TEST_F(ZmlTest, OffsetMovesTheItemsFromThePositionOnAndBoundsCoverThem) {
  zml_buffer_t b;
  zml_set_bounds({0, 100, 50, 0}, 0);
  zml_render("ab<br>c");
  zml_buffer_get(&b, false);
  EXPECT_EQ(host::zml_plain_text(b), "ab\nc");
  b.set_position(1);
  b.offset(10.0f, -5.0f);
  EXPECT_FLOAT_EQ(b.items()[0].x, 0.0f);
  EXPECT_FLOAT_EQ(b.items()[1].x, 15.0f);
  EXPECT_FLOAT_EQ(b.items()[2].y, 23.0f);
  ui_rect_t r;
  ASSERT_TRUE(b.get_bounds(r));
  EXPECT_FLOAT_EQ(r.left, 0.0f);
  EXPECT_FLOAT_EQ(r.right, 20.0f);
  EXPECT_FLOAT_EQ(r.top, 50.0f);
  EXPECT_FLOAT_EQ(r.bottom, 23.0f);
  zml_buffer_t empty;
  // An empty buffer has no extent, so the result has to be checked before the rectangle is used.
  EXPECT_FALSE(empty.get_bounds(r));
}

// The bounds hold one line of six cells. "def" wraps to y 20 - 12 - 10 = -2, below the bottom, so
// of the seven items only the four of "abc " are recorded as drawn. The list of draws is shared
// between tests and is therefore cleared before and after.
TEST_F(ZmlTest, FlushesAreRecordedWithoutClippedItems) {
  host::zml_draws_clear();
  zml_buffer_t b;
  zml_set_bounds({0, 30, 20, 0}, 0);
  zml_render("abc def");
  zml_buffer_get(&b, true);
  zml_buffer_flush(&b, 1.0f, 2.0f);
  ASSERT_EQ(host::zml_draws().size(), 1u);
  EXPECT_EQ(host::zml_draws()[0].items, 4);
  EXPECT_EQ(host::zml_draws()[0].text, "abc ");
  host::zml_draws_clear();
}

}  // namespace
