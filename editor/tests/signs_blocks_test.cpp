// Sign runs and city blocks on small maps laid out in an editor session.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/tests/edit_fixture.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;

class signs : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    clear();
    for (int i = 0; i < 3; ++i) {
      const int32_t a = node({0, 0, 2000.0f * static_cast<float>(i)});
      const int32_t b = node({1000, 0, 2000.0f * static_cast<float>(i)});
      e[i] = road(a, b);
    }
  }
  std::vector<int32_t> owners() const {
    std::vector<int32_t> out;
    for (const map_sign_t& s : ctrl->map.signs) out.push_back(s.edge);
    return out;
  }
  int32_t e[3] = {};
};

TEST_F(signs, a_second_sign_goes_between_two_runs_and_shifts_what_follows) {
  EXPECT_EQ(ctrl->add_sign(edge(e[0])), 0);
  EXPECT_EQ(ctrl->add_sign(edge(e[1])), 1);
  EXPECT_EQ(ctrl->add_sign(edge(e[1])), 2);
  // A shown sign of edge 1's run: its instance follows the record.
  seg_sign_instance_t* shown = ctrl->server->add_sign_instance(0);
  ASSERT_NE(shown, nullptr);
  shown->record = 1;
  EXPECT_EQ(ctrl->add_sign(edge(e[0])), 1);
  EXPECT_EQ(owners(), (std::vector<int32_t>{e[0], e[0], e[1], e[1]}));
  EXPECT_EQ(edge(e[0]).first_sign, 0);
  EXPECT_EQ(edge(e[1]).first_sign, 2);
  EXPECT_EQ(shown->record, 2);
  const map_sign_t& fresh = ctrl->map.signs[1];
  EXPECT_EQ(fresh.model, 0);
  EXPECT_EQ(fresh.first_text[2], -1);
  EXPECT_EQ(fresh.second_text[0], -1);
  EXPECT_EQ(fresh.boards, 0u);
  ctrl->server->remove_sign_instance(shown);
}

TEST_F(signs, removals_keep_or_clear_the_first_sign_as_the_run_demands) {
  ctrl->add_sign(edge(e[0]));  // 0
  ctrl->add_sign(edge(e[1]));  // 1
  ctrl->add_sign(edge(e[1]));  // 2
  ctrl->add_sign(edge(e[2]));  // 3
  host::log_clear();
  ctrl->remove_sign(edge(e[1]), 2);  // one of two: the run keeps its start
  EXPECT_EQ(edge(e[1]).first_sign, 1);
  EXPECT_EQ(edge(e[2]).first_sign, 2);
  ctrl->remove_sign(edge(e[0]), 0);  // the only sign, though edge 1's run now starts there
  EXPECT_EQ(edge(e[0]).first_sign, -1);
  EXPECT_EQ(edge(e[1]).first_sign, 0);
  EXPECT_EQ(owners(), (std::vector<int32_t>{e[1], e[2]}));

  // A sign of another edge, or past the records, is refused.
  ctrl->remove_sign(edge(e[0]), 0);
  ctrl->remove_sign(edge(e[1]), 7);
  EXPECT_EQ(ctrl->map.signs.count, 2);
  EXPECT_TRUE(host::log_contains("is not a sign of edge"));

  ctrl->add_sign(edge(e[1]));
  ctrl->remove_edge_signs(edge(e[1]));
  EXPECT_EQ(edge(e[1]).first_sign, -1);
  EXPECT_EQ(edge(e[2]).first_sign, 0);
  EXPECT_EQ(owners(), (std::vector<int32_t>{e[2]}));
  EXPECT_FALSE(host::log_contains("wrong sign id"));
}

TEST_F(signs, a_broken_run_is_reported_and_left_as_it_is) {
  ctrl->add_sign(edge(e[0]));
  ctrl->add_sign(edge(e[1]));
  ctrl->map.signs[1].edge = e[2];  // corrupted: edge 1's first sign belongs to edge 2
  host::log_clear();
  EXPECT_FALSE(ctrl->check_signs());
  EXPECT_TRUE(host::log_contains("Edge 1 has wrong sign id"));
  EXPECT_EQ(edge(e[1]).first_sign, 1);
  EXPECT_EQ(ctrl->map.signs[1].edge, e[2]);
}

// City blocks: city roads between crosses whose slots are wired so that walking along the left
// side of each road turns into the next road.
class blocks : public editor_session {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    clear();
    ASSERT_GT(ctrl->server->cross_count, 0);
    ASSERT_GE(ctrl->server->crosses[0].node_count, 4);
    ASSERT_GT(ctrl->server->city_road_count, 0);
  }
  // A ring of `sides` city roads around a polygon of crosses (counter-clockwise seen from above,
  // so that the inside lies on every road's left). Road i runs from cross i to cross i + 1: it
  // enters cross i + 1 at slot 0, and the next road leaves it from slot 3 (the left-hand arm of
  // slot 0).
  std::vector<int32_t> ring(int sides) {
    std::vector<int32_t> enter(static_cast<size_t>(sides)), leave(static_cast<size_t>(sides));
    for (int i = 0; i < sides; ++i) {
      const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
      const vec_t centre{20000.0f * std::cos(angle), 0.0f, -20000.0f * std::sin(angle)};
      enter[i] = node(centre + vec_t{-100, 0, 0});
      leave[i] = node(centre + vec_t{100, 0, 0});
      const int32_t x = ctrl->new_edge();
      map_edge_t record = ctrl->cross_template;
      record.model = 0;
      record.node[0] = enter[i];
      record.node[3] = leave[i];
      edge(x) = record;
      link_out(enter[i], x, map_edge_cross);
      link_in(leave[i], x, map_edge_cross);
    }
    std::vector<int32_t> roads;
    for (int i = 0; i < sides; ++i)
      roads.push_back(plain(map_edge_city_road, leave[i], enter[(i + 1) % sides]));
    // Nodes at junctions keep the direction they were given: here the road's.
    for (int32_t r : roads) {
      const vec_t d =
          vec_normalise(node_at(edge(r).node[1]).position - node_at(edge(r).node[0]).position);
      node_at(edge(r).node[0]).direction = node_at(edge(r).node[1]).direction = d;
      ctrl->rebuild_edge(r);
    }
    return roads;
  }
};

TEST_F(blocks, a_lone_city_road_gets_a_rectangle_as_deep_as_it_is_long) {
  const int32_t a = node({0, 0, 0}), b = node({0, 0, -3000});
  const int32_t r = plain(map_edge_city_road, a, b);
  ctrl->touch_node(a);
  const float length = edge(r).length;
  ASSERT_NEAR(length, 3000.0f, 1.0f);
  const int32_t block = ctrl->add_city_block(edge(r), 0);
  ASSERT_EQ(block, 0);
  EXPECT_EQ(edge(r).fields[map_field_left_block], 0);
  const map_city_block_t& record = ctrl->map.city_blocks[0];
  ASSERT_EQ(record.point_count, 4);
  const vec_t* p = record.outline;
  EXPECT_NEAR(vec_dist(p[0], p[1]), length, 1.0f) << "along the road";
  EXPECT_NEAR(vec_dist(p[1], p[2]), length, 1.0f) << "the depth";
  EXPECT_NEAR(vec_dist(p[2], p[3]), length, 1.0f);
  EXPECT_NEAR(vec_dot(p[1] - p[0], p[2] - p[1]), 0.0f, 1.0f) << "a right angle";
  for (int j = 0; j < 4; ++j) {
    EXPECT_FLOAT_EQ(p[j].y, 20.0f) << "raised above the kerb line";
    EXPECT_LT(p[j].x, 0.0f) << "on the left of a road heading -z";
    EXPECT_VEC_NEAR(record.second[j], {0, 1, 0}, 1e-4f) << "normal " << j;
  }
  EXPECT_EQ(record.background, -1);
}

TEST_F(blocks, four_roads_around_four_crosses_share_one_block) {
  const std::vector<int32_t> roads = ring(4);
  const int32_t block = ctrl->add_city_block(edge(roads[2]), 0);
  ASSERT_EQ(block, 0);
  for (int32_t r : roads) EXPECT_EQ(edge(r).fields[map_field_left_block], 0) << "road " << r;
  EXPECT_EQ(ctrl->map.city_blocks.count, 1);
  EXPECT_EQ(ctrl->map.city_blocks[0].point_count, 4);
}

TEST_F(blocks, loops_of_five_and_of_three_build_nothing_and_keep_the_neighbours_blocks) {
  for (int sides : {5, 3}) {
    clear();
    const int32_t a = node({0, 0, 50000}), b = node({0, 0, 47000});
    const int32_t lone = plain(map_edge_city_road, a, b);
    ctrl->touch_node(a);
    ASSERT_EQ(ctrl->add_city_block(edge(lone), 1), 0);
    const std::vector<int32_t> roads = ring(sides);
    EXPECT_EQ(ctrl->add_city_block(edge(roads[0]), 0), -1) << sides << " sides";
    EXPECT_EQ(ctrl->map.city_blocks.count, 1) << sides << " sides";
    EXPECT_EQ(edge(lone).fields[map_field_right_block], 0);
    for (int32_t r : roads) EXPECT_EQ(edge(r).fields[map_field_left_block], -1);
  }
}

TEST_F(blocks, an_outline_that_replaces_a_neighbours_block_answers_its_final_index) {
  const std::vector<int32_t> roads = ring(4);
  // Blocks 0 and 1 of their own on two roads of the ring, then one for the whole ring (made as
  // block 2): both are replaced, and the new block moves down to index 0.
  for (int k = 0; k < 2; ++k) {
    const int32_t b = ctrl->new_city_block();
    ctrl->map.city_blocks[b] = map_city_block_t{};
    edge(roads[k]).fields[map_field_left_block] = b;
  }
  const int32_t block = ctrl->add_city_block(edge(roads[3]), 0);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(ctrl->map.city_blocks.count, 1);
  for (int32_t r : roads) EXPECT_EQ(edge(r).fields[map_field_left_block], block) << "road " << r;
}

TEST_F(blocks, open_runs_of_two_and_three_roads_share_a_four_point_block) {
  for (int sides : {2, 3}) {
    // A ring of four with its last one or two roads taken away leaves an open run.
    clear();
    std::vector<int32_t> roads = ring(4);
    for (int k = 4; k > sides; --k) {
      const int32_t r = roads[static_cast<size_t>(k - 1)];
      node_at(edge(r).node[0]).forward_edge = -1;
      node_at(edge(r).node[1]).back_edge = -1;
      node_at(edge(r).node[0]).forward_kind = node_at(edge(r).node[1]).back_kind = map_edge_road;
    }
    roads.resize(static_cast<size_t>(sides));
    const int32_t block = ctrl->add_city_block(edge(roads[0]), 0);
    ASSERT_EQ(block, 0) << sides << " roads";
    for (int32_t r : roads) EXPECT_EQ(edge(r).fields[map_field_left_block], 0) << sides << " roads";
    const map_city_block_t& record = ctrl->map.city_blocks[0];
    EXPECT_EQ(record.point_count, 4);
    for (int j = 0; j < 4; ++j) {
      EXPECT_TRUE(std::isfinite(record.outline[j].x) && std::isfinite(record.outline[j].z));
      EXPECT_FLOAT_EQ(record.outline[j].y, 20.0f);
      for (int k = 0; k < j; ++k)
        EXPECT_GT(vec_dist(record.outline[j], record.outline[k]), 100.0f) << sides << " roads";
    }
  }
}

TEST_F(blocks, removing_a_block_renumbers_the_blocks_above_it) {
  std::vector<int32_t> roads;
  for (int i = 0; i < 3; ++i) {
    const float x = 10000.0f * static_cast<float>(i);
    const int32_t a = node({x, 0, 0}), b = node({x, 0, -3000});
    roads.push_back(plain(map_edge_city_road, a, b));
    ctrl->touch_node(a);
    ASSERT_EQ(ctrl->add_city_block(edge(roads.back()), 1), i);
  }
  ctrl->remove_city_block(edge(roads[1]), 1);
  EXPECT_EQ(ctrl->map.city_blocks.count, 2);
  EXPECT_EQ(edge(roads[0]).fields[map_field_right_block], 0);
  EXPECT_EQ(edge(roads[1]).fields[map_field_right_block], -1);
  EXPECT_EQ(edge(roads[2]).fields[map_field_right_block], 1);
  // Right of a road heading -z lies +x.
  EXPECT_GT(ctrl->map.city_blocks[1].outline[0].x, 20000.0f);
  ctrl->remove_city_block(edge(roads[1]), 1);  // nothing left to remove there
  EXPECT_EQ(ctrl->map.city_blocks.count, 2);
}

}  // namespace
