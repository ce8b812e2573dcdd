// The traffic's roads and lane lists: registration, release and purge, the ordered insertion with
// its edge walks and resets, and the hand-over from list to list.
#include <gtest/gtest.h>

#include <vector>

#include "vehicles/tests/traffic_map.h"

namespace traffic_test {
namespace {

using roads = traffic_fixture;

// A key that is already listed gets no second record: each call adds a reference, and a segment is
// listed only once. The counts run 3, 2, 1, 0 through the three releases, and only the last marks
// the record released.
TEST_F(roads, registration_lists_segments_once_and_counts_references) {
  core.register_road(100000, 3, false, -1);
  core.register_road(100000, 3, false, -1);
  core.register_road(100000, 5, false, -1);
  core.register_road(300050, 1, true, 8);
  ASSERT_EQ(core.road_count, 2);
  // This reference stays usable to the end of the test because unregistering only marks the
  // record; records move in the purge, which is not called here.
  const traffic_road_t& r = core.roads[0];
  EXPECT_EQ(r.references, 3);
  EXPECT_EQ(r.segment_count, 2);
  EXPECT_EQ(r.segments[0], 3);
  EXPECT_EQ(r.segments[1], 5);
  EXPECT_TRUE(core.roads[1].junction_group);
  EXPECT_EQ(core.roads[1].first_curve, 8);
  EXPECT_EQ(map.light_groups, (std::vector<int32_t>{3, 1})) << "one group per new record";

  // Segment 3 was registered twice, yet one release takes it off the list. Segments carry no count
  // of their own, only the road does.
  core.unregister_road(100000, 3);
  EXPECT_EQ(r.segment_count, 1);
  EXPECT_EQ(r.segments[0], 5);
  // No segment matches -1, so this call spends a reference and leaves the list alone.
  core.unregister_road(100000, -1);
  EXPECT_FALSE(r.released);
  core.unregister_road(100000, 5);
  EXPECT_TRUE(r.released);
  EXPECT_EQ(r.segment_count, 0);
}

TEST_F(roads, full_tables_refuse_with_a_log_line) {
  // The last three keys find the table full. The first of them is 1000 + traffic_road_capacity,
  // which must stay unknown afterwards.
  for (int32_t i = 0; i < traffic_road_capacity + 3; ++i)
    core.register_road(1000 + i, i, false, -1);
  EXPECT_EQ(core.road_count, traffic_road_capacity);
  EXPECT_EQ(core.find_road(1000 + traffic_road_capacity), -1);
  EXPECT_EQ(log_count("roads are registered; road"), 3);

  // Road 1000 already holds segment 0 from the loop above, so these traffic_road_segments new ones
  // overflow its list by exactly one.
  for (int32_t s = 1; s <= traffic_road_segments; ++s)
    core.register_road(1000, 1000 + s, false, -1);
  EXPECT_EQ(core.roads[0].segment_count, traffic_road_segments);
  EXPECT_EQ(log_count("segments; segment"), 1);
  EXPECT_EQ(core.roads[traffic_road_capacity].heads[0][0], -1) << "the spare record untouched";
}

TEST_F(roads, switched_off_traffic_registers_nothing) {
  map.traffic_on = false;
  core.register_road(100000, 0, false, -1);
  EXPECT_EQ(core.road_count, 0);
  map.traffic_on = true;
  core.register_road(100000, 0, false, -1);
  map.traffic_on = false;
  // The switch stops releases as well as registrations, so the reference taken while traffic was
  // on remains.
  core.unregister_road(100000, 0);
  EXPECT_EQ(core.roads[0].references, 1);
  EXPECT_FALSE(core.roads[0].released);
}

TEST_F(roads, purge_takes_released_empty_roads_and_renumbers_the_cars_behind) {
  for (int32_t i = 0; i < 3; ++i) core.register_road(100000 + i, i, false, -1);
  const int32_t on_first = add_car(0, 0, 5000.0f);
  const int32_t on_last = add_car(2, 2, 5000.0f);

  // Released and registered again before the purge: cars and lists stay.
  core.unregister_road(100000, 0);
  core.register_road(100000, 0, false, -1);
  core.purge_released_road();
  EXPECT_EQ(core.road_count, 3);
  EXPECT_EQ(list(0), (std::vector<int32_t>{on_first}));

  // Released with a car on it: not purged, tried again later.
  core.unregister_road(100000, 0);
  core.purge_released_road();
  EXPECT_EQ(core.road_count, 3);
  // A released road can go only when its lane lists are empty, so the car has to leave first.
  core.take_out_of_play(on_first);
  core.purge_released_road();  // the position had passed the record: nothing this time
  EXPECT_EQ(core.road_count, 3);
  core.purge_released_road();
  ASSERT_EQ(core.road_count, 2);
  // The records behind the purged one move down a place: key 100002 goes from index 2 to 1. Its
  // car's road_index must follow, or the car would point past the end of the table.
  EXPECT_EQ(core.roads[0].key, 100001);
  EXPECT_EQ(core.cars[on_last].road_index, 1);
  EXPECT_EQ(list(1), (std::vector<int32_t>{on_last}));
  EXPECT_EQ(map.removed_light_groups, (std::vector<int32_t>{0}));
}

TEST_F(roads, insertion_orders_cars_by_distance_along_the_edge) {
  core.register_road(100000, 1, false, -1);
  // The four insertions cover the empty list, the head (8000), the tail (1000) and a place in the
  // middle (5000, between 8000 and 3000).
  const int32_t a = add_car(0, 1, 3000.0f);
  const int32_t b = add_car(0, 1, 8000.0f);
  const int32_t c = add_car(0, 1, 1000.0f);
  const int32_t d = add_car(0, 1, 5000.0f);
  EXPECT_EQ(list(0), (std::vector<int32_t>{b, d, a, c})) << "the farther car nearer the head";
  // Driving against the edge's node order the list is separate.
  const int32_t e = add_car(0, 1, 2000.0f, 1, false);
  EXPECT_EQ(list(0, 1, 0), (std::vector<int32_t>{e}));
}

TEST_F(roads, insertion_finds_cars_on_the_edges_ahead_and_behind) {
  core.register_road(100000, 0, false, -1);
  // Edges 0..3 along +x; cars driving forward: edge 3 is ahead of edge 1, edge 0 behind.
  const int32_t far = add_car(0, 3, 5000.0f);
  const int32_t near = add_car(0, 0, 5000.0f);
  const int32_t middle = add_car(0, 1, 5000.0f);
  EXPECT_EQ(list(0), (std::vector<int32_t>{far, middle, near}));
  const int32_t second_far = add_car(0, 3, 2000.0f);
  // The edge counts before the distance: at 100 on edge 2 this car is still ahead of the one at
  // 5000 on edge 1.
  const int32_t between = add_car(0, 2, 100.0f);
  EXPECT_EQ(list(0), (std::vector<int32_t>{far, second_far, between, middle, near}));
}

struct broken_map_case {
  const char* name;
  bool ring;          // a ring of road edges: the walk never ends
  int32_t stop_kind;  // kind of the edges around the car's edge
  const char* error;
};

TEST_F(roads, inconsistent_maps_reset_the_traffic) {
  const broken_map_case cases[] = {
      {"disconnected", false, 3,
       "Unconsistent map - edge disconnection detected!! - traffic will "
       "not work!"},
      {"ring", true, 1, "Unconsistent map - cycle detected!!"},
  };
  for (const broken_map_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the traffic and the log start afresh; otherwise the second
    // case would count the first one's "Reseting traffic" line too.
    core.reset();
    host::log_clear();
    map.chain(c.ring ? 30 : 5, 10000.0f);
    if (c.ring) map.close_ring();
    map.edges[0].kind = map.edges[4].kind = c.stop_kind;
    core.register_road(100000 + (c.ring ? 1 : 0), 0, false, -1);
    const int32_t road = core.find_road(100000 + (c.ring ? 1 : 0));
    // A car on edge 2 and one on an edge that no walk along road edges reaches.
    map.edges.push_back(test_edge_t{});
    const auto lonely_edge = static_cast<int32_t>(map.edges.size()) - 1;
    // This car keeps the lane list from being empty, so the next insertion has to search the edges
    // for it and fails.
    add_car(road, lonely_edge, 100.0f);
    ASSERT_EQ(core.active_count, 1);
    // The slot is taken from the free stack and made active by hand, so that the result of
    // insert_car can be checked directly. The car is placed before the insertion, which needs its
    // position on the edge.
    const int32_t slot = core.free_stack[--core.free_top];
    core.active[core.active_count++] = slot;
    map.place_car(core.cars[slot], 2, true, 0.5f, 600.0f, 1.0f, -1);
    // The reset happens inside this call. After false the slot is back on the free stack and the
    // caller must not go on using it as a car in play.
    EXPECT_FALSE(core.insert_car(2, road, slot, 1, true));
    EXPECT_EQ(log_count(c.error), 1);
    EXPECT_EQ(log_count("Reseting traffic"), 1);
    EXPECT_EQ(core.active_count, 0);
    EXPECT_EQ(core.free_top, traffic_slots - 1) << "every slot back on the free stack";
    EXPECT_TRUE(core.roads[road].lists_empty());
    EXPECT_TRUE(core.burst);
  }
}

TEST_F(roads, cars_pass_from_list_to_list_at_the_heads) {
  core.register_road(100000, 0, false, -1);
  // Junction keys are 300000 plus 50 for each segment number, so 300050 belongs to segment 1.
  core.register_road(300050, 1, true, 0);
  const int32_t front = add_car(0, 0, 8000.0f);
  const int32_t back = add_car(0, 0, 2000.0f);
  traffic_car_t& f = core.cars[front];
  traffic_car_t& b = core.cars[back];

  // A refused car stays in its list. Once the front car has left, this one is the head and the
  // same call succeeds further down.
  EXPECT_FALSE(core.leave_road(b)) << "not the head";
  ASSERT_TRUE(core.leave_road(f));
  // Between leave_road and enter_road a car belongs to no road and no lane list.
  EXPECT_EQ(f.road_index, -1);
  EXPECT_EQ(list(0), (std::vector<int32_t>{back}));

  // The flags are set before enter_road because it derives the blinkers from them.
  f.curve_flags = 16;  // left blinker on the curve ahead
  f.cruise_speed = 2500;
  core.enter_road(f, 300050, 3, true);
  EXPECT_EQ(f.road_index, 1);
  EXPECT_EQ(list(1, 3), (std::vector<int32_t>{front}));
  EXPECT_TRUE(f.left_blinker);
  EXPECT_FALSE(f.right_blinker);
  EXPECT_FLOAT_EQ(f.target_speed, 3500.0f);

  ASSERT_TRUE(core.leave_road(b));
  // With both bits set (24) the right blinker wins and the left stays off.
  b.curve_flags = 8 | 16;
  core.enter_road(b, 300050, 3, true);
  EXPECT_EQ(list(1, 3), (std::vector<int32_t>{front, back})) << "appended at the tail";
  EXPECT_TRUE(b.right_blinker);
  EXPECT_FALSE(b.left_blinker);

  ASSERT_TRUE(core.leave_road(f));
  // A car taken out of play must give back the semaphore it holds, or the place would stay
  // occupied by a car that no longer exists.
  f.held_semaphore = 4;
  core.enter_road(f, 999999, 1, true);
  EXPECT_FALSE(core.in_play(front)) << "an unknown key takes the car out of play";
  EXPECT_EQ(core.free_stack[core.free_top - 1], front);
  EXPECT_EQ(map.released_semaphores, (std::vector<int32_t>{4}));
  EXPECT_EQ(list(1, 3), (std::vector<int32_t>{back}));
}

TEST_F(roads, lane_moves_keep_the_order_and_oversized_lanes_are_clamped) {
  core.register_road(100000, 0, false, -1);
  const int32_t a = add_car(0, 1, 6000.0f, 2);
  const int32_t b = add_car(0, 1, 4000.0f, 1);
  const int32_t c = add_car(0, 1, 2000.0f, 2);
  // Unlike enter_road, a lane move places the car by distance: 4000 goes between 6000 and 2000,
  // not to the tail.
  ASSERT_TRUE(core.move_to_lane(b, 2));
  EXPECT_EQ(list(0, 2), (std::vector<int32_t>{a, b, c}));
  EXPECT_EQ(list(0, 1), (std::vector<int32_t>{}));

  // Lane 8 is one past the last list, so the car goes into list 7 and the log reports it.
  const int32_t wide = add_car(0, 1, 1000.0f, 8);
  EXPECT_EQ(list(0, 7), (std::vector<int32_t>{wide}));
  EXPECT_EQ(log_count("lane 8 has no lane list"), 1);
}

}  // namespace
}  // namespace traffic_test
