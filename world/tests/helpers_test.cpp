// Box helpers: the twelve-line wire frame, its colour and the editor's point room.
#include <gtest/gtest.h>

#include "host/testkit/testkit.h"
#include "world/helpers.h"

namespace {

// A size of (100, 200, 300) gives corners at plus and minus half of it. The 24 points are twelve
// lines with two ends each, so line l fills points 2l and 2l + 1.
TEST(box_helper, corners_follow_the_index_bits_in_the_line_order) {
  host::test_host h;
  box_helper_e box;
  box.size = {100, 200, 300};
  edit_draw_header_t header{};
  vec_t points[24];
  ASSERT_EQ(box.edit_draw(&header, points, 24), 1);
  EXPECT_EQ(header.kind, 1);
  EXPECT_EQ(header.flags, 0);
  EXPECT_EQ(header.line_count, 12);
  const vec_t lo{-50, -100, -150}, hi{50, 100, 150};
  // Bit 0 picks x, bit 1 y and bit 2 z: corner 5 (binary 101) is (50, -100, 150).
  auto corner = [&](int i) {
    return vec_t{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
  };
  EXPECT_EQ(points[0], lo);   // corner 0
  EXPECT_EQ(points[11], hi);  // line 5-7 ends at corner 7
  // Both ends of a pair differ in one bit, so each line runs along one axis. Four lines go round
  // the low z face, four round the high one, and the last four join corner i to i + 4.
  const int pairs[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                            {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int l = 0; l < 12; ++l) {
    EXPECT_EQ(points[2 * l], corner(pairs[l][0])) << "line " << l;
    EXPECT_EQ(points[2 * l + 1], corner(pairs[l][1])) << "line " << l;
  }
}

TEST(box_helper, a_box_without_size_draws_every_point_at_its_position) {
  host::test_host h;
  box_helper_e box;
  EXPECT_EQ(box.size, (vec_t{100, 100, 100}));  // the class's default
  // With no extent all corners fall together, which leaves only the position in each point.
  box.size = {0, 0, 0};
  box.position = {7, -8, 9};
  edit_draw_header_t header{};
  vec_t points[30];
  ASSERT_EQ(box.edit_draw(&header, points, 30), 1);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(points[i], (vec_t{7, -8, 9})) << i;
  EXPECT_EQ(box.edit_draw(&header, points, 23), 0);  // no room for the frame: nothing written
  EXPECT_TRUE(host::log_contains("room for 23 of the box's 24 points"));
}

struct colour_case {
  vec_t colour;
  uint32_t packed;
};

class helper_colour : public ::testing::TestWithParam<colour_case> {};

// Each channel is limited to 0..1, scaled by 255 and rounded to nearest, with red in the high
// byte: 0.5 gives 127.5 and so 0x80, 0.002 gives 0.51 and so 1, 0.998 gives 254.49 and so 0xFE.
TEST_P(helper_colour, channels_are_limited_before_packing) {
  EXPECT_EQ(helper_pack_colour(GetParam().colour), GetParam().packed);
}

INSTANTIATE_TEST_SUITE_P(
    colours, helper_colour,
    ::testing::Values(colour_case{{128, 128, 128}, 0xFFFFFFu},  // the default: no spill
                      colour_case{{1, 0.5f, 0.25f}, 0x4080FFu}, colour_case{{-1, 0, 2}, 0xFF0000u},
                      colour_case{{0.002f, 0.998f, 0}, 0x00FE01u}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(helper, properties_and_names) {
  host::test_host h;
  box_helper_e box;
  EXPECT_STREQ(box.get_default_name(), "dummy_box");
  // The qualified call bypasses virtual dispatch, so the base's own name is read from a box.
  EXPECT_STREQ(static_cast<helper_base_e&>(box).helper_base_e::get_default_name(), "helper");
  EXPECT_EQ(box.flags & 0x8u, 0x8u);
  EXPECT_EQ(box.text_changed, 0);
  ASSERT_TRUE(evalue_set(&box, "text", "a note for the level designer"));
  EXPECT_STREQ(box.text.text(), "a note for the level designer");
  // Only the changed bit is tested, so other bits in the field may be set too.
  EXPECT_EQ(box.text_changed & evalue_changed, evalue_changed);
  ASSERT_TRUE(evalue_set(&box, "draw_color", "0 1 0"));
  edit_draw_header_t header{};
  vec_t points[24];
  box.edit_draw(&header, points, 24);
  EXPECT_EQ(header.colour, 0x00FF00u);
}

}  // namespace
