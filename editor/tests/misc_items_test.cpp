// Misc items' derived geometry and their point moves and raises in an editor session.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/misc_items.h"
#include "editor/tests/edit_fixture.h"

namespace {

using edit_test::editor_session;

// Builds misc items in a cleared editor map and checks the values derived from their points. The
// add helper fills a record and derives its geometry once; after that, move_misc_point and
// raise_misc_item have to keep points and derived values in step. Tests keep the returned index
// and read the record again through it after each call.
class misc_items : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    clear();
  }
  int32_t add(int32_t type, const vec_t& at, uint32_t flags = 0) {
    const int32_t i = ctrl->new_misc_item();
    EXPECT_GE(i, 0);
    map_misc_item_t& item = ctrl->map.misc_items[i];
    item = map_misc_item_t{};
    item.type = type;
    item.flags = flags;
    // Points lie 1000 apart along x, so a mover's segments are each 1000 long; the sky swap and
    // cut plane get a second point 10000 away instead.
    for (int j = 0; j < 4; ++j) item.point[j] = {at.x + 1000.0f * j, at.y, at.z};
    if (type == map_misc_sky_swap || type == map_misc_cut_plane)
      item.point[1] = {at.x + 10000.0f, at.y, at.z};
    if (type == map_misc_no_weather) item.model = item.look = 1000;
    item.speed = 100;
    // Comes last because the geometry is derived from the points, extents and speed set above.
    misc_item_geometry(item, 100);
    return i;
  }
  map_misc_item_t& item(int32_t i) { return ctrl->map.misc_items[i]; }
};

TEST_F(misc_items, DerivedGeometryOfNewItems) {
  const int32_t mover = add(map_misc_mover, {0, 0, 0}, 2);
  // For a straight mover the value falls as the segment grows: 1000 long gives 100000 here, 2000
  // long gives 50000 in the next test.
  EXPECT_EQ(item(mover).value[0], 100000);
  EXPECT_EQ(item(mover).value[1], 100000);

  const vec_t p{300, 50, 700};
  const int32_t cut = add(map_misc_cut_plane, p);
  // Each vector is a line x * X + y * Z + z = 0 in the ground plane. The first runs through both
  // points (Z = 700); the others cross it at the two ends and are positive between them, for X
  // from 300 to 10300.
  const vec_t want[3] = {{0, 1, -700}, {1, 0, -300}, {-1, 0, 300 + 10000}};
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    EXPECT_NEAR(item(cut).vector[l].x, want[l].x, 1e-5f);
    EXPECT_NEAR(item(cut).vector[l].y, want[l].y, 1e-5f);
    EXPECT_NEAR(item(cut).vector[l].z, want[l].z, 1e-2f);
  }
  EXPECT_FLOAT_EQ(item(cut).bounds.min[map_axis_x], 300.0f - misc_margin_cut_plane);

  const int32_t area = add(map_misc_no_weather, p);
  const map_bounds_t& b = item(area).bounds;
  EXPECT_FLOAT_EQ(b.min[map_axis_x], -700.0f);
  EXPECT_FLOAT_EQ(b.max[map_axis_x], 1300.0f);
  EXPECT_FLOAT_EQ(b.min[map_axis_z], -300.0f);
  EXPECT_FLOAT_EQ(b.max[map_axis_z], 1700.0f);
  EXPECT_FLOAT_EQ(b.min[map_axis_y], 50.0f);
  EXPECT_FLOAT_EQ(b.max[map_axis_y], 50.0f);

  const int32_t swap = add(map_misc_sky_swap, p);
  EXPECT_FLOAT_EQ(item(swap).bounds.max[map_axis_x], 10300.0f + misc_margin_sky_swap);
}

TEST_F(misc_items, CoincidentPointsLeaveNoNaN) {
  for (uint32_t curve : {0u, map_mover_use_curve}) {
    SCOPED_TRACE(curve);
    const int32_t mover = add(map_misc_mover, {0, 0, 0}, 2 | curve);
    // Point 1 lands on point 0, so the first segment has no length to divide by.
    move_misc_point(*ctrl, mover, 1, item(mover).point[0], true);
    if (!curve) {
      EXPECT_EQ(item(mover).value[0], 0);
    }
    EXPECT_GE(item(mover).value[0], 0);
    EXPECT_NEAR(item(mover).value[1], curve ? 2001 : 50000, 1) << "the second segment is 2000 long";
    for (const vec_t& t : item(mover).vector)
      EXPECT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z));
  }
  const int32_t cut = add(map_misc_cut_plane, {0, 0, 0});
  const vec_t before = item(cut).vector[0];
  // A second point straight above the first gives no direction in the ground plane.
  vec_t above = item(cut).point[0];
  above.y += 500;
  move_misc_point(*ctrl, cut, 1, above, false);
  EXPECT_EQ(item(cut).vector[0].x, before.x) << "the lines are kept";
  EXPECT_EQ(item(cut).vector[0].z, before.z);
}

TEST_F(misc_items, StationsSitOnTheGroundAndOnlyMoversAndHeadquartersRise) {
  const int32_t station = add(map_misc_gas_station, {50000, 700, 50000});
  move_misc_point(*ctrl, station, 0, {60000, 900, 60000}, true);
  EXPECT_FLOAT_EQ(item(station).point[0].y, 0.0f) << "no road near: ground height 0";

  const int32_t swap = add(map_misc_sky_swap, {0, 40, 0});
  const map_misc_item_t copy = item(swap);
  EXPECT_FLOAT_EQ(raise_misc_item(*ctrl, swap, 1, 10.0f), 40.0f);
  EXPECT_FLOAT_EQ(item(swap).point[1].y, copy.point[1].y);

  const int32_t mover = add(map_misc_mover, {0, 40, 0}, 1);
  EXPECT_FLOAT_EQ(raise_misc_item(*ctrl, mover, 1, 10.0f), 50.0f);
  EXPECT_FLOAT_EQ(item(mover).point[1].y, 50.0f);
  EXPECT_EQ(ctrl->item_height, 50);
  // raise_selected finds its target through these three fields; false lowers the point, here from
  // 50 back to 40.
  ctrl->raise_kind = 5;
  ctrl->raise_index = mover;
  ctrl->raise_point = 1;
  ctrl->raise_selected(false);
  EXPECT_FLOAT_EQ(item(mover).point[1].y, 40.0f) << "raise_selected acts on misc items";
}

}  // namespace
