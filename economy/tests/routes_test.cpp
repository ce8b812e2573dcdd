// The map's AI data and route table as the economy reads them, the routes of jobs and the route
// queries about a hired driver.
#include <cstring>
#include <string>
#include <vector>

#include "economy/tests/economy_fixture.h"
#include "road/game_ctrl/neighbour_records.h"

namespace economy_test {
namespace {

// Checks how the economy loads a map's docks and route table, finds the route of a job, and
// follows a route for a hired driver. read_ai_data takes the map's name, reads the docks from the
// .aid file beside it, sorts them by edge and links them to the traders, who must therefore exist
// before it runs. A dock's index after sorting is the point number by which the .rte table names
// its pairs. get_route looks up one pair, and get_job_route adds the direction in which a job
// travels it. Several tests change a few bytes of these files to see what is still accepted.
class routes : public bare_tree {
 protected:
  void SetUp() override {
    bare_tree::SetUp();
    ASSERT_TRUE(e.traders.allocate(4));
    e.traders.count = 4;
    for (int i = 0; i < 4; ++i) e.traders[i].city = e.traders[i].dock = e.traders[i].first_job = -1;
  }

  // AI data with docks of edges 30, 10, 20 (out of order) for traders 2, 0 and none.
  static std::string three_docks() {
    bytes_t aid;
    // The file starts with its version, of which 2 is accepted, and the number of dock records.
    aid.i32(2);
    aid.i32(3);
    put_dock(aid, 30, 2, 2, 30.0f);
    put_dock(aid, 10, 3, 0, 10.0f);
    put_dock(aid, 20, 1, -1, 20.0f);
    return aid.data;
  }

  test_economy_t e;
};

// The records come as edges 30, 10, 20 and must end as points 0, 1, 2 for edges 10, 20, 30.
// Traders have to store the sorted index, or their routes would be looked up under the wrong pair.
TEST_F(routes, the_files_sit_beside_the_map_and_docks_are_sorted_by_edge) {
  write("/maps/x.aid", three_docks());
  write("/maps/x.rte", route_file(3, {{0, 1, {20, 5, 10}, {0, 30, 70}, 70}}));
  ASSERT_EQ(e.read_ai_data("/maps/x.mbd"), 1);
  EXPECT_TRUE(logged("AI data /maps/x.aid successfuly loaded...."));
  EXPECT_STREQ(e.route_table.path, "/maps/x.rte");
  ASSERT_EQ(e.docks.count, 3);
  EXPECT_EQ(e.docks[0].edge, 10);
  EXPECT_EQ(e.docks[1].edge, 20);
  EXPECT_EQ(e.docks[2].edge, 30);
  EXPECT_EQ(e.docks[0].slot_count, 3);
  EXPECT_EQ(e.docks[0].target.x, 10.0f);
  EXPECT_EQ(e.docks[0].slot_pos[2].x, 300.0f);
  EXPECT_EQ(e.docks[0].slot_rot[0].w, 1.0f);
  // The loop covers all dock_slots_max places, not just the three in use, so unused places must be
  // set to empty as well.
  for (int s = 0; s < dock_slots_max; ++s) {
    EXPECT_EQ(e.docks[0].slot_job[s], -1);
    EXPECT_EQ(e.docks[0].slot_state[s], slot_inactive);
    EXPECT_EQ(e.docks[0].slot_trailer[s], nullptr);
  }
  EXPECT_EQ(e.traders[0].dock, 0);
  EXPECT_EQ(e.traders[2].dock, 2);
  EXPECT_EQ(e.traders[1].dock, -1);

  route_t r;
  ASSERT_EQ(e.get_route(0, 1, r), 0);
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.length, 70u);
  EXPECT_EQ(r.edges[0], 20);
  EXPECT_EQ(r.distances[1], 30);
  EXPECT_EQ(e.get_route(1, 2, r), -1) << "a pair without a record";
  // A failed lookup also clears the result, so the route found just before cannot be mistaken for
  // this one.
  EXPECT_EQ(r.count, 0);
}

// The extension is cut at the last dot of the file name itself. A dot in a folder name, as in
// v1.2, must stay, or the path would lead to another folder.
TEST_F(routes, the_route_path_takes_the_text_after_the_last_dot_of_the_name) {
  const struct {
    const char* map;
    const char* route;
  } cases[] = {{"/maps/x.mbd", "/maps/x.rte"},
               {"/maps/x.old.mbd", "/maps/x.old.rte"},
               {"/maps/v1.2/x", "/maps/v1.2/x.rte"}};
  for (const auto& c : cases) {
    // No files exist for these maps, so the result of the call is ignored: the path is set even
    // when loading fails.
    e.read_ai_data(c.map);
    EXPECT_STREQ(e.route_table.path, c.route) << c.map;
  }
  host::log_clear();
  // The name has 6 + 130 + 4 = 140 characters. It must be refused as a whole, with the route path
  // left empty, and not be shortened to the path of some other file.
  const std::string long_name = "/maps/" + std::string(130, 'a') + ".mbd";
  EXPECT_EQ(e.read_ai_data(long_name.c_str()), -1);
  EXPECT_TRUE(logged("is too long for its AI data"));
  EXPECT_STREQ(e.route_table.path, "");
}

TEST_F(routes, ai_data_of_another_version_is_refused) {
  bytes_t aid;
  aid.i32(1);
  aid.i32(1);
  put_dock(aid, 5, 1, 0);
  write("/maps/x.aid", aid.data);
  EXPECT_EQ(e.read_ai_data("/maps/x.mbd"), -1);
  EXPECT_TRUE(logged("Incorrect version of AI data ! (/maps/x.aid)"));
  EXPECT_EQ(e.docks.count, 0);
  EXPECT_EQ(e.traders[0].dock, -1);

  EXPECT_EQ(e.read_ai_data("/maps/missing.mbd"), -1);
  EXPECT_TRUE(logged("Cannot open /maps/missing.aid map file"));
}

TEST_F(routes, cut_or_miscounted_ai_data_is_refused_without_reading_past_it) {
  const std::string whole = three_docks();
  // The header takes 8 bytes and each dock record 312. The cuts fall inside the version, inside
  // the count, before the first record, inside it, right after it, and one byte before the end of
  // the third.
  const size_t cuts[] = {0, 3, 4, 7, 8, 100, 8 + 312, 8 + 3 * 312 - 1};
  for (size_t cut : cuts) {
    write("/maps/cut.aid", whole.substr(0, cut));
    host::log_clear();
    EXPECT_EQ(e.read_ai_data("/maps/cut.mbd"), -1) << cut;
    EXPECT_TRUE(logged("cut short")) << cut;
    EXPECT_EQ(e.docks.count, 0) << cut;
  }
  std::string negative = whole;
  // These four bytes hold the dock count, which becomes -1. Used unchecked as a size, it could
  // turn into a huge number.
  negative[4] = '\xFF', negative[5] = '\xFF', negative[6] = '\xFF', negative[7] = '\xFF';
  write("/maps/cut.aid", negative);
  EXPECT_EQ(e.read_ai_data("/maps/cut.mbd"), -1);
  EXPECT_EQ(e.docks.count, 0);
}

// A bad field does not cost the whole file. An unknown trader becomes -1, nine places are cut to
// dock_slots_max, and a negative count becomes 0, so later loops over the places stay inside their
// arrays.
TEST_F(routes, bad_traders_and_place_counts_of_a_dock_are_held_to_the_tables) {
  bytes_t aid;
  aid.i32(2);
  aid.i32(2);
  put_dock(aid, 1, 9, 9);   // trader 9 of 4, nine places
  put_dock(aid, 2, -1, 3);  // negative place count
  write("/maps/x.aid", aid.data);
  ASSERT_EQ(e.read_ai_data("/maps/x.mbd"), 1);
  EXPECT_TRUE(logged("dock of edge 1 names trader 9 of 4; no trader"));
  EXPECT_EQ(e.docks[0].trader, -1);
  EXPECT_EQ(e.docks[0].slot_count, dock_slots_max);
  EXPECT_EQ(e.docks[1].slot_count, 0);
  EXPECT_EQ(e.traders[3].dock, 1);
}

// A saved game is read before the AI data: a trader's dock it kept must be a dock point of his
// own in the map's data, else it is logged and dropped; so also when the AI data is refused.
TEST_F(routes, a_trader_keeps_only_a_dock_point_that_names_him) {
  write("/maps/x.aid", three_docks());
  e.traders[0].dock = 2;      // the map gives him dock point 0
  e.traders[1].dock = 1;      // dock point 1 belongs to no trader
  e.traders[3].dock = 70000;  // past every dock point
  ASSERT_EQ(e.read_ai_data("/maps/x.mbd"), 1);
  EXPECT_EQ(e.traders[0].dock, 0);
  EXPECT_EQ(e.traders[2].dock, 2);
  EXPECT_EQ(e.traders[1].dock, -1);
  EXPECT_EQ(e.traders[3].dock, -1);
  // Traders 1 and 3 are logged. Trader 0 is not, because the map gives him a point of his own,
  // which replaces the kept one.
  EXPECT_EQ(log_count("which the map's 3 dock points do not give him"), 2);

  // Index 1 would fit the three points loaded before. It must still be dropped, because a refused
  // load leaves no points for it to name.
  e.traders[3].dock = 1;
  EXPECT_EQ(e.read_ai_data("/maps/missing.mbd"), -1);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(e.traders[t].dock, -1) << "no dock points: " << t;
}

TEST_F(routes, a_route_table_that_does_not_fit_its_file_gives_no_routes) {
  write("/maps/x.aid", three_docks());
  // The table starts with the number of points, then holds one four-byte offset for each ordered
  // pair, 3 x 3 = 9 here, and the route records follow.
  const std::string good =
      route_file(3, {{0, 1, {20, 10}, {0, 50}, 50}, {0, 2, {30, 10}, {0, 9}, 9}});
  struct case_t {
    const char* name;
    std::string file;
    const char* log;  // "" when none is expected
  };
  // Keeps the point count and five of the nine offsets.
  std::string offsets_cut = good.substr(0, 4 + 4 * 5);
  std::string first_beyond = good;
  first_beyond[8] = '\x7F';  // entry 1: far beyond the end
  std::vector<case_t> cases = {
      {"one_point", route_file(1, {}), ""},
      {"offsets_cut", offsets_cut, "is cut short: 3 points need 9 offsets"},
      {"first_route_beyond", first_beyond, "lies outside the file"},
      {"header_cut", good.substr(0, 3), "is cut short"},
  };
  for (const case_t& c : cases) {
    write("/maps/x.rte", c.file);
    host::log_clear();
    e.read_ai_data("/maps/x.mbd");
    route_t r;
    EXPECT_EQ(e.get_route(0, 1, r), -1) << c.name;
    if (*c.log) {
      EXPECT_TRUE(logged(c.log)) << c.name;
    }
  }
  // Loading the intact file last shows that the refusals before it leave nothing behind that
  // blocks a later load.
  write("/maps/x.rte", good);
  e.read_ai_data("/maps/x.mbd");
  route_t r;
  EXPECT_EQ(e.get_route(0, 2, r), 0);
  EXPECT_EQ(r.distances[1], 9);
}

TEST_F(routes, a_route_record_outside_the_loaded_data_is_no_route) {
  write("/maps/x.aid", three_docks());
  std::string file = route_file(3, {{0, 1, {20, 10}, {0, 50}, 50}, {0, 2, {30, 10}, {0, 9}, 9}});
  // Skips the four-byte point count and the two offsets before it in the row of point 0.
  const size_t entry_0_2 = 4 + 4 * 2;
  const struct {
    const char* name;
    uint32_t offset;
  } cases[] = {{"before_the_first", 8 + 36 - 2}, {"odd", 8 + 36 + 1}, {"beyond", 5000}};
  // The offsets are tried at 42, just before the first record at 44, at the odd 45, where the
  // 16-bit values would be misaligned, and at 5000, past the end. Each record is judged when it is
  // asked for, so the route of pair 0, 1 stays usable.
  for (const auto& c : cases) {
    std::string bad = file;
    std::memcpy(&bad[entry_0_2], &c.offset, 4);
    write("/maps/x.rte", bad);
    e.read_ai_data("/maps/x.mbd");
    route_t r;
    EXPECT_EQ(e.get_route(0, 2, r), -1) << c.name;
    EXPECT_EQ(e.get_route(0, 1, r), 0) << c.name << ": the other route stays";
  }
  // A record whose edge count runs past the data.
  std::string long_count = file;
  // Steps over the 44 bytes before the first record and the 16 bytes of that record, to the edge
  // count of the second.
  const size_t second = 8 + 36 + 4 * 2 + 8;
  // Raises the count from 2 to 80 edges, which would need 320 bytes for edges and distances, far
  // more than the file has left.
  long_count[second] = '\x50';
  write("/maps/x.rte", long_count);
  e.read_ai_data("/maps/x.mbd");
  route_t r;
  EXPECT_EQ(e.get_route(0, 2, r), -1);
  EXPECT_EQ(e.get_route(2, 0, r), -1) << "pairs are asked lower point first";
}

// The record of points 0 and 2 lists edges 30, 20, 10, so it runs from the higher point to the
// lower. Job 0 starts at point 0 and has to walk it backwards, while job 1 starts at point 2 and
// follows it as stored.
TEST_F(routes, a_job_walks_its_route_backwards_from_the_lower_point) {
  write("/maps/x.aid", three_docks());
  write("/maps/x.rte",
        route_file(3, {{0, 1, {20, 10}, {0, 5}, 5}, {0, 2, {30, 20, 10}, {0, 40, 90}, 90}}));
  ASSERT_EQ(e.read_ai_data("/maps/x.mbd"), 1);
  ASSERT_TRUE(e.jobs.allocate(3));
  e.jobs.count = 2;
  e.jobs[0] = {0, 0, 2, 0.0f, 0};  // trader 0 at point 0 to trader 2 at point 2
  e.jobs[1] = {0, 2, 0, 0.0f, 0};
  route_t r;
  bool backwards = false;
  ASSERT_TRUE(e.get_job_route(0, r, backwards));
  EXPECT_TRUE(backwards);
  EXPECT_EQ(r.length, 90u);
  ASSERT_TRUE(e.get_job_route(1, r, backwards));
  EXPECT_FALSE(backwards);
  e.jobs[1].source = 1;  // a trader without a dock
  EXPECT_FALSE(e.get_job_route(1, r, backwards));
  // Job 7 is past the count of 2 and gives no route.
  EXPECT_FALSE(e.get_job_route(7, r, backwards));
}

// A driver on a route of eight edges 100..107 at a current position.
class driver_route : public routes {
 protected:
  // The route refers to the fixture's own arrays and does not hold the edges itself, so edges and
  // metres have to live as long as the driver uses it.
  void SetUp() override {
    routes::SetUp();
    ASSERT_TRUE(e.drivers.allocate(1));
    e.drivers.count = 1;
    driver = &e.drivers[0];
    route.count = 8;
    route.length = 700;
    route.edges = edges;
    route.distances = metres;
  }
  // Puts the driver at one index of the route. The edges are set after set_driver_route so that
  // they replace its starting position. At either end next_edge falls outside the route: backwards
  // at 0 it wraps to 65535, forwards at 7 it becomes 8.
  void place(bool backwards, int current) {
    e.set_driver_route(*driver, route, backwards);
    driver->current_edge = static_cast<uint16_t>(current);
    driver->next_edge = static_cast<uint16_t>(backwards ? current - 1 : current + 1);
  }
  // Returns the edges of the whole window. The driver, exit node and lane are checked on the empty
  // steps too, whose edge is -1.
  std::vector<int32_t> window_edges() {
    route_step_t window[route_window_steps];
    e.fill_route_window(0, window);
    std::vector<int32_t> out;
    for (const route_step_t& s : window) {
      EXPECT_EQ(s.driver, 0);
      EXPECT_EQ(s.exit_node, -1);
      EXPECT_EQ(s.lane, -1);
      out.push_back(s.edge);
    }
    return out;
  }
  // Reads just the last step, which takes the edge one beyond the window: six edges from the
  // current one, so a driver going forwards from 100 gets 106.
  int32_t lookahead() {
    route_step_t window[route_window_steps];
    e.fill_route_lookahead(0, window);
    return window[route_window_steps - 1].edge;
  }

  const uint16_t edges[8] = {100, 101, 102, 103, 104, 105, 106, 107};
  const uint16_t metres[8] = {0, 100, 200, 300, 400, 500, 600, 700};
  route_t route;
  driver_t* driver = nullptr;
};

// The window starts with the current edge and is filled up with -1 where the route ends. Backwards
// from index 2 it holds 102, 101, 100 and three empty steps. The cases at both ends also check
// that an index outside the route gives -1 and reads no edge.
TEST_F(driver_route, windows_look_ahead_in_the_driver_s_direction) {
  const struct {
    bool backwards;
    int current;
    std::vector<int32_t> window;
    int32_t next, lookahead;
  } cases[] = {
      {true, 2, {102, 101, 100, -1, -1, -1}, 101, -1},
      {true, 0, {100, -1, -1, -1, -1, -1}, -1, -1},
      {true, 7, {107, 106, 105, 104, 103, 102}, 106, 101},
      {false, 0, {100, 101, 102, 103, 104, 105}, 101, 106},
      {false, 5, {105, 106, 107, -1, -1, -1}, 106, -1},
      {false, 7, {107, -1, -1, -1, -1, -1}, -1, -1},
  };
  for (const auto& c : cases) {
    place(c.backwards, c.current);
    EXPECT_EQ(window_edges(), c.window) << c.backwards << " at " << c.current;
    EXPECT_EQ(e.driver_edge(0), c.window[0]);
    EXPECT_EQ(e.driver_next_edge(0), c.next);
    EXPECT_EQ(lookahead(), c.lookahead);
  }
  // With the state cleared the driver has no route, although his edge indices still hold the last
  // position.
  driver->state = 0;  // no route
  EXPECT_EQ(window_edges(), std::vector<int32_t>(6, -1));
  EXPECT_EQ(e.driver_edge(5), -1) << "no such driver";
}

// A step moves by one edge and derives the distance and progress from the new edge, so they stay
// in line with the position. During the loading pause nothing may change.
TEST_F(driver_route, advancing_moves_one_edge_on_but_not_during_the_loading_pause) {
  place(false, 0);
  driver->flags |= driver_loading;
  e.step_driver_route(0);
  EXPECT_EQ(driver->current_edge, 0);
  EXPECT_EQ(driver->edge_distance, 0.0f);

  driver->flags &= ~driver_loading;
  e.step_driver_route(0);
  EXPECT_EQ(driver->current_edge, 1);
  EXPECT_EQ(driver->next_edge, 2);
  EXPECT_EQ(driver->edge_distance, 100.0f);
  EXPECT_FLOAT_EQ(driver->progress, 100.0f / 700.0f);

  // Going backwards the distance counts from the far end: edge index 6 lies at 600 of 700 metres,
  // so 700 - 600 = 100 are done.
  place(true, 7);
  e.step_driver_route(0);
  EXPECT_EQ(driver->current_edge, 6);
  EXPECT_EQ(driver->next_edge, 5);
  EXPECT_EQ(driver->edge_distance, 100.0f) << "route length - the edge's running metres";
  place(true, 0);
  e.step_driver_route(0);
  EXPECT_EQ(driver->current_edge, 0) << "past the route's first edge nothing moves";
}

// Entering the traffic sets the state bit, clears driver_unknown and stamps the driver with the
// current time. Leaving must clear the state bit again, since update_next_driver passes over a
// driver who has it.
TEST_F(driver_route, a_truck_in_the_traffic_makes_the_driver_known) {
  e.time = 42.5;
  e.mark_driver_in_traffic(0, true);
  EXPECT_EQ(driver->state & driver_in_traffic, driver_in_traffic);
  EXPECT_EQ(driver->flags & driver_unknown, 0u);
  EXPECT_EQ(driver->stamp, 42.5);
  e.mark_driver_in_traffic(0, false);
  EXPECT_EQ(driver->state & driver_in_traffic, 0);
}

}  // namespace
}  // namespace economy_test
