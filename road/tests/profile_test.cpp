/*
 * Checks how a segment slot turns an edge's terrain profiles into heights on both sides of a road,
 * and how these run into the junction or road at either end. A map in plain arrays supplies
 * profiles, nodes, edges and junction definitions by index. A slot takes the edge's own profiles
 * first, then its neighbours, then the section count; next_step moves it along and the height
 * methods read the state of that step. Expected heights are worked out beside it with the same
 * noise function, which the fixture acquires and releases around each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "host/engine/host.h"
#include "road/collision/profile.h"
#include "road/collision/terrain_noise.h"

namespace {

using heights_t = std::array<float, profile_points>;

// Points are numbered from 1 but stored from 0, so point p has base + step x (p - 1): point 10 of
// ramp(50, -5) is 5.
heights_t ramp(float base, float step) {
  heights_t h{};
  for (int i = 0; i < profile_points; ++i) h[i] = base + step * static_cast<float>(i);
  return h;
}

// A road map in plain arrays: terrain profile records, nodes, edges, and per junction model its
// definition's node profiles.
struct fake_map_t : profile_source_t {
  // first[n] and second[n] are the two profiles of definition node n. Both vectors must have the
  // same length, since the node count is taken from first alone.
  struct junction_def_t {
    std::vector<heights_t> first, second;
  };
  std::vector<heights_t> profiles;
  std::vector<map_node_t> nodes;
  std::vector<map_edge_t> edges;
  std::vector<junction_def_t> junction_defs;  // by the junction edge's model

  // Returns a pointer into the map's own storage, or null outside it. A slot keeps such pointers,
  // so the profiles must neither grow nor move while a slot set up from them is in use.
  const float* terrain_profile(int32_t i) const override {
    return i >= 0 && i < static_cast<int32_t>(profiles.size()) ? profiles[i].data() : nullptr;
  }
  const map_node_t* node(int32_t i) const override {
    return i >= 0 && i < static_cast<int32_t>(nodes.size()) ? &nodes[i] : nullptr;
  }
  const map_edge_t* edge(int32_t i) const override {
    return i >= 0 && i < static_cast<int32_t>(edges.size()) ? &edges[i] : nullptr;
  }
  int32_t junction_node_count(const map_edge_t& e) const override {
    // An unknown model has 0 nodes. That has to be asked first, because junction_profile indexes
    // without a check.
    if (e.model < 0 || e.model >= static_cast<int32_t>(junction_defs.size())) return 0;
    return static_cast<int32_t>(junction_defs[e.model].first.size());
  }
  const float* junction_profile(const map_edge_t& e, int32_t n, int32_t which) const override {
    const junction_def_t& d = junction_defs[e.model];
    return which ? d.second[n].data() : d.first[n].data();
  }

  int32_t add_node() {
    nodes.push_back(map_node_t{});
    return static_cast<int32_t>(nodes.size()) - 1;
  }
  // A road between two nodes with the given profile records, coefficients and flag word.
  int32_t add_road(int32_t from, int32_t to, int32_t left_profile, float left_coef,
                   int32_t right_profile, float right_coef, uint32_t flags, int32_t noise_row,
                   int32_t kind = map_edge_road) {
    map_edge_t e;
    e.kind = kind;
    e.node[0] = from;
    e.node[1] = to;
    e.fields[map_field_left_profile] = left_profile;
    e.fields[map_field_right_profile] = right_profile;
    // The coefficients share an integer array with the flag word, so they go in through the
    // helper; plain assignment would cut 0.75 to 0.
    map_edge_set_field_float(e, map_field_left_coefficient, left_coef);
    map_edge_set_field_float(e, map_field_right_coefficient, right_coef);
    e.fields[map_field_flags] = static_cast<int32_t>(flags);
    e.noise_row = noise_row;
    edges.push_back(e);
    const int32_t index = static_cast<int32_t>(edges.size()) - 1;
    // The road lies ahead of its first node and behind its last. What follows a road is therefore
    // found through forward_edge of its last node, what precedes it through back_edge of its
    // first.
    nodes[from].forward_edge = index;
    nodes[to].back_edge = index;
    return index;
  }
  // A junction of kind 2-4 over up to four nodes, using definition `model`, placed with `origin`.
  int32_t add_junction(int32_t kind, int32_t model, int32_t origin,
                       std::vector<int32_t> junction_nodes, bool road_leaves) {
    map_edge_t e;
    e.kind = kind;
    e.model = model;
    // The position in the list is the node's slot in the junction, which together with origin
    // picks the definition node. The edge has room for four.
    for (size_t i = 0; i < junction_nodes.size(); ++i) e.node[i] = junction_nodes[i];
    e.fields[map_field_origin] = origin;
    edges.push_back(e);
    const int32_t index = static_cast<int32_t>(edges.size()) - 1;
    // A road leaving the junction has it behind, a road entering has it ahead. Just that one link
    // is set, so the link to the road itself stays as it is.
    for (int32_t n : junction_nodes)
      (road_leaves ? nodes[n].back_edge : nodes[n].forward_edge) = index;
    return index;
  }
};

// Flag word of a road: noise power and transition bits per side.
uint32_t road_flags(uint32_t left_noise, uint32_t right_noise, uint32_t left_transition,
                    uint32_t right_transition) {
  // The four settings start at bits 4, 8, 12 and 16: road_flags(0, 1, 2, 1) is 0x12100.
  return left_noise << 4 | right_noise << 8 | left_transition << 12 | right_transition << 16;
}
// Power 2 switches the noise off, so heights can be compared without it. Power 0 gives an
// amplitude of 200 and power 1 of 100.
constexpr uint32_t no_noise = 2;

// Reference height of a side without blending: profile x coefficient + noise (halved near the
// road).
float own_height(const heights_t& profile, float coefficient, float amplitude, int32_t row,
                 int32_t point) {
  // Noise repeats every 4096 rows and 32 points: row 4096 reads row 0, and point 32 reads column
  // 0.
  float n =
      terrain_noise(static_cast<float>(row % 4096), static_cast<float>(point % 32)) * amplitude;
  if (point <= 3) n *= 0.5f;
  return profile[point - 1] * coefficient + n;
}

class profile_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no height is asked for without the
    // noise.
    ASSERT_TRUE(terrain_noise_acquire());
    host::log_clear();
    // No two of these ramps are equal at any of the points, so with equal coefficients a height
    // taken from the wrong profile shows wherever it is read.
    map.profiles = {ramp(0.0f, 10.0f), ramp(50.0f, -5.0f), ramp(-20.0f, 3.0f)};
  }
  void TearDown() override { terrain_noise_release(); }

  // Runs the builder's set-up of edge `e` with `sections` steps.
  void build(segment_slot_t& slot, int32_t e, int32_t sections) {
    // set_profiles has to come first because it drops the neighbours of an earlier edge. The
    // section count must be set before the first next_step, as the blend at the end is counted
    // back from it.
    slot.set_profiles(map, map.edges[e]);
    slot.find_neighbours(map, map.edges[e].node[0], map.edges[e].node[1]);
    slot.section_count = sections;
  }

  fake_map_t map;
};

TEST(segment_slot_pieces, pieces_cover_the_sections_within_the_byte_limit) {
  struct piece_case_t {
    int32_t size, sections, pieces, steps;
  };
  // The size asks for size / 55296 + 1 pieces, and each takes sections / pieces + 1 steps: 60000
  // bytes give 2 pieces of 10 / 2 + 1 = 6. Pieces that would begin past the last section are then
  // dropped. 55295 and 55296 lie on either side of the limit.
  const piece_case_t cases[] = {
      {0, 10, 1, 11},     {60000, 10, 2, 6},
      {276480, 10, 5, 2},  // six pieces of 2 steps reduce to five: 4 x 2 = 8 is below 10
      {55295, 10, 1, 11}, {55296, 10, 2, 6},
      {0, 0, 1, 1},                         // an edge without sections still has one (empty) piece
      {200000, 0, 1, 1},  {-5, 10, 1, 11},  // a negative estimate counts as nothing
  };
  for (const auto& c : cases) {
    segment_slot_t slot;
    EXPECT_EQ(slot.set_piece_count(c.size, c.sections), c.steps) << c.size << ", " << c.sections;
    EXPECT_EQ(slot.piece_count, c.pieces) << c.size << ", " << c.sections;
  }
  // Any split: at most the pieces the size asks for, every section covered, no piece left empty.
  std::mt19937 random(3107);
  // Sections start at 1 because the last check needs one: without sections the single piece would
  // be tested as 0 < 0.
  std::uniform_int_distribution<int32_t> sizes(0, 2000000), sections(1, 3000);
  for (int i = 0; i < 2000; ++i) {
    segment_slot_t slot;
    const int32_t size = sizes(random), n = sections(random);
    const int32_t steps = slot.set_piece_count(size, n);
    ASSERT_GE(slot.piece_count, 1);
    ASSERT_LE(slot.piece_count, size / profile_piece_bytes + 1);
    // This check and the next fix the count from both sides: the pieces cover all n sections, and
    // one piece fewer would not.
    ASSERT_GE(slot.piece_count * steps, n) << size << ", " << n;
    ASSERT_LT((slot.piece_count - 1) * steps, n) << size << ", " << n;
  }
}

TEST(segment_slot_blend, logistic_weights_of_the_three_transitions) {
  struct weight_case_t {
    uint32_t bits;
    int32_t step;
    float weight;
  };
  // The curve is 1 / (1 + e^(midpoint - step)): step 11 of the longest transition gives 1 / (1 +
  // e^-3) = 0.952574. Its ends are made exact so that no trace of the other profile is left: step
  // 0 gives 0 and not 0.000335, and the shorter transitions already reach 1 at steps 7 and 3.
  const weight_case_t cases[] = {
      {0, 0, 0.0f},  {0, 1, 0.000911f}, {0, 8, 0.5f},      {0, 11, 0.952574f},
      {0, 12, 1.0f},  // 0.982 is above 0.98
      {0, 15, 1.0f}, {0, 40, 1.0f},     {1, 1, 0.047426f}, {1, 4, 0.5f},
      {1, 7, 1.0f},  {2, 1, 0.268941f}, {2, 2, 0.5f},      {2, 3, 1.0f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(profile_blend_weight(c.step, profile_transition(c.bits)), c.weight, 2e-6)
        << c.bits << ": " << c.step;
  const profile_transition_t t16 = profile_transition(0), t8 = profile_transition(1),
                             t4 = profile_transition(2);
  EXPECT_EQ(t16.length, 16);
  EXPECT_EQ(t16.midpoint, 8);
  EXPECT_FLOAT_EQ(t16.factor, 0.3125f);
  EXPECT_EQ(t8.length, 8);
  EXPECT_EQ(t8.midpoint, 4);
  EXPECT_FLOAT_EQ(t8.factor, 0.625f);
  EXPECT_EQ(t4.length, 4);
  EXPECT_EQ(t4.midpoint, 2);
  EXPECT_FLOAT_EQ(t4.factor, 0.5f);
}

TEST(segment_slot_blend, a_new_slot_is_free_and_unblended) {
  // The edge index of a free slot is -1, because 0 is a real edge.
  segment_slot_t slot;
  EXPECT_EQ(slot.piece_count, 0);
  EXPECT_EQ(slot.edge_index, -1);
  EXPECT_EQ(slot.in_use, 0);
  EXPECT_EQ(slot.lru_node, nullptr);
  EXPECT_EQ(slot.origin.x, 0.0f);
  EXPECT_EQ(slot.left.profile, nullptr);
  EXPECT_EQ(slot.end_left.profile, nullptr);
  EXPECT_EQ(slot.start_first, nullptr);
  EXPECT_EQ(slot.left_blend.mode, profile_blend_own);
}

TEST_F(profile_test, set_profiles_reads_both_sides_of_the_edge) {
  const int32_t a = map.add_node(), b = map.add_node();
  const int32_t e = map.add_road(a, b, 1, 1.5f, 2, 0.25f, road_flags(0, 1, 2, 1), 300);
  segment_slot_t slot;
  // Fills both neighbours beforehand, so that the null checks at the end show set_profiles
  // clearing them.
  slot.set_end_junction_neighbour(map.profiles[0].data(), map.profiles[0].data());
  slot.set_start_neighbour(map.profiles[0].data(), map.profiles[0].data());
  slot.set_profiles(map, map.edges[e]);
  EXPECT_EQ(slot.left.profile, map.profiles[1].data());
  EXPECT_EQ(slot.right.profile, map.profiles[2].data());
  EXPECT_FLOAT_EQ(slot.left.coefficient, 1.5f);
  EXPECT_FLOAT_EQ(slot.right.coefficient, 0.25f);
  EXPECT_FLOAT_EQ(slot.left.noise_amplitude, 200.0f);
  EXPECT_FLOAT_EQ(slot.right.noise_amplitude, 100.0f);
  EXPECT_EQ(slot.left_transition.length, 4);
  EXPECT_EQ(slot.right_transition.length, 8);
  // One less than the edge's row of 300, because next_step adds one before heights are read: step
  // 0 then uses row 300.
  EXPECT_EQ(slot.noise_row, 299);
  // Neighbours of an earlier edge are gone.
  EXPECT_EQ(slot.end_left.profile, nullptr);
  EXPECT_EQ(slot.end_right.profile, nullptr);
  EXPECT_EQ(slot.start_first, nullptr);
  EXPECT_EQ(slot.start_second, nullptr);
}

TEST_F(profile_test, heights_are_the_scaled_profile_plus_noise_halved_next_to_the_road) {
  const int32_t a = map.add_node(), b = map.add_node();
  const int32_t full = map.add_road(a, b, 1, 2.0f, 2, 0.5f, road_flags(0, 1, 0, 0), 4094);
  const int32_t c = map.add_node(), d = map.add_node();
  const int32_t none =
      map.add_road(c, d, 1, 2.0f, 2, 0.5f, road_flags(no_noise, no_noise, 0, 0), 17);

  segment_slot_t slot;
  build(slot, none, 40);
  // Step 20 of 40 on a road without neighbours: nothing is blended, so the near and far
  // cross-sections asked for below give plain profile x coefficient.
  slot.next_step(20);
  for (int32_t p = 1; p <= profile_points; ++p) {
    EXPECT_FLOAT_EQ(slot.left_profile_height(slot.noise_row, p, 0), map.profiles[1][p - 1] * 2.0f)
        << p;
    EXPECT_FLOAT_EQ(slot.right_profile_height(slot.noise_row, p, 1), map.profiles[2][p - 1] * 0.5f)
        << p;
  }

  build(slot, full, 40);
  // Each call moves the noise row on by one, whatever step number it is given. build left the row
  // at 4093.
  slot.next_step(20);
  slot.next_step(21);
  slot.next_step(22);  // rows 4094, 4095, then 4096 which reads row 0 again
  EXPECT_EQ(slot.noise_row, 4096);
  // Points 3 and 4 lie on either side of the halving; 1 and 32 are the first and last points.
  for (int32_t p : {1, 3, 4, 17, 32}) {
    EXPECT_NEAR(slot.left_profile_height(slot.noise_row, p, 0),
                own_height(map.profiles[1], 2.0f, 200.0f, 0, p), 1e-3)
        << p;
    EXPECT_NEAR(slot.right_profile_height(4095, p, 0),
                own_height(map.profiles[2], 0.5f, 100.0f, 4095, p), 1e-3)
        << p;
  }
  // Noise of point 3 is halved, of point 4 not.
  const float n3 = slot.left_profile_height(7, 3, 0) - map.profiles[1][2] * 2.0f;
  const float n4 = slot.left_profile_height(7, 4, 0) - map.profiles[1][3] * 2.0f;
  EXPECT_NEAR(n3, terrain_noise(7.0f, 3.0f) * 100.0f, 1e-3);
  EXPECT_NEAR(n4, terrain_noise(7.0f, 4.0f) * 200.0f, 1e-3);
}

TEST_F(profile_test, a_road_leaving_a_junction_starts_on_the_junction_profiles) {
  map.junction_defs.push_back({{ramp(100.0f, 1.0f), ramp(200.0f, 1.0f), ramp(300.0f, 1.0f)},
                               {ramp(-100.0f, 1.0f), ramp(-200.0f, 1.0f), ramp(-300.0f, 1.0f)}});
  const int32_t n0 = map.add_node(), n1 = map.add_node(), n2 = map.add_node(), far = map.add_node();
  // Node n2 is the junction's slot 2; with origin 2 of 3 definition nodes it is definition node 1.
  map.add_junction(map_edge_cross, 0, 2, {n0, n1, n2}, true);
  const int32_t e =
      map.add_road(n2, far, 1, 1.0f, 2, 1.0f, road_flags(no_noise, no_noise, 0, 1), 10);
  segment_slot_t slot;
  build(slot, e, 60);
  const auto& def = map.junction_defs[0];
  // The definition node comes from (3 nodes + origin 2 + slot 2) mod 3 = 1.
  ASSERT_EQ(slot.start_first, def.first[1].data());
  ASSERT_EQ(slot.start_second, def.second[1].data());

  // At step 0 the road's own share is 0, so neither its profile nor its coefficient enters the
  // height yet.
  slot.next_step(0);
  EXPECT_EQ(slot.left_blend.mode, profile_blend_start);
  for (int32_t p : {1, 16, 32}) {
    // Seen from the junction its second profile lies on the road's left.
    EXPECT_FLOAT_EQ(slot.left_profile_height(slot.noise_row, p, 0), def.second[1][p - 1]) << p;
    EXPECT_FLOAT_EQ(slot.right_profile_height(slot.noise_row, p, 0), def.first[1][p - 1]) << p;
  }
  // Half way through the left's sixteen steps; the right's eight-step transition is over by then.
  for (int32_t k = 1; k <= 8; ++k) slot.next_step(k);
  // Point 10 of the road's falling ramp is 50 - 45 = 5 and the junction's is -200 + 9 = -191, so
  // the height half way is -93.
  const float own_left = map.profiles[1][9];
  EXPECT_FLOAT_EQ(slot.left_profile_height(slot.noise_row, 10, 0),
                  0.5f * own_left + 0.5f * def.second[1][9]);
  EXPECT_EQ(slot.right_blend.mode, profile_blend_own);
  EXPECT_FLOAT_EQ(slot.right_profile_height(slot.noise_row, 10, 0), map.profiles[2][9]);
  // The far end of step 11 already uses step 12's weight, which is 1.
  for (int32_t k = 9; k <= 11; ++k) slot.next_step(k);
  // About 0.953, which leaves the near cross-section at roughly -4.3 where the road's own height
  // is 5.
  const float w11 = profile_blend_weight(11, slot.left_transition);
  EXPECT_FLOAT_EQ(slot.left_profile_height(slot.noise_row, 10, 0),
                  w11 * own_left + (1.0f - w11) * def.second[1][9]);
  EXPECT_FLOAT_EQ(slot.left_profile_height(slot.noise_row, 10, 1), own_left);
  for (int32_t k = 12; k <= 16; ++k) slot.next_step(k);
  EXPECT_EQ(slot.left_blend.mode, profile_blend_own);
}

TEST_F(profile_test, a_road_entering_a_junction_ends_on_the_junction_profiles) {
  map.junction_defs.push_back(
      {{ramp(100.0f, 1.0f), ramp(200.0f, 1.0f)}, {ramp(-100.0f, 1.0f), ramp(-200.0f, 1.0f)}});
  const int32_t start = map.add_node(), j0 = map.add_node(), j1 = map.add_node();
  const int32_t e = map.add_road(start, j1, 1, 3.0f, 2, 1.0f, road_flags(0, no_noise, 1, 2), 50);
  map.add_junction(map_edge_fork, 0, 0, {j0, j1}, false);  // j1: slot 1, definition node 1
  segment_slot_t slot;
  build(slot, e, 30);
  // The row of a following road would stand here, as 900 does in the road test below; a junction
  // puts this mark in its place.
  EXPECT_EQ(slot.end_noise_row, profile_junction_row);
  EXPECT_EQ(slot.start_first, nullptr);
  const auto& def = map.junction_defs[0];

  for (int32_t k = 0; k < 30; ++k) {
    slot.next_step(k);
    // Left: eight steps from 22 on; right: four steps from 26 on.
    EXPECT_EQ(slot.left_blend.mode, k >= 22 ? profile_blend_junction : profile_blend_own) << k;
    EXPECT_EQ(slot.right_blend.mode, k >= 26 ? profile_blend_junction : profile_blend_own) << k;
    if (k == 22) {
      // Step 22 is step 0 of the end blend, with weight 0, so the height is still the road's own,
      // with noise from row 50 + 22 = 72.
      EXPECT_NEAR(slot.left_profile_height(slot.noise_row, 5, 0),
                  own_height(map.profiles[1], 3.0f, 200.0f, 50 + k, 5), 1e-3);
    }
  }
  // The last cross-section lies on the junction's profiles: first on the left, second on the
  // right, without scaling or noise.
  for (int32_t p : {1, 2, 20, 32}) {
    // The sides are the other way round from a road leaving a junction, because this one runs
    // towards it. The last step is blend step 7 on the left; its far end takes the weight of step
    // 8, which is 1.
    EXPECT_FLOAT_EQ(slot.left_profile_height(slot.noise_row + 1, p, 1), def.first[1][p - 1]) << p;
    EXPECT_FLOAT_EQ(slot.right_profile_height(slot.noise_row + 1, p, 1), def.second[1][p - 1]) << p;
  }
}

TEST_F(profile_test, a_road_followed_by_a_road_meets_it_without_a_step) {
  const int32_t a = map.add_node(), b = map.add_node(), c = map.add_node();
  const int32_t first = map.add_road(a, b, 0, 1.0f, 1, 2.0f, road_flags(0, 1, 0, 0), 100);
  const int32_t second = map.add_road(b, c, 2, 0.75f, 0, 1.25f, road_flags(1, 0, 1, 2), 900);
  segment_slot_t slot;
  build(slot, first, 25);
  EXPECT_EQ(slot.end_noise_row, 900);
  EXPECT_EQ(slot.end_left.profile, map.profiles[2].data());
  for (int32_t k = 0; k < 25; ++k) slot.next_step(k);
  EXPECT_EQ(slot.left_blend.mode, profile_blend_road);
  // The blend begins at 25 - 16 = 9, so the last step, 24, is its step 15.
  EXPECT_EQ(slot.left_blend.step, 15);

  segment_slot_t next;
  build(next, second, 25);
  next.next_step(0);
  EXPECT_EQ(next.noise_row, 900);
  for (int32_t p = 1; p <= profile_points; ++p) {
    // The first road does all the blending: at its far end it has gone over fully to the second
    // road's profile, coefficient and noise row 900. The second road starts unblended on the same
    // heights, so the two edges close without a gap.
    EXPECT_NEAR(slot.left_profile_height(slot.noise_row + 1, p, 1),
                next.left_profile_height(next.noise_row, p, 0), 1e-3)
        << p;
    EXPECT_NEAR(slot.right_profile_height(slot.noise_row + 1, p, 1),
                next.right_profile_height(next.noise_row, p, 0), 1e-3)
        << p;
  }
  // Part way in, the blend mixes the two roads' own heights (noise of each road's own row).
  segment_slot_t mid;
  build(mid, first, 25);
  for (int32_t k = 0; k <= 17; ++k) mid.next_step(k);  // end step 8 of 16
  // Step 17 is end step 17 - 9 = 8, with weight 0.5. The road's own noise row has moved on to 100
  // + 17 = 117, while the neighbour's stays at its first row, 900.
  const float mine = own_height(map.profiles[0], 1.0f, 200.0f, 117, 6);
  const float theirs = own_height(map.profiles[2], 0.75f, 100.0f, 900, 6);
  EXPECT_NEAR(mid.left_profile_height(mid.noise_row, 6, 0), 0.5f * mine + 0.5f * theirs, 1e-3);
}

TEST_F(profile_test, a_city_road_after_the_edge_gives_no_end_blending) {
  const int32_t a = map.add_node(), b = map.add_node(), c = map.add_node();
  const int32_t e = map.add_road(a, b, 0, 1.0f, 1, 1.0f, road_flags(no_noise, no_noise, 0, 0), 5);
  map.add_road(b, c, 4, 0.0f, 7, 0.0f, 0, 0, map_edge_city_road);  // slots 2 and 9 are city blocks
  segment_slot_t slot;
  build(slot, e, 20);
  EXPECT_EQ(slot.end_left.profile, nullptr);
  EXPECT_EQ(slot.end_right.profile, nullptr);
  for (int32_t k = 0; k < 20; ++k) slot.next_step(k);
  EXPECT_EQ(slot.left_blend.mode, profile_blend_own);
  EXPECT_FLOAT_EQ(slot.left_profile_height(slot.noise_row + 1, 12, 1), map.profiles[0][11]);
  // Profiles 4 and 7 do not exist in this map of three. The empty log shows that they were not
  // looked up as terrain.
  EXPECT_TRUE(host::log_lines().empty());
}

TEST_F(profile_test, on_a_short_edge_between_junctions_the_end_blend_wins) {
  map.junction_defs.push_back({{ramp(100.0f, 0.0f)}, {ramp(-100.0f, 0.0f)}});
  const int32_t s = map.add_node(), t = map.add_node();
  map.add_junction(map_edge_prefab, 0, 0, {s}, true);
  const int32_t e = map.add_road(s, t, 0, 1.0f, 0, 1.0f, road_flags(no_noise, no_noise, 0, 0), 0);
  map.add_junction(map_edge_prefab, 0, 0, {t}, false);
  segment_slot_t slot;
  build(slot, e, 10);
  ASSERT_NE(slot.start_first, nullptr);
  ASSERT_NE(slot.end_left.profile, nullptr);
  slot.next_step(0);
  // Start step 0 and end step 6 of 16 overlap: the end's mode and weight stand.
  EXPECT_EQ(slot.left_blend.mode, profile_blend_junction);
  // Counted back from 10 sections, a 16-step blend would begin at -6, so at step 0 it already
  // stands at step 6.
  EXPECT_EQ(slot.left_blend.step, 6);
  // 1 / (1 + e^2), about 0.119. The own height at point 1 is 0, so the left side comes to 11.9 and
  // the right to -11.9.
  const float w = profile_blend_weight(6, slot.left_transition);
  EXPECT_FLOAT_EQ(slot.left_profile_height(0, 1, 0), (1.0f - w) * map.profiles[0][0] + w * 100.0f);
  EXPECT_FLOAT_EQ(slot.right_profile_height(0, 1, 0), (1.0f - w) * map.profiles[0][0] - w * 100.0f);
}

TEST_F(profile_test, bad_records_are_logged_and_give_flat_or_unblended_ground) {
  map.junction_defs.push_back(
      {{ramp(1.0f, 0.0f), ramp(2.0f, 0.0f)}, {ramp(3.0f, 0.0f), ramp(4.0f, 0.0f)}});
  const int32_t a = map.add_node(), b = map.add_node(), other = map.add_node();
  // Profile 9 does not exist; noise power 3 and transition 3 are not defined.
  const int32_t e = map.add_road(a, b, 9, 1.0f, 0, 1.0f, 3u << 4 | 3u << 12, 8);
  // The junction at the start names node a as its edge but does not list it.
  const int32_t j = map.add_junction(map_edge_fork, 0, 0, {other}, true);
  // Points node a at a junction that lists only the other node. The node's slot in it cannot be
  // found, so no start profile is taken.
  map.nodes[a].back_edge = j;
  // The junction at the end has a definition without nodes; the far origin would wrap.
  const int32_t k = map.add_junction(map_edge_cross, 5, -7, {b}, false);
  (void)k;
  segment_slot_t slot;
  build(slot, e, 40);
  EXPECT_TRUE(host::log_contains("terrain profile 9 does not exist"));
  EXPECT_TRUE(host::log_contains("noise power 3"));
  EXPECT_TRUE(host::log_contains("transition 3"));
  EXPECT_TRUE(host::log_contains("does not list node 0"));
  EXPECT_TRUE(host::log_contains("has no definition with nodes"));
  EXPECT_EQ(slot.start_first, nullptr);
  EXPECT_EQ(slot.end_left.profile, nullptr);
  // An undefined transition or noise power falls back to what value 0 gives: 16 steps and an
  // amplitude of 200.
  EXPECT_EQ(slot.left_transition.length, 16);
  EXPECT_FLOAT_EQ(slot.left.noise_amplitude, 200.0f);
  slot.next_step(0);
  // The missing profile counts as ground at height 0, which leaves the noise alone; point 10 is
  // far enough from the road to take it in full.
  EXPECT_NEAR(slot.left_profile_height(slot.noise_row, 10, 0), terrain_noise(8.0f, 10.0f) * 200.0f,
              1e-3);
  // Terrain points outside 1 .. 32 and edges that name missing nodes.
  host::log_clear();
  // Points outside the range get 0 without a read: point 0 would be entry -1 of the profile and
  // point 33 one entry past its end.
  EXPECT_EQ(slot.left_profile_height(8, 0, 0), 0.0f);
  EXPECT_EQ(slot.right_profile_height(8, 33, 1), 0.0f);
  EXPECT_TRUE(host::log_contains("terrain point 33 is not 1 to 32"));
  slot.find_neighbours(map, 40, -1);
  EXPECT_TRUE(host::log_contains("not both in the map"));
}

TEST_F(profile_test, a_junction_origin_turns_which_definition_node_a_road_meets) {
  map.junction_defs.push_back({{ramp(0, 0), ramp(1, 0), ramp(2, 0), ramp(3, 0)},
                               {ramp(10, 0), ramp(11, 0), ramp(12, 0), ramp(13, 0)}});
  // Worked through for four nodes: origin -1 with slot 0 gives (4 - 1 + 0) mod 4 = 3, and origin
  // 1000001 with slot 2 gives 1000007 mod 4 = 3.
  struct origin_case_t {
    int32_t origin, slot, def_node;
  };
  // Definition node (n + origin + slot) mod n; a corrupt origin still lands on a node.
  const origin_case_t cases[] = {{0, 0, 0},  {0, 3, 3},  {1, 3, 0},      {3, 2, 1},
                                 {-1, 0, 3}, {-9, 1, 0}, {1000001, 2, 3}};
  for (const auto& c : cases) {
    // Each case gets its own copy, so that no nodes or links are left from the case before. The
    // copy has its own arrays, so the pointers must be compared with those of m and not of map.
    fake_map_t m = map;
    std::vector<int32_t> nodes;
    for (int i = 0; i < 4; ++i) nodes.push_back(m.add_node());
    const int32_t far = m.add_node();
    m.add_junction(map_edge_cross, 0, c.origin, nodes, true);
    const int32_t e = m.add_road(nodes[c.slot], far, 0, 1.0f, 0, 1.0f, 0, 0);
    segment_slot_t slot;
    // Set up without a section count: finding the neighbours does not need it, and no step is
    // taken.
    slot.set_profiles(m, m.edges[e]);
    slot.find_neighbours(m, nodes[c.slot], far);
    EXPECT_EQ(slot.start_first, m.junction_defs[0].first[c.def_node].data())
        << c.origin << ", " << c.slot;
    EXPECT_EQ(slot.start_second, m.junction_defs[0].second[c.def_node].data())
        << c.origin << ", " << c.slot;
  }
}

}  // namespace
