// Graph editing in an editor session: chains under the refusal rules, junction placement and
// model cycling, templates taken as defaults; splitting, welding and deleting with every stored
// index fixed up, and a random run of edits under an invariant check of the whole map.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "editor/tests/edit_fixture.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;

// Answers every property dialog with a scripted result; the rest of the outside parts are quiet.
class scripted_forward_t final : public edit_forward_t {
 public:
  // Empty bodies, so that a mode change or a settings call in these tests reads no file and opens
  // no window.
  void load_settings(edit_ctrl_e&) override {}
  void save_settings(edit_ctrl_e&) override {}
  void set_mode_text(edit_ctrl_e&, const char*) override {}
  void set_item_text(edit_ctrl_e&, const char*) override {}
  void build_bg_map(edit_ctrl_e&) override {}
  void choose_brush(edit_ctrl_e&) override {}
  void free_camera_selected(edit_ctrl_e&) override {}
  int run_properties_item(edit_ctrl_e&, void*, int32_t code, int32_t) override {
    codes.push_back(code);
    return answer;
  }
  bool file_dialog(edit_ctrl_e&, char*, size_t, bool, bool) override { return false; }
  // The tests below use 0 for a cancelled dialog, 1 for an accepted one and 2 for taking the
  // record as the defaults.
  int answer = 1;
  // One entry per dialog, in call order; the tests see 0 for a road edge and 1 for a node.
  std::vector<int32_t> codes;
};

// Every index of the map lies in its array and every node link is answered by its edge.
::testing::AssertionResult map_consistent(const edit_ctrl_e& c) {
  // Stops at the first breach and names it. In each loop an index is range-checked before it is
  // used to look up another record, so a broken map is reported, not read out of bounds.
  const road_map_t& m = c.map;
  auto fail = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
  for (int32_t i = 0; i < m.nodes.count; ++i) {
    const map_node_t& n = m.nodes[i];
    for (int32_t link : {n.back_edge, n.forward_edge}) {
      if (link < -1 || link >= m.edges.count)
        return fail("node " + std::to_string(i) + " links edge " + std::to_string(link));
      if (link == -1) continue;
      // All four slots are searched for any kind of edge; an unused slot holds -1 and cannot match
      // i.
      bool listed = false;
      for (int32_t k : m.edges[link].node) listed = listed || k == i;
      if (!listed)
        return fail("node " + std::to_string(i) + " links edge " + std::to_string(link) +
                    " that does not list it");
    }
    if (n.back_edge != -1 && n.back_edge == n.forward_edge)
      return fail("node " + std::to_string(i) + " links one edge twice");
  }
  for (int32_t e = 0; e < m.edges.count; ++e) {
    const map_edge_t& r = m.edges[e];
    const int used = map_edge_is_junction(r.kind) ? 4 : 2;
    for (int k = 0; k < 4; ++k) {
      const int32_t n = r.node[k];
      // A junction may leave any of its four slots at -1. Any other edge must have both ends in
      // slots 0 and 1 and -1 in slots 2 and 3.
      if (n < -1 || n >= m.nodes.count || (k >= used && n != -1) || (k < 2 && used == 2 && n < 0))
        return fail("edge " + std::to_string(e) + " slot " + std::to_string(k) + " holds node " +
                    std::to_string(n));
      if (n < 0) continue;
      if (m.nodes[n].back_edge != e && m.nodes[n].forward_edge != e)
        return fail("edge " + std::to_string(e) + " lists node " + std::to_string(n) +
                    " that does not link it");
    }
    // A group is four stamps in a row, so with 8 stamps a group may start at 4 (4 + 4 = 8) but not
    // at 5.
    if (r.stamp_group != -1 && (r.stamp_group < 0 || r.stamp_group + 4 > m.stamps.count))
      return fail("edge " + std::to_string(e) + " stamp group " + std::to_string(r.stamp_group));
    if (r.first_sign != -1 &&
        (r.first_sign < 0 || r.first_sign >= m.signs.count || m.signs[r.first_sign].edge != e))
      return fail("edge " + std::to_string(e) + " first sign " + std::to_string(r.first_sign));
    // Edge and render slot must name each other; the loop over the slots below checks the same
    // pair from the slot's side.
    if (r.visual_slot != -1 && (r.visual_slot < 0 || r.visual_slot >= c.visual_slot_count ||
                                c.visual_slots[r.visual_slot].item != e))
      return fail("edge " + std::to_string(e) + " render slot " + std::to_string(r.visual_slot));
  }
  for (int32_t s = 0; s < m.signs.count; ++s)
    if (m.signs[s].edge < 0 || m.signs[s].edge >= m.edges.count)
      return fail("sign " + std::to_string(s) + " owned by edge " +
                  std::to_string(m.signs[s].edge));
  for (int32_t i = 0; i < c.visual_slot_count; ++i) {
    const int32_t item = c.visual_slots[i].item;
    if (item != -1 && (item < 0 || item >= m.edges.count || m.edges[item].visual_slot != i))
      return fail("render slot " + std::to_string(i) + " shows edge " + std::to_string(item));
  }
  for (int32_t i = 0; i < m.aux_nodes.count; ++i)
    for (int32_t link : m.aux_nodes[i].edge) {
      if (link < -1 || link >= m.aux_edges.count)
        return fail("aux node " + std::to_string(i) + " links " + std::to_string(link));
      if (link != -1 && m.aux_edges[link].node[0] != i && m.aux_edges[link].node[1] != i)
        return fail("aux node " + std::to_string(i) + " links an aux edge that misses it");
    }
  // Unlike a junction slot, an aux edge's end may not be -1.
  for (int32_t e = 0; e < m.aux_edges.count; ++e)
    for (int32_t n : m.aux_edges[e].node)
      if (n < 0 || n >= m.aux_nodes.count)
        return fail("aux edge " + std::to_string(e) + " holds aux node " + std::to_string(n));
  return ::testing::AssertionSuccess();
}

// Puts the scripted parts in place of the outside ones, empties the map and enters mode 1, where
// press() places items as the user would. Tests either press their way to a graph or lay it out
// with the base's helpers, then compare counts and links, and many end with map_consistent().
class graph_edit : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    ctrl->set_forward(&forward);
    clear();
    ctrl->set_mode(1);
  }
  void TearDown() override {
    // The controller outlives this step, so it must not keep a pointer to the fixture's member
    // while the base shuts the session down.
    if (ctrl) ctrl->set_forward(nullptr);
    editor_session::TearDown();
  }
  // A New Item press at the point.
  void press(vec_t at) {
    // The press takes its place from the cursor, so the cursor is set first.
    ctrl->cursor = at;
    ctrl->new_item_press();
  }
  // Also makes the cross the current item type, so that the next press() places one; one caller
  // wants only that. Returns how many nodes the first cross definition has.
  int32_t junction_nodes() {
    ctrl->item_type = map_edge_cross;
    return ctrl->server->crosses[0].node_count;
  }

  scripted_forward_t forward;
};

// ---- chains and refusals ----------------------------------------------------------------------------

TEST_F(graph_edit, chains_follow_the_refusal_rules) {
  struct step {
    vec_t at;
    int32_t edges, chain_state;  // after the press
  };
  // Each step gives the edge count and chain_state expected after its press; 1 is an open chain, 0
  // none. Back on its start, the chain makes its second edge and then closes, as that node already
  // begins the first. A city road closes after its edge, so the third press only opens a new chain
  // and the count stays 1.
  struct {
    const char* name;
    int32_t type;
    std::vector<step> steps;
    const char* logged;
  } const cases[] = {
      {"the same node twice creates no edge",
       map_edge_road,
       {{{0, 0, 0}, 0, 1}, {{0, 0, 0}, 0, 1}, {{1000, 0, 0}, 1, 1}},
       nullptr},
      {"a chain back onto its own start stops there",
       map_edge_road,
       {{{0, 0, 0}, 0, 1}, {{1000, 0, 0}, 1, 1}, {{0, 0, 0}, 2, 0}},
       "Edge cannot begin at this node."},
      {"a road chain goes on from its end node",
       map_edge_road,
       {{{0, 0, 0}, 0, 1}, {{1000, 0, 0}, 1, 1}, {{2000, 0, 0}, 2, 1}},
       nullptr},
      {"a city-road chain stops after one edge",
       map_edge_city_road,
       {{{0, 0, 0}, 0, 1}, {{1000, 0, 0}, 1, 0}, {{2000, 0, 0}, 1, 1}},
       nullptr},
  };
  for (const auto& c : cases) {
    clear();
    ctrl->set_item_type(c.type);
    for (const step& s : c.steps) {
      press(s.at);
      EXPECT_EQ(ctrl->map.edges.count, s.edges) << c.name;
      EXPECT_EQ(ctrl->chain_state, s.chain_state) << c.name;
    }
    if (c.logged) {
      EXPECT_TRUE(host::log_contains(c.logged)) << c.name;
    }
    EXPECT_TRUE(map_consistent(*ctrl)) << c.name;
  }
}

TEST_F(graph_edit, a_roads_end_node_ends_no_new_edge_but_a_city_roads_does) {
  for (const int32_t first_kind : {map_edge_road, map_edge_city_road}) {
    clear();
    const int32_t a = node({0, 0, 0}), b = node({1000, 0, 0}), c = node({1000, 0, 1000});
    plain(first_kind, a, b);
    // c has no links, so it may begin an edge in both rounds; b already has one arriving, which
    // bars a new end only if that one is a road.
    EXPECT_TRUE(ctrl->can_begin_edge(c));
    EXPECT_EQ(ctrl->can_end_edge(b), first_kind == map_edge_city_road) << first_kind;
  }
  EXPECT_TRUE(host::log_contains("Edge cannot end at this node."));
}

TEST_F(graph_edit, a_new_road_links_both_nodes_and_takes_the_node_height) {
  ctrl->set_item_type(map_edge_road);
  ctrl->node_height = 300;
  press({0, 0, 0});
  press({1000, 0, 0});
  ASSERT_EQ(ctrl->map.edges.count, 1);
  const map_edge_t& e = edge(0);
  EXPECT_EQ(e.kind, map_edge_road);
  EXPECT_EQ(e.noise_row, 0);
  EXPECT_GT(e.length, 999.0f);
  EXPECT_EQ(node_at(e.node[0]).forward_edge, 0);
  EXPECT_EQ(node_at(e.node[1]).back_edge, 0);
  // Bit 0 goes with a forward edge: other tests set it on hand-made start nodes and expect it
  // cleared when that edge is gone.
  EXPECT_EQ(node_at(e.node[0]).flags & 1u, 1u);
  EXPECT_EQ(node_at(e.node[0]).position.y, 300.0f);
  EXPECT_EQ(node_at(e.node[1]).position.y, 300.0f);
  EXPECT_TRUE(ctrl->modified);
}

// ---- junctions --------------------------------------------------------------------------------------

TEST_F(graph_edit, a_cross_places_its_arms_and_reuses_a_node_under_one) {
  const int32_t c = junction_nodes();
  ASSERT_GE(c, 2);
  press({5000, 0, 5000});
  ASSERT_EQ(ctrl->map.edges.count, 1);
  EXPECT_EQ(ctrl->map.nodes.count, c);
  // The same cross again elsewhere, with a node lying just beside where its second arm goes.
  const map_edge_t first = edge(0);
  // Offset of the second arm from the first node, taken before clear() empties the map.
  const vec_t arm = node_at(first.node[1]).position - node_at(first.node[0]).position;
  clear();
  // 0.2 beside the arm's place is near enough to be taken over, so the count stays c instead of c
  // + 1.
  const int32_t there = node({10000 + arm.x + 0.2f, arm.y, 10000 + arm.z});
  press({10000, 0, 10000});
  ASSERT_EQ(ctrl->map.edges.count, 1);
  EXPECT_EQ(ctrl->map.nodes.count, c);
  EXPECT_EQ(edge(0).node[1], there);
  EXPECT_EQ(node_at(there).forward_edge, 0);
  EXPECT_TRUE(map_consistent(*ctrl));
}

// A fork placed on the end of a road continues the road in its direction, whichever way the
// road runs, and leaves the road's heading at that node as it was (a fork across the road turned
// the road's last piece and its terrain towards the fork's arm).
TEST_F(graph_edit, a_fork_on_a_roads_end_continues_the_road) {
  const struct {
    vec_t from, to;
  } roads[] = {{{0, 0, 0}, {0, 0, -4000}},  // north
               {{0, 0, 0}, {4000, 0, 0}},   // east
               {{0, 0, 0}, {0, 0, 4000}},   // south
               {{0, 0, 0}, {-4000, 0, 0}}};
  for (const auto& r : roads) {
    // One number tells the four runs apart in a failure: -4, 4000, 4 and -4000.
    SCOPED_TRACE(r.to.x + r.to.z * 0.001f);
    clear();
    ctrl->set_mode(1);
    ctrl->set_item_type(map_edge_road);
    press(r.from);
    press(r.to);
    ctrl->set_item_type(map_edge_fork);
    // Pressing on the road's last node makes that node the fork's slot 0.
    press(r.to);
    ASSERT_EQ(ctrl->map.edges.count, 2);
    const map_edge_t& fork = edge(1);
    ASSERT_EQ(fork.kind, map_edge_fork);
    const vec_t along = r.to - r.from;
    // Unit length, so a dot product of 1 with another unit vector means the same heading, and with
    // an arm gives its distance ahead.
    const vec_t heading = along * (1.0f / std::sqrt(vec_dot(along, along)));
    const map_node_t& end = node_at(fork.node[0]);
    EXPECT_NEAR(vec_dot(end.direction, heading), 1.0f, 1e-4f) << "the road keeps its heading";
    // Every other arm of the fork lies ahead of the road's end, none back over the road.
    for (int k = 1; k < 4; ++k) {
      if (fork.node[k] < 0) continue;
      const vec_t arm = node_at(fork.node[k]).position - end.position;
      EXPECT_GT(vec_dot(arm, heading), 100.0f) << "arm " << k;
    }
    vec_t into{};
    ctrl->junction_arm_direction(fork, into, 0);
    EXPECT_NEAR(vec_dot(into, heading), 1.0f, 1e-4f) << "the road runs into the fork";
    EXPECT_TRUE(map_consistent(*ctrl));
  }
}

TEST_F(graph_edit, junction_models_cycle_and_stay_put_without_definitions) {
  junction_nodes();
  // A reference into the server: the cases overwrite the real count, which is put back at the end
  // for the rest of the session.
  int32_t& count = ctrl->server->cross_count;
  const int32_t saved = count;
  // Both ways wrap: with 5 definitions, 0 back gives 4 and 4 on gives 0. With none there is
  // nothing to wrap by, and the model must stay at 2.
  struct {
    int32_t definitions, model;
    bool next;
    int32_t expected;
  } const cases[] = {
      {5, 0, false, 4}, {5, 4, true, 0}, {5, 2, true, 3}, {0, 2, true, 2}, {0, 2, false, 2}};
  for (const auto& c : cases) {
    count = c.definitions;
    ctrl->cross_template.model = c.model;
    if (c.next)
      ctrl->next_junction_model();
    else
      ctrl->previous_junction_model();
    EXPECT_EQ(ctrl->cross_template.model, c.expected) << c.definitions << " " << c.model;
  }
  count = saved;
}

// ---- property follow-ups ------------------------------------------------------------------------------

TEST_F(graph_edit, use_as_defaults_takes_the_edge_and_its_stamps) {
  struct {
    const char* name;
    bool stamped;
  } const cases[] = {{"no stamp group", false}, {"a stamp group", true}};
  for (const auto& c : cases) {
    clear();
    // Filled with other values first, so that the -1 expected without a stamp group has to be
    // written.
    for (map_stamp_t& s : ctrl->default_stamps) s = map_stamp_t{5, 6, 7, 8};
    const int32_t e = road(node({0, 0, 0}), node({1000, 0, 0}));
    if (c.stamped) {
      edge(e).stamp_group = ctrl->new_stamp_group();
      for (int k = 0; k < 4; ++k) ctrl->map.stamps[edge(e).stamp_group + k] = {k, 1, 2, 3};
    }
    edge(e).look = 3;
    // Answer 2 takes the edge as the template for its kind.
    forward.answer = 2;
    ctrl->edit_edge_properties(e);
    EXPECT_TRUE(ctrl->modified) << c.name;
    EXPECT_EQ(ctrl->road_template.look, 3) << c.name;
    // The node and stamp indices belong to this edge; kept in the template, they would tie later
    // roads to its records.
    EXPECT_EQ(ctrl->road_template.node[0], -1) << c.name;
    EXPECT_EQ(ctrl->road_template.stamp_group, -1) << c.name;
    for (int k = 0; k < 4; ++k) {
      const map_stamp_t& s = ctrl->default_stamps[k];
      const map_stamp_t want = c.stamped ? map_stamp_t{k, 1, 2, 3} : map_stamp_t{-1, -1, -1, -1};
      EXPECT_EQ(s.stamp, want.stamp) << c.name;
      EXPECT_EQ(s.shader, want.shader) << c.name;
      EXPECT_EQ(s.x, want.x) << c.name;
      EXPECT_EQ(s.y, want.y) << c.name;
    }
    // A later road takes a stamp group only from stamped defaults.
    ctrl->set_item_type(map_edge_road);
    press({0, 0, 3000});
    press({1000, 0, 3000});
    EXPECT_EQ(edge(ctrl->map.edges.count - 1).stamp_group == -1, !c.stamped) << c.name;
  }
  EXPECT_EQ(forward.codes.front(), 0);
}

TEST_F(graph_edit, a_cancelled_dialog_changes_nothing) {
  const int32_t n = node({0, 0, 0});
  ctrl->modified = false;
  forward.answer = 0;
  ctrl->edit_node_properties(n);
  EXPECT_FALSE(ctrl->modified);
  forward.answer = 1;
  ctrl->map.nodes[n].position.y = 0;
  ctrl->edit_node_properties(n);
  EXPECT_TRUE(ctrl->modified);
  EXPECT_EQ(forward.codes, (std::vector<int32_t>{1, 1}));
}

// ---- splitting, welding, deleting -----------------------------------------------------------------------

TEST_F(graph_edit, deleting_an_isolated_edge_removes_both_nodes_and_renumbers_the_rest) {
  const int32_t a = node({0, 0, 0}), b = node({1000, 0, 0});
  const int32_t c = node({0, 0, 5000}), d = node({1000, 0, 5000});
  road(a, b);
  const int32_t later = road(c, d);
  // false means the road graph, true the aux one. The removal of nodes 0 and 1 and of edge 0
  // shifts the rest: c and d go from 2 and 3 to 0 and 1, the later road from 1 to 0.
  ctrl->delete_at_node(a, false);
  ASSERT_EQ(ctrl->map.edges.count, 1);
  ASSERT_EQ(ctrl->map.nodes.count, 2);
  EXPECT_EQ(edge(later - 1).node[0], 0);
  EXPECT_EQ(edge(later - 1).node[1], 1);
  EXPECT_EQ(node_at(0).forward_edge, 0);
  EXPECT_EQ(node_at(1).back_edge, 0);
  EXPECT_TRUE(map_consistent(*ctrl));
  EXPECT_TRUE(ctrl->modified);
}

TEST_F(graph_edit, deleting_a_forward_edge_turns_a_junction_back_link_forward) {
  const int32_t n = node({0, 0, 0});
  const int32_t j = junction(map_edge_cross, {n});
  // The node's junction link is its back link; the road leaves forward.
  ctrl->map.nodes[n].back_edge = j;
  ctrl->map.nodes[n].back_kind = map_edge_cross;
  ctrl->map.nodes[n].forward_edge = -1;
  node_at(n).direction = {1, 0, 0};
  road(n, node({1000, 0, 0}));
  node_at(n).flags |= 1;
  // Edge 1 is the road, since the junction was made first. With it gone the junction must move to
  // the forward link, the heading turn round and bit 0 clear; the road's far node goes, as nothing
  // else links it.
  ctrl->delete_edge(1);
  EXPECT_EQ(node_at(n).forward_edge, j);
  EXPECT_EQ(node_at(n).forward_kind, map_edge_cross);
  EXPECT_EQ(node_at(n).back_edge, -1);
  EXPECT_EQ(node_at(n).back_kind, map_edge_road);
  EXPECT_EQ(node_at(n).direction.x, -1.0f);
  EXPECT_EQ(node_at(n).flags & 1u, 0u);
  EXPECT_EQ(ctrl->map.nodes.count, 1);
}

TEST_F(graph_edit, deleting_moves_later_stamp_groups_and_sign_owners_down) {
  const int32_t e0 = road(node({0, 0, 0}), node({1000, 0, 0}));
  const int32_t e1 = road(node({0, 0, 3000}), node({1000, 0, 3000}));
  const int32_t e2 = road(node({0, 0, 6000}), node({1000, 0, 6000}));
  edge(e1).stamp_group = ctrl->new_stamp_group();
  edge(e2).stamp_group = ctrl->new_stamp_group();
  // The groups start at stamps 0 and 4, so the mark 42 lies at index 4.
  ctrl->map.stamps[edge(e2).stamp_group].stamp = 42;
  ASSERT_GE(ctrl->add_sign(edge(e2)), 0);
  ASSERT_GE(ctrl->add_sign(edge(e2)), 0);
  // The edge without signs or stamps first, then the stamped one.
  ctrl->delete_edge(e0);
  // Signs name their owner by edge index: the third road, edge 2, is now edge 1. No stamps went
  // with the first road, so its group stays at 4.
  EXPECT_EQ(ctrl->map.signs[0].edge, 1);
  EXPECT_EQ(edge(1).first_sign, 0);
  EXPECT_EQ(edge(1).stamp_group, 4);
  // Takes stamps 0 to 3 with it, so the group at 4 moves to 0 and carries the 42 along.
  ctrl->delete_edge(0);
  EXPECT_EQ(ctrl->map.stamps.count, 4);
  EXPECT_EQ(edge(0).stamp_group, 0);
  EXPECT_EQ(ctrl->map.stamps[0].stamp, 42);
  EXPECT_EQ(ctrl->map.signs[1].edge, 0);
  EXPECT_TRUE(map_consistent(*ctrl));
}

TEST_F(graph_edit, welds_that_would_break_links_are_refused) {
  struct {
    const char* name;
    int32_t setup;  // 0 two starts, 1 a node with two links, 2 two ends
  } const cases[] = {{"both begin an edge", 0}, {"a node with two links", 1}, {"two ends", 2}};
  for (const auto& c : cases) {
    clear();
    const int32_t a = node({0, 0, 0}), b = node({1000, 0, 0});
    const int32_t p = node({0, 0, 3000}), q = node({1000, 0, 3000});
    road(a, b);
    node_at(a).flags |= 1;
    road(p, q);
    node_at(p).flags |= 1;
    // Setup 0 as it stands: a and p both begin an edge, and one node cannot keep two forward
    // links.
    int32_t dragged = a, target = p;
    if (c.setup == 1) {
      // b now has both links, so it has no room for the road arriving at q.
      road(b, node({2000, 0, 0}));
      node_at(b).flags |= 1;
      dragged = b;
      target = q;
    } else if (c.setup == 2) {
      dragged = b;
      target = q;
    }
    const int32_t nodes = ctrl->map.nodes.count;
    // A value no edge index has, so that a write by a refused weld would show.
    int32_t out = -7;
    EXPECT_FALSE(ctrl->weld_nodes(dragged, target, &out)) << c.name;
    EXPECT_EQ(out, -7) << c.name;
    EXPECT_EQ(ctrl->map.nodes.count, nodes) << c.name;
    EXPECT_TRUE(map_consistent(*ctrl)) << c.name;
  }
}

TEST_F(graph_edit, an_end_welded_onto_a_start_joins_the_roads) {
  const int32_t a = node({0, 0, 0}), b = node({1000, 50, 0});
  const int32_t c = node({1000, 0, 0}), d = node({2000, 0, 0});
  const int32_t first = road(a, b);
  node_at(a).flags |= 1;
  const int32_t second = road(c, d);
  node_at(c).flags |= 1;
  int32_t out = -1;
  // Dropping the start on the end: the start survives (its index drops past the removed end).
  ASSERT_TRUE(ctrl->weld_nodes(c, b, &out));
  EXPECT_EQ(out, first);
  ASSERT_EQ(ctrl->map.nodes.count, 3);
  // Read from the edge, since removing b (1) moved c from 2 to 1.
  const int32_t joint = edge(second).node[0];
  EXPECT_EQ(edge(first).node[1], joint);
  EXPECT_EQ(node_at(joint).back_edge, first);
  EXPECT_EQ(node_at(joint).forward_edge, second);
  EXPECT_EQ(node_at(joint).position.y, 50.0f);  // a plain target takes the dragged height
  EXPECT_TRUE(map_consistent(*ctrl));
}

TEST_F(graph_edit, a_node_dropped_onto_another_welds_and_rebuilds_the_roads_at_the_joint) {
  // Road a-b comes in along +z to the joint, road c-d leaves along +x from there, and road x-y
  // lies far away; none is built yet (length 0). The nodes are made in the case's order, so that
  // the weld's removal of a node moves the index of the one left (or puts a far node at the found
  // node's old index).
  struct {
    const char* name;
    // Letters in the order the nodes are made, so in abxydc b is 1 and c is 5, and losing b moves
    // c to 4. In acbxyd c is 1 and b is 2; losing b puts x at 2.
    const char* order;
    char dragged;
  } const cases[] = {{"end onto start", "abxydc", 'b'}, {"start onto end", "acbxyd", 'c'}};
  const vec_t joint{1000, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    int32_t at[128] = {};
    for (const char* n = c.order; *n; ++n) {
      const vec_t where = *n == 'a'   ? vec_t{1000, 0, -1000}
                          : *n == 'd' ? vec_t{2000, 0, 0}
                          : *n == 'x' ? vec_t{0, 0, 50000}
                          : *n == 'y' ? vec_t{1000, 0, 50000}
                                      : joint;
      at[static_cast<int>(*n)] = node(where);
    }
    // Made in this order, the roads are edges 0, 1 and 2.
    for (const char* pair : {"ab", "cd", "xy"}) {
      road(at[static_cast<int>(pair[0])], at[static_cast<int>(pair[1])]);
      node_at(at[static_cast<int>(pair[0])]).flags |= 1;
    }
    node_at(at['b']).direction = {0, 0, 1};
    node_at(at['c']).direction = {1, 0, 0};
    const int32_t dragged = at[static_cast<int>(c.dragged)];
    hold_node(2, dragged);
    ctrl->cursor = joint;
    // The release drops the held node at the cursor; this takes the user's path, not a direct
    // weld_nodes() call.
    ctrl->on_mouse_release(1);
    ASSERT_EQ(ctrl->map.nodes.count, 5) << "welded";
    EXPECT_TRUE(map_consistent(*ctrl));
    const int32_t kept = edge(1).node[0];
    EXPECT_EQ(edge(0).node[1], kept);
    EXPECT_EQ(ctrl->drag_index, -1);
    // The joint was touched: both roads that meet there are rebuilt (a gentle bend of about
    // 10 m each), the far road is left as it was made.
    for (int e = 0; e < 2; ++e) {
      EXPECT_GT(edge(e).length, 1000.0f) << e;
      EXPECT_LT(edge(e).length, 1050.0f) << e;
    }
    EXPECT_EQ(edge(2).length, 0.0f);
  }
}

TEST_F(graph_edit, a_junction_arm_welded_onto_another_junction_lifts_its_junction) {
  const int32_t c = junction_nodes();
  ASSERT_GE(c, 2);
  press({0, 0, 0});
  press({50000, 0, 0});
  ASSERT_EQ(ctrl->map.edges.count, 2);
  // Lifts the second junction as a whole, so that its arm lies 400 above the first one's.
  for (int32_t i = 0; i < ctrl->map.nodes.count; ++i)
    if (edge(1).node[0] == i || edge(1).node[1] == i || edge(1).node[2] == i ||
        edge(1).node[3] == i)
      node_at(i).position.y = 400;
  const int32_t arm = edge(0).node[1];
  const int32_t target = edge(1).node[1];
  const float before = node_at(edge(0).node[0]).position.y;
  int32_t out = -1;
  ASSERT_TRUE(ctrl->weld_nodes(arm, target, &out));
  EXPECT_EQ(out, 0);
  EXPECT_FLOAT_EQ(node_at(edge(0).node[0]).position.y, before + 400);
  // Two arms became one node, so one of the 2 * c is gone.
  EXPECT_EQ(ctrl->map.nodes.count, 2 * c - 1);
}

TEST_F(graph_edit, a_split_keeps_the_back_edge_and_the_copy_takes_the_forward_one) {
  const int32_t a = node({0, 0, 0}), n = node({1000, 0, 0}), b = node({2000, 0, 0});
  const int32_t in = road(a, n), out = road(n, b);
  node_at(n).flags |= 1;
  // drag_index is both input and result: it names the node to split and then the new copy, here 3
  // after a, n and b.
  ctrl->drag_index = n;
  ctrl->split_node();
  const int32_t m = ctrl->drag_index;
  ASSERT_EQ(m, 3);
  EXPECT_EQ(ctrl->hover_record, &node_at(m));
  EXPECT_EQ(node_at(n).back_edge, in);
  EXPECT_EQ(node_at(n).forward_edge, -1);
  EXPECT_EQ(node_at(n).flags & 1u, 0u);
  EXPECT_EQ(node_at(m).forward_edge, out);
  EXPECT_EQ(node_at(m).back_edge, -1);
  EXPECT_EQ(edge(out).node[0], m);
  EXPECT_TRUE(map_consistent(*ctrl));
  // A node without a forward edge is not split.
  ctrl->drag_index = b;
  ctrl->split_node();
  EXPECT_EQ(ctrl->map.nodes.count, 4);
}

TEST_F(graph_edit, aux_edges_chain_split_and_delete) {
  ctrl->set_item_type(6);
  press({0, 0, 0});
  press({1000, 0, 0});
  press({2000, 0, 0});
  ASSERT_EQ(ctrl->map.aux_edges.count, 2);
  ASSERT_EQ(ctrl->map.aux_nodes.count, 3);
  EXPECT_TRUE(map_consistent(*ctrl));
  // The middle node, where the chain's two edges meet; the split gives each its own end.
  ctrl->drag_index = 1;
  ctrl->split_aux_node();
  EXPECT_EQ(ctrl->map.aux_nodes.count, 4);
  EXPECT_TRUE(map_consistent(*ctrl));
  // true deletes in the aux graph. The first edge stands alone after the split, so only the second
  // remains.
  ctrl->delete_at_node(0, true);
  EXPECT_EQ(ctrl->map.aux_edges.count, 1);
  EXPECT_TRUE(map_consistent(*ctrl));
}

// ---- a random run -----------------------------------------------------------------------------------

class graph_random : public editor_session {
 protected:
  // The condition under which split_node() does something, used to count the splits before the
  // call changes the links.
  bool valid_split(int32_t n) {
    return ctrl->valid_node(n) && ctrl->map.nodes[n].forward_edge != -1;
  }
};

// The map is not cleared here, so the edits work on what the session loaded. A fixed seed gives
// the same run of draws each time, and the operation number in a failure leads back to the edit
// that broke the map.
TEST_F(graph_random, random_edits_on_tavenor_keep_every_index_in_range) {
  scripted_forward_t quiet;
  ctrl->set_forward(&quiet);
  ctrl->set_mode(1);
  ASSERT_TRUE(map_consistent(*ctrl)) << "as loaded";
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after few steps, so they are dropped. n must not be
    // 0.
    return (seed >> 8) % n;
  };
  auto spot = [&next]() {
    // A grid of 250: x runs from 0 to 99750, z from 0 down to -99750. The braces fix the order of
    // the two draws.
    return vec_t{static_cast<float>(next(400)) * 250.0f, 0.0f,
                 -static_cast<float>(next(400)) * 250.0f};
  };
  // Needs a node in the map, or next(0) would divide by zero; has_nodes guards the calls.
  auto any_node = [&]() {
    return static_cast<int32_t>(next(static_cast<uint32_t>(ctrl->map.nodes.count)));
  };
  int welds = 0, splits = 0, deletes = 0;
  for (int op = 0; op < 500; ++op) {
    const bool has_nodes = ctrl->map.nodes.count > 1;
    switch (next(5)) {
      case 0:
        ctrl->set_item_type(map_edge_road);
        ctrl->cursor = spot();
        ctrl->new_item_press();
        ctrl->cursor = spot();
        ctrl->new_item_press();
        break;
      case 1:
        ctrl->set_item_type(static_cast<int32_t>(2 + next(3)));
        ctrl->cursor = spot();
        ctrl->new_item_press();
        break;
      case 2:
        if (!has_nodes) break;
        ctrl->drag_index = any_node();
        if (valid_split(ctrl->drag_index)) ++splits;
        ctrl->split_node();
        break;
      case 3: {
        if (!has_nodes) break;
        int32_t out = -1;
        // Two statements keep the order of the draws fixed. Both may pick the same node, and the
        // map must stay consistent then too.
        const int32_t r = any_node();
        const int32_t s = any_node();
        if (ctrl->weld_nodes(r, s, &out)) {
          ++welds;
          ctrl->weld_edge_neighbours(out);
        }
        break;
      }
      default: {
        if (!has_nodes) break;
        const int32_t n = any_node();
        if (ctrl->find_edge_from_node(n) != -1) ++deletes;
        ctrl->delete_at_node(n, false);
        break;
      }
    }
    ASSERT_TRUE(map_consistent(*ctrl)) << "after operation " << op;
  }
  // The run did take the graph apart and join it.
  EXPECT_GT(welds, 10);
  // Lower bounds, so that a run in which nearly everything was refused does not pass.
  EXPECT_GT(splits, 10);
  EXPECT_GT(deletes, 10);
  // quiet is local to this test and ends before the session does.
  ctrl->set_forward(nullptr);
}

}  // namespace
