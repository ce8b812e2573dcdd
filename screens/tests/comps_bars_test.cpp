// The arrow, the double bar and the progress bar: quads, colours and the hit test.
#include <gtest/gtest.h>

#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "host/engine/gfx_render.h"
#include "screens/screens.h"
#include "ui/tests/ui_fixture.h"

namespace {

// Colours are packed with alpha in the top byte, then blue, green and red, so the F0 in the lowest
// byte makes the second one red.
constexpr uint32_t white = 0xFFFFFFFFu, green = 0xFF20F020u, red = 0xFF2020F0u;

// Creates components straight from their class names, without a window to hold them, so the
// fixture has to free them itself.
class bars : public ui_test::ui_fixture {
 protected:
  // Registers the entity before the cast, so one of the wrong type is still freed while the caller
  // gets null. The rectangle is left 100, right 300, top 50, bottom 40, which puts the end of a
  // fraction f at x = 100 + 200f.
  template <typename T>
  T* make(const char* class_name) {
    entity_t* e = entity_create(class_name);
    created.push_back(e);
    auto* view = dynamic_cast<T*>(e);
    if (view) view->rect = {100.0f, 300.0f, 50.0f, 40.0f};
    return view;
  }
  void TearDown() override {
    // The entities go first, while what the base fixture set up still stands.
    for (entity_t* e : created) entity_free(e);
    ui_fixture::TearDown();
  }
  std::vector<entity_t*> created;
};

TEST_F(bars, the_double_bar_shows_the_second_value_in_the_better_or_worse_colour) {
  // The smaller value ends the white quad and the larger one the coloured quad, whichever of them
  // is a: 0.5 and 0.8 give 100 + 0.5 * 200 = 200 and 100 + 0.8 * 200 = 260 in both orders. Rows
  // with 4 vertices have no second quad, so their last two fields are not read.
  struct row {
    float a, b;
    bool invert;
    int vertices;
    float first_end, second_end;  // x of the quads' ends
    uint32_t second_colour;
  } rows[] = {
      {0.5f, 0.8f, false, 8, 200.0f, 260.0f, green},
      {0.8f, 0.5f, false, 8, 200.0f, 260.0f, red},
      {0.8f, 0.5f, true, 8, 200.0f, 260.0f, green},
      {0.5f, 0.8f, true, 8, 200.0f, 260.0f, red},
      {0.5f, 0.0f, false, 4, 200.0f, 0.0f, 0},
      {1.2f, 2.0f, false, 4, 300.0f, 0.0f, 0},  // b cut to 1, which equals a cut to 1
  };
  // One bar serves all the rows, so each call must rebuild the quads; the fifth row also needs the
  // count to drop from 8 back to 4.
  auto* bar = make<ui_double_bar_t>("ui.comp.double_bar");
  ASSERT_NE(bar, nullptr);
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.a << " " << r.b << " " << r.invert);
    bar->set_values(r.a, r.b, r.invert);
    // A wrong count ends the test here, before the corners of a second quad are read.
    ASSERT_EQ(bar->bar.count, r.vertices);
    EXPECT_FLOAT_EQ(bar->bar.positions[0].x, 100.0f);
    EXPECT_FLOAT_EQ(bar->bar.positions[1].y, 50.0f);
    EXPECT_FLOAT_EQ(bar->bar.positions[2].x, r.first_end);
    EXPECT_FLOAT_EQ(bar->bar.positions[2].y, 40.0f);
    EXPECT_EQ(bar->bar.colours[0], white);
    if (r.vertices == 8) {
      // The second quad starts where the first one ends, so the two blended colours do not
      // overlap.
      EXPECT_FLOAT_EQ(bar->bar.positions[4].x, r.first_end);
      EXPECT_FLOAT_EQ(bar->bar.positions[6].x, r.second_end);
      EXPECT_EQ(bar->bar.colours[7], r.second_colour);
    }
  }
  EXPECT_EQ(bar->bar.kind, comp_kind_blended);
}

TEST_F(bars, the_progress_bar_fills_to_the_fraction_and_never_past_the_right_edge) {
  auto* bar = make<ui_progress_t>("ui.comp.progress");
  ASSERT_NE(bar, nullptr);
  // Only the upper side is cut: 1.5 stops at 300, while -0.5 gives 100 - 0.5 * 200 = 0, left of
  // the bar's own start.
  const struct { float fraction, x; } rows[] = {{0.25f, 150.0f}, {1.5f, 300.0f}, {-0.5f, 0.0f}};
  for (const auto& r : rows) {
    // The answer is 0 in each round, not the value that was replaced.
    EXPECT_FLOAT_EQ(bar->set_value(r.fraction), 0.0f);
    EXPECT_FLOAT_EQ(bar->bar.positions[2].x, r.x) << r.fraction;
    EXPECT_FLOAT_EQ(bar->bar.positions[0].x, 100.0f);
  }
  // The frame reaches it through its interface.
  auto* services = neighbour_as<progress_services_t>(bar);
  ASSERT_NE(services, nullptr);
  services->set_value(0.5f);
  char text[32] = {};
  ASSERT_TRUE(evalue_get(bar, "value", text, sizeof text));
  EXPECT_FLOAT_EQ(std::stof(text), 0.5f);
}

TEST_F(bars, an_arrow_hits_along_its_shaft_and_never_while_hidden) {
  auto* arrow = make<ui_arrow_t>("ui.comp.arrow");
  ASSERT_NE(arrow, nullptr);
  arrow->set_geometry(100, 100, 300, 200, 6, 17, 0.5f);
  int32_t style = 0, value = 0;
  arrow->get_type_value(style, value);
  EXPECT_EQ(style, 1);
  EXPECT_EQ(value, 17);
  // The last two points lie on the extension of the shaft, before its start and past its end, so
  // the distance to the endless line alone would accept them. The point (200, 170) is 20 above the
  // shaft, about 18 measured across it.
  const struct {
    float x, y;
    bool inside;
  } points[] = {{200.0f, 150.0f, true},  {110.0f, 105.0f, true}, {290.0f, 195.0f, true},
                {200.0f, 170.0f, false}, {50.0f, 75.0f, false},  {310.0f, 205.0f, false}};
  for (const auto& p : points) EXPECT_EQ(arrow->hit(p.x, p.y), p.inside) << p.x << " " << p.y;
  // Horizontal and vertical arrows: the centre line is inside as well.
  arrow->set_geometry(0, 0, 100, 0, 4, 0, 0.0f);
  // The box around the end points has no height here and no width in the next case, so the hit
  // test cannot rest on that box alone.
  EXPECT_TRUE(arrow->hit(50.0f, 0.0f));
  arrow->set_geometry(0, 0, 0, 100, 4, 0, 0.0f);
  EXPECT_TRUE(arrow->hit(0.0f, 50.0f));
  // The same point was a hit just before, so only the hiding can change the answer.
  arrow->show(false);
  EXPECT_FALSE(arrow->hit(0.0f, 50.0f));
}

TEST_F(bars, the_current_arrow_draws_a_marker_at_its_fraction_and_the_green_one_none) {
  auto* arrow = make<ui_arrow_t>("ui.comp.arrow");
  ASSERT_NE(arrow, nullptr);
  arrow->set_type(3);
  EXPECT_EQ(arrow->shaft.colours[0], 0xB30000FFu);
  arrow->set_geometry(0, 0, 200, 0, 10, 4, 0.5f);
  // The width is halved for the current arrow; the marker sits halfway, 16 wide.
  EXPECT_FLOAT_EQ(arrow->shaft.positions[0].y, -5.0f);
  // Averaging the four corners gives the marker's centre whatever their order; half of the length
  // 200 is 100.
  vec_t mid{0.0f, 0.0f, 0.0f};
  for (const vec_t& p : arrow->marker.positions) mid += p * 0.25f;
  EXPECT_FLOAT_EQ(mid.x, 100.0f);
  EXPECT_FLOAT_EQ(arrow->marker.positions[0].x - arrow->marker.positions[2].x, 16.0f);
  EXPECT_EQ(arrow->marker.colours[0], 0xFF000000u);
  // The head ends at the end point; the shaft stops 32 short of it.
  EXPECT_FLOAT_EQ(arrow->head.positions[0].x, 200.0f);
  EXPECT_FLOAT_EQ(arrow->shaft.positions[2].x, 168.0f);

  ASSERT_EQ(arrow->init(0), 0);
  // Cleared after init, so that only the records of the one draw are counted.
  host::render_records_clear();
  arrow->draw();
  EXPECT_EQ(host::render_records().size(), 3u) << "shaft, head and marker";
  // The type changes on an arrow that is already initialised, with no new geometry, and the
  // shaft's colour has to follow at once.
  arrow->set_type(2);
  EXPECT_EQ(arrow->shaft.colours[0], 0x3300FF00u);
  host::render_records_clear();
  arrow->draw();
  EXPECT_EQ(host::render_records().size(), 2u) << "no marker";
  arrow->destroy(0);
}

}  // namespace
