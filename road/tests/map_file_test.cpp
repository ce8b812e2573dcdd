// The road map file as a whole: the committed map round trip, refusals of bad data, growth of
// the arrays, imports at an offset, and loading and saving through the engine's file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "road/road.h"
#include "road/tests/map_bytes.h"

namespace {

using namespace map_test;
namespace fs = std::filesystem;

// The semaphore count and the start position are not part of the sum, so a result of 0 speaks only
// for the nine record arrays.
int32_t counts_sum(const road_map_t& m) {
  return m.nodes.count + m.aux_nodes.count + m.edges.count + m.aux_edges.count + m.signs.count +
         m.city_blocks.count + m.free_items.count + m.stamps.count + m.misc_items.count;
}

// Looks for the text anywhere within a line, but only in lines of the error channel. The same
// words logged at another level do not count, so the tests also pin the severity of a message.
bool logged_error(const std::string& text) {
  for (const host::log_line& line : host::log_lines())
    if (line.level == host::channel::error && line.text.find(text) != std::string::npos)
      return true;
  return false;
}

// Holds the bytes of the committed map for the tests below. GoogleTest builds a fresh fixture for
// each test, so the file is read anew each time and a test may alter its copy freely.
class map_file : public ::testing::Test {
 protected:
  void SetUp() override {
    tavenor = read_file(tavenor_path());
    // read_file gives an empty vector when the file cannot be opened, so a missing test map stops
    // the test here and not in a puzzling comparison later.
    ASSERT_FALSE(tavenor.empty());
    // The log outlives a single test. Without this, lines left by an earlier test could satisfy or
    // spoil the checks on the log.
    host::log_clear();
  }
  bytes_t tavenor;
};

// Picks values from each part of the map, then compares the written bytes with the file. The spot
// checks show that fields land in the right place, which the round trip alone cannot: a reader and
// a writer that swapped the same two fields would still agree. A change to the committed map needs
// these numbers updated too.
TEST_F(map_file, committed_map_reads_with_its_content_and_writes_back_identically) {
  road_map_t map;
  ASSERT_EQ(road_map_read(tavenor.data(), tavenor.size(), nullptr, map),
            static_cast<int>(tavenor.size()));
  // The loader logs what it mends, so an empty log means that the stored values were accepted as
  // they are. The streamed front() is evaluated only when the check fails, and then the log has at
  // least one line.
  EXPECT_TRUE(host::log_lines().empty()) << host::log_lines().front().text;
  EXPECT_EQ(map.semaphore_count, 261);
  EXPECT_EQ(map.nodes.count, 31);
  EXPECT_EQ(map.edges.count, 21);
  EXPECT_EQ(map.stamps.count, 4);
  EXPECT_EQ(map.misc_items.count, 2);
  EXPECT_EQ(map.start.z, -500.0f);
  EXPECT_EQ(map.edges[1].kind, map_edge_fork);
  EXPECT_EQ(map.edges[3].kind, map_edge_cross);
  EXPECT_EQ(map.edges[3].fields[map_field_use_lights], 1);
  EXPECT_EQ(map.edges[4].kind, map_edge_city_road);
  // The fuel station and the truck dealer: prefab templates 1 and 2 on nodes of their own.
  EXPECT_EQ(map.edges[18].kind, map_edge_prefab);
  EXPECT_EQ(map.edges[18].model, 1);
  EXPECT_EQ(map.edges[19].model, 2);
  EXPECT_EQ(map.nodes[29].back_edge, 19);
  // The ground: one tile (prefab template 3) on a node of its own behind the roads, 15 below
  // them; 24 pieces of rim and 11 road-end barriers behind the barrel.
  EXPECT_EQ(map.edges[20].kind, map_edge_prefab);
  EXPECT_EQ(map.edges[20].model, 3);
  EXPECT_EQ(map.nodes[30].back_edge, 20);
  EXPECT_EQ(map.nodes[30].position.y, -15.0f);
  EXPECT_EQ(map.free_items.count, 36);
  // The 36 items are one barrel at index 0, the 24 rim pieces at 1 to 24 and the 11 barriers at 25
  // to 35. The checks touch the first rim piece and both ends of the barriers.
  EXPECT_EQ(map.free_items[1].model, 1);
  EXPECT_EQ(map.free_items[25].model, 2);
  EXPECT_EQ(map.free_items[35].model, 2);
  EXPECT_EQ(map.city_blocks[0].second[0].y, 1.0f) << "the block's ground faces up";
  EXPECT_EQ(map.nodes[1].forward_edge, 1);
  EXPECT_EQ(map.nodes[1].forward_kind, map_edge_fork);
  EXPECT_EQ(map.edges[0].length, 10001.0f);
  EXPECT_EQ(map.edges[0].first_sign, 0);
  EXPECT_EQ(map.edges[0].road_number, 100001);
  // The fields array holds int32 words, so a coefficient kept there as a float is read through the
  // accessor. A plain cast of the word would convert its bit pattern as a number and not give 1.5.
  EXPECT_EQ(map_edge_field_float(map.edges[0], map_field_left_coefficient), 1.5f);
  EXPECT_EQ(map.edges[3].semaphore, 27);
  EXPECT_EQ(map.edges[5].fields[map_field_flags], static_cast<int32_t>(map_edge_terrain_only));
  EXPECT_EQ(map.aux_edges[0].length, 6001.0f);
  EXPECT_EQ(map.signs[0].boards, 4099u);
  EXPECT_EQ(map.signs[0].position, 0.8f);
  EXPECT_EQ(map.city_blocks[0].point_count, 4);
  EXPECT_EQ(map.city_blocks[0].seed, 12345);
  EXPECT_EQ(map.free_items[0].flags, map_free_item_collision);
  EXPECT_EQ(map.stamps[0].y, 2);
  EXPECT_EQ(map.misc_items[1].type, map_misc_mover);
  EXPECT_EQ(map.misc_items[1].value[0], 100000);
  EXPECT_EQ(map.misc_items[1].flags, 1u | map_mover_follow);
  EXPECT_EQ(map.misc_items[1].bounds.max[map_axis_y], 800.0f);  // points at 500, 300 above
  // Equality of all bytes also covers the fields that no line above checks, and it needs the
  // loader to have changed nothing on the way in.
  EXPECT_EQ(write_map(map), tavenor);
}

// The return value is the number of bytes used, not the size of the buffer: with a trailer
// appended it must still be the size of the file without it.
TEST_F(map_file, bytes_after_the_start_position_are_not_read) {
  bytes_t longer = tavenor;
  const std::string trailer = "3d1t0rh34d3r and more";
  longer.insert(longer.end(), trailer.begin(), trailer.end());
  road_map_t map;
  EXPECT_EQ(road_map_read(longer.data(), longer.size(), nullptr, map),
            static_cast<int>(tavenor.size()));
}

// One damaged copy of the committed map: a single 32-bit word is replaced, the rest stays valid.
// That way the refusal can come only from that word.
struct bad_file_case_t {
  const char* name;
  size_t at;  // word to overwrite
  int32_t value;
  const char* log;  // part of the error line
};

// GoogleTest finds this function by argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const bad_file_case_t& c, std::ostream* os) { *os << c.name; }

// Counts are words at known places of the committed map: version 0, semaphores 4, nodes 8.
constexpr size_t aux_node_count_at = 8 + 4 + 31 * 48;
// The offsets and limits rest on the committed map with its 31 nodes of 48 bytes, which put the
// aux node count at 8 + 4 + 1488 = 1500. In the case just beyond the bytes, 9160 - 12 = 9148 bytes
// follow the node count; 190 records take 9120 of them, so 191 is the smallest count that no
// longer fits. If the map changes size, these numbers must follow.
const bad_file_case_t bad_files[] = {
    {"version_4", 0, 4, "Incorrect map version."},
    {"version_6", 0, 6, "Incorrect map version."},
    {"negative_node_count", 8, -1, "node count -1"},
    {"huge_node_count", 8, 0x7FFFFFFF, "node count 2147483647"},
    {"node_count_just_beyond_the_bytes", 8, (9160 - 12) / 48 + 1, "node count 191"},
    {"aux_node_count_beyond", aux_node_count_at, 1000, "aux node count 1000"},
    {"semaphore_count_of_int32_max", 4, 0x7FFFFFFF, "2147483647 semaphores"},
    {"semaphore_count_of_a_hundred_million", 4, 100000000, "100000000 semaphores"},
};

// Joins the fixture to the table, so each case starts with the good bytes already loaded by SetUp.
class bad_file : public map_file, public ::testing::WithParamInterface<bad_file_case_t> {};

// Fills the map from the good file first, because a fresh map could not show whether a refused
// read had damaged existing content. The map is compared in written form, which covers every
// stored field at once.
TEST_P(bad_file, is_refused_with_a_log_line_and_leaves_the_map_unchanged) {
  const bad_file_case_t& c = GetParam();
  bytes_t file = tavenor;
  put_i32(file, c.at, c.value);
  road_map_t map;
  ASSERT_GE(road_map_read(tavenor.data(), tavenor.size(), nullptr, map), 0);
  const bytes_t before = write_map(map);
  // Cleared after the good read, so that the expected line can come only from the refused one.
  host::log_clear();
  EXPECT_EQ(road_map_read(file.data(), file.size(), nullptr, map), -1);
  EXPECT_TRUE(logged_error(c.log)) << c.log;
  EXPECT_EQ(write_map(map), before);
}

// The case name becomes part of the test name. GoogleTest accepts only letters, digits and
// underscores there and wants each name to be unique, which new rows of the table must respect.
INSTANTIATE_TEST_SUITE_P(cases, bad_file, ::testing::ValuesIn(bad_files),
                         [](const ::testing::TestParamInfo<bad_file_case_t>& info) {
                           return info.param.name;
                         });

// Cuts the file at every length from 0 to one byte short, so each count word, each array and the
// start position is at some point incomplete. The map must stay empty even when the cut lies in
// the last bytes, after whole arrays that could have been read. Exactly one log line is allowed
// per refusal.
TEST_F(map_file, every_truncation_is_refused_and_reads_nothing) {
  for (size_t size = 0; size < tavenor.size(); ++size) {
    host::log_clear();
    road_map_t map;
    ASSERT_EQ(road_map_read(tavenor.data(), size, nullptr, map), -1) << size << " bytes";
    // An ASSERT and not an EXPECT: the loop runs once per byte of the file, and one wrong length
    // is enough to stop instead of flooding the output.
    ASSERT_EQ(counts_sum(map), 0) << size << " bytes";
    ASSERT_EQ(host::log_lines().size(), 1u) << size << " bytes";
  }
}

TEST_F(map_file, empty_map_gives_each_array_its_first_growth_step) {
  road_map_t map;
  ASSERT_TRUE(road_map_init_arrays(map));
  const bytes_t empty = write_map(map);
  // The smallest file there is: version and semaphore count (8 bytes), nine array counts of 4
  // bytes each and the three floats of the start position, 56 bytes in all.
  ASSERT_EQ(empty.size(), 8u + 9 * 4 + 12);
  road_map_read_info_t info;
  ASSERT_EQ(road_map_read(empty.data(), empty.size(), nullptr, map, &info),
            static_cast<int>(empty.size()));
  EXPECT_EQ(map.nodes.capacity, 64);
  EXPECT_EQ(map.aux_nodes.capacity, 64);
  EXPECT_EQ(map.edges.capacity, 32);
  EXPECT_EQ(map.aux_edges.capacity, 32);
  EXPECT_EQ(map.signs.capacity, 16);
  EXPECT_EQ(map.city_blocks.capacity, 16);
  EXPECT_EQ(map.free_items.capacity, 16);
  EXPECT_EQ(map.stamps.capacity, 64);
  EXPECT_EQ(map.misc_items.capacity, 16);
  // Nodes and aux nodes are absent from the sum, although their capacity is checked above: the
  // read must not report growth for them after road_map_init_arrays. The other seven arrays get
  // their first step during the read itself.
  EXPECT_EQ(info.grown_bytes, 32 * sizeof(map_edge_t) + 32 * sizeof(map_aux_edge_t) +
                                  16 * sizeof(map_sign_t) + 16 * sizeof(map_city_block_t) +
                                  16 * sizeof(map_free_item_t) + 64 * sizeof(map_stamp_t) +
                                  16 * sizeof(map_misc_item_t));
  // Loading it again after a clear grows nothing.
  road_map_clear(map);
  ASSERT_GT(road_map_read(empty.data(), empty.size(), nullptr, map, &info), 0);
  EXPECT_EQ(info.grown_bytes, 0u);
}

TEST_F(map_file, stamps_grow_in_pieces_of_sixteen_groups) {
  // The capacity is not simply the count rounded up to 64: 16 stamps would fit in 64 but must lead
  // to 320, while 12 stay at 64.
  for (const auto& [stamps, capacity] : {std::pair{16, 320}, std::pair{12, 64}}) {
    road_map_t source;
    add_defaults(source.stamps, stamps);
    const bytes_t file = write_map(source);
    road_map_t map;
    ASSERT_GT(road_map_read(file.data(), file.size(), nullptr, map), 0);
    EXPECT_EQ(map.stamps.capacity, capacity) << stamps << " stamps";
  }
}

// The node array has one usable record in front of index 0, so data[-1] is valid here. Growth must
// carry that record along with the others; moving only the records from index 0 on would lose it.
TEST_F(map_file, the_hidden_node_before_index_zero_survives_growth) {
  road_map_t map;
  ASSERT_TRUE(road_map_init_arrays(map));
  EXPECT_EQ(map.nodes.data[-1].back_edge, 0);  // zero-filled
  map.nodes.data[-1].road_name = 42;
  // The first step holds 64 nodes, so the 65th append, which returns index 64, forces the growth
  // to 128. A loop of 64 would never move the array.
  for (int32_t i = 0; i < 65; ++i) ASSERT_EQ(map.nodes.append(map_node_step), i);
  EXPECT_EQ(map.nodes.capacity, 128);
  EXPECT_EQ(map.nodes.data[-1].road_name, 42);
  EXPECT_EQ(map.nodes[64].back_edge, -1);
}

// Stored values that the loader mends, with the line it logs.
TEST_F(map_file, bad_semaphore_ids_and_junction_noise_rows_are_mended) {
  road_map_t source;
  add_defaults(source.edges, 3);
  source.edges[0].semaphore = -2;  // a road
  source.edges[1].kind = map_edge_fork;
  source.edges[1].semaphore = -1;
  source.edges[1].noise_row = 5;
  source.edges[2].kind = map_edge_cross;
  source.edges[2].semaphore = 3;
  source.edges[2].noise_row = 9;
  const bytes_t file = write_map(source);
  road_map_t map;
  ASSERT_GT(road_map_read(file.data(), file.size(), nullptr, map), 0);
  EXPECT_EQ(map.edges[0].semaphore, -1);
  EXPECT_TRUE(logged_error("Wrong semaphore id !!!!"));
  EXPECT_TRUE(logged_error("Prefab edge 1 has wrong semaphore id"));
  EXPECT_FALSE(logged_error("Prefab edge 2"));
  EXPECT_EQ(map.edges[1].noise_row, 0);
  EXPECT_EQ(map.edges[2].noise_row, 0);
  EXPECT_EQ(map.edges[2].semaphore, 3);
}

// The semaphore table is as long as the count: no more ids than the junction edges can use (one
// per curve of a template, at most 400, and sixteen exits each).
TEST_F(map_file, semaphores_beyond_what_the_junctions_can_use_refuse_the_map) {
  struct case_t {
    int junctions;
    int32_t semaphores;
    bool read;
  };
  // Each junction allows 400 + 16 = 416 ids, so one allows 416 and two allow 832. Every limit is
  // tried exactly and one above. With no junction even a single semaphore is too many.
  const case_t cases[] = {{0, 0, true},    {0, 1, false},  {1, 416, true},
                          {1, 417, false}, {2, 832, true}, {2, 833, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.junctions) + " junctions, " + std::to_string(c.semaphores));
    road_map_t source;
    // The source always has three edges. Only those turned into a fork or a cross raise the limit;
    // if plain roads counted as well, the refused cases would be read.
    add_defaults(source.edges, 3);
    for (int i = 0; i < c.junctions; ++i) {
      source.edges[i].kind = i ? map_edge_cross : map_edge_fork;
      source.edges[i].semaphore = 16 * i;
    }
    source.semaphore_count = c.semaphores;
    const bytes_t file = write_map(source);
    road_map_t map;
    host::log_clear();
    EXPECT_EQ(road_map_read(file.data(), file.size(), nullptr, map) > 0, c.read);
    // The map is new for each case, so 0 after a refusal shows that the stored count was not taken
    // over before the check.
    EXPECT_EQ(map.semaphore_count, c.read ? c.semaphores : 0);
    EXPECT_EQ(logged_error("semaphores, but its"), !c.read);
  }
}

// Imported index fields that the move would carry past the int32 range are cleared like any other
// reference outside its array; a semaphore base so large that base + curve would overflow is cut.
TEST(map_import_piece, moves_beyond_the_int32_range_are_cleared_with_a_log_line) {
  road_map_t map;
  // These records exist only to make the moves large enough. The forward edge INT32_MAX - 5 moves
  // by 10 edges and would pass the limit by 5; the node index INT32_MAX moves by 4 nodes.
  add_defaults(map.edges, 10);
  add_defaults(map.nodes, 4);
  road_map_t piece;
  add_defaults(piece.nodes, 1);
  add_defaults(piece.edges, 1);
  piece.nodes[0].forward_edge = INT32_MAX - 5;
  piece.edges[0].node[0] = INT32_MAX;
  piece.edges[0].kind = map_edge_cross;
  piece.edges[0].semaphore = INT32_MAX;
  const bytes_t file = write_map(piece);
  const vec_t offset{100, 0, 0};
  host::log_clear();
  ASSERT_GT(road_map_read(file.data(), file.size(), &offset, map), 0);
  EXPECT_EQ(map.nodes[4].forward_edge, -1);
  EXPECT_EQ(map.edges[10].node[0], -1);
  // The cut value is 1073741823, which leaves more than a billion ids of room below INT32_MAX for
  // adding a curve number. Unlike the two indices above, the base is not reset to -1.
  EXPECT_EQ(map.edges[10].semaphore, (1 << 30) - 1);
  // The message names 2147483647, not the stored 2147483642: the moved index is held at the int32
  // limit instead of wrapping to a negative number.
  EXPECT_TRUE(host::log_contains("forward edge index 2147483647 out of range"));
  EXPECT_TRUE(host::log_contains("semaphore id 2147483647 out of range"));
}

// Most bad values here are the first one past the end, such as node 2 of two nodes, to catch a
// comparison that is off by one. Valid references beside them, node 0 of the edge and edge 0 of
// the sign, must survive, so the loader may clear single fields but not whole records.
TEST_F(map_file, references_outside_their_arrays_are_cleared_with_a_log_line) {
  road_map_t source;
  add_defaults(source.nodes, 2);
  add_defaults(source.edges, 1);
  add_defaults(source.signs, 1);
  add_defaults(source.stamps, 4);
  add_defaults(source.city_blocks, 1);
  source.nodes[0].forward_edge = 1;  // one edge only
  source.nodes[1].back_edge = -5;
  source.edges[0].kind = map_edge_city_road;
  source.edges[0].node[0] = 0;
  source.edges[0].node[1] = 2;
  // A group is named by its first stamp and takes four. The source has stamps 0 to 3, so index 1
  // is itself inside the array but the group is not.
  source.edges[0].stamp_group = 1;  // needs stamps 1 to 4
  source.edges[0].fields[map_field_right_block] = 1;
  source.edges[0].noise_row = 4096;
  source.signs[0].edge = 0;
  source.city_blocks[0].point_count = 15;
  const bytes_t file = write_map(source);
  road_map_t map;
  ASSERT_GT(road_map_read(file.data(), file.size(), nullptr, map), 0);
  EXPECT_EQ(map.nodes[0].forward_edge, -1);
  EXPECT_EQ(map.nodes[1].back_edge, -1);
  EXPECT_EQ(map.edges[0].node[0], 0);
  EXPECT_EQ(map.edges[0].node[1], -1);
  EXPECT_EQ(map.edges[0].stamp_group, -1);
  EXPECT_EQ(map.edges[0].fields[map_field_right_block], -1);
  EXPECT_EQ(map.edges[0].noise_row, 0);
  EXPECT_EQ(map.signs[0].edge, 0);
  // A point count is cut to the largest allowed value and not cleared, so the block keeps its
  // outline.
  EXPECT_EQ(map.city_blocks[0].point_count, 14);
  EXPECT_TRUE(logged_error("<road_map_t> node 0: forward edge index 1 out of range"));
  EXPECT_TRUE(logged_error("<road_map_t> edge 0: node index 2 out of range"));
  EXPECT_TRUE(logged_error("<road_map_t> city block 0: 15 outline points"));
}

// The mover beside the headquarters is the control: its model stays 0, so the placing must depend
// on the item type.
TEST_F(map_file, headquarters_are_placed_again_after_loading) {
  road_map_t source;
  add_defaults(source.misc_items, 2);
  source.misc_items[0].type = map_misc_headquarters;
  source.misc_items[1].type = map_misc_mover;
  const bytes_t file = write_map(source);
  road_map_t map;
  ASSERT_GT(road_map_read(file.data(), file.size(), nullptr, map), 0);
  EXPECT_EQ(map.misc_items[0].model, 1);
  EXPECT_EQ(map.misc_items[1].model, 0);
}

// ---------------------------------------------------------------------------------------------
// Imports

class map_import : public map_file {
 protected:
  void SetUp() override {
    map_file::SetUp();
    ASSERT_EQ(road_map_read(tavenor.data(), tavenor.size(), nullptr, base),
              static_cast<int>(tavenor.size()));
    ASSERT_EQ(road_map_read(tavenor.data(), tavenor.size(), nullptr, piece),
              static_cast<int>(tavenor.size()));
    // Must come before the import. The start now differs from the one stored in the file, so a
    // test can tell whether the import overwrote it.
    base.start = {1, 2, 3};
    ASSERT_EQ(road_map_read(tavenor.data(), tavenor.size(), &offset, base),
              static_cast<int>(tavenor.size()));
  }
  // With these numbers the five bounds axes move by 100, 10, 50, 75 and 25. As all differ, a
  // mix-up of two axes shows.
  const vec_t offset{100, 10, 50};
  road_map_t base;   // tavenor, then tavenor imported at the offset
  road_map_t piece;  // tavenor alone
};

// Exact comparison is possible because the expected value is the same single float addition. An
// offset of zero turns the helper into a check that nothing moved.
void expect_moved(const vec_t& moved, const vec_t& was, const vec_t& o) {
  EXPECT_EQ(moved.x, was.x + o.x);
  EXPECT_EQ(moved.y, was.y + o.y);
  EXPECT_EQ(moved.z, was.z + o.z);
}

// The bounds have two diagonal axes beside x, y and z, holding half the sum and half the
// difference of x and z. They must move by the same combination of the offset, or the box would no
// longer enclose its content. The comparison allows for rounding in the diagonals.
void expect_moved(const map_bounds_t& moved, const map_bounds_t& was, const vec_t& o) {
  const float shift[5] = {o.x, o.y, o.z, (o.x + o.z) / 2, (o.x - o.z) / 2};
  EXPECT_EQ(moved.reserved[0], was.reserved[0]);
  for (int a = 0; a < 5; ++a) {
    EXPECT_FLOAT_EQ(moved.min[a], was.min[a] + shift[a]) << "axis " << a;
    EXPECT_FLOAT_EQ(moved.max[a], was.max[a] + shift[a]) << "axis " << a;
  }
}

// The value -1 means no reference and must not be shifted: -1 + 21 would quietly point at edge 20.
int32_t shifted(int32_t index, int32_t by) { return index == -1 ? -1 : index + by; }

TEST_F(map_import, appends_the_piece_and_keeps_the_maps_start_and_adds_its_semaphores) {
  EXPECT_EQ(base.nodes.count, 2 * piece.nodes.count);
  EXPECT_EQ(base.misc_items.count, 2 * piece.misc_items.count);
  EXPECT_EQ(base.semaphore_count, 2 * piece.semaphore_count);
  expect_moved(base.start, {1, 2, 3}, {0, 0, 0});
  // The log was last cleared before the three reads of SetUp, so this covers both plain reads and
  // the import.
  EXPECT_TRUE(host::log_lines().empty()) << host::log_lines().front().text;
}

// Positions take the offset; directions, tangents and the second vectors of a block do not, since
// moving an object leaves its orientation alone. The latter are compared with a zero offset.
TEST_F(map_import, moves_positions_and_bounds_by_the_offset) {
  for (int32_t i = 0; i < piece.nodes.count; ++i) {
    const map_node_t& n = base.nodes[piece.nodes.count + i];
    expect_moved(n.position, piece.nodes[i].position, offset);
    expect_moved(n.direction, piece.nodes[i].direction, {0, 0, 0});
  }
  for (int32_t i = 0; i < piece.aux_nodes.count; ++i)
    expect_moved(base.aux_nodes[piece.aux_nodes.count + i].position, piece.aux_nodes[i].position,
                 offset);
  for (int32_t i = 0; i < piece.edges.count; ++i)
    expect_moved(base.edges[piece.edges.count + i].bounds, piece.edges[i].bounds, offset);
  // Index 1 is the first imported record only while the piece has a single aux edge; the same
  // holds for the city block below.
  expect_moved(base.aux_edges[1].bounds, piece.aux_edges[0].bounds, offset);
  const map_city_block_t& block = base.city_blocks[1];
  for (int k = 0; k < map_block_stored_points; ++k) {
    expect_moved(block.outline[k], piece.city_blocks[0].outline[k], offset);
    expect_moved(block.second[k], piece.city_blocks[0].second[k], {0, 0, 0});
  }
  for (int32_t i = 0; i < piece.free_items.count; ++i) {
    const map_free_item_t& f = base.free_items[piece.free_items.count + i];
    expect_moved(f.position, piece.free_items[i].position, offset);
    expect_moved(f.bounds, piece.free_items[i].bounds, offset);
  }
  for (int32_t i = 0; i < piece.misc_items.count; ++i) {
    const map_misc_item_t& m = base.misc_items[piece.misc_items.count + i];
    for (int k = 0; k < 4; ++k) {
      expect_moved(m.point[k], piece.misc_items[i].point[k], offset);
      expect_moved(m.vector[k], piece.misc_items[i].vector[k], {0, 0, 0});  // mover tangents
    }
    expect_moved(m.bounds, piece.misc_items[i].bounds, offset);
  }
}

// Each field moves by the count of the array it points into, not of the array it sits in: the edge
// links of nodes by 21 edges, the node links of edges by 31 nodes. Semaphore ids move by the
// semaphore count, so 27 becomes 27 + 261 = 288. The road number is no index and stays.
TEST_F(map_import, moves_index_fields_by_the_counts_before_the_import) {
  for (int32_t i = 0; i < piece.nodes.count; ++i) {
    const map_node_t& n = base.nodes[piece.nodes.count + i];
    EXPECT_EQ(n.back_edge, shifted(piece.nodes[i].back_edge, piece.edges.count)) << "node " << i;
    EXPECT_EQ(n.forward_edge, shifted(piece.nodes[i].forward_edge, piece.edges.count))
        << "node " << i;
  }
  for (int32_t i = 0; i < piece.edges.count; ++i) {
    const map_edge_t& was = piece.edges[i];
    const map_edge_t& e = base.edges[piece.edges.count + i];
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(e.node[k], shifted(was.node[k], piece.nodes.count)) << "edge " << i;
    EXPECT_EQ(e.first_sign, shifted(was.first_sign, piece.signs.count)) << "edge " << i;
    EXPECT_EQ(e.semaphore, shifted(was.semaphore, piece.semaphore_count)) << "edge " << i;
    EXPECT_EQ(e.stamp_group, shifted(was.stamp_group, piece.stamps.count)) << "edge " << i;
    EXPECT_EQ(e.road_number, was.road_number) << "edge " << i;
  }
  // The city road's left block is the piece's own block, appended after the map's.
  EXPECT_EQ(base.edges[piece.edges.count + 4].fields[map_field_left_block],
            piece.city_blocks.count);
  EXPECT_EQ(base.edges[piece.edges.count + 4].fields[map_field_right_block], -1);
  EXPECT_EQ(base.aux_nodes[piece.aux_nodes.count].edge[0], piece.aux_edges.count);
  EXPECT_EQ(base.aux_edges[piece.aux_edges.count].node[1], piece.aux_nodes.count + 1);
  EXPECT_EQ(base.signs[piece.signs.count].edge, piece.edges.count);
}

TEST(map_import_piece, cut_plane_lines_follow_their_points) {
  road_map_t source;
  add_defaults(source.misc_items, 1);
  map_misc_item_t& cut = source.misc_items[0];
  cut.type = map_misc_cut_plane;
  // A line is stored as a, b, c in x, y, z and stands for a * x + b * z + c = 0, so the vector's y
  // belongs to the map's z axis. To follow an offset, c must drop by a * offset.x + b * offset.z
  // while a and b stay: the third line goes from 500 to 500 + 30 - 40 = 490.
  cut.vector[0] = {1, 0, -100};  // x >= 100
  cut.vector[1] = {0, 1, 20};    // z >= -20
  cut.vector[2] = {-1, -1, 500};
  const bytes_t file = write_map(source);
  road_map_t map;
  const vec_t offset{30, 0, -40};
  ASSERT_GT(road_map_read(file.data(), file.size(), &offset, map), 0);
  // A point on each line before the move is on the moved line after it.
  const vec_t on_lines[3] = {{100, 0, 7}, {3, 0, -20}, {250, 0, 250}};
  for (int k = 0; k < 3; ++k) {
    const vec_t& l = map.misc_items[0].vector[k];
    const vec_t p = on_lines[k] + offset;
    EXPECT_FLOAT_EQ(l.x * p.x + l.y * p.z + l.z, 0.0f) << "line " << k;
  }
}

TEST(map_import_piece, unset_sign_and_semaphore_stay_unset_and_node_links_move) {
  road_map_t map;
  // The existing records give the shifts something to do. If -1 were moved as well, the first sign
  // would become 4 and the back edge 6, both valid indices that no range check would catch.
  add_defaults(map.signs, 5);
  add_defaults(map.edges, 7);
  map.semaphore_count = 3;
  road_map_t piece;
  add_defaults(piece.edges, 1);
  add_defaults(piece.nodes, 1);
  piece.nodes[0].forward_edge = 0;
  piece.nodes[0].back_edge = -1;
  const bytes_t file = write_map(piece);
  const vec_t offset{100, 0, 0};
  ASSERT_GT(road_map_read(file.data(), file.size(), &offset, map), 0);
  EXPECT_EQ(map.edges[7].first_sign, -1);
  EXPECT_EQ(map.edges[7].semaphore, -1);
  EXPECT_EQ(map.nodes[0].forward_edge, 7);
  EXPECT_EQ(map.nodes[0].back_edge, -1);
  EXPECT_EQ(map.semaphore_count, 3);

  // A negative stored semaphore count can lower the sum, never below zero.
  piece.semaphore_count = -5;
  const bytes_t negative = write_map(piece);
  ASSERT_GT(road_map_read(negative.data(), negative.size(), &offset, map), 0);
  // The sum would be 3 - 5 = -2.
  EXPECT_EQ(map.semaphore_count, 0);
}

// Inputs that once made the reader fault, kept under road/tests/inputs/map: each is read as stored
// and then imported at the offset of its first twelve bytes, as the fuzz target reads it.
TEST(map_inputs, inputs_that_once_faulted_are_read_safely) {
  for (const auto& entry : fs::directory_iterator(VK_SOURCE_DIR "/road/tests/inputs/map")) {
    SCOPED_TRACE(entry.path().filename().string());
    const bytes_t bytes = read_file(entry.path().string());
    road_map_t map;
    ASSERT_TRUE(road_map_init_arrays(map));
    if (road_map_read(bytes.data(), bytes.size(), nullptr, map) >= 0) {
      vec_t offset{};
      // Copies no more than the file has. Components that a shorter input does not reach keep the
      // zero they were given above.
      std::memcpy(&offset, bytes.data(), std::min(bytes.size(), sizeof offset));
      road_map_read(bytes.data(), bytes.size(), &offset, map);
    }
    road_map_free(map);
  }
}

// ---------------------------------------------------------------------------------------------
// Files through the engine's file system

class map_files : public ::testing::Test {
 protected:
  void SetUp() override {
    home = h.mount_home();
    ASSERT_FALSE(home.empty());
    // The saving test writes into this folder.
    eng::vfs_mkdir("/maps", 511);
    host::log_clear();
  }
  void TearDown() override { eng::vfs_reset_fallback_device(); }
  // Gives the place on disk of a virtual path. The leading slash has to be skipped: joining an
  // absolute path to home with the / operator would discard home. So vpath must start with a
  // slash.
  fs::path real(const char* vpath) const { return fs::path(home) / (vpath + 1); }

  host::test_host h;
  std::string home;
};

TEST_F(map_files, loads_a_map_of_the_data_tree_with_its_message) {
  road_map_t map;
  ASSERT_TRUE(road_map_init_arrays(map));
  EXPECT_EQ(road_map_load_file("/maps/tavenor.mbd", nullptr, map),
            static_cast<int>(read_file(tavenor_path()).size()));
  EXPECT_EQ(map.edges.count, 21);
  EXPECT_TRUE(host::log_contains("Map /maps/tavenor.mbd successfuly loaded ("));
}

TEST_F(map_files, a_missing_map_is_reported) {
  road_map_t map;
  EXPECT_EQ(road_map_load_file("/maps/nowhere.mbd", nullptr, map), -1);
  EXPECT_TRUE(logged_error("Cannot open /maps/nowhere.mbd map file"));
  EXPECT_EQ(counts_sum(map), 0);
}

TEST_F(map_files, saving_keeps_the_previous_file_as_backup_and_reloads_identically) {
  road_map_t map;
  ASSERT_GT(road_map_load_file("/maps/tavenor.mbd", nullptr, map), 0);
  const bytes_t first = write_map(map);
  ASSERT_EQ(road_map_save_file("/maps/mine.mbd", map), static_cast<int>(first.size()));
  EXPECT_EQ(read_file(real("/maps/mine.mbd")), first);
  // The first save has no earlier file to keep, so no backup may appear.
  EXPECT_FALSE(fs::exists(real("/maps/mine.mbd.bak")));
  EXPECT_TRUE(host::log_contains("Map successfuly saved ...."));

  // Changes the content but not the length, so the two saves can be told apart only by their
  // bytes, and a mix-up of file and backup is caught below.
  map.start = {5, 6, 7};
  const bytes_t second = write_map(map);
  ASSERT_EQ(road_map_save_file("/maps/mine.mbd", map), static_cast<int>(second.size()));
  EXPECT_EQ(read_file(real("/maps/mine.mbd")), second);
  EXPECT_EQ(read_file(real("/maps/mine.mbd.bak")), first);

  road_map_t again;
  ASSERT_EQ(road_map_load_file("/maps/mine.mbd", nullptr, again), static_cast<int>(second.size()));
  EXPECT_EQ(write_map(again), second);
}

TEST_F(map_files, a_path_that_cannot_be_written_gives_minus_one) {
  road_map_t map;
  EXPECT_EQ(road_map_save_file("/no_such_folder/deeper/x.mbd", map), -1);
}

}  // namespace
