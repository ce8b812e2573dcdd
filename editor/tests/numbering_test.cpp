// The pre-save passes and the road-name propagation on small maps laid out in an editor session.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "editor/tests/edit_fixture.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;

class passes : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    clear();
  }
};

TEST_F(passes, roads_between_junctions_share_a_number_and_rings_keep_none) {
  // A fork over a0 (entry), a1 and a2 (exits) and a cross over b0 and b1; a free road end on each
  // junction, a road of three edges from a1 to b0, and a ring of roads apart from both. Roads are
  // laid first, so that each junction takes the link its node has free.
  const int32_t a0 = node({0, 0, 0}), a1 = node({100, 0, 0}), a2 = node({100, 0, 100});
  const int32_t m1 = node({1000, 0, 0}), m2 = node({2000, 0, 0}), b0 = node({3000, 0, 0});
  const int32_t b1 = node({3100, 0, 0});
  const int32_t end_a = road(node({-1000, 0, 0}), a0);
  const std::vector<int32_t> middle = {road(a1, m1), road(m1, m2), road(m2, b0)};
  const int32_t end_b = road(b1, node({4000, 0, 0}));
  const int32_t ja = junction(map_edge_fork, {a0, a1, a2});
  const int32_t jb = junction(map_edge_cross, {b0, b1});
  const int32_t r0 = node({0, 0, 9000}), r1 = node({1000, 0, 9000}), r2 = node({500, 0, 9500});
  const std::vector<int32_t> ring = {road(r0, r1), road(r1, r2), road(r2, r0)};
  ASSERT_EQ(node_at(a0).forward_edge, ja);
  ASSERT_EQ(node_at(a1).back_edge, ja);
  ASSERT_EQ(node_at(b0).forward_edge, jb);

  for (map_edge_t& e : ctrl->map.edges) e.road_number = 7;
  ctrl->number_roads();
  // The fork's slots reach its free end first, then the middle road; the cross the other end.
  EXPECT_EQ(edge(end_a).road_number, 100000);
  for (int32_t e : middle) EXPECT_EQ(edge(e).road_number, 100001) << "middle edge " << e;
  EXPECT_EQ(edge(end_b).road_number, 100002);
  for (int32_t e : ring) EXPECT_EQ(edge(e).road_number, -1);
  EXPECT_EQ(edge(ja).road_number, -1);
  EXPECT_EQ(edge(jb).road_number, -1);
}

TEST_F(passes, a_chain_of_a_hundred_thousand_roads_is_numbered_without_deep_recursion) {
  constexpr int count = 100000;
  ASSERT_TRUE(ctrl->map.nodes.reserve(count + 8));
  ASSERT_TRUE(ctrl->map.edges.reserve(count + 8));
  const int32_t j0 = node({0, 0, 0}), j1 = node({10, 0, 0});
  int32_t previous = j1;
  for (int i = 0; i < count; ++i) {
    const int32_t next = node({20.0f + static_cast<float>(i), 0, 0});
    road(previous, next);
    previous = next;
  }
  junction(map_edge_fork, {j0, j1});
  ctrl->number_roads();
  EXPECT_EQ(edge(0).road_number, 100000);
  EXPECT_EQ(edge(count - 1).road_number, 100000);
}

TEST_F(passes, semaphore_bases_sum_the_junction_definitions) {
  seg_prefab_def_t& cross = ctrl->server->crosses[0];
  seg_prefab_def_t& fork = ctrl->server->forks[0];
  const int32_t saved_cross = cross.curve_count, saved_fork = fork.curve_count;
  cross.curve_count = 4;
  fork.curve_count = 2;
  std::vector<int32_t> order;
  for (int32_t kind : {map_edge_cross, map_edge_road, map_edge_cross, map_edge_fork}) {
    const int32_t e = ctrl->new_edge();
    edge(e) = kind == map_edge_road ? ctrl->road_template : ctrl->cross_template;
    edge(e).kind = kind;
    edge(e).model = 0;
    order.push_back(e);
  }
  ctrl->assign_semaphore_bases();
  cross.curve_count = saved_cross;
  fork.curve_count = saved_fork;
  EXPECT_EQ(edge(order[0]).semaphore, 0);
  EXPECT_EQ(edge(order[1]).semaphore, -1) << "roads keep theirs";
  EXPECT_EQ(edge(order[2]).semaphore, 20);
  EXPECT_EQ(edge(order[3]).semaphore, 40);
  EXPECT_EQ(ctrl->map.semaphore_count, 58);
}

TEST_F(passes, misc_items_get_their_city_and_their_no_weather_box) {
  ASSERT_GE(ctrl->server->city_count, 2);
  seg_city_rect_t saved[2] = {ctrl->server->cities[0], ctrl->server->cities[1]};
  // Two cities equally far from the origin.
  ctrl->server->cities[0].min_x = -3000, ctrl->server->cities[0].max_x = -1000;
  ctrl->server->cities[1].min_x = 1000, ctrl->server->cities[1].max_x = 3000;
  for (int c = 0; c < 2; ++c) {
    ctrl->server->cities[c].min_z = -500, ctrl->server->cities[c].max_z = 500;
    ctrl->server->cities[c].height = 0;
  }
  const int32_t hq = ctrl->new_misc_item();
  ctrl->map.misc_items[hq].type = map_misc_headquarters;
  ctrl->map.misc_items[hq].value[0] = 3;
  ctrl->map.misc_items[hq].value[1] = 9;
  const int32_t area = ctrl->new_misc_item();
  map_misc_item_t& a = ctrl->map.misc_items[area];
  a.type = map_misc_no_weather;
  a.model = 1000;  // half extent along x
  a.look = 500;    // half extent along z
  ctrl->prepare_misc_items();
  ctrl->server->cities[0] = saved[0];
  ctrl->server->cities[1] = saved[1];

  EXPECT_EQ(ctrl->map.misc_items[hq].value[1], 0) << "a tie goes to the lower city";
  EXPECT_EQ(ctrl->map.misc_items[hq].value[0], 3);
  const map_misc_item_t& box = ctrl->map.misc_items[area];
  EXPECT_VEC_NEAR(box.point[1], {-1000, -700, -500}, 1e-3f);
  EXPECT_VEC_NEAR(box.point[2], {1000, 1300, 500}, 1e-3f);
  EXPECT_VEC_NEAR(box.point[3], {0, 300, 0}, 1e-3f);
}

TEST_F(passes, free_items_whose_model_cannot_collide_lose_the_collision_flag) {
  ASSERT_GT(ctrl->server->free_item_model_count, 0);
  std::vector<int32_t> colliding, silent;
  for (int32_t m = 0; m < ctrl->server->free_item_model_count; ++m)
    (ctrl->server->free_item_models[m].coll.index_count > 0 ? colliding : silent).push_back(m);
  struct item_case {
    int32_t model;
    uint32_t flags_after;
  };
  std::vector<item_case> cases = {{-1, 0}, {ctrl->server->free_item_model_count, 0}};
  for (int32_t m : colliding) cases.push_back({m, map_free_item_collision});
  for (int32_t m : silent) cases.push_back({m, 0});
  for (const item_case& c : cases) {
    const int32_t i = ctrl->new_free_item();
    ctrl->map.free_items[i] = map_free_item_t{};
    ctrl->map.free_items[i].model = c.model;
    ctrl->map.free_items[i].flags = map_free_item_collision;
  }
  ctrl->check_free_item_collision();
  for (size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(ctrl->map.free_items[static_cast<int32_t>(k)].flags, cases[k].flags_after)
        << "model " << cases[k].model;
}

TEST_F(passes, a_road_name_runs_round_a_ring_of_roads_and_forks) {
  // n0 -> n1 road, n1 -> n2 fork, n2 -> n3 road, n3 -> n0 road.
  const int32_t n0 = node({0, 0, 0}), n1 = node({1000, 0, 0}), n2 = node({1000, 0, 1000}),
                n3 = node({0, 0, 1000});
  road(n0, n1);
  road(n2, n3);
  road(n3, n0);
  junction(map_edge_fork, {n1, n2});
  node_at(n3).road_name = 4;
  ctrl->propagate_road_name(n3);
  for (int32_t n : {n0, n1, n2, n3}) EXPECT_EQ(node_at(n).road_name, 4) << "node " << n;
}

TEST_F(passes, a_road_name_walks_forward_and_stops_at_a_cross) {
  // q -> p0 -> p1 roads, a cross over p1 and p2, p2 -> p3 road.
  const int32_t q = node({-1000, 0, 0}), p0 = node({0, 0, 0}), p1 = node({1000, 0, 0}),
                p2 = node({1100, 0, 0}), p3 = node({2000, 0, 0});
  road(q, p0);
  road(p0, p1);
  road(p2, p3);
  junction(map_edge_cross, {p1, p2});
  node_at(p0).road_name = 2;
  ctrl->propagate_road_name(p0);
  for (int32_t n : {p0, p1}) EXPECT_EQ(node_at(n).road_name, 2) << "node " << n;
  for (int32_t n : {q, p2, p3}) EXPECT_EQ(node_at(n).road_name, -1) << "node " << n;
  // A node without both links passes nothing on.
  node_at(q).road_name = 5;
  ctrl->propagate_road_name(q);
  EXPECT_EQ(node_at(p0).road_name, 2);
}

}  // namespace

// tavenor's file holds what the editor derives before a save: an edit that makes the editor
// measure an edge or a save that renumbers must change nothing on an untouched map (a junction
// stored with length 0 changed most of the route table's lengths on the first small edit, and a
// road number shared across a junction put cars of two unconnected roads into one lane list).
using tavenor_as_stored = editor_session;

TEST_F(tavenor_as_stored, keeps_its_lengths_road_numbers_and_semaphore_bases_through_the_passes) {
  ASSERT_GT(ctrl->map.edges.count, 0);
  struct derived_t {
    float length;
    int32_t road_number, semaphore;
  };
  std::vector<derived_t> stored;
  for (const map_edge_t& e : ctrl->map.edges)
    stored.push_back({e.length, e.road_number, e.semaphore});
  std::vector<float> stored_aux;
  for (const map_aux_edge_t& e : ctrl->map.aux_edges) stored_aux.push_back(e.length);
  const int32_t stored_total = ctrl->map.semaphore_count;

  for (int32_t e = 0; e < ctrl->map.edges.count; ++e) ctrl->rebuild_edge(e);
  for (int32_t e = 0; e < ctrl->map.aux_edges.count; ++e) ctrl->rebuild_aux_edge(e);
  ctrl->number_roads();
  ctrl->assign_semaphore_bases();

  int32_t junctions = 0;
  for (int32_t e = 0; e < ctrl->map.edges.count; ++e) {
    const map_edge_t& now = edge(e);
    EXPECT_FLOAT_EQ(now.length, stored[e].length) << "edge " << e << " of kind " << now.kind;
    EXPECT_EQ(now.road_number, stored[e].road_number) << "edge " << e;
    EXPECT_EQ(now.semaphore, stored[e].semaphore) << "edge " << e;
    if (map_edge_is_junction(now.kind)) {
      ++junctions;
      if (now.node[1] >= 0) {
        EXPECT_GT(now.length, 0.0f) << "junction edge " << e;
      }
    }
  }
  for (int32_t e = 0; e < ctrl->map.aux_edges.count; ++e)
    EXPECT_FLOAT_EQ(ctrl->map.aux_edges[e].length, stored_aux[e]) << "aux edge " << e;
  EXPECT_EQ(ctrl->map.semaphore_count, stored_total);
  EXPECT_GT(junctions, 0);
}
