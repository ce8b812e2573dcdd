// The AI data and route table a save writes beside the map: tavenor's as tools/datagen writes
// them, the places of a dock turned by its orientation, route blocks and their offsets, and the
// maps that do not fit either format.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/tests/edit_fixture.h"
#include "engine/vfs.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {

using edit_test::editor_session;
using edit_test::read_vfs;

// Builds the value byte by byte, lowest byte first, so the offset needs no alignment and the
// result is the same on any host. The sum is unsigned until the end, as a high byte shifted by 24
// would not fit a signed int. Reading past the end makes at() throw, which fails the test.
int32_t i32_at(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= uint32_t{b.at(at + static_cast<size_t>(k))} << (8 * k);
  return static_cast<int32_t>(v);
}
// Takes the four bytes as an integer first and copies the bits, since a pointer cast would break
// the aliasing rules.
float f32_at(const std::vector<uint8_t>& b, size_t at) {
  const int32_t bits = i32_at(b, at);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// The result is 0 to 65535 and never negative, so the end mark of a route block compares equal to
// 0xFFFF.
int32_t u16_at(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }

// A session whose first fork definition can be given other spawn points for one test.
class exports : public editor_session {
 protected:
  // The base session must be up first, because the definitions belong to its server. If either
  // assertion fails, def_ stays null and TearDown restores nothing.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(editor_session::SetUp());
    ASSERT_GT(ctrl->server->fork_count, 0);
    def_ = &ctrl->server->forks[0];
    saved_ = *def_;
    saved_node_ = def_->nodes[0];
  }
  // The definition is restored while the session still runs, before the base class stops the host.
  // Until then its docks pointer may refer to points_, which dies with this fixture.
  void TearDown() override {
    if (def_) {
      def_->nodes[0] = saved_node_;
      *def_ = saved_;
    }
    editor_session::TearDown();
  }
  // The definition only borrows the points: they are moved into a member that outlives the call,
  // and pointer and count are then set together. A second call in the same test replaces the first
  // set.
  void spawn_points(std::vector<seg_prefab_locator_t> points) {
    points_ = std::move(points);
    def_->docks = points_.data();
    def_->dock_count = static_cast<int32_t>(points_.size());
  }
  // A fork dock over one node (its anchor), orientation o, trader 3.
  int32_t dock(int32_t n, int32_t o = 0) {
    // Only the edge is filled in. The node gets no link back to it, so a test that needs a route
    // through the dock sets the node's forward or backward link itself.
    const int32_t e = ctrl->new_edge();
    map_edge_t r = ctrl->fork_template;
    r.kind = map_edge_fork;
    r.model = 0;
    r.node[0] = n;
    // A fork has more node slots than the anchor; -1 marks them as unused.
    r.node[1] = r.node[2] = r.node[3] = -1;
    r.fields[map_field_shipper] = 3;
    r.fields[map_field_origin] = 0;
    r.fields[map_field_flags] = o;
    // Lengths are in hundredths of a metre, so a dock adds 20 m to a route that ends in it.
    r.length = 2000.0f;
    ctrl->map.edges[e] = r;
    return e;
  }
  bool ai(std::vector<uint8_t>& out) { return ctrl->build_ai_data(out, why, sizeof why); }
  bool routes(std::vector<uint8_t>& out, bool* apart = nullptr) {
    return ctrl->build_route_table(out, why, sizeof why, apart);
  }

  // Null until SetUp has found the definition; TearDown tests it.
  seg_prefab_def_t* def_ = nullptr;
  // The reason for the last refusal, written by ai() and routes() and printed by the assertions.
  char why[256] = {};

 private:
  seg_prefab_def_t saved_{};
  seg_prefab_node_t saved_node_{};
  std::vector<seg_prefab_locator_t> points_;
};

TEST_F(exports, tavenor_gives_the_files_of_the_data_tree) {
  const std::vector<uint8_t> aid = read_vfs("/maps/tavenor.aid");
  const std::vector<uint8_t> rte = read_vfs("/maps/tavenor.rte");
  ASSERT_GT(aid.size(), 8u);
  ASSERT_GT(rte.size(), 8u);
  std::vector<uint8_t> built;
  ASSERT_TRUE(ai(built)) << why;
  // Fatal, because the loop below reads both buffers at the same offsets.
  ASSERT_EQ(built.size(), aid.size());
  const int32_t n = i32_at(aid, 4);
  EXPECT_EQ(i32_at(built, 0), 2);
  EXPECT_EQ(i32_at(built, 4), n);
  for (int32_t k = 0; k < n; ++k) {
    // An 8-byte head (the value 2, the dock count) is followed by records of 312 bytes. In a
    // record, 0 is the dock's edge, 4 the number of places, 40 eight positions of three floats,
    // 136 eight rotations of four floats, 296 the entry point and 308 the trader.
    const size_t r = 8 + 312 * static_cast<size_t>(k);
    EXPECT_EQ(i32_at(built, r), i32_at(aid, r)) << "dock " << k;
    EXPECT_EQ(i32_at(built, r + 4), i32_at(aid, r + 4)) << "dock " << k;
    EXPECT_EQ(i32_at(built, r + 308), i32_at(aid, r + 308)) << "dock " << k;
    for (size_t at = 40; at < 136; at += 4)
      EXPECT_NEAR(f32_at(built, r + at), f32_at(aid, r + at), 0.001f) << "dock " << k << " " << at;
    for (size_t at = 136; at < 264; at += 4)
      EXPECT_NEAR(f32_at(built, r + at), f32_at(aid, r + at), 1e-6f) << "dock " << k << " " << at;
    for (size_t at = 296; at < 308; at += 4)
      EXPECT_NEAR(f32_at(built, r + at), f32_at(aid, r + at), 0.001f) << "dock " << k << " " << at;
  }
  ASSERT_TRUE(routes(built)) << why;
  // The route table holds whole numbers only, so it is compared byte for byte, without the
  // tolerances used above.
  EXPECT_EQ(built, rte);
}

TEST_F(exports, a_map_without_docks_writes_the_empty_files) {
  clear();
  std::vector<uint8_t> out;
  ASSERT_TRUE(ai(out));
  EXPECT_EQ(out, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(routes(out));
  // The 16-bit value 1, a 16-bit dock count and, with no table between, the four 0xFF bytes that
  // otherwise stand behind the table.
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  // One dock: one unused table entry and no blocks.
  dock(node({0, 0, 0}));
  ASSERT_TRUE(routes(out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(exports, places_follow_the_dock_orientation) {
  clear();
  // With the anchor node at the definition's origin, a spawn point's coordinates are its offset
  // from the dock's node. TearDown puts the old position back.
  def_->nodes[0].position = {0, 0, 0};
  struct {
    const char* name;
    int32_t orientation;
    quat_t rotation;
    int32_t places;
    vec_t place, entry;
  } const cases[] = {
      {"orientation 1", 1, {0, 0, 0, 1}, 1, {1000, 50, 1900}, {0, 0, 0}},
      {"orientation 0", 0, {0, 0, 0, 1}, 1, {1100, 50, 2000}, {0, 0, 0}},
      {"an entry only", 1, {0, 0, 0, 0}, 0, {0, 0, 0}, {1000, 50, 1900}},
  };
  // The spawn point lies 100 along x. Orientation 0 adds that to the node, 1000 + 100 = 1100;
  // orientation 1 turns it a quarter, so z becomes 2000 - 100 = 1900. A rotation of all zeros
  // makes the point the dock's entry instead of a place, and the place count stays 0.
  for (const auto& c : cases) {
    clear();
    spawn_points({{{100, 0, 0}, c.rotation}});
    dock(node({1000, 50, 2000}), c.orientation);
    std::vector<uint8_t> out;
    ASSERT_TRUE(ai(out)) << c.name << ": " << why;
    ASSERT_EQ(out.size(), 8u + 312u) << c.name;
    EXPECT_EQ(i32_at(out, 8 + 4), c.places) << c.name;
    EXPECT_NEAR(f32_at(out, 8 + 40), c.place.x, 1e-3f) << c.name;
    EXPECT_NEAR(f32_at(out, 8 + 44), c.place.y, 1e-3f) << c.name;
    EXPECT_NEAR(f32_at(out, 8 + 48), c.place.z, 1e-3f) << c.name;
    EXPECT_NEAR(f32_at(out, 8 + 296), c.entry.x, 1e-3f) << c.name;
    EXPECT_NEAR(f32_at(out, 8 + 304), c.entry.z, 1e-3f) << c.name;
    EXPECT_EQ(i32_at(out, 8 + 308), 3) << c.name;
  }
}

TEST_F(exports, two_docks_on_one_road_give_a_three_edge_route) {
  clear();
  spawn_points({{{100, 0, 0}, {0, 0, 0, 1}}});
  const int32_t a = node({0, 0, 0}), b = node({20000, 0, 0});
  const int32_t first = dock(a);
  const int32_t second = dock(b);
  const int32_t r = road(a, b);
  // The distance comes from this length and not from the node positions, which are 20000 apart.
  edge(r).length = 12345.6f;
  // Each dock node links its fork behind and the road.
  node_at(a).back_edge = first;
  node_at(a).back_kind = map_edge_fork;
  node_at(b).forward_edge = second;
  node_at(b).forward_kind = map_edge_fork;
  std::vector<uint8_t> out;
  ASSERT_TRUE(routes(out)) << why;
  // n = 2: the table's entry (0, 1) points at the first block, behind the table.
  ASSERT_EQ(out.size(), 8u + 16u + 4u * 3u + 8u);
  EXPECT_EQ(i32_at(out, 4 + 4), 24);
  EXPECT_EQ(u16_at(out, 24), 3);
  EXPECT_EQ(i32_at(out, 26), 143);
  // The block runs from the destination dock back to the source. The first edge stands at 0 and
  // each later one adds its own length: 123.456 m for the road, then 20 m for the dock, cut to 123
  // and 143.
  const int32_t edges[3] = {second, r, first};
  const int32_t metres[3] = {0, 123, 143};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(u16_at(out, 30 + 2 * static_cast<size_t>(k)), edges[k]) << k;
    EXPECT_EQ(u16_at(out, 36 + 2 * static_cast<size_t>(k)), metres[k]) << k;
  }
  EXPECT_EQ(u16_at(out, 42), 0xFFFF);
  // Record n of the AI data is dock n of the route table.
  ASSERT_TRUE(ai(out));
  EXPECT_EQ(i32_at(out, 8), first);
  EXPECT_EQ(i32_at(out, 8 + 312), second);
}

TEST_F(exports, each_offset_follows_the_block_before) {
  clear();
  spawn_points({{{100, 0, 0}, {0, 0, 0, 1}}});
  // Three docks along a road chain: the middle one joins two of its nodes.
  std::vector<int32_t> nodes;
  for (int k = 0; k < 6; ++k) nodes.push_back(node({1000.0f * static_cast<float>(k), 0, 0}));
  const int32_t d0 = dock(nodes[0]);
  node_at(nodes[0]).back_edge = d0;
  node_at(nodes[0]).back_kind = map_edge_fork;
  // Step 2, from node 2 to node 3, gets no road; the middle dock fills that gap, so the route
  // between the outer docks has to pass through it.
  for (int k = 0; k + 1 < 6; ++k)
    if (k != 2)
      edge(road(nodes[static_cast<size_t>(k)], nodes[static_cast<size_t>(k) + 1])).length =
          1000.0f * static_cast<float>(k + 1);
  const int32_t d1 = dock(nodes[2]);
  edge(d1).node[1] = nodes[3];
  node_at(nodes[2]).forward_edge = d1;
  node_at(nodes[2]).forward_kind = map_edge_fork;
  node_at(nodes[3]).back_edge = d1;
  node_at(nodes[3]).back_kind = map_edge_fork;
  const int32_t d2 = dock(nodes[5]);
  node_at(nodes[5]).forward_edge = d2;
  node_at(nodes[5]).forward_kind = map_edge_fork;
  std::vector<uint8_t> out;
  ASSERT_TRUE(routes(out)) << why;
  const int32_t n = u16_at(out, 2);
  ASSERT_EQ(n, 3);
  // Head, nine table entries and the four bytes behind them give 44. The routes have 4, 7 and 4
  // edges, so the blocks start at 44, 68 and 104 and the file ends at 128.
  uint32_t expected = 8 + 4 * 9;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) {
      const auto at = static_cast<uint32_t>(i32_at(out, 4 + 4 * static_cast<size_t>(a * n + b)));
      EXPECT_EQ(at, expected) << a << " " << b;
      expected += 4 * static_cast<uint32_t>(u16_at(out, at)) + 8;
    }
  EXPECT_EQ(expected, out.size());
  // A pair of docks is stored once, under the lower dock number; entries on and below the diagonal
  // stay 0.
  for (int k = 0; k < n * n; ++k)
    if (k / n >= k % n) {
      EXPECT_EQ(i32_at(out, 4 + 4 * static_cast<size_t>(k)), 0) << k;
    }
}

TEST_F(exports, maps_beyond_the_formats_are_refused) {
  struct {
    const char* name;
    int build;  // 0 many docks, 1 a long route, 2 a long distance, 3 two entries, 4 nine places
    bool route_file;
    const char* reason;
  } const cases[] = {
      {"101 docks", 0, true, "holds 100"},
      {"1001 edges", 1, true, "longer than 1000 edges"},
      {"32768 m", 2, true, "holds 32767"},
      {"two entry points", 3, false, "second entry point"},
      {"nine places", 4, false, "more than 8 places"},
      {"a disconnected dock", 5, true, "not connected"},
  };
  for (const auto& c : cases) {
    clear();
    spawn_points({{{100, 0, 0}, {0, 0, 0, 1}}});
    if (c.build == 0) {
      // These docks are not linked to each other either, yet the expected reason is the dock
      // limit, so the count has to be tested before the connections.
      for (int k = 0; k < 101; ++k) dock(node({100.0f * static_cast<float>(k), 0, 0}));
    } else if (c.build == 1 || c.build == 2) {
      // With its two docks, the chain of 1000 roads makes a route of 1002 edges. The single road
      // of the other case is 3276800 / 100 = 32768 m long, one more than the format holds even
      // before the dock is added.
      const int roads = c.build == 1 ? 1000 : 1;
      std::vector<int32_t> nodes;
      for (int k = 0; k <= roads; ++k) nodes.push_back(node({10.0f * static_cast<float>(k), 0, 0}));
      const int32_t d0 = dock(nodes.front());
      node_at(nodes.front()).back_edge = d0;
      for (int k = 0; k < roads; ++k) {
        const int32_t r = road(nodes[static_cast<size_t>(k)], nodes[static_cast<size_t>(k) + 1]);
        edge(r).length = c.build == 2 ? 3276800.0f : 10.0f;
      }
      const int32_t d1 = dock(nodes.back());
      node_at(nodes.back()).forward_edge = d1;
    } else if (c.build == 3) {
      // Two points with an all-zero rotation are two entry points, and a record has room for one.
      spawn_points({{{100, 0, 0}, {0, 0, 0, 0}}, {{0, 0, 100}, {0, 0, 0, 0}}});
      dock(node({0, 0, 0}));
    } else if (c.build == 4) {
      spawn_points(std::vector<seg_prefab_locator_t>(9, {{100, 0, 0}, {0, 0, 0, 1}}));
      dock(node({0, 0, 0}));
    } else {
      dock(node({0, 0, 0}));
      dock(node({5000, 0, 0}));
    }
    std::vector<uint8_t> out;
    bool apart = false;
    EXPECT_FALSE(c.route_file ? routes(out, &apart) : ai(out)) << c.name;
    EXPECT_NE(std::strstr(why, c.reason), nullptr) << c.name << ": " << why;
    // The flag is raised for unconnected docks alone; the other refusals must leave it false.
    EXPECT_EQ(apart, c.build == 5) << c.name;
  }
  EXPECT_TRUE(host::log_contains("This map has 2 independent components - probably disconected!!"));
}

}  // namespace

namespace {

// Two branches of the same edge count join two crosses between the docks. The route keeps the
// branch whose road was settled first, the lower edge index, whatever the lengths: the search
// counts edges, and an edge keeps the first predecessor that reached it.
TEST_F(exports, of_routes_with_equal_edge_counts_the_first_settled_branch_wins) {
  struct tie_case {
    const char* name;
    float first_length, second_length;  // of the lower-index and the higher-index branch road
  } const cases[] = {
      {"the lower index is the longer branch", 90000.0f, 1000.0f},
      {"the lower index is the shorter branch", 1000.0f, 90000.0f},
  };
  for (const tie_case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    spawn_points({{{100, 0, 0}, {0, 0, 0, 1}}});
    const int32_t a = node({0, 0, 0}), p = node({1000, 0, 0});
    const int32_t q1 = node({2000, 0, 1000}), q2 = node({2000, 0, -1000});
    const int32_t s1 = node({5000, 0, 1000}), s2 = node({5000, 0, -1000});
    const int32_t t = node({6000, 0, 0}), b = node({7000, 0, 0});
    const int32_t dock_a = dock(a);
    node_at(a).back_edge = dock_a;
    node_at(a).back_kind = map_edge_fork;
    const int32_t into = road(a, p);
    const int32_t split = junction(map_edge_cross, {p, q1, q2});
    // Both branch roads run towards the split, because its nodes already hold the cross in their
    // forward links. A road starting there would overwrite that link.
    const int32_t first = road(s1, q1);
    const int32_t second = road(s2, q2);
    edge(first).length = c.first_length;
    edge(second).length = c.second_length;
    // Made after the branch roads: s1 and s2 then have their forward links taken, and the cross
    // goes to the backward ones. Made earlier, it would take the forward links and the roads would
    // overwrite them.
    const int32_t join = junction(map_edge_cross, {s1, s2, t});
    const int32_t out_of = road(b, t);
    const int32_t dock_b = dock(b);
    node_at(b).back_edge = dock_b;
    node_at(b).back_kind = map_edge_fork;
    // The expected route names the lower-index branch, so the case means nothing unless the
    // indices are in this order.
    ASSERT_LT(first, second);
    std::vector<uint8_t> out;
    ASSERT_TRUE(routes(out)) << why;
    ASSERT_EQ(u16_at(out, 2), 2);
    const auto at = static_cast<size_t>(i32_at(out, 4 + 4));
    ASSERT_EQ(u16_at(out, at), 7);
    // From the destination dock back to the source.
    const int32_t expected[7] = {dock_b, out_of, join, first, split, into, dock_a};
    // The edge list starts 6 bytes into the block, behind the 16-bit count and the 32-bit
    // distance.
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(u16_at(out, at + 6 + 2 * k), expected[k]) << k;
  }
}

}  // namespace
