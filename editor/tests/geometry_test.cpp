// Road geometry upkeep on small graphs laid out in an editor session: curve lengths, node
// directions, piece offsets, moving and raising junction groups.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/tests/edit_fixture.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;

// Each test lays its own graph on an emptied map with the base's helpers and calls the geometry
// methods directly. The piece length of the server's first road is shared state that some tests
// change, so it is saved at set-up and put back at tear-down.
class geometry : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    clear();
    ASSERT_GT(ctrl->server->road_count, 0);
    saved_length_ = ctrl->server->roads[0].length;
  }
  void TearDown() override {
    if (ctrl && ctrl->server->roads) ctrl->server->roads[0].length = saved_length_;
    editor_session::TearDown();
  }
  void set_piece_length(float length) { ctrl->server->roads[0].length = length; }

 private:
  float saved_length_ = 0.0f;
};

TEST_F(geometry, a_straight_road_measures_its_chords_plus_one) {
  const int32_t a = node({0, 0, 0}), b = node({1000, 0, 0});
  // A heading along the road keeps the curve on the line, so its chords sum to 1000 and the length
  // comes to 1001.
  node_at(a).direction = {1, 0, 0};
  const int32_t e = road(a, b);
  ctrl->measure_curve(e, false);
  EXPECT_NEAR(edge(e).length, 1001.0f, 0.05f);
  // The rebuild measures roads by their curve and junctions by the straight distance.
  ctrl->rebuild_edge(e);
  EXPECT_NEAR(edge(e).length, 1001.0f, 0.05f);
}

TEST_F(geometry, touched_plain_nodes_take_the_mean_heading_of_their_edges) {
  // Expected directions are the unit sum of the incoming and outgoing headings. Right angle:
  // (1,0,0) + (0,0,1) gives about 0.707 on x and z. Hairpin: (-1,0,0) + (1,0,0) cancels, and the
  // result must be zero, not a division by a zero length.
  struct {
    const char* name;
    vec_t before, after;  // neighbours of the touched node at the origin
    vec_t direction;
  } const cases[] = {
      {"collinear", {-1000, 0, 0}, {1000, 0, 0}, {1, 0, 0}},
      {"right angle", {-1000, 0, 0}, {0, 0, 1000}, {std::sqrt(0.5f), 0, std::sqrt(0.5f)}},
      {"hairpin", {1000, 0, 0}, {1000, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    clear();
    const int32_t p = node(c.before), n = node({0, 0, 0}), q = node(c.after);
    road(p, n);
    road(n, q);
    ctrl->touch_node(n);
    EXPECT_VEC_NEAR(node_at(n).direction, c.direction, 1e-5f) << c.name;
    for (const map_node_t& record : ctrl->map.nodes) EXPECT_EQ(record.flags >> 31, 0u) << c.name;
    for (const map_edge_t& record : ctrl->map.edges)
      EXPECT_EQ(static_cast<uint32_t>(record.fields[map_field_flags]) >> 31, 0u) << c.name;
  }
}

TEST_F(geometry, piece_offsets_count_pieces_along_a_chain_up_to_the_cap) {
  set_piece_length(1000.0f);
  constexpr int edges = 1400;  // 3 pieces each: the cap is passed after edge 1365
  std::vector<int32_t> nodes{node({0, 0, 0})};
  std::vector<int32_t> chain;
  for (int i = 0; i < edges; ++i) {
    nodes.push_back(node({2500.0f * static_cast<float>(i + 1), 0, 0}));
    chain.push_back(road(nodes[i], nodes[i + 1]));
    // Set by hand, as the road is not built here: 2500 over pieces of 1000 rounds up to 3.
    edge(chain.back()).length = 2500.0f;
  }
  ctrl->update_piece_offsets(nodes[0]);
  EXPECT_EQ(edge(chain[0]).noise_row, 0);
  EXPECT_EQ(edge(chain[1]).noise_row, 3);
  EXPECT_EQ(edge(chain[2]).noise_row, 6);
  // 1365 * 3 = 4095 is still stored; the next would be 4098, so edge 1366 keeps the 0 it was made
  // with.
  EXPECT_EQ(edge(chain[1365]).noise_row, 4095);
  EXPECT_EQ(edge(chain[1366]).noise_row, 0) << "an offset past 4095 stops the walk";
}

TEST_F(geometry, piece_offset_walks_end_on_bad_lengths_and_on_loops_that_miss_the_start) {
  // A loop of zero-length roads entered from a road that the loop does not lead back to.
  set_piece_length(1000.0f);
  const int32_t x = node({-500, 0, 0}), a = node({0, 0, 0}), b = node({500, 0, 0}),
                c = node({0, 0, 500});
  const int32_t into = road(x, a);
  // These roads have length 0 and add no pieces, so the offset never nears its cap and the walk
  // needs another way to stop.
  road(a, b);
  road(b, c);
  const int32_t back = road(c, a);  // a's backward link is now the loop's last road
  EXPECT_EQ(node_at(a).back_edge, back);
  EXPECT_NE(into, back);
  host::log_clear();
  ctrl->propagate_piece_offset(x);
  EXPECT_TRUE(host::log_contains("does not end"));

  // A piece length of 0 cannot divide the road's length; the walk has to log it and stop.
  set_piece_length(0.0f);
  host::log_clear();
  ctrl->propagate_piece_offset(a);
  EXPECT_TRUE(host::log_contains("has no piece length"));
}

TEST_F(geometry, moving_and_raising_carry_the_junction_group_but_not_the_roads_beyond) {
  // A fork of three nodes, a cross joined to it through a fork node, and a road leaving the fork.
  const int32_t f0 = node({0, 0, 0}), f1 = node({1000, 0, 500}), f2 = node({1000, 0, -500});
  const int32_t fork = ctrl->new_edge();
  map_edge_t record = ctrl->fork_template;
  record.model = 0;
  record.node[0] = f0, record.node[1] = f1, record.node[2] = f2;
  edge(fork) = record;
  // The fork takes f0's forward link and the back links of f1 and f2, which leaves their forward
  // links free for the cross and the road.
  link_out(f0, fork, map_edge_fork);
  link_in(f1, fork, map_edge_fork);
  link_in(f2, fork, map_edge_fork);
  const int32_t c0 = node({2000, 0, 500});
  const int32_t cross = junction(map_edge_cross, {c0});
  link_out(f1, cross, map_edge_cross);
  edge(cross).node[1] = f1;
  const int32_t far = node({5000, 0, -500});
  road(f2, far);

  // The group is reached through junction links: f1 and f2 by the fork, c0 by the cross at f1. The
  // plain road from f2 ends it, so far stays.
  ctrl->raise_node(f0, 100.0f);
  for (int32_t n : {f0, f1, f2, c0}) EXPECT_FLOAT_EQ(node_at(n).position.y, 100.0f) << n;
  EXPECT_FLOAT_EQ(node_at(far).position.y, 0.0f);
  EXPECT_EQ(ctrl->node_height, 100);

  // Only x and z are taken: y stays 100 in spite of 9999. The shift of 300, 400 carries c0 from
  // 2000, 500 to 2300, 900.
  ctrl->move_node(f0, {300, 9999, 400});
  EXPECT_VEC_NEAR(node_at(f0).position, {300, 100, 400}, 1e-3f);
  EXPECT_VEC_NEAR(node_at(c0).position, {2300, 100, 900}, 1e-3f);
  EXPECT_VEC_NEAR(node_at(far).position, {5000, 0, -500}, 1e-3f);
  for (const map_node_t& n : ctrl->map.nodes) EXPECT_EQ(n.flags >> 31, 0u);

  ctrl->raise_index = f0;
  ctrl->raise_kind = 1;
  // false lowers the group by 10, from 100 to 90, read at f2 to show that more than the selected
  // node moved.
  ctrl->raise_selected(false);
  EXPECT_FLOAT_EQ(node_at(f2).position.y, 90.0f);
  ctrl->raise_kind = 3;  // nothing to raise of that kind
  ctrl->raise_selected(true);
  EXPECT_FLOAT_EQ(node_at(f2).position.y, 90.0f);
}

TEST_F(geometry, aux_nodes_rise_and_their_edges_are_measured) {
  const int32_t a = ctrl->add_aux_node({0, 0, 0}), b = ctrl->add_aux_node({1000, 0, 0});
  const int32_t e = ctrl->new_aux_edge();
  ctrl->map.aux_edges[e] = ctrl->aux_template;
  ctrl->map.aux_edges[e].node[0] = a;
  ctrl->map.aux_edges[e].node[1] = b;
  ctrl->map.aux_nodes[a].edge[1] = e;
  ctrl->map.aux_nodes[b].edge[0] = e;
  EXPECT_FLOAT_EQ(ctrl->raise_aux_node(a, 50.0f), 50.0f);
  EXPECT_EQ(ctrl->aux_node_height, 50);
  // With a raised to 50 the straight distance is about 1001.2, and the heading at b slopes down by
  // 50 over 1000.
  EXPECT_GT(ctrl->map.aux_edges[e].length, 1000.0f);
  EXPECT_VEC_NEAR(ctrl->map.aux_nodes[b].direction, vec_normalise({1000, -50, 0}), 1e-4f);
}

}  // namespace
