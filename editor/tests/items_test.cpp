// Free items and misc items placed, turned, raised, edited and deleted in an editor session on
// tavenor, their dialogs answered through the scripted Win32 dialogs.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/misc_items.h"
#include "editor/tests/edit_fixture.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;

constexpr int free_item_dialog = 108;
constexpr int misc_item_dialog = 113;
constexpr int use_as_defaults = 890;
constexpr int type_combo = 1020;

class items : public editor_session {
 protected:
  void TearDown() override {
    EXPECT_TRUE(h.dialogs.problems().empty()) << h.dialogs.problems().front();
    editor_session::TearDown();
  }
  // Everything in view: the base's per-view update lists the free items.
  void draw_everything() {
    map_bounds_t all;
    for (int k = 0; k < map_axis_count; ++k) {
      all.min[k] = -1e9f;
      all.max[k] = 1e9f;
    }
    ctrl->draw_map(all);
  }
  int32_t place_misc(int32_t type, const vec_t& at, int points_radio = 0) {
    auto answer = h.dialogs.expect(misc_item_dialog).select_value(type_combo, type);
    if (points_radio) answer.check(points_radio, true);
    answer.press(1);
    const int32_t before = ctrl->map.misc_items.count;
    ctrl->place_misc_item(at);
    EXPECT_EQ(ctrl->map.misc_items.count, before + 1);
    return ctrl->map.misc_items.count - 1;
  }
  map_free_item_t& free_item(int32_t i) { return ctrl->map.free_items[i]; }
  map_misc_item_t& misc(int32_t i) { return ctrl->map.misc_items[i]; }
  static bool finite(const map_misc_item_t& m) {
    for (const vec_t& v : m.vector)
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    for (int k = 0; k < map_axis_count; ++k)
      if (!std::isfinite(m.bounds.min[k]) || !std::isfinite(m.bounds.max[k])) return false;
    return true;
  }
};

TEST_F(items, AFreeItemIsPlacedFromTheTemplateAndItsDialog) {
  ASSERT_GT(ctrl->server->free_item_model_count, 0);
  ctrl->free_item_template.model = 0;
  ctrl->free_item_template.look = 0;
  const int32_t before = ctrl->map.free_items.count;
  // Cancel places nothing.
  h.dialogs.expect(free_item_dialog).press(2);
  ctrl->place_free_item({100, 40, 200});
  EXPECT_EQ(ctrl->map.free_items.count, before);

  // "Use as defaults": the turn becomes the template's, the item stands at the cursor.
  h.dialogs.expect(free_item_dialog).set_text(1004, "90").press(use_as_defaults);
  ctrl->place_free_item({100, 40, 200});
  ASSERT_EQ(ctrl->map.free_items.count, before + 1);
  const map_free_item_t& item = free_item(before);
  EXPECT_FLOAT_EQ(item.rotation.y, 90.0f);
  EXPECT_FLOAT_EQ(ctrl->free_item_template.rotation.y, 90.0f);
  EXPECT_EQ(ctrl->item_height, 40);
  EXPECT_FLOAT_EQ(item.position.x, 100.0f);
  EXPECT_FLOAT_EQ(item.position.z, 200.0f);
  EXPECT_EQ(item.visible, 0);
  for (int k = 0; k < map_axis_count; ++k) EXPECT_LE(item.bounds.min[k], item.bounds.max[k]);
}

TEST_F(items, TheSlabFollowsTheTurnedModelVertices) {
  ASSERT_GT(ctrl->map.free_items.count, 0);
  const int32_t i = 0;
  free_item(i).rotation = {0, 0, 0};
  ctrl->set_free_item_position(i, {0, 0, 0}, true);
  const map_bounds_t flat = free_item(i).bounds;
  ASSERT_LT(flat.min[map_axis_x], flat.max[map_axis_x]);
  // A drag moves the item and leaves the slab.
  ctrl->set_free_item_position(i, {5000, 0, 0}, false);
  EXPECT_FLOAT_EQ(free_item(i).bounds.min[map_axis_x], flat.min[map_axis_x]);
  // A quarter turn about y swaps the extents along x and z; the release moves the slab along.
  ctrl->rotate_free_item(i, {0, 90, 0});
  const map_bounds_t& turned = free_item(i).bounds;
  EXPECT_NEAR(turned.max[map_axis_x] - turned.min[map_axis_x],
              flat.max[map_axis_z] - flat.min[map_axis_z], 0.5f);
  EXPECT_NEAR(turned.max[map_axis_z] - turned.min[map_axis_z],
              flat.max[map_axis_x] - flat.min[map_axis_x], 0.5f);
  EXPECT_GT(turned.min[map_axis_x], 5000.0f - 1000.0f);
  EXPECT_LT(turned.max[map_axis_x], 5000.0f + 1000.0f);
  // A raise lifts the slab with the item and keeps the truncated height.
  const float top = turned.max[map_axis_y];
  EXPECT_FLOAT_EQ(ctrl->raise_free_item(i, 25.5f), 25.5f);
  EXPECT_EQ(ctrl->item_height, 25);
  EXPECT_NEAR(free_item(i).bounds.max[map_axis_y], top + 25.5f, 1e-3f);
  // The height keys act on a chosen free item.
  ctrl->raise_kind = 4;
  ctrl->raise_index = i;
  ctrl->raise_selected(true);
  EXPECT_FLOAT_EQ(free_item(i).position.y, 35.5f);
}

TEST_F(items, DeletingAFreeItemEmptiesTheVisibleListUntilTheNextDraw) {
  ASSERT_GT(ctrl->map.free_items.count, 0);
  // A second item beside the first, so that one stays in view after the deletion.
  map_free_item_t copy = free_item(0);
  copy.instance = nullptr;
  copy.visible = 0;
  const int32_t second = ctrl->new_free_item();
  ASSERT_GE(second, 0);
  free_item(second) = copy;
  ctrl->set_free_item_position(second, copy.position + vec_t{3000, 0, 0}, true);
  const int32_t count = ctrl->map.free_items.count;
  draw_everything();
  ASSERT_EQ(ctrl->server->visible_free_items(), count);
  ctrl->delete_free_item(0);
  EXPECT_EQ(ctrl->map.free_items.count, count - 1);
  EXPECT_EQ(ctrl->server->visible_free_items(), 0);
  EXPECT_TRUE(ctrl->modified);
  draw_everything();
  EXPECT_EQ(ctrl->server->visible_free_items(), count - 1);
  EXPECT_TRUE(ctrl->server->free_item_listed(count - 2));
  ctrl->delete_free_item(count);  // no such item: logged, nothing changes
  EXPECT_EQ(ctrl->map.free_items.count, count - 1);
}

TEST_F(items, NewMiscItemsTakeTheirTypesDefaults) {
  clear();
  // Nothing is placed when the dialog is cancelled or leaves the type 0.
  h.dialogs.expect(misc_item_dialog).select_value(type_combo, map_misc_mover).press(2);
  ctrl->place_misc_item({0, 0, 0});
  h.dialogs.expect(misc_item_dialog).press(1);
  ctrl->place_misc_item({0, 0, 0});
  EXPECT_EQ(ctrl->map.misc_items.count, 0);

  const int32_t mover = place_misc(map_misc_mover, {100, 500, 100}, 1091);
  EXPECT_EQ(misc(mover).flags & map_mover_segments_mask, 2u);
  EXPECT_EQ(misc(mover).speed, 100u);
  EXPECT_EQ(misc(mover).value[0], 100000);
  EXPECT_EQ(misc(mover).value[1], 100000);
  EXPECT_FLOAT_EQ(misc(mover).point[2].x, 2100.0f);
  EXPECT_EQ(misc(mover).current_point, -1);

  const vec_t at{300, 50, 700};
  const int32_t cut = place_misc(map_misc_cut_plane, at);
  const vec_t want[3] = {{0, 1, -700}, {1, 0, -300}, {-1, 0, 300 + 10000}};
  for (int l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    EXPECT_NEAR(misc(cut).vector[l].x, want[l].x, 1e-5f);
    EXPECT_NEAR(misc(cut).vector[l].y, want[l].y, 1e-5f);
    EXPECT_NEAR(misc(cut).vector[l].z, want[l].z, 1e-2f);
  }

  const int32_t area = place_misc(map_misc_no_weather, at);
  EXPECT_EQ(misc(area).model, 1000);
  EXPECT_FLOAT_EQ(misc(area).bounds.min[map_axis_x], -700.0f);
  EXPECT_FLOAT_EQ(misc(area).bounds.max[map_axis_z], 1700.0f);
  EXPECT_FLOAT_EQ(misc(area).bounds.max[map_axis_y], 50.0f);

  const int32_t swap = place_misc(map_misc_sky_swap, at);
  EXPECT_FLOAT_EQ(misc(swap).point[1].x, 10300.0f);
  EXPECT_FLOAT_EQ(misc(swap).bounds.min[map_axis_x], 300.0f - misc_margin_sky_swap);
  EXPECT_FLOAT_EQ(raise_misc_item(*ctrl, swap, 1, 10.0f), 50.0f) << "a sky swap does not rise";
  EXPECT_FLOAT_EQ(misc(swap).point[1].y, 50.0f);

  const int32_t hq = place_misc(map_misc_headquarters, at);
  EXPECT_EQ(misc(hq).model, 1) << "placement pending";
  EXPECT_FLOAT_EQ(misc(hq).bounds.max[map_axis_x], 300.0f + misc_margin_point);
}

TEST_F(items, CoincidentMoverPointsLeaveNoNaN) {
  clear();
  const int32_t mover = place_misc(map_misc_mover, {0, 0, 0}, 1092);
  misc(mover).flags |= map_mover_use_curve;
  for (int k = 0; k < 4; ++k) move_misc_point(*ctrl, mover, k, {50, 0, 50}, true);
  EXPECT_TRUE(finite(misc(mover)));
  for (int j = 0; j < 3; ++j) EXPECT_EQ(misc(mover).value[j], 0);
}

TEST_F(items, DeletingMiscItemsKeepsTheHeadquartersIndexRight) {
  clear();
  const int32_t station = place_misc(map_misc_gas_station, {0, 0, 0});
  const int32_t hq = place_misc(map_misc_headquarters, {5000, 0, 0});
  const int32_t other = place_misc(map_misc_scales, {9000, 0, 0});
  ctrl->place_headquarters(misc(hq));
  ASSERT_EQ(ctrl->hq_item, hq);
  draw_everything();
  ASSERT_NE(misc(other).list_node, nullptr);
  // A station goes: the stations' list is emptied and its other member is listed again later.
  ctrl->delete_misc_item(station);
  EXPECT_EQ(ctrl->hq_item, hq - 1) << "the headquarters moved down with its record";
  EXPECT_EQ(ctrl->lists[ctrl_list_stations].head, nullptr);
  EXPECT_EQ(misc(other - 1).list_node, nullptr);
  EXPECT_EQ(misc(ctrl->hq_item).type, map_misc_headquarters);
  draw_everything();
  EXPECT_NE(misc(other - 1).list_node, nullptr);
  // The headquarters goes: nothing refers to it any more.
  ctrl->delete_misc_item(ctrl->hq_item);
  EXPECT_EQ(ctrl->hq_item, -1);
  EXPECT_EQ(ctrl->server->headquarters.visible, 0);
  EXPECT_EQ(ctrl->map.misc_items.count, 1);
  EXPECT_EQ(misc(0).type, map_misc_scales);
}

TEST_F(items, EditingAMoverRecomputesItsValuesFromTheNewSpeed) {
  clear();
  const int32_t mover = place_misc(map_misc_mover, {0, 0, 0}, 1090);
  int seen_point = -2;
  h.dialogs.expect(misc_item_dialog)
      .inspect([&](const win32::dialog_state&) { seen_point = misc(mover).current_point; })
      .set_text(1000, "200")
      .press(1);
  ctrl->modified = false;
  ctrl->edit_misc_item_properties(mover, 1);
  EXPECT_EQ(seen_point, 1) << "the hovered point is selected while the dialog runs";
  EXPECT_EQ(misc(mover).current_point, -1);
  EXPECT_EQ(misc(mover).value[0], 200000);
  EXPECT_TRUE(ctrl->modified);
  // Cancel leaves the map unmodified.
  h.dialogs.expect(misc_item_dialog).press(2);
  ctrl->modified = false;
  ctrl->edit_misc_item_properties(mover, 0);
  EXPECT_FALSE(ctrl->modified);
}

// The road defaults through the session: what the dialogs apply is what the next edge copies.
TEST_F(items, RoadDefaultsFromPropertiesAndFromUseAsDefaults) {
  ctrl->set_item_type(map_edge_road);
  h.dialogs.expect(100).set_text(1000, "13").press(1);
  ctrl->properties();
  EXPECT_EQ(ctrl->road_template.fields[map_field_left_quads], 13);
  clear();
  const int32_t a = node({0, 0, 0});
  const int32_t b = node({0, 0, 5000});
  ctrl->create_edge(a, b);
  ASSERT_EQ(ctrl->map.edges.count, 1);
  EXPECT_EQ(edge(0).fields[map_field_left_quads], 13);

  // Road 0's dialog with "Use as defaults" applies to the road and answers 2.
  h.dialogs.expect(100).set_text(1002, "21").press(use_as_defaults);
  ctrl->edit_edge_properties(0);
  EXPECT_EQ(edge(0).fields[map_field_right_quads], 21);
  ASSERT_NE(h.dialogs.last(100), nullptr);
  EXPECT_EQ(h.dialogs.last(100)->result, 2);
  EXPECT_EQ(ctrl->road_template.fields[map_field_right_quads], 21);
}

}  // namespace
