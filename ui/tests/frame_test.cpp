// The frame: images measured from their shaders, the parts composed in screen pixels with their
// exact markup, colour changes, images that do not load, and moves without a rebuild.
#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"

namespace {

using ui_test::ui_fixture;

constexpr const char* corner32 = "/shaders/t/corner32.shd";
constexpr const char* line8 = "/shaders/t/line8.shd";

class frames : public ui_fixture {
 protected:
  // The base set-up comes first, so that the shaders are written into the data tree it prepares.
  // The last shader has a colour but no width or height.
  void SetUp() override {
    ui_fixture::SetUp();
    write_data(corner32, "shader {\n width = 32\n height = 32\n}\n");
    write_data(line8, "shader {\n width = 8\n height = 8\n}\n");
    write_data("/shaders/t/flat.shd", "shader {\n colour = FF102030\n}\n");
  }
  // Runs one frame after opening, because the parts are composed in the handler and the buffer
  // would still be empty before it.
  ui_frame_t* make(const std::string& properties) {
    window = open("view \"test.frame\" { id = 1 " + properties + " }");
    frame();
    return window ? view<ui_frame_t>(window, 1) : nullptr;
  }
  // Images are the items with id -1. The comparison adds 1 for each of them and 0 for the others.
  static int images(const zml_buffer_t& b) {
    int n = 0;
    for (int i = 0; i < b.count(); ++i) n += b.items()[i].id == -1;
    return n;
  }
  c_item_t* window = nullptr;
};

// Parts without an image are left out of the list and do not appear as empty strings.
TEST_F(frames, a_frame_with_only_text_composes_just_the_text) {
  ui_frame_t* f = make("rect = 0 200 100 0 text = \"hi\"");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->parts(200.0, 100.0), std::vector<std::string>{"hi"});
  EXPECT_EQ(images(f->buffer), 0);
  EXPECT_EQ(text_of(window, 1), "hi");
}

// 20 x 100 screen pixels on a 1024 x 768 screen over the 800 x 600 reference.
TEST_F(frames, a_32_pixel_corner_on_a_20_by_100_pixel_frame) {
  // The screen is set before the frame is made, since the parts are composed in its pixels. The
  // view is 15.625 x 78.125 reference units: 15.625 x 1024 / 800 = 20 and 78.125 x 768 / 600 =
  // 100.
  h.screen(1024, 768);
  ui_frame_t* f = make(std::string("rect = 100 115.625 178.125 100 corner = ") + corner32 +
                       " hline = " + line8 + " vline = " + line8);
  ASSERT_NE(f, nullptr);
  double W = 0, H = 0;
  f->pixel_size(W, H);
  EXPECT_DOUBLE_EQ(W, 20.0);
  EXPECT_DOUBLE_EQ(H, 100.0);
  // Each corner is a quarter of the 32 pixel image and each side a half of the 8 pixel line, 4
  // wide. The shifts follow from the frame: 100 - 16 = 84 down to the lower corners, 20 - 16 = 4
  // across to the right ones, and 20 - 4 = 16 to the right side. The sides fill what the corners
  // leave, 100 - 2 x 16 = 68.
  const std::string c = corner32, l = line8;
  // Corners of 16 x 16; no top or bottom edge (20 is not more than 2 x 16); sides 68 high.
  EXPECT_EQ(
      f->parts(W, H),
      (std::vector<std::string>{
          "<COLOR VALUE=FFFFFFFF><IMG SRC=" + c +
              " LEFT=0.5 TOP=0.5 WIDTH=16 HEIGHT=16><RET><OFFSET VSHIFT=84.0><IMG SRC=" + c +
              " LEFT=0.5 BOTTOM=0.5 WIDTH=16 HEIGHT=16><RET><OFFSET HSHIFT=4.0><IMG SRC=" + c +
              " TOP=0.5 RIGHT=0.5 WIDTH=16 HEIGHT=16><RET><OFFSET VSHIFT=84.0 "
              "HSHIFT=4.0><IMG SRC=" +
              c + " RIGHT=0.5 BOTTOM=0.5 WIDTH=16 HEIGHT=16>",
          "<COLOR VALUE=FFFFFFFF><OFFSET VSHIFT=16.0><IMG SRC=" + l +
              " YSCALE=REPEAT LEFT=0.5 WIDTH=4 HEIGHT=68.0><RET><OFFSET HSHIFT=16.0 "
              "VSHIFT=16.0><IMG SRC=" +
              l + " YSCALE=REPEAT RIGHT=0.5 WIDTH=4 HEIGHT=68.0>"}));
  // Laid out in reference units, the parts fill the view exactly.
  ASSERT_EQ(images(f->buffer), 6);
  ui_rect_t b;
  ASSERT_TRUE(f->buffer.get_bounds(b));
  EXPECT_NEAR(b.left, 100.0f, 0.01f);
  EXPECT_NEAR(b.right, 115.625f, 0.01f);
  EXPECT_NEAR(b.bottom, 100.0f, 0.01f);
  EXPECT_NEAR(b.top, 178.125f, 0.01f);
  // Items 0 to 3 are the corners and item 4 is the first side. In reference units 16 pixels are 16
  // x 800 / 1024 = 12.5 wide, and 68 pixels are 68 x 600 / 768 = 53.125 high.
  EXPECT_NEAR(f->buffer.items()[0].width, 12.5f, 0.001f) << "16 pixels in reference units";
  EXPECT_NEAR(f->buffer.items()[4].height, 53.125f, 0.001f) << "68 pixels in reference units";
}

TEST_F(frames, a_new_colour_rebuilds_every_tag_on_the_next_frame) {
  ui_frame_t* f = make(std::string("rect = 0 200 100 0 corner = ") + corner32 +
                       " hline = " + line8 + " vline = " + line8 + " inside = " + line8);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(images(f->buffer), 9) << "four corners, the inside and four edges";
  ASSERT_TRUE(evalue_set(f, "color", "FF102030"));
  frame();
  // The colour is written into each part, so a part kept from before the change would still carry
  // the white tag.
  for (const std::string& part : f->parts(200.0, 100.0)) {
    EXPECT_NE(part.find("<COLOR VALUE=FF102030>"), std::string::npos) << part;
    EXPECT_EQ(part.find("FFFFFFFF"), std::string::npos) << part;
  }
  for (int i = 0; i < f->buffer.count(); ++i)
    EXPECT_EQ(f->buffer.items()[i].color, 0xFF102030u) << "item " << i;
}

// The name of the case becomes the suffix of the test's name, and the corner is the image that
// must not load.
struct absent_case {
  const char* what;
  const char* corner;
};

class frame_absent : public frames, public ::testing::WithParamInterface<absent_case> {};

TEST_P(frame_absent, an_image_that_does_not_load_is_left_out) {
  // The corner is quoted so that the case with an empty name still gives the property a value.
  ui_frame_t* f = make(std::string("rect = 0 200 100 0 corner = \"") + GetParam().corner +
                       "\" vline = " + line8);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->corner_image.present);
  EXPECT_EQ(f->corner_image.width, 0);
  const std::vector<std::string> parts = f->parts(200.0, 100.0);
  // The corners do not load and no hline is given, so the two sides are the one part left, with
  // one image each.
  ASSERT_EQ(parts.size(), 1u) << "only the sides";
  EXPECT_NE(parts[0].find(line8), std::string::npos);
  EXPECT_EQ(images(f->buffer), 2);
}

// The cases are a shader that does not exist, a file that is no shader, an ending of no known
// kind, a shader without a texture, and no name at all. Each must end with no image and a width of
// 0.
INSTANTIATE_TEST_SUITE_P(names, frame_absent,
                         ::testing::Values(absent_case{"missing", "/shaders/t/none.shd"},
                                           absent_case{"no_shader", "/ui/test.esc"},
                                           absent_case{"unknown_kind", "/ui/t/corner.png"},
                                           absent_case{"no_texture", "/shaders/t/flat.shd"},
                                           absent_case{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.what); });

// An image name is asked of the cache whatever it ends in, so that a name it cannot load shows in
// the log instead of vanishing without a word.
TEST_F(frames, an_image_name_of_no_known_kind_is_named_in_the_log) {
  // Cleared first, so that the name found below can only have been logged by this frame.
  host::log_clear();
  ui_frame_t* f = make("rect = 0 200 100 0 inside = /ui/t/inside.png");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->inside_image.present);
  EXPECT_TRUE(host::log_contains("/ui/t/inside.png"));
}

TEST_F(frames, a_move_offsets_the_composed_buffer_without_a_rebuild) {
  ui_frame_t* f = make(std::string("rect = 0 200 100 0 corner = ") + corner32);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->rebuild, 0);
  // The position is copied before the move, because offset changes the items in place.
  const float x = f->buffer.items()[0].x, y = f->buffer.items()[0].y;
  f->offset(10.0f, -5.0f, ui_offset_keep);
  EXPECT_EQ(f->rebuild, 0);
  // The buffer still counts as rendered, so the move costs no layout: the items and the rectangle
  // are shifted by the same amount.
  EXPECT_EQ(f->rendered, 1);
  EXPECT_FLOAT_EQ(f->buffer.items()[0].x, x + 10.0f);
  EXPECT_FLOAT_EQ(f->buffer.items()[0].y, y - 5.0f);
  EXPECT_FLOAT_EQ(f->rect.left, 10.0f);
  // A move that may not keep what was rendered composes again.
  f->offset(1.0f, 0.0f, 0);
  // Without the keep flag the move only marks the frame, and the parts are composed again later by
  // the handler.
  EXPECT_EQ(f->rebuild, 1);
}

}  // namespace
