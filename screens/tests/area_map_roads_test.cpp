// The area map's road bands and markers over small fixture maps.
#include <gtest/gtest.h>

#include <cmath>

#include "screens/tests/map_fixture.h"

namespace {

using map_test::band_ends;
using map_test::band_t;
using map_test::bands_of;
using map_test::fixture_map;
using map_test::markers_of;

// At x or z near 500000, as used below, neighbouring floats lie about 0.03 apart, so there this
// tolerance amounts to an exact match; near the origin it forgives rounding.
constexpr float eps = 0.01f;

// Takes the wanted z as its third argument and demands a y of exactly 0, so a band corner or
// marker lifted off the ground plane fails even when its x and z are right.
void expect_point(const vec_t& got, float x, float z) {
  EXPECT_NEAR(got.x, x, eps);
  EXPECT_NEAR(got.z, z, eps);
  EXPECT_EQ(got.y, 0.0f);
}

TEST(area_map_roads, overview_drops_edges_inside_a_city_and_ends_crossing_ones_at_its_centre) {
  fixture_map f;
  f.names = {"12"};
  f.cities = {map_test::city_rect(-1000, 3000, -2000, 2000)};  // centre (1000, 0)
  const uint32_t named = map_node_show_name;
  // Both ends inside: nothing. A inside: B to the centre. B inside: A to the centre.
  const int32_t a0 = f.node({0, 0, 0}, {0, 0, -1}, 0, named);
  const int32_t b0 = f.node({2000, 0, 0}, {0, 0, -1}, 0, named);
  f.edge(map_edge_road, {a0, b0});
  // A lies in the city and B at z 9000 beyond its edge at 2000, so the band must keep B and swap A
  // for the centre.
  const int32_t a1 = f.node({0, 0, 1000}, {0, 0, 1}, 0, named);
  const int32_t b1 = f.node({0, 0, 9000}, {0, 0, 1}, 0, named);
  f.edge(map_edge_road, {a1, b1});
  // The mirrored case: here A is outside and B, at x 2500, is still within the limit of 3000.
  const int32_t a2 = f.node({10000, 0, 0}, {-1, 0, 0}, 0, named);
  const int32_t b2 = f.node({2500, 0, 0}, {-1, 0, 0}, 0, named);
  f.edge(map_edge_road, {a2, b2});
  // The tests index the fixture after the last node and edge are in and before the first build.
  f.index_it();
  area_map_lists_t lists;

  area_map_build_roads(f, fixture_map::everything(), false, lists);
  const std::vector<band_t> bands = bands_of(lists);
  // Fatal on purpose, because the lines below index the bands; a wrong count has to stop the test
  // first.
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_TRUE(markers_of(lists).empty()) << "city crossings carry no road number";
  vec_t from{}, to{};
  // Edge 1: from B (0, 9000) to the centre, with -sA (sA = (-1, 0, 0) for direction +z).
  band_ends(bands[0], from, to);
  expect_point(from, 0, 9000);
  expect_point(to, 1000, 0);
  // Corner 0 is the band's start plus the side vector times the half-width, 10000 in overview. The
  // side comes from the node's own direction and not from the line to the centre: this band runs
  // slantwise to (1000, 0), yet its corner is moved along x alone.
  expect_point(bands[0].v[0], 0 + 10000, 9000);
  // Edge 2: from A (10000, 0) to the centre with sA = (0, 0, -1) for direction -x.
  band_ends(bands[1], from, to);
  expect_point(from, 10000, 0);
  expect_point(to, 1000, 0);
  expect_point(bands[1].v[0], 10000, -10000);

  // Close-up ignores cities: three bands from node to node, the road numbers at A.
  area_map_build_roads(f, fixture_map::everything(), true, lists);
  EXPECT_EQ(bands_of(lists).size(), 3u);
  const auto markers = markers_of(lists);
  // Both ends of each edge carry the show-name flag, but only A yields a marker, hence three and
  // not six. The marker's index is the position of the name in the name table.
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0].kind, area_marker_road_number);
  EXPECT_EQ(markers[0].index, 0);
}

TEST(area_map_roads, junction_bands_follow_the_definition_and_the_rotation) {
  // A fork: P0 (0, 0), P1 (0, -4000) through, P2 (3000, -1000) aside: the spur ends at (0, -1000).
  {
    fixture_map f;
    const int32_t n0 = f.node({0, 0, 0}), n1 = f.node({0, 0, -4000}), n2 = f.node({3000, 0, -1000});
    const int32_t e = f.edge(map_edge_fork, {n0, n1, n2});
    // The definition supplies the junction's node count; the next test shows that a fork without
    // one gives no bands.
    f.def_of(e, 3);
    f.index_it();
    area_map_lists_t lists;
    area_map_build_roads(f, fixture_map::everything(), true, lists);
    const auto bands = bands_of(lists);
    ASSERT_EQ(bands.size(), 2u);
    vec_t from{}, to{};
    band_ends(bands[0], from, to);
    expect_point(from, 0, 0);
    expect_point(to, 0, -4000);
    band_ends(bands[1], from, to);
    // The spur starts at the node aside and meets the through road at that node's own z, so it is
    // a band of its own and not a bend in the first one.
    expect_point(from, 3000, -1000);
    expect_point(to, 0, -1000);
    // The spur's side is perpendicular to its direction (-x): along z, half-width 2000.
    expect_point(bands[1].v[0], 3000, -1000 - 2000);
  }
  // A cross of four nodes with rotation r joins (r, r+1) and (r+2, r+3) modulo 4.
  const vec_t corners[4] = {{0, 0, -1000}, {1000, 0, 0}, {0, 0, 1000}, {-1000, 0, 0}};
  // Rotations 0 and 2 join the same pairs but in swapped order, so comparing the bands by position
  // tells them apart.
  for (uint32_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    fixture_map f;
    std::vector<int32_t> nodes;
    for (const vec_t& c : corners) nodes.push_back(f.node(c));
    const int32_t e = f.edge(map_edge_cross, nodes, r);
    f.def_of(e, 4);
    f.index_it();
    area_map_lists_t lists;
    area_map_build_roads(f, fixture_map::everything(), true, lists);
    const auto bands = bands_of(lists);
    ASSERT_EQ(bands.size(), 2u);
    for (int k = 0; k < 2; ++k) {
      vec_t from{}, to{};
      band_ends(bands[static_cast<size_t>(k)], from, to);
      // For r = 3 the first band joins corners 3 and 0 and the second joins 1 and 2; without the
      // modulo the index would run past the array.
      const vec_t& a = corners[(2 * k + r) % 4];
      const vec_t& b = corners[(2 * k + r + 1) % 4];
      expect_point(from, a.x, a.z);
      expect_point(to, b.x, b.z);
    }
  }
}

TEST(area_map_roads, broken_junctions_and_indices_outside_their_tables_add_nothing) {
  fixture_map f;
  f.names = {"7"};
  // This node is the first one of every edge here, so its bad name index is met by the marker code
  // in close-up and by the colour code in overview.
  const int32_t n0 = f.node({0, 0, 0}, {0, 0, -1}, 5, map_node_show_name);  // name beyond table
  const int32_t n1 = f.node({0, 0, -4000});
  const int32_t n2 = f.node({3000, 0, -1000});
  const int32_t no_def = f.edge(map_edge_fork, {n0, n1, n2});
  const int32_t zero = f.edge(map_edge_fork, {n0, n1, n2});
  // All four nodes are valid; only the count of 5 in its definition, set below, rules this one
  // out.
  const int32_t five = f.edge(map_edge_cross, {n0, n1, n2, n1});
  const int32_t hole = f.edge(map_edge_fork, {n0, n1, n2}, 1);  // n 4, r 1: node 3 is -1
  const int32_t trader = f.edge(map_edge_fork, {n0, n1, n2});
  f.edge(map_edge_road, {n0, 4000});  // a node beyond the table
  (void)no_def;
  f.def_of(zero, 0);
  f.def_of(five, 5);
  f.def_of(hole, 4);
  f.def_of(trader, 3);
  // The bad trader index must cost only the marker: this fork is the one that still gives its
  // through band and its spur.
  f.map.edges[trader].fields[map_field_shipper] = 3;  // no such trader
  f.traders = 1;
  f.index_it();
  area_map_lists_t lists;
  area_map_build_roads(f, fixture_map::everything(), true, lists);
  EXPECT_EQ(bands_of(lists).size(), 2u) << "only the fork with its definition";
  EXPECT_TRUE(markers_of(lists).empty());
  // In overview the colour is looked up by name, so a name index beyond the table must fall back
  // to the unnamed colour.
  area_map_build_roads(f, fixture_map::everything(), false, lists);
  for (const band_t& b : bands_of(lists)) EXPECT_EQ(b.colour, area_map_unnamed_colour);
}

TEST(area_map_roads, chunks_take_410_quads_and_only_edges_of_drawn_kinds) {
  fixture_map f;
  // One road more than a chunk holds, so that the last one has to open a second chunk.
  for (int i = 0; i < 411; ++i) {
    const auto x = static_cast<float>(i) * 3000.0f;
    f.edge(map_edge_road, {f.node({x, 0, 0}), f.node({x, 0, -1000})});
  }
  const int32_t a = f.node({0, 0, 5000}), b = f.node({0, 0, 6000});
  // These two kinds and the terrain-only road after them are counted by the build but give no
  // quads.
  f.edge(5, {a, b});
  f.edge(6, {a, b});
  f.edge(map_edge_road, {a, b}, map_edge_terrain_only);
  f.free_item({0, 0, 5000});
  f.edge(map_edge_road, {f.node({0, 0, 500000}), f.node({0, 0, 499000})});
  f.index_it();
  area_map_lists_t lists;
  EXPECT_EQ(area_map_build_roads(f, fixture_map::everything(), true, lists), 415)
      << "412 roads and the three skipped edges; the free item is no edge";
  ASSERT_EQ(lists.chunks.count, 2);
  const auto* first = static_cast<const area_map_chunk_t*>(lists.chunks.head->data());
  const auto* second = static_cast<const area_map_chunk_t*>(lists.chunks.tail->data());
  // A quad takes 6 indices and 4 vertices: 410 x 6 = 2460 and 410 x 4 = 1640.
  EXPECT_EQ(first->index_count, 2460);
  EXPECT_EQ(first->vertex_count, 1640);
  // Two quads are left over, the 411th road and the far one. Indices start again at 0 because they
  // count from the chunk's own first vertex.
  EXPECT_EQ(second->index_count, 12);
  EXPECT_EQ(second->indices[0], 0);
  EXPECT_EQ(second->indices[3], 2);
  EXPECT_EQ(second->indices[5], 3);

  // A box around the far road only builds that one, and a rebuild replaces the lists.
  const map_bounds_t box = area_map_box({-500, -100, 498000}, {500, 100, 501000});
  area_map_build_roads(f, box, true, lists);
  ASSERT_EQ(bands_of(lists).size(), 1u);
  vec_t from{}, to{};
  band_ends(bands_of(lists)[0], from, to);
  expect_point(from, 0, 500000);
}

TEST(area_map_roads, colours_by_road_name_and_mode) {
  fixture_map f;
  f.names = {"I25", "51", ""};
  const struct {
    int32_t name;
    uint32_t overview;
  } rows[] = {{-1, 0x2FFFFFFFu}, {0, 0xFF2198F9u}, {1, 0xFFCFCFCFu}, {2, 0xFFCFCFCFu}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto x = static_cast<float>(i) * 50000.0f;
    f.edge(map_edge_road, {f.node({x, 0, 0}, {0, 0, -1}, rows[i].name), f.node({x, 0, -1000})});
  }
  f.index_it();
  area_map_lists_t lists;
  for (const bool close_up : {false, true}) {
    area_map_build_roads(f, fixture_map::everything(), close_up, lists);
    const auto bands = bands_of(lists);
    // Bands come in the order in which the edges were added, which lets row i be compared with
    // band i.
    ASSERT_EQ(bands.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
      EXPECT_EQ(bands[i].colour, close_up ? 0xFFFFFFFFu : rows[i].overview) << i;
  }
}

TEST(area_map_roads, service_codes_dealers_traders_and_hazards_give_markers) {
  const struct {
    int32_t code;
    bool visited;
    int32_t kind;  // -1: none
    float dx;
  } rows[] = {{1, false, area_marker_fuel, 0},
              {2, false, area_marker_service, 0},
              {3, false, area_marker_service, 0},
              {4, false, -1, 0},
              {4, true, area_marker_dealer, 0},
              {5, false, area_marker_fuel, -20000},
              {6, false, area_marker_service, 20000},
              {7, false, -1, 0},
              {0, false, -1, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "code " << r.code << " visited " << r.visited);
    fixture_map f;
    // The first node, at z 700, is where the marker is expected; dx is added to its x.
    const int32_t e = f.edge(map_edge_prefab, {f.node({500, 0, 700}), f.node({500, 0, -900})});
    const int32_t depot = f.edge(map_edge_prefab, {f.node({500, 0, 700})});  // one node
    f.def_of(depot, 1);
    // The code goes into the second service slot, so a build that read only the first would find
    // nothing.
    f.def_of(e, 2).services[1].kind = r.code;
    // Field 7 holds the number looked up among the visited dealers; it decides the outcome for
    // code 4 alone, whose two rows differ only in that.
    f.map.edges[e].fields[7] = 3;
    if (r.visited) f.visited.insert(3);
    f.index_it();
    area_map_lists_t lists;
    area_map_build_roads(f, fixture_map::everything(), false, lists);
    const auto markers = markers_of(lists);
    if (r.kind < 0) {
      EXPECT_TRUE(markers.empty());
      continue;
    }
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].kind, r.kind);
    EXPECT_EQ(bands_of(lists).size(), 1u) << "the depot of one node has no band";
    expect_point(markers[0].position, 500 + r.dx, 700);
    area_map_build_roads(f, fixture_map::everything(), true, lists);
    EXPECT_TRUE(markers_of(lists).empty()) << "services show in overview only";
  }

  // Traders in close-up: the side offset below 7000 becomes 8000 on its side.
  const struct {
    vec_t a, b;
    uint32_t rotation;
    float x, z;
  } traders[] = {
      {{0, 0, 0}, {0, 0, -4000}, 0, 8000, -2000},     // D = M - A (0, -2000): s (2000, 0)
      {{0, 0, 0}, {0, 0, -4000}, 1, -8000, -2000},    // D = M - B (0, 2000): s (-2000, 0)
      {{0, 0, 0}, {0, 0, -20000}, 0, 10000, -10000},  // s (10000, 0) stays
  };
  for (const auto& t : traders) {
    fixture_map f;
    // The third node only completes the fork: the trader's place is worked out from the first two.
    const int32_t e =
        f.edge(map_edge_fork, {f.node(t.a), f.node(t.b), f.node({100, 0, 100})}, t.rotation);
    f.def_of(e, 3);
    f.map.edges[e].fields[map_field_shipper] = 1;
    f.traders = 2;
    f.hazards.insert(e);
    f.index_it();
    area_map_lists_t lists;
    area_map_build_roads(f, fixture_map::everything(), true, lists);
    const auto markers = markers_of(lists);
    // The hazard comes first and sits on the fork's first node, whatever the rotation; the trader
    // follows.
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].kind, area_marker_hazard);
    expect_point(markers[0].position, t.a.x, t.a.z);
    EXPECT_EQ(markers[1].kind, area_marker_trader);
    EXPECT_EQ(markers[1].index, 1);
    // The side of D: s = (-D.z, 0, D.x); only its x is widened.
    const float mx = (t.a.x + t.b.x) * 0.5f, mz = (t.a.z + t.b.z) * 0.5f;
    // Rotation 1 measures D from B instead of A. That turns its sign round and puts the marker on
    // the opposite side of the road.
    const vec_t& from = t.rotation ? t.b : t.a;
    const float sx = -(mz - from.z);
    // For the first row sx = -(-2000 - 0) = 2000, which is below 7000 and becomes 8000; for the
    // third it is 10000 and stays.
    const float want_x = std::fabs(sx) < 7000.0f ? (sx > 0 ? 8000.0f : -8000.0f) : sx;
    expect_point(markers[1].position, mx + want_x, mz + (mx - from.x));
    // Checks against the x written out in the table as well, so that a mistake shared by the build
    // and the formula above would still show.
    EXPECT_NEAR(markers[1].position.x, t.x, eps);
  }
}

}  // namespace
