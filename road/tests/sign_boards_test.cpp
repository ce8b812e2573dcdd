// Sign boards: the road name beyond the next junction, and the board views a placed sign shows
// (road names with their kinds, directions, texts) for a small hand-built map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/evalue.h"
#include "engine/ui.h"
#include "frame/frame.h"
#include "road/tests/ctrl_fixture.h"

namespace {

// Two roads north into a cross: e0 from n0 to n1, e1 from n1 to n2, and the cross e2 whose node
// list is {n2, west, north, east} (entered through slot 0). Road names: west 0, north 1, east 1.
class sign_boards : public ctrl_test::controller {
 protected:
  void SetUp() override {
    ctrl_test::controller::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    road_map_t& m = ctrl->map;
    for (int i = 0; i < 6; ++i) ctrl->add_node({0.0f, 0.0f, -1000.0f * i});
    for (int i = 0; i < 3; ++i) ctrl->new_edge();
    const auto road = [&](int32_t e, int32_t a, int32_t b) {
      m.edges[e] = map_edge_t{};
      m.edges[e].kind = map_edge_road;
      m.edges[e].node[0] = a, m.edges[e].node[1] = b;
      m.nodes[a].forward_edge = e;
      m.nodes[b].back_edge = e;
    };
    road(0, 0, 1);
    road(1, 1, 2);
    map_edge_t& cross = m.edges[2];
    cross = map_edge_t{};
    cross.kind = map_edge_cross;
    set_cross(2, 3, 4, 5);
    m.nodes[2].forward_edge = 2;
    m.nodes[2].forward_kind = map_edge_cross;
    m.nodes[3].road_name = 0;
    m.nodes[4].road_name = 1;
    m.nodes[5].road_name = 1;
    ASSERT_GE(ctrl->server->road_prop_count, 2);  // "highway", "local" first
  }
  void set_cross(int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t nodes[4] = {a, b, c, d};
    std::memcpy(ctrl->map.edges[2].node, nodes, sizeof nodes);
  }

  // A sign record on edge e0 of template 0 with the packed board word and texts.
  int32_t add_sign(uint32_t boards, int32_t first0 = -1, int32_t second0 = -1) {
    const int32_t s = ctrl->new_sign();
    map_sign_t& r = ctrl->map.signs[s];
    r = map_sign_t{};
    r.model = 0;
    r.edge = 0;
    r.boards = boards;
    r.first_text[0] = first0;
    r.second_text[0] = second0;
    return s;
  }

  // The "value" of view `id` on a board window ("<none>" without the view).
  static std::string board_view(c_item_t* board, int id) {
    if (!board) return "<no board>";
    std::string text = "<none>";
    auto* group = static_cast<ui_group_t*>(citem_acquire(board));
    if (c_item_t* view = group ? find_component(group, id, true) : nullptr) {
      char value[128] = {};
      if (evalue_get(static_cast<entity_t*>(citem_acquire(view)), "value", value, sizeof value))
        text = value;
      citem_release(view);
    }
    if (group) citem_release(board);
    return text;
  }
};

TEST_F(sign_boards, the_road_ahead_is_the_junction_node_straight_ahead_or_beside_it) {
  const struct {
    int32_t slot_nodes[4];  // the cross's node list, with n2 at its entry slot
    int32_t name;
  } cases[] = {
      {{2, 3, 4, 5}, 1},     // entered at slot 0: slot 2 straight ahead
      {{2, 3, -1, 5}, 0},    // slot 2 empty: slot 1
      {{2, -1, -1, 5}, -1},  // both empty: none
      {{3, 2, 5, 4}, 1},     // entered at slot 1: slot 3 straight ahead
      {{4, 3, 5, 2}, 1},     // entered at slot 3: slot 0
      {{5, -1, 2, 3}, 0},    // entered at slot 2: slot 1 straight ahead is empty, slot 3
  };
  for (const auto& c : cases) {
    set_cross(c.slot_nodes[0], c.slot_nodes[1], c.slot_nodes[2], c.slot_nodes[3]);
    EXPECT_EQ(ctrl->road_name_ahead(0, true), c.name) << c.slot_nodes[0] << c.slot_nodes[1];
    EXPECT_EQ(ctrl->road_name_ahead(1, true), c.name);
  }
  // Backward from e1 the road ends at n0: no junction.
  EXPECT_EQ(ctrl->road_name_ahead(1, false), -1);
}

TEST_F(sign_boards, bad_maps_give_no_road_name_and_a_log_line) {
  road_map_t& m = ctrl->map;
  // A junction that does not list the node the road enters it by.
  set_cross(3, 4, 5, -1);
  host::log_clear();
  EXPECT_EQ(ctrl->road_name_ahead(0, true), -1);
  EXPECT_TRUE(logged_error("does not list node 2"));

  // A ring without a junction: e1 leads back to n0 and on to e0 for ever.
  set_cross(2, 3, 4, 5);
  m.edges[1].node[1] = 0;
  m.nodes[0].back_edge = 1;
  host::log_clear();
  EXPECT_EQ(ctrl->road_name_ahead(0, true), -1);
  EXPECT_TRUE(logged_error("meets no junction"));

  host::log_clear();
  EXPECT_EQ(ctrl->road_name_ahead(7, true), -1);
  EXPECT_TRUE(logged_error("no such edge"));
}

TEST_F(sign_boards, a_right_side_sign_names_its_road_and_the_road_beyond_the_cross) {
  ctrl->server->sign_models[0].board_count = 3;
  // Board 0: arrow right, north; board 1: arrow straight, direction 5 (none); board 2 nothing.
  const uint32_t boards = 2u | 3u << 4 | 1u << 12 | 5u << 16;
  const int32_t s = add_sign(boards, 0, -1);
  seg_sign_instance_t* sign = ctrl->place_sign({1, 2, 3}, quat_t::identity(), 0, s, 0);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->record, s);
  EXPECT_EQ(sign->position.z, 3.0f);
  EXPECT_EQ(ctrl->hooks, std::vector<std::string>{"sign_placed " + std::to_string(s)});
  EXPECT_EQ(sign->arrows[0], 1);
  EXPECT_EQ(sign->arrows[1], 2);
  EXPECT_EQ(sign->arrows[2], -1);

  EXPECT_EQ(board_view(sign->boards[0], 110), "ff000000|highway");  // the name given
  EXPECT_EQ(sign->road_kinds[0], 1);
  EXPECT_EQ(board_view(sign->boards[1], 110), "ff000000|local");  // north of the cross
  EXPECT_EQ(sign->road_kinds[1], 1);
  EXPECT_EQ(board_view(sign->boards[2], 110), "ff000000|  ");
  EXPECT_EQ(sign->road_kinds[2], -1);
  EXPECT_EQ(board_view(sign->boards[0], 100), "@@gb_north@@");
  EXPECT_EQ(board_view(sign->boards[1], 100), " ");
  EXPECT_EQ(board_view(sign->boards[0], 120), "Tavenor");
  EXPECT_EQ(board_view(sign->boards[1], 120), " ");
  EXPECT_EQ(board_view(sign->boards[0], 130), " ");
}

TEST_F(sign_boards, road_names_by_their_letters) {
  const struct {
    const char* name;
    const char* text;
    int32_t kind;
  } cases[] = {
      {"I7", "ffffffff|7", 0},        // a shield without its letter
      {"A1", "ff000000|A1", 1},       // a plain name
      {"scenic", "ff000000|  ", -1},  // second letter c: nothing shown
  };
  const int32_t s = add_sign(0);
  seg_sign_instance_t* sign = ctrl->place_sign({}, quat_t::identity(), 0, s, 0);
  ASSERT_NE(sign, nullptr);
  for (const auto& c : cases) {
    std::strncpy(ctrl->server->road_props[0].name, c.name, sizeof ctrl->server->road_props[0].name);
    int32_t kinds[3] = {5, 5, 5};
    ctrl->set_board_road_names(sign->boards, kinds, 0, -1, -1);
    EXPECT_EQ(board_view(sign->boards[0], 110), c.text) << c.name;
    EXPECT_EQ(kinds[0], c.kind) << c.name;
    EXPECT_EQ(kinds[1], -1);
  }
}

TEST_F(sign_boards, a_left_side_sign_looks_back_and_a_one_board_model_fills_board_zero) {
  // The data tree's sign model has one board: boards 1 and 2 have no window and are skipped.
  ASSERT_EQ(ctrl->server->sign_models[0].board_count, 1);
  const int32_t s = add_sign(map_sign_left_side | 9u << 12, 7, 0);
  host::log_clear();
  seg_sign_instance_t* sign = ctrl->place_sign({}, quat_t::identity(), 1, s, -1);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->boards[1], nullptr);
  EXPECT_EQ(sign->boards[2], nullptr);
  EXPECT_EQ(board_view(sign->boards[0], 110), "ff000000|  ");
  EXPECT_EQ(sign->road_kinds[0], -1);
  EXPECT_EQ(board_view(sign->boards[0], 100), " ");  // direction 9: none
  EXPECT_EQ(board_view(sign->boards[0], 120), " ");  // text 7 is past the table
  EXPECT_TRUE(logged_error("sign text 7 of 6"));
  EXPECT_EQ(board_view(sign->boards[0], 130), "Tavenor");

  // A record the map lacks, or a template the server lacks, places nothing.
  EXPECT_EQ(ctrl->place_sign({}, quat_t::identity(), 0, 42, -1), nullptr);
  ctrl->map.signs[s].model = 4;
  EXPECT_EQ(ctrl->place_sign({}, quat_t::identity(), 0, s, -1), nullptr);
  EXPECT_TRUE(logged_error("sign 4 of 1"));
}

}  // namespace
