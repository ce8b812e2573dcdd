// The editor controller in an editor session: registration, edit state and templates, "g_info",
// the start marker and a controller moved in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/tests/edit_fixture.h"
#include "engine/eproc.h"
#include "frame/world_proc.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;
using edit_test::new_map_session;

// The messages logged since `from`.
std::vector<std::string> messages_since(size_t from) {
  // `from` is a line count taken earlier. Lines of other channels are dropped, so warnings in
  // between do not disturb the comparisons.
  std::vector<std::string> out;
  const auto& lines = host::log_lines();
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].level == host::channel::message) out.push_back(lines[i].text);
  return out;
}

TEST_F(editor_session, starts_without_settings_in_mode_none_with_roads_and_registers) {
  EXPECT_STREQ(ctrl->get_class_name(), "editor.ctrl");
  EXPECT_STREQ(ctrl->get_default_name(), "edit_ctrl");
  // The bridge and the live-controller lookup further down must both name this controller's item,
  // since commands and other code reach it through them.
  EXPECT_EQ(current_bridge()->base_ctrl, ctrl->item);
  EXPECT_EQ(ctrl->mode, 0);
  EXPECT_STREQ(ctrl->mode_line, "Mode : None");
  EXPECT_EQ(ctrl->item_type, 1);
  EXPECT_STREQ(ctrl->item_line, "Road");
  EXPECT_STREQ(ctrl->map_path, "/maps/tavenor.mbd");
  EXPECT_GT(ctrl->map.edges.count, 0);
  EXPECT_NE(ctrl->light, nullptr);
  EXPECT_EQ(edit_live_controller(), ctrl->item);
  EXPECT_TRUE(ctrl->server->loaded());
}

TEST_F(editor_session, templates_start_with_the_shared_stored_words) {
  const map_edge_t& road = ctrl->road_template;
  EXPECT_EQ(road.kind, map_edge_road);
  EXPECT_EQ(road.fields[map_field_left_profile], 0);
  EXPECT_EQ(road.fields[map_field_right_profile], 0);
  EXPECT_EQ(road.fields[map_field_left_quads], 8);
  EXPECT_EQ(road.fields[map_field_right_quads], 8);
  // The coefficients are floats kept in the edge's integer field words, so they are read through
  // the float accessor, not compared as integers.
  EXPECT_FLOAT_EQ(map_edge_field_float(road, map_field_left_coefficient), 5.0f);
  EXPECT_FLOAT_EQ(map_edge_field_float(road, map_field_right_coefficient), 5.0f);
  EXPECT_EQ(road.fields[map_field_flags], 0x110);
  EXPECT_EQ(road.fields[map_field_right_railing_model], -1);
  EXPECT_EQ(road.fields[map_field_left_vegetation], -1);
  // A template has no geometry yet, so its bounds hold the empty markers. One minimum and one
  // maximum are sampled.
  EXPECT_EQ(road.bounds.min[0], map_bounds_empty_min);
  EXPECT_EQ(road.bounds.max[4], map_bounds_empty_max);
  // -1 means "none" in these index fields. A 0 would name a real record, such as the first sign.
  for (int32_t v : {road.road_number, road.first_sign, road.semaphore, road.stamp_group})
    EXPECT_EQ(v, -1);

  // Junction templates hold -1 in the profile fields, where the road template holds 0.
  for (const map_edge_t* junction : {&ctrl->fork_template, &ctrl->prefab_template}) {
    EXPECT_EQ(junction->fields[map_field_left_profile], -1);
    EXPECT_EQ(junction->fields[map_field_right_profile], -1);
  }
  EXPECT_EQ(ctrl->fork_template.kind, map_edge_fork);
  EXPECT_EQ(ctrl->fork_template.fields[map_field_shipper], -1);
  EXPECT_EQ(ctrl->prefab_template.kind, map_edge_prefab);
  EXPECT_EQ(ctrl->cross_template.kind, map_edge_cross);
  // The bound is inclusive, so the use-lights field is checked as well.
  for (int slot = 0; slot <= map_field_use_lights; ++slot)
    EXPECT_EQ(ctrl->cross_template.fields[slot], 0) << "cross field " << slot;

  const map_edge_t& city = ctrl->city_road_template;
  EXPECT_EQ(city.kind, map_edge_city_road);
  // The block fields index the map's city blocks. -1 marks a side without one, and 0 would claim
  // the first block.
  for (int slot :
       {map_field_left_block, map_field_right_block, map_field_left_lamps, map_field_right_lamps})
    EXPECT_EQ(city.fields[slot], -1) << "city road field " << slot;
  EXPECT_EQ(ctrl->aux_template.shader, -1);
  EXPECT_EQ(ctrl->aux_template.model, 0);
  for (const map_stamp_t& s : ctrl->default_stamps) EXPECT_EQ(s.stamp, -1);
}

TEST_F(editor_session, modes_and_item_types_write_their_texts_and_reset_the_edit_state) {
  // The order matters. Modes 8 and 14 have no text of their own here, so each shows the line left
  // by the case before it: 6 then 8, and 13 then 14.
  struct {
    int32_t mode;
    const char* line;  // what the mode line shows afterwards
  } const cases[] = {{2, "Mode : Move Node"}, {6, "Mode : Place start"}, {8, "Mode : Place start"},
                     {13, "Mode : Rotate Z"}, {14, "Mode : Rotate Z"},   {0, "Mode : None"}};
  for (const auto& c : cases) {
    // Every field gets a value other than its reset value, so each check below proves that
    // set_mode wrote it.
    ctrl->chain_state = 3;
    ctrl->drag_index = 7;
    ctrl->stamp_hit = true;
    ctrl->raise_index = 4;
    ctrl->raise_kind = 1;
    ctrl->set_mode(c.mode);
    EXPECT_EQ(ctrl->mode, c.mode);
    EXPECT_STREQ(ctrl->mode_line, c.line) << "mode " << c.mode;
    EXPECT_EQ(ctrl->chain_state, 0);
    EXPECT_EQ(ctrl->drag_index, -1);
    EXPECT_FALSE(ctrl->stamp_hit);
    EXPECT_EQ(ctrl->raise_index, -1);
    EXPECT_EQ(ctrl->raise_kind, 0);
  }
  ctrl->chain_state = 2;
  ctrl->set_item_type(3);
  EXPECT_STREQ(ctrl->item_line, "Cross");
  EXPECT_EQ(ctrl->chain_state, 0);
  // Type 9 is stored but has no text, so the line keeps "Cross" from type 3.
  ctrl->set_item_type(9);
  EXPECT_EQ(ctrl->item_type, 9);
  EXPECT_STREQ(ctrl->item_line, "Cross");
}

TEST_F(new_map_session, g_info_on_a_new_map_counts_nothing_and_the_memory_of_the_capacities) {
  EXPECT_STREQ(ctrl->map_path, "");
  // Marks the end of the log, so that only lines written by the command are compared.
  const size_t from = host::log_lines().size();
  ASSERT_EQ(eng::cmd_execute("g_info"), 1);
  const std::vector<std::string> lines = messages_since(from);
  // Nine counts, a separator and the memory line, in this order. The memory is 64 x 84 = 5376
  // bytes, shown as 5 kB.
  const std::vector<std::string> expected = {
      "Edge count : 0", "Node count : 0", "Aux Edge count : 0", "Aux Node count : 0",
      "Freeitem count : 0", "Sign count : 0", "Stamp count : 0", "Cityblock count : 0",
      "Miscitem count : 0", "----",
      // 64 nodes and 64 aux nodes are allocated up front: 64 x (48 + 36) bytes.
      "Memory usage : 5 kB"};
  EXPECT_EQ(lines, expected);
}

TEST_F(editor_session, g_info_counts_the_open_map) {
  const size_t from = host::log_lines().size();
  ASSERT_EQ(eng::cmd_execute("g_info"), 1);
  const std::vector<std::string> lines = messages_since(from);
  // Must hold before the fixed indices below are used. Index 8 is the last of the nine counts.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Edge count : " + std::to_string(ctrl->map.edges.count));
  EXPECT_EQ(lines[1], "Node count : " + std::to_string(ctrl->map.nodes.count));
  EXPECT_EQ(lines[8], "Miscitem count : " + std::to_string(ctrl->map.misc_items.count));
  // Without this, an empty map would satisfy the comparisons above with zeros.
  EXPECT_NE(lines[0], "Edge count : 0");
}

TEST_F(editor_session, a_second_controller_is_refused_by_the_bridge) {
  auto* world = static_cast<world_proc_t*>(ctrl->process);
  // The refusal must come from the second controller, so earlier lines are dropped first.
  host::log_clear();
  c_item_t* block = world->spawn_entity("/scripts/editor/edit.esc");
  ASSERT_NE(block, nullptr);
  // Spawning alone is not enough for the check: the block is initialised here, and the refusal is
  // looked for after that.
  world->init_eblock(block);
  EXPECT_TRUE(host::log_contains("<game_bridge_t> base controller already registered"));
  // The refused controller must not have replaced the first one in the bridge.
  EXPECT_EQ(current_bridge()->base_ctrl, ctrl->item);
  world->destroy_eblock(block);
  // Destroying a controller forgets the live one; "g_info" stays registered for the first.
  EXPECT_EQ(edit_live_controller(), nullptr);
  EXPECT_EQ(eng::cmd_execute("g_info"), 1);
}

TEST_F(editor_session, the_start_marker_is_a_box_on_the_start_and_survives_a_move) {
  const vec_t s = ctrl->map.start;
  const gfx_cache_t& m = ctrl->startpos_marker;
  EXPECT_EQ(m.format, 41u);
  // A box has 8 corners, and its 6 faces of two triangles each take 6 x 2 x 3 = 36 indices.
  EXPECT_EQ(m.vertex_count, 8);
  EXPECT_EQ(m.index_count, 36);
  EXPECT_NE(m.shader, nullptr);
  // Offsets from the start point: 256 units wide and deep, centred on it, and 256 high with the
  // base at its height. Points 0 to 3 are the bottom, 4 to 7 the top.
  const vec_t corners[8] = {{-128, 0, 128},   {128, 0, 128},   {128, 0, -128},   {-128, 0, -128},
                            {-128, 256, 128}, {128, 256, 128}, {128, 256, -128}, {-128, 256, -128}};
  for (int i = 0; i < 8; ++i) EXPECT_VEC_NEAR(m.positions[i], s + corners[i], 1e-3f) << i;
  EXPECT_EQ(m.indices[0], 3);
  EXPECT_EQ(m.indices[35], 4);
  // Two floats per point, so point 6 begins at index 12.
  EXPECT_EQ(m.texcoords[12], 1.0f);  // point 6: (1, 0)
  EXPECT_EQ(m.texcoords[13], 0.0f);

  // The item is taken before the move because it leads to the controller's new address afterwards.
  c_item_t* item = ctrl->item;
  ASSERT_TRUE(entity_relocate(item));
  auto* moved = dynamic_cast<edit_ctrl_e*>(static_cast<entity_t*>(item->object));
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved, ctrl);
  // The fixture's pointer still names the old address and must follow before anything else uses
  // it.
  ctrl = moved;
  // The marker points into the controller's own array. After a move it has to be aimed at the new
  // object's array, or drawing would read the old memory.
  EXPECT_EQ(moved->startpos_marker.positions, moved->marker_points);
  EXPECT_VEC_NEAR(moved->startpos_marker.positions[6], s + corners[6], 1e-3f);
  h.run_frames(2);  // the moved controller still draws and runs
}

TEST_F(editor_session, headquarters_are_placed_from_their_misc_item) {
  // The index is kept because hq_item is compared with it below. A negative one would mean that no
  // record was made.
  const int32_t i = ctrl->new_misc_item();
  ASSERT_GE(i, 0);
  map_misc_item_t& hq = ctrl->map.misc_items[i];
  hq.type = map_misc_headquarters;
  hq.point[0] = {100, 0, 200};
  hq.value[0] = 2;
  // Takes the record inside the map's array, not a copy, and the controller then remembers which
  // index it was.
  ctrl->place_headquarters(hq);
  EXPECT_EQ(ctrl->hq_item, i);
  EXPECT_EQ(ctrl->server->headquarters.visible, 1);
}

}  // namespace
