// The controller base: its life with a real map and segment server, records, hooks and movers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/eproc.h"
#include "road/tests/ctrl_fixture.h"
#include "road/tests/map_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace ctrl_test;
using map_test::bytes_t;
using map_test::read_file;
using map_test::tavenor_path;

// A whole life of one map. Loading and saving both answer the byte count, so the copy can be
// compared with the file it came from, byte for byte.
TEST_F(controller, loads_the_map_and_segment_server_saves_clears_and_saves_again) {
  ASSERT_TRUE(ctrl->server->loaded());
  const bytes_t tavenor = read_file(tavenor_path());
  ASSERT_EQ(ctrl->load_map("/maps/tavenor.mbd", nullptr), static_cast<int>(tavenor.size()));
  EXPECT_EQ(ctrl->map.edges.count, 21);
  EXPECT_NE(ctrl->index.root(), nullptr);

  ASSERT_EQ(ctrl->save_map("/maps/copy.mbd"), static_cast<int>(tavenor.size()));
  EXPECT_EQ(read_file(home + "/maps/copy.mbd"), tavenor);

  ctrl->clear_map();
  const road_map_t& m = ctrl->map;
  // The counts are added up so that one comparison shows every listed array, and the semaphores,
  // emptied by clear_map.
  EXPECT_EQ(m.nodes.count + m.aux_nodes.count + m.edges.count + m.aux_edges.count + m.signs.count +
                m.stamps.count + m.city_blocks.count + m.free_items.count + m.misc_items.count +
                m.semaphore_count,
            0);
  EXPECT_EQ(services.instance_clears, 1);
  // An empty map still writes a file of some bytes. Saving over the first copy also moves that
  // copy to copy.mbd.bak, which must still equal the full map.
  const int empty = ctrl->save_map("/maps/copy.mbd");
  EXPECT_GT(empty, 0);
  EXPECT_LT(empty, static_cast<int>(tavenor.size()));
  EXPECT_EQ(read_file(home + "/maps/copy.mbd.bak"), tavenor);

  // The cleared map loads again in full.
  ASSERT_EQ(ctrl->load_map("/maps/tavenor.mbd", nullptr), static_cast<int>(tavenor.size()));
  EXPECT_EQ(ctrl->map.edges.count, 21);
}

TEST_F(controller, a_bad_map_file_is_logged_and_leaves_the_map_and_index_as_they_were) {
  ASSERT_GT(ctrl->load_map("/maps/tavenor.mbd", nullptr), 0);
  // The root pointer is kept to compare later: a failed load must leave the very same tree in
  // place, not build an equal one.
  const aabb_node_t* root = ctrl->index.root();
  bytes_t bad = read_file(tavenor_path());
  bad.resize(bad.size() / 2);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // load_map opens the file.
  std::ofstream(home + "/maps/bad.mbd", std::ios::binary)
      .write(reinterpret_cast<const char*>(bad.data()), bad.size());
  // Cleared here so that a line found after the next load can only come from that load.
  host::log_clear();
  EXPECT_EQ(ctrl->load_map("/maps/bad.mbd", nullptr), -1);
  EXPECT_FALSE(host::log_lines().empty());
  EXPECT_EQ(ctrl->load_map("/maps/none.mbd", nullptr), -1);
  EXPECT_TRUE(logged_error("Cannot open /maps/none.mbd map file"));
  EXPECT_EQ(ctrl->map.edges.count, 21);
  EXPECT_EQ(ctrl->index.root(), root);
}

TEST_F(controller, nodes_are_shared_within_reach_and_the_array_grows_with_its_hidden_record) {
  auto& nodes = ctrl->map.nodes;
  // A node is shared when the squared distance to an existing one is below 0.1. The new position
  // is then dropped and the old index answered.
  EXPECT_EQ(ctrl->add_node({0, 0, 0}), 0);
  EXPECT_EQ(nodes.capacity, 64);
  EXPECT_EQ(ctrl->add_node({0.3f, 0, 0}), 0);  // 0.09 < 0.1
  EXPECT_EQ(ctrl->add_node({0.4f, 0, 0}), 1);  // 0.16
  // This reference points into the array, so it is read before the loop below makes the array
  // grow.
  const map_node_t& fresh = nodes[1];
  EXPECT_EQ(fresh.back_edge, -1);
  EXPECT_EQ(fresh.forward_edge, -1);
  EXPECT_EQ(fresh.back_kind, map_edge_road);
  EXPECT_EQ(fresh.forward_kind, map_edge_road);
  EXPECT_EQ(fresh.road_name, -1);
  EXPECT_EQ(fresh.flags, 0u);
  // Positions 10 apart are never shared. Indices 2 to 64 make 65 nodes, one more than the first 64
  // places hold.
  for (int i = 2; i < 65; ++i) ASSERT_EQ(ctrl->add_node({static_cast<float>(i * 10), 0, 0}), i);
  EXPECT_EQ(nodes.capacity, 128);
  const map_node_t zero{vec_t{}, vec_t{}, 0, 0, 0, 0, 0, 0};
  // Index -1 is the hidden record in front of the first node. It is checked after the growth to
  // 128, when it must still be zeroed.
  EXPECT_EQ(std::memcmp(&nodes[-1], &zero, sizeof zero), 0);

  EXPECT_EQ(ctrl->add_aux_node({1, 2, 3}), 0);
  EXPECT_EQ(ctrl->add_aux_node({1, 2, 3.1f}), 0);
  EXPECT_EQ(ctrl->map.aux_nodes[0].edge[1], -1);
}

TEST_F(controller, records_are_appended_by_their_growth_steps) {
  // A group takes four stamps and its first index is answered: 0, then 4. Sixteen groups fill 64
  // places, so the seventeenth starts at 64 and the capacity goes to 128.
  EXPECT_EQ(ctrl->new_stamp_group(), 0);
  EXPECT_EQ(ctrl->new_stamp_group(), 4);
  EXPECT_EQ(ctrl->map.stamps.capacity, 64);
  for (int i = 2; i < 16; ++i) ctrl->new_stamp_group();
  EXPECT_EQ(ctrl->new_stamp_group(), 64);
  EXPECT_EQ(ctrl->map.stamps.capacity, 128);

  EXPECT_EQ(ctrl->new_edge(), 0);
  EXPECT_EQ(ctrl->map.edges.capacity, 32);
  EXPECT_EQ(ctrl->new_aux_edge(), 0);
  EXPECT_EQ(ctrl->map.aux_edges.capacity, 32);
  for (int i = 0; i < 17; ++i) {
    ASSERT_EQ(ctrl->new_sign(), i);
    ASSERT_EQ(ctrl->new_city_block(), i);
    ASSERT_EQ(ctrl->new_free_item(), i);
    ASSERT_EQ(ctrl->new_misc_item(), i);
  }
  EXPECT_EQ(ctrl->map.signs.capacity, 32);
  EXPECT_EQ(ctrl->map.misc_items.capacity, 32);
}

TEST_F(controller, edge_definitions_come_from_the_segment_server_by_kind_and_model) {
  const seg_server_t& s = *ctrl->server;
  // Model 0 of both tables is used below, so neither may be empty. City roads are optional in the
  // data and are tested only when present.
  ASSERT_GT(s.cross_count, 0);
  ASSERT_GT(s.road_count, 0);
  map_edge_t edge;
  edge.model = 0;
  edge.kind = map_edge_road;
  EXPECT_EQ(ctrl->get_edge_def(edge, 0), nullptr);
  EXPECT_EQ(ctrl->get_road_def(&edge), &s.roads[0]);
  edge.kind = map_edge_cross;
  EXPECT_EQ(ctrl->get_edge_def(edge, 0), &s.crosses[0]);
  EXPECT_EQ(ctrl->get_road_def(&edge), nullptr);
  EXPECT_EQ(ctrl->get_road_def(nullptr), nullptr);
  if (s.city_road_count > 0) {
    edge.kind = map_edge_city_road;
    EXPECT_EQ(ctrl->get_road_def(&edge), &s.city_roads[0]);
  }

  edge.kind = map_edge_cross;
  // The count itself is the first index past the table. It must give null and a log line, and a
  // negative model below must give null too.
  edge.model = s.cross_count;
  EXPECT_EQ(ctrl->get_edge_def(edge, 0), nullptr);
  EXPECT_TRUE(logged_error("names template"));
  edge.kind = map_edge_road;
  edge.model = -7;
  EXPECT_EQ(ctrl->get_road_def(&edge), nullptr);
}

TEST_F(controller, the_start_pose_is_the_start_position_without_rotation) {
  ctrl->map.start = {1, 2, 3};
  vec_t p;
  // Filled with ones so that a call which leaves the rotation untouched fails.
  quat_t q{1, 1, 1, 1};
  ctrl->get_start_pose(p, q);
  EXPECT_EQ(p, (vec_t{1, 2, 3}));
  // is_zero holds here although w is 1, so it tells of no rotation rather than of four zero
  // components.
  EXPECT_TRUE(q.is_zero());
  EXPECT_NEAR(q.w, 1.0f, 1e-6f);
}

// ---- movers
// --------------------------------------------------------------------------------------

class movers : public controller {
 protected:
  bool load_server() override { return false; }

  // A mover along +x from 0 to 1000 (segment 0) and on to 2000 (segment 1).
  map_misc_item_t& add_mover(uint32_t flags, int32_t value, uint32_t delay, uint32_t speed = 0) {
    // The result is a reference into misc_items, so it holds only while the array does not grow.
    const int32_t i = ctrl->new_misc_item();
    map_misc_item_t& m = ctrl->map.misc_items[i];
    m = map_misc_item_t{};
    m.type = map_misc_mover;
    m.point[0] = {0, 0, 0};
    m.point[1] = {1000, 0, 0};
    m.point[2] = {2000, 0, 0};
    m.vector[0] = m.vector[1] = m.vector[2] = {1, 0, 0};
    m.value[0] = m.value[1] = value;
    // The delay in seconds sits in the upper 16 bits and the speed in the lower 16: a delay of 2
    // with speed 0 is 131072.
    m.speed = delay << 16 | speed;
    // The low bits of the flags are the number of segments: 1 ends the way at 1000, 2 at 2000, and
    // 0 leaves no way at all.
    m.flags = flags;
    // Activation comes last because it files the mover in the list and sets list_node, which the
    // assignment of a fresh record would wipe.
    ctrl->activate_mover(m);
    return m;
  }
  // Runs the movers for `seconds` in steps of dt; answers x of the mover after each step.
  std::vector<float> run(map_misc_item_t& m, float seconds, float dt = 0.1f) {
    std::vector<float> xs;
    // Rounded because 0.9 / 0.1 in floats may fall just below 9 and would then lose a step.
    for (int k = 0; k < static_cast<int>(std::lround(seconds / dt)); ++k) {
      ctrl->animate_movers(dt);
      xs.push_back(services.positions[m.instance].x);
    }
    return xs;
  }
};

// A value of 500000 comes to half a segment a second: ten steps of 0.1 s reach 500, nine more
// reach 950, still short of the end.
TEST_F(movers, a_straight_mover_of_value_500000_takes_two_seconds_a_segment) {
  map_misc_item_t& m = add_mover(1, 500000, 0);
  EXPECT_EQ(ctrl->lists[ctrl_list_movers].count, 1);
  EXPECT_EQ(m.list_node, ctrl->lists[ctrl_list_movers].head);
  const std::vector<float> xs = run(m, 1.0f);
  EXPECT_NEAR(xs.back(), 500.0f, 1.0f);
  EXPECT_NE(m.instance, nullptr);
  const std::vector<float> more = run(m, 0.9f);
  EXPECT_NEAR(more.back(), 950.0f, 1.0f);
}

TEST_F(movers, without_bounce_the_mover_starts_again_from_its_first_point) {
  map_misc_item_t& m = add_mover(2, 500000, 0);  // two segments, 4 s a round
  const std::vector<float> xs = run(m, 4.5f);
  // Entry 19 is the state after twenty steps. A step covers 50 cm, so the tolerance allows about
  // one step either way.
  EXPECT_NEAR(xs[19], 1000.0f, 55.0f);  // 2 s
  const float peak = *std::max_element(xs.begin(), xs.end());
  EXPECT_GT(peak, 1900.0f);
  // 4.5 s is half a second into the second round, so x should be about 250.
  EXPECT_LT(xs.back(), 300.0f);  // back near the first point after 4 s
  EXPECT_EQ(m.flags & map_mover_backwards, 0u);
}

// A round is 2 s out, 2 s of waiting, 2 s back and 2 s of waiting, so 12 s surely holds both
// stops.
TEST_F(movers, a_bounced_mover_waits_its_delay_at_each_end_and_runs_back) {
  map_misc_item_t& m = add_mover(1 | map_mover_bounce, 500000, 2);
  const std::vector<float> xs = run(m, 12.0f);
  // The first run of frames standing at the far end, then the next run standing at the start.
  auto run_of = [&](size_t from, auto at) {
    while (from < xs.size() && !at(xs[from])) ++from;
    size_t n = 0;
    while (from + n < xs.size() && at(xs[from + n])) ++n;
    // The pair is the first matching frame and the length of the run. Without a match it is
    // xs.size() and 0.
    return std::make_pair(from, static_cast<int>(n));
  };
  const auto [first_end, at_end] = run_of(0, [](float x) { return x >= 999.0f; });
  // The search begins after the far stop, so the frames near 0 at the outset are not taken for the
  // return.
  const auto [first_start, at_start] =
      run_of(first_end + at_end, [](float x) { return x <= 1.0f; });
  // Two seconds are 20 frames of 0.1 s; the bounds leave room for frames only partly spent
  // waiting.
  EXPECT_GE(at_end, 19);
  EXPECT_LE(at_end, 22);
  EXPECT_GE(at_start, 19);
  EXPECT_LE(at_start, 22);
  EXPECT_LT(first_start, xs.size());
  // Between the two stops it runs back at the same pace.
  const size_t back = first_end + static_cast<size_t>(at_end) + 10;
  ASSERT_LT(back, xs.size());
  // Ten frames after the stop, at 50 cm each, it should be near 500.
  EXPECT_GT(xs[back], 300.0f);
  EXPECT_LT(xs[back], 800.0f);
}

TEST_F(movers, a_curved_mover_runs_at_its_speed_along_the_curve_and_faces_its_way) {
  // Segment value is its length: 1000 cm at 500 cm/s takes 2 s.
  map_misc_item_t& m = add_mover(1 | map_mover_use_curve | map_mover_follow, 1000, 0, 500);
  m.vector[0] = m.vector[1] = {1, 0, 0};
  const std::vector<float> xs = run(m, 1.0f);
  EXPECT_NEAR(xs.back(), 500.0f, 2.0f);
  // Forward is -z in the model's own space, so a mover that faces its way turns it to +x.
  const vec_t ahead = quat_rotate(services.rotations[m.instance], vec_t{0, 0, -1});
  EXPECT_NEAR(ahead.x, 1.0f, 1e-3f);
}

TEST_F(movers, malformed_movers_stay_still_or_are_mended) {
  map_misc_item_t& none = add_mover(0, 500000, 0);  // no segment
  map_misc_item_t& far = add_mover(1, 500000, 0);
  // The top four bits of the state are the current segment. Segment 3 is out of range and is set
  // back to 0, after which half a second moves the mover to 250 as usual.
  far.state = 3u << 28;                                                   // segment 3 of 1
  map_misc_item_t& zero = add_mover(1 | map_mover_use_curve, 0, 0, 100);  // curve of length 0
  ctrl->animate_movers(0.5f);
  EXPECT_EQ(none.instance, nullptr);
  EXPECT_EQ(far.state >> 28, 0u);
  EXPECT_NEAR(services.positions[far.instance].x, 250.0f, 1.0f);
  EXPECT_EQ(services.positions[zero.instance].x, 0.0f);
}

}  // namespace

namespace {

TEST_F(controller, each_frame_advances_the_models_and_movers_by_the_process_frame_time) {
  const int32_t i = ctrl->new_misc_item();
  map_misc_item_t& m = ctrl->map.misc_items[i];
  m = map_misc_item_t{};
  m.type = map_misc_mover;
  m.point[1] = {1000, 0, 0};
  m.value[0] = 500000;
  m.flags = 1;
  ctrl->activate_mover(m);

  entity_proc_t proc;
  proc.frame_time = 0.25;
  ctrl->process = &proc;
  // Two frames of 0.25 s make 0.5 s: the models advance by that sum and the mover covers a quarter
  // of its 1000 cm.
  ctrl->handler();
  ctrl->handler();
  // The process is a local of this test, so the controller must let go of it before the fixture is
  // torn down.
  ctrl->process = nullptr;
  EXPECT_FLOAT_EQ(services.advanced, 0.5f);
  EXPECT_NEAR(services.positions[m.instance].x, 250.0f, 1.0f);
}

TEST_F(controller, destroy_levels_unload_the_map_and_then_free_the_server_and_index) {
  ASSERT_GT(ctrl->load_map("/maps/tavenor.mbd", nullptr), 0);
  // Drawing first builds visuals, so that the later match of released and built counts means
  // something.
  ctrl->draw_map(everywhere());
  EXPECT_FALSE(services.built.empty());
  ctrl->destroy(0);
  EXPECT_FALSE(ctrl->server->loaded());
  EXPECT_EQ(ctrl->map.edges.data, nullptr);
  EXPECT_EQ(ctrl->map.nodes.data, nullptr);
  EXPECT_EQ(ctrl->visual_lru.count, 0);
  EXPECT_EQ(services.released.size(), services.built.size());
  // Level 0 emptied the server but kept the object; level 10 frees the object, the index and the
  // visual slots.
  ctrl->destroy(10);
  EXPECT_EQ(ctrl->server, nullptr);
  EXPECT_EQ(ctrl->index.root(), nullptr);
  EXPECT_EQ(ctrl->visual_slots, nullptr);
  entity_free(ctrl);
  // Cleared so that nothing afterwards reaches the freed controller through the fixture.
  ctrl = nullptr;
}

TEST_F(controller, missing_view_services_are_reported_once_each) {
  ASSERT_GT(ctrl->load_map("/maps/tavenor.mbd", nullptr), 0);
  ctrl->set_services(nullptr);
  host::log_clear();
  // Drawn twice on purpose: the second pass lacks the same service but must add no second line.
  ctrl->draw_map(everywhere());
  ctrl->draw_map(everywhere());
  int build_lines = 0;
  for (const host::log_line& line : host::log_lines())
    build_lines += line.text.find("Road view service build_segment") != std::string::npos;
  EXPECT_EQ(build_lines, 1);
  ctrl->set_services(&services);
}

}  // namespace
