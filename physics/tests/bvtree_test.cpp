// Tree builder layout, splits and leaf-size contracts; box and segment queries with stop codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>

#include "host/engine/host.h"
#include "physics/tests/bvtree_brute_force.h"
#include "physics/tests/terrain_soup.h"
#include "physics/tests/tri_soup.h"

namespace {

struct leaf_info_t {
  std::vector<uint32_t> ids;
};

// Leaves of a tree in block order (right subtree before left below each inner node).
void leaves_of(const aabb_node_t* node, std::vector<leaf_info_t>& out) {
  if (!node->is_leaf()) {
    leaves_of(node->right, out);
    leaves_of(node->left, out);
    return;
  }
  leaf_info_t info;
  info.ids.assign(node->leaf_ids(), node->leaf_ids() + node->leaf_count());
  out.push_back(info);
}

// Items with one shared centre and unit boxes around it.
aabb_node_t* build_points(aabb_tree_t& builder, int count, const vec_t& centre, float min_extent,
                          int per_leaf, size_t* size, void** block, float spread = 0.0f) {
  builder.begin(nullptr, min_extent, per_leaf, nullptr, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    aabb_item_t* item = builder.add_item();
    const vec_t c = centre + vec_t{spread * (i % 3), spread * ((i / 3) % 3), spread * (i / 9)};
    item->id = static_cast<uint32_t>(i);
    item->centre = c;
    item->min = c - vec_t{0.5f, 0.5f, 0.5f};
    item->max = c + vec_t{0.5f, 0.5f, 0.5f};
  }
  return builder.build(size, block);
}

TEST(bvtree_build, equal_centres_are_halved_by_count) {
  aabb_tree_t builder;
  size_t size = 0;
  void* block = nullptr;
  aabb_node_t* root = build_points(builder, 10, {3, 4, 5}, 0.0f, 4, &size, &block);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(static_cast<void*>(root), block);
  std::vector<leaf_info_t> leaves;
  leaves_of(root, leaves);
  std::vector<size_t> counts;
  for (const auto& leaf : leaves) counts.push_back(leaf.ids.size());
  // 10 -> 5 + 5 -> (2 + 3) + (2 + 3); the right subtree is written first.
  EXPECT_EQ(counts, (std::vector<size_t>{3, 2, 3, 2}));
  // Every id exactly once.
  std::set<uint32_t> seen;
  for (const auto& leaf : leaves) seen.insert(leaf.ids.begin(), leaf.ids.end());
  EXPECT_EQ(seen.size(), 10u);
  // 3 inner nodes of 56 bytes, leaves of 60 + 4n rounded up to 8.
  EXPECT_EQ(size, 3 * sizeof(aabb_node_t) + 2 * 72 + 2 * 72);
  eng::mem_sys_free(block);
}

// Four centres on the corners of a square in two axes: both axes have the same variance, and the
// split must take the later one, which decides how the corners pair up in the two leaves.
// The centroid split as it is defined, sums and variances added in item order: the builder's own
// split takes shortcuts to the same answers (sums of squares, partial sums), which must never
// choose another axis or value.
bool split_by_definition(float* out_value, int* out_axis, int count, const vec_t&, const vec_t&,
                         void*, aabb_tree_t* builder) {
  const uint32_t n = builder->current_count();
  double sum[3] = {0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const vec_t& c = builder->current_item(i).centre;
    sum[0] += c.x;
    sum[1] += c.y;
    sum[2] += c.z;
  }
  const double div = count > 0 ? count : 1;
  const double mean[3] = {sum[0] / div, sum[1] / div, sum[2] / div};
  double var[3] = {0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const vec_t& c = builder->current_item(i).centre;
    const double d[3] = {c.x - mean[0], c.y - mean[1], c.z - mean[2]};
    for (int a = 0; a < 3; ++a) var[a] += d[a] * d[a];
  }
  for (double& v : var) v /= div;
  int axis = var[0] <= var[1] ? 1 : 0;
  if (var[axis] <= var[2]) axis = 2;
  *out_axis = axis;
  *out_value = static_cast<float>(mean[axis]);
  return true;
}

// Leaves and inner nodes in block order: leaf ids, and every node's bounds, as bytes.
std::vector<uint8_t> tree_bytes(const aabb_node_t* node) {
  std::vector<uint8_t> out;
  const auto put = [&out](const void* p, size_t n) {
    out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  std::vector<const aabb_node_t*> stack{node};
  while (!stack.empty()) {
    const aabb_node_t* at = stack.back();
    stack.pop_back();
    float lo[cd_axes], hi[cd_axes];
    at->get_bounds(lo, hi);
    put(lo, sizeof lo);
    put(hi, sizeof hi);
    if (at->is_leaf()) {
      put(at->leaf_ids(), 4 * at->leaf_count());
    } else {
      stack.push_back(at->left);
      stack.push_back(at->right);
    }
  }
  return out;
}

// Builds the builder's items and answers the tree's bytes (none when nothing was built).
std::vector<uint8_t> built_tree_bytes(aabb_tree_t& builder) {
  size_t size = 0;
  void* block = nullptr;
  aabb_node_t* root = builder.build(&size, &block);
  std::vector<uint8_t> bytes = root ? tree_bytes(root) : std::vector<uint8_t>{};
  eng::mem_sys_free(block);
  return bytes;
}

TEST(bvtree_build, the_builders_split_gives_the_defined_tree) {
  // Item sets meant to bring close and equal variances: lattices far from the origin (their
  // sub-ranges are symmetric), lattices nudged by a few units in the last place, and clouds.
  std::mt19937 rng(5813);
  std::uniform_int_distribution<int> count_of(2, 400), kind_of(0, 2), lattice_of(1, 9);
  std::uniform_real_distribution<float> offset(-3e6f, 3e6f), spread(0.5f, 5e4f);
  for (int set = 0; set < 300; ++set) {
    const int n = count_of(rng), kind = kind_of(rng), side = lattice_of(rng);
    const vec_t base{offset(rng), offset(rng) * 0.01f, offset(rng)};
    const float step = spread(rng);
    std::vector<vec_t> centres;
    for (int i = 0; i < n; ++i) {
      vec_t c =
          base + vec_t{step * (i % side), step * ((i / side) % side), step * (i / (side * side))};
      if (kind == 1) c.x = std::nextafter(c.x, c.x + (i % 3 == 0 ? 1e9f : -1e9f));
      if (kind == 2)
        c = base + vec_t{spread(rng), spread(rng) * 0.1f, spread(rng)} * (1.0f / 64.0f);
      centres.push_back(c);
    }
    const auto build = [&](aabb_split_fn split) {
      aabb_tree_t builder;
      builder.begin(nullptr, 0.0f, 2, nullptr, nullptr, split);
      for (uint32_t i = 0; i < centres.size(); ++i)
        *builder.add_item() = {i, centres[i], centres[i] - vec_t{1, 1, 1},
                               centres[i] + vec_t{1, 1, 1}};
      return built_tree_bytes(builder);
    };
    ASSERT_EQ(build(nullptr), build(split_by_definition))
        << "set " << set << ": " << n << " items of kind " << kind;
  }
}

TEST(bvtree_build, a_builder_used_again_builds_the_trees_of_a_fresh_one) {
  // A builder keeps its lists' room from one build to the next (small growth steps, so that its
  // build nodes spread over several blocks first); sets larger, smaller and larger again than the
  // room it kept must give the trees that a new builder gives.
  std::mt19937 rng(2207);
  std::uniform_real_distribution<float> at(-5e4f, 5e4f), size(0.5f, 900.0f);
  aabb_tree_t reused(3, 2);
  for (const int n : {600, 7, 1, 1500, 40, 1500, 2}) {
    std::vector<aabb_item_t> items;
    for (int i = 0; i < n; ++i) {
      const vec_t c{at(rng), at(rng) * 0.05f, at(rng)};
      const vec_t half{size(rng), size(rng), size(rng)};
      items.push_back({static_cast<uint32_t>(i), c, c - half, c + half});
    }
    const auto build = [&](aabb_tree_t& builder) {
      builder.begin(nullptr, 200.0f, 2, nullptr, nullptr, nullptr);
      for (const aabb_item_t& item : items) *builder.add_item() = item;
      return built_tree_bytes(builder);
    };
    aabb_tree_t fresh(3, 2);
    const std::vector<uint8_t> expected = build(fresh);
    ASSERT_FALSE(expected.empty()) << n << " items";
    EXPECT_EQ(build(reused), expected) << n << " items";
  }
}

TEST(bvtree_build, centroid_split_ties_go_to_the_later_axis) {
  struct case_t {
    vec_t step_a, step_b;     // the square's two edge directions
    std::set<uint32_t> left;  // ids of the left leaf (items at 0 on the chosen axis)
  };
  const case_t cases[] = {
      {{10, 0, 0}, {0, 10, 0}, {0, 1}},  // x against y: y is split, items 0 and 1 have y = 0
      {{0, 10, 0}, {0, 0, 10}, {0, 1}},  // y against z: z is split
      {{10, 0, 0}, {0, 0, 10}, {0, 1}},  // x against z: z is split
  };
  for (const case_t& c : cases) {
    aabb_tree_t builder;
    builder.begin(nullptr, 0.0f, 2, nullptr, nullptr, nullptr);
    // ids 0, 1 at b = 0; ids 2, 3 at b = 10; ids 0, 2 at a = 0.
    const vec_t centres[4] = {{0, 0, 0}, c.step_a, c.step_b, c.step_a + c.step_b};
    for (uint32_t i = 0; i < 4; ++i) {
      aabb_item_t* item = builder.add_item();
      *item = {i, centres[i], centres[i] - vec_t{0.5f, 0.5f, 0.5f},
               centres[i] + vec_t{0.5f, 0.5f, 0.5f}};
    }
    size_t size = 0;
    void* block = nullptr;
    aabb_node_t* root = builder.build(&size, &block);
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->is_leaf());
    ASSERT_TRUE(root->left->is_leaf());
    const std::set<uint32_t> left(root->left->leaf_ids(),
                                  root->left->leaf_ids() + root->left->leaf_count());
    EXPECT_EQ(left, c.left);
    eng::mem_sys_free(block);
  }
}

TEST(bvtree_build, single_item_block_layout) {
  aabb_tree_t builder;
  size_t size = 0;
  void* block = nullptr;
  builder.begin(nullptr, 0.0f, 4, nullptr, nullptr, nullptr);
  aabb_item_t* item = builder.add_item();
  // Corners given swapped: the leaf normalises them.
  *item = {77, {1, 2, 3}, {2, 4, 6}, {0, 0, 0}};
  aabb_node_t* root = builder.build(&size, &block);
  ASSERT_NE(root, nullptr);
  // 56 bytes on 32-bit words; with 8-byte child pointers the leaf is 60 + 4 = 64 bytes.
  EXPECT_EQ(size, aabb_leaf_size(1));
  EXPECT_EQ(size, 64u);
  EXPECT_TRUE(root->is_leaf());
  EXPECT_EQ(root->right, nullptr);
  EXPECT_EQ(root->leaf_count(), 1);
  EXPECT_EQ(root->leaf_ids()[0], 77u);
  float min[cd_axes], max[cd_axes];
  cd_bounds_from_box({0, 0, 0}, {2, 4, 6}, min, max);
  for (int a = 0; a < cd_axes; ++a) {
    EXPECT_FLOAT_EQ(root->min[a], min[a] - 1.0f) << a;
    EXPECT_FLOAT_EQ(root->max[a], max[a] + 1.0f) << a;
  }
  EXPECT_EQ(builder.state(), aabb_tree_t::idle);
  eng::mem_sys_free(block);
}

// A default leaf's bounds are the cleared bounds grown by each item's box (its corners in either
// order) in the builder's order, widened by one; a leaf writer sees every item whole, in the
// leaves the default writer makes, also after the splits have reordered the items.
TEST(bvtree_build, leaf_bounds_and_writer_items_follow_the_items) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct case_t {
    const char* name;
    std::vector<std::pair<vec_t, vec_t>> corners;
  };
  const case_t cases[] = {
      {"swapped corners", {{{5, 6, 7}, {1, 2, 3}}, {{-4, 8, 0}, {2, -9, 1}}}},
      {"signed zeros", {{{-0.0f, 0, -0.0f}, {0, -0.0f, 0}}, {{0, -0.0f, 0}, {-0.0f, 0, -0.0f}}}},
      {"a NaN corner", {{{nan, 1, 2}, {3, nan, 4}}, {{-1, -1, -1}, {1, 1, 1}}}},
      {"infinite corners", {{{-inf, 0, 0}, {0, inf, 1}}, {{2, 2, -inf}, {3, 3, 3}}}},
      {"far apart", {{{-3e38f, 0, 3e38f}, {3e38f, 1, -3e38f}}, {{1e-40f, -1e-40f, 0}, {0, 0, 0}}}},
  };
  struct seen_t {
    std::vector<aabb_item_t> items;
  };
  const aabb_leaf_writer_fn record = [](const aabb_build_node_t* node, void* user,
                                        aabb_tree_t* builder) -> aabb_node_t* {
    auto* seen = static_cast<seen_t*>(user);
    for (uint32_t i = 0; i < builder->current_count(); ++i)
      seen->items.push_back(builder->current_item(i));
    auto* leaf = static_cast<aabb_node_t*>(builder->reserve(aabb_leaf_size(node->count)));
    *leaf = aabb_node_t{};
    return leaf;
  };
  const auto build = [](const std::vector<aabb_item_t>& items, int per_leaf,
                        aabb_leaf_writer_fn writer, void* user, void** block) {
    aabb_tree_t builder;
    builder.begin(user, 0.0f, per_leaf, writer, nullptr, nullptr);
    for (const aabb_item_t& item : items) *builder.add_item() = item;
    size_t size = 0;
    return builder.build(&size, block);
  };
  for (const case_t& c : cases) {
    // The case's items share one centre: one leaf over all of them, in the order added.
    std::vector<aabb_item_t> items;
    for (uint32_t i = 0; i < c.corners.size(); ++i)
      items.push_back({100 + i, {0, 0, 0}, c.corners[i].first, c.corners[i].second});
    void* block = nullptr;
    const aabb_node_t* root = build(items, 8, nullptr, nullptr, &block);
    ASSERT_TRUE(root && root->is_leaf()) << c.name;
    aabb_node_t want{};
    want.clear_bounds();
    for (const aabb_item_t& item : items) {
      vec_t lo{}, hi{};
      for (int a = 0; a < 3; ++a) {
        const float p = vec_axis(item.min, a), q = vec_axis(item.max, a);
        vec_axis(lo, a) = std::min(p, q);
        vec_axis(hi, a) = std::max(p, q);
      }
      aabb_node_t box{};
      box.set_box_bounds(lo, hi);
      want.unite_bounds(box);
    }
    want.widen_bounds(1.0f);
    for (int a = 0; a < cd_axes; ++a) {
      const float want_min = want.min[a], want_max = want.max[a];
      EXPECT_EQ(std::memcmp(&root->min[a], &want_min, sizeof(float)), 0)
          << c.name << " minimum " << a << ": " << root->min[a] << " for " << want_min;
      EXPECT_EQ(std::memcmp(&root->max[a], &want_max, sizeof(float)), 0)
          << c.name << " maximum " << a << ": " << root->max[a] << " for " << want_max;
    }
    eng::mem_sys_free(block);

    // Two more items on their own, whose centres make the splits reorder the items; a leaf per
    // item where the boxes allow.
    items.push_back({102, {-50, 0, 0}, {-51, 0, 0}, {-49, 1, 1}});
    items.push_back({103, {-90, 0, 0}, {-91, 0, 0}, {-89, 1, 1}});
    std::vector<leaf_info_t> leaves;
    root = build(items, 1, nullptr, nullptr, &block);
    ASSERT_NE(root, nullptr) << c.name;
    leaves_of(root, leaves);
    eng::mem_sys_free(block);
    std::vector<uint32_t> want_ids;  // in block order, which is the order leaves are written
    for (const leaf_info_t& leaf : leaves)
      want_ids.insert(want_ids.end(), leaf.ids.begin(), leaf.ids.end());
    seen_t seen;
    ASSERT_NE(build(items, 1, record, &seen, &block), nullptr) << c.name;
    eng::mem_sys_free(block);
    ASSERT_EQ(seen.items.size(), want_ids.size()) << c.name;
    for (size_t i = 0; i < want_ids.size(); ++i) {
      ASSERT_EQ(seen.items[i].id, want_ids[i]) << c.name << " place " << i;
      EXPECT_EQ(std::memcmp(&seen.items[i], &items[seen.items[i].id - 100], sizeof(aabb_item_t)), 0)
          << c.name << " item " << seen.items[i].id;
    }
  }
}

TEST(bvtree_build, no_items_builds_nothing) {
  aabb_tree_t builder;
  builder.begin(nullptr, 0.0f, 4, nullptr, nullptr, nullptr);
  size_t size = 5;
  void* block = &size;
  EXPECT_EQ(builder.build(&size, &block), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(builder.state(), aabb_tree_t::idle);
}

TEST(bvtree_build, minimum_extent_keeps_small_boxes_in_one_leaf) {
  aabb_tree_t builder;
  size_t size = 0;
  void* block = nullptr;
  // 27 items whose boxes span 8 x 8 x 8 in total.
  aabb_node_t* root = build_points(builder, 27, {0, 0, 0}, 10.0f, 1, &size, &block, 3.5f);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->is_leaf());
  EXPECT_EQ(root->leaf_count(), 27);
  eng::mem_sys_free(block);
}

// A run is split when its box (the items' corners as given, NaN corners passed over) is wider than
// the minimum extent on some axis, and kept as one leaf otherwise. The builder tells that from
// marks on the items that are wide on their own; sets of narrow, wide, point, swapped, NaN and
// infinite boxes check every node of the tree against the run's box worked out here.
TEST(bvtree_build, runs_split_exactly_when_their_box_is_wider_than_the_minimum_extent) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  enum kind_t { narrow, wide, point, swapped, nan_corner, infinite, kinds };
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> at(-40.0f, 40.0f), size(0.0f, 1.0f);
  std::uniform_int_distribution<int> kind_of(0, kinds - 1), count_of(1, 60);
  const float extents[] = {0.0f, 1.0f, 6.0f, 30.0f};
  for (int set = 0; set < 400; ++set) {
    const float min_extent = extents[set % 4];
    const int per_leaf = 1 + set % 3;
    // Mostly one kind, so that narrow runs come up; a few others mixed in.
    const int main_kind = kind_of(rng);
    const float reach = set % 5 == 0 ? 0.05f : 1.0f;  // items bunched up or spread out
    std::vector<aabb_item_t> items;
    for (int i = 0, n = count_of(rng); i < n; ++i) {
      const int kind = rng() % 6 == 0 ? kind_of(rng) : main_kind;
      const vec_t c{at(rng) * reach, at(rng) * reach, at(rng) * reach};
      const float half = min_extent * 0.5f * size(rng);
      aabb_item_t item{static_cast<uint32_t>(i), c, c - vec_t{half, half, half},
                       c + vec_t{half, half, half}};
      if (kind == wide) item.max.y = item.min.y + min_extent + 1.0f + size(rng) * 10.0f;
      if (kind == point) item.min = item.max = c;
      if (kind == swapped) std::swap(item.min, item.max);
      if (kind == nan_corner) (rng() % 2 ? item.min.x : item.max.z) = nan;
      if (kind == infinite) (rng() % 2 ? item.min.y : item.max.x) = rng() % 2 ? inf : -inf;
      items.push_back(item);
    }
    aabb_tree_t builder;
    builder.begin(nullptr, min_extent, per_leaf, nullptr, nullptr, nullptr);
    for (const aabb_item_t& item : items) *builder.add_item() = item;
    size_t bytes = 0;
    void* block = nullptr;
    const aabb_node_t* root = builder.build(&bytes, &block);
    ASSERT_NE(root, nullptr);
    // Answers the node's item ids and checks the node against its run's box.
    const std::function<std::vector<uint32_t>(const aabb_node_t*)> check = [&](const aabb_node_t*
                                                                                   node) {
      std::vector<uint32_t> ids;
      if (node->is_leaf()) {
        ids.assign(node->leaf_ids(), node->leaf_ids() + node->leaf_count());
      } else {
        ids = check(node->right);
        const std::vector<uint32_t> left = check(node->left);
        ids.insert(ids.end(), left.begin(), left.end());
      }
      vec_t lo{cd_bounds_empty_min, cd_bounds_empty_min, cd_bounds_empty_min};
      vec_t hi{cd_bounds_empty_max, cd_bounds_empty_max, cd_bounds_empty_max};
      for (uint32_t id : ids) {
        const aabb_item_t& item = items[id];
        lo = {std::min(lo.x, item.min.x), std::min(lo.y, item.min.y), std::min(lo.z, item.min.z)};
        hi = {std::max(hi.x, item.max.x), std::max(hi.y, item.max.y), std::max(hi.z, item.max.z)};
      }
      const vec_t extent = hi - lo;
      const bool run_wide = extent.x > min_extent || extent.y > min_extent || extent.z > min_extent;
      const bool over = ids.size() > static_cast<size_t>(per_leaf);
      if (node->is_leaf())
        EXPECT_FALSE(over && run_wide)
            << "set " << set << ": a wide run of " << ids.size() << " items kept whole";
      else
        EXPECT_TRUE(over && run_wide) << "set " << set << ": a run of " << ids.size()
                                      << " items split" << (run_wide ? "" : " though narrow");
      return ids;
    };
    EXPECT_EQ(check(root).size(), items.size()) << "set " << set;
    eng::mem_sys_free(block);
  }
}

TEST(bvtree_build, oversized_leaf_is_split_by_count) {
  // All items within the minimum extent: one leaf would hold more than its 16-bit count allows.
  aabb_tree_t builder(4096, 16);
  size_t size = 0;
  void* block = nullptr;
  const int count = 70000;
  aabb_node_t* root = build_points(builder, count, {0, 0, 0}, 100.0f, 4, &size, &block);
  ASSERT_NE(root, nullptr);
  std::vector<leaf_info_t> leaves;
  leaves_of(root, leaves);
  ASSERT_EQ(leaves.size(), 2u);
  size_t total = 0;
  for (const auto& leaf : leaves) {
    EXPECT_LE(leaf.ids.size(), aabb_leaf_max_items);
    total += leaf.ids.size();
  }
  EXPECT_EQ(total, static_cast<size_t>(count));
  eng::mem_sys_free(block);
}

// Leaf writers that break the size contract are refused, not trusted.
struct writer_case_t {
  const char* name;
  size_t reported;    // what the leaf-size callback says
  size_t written;     // what the writer takes with reserve
  bool answer_other;  // answer a node outside the block, writing nothing
  bool ok;
};

class bvtree_writer : public ::testing::TestWithParam<writer_case_t> {};

aabb_node_t outside_node{};

TEST_P(bvtree_writer, sizes_are_checked) {
  const writer_case_t c = GetParam();
  static writer_case_t current;
  current = c;
  aabb_tree_t builder;
  builder.begin(
      nullptr, 0.0f, 1,
      [](const aabb_build_node_t*, void*, aabb_tree_t* b) -> aabb_node_t* {
        if (current.answer_other) return &outside_node;
        auto* leaf = static_cast<aabb_node_t*>(b->reserve(current.written));
        if (leaf) std::memset(leaf, 0, current.written);
        return leaf;
      },
      [](const aabb_build_node_t*, void*) { return current.reported; }, nullptr);
  for (uint32_t i = 0; i < 3; ++i)
    *builder.add_item() = {
        i, {float(i) * 10, 0, 0}, {float(i) * 10, 0, 0}, {float(i) * 10 + 1, 1, 1}};
  size_t size = 0;
  void* block = nullptr;
  aabb_node_t* root = builder.build(&size, &block);
  EXPECT_EQ(root != nullptr, c.ok) << c.name;
  if (!c.ok) {
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
  }
  eng::mem_sys_free(block);
}

INSTANTIATE_TEST_SUITE_P(
    cases, bvtree_writer,
    ::testing::Values(writer_case_t{"exact", 64, 64, false, true},
                      writer_case_t{"subtree", sizeof(aabb_node_t), 0, true, true},
                      writer_case_t{"overrun", 64, 128, false, false},
                      writer_case_t{"huge", size_t(1) << 40, 64, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A grid of triangles for queries: two triangles per cell, cells of 100 cm in x and z at y = 0.
class bvtree_query : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 8; ++k) {
        const float x = i * 100.0f, z = k * 100.0f;
        geo.add_triangle({x, 0, z}, {x + 100, 0, z}, {x, 0, z + 100});
        geo.add_triangle({x + 100, 0, z}, {x + 100, 0, z + 100}, {x, 0, z + 100});
      }
    ASSERT_TRUE(geo.build(0.0f, 2));
  }
  tri_soup_geo_t geo;
};

TEST_F(bvtree_query, box_finds_exactly_the_overlapping_triangles) {
  geo.set_position({1000, 0, 0});  // queries are given in world space
  cd_bv_query_t q;
  ASSERT_TRUE(q.begin_box(&geo, {1000 + 250, 10, 250}, {1000 + 140, -10, 160}));
  std::set<uint32_t> found;
  cd_primitive_t pri{};
  pri.flags = cd_pri_vertices;
  while (q.next(&pri)) {
    EXPECT_TRUE(found.insert(pri.id).second);
    EXPECT_EQ(pri.flags & cd_pri_vertices, cd_pri_vertices);
  }
  q.end();
  // Brute force over the same five-axis test.
  std::set<uint32_t> expected;
  float qmin[cd_axes], qmax[cd_axes];
  cd_bounds_from_box({140, -10, 160}, {250, 10, 250}, qmin, qmax);
  for (uint32_t h = 0; h < geo.indices.size(); h += 3) {
    float mn[cd_axes], mx[cd_axes];
    cd_triangle_bounds(geo.vertices[h], geo.vertices[h + 1], geo.vertices[h + 2], mn, mx);
    if (cd_bounds_overlap(qmin, qmax, mn, mx)) expected.insert(h);
  }
  EXPECT_EQ(found, expected);
  EXPECT_FALSE(expected.empty());
}

TEST_F(bvtree_query, segment_hits_and_leaves_come_in_reverse) {
  cd_bv_query_t q;
  // A vertical ray through cell (2, 3), ending exactly on the ground (t = 1).
  ASSERT_TRUE(q.begin_segment(&geo, {250, 100, 320}, {250, 0, 320}));
  cd_primitive_t pri{};
  float t = -1;
  ASSERT_TRUE(q.next(&pri, &t));
  EXPECT_FLOAT_EQ(t, 1.0f);
  EXPECT_FALSE(q.next(&pri, &t));
  q.end();

  // Found leaves iterate in reverse: collect the leaf order directly and compare with next().
  cd_bv_query_t all;
  ASSERT_TRUE(all.begin_box(&geo, {-1, -1, -1}, {801, 1, 801}));
  std::vector<uint32_t> order;
  cd_primitive_t p{};
  while (all.next(&p)) order.push_back(p.id);
  all.end();
  std::vector<leaf_info_t> leaves;
  leaves_of(geo.root, leaves);  // block order = right first; collection visits left first
  std::vector<leaf_info_t> visit;
  std::function<void(const aabb_node_t*)> walk = [&](const aabb_node_t* n) {
    if (!n->is_leaf()) {
      walk(n->left);
      walk(n->right);
    } else {
      visit.push_back({std::vector<uint32_t>(n->leaf_ids(), n->leaf_ids() + n->leaf_count())});
    }
  };
  walk(geo.root);
  std::vector<uint32_t> expected;
  for (auto it = visit.rbegin(); it != visit.rend(); ++it)
    expected.insert(expected.end(), it->ids.begin(), it->ids.end());
  EXPECT_EQ(order, expected);
}

TEST_F(bvtree_query, segment_inside_one_leaf_reaches_it) {
  // Both ends inside the leaf's widened box, crossing no face: still reaches the triangles.
  cd_bv_query_t q;
  ASSERT_TRUE(q.begin_segment(&geo, {420, 0.5f, 430}, {430, -0.5f, 420}));
  cd_primitive_t pri{};
  EXPECT_TRUE(q.next(&pri));
}

TEST_F(bvtree_query, stop_codes) {
  struct stop_case_t {
    int32_t answer;
    int hits;
  };
  for (const stop_case_t c :
       {stop_case_t{cd_seg_hit_stop, 1}, stop_case_t{cd_seg_abort, 0}, stop_case_t{1, 128}}) {
    geo.forced_answers.clear();
    for (uint32_t h = 0; h < geo.indices.size(); h += 3)
      geo.forced_answers.push_back({h, c.answer});
    geo.segment_calls = 0;
    cd_bv_query_t q;
    // A long diagonal segment over the whole grid reaches many leaves.
    ASSERT_TRUE(q.begin_segment(&geo, {-10, 0.5f, -10}, {810, -0.5f, 810}));
    int hits = 0;
    cd_primitive_t pri{};
    float t = 0;
    while (q.next(&pri, &t)) ++hits;
    if (c.answer != 1) {
      EXPECT_EQ(hits, c.hits) << c.answer;
      EXPECT_EQ(geo.segment_calls, 1) << c.answer;  // nothing is asked after a stop or an abort
      EXPECT_FALSE(q.next(&pri, &t));
    } else {
      EXPECT_GT(hits, 1);
    }
    q.end();
  }
}

// Fills the benchmark terrain into `geo`, builds its tree and moves it to `pos`.
bool place_terrain(tri_soup_geo_t& geo, const vec_t& pos) {
  terrain_soup::fill(geo);
  const bool built = geo.build(0.0f, 4);
  geo.set_position(pos);
  return built;
}

// The benchmark terrain's query region (around and over the grid) and 10,000 random segments over
// it, some of them ending on the terrain's vertices.
bv_check::region_t terrain_region() {
  const float far = terrain_soup::extent + 500.0f;
  return {.x0 = -500.0f,
          .x1 = far,
          .z0 = -500.0f,
          .z1 = far,
          .below = 400.0f,
          .above = 600.0f,
          .lattice = terrain_soup::cell_size,
          .ground = terrain_soup::height};
}
std::vector<bv_check::segment_t> terrain_segments(const tri_soup_geo_t& geo,
                                                  const bv_check::region_t& region) {
  std::vector<vec_t> points;
  for (size_t i = 0; i < geo.vertices.size(); i += 97) points.push_back(geo.vertices[i]);
  return bv_check::random_segments(10000, 7, region, points);
}

// The benchmark's terrain (about 100,000 triangles), moved off the origin: 10,000 segments and
// 1,000 boxes of every kind through the iterator against the brute force.
TEST(bvtree_query_random, terrain_answers_match_a_brute_force_scan) {
  tri_soup_geo_t geo;
  const vec_t pos{1000.0f, 50.0f, -2000.0f};
  ASSERT_TRUE(place_terrain(geo, pos));
  bv_check::brute_force_t brute(geo, geo.root);
  ASSERT_TRUE(brute.nested());
  ASSERT_TRUE(brute.unique_ids());
  ASSERT_EQ(brute.primitive_count(), geo.indices.size() / 3);

  const bv_check::region_t region = terrain_region();
  std::vector<bv_check::segment_t> segments = terrain_segments(geo, region);
  std::vector<bv_check::box_t> boxes = bv_check::random_boxes(1000, 8, region);

  for (auto& s : segments) s = {s.start + pos, s.end + pos};
  for (auto& b : boxes) b = {b.min + pos, b.max + pos};

  const bv_check::outcome_t o = bv_check::compare(brute, geo, nullptr, segments, boxes);
  EXPECT_EQ(o.mismatches, 0);
  EXPECT_GT(o.segments_hit, 5000);
  EXPECT_GT(o.boxes_found, 700);
}

// Trees deeper than the walk's stack, one item split off per level on either side, with one item
// per leaf: the order and the lone-primitive rule hold at every depth.
TEST(bvtree_query_random, deep_trees_answer_like_the_brute_force) {
  struct case_t {
    const char* name;
    bool peel_left;  // the item split off goes left (the right side nests deeper)
  };
  for (const case_t c : {case_t{"right side deep", true}, case_t{"left side deep", false}}) {
    SCOPED_TRACE(c.name);
    tri_soup_geo_t geo;
    for (int i = 0; i < 200; ++i) {
      const float x = i * 20.0f, y = (i % 7) * 3.0f;
      geo.add_triangle({x, y, 0}, {x + 15, y + 5, 0}, {x, y, 15});
    }
    static bool peel_left;
    peel_left = c.peel_left;
    aabb_tree_t builder;
    builder.begin(
        nullptr, 0.0f, 1, nullptr, nullptr,
        [](float* value, int* axis, int, const vec_t&, const vec_t&, void*, aabb_tree_t* b) {
          float lo = b->current_item(0).centre.x, hi = lo;
          for (uint32_t i = 1; i < b->current_count(); ++i) {
            lo = std::min(lo, b->current_item(i).centre.x);
            hi = std::max(hi, b->current_item(i).centre.x);
          }
          *axis = 0;
          *value = peel_left ? lo : std::nextafter(hi, lo);
          return true;
        });
    geo.add_items(builder);
    size_t size = 0;
    void* block = nullptr;
    aabb_node_t* root = builder.build(&size, &block);
    ASSERT_NE(root, nullptr);
    geo.adopt(root, block, size);

    bv_check::brute_force_t brute(geo, geo.root);
    ASSERT_EQ(brute.leaf_count(), 200u);
    const bv_check::region_t region{.x0 = 0.0f,
                                    .x1 = 4000.0f,
                                    .z0 = 0.0f,
                                    .z1 = 15.0f,
                                    .below = 50.0f,
                                    .above = 50.0f,
                                    .lattice = 20.0f,
                                    .ground = [](float, float) { return 10.0f; }};
    std::vector<vec_t> points(geo.vertices.begin(), geo.vertices.end());
    const auto segments = bv_check::random_segments(1000, 11, region, points);
    std::vector<bv_check::box_t> boxes = bv_check::random_boxes(200, 12, region);
    boxes.push_back({{-10, -10, -10}, {4100, 100, 100}});  // every leaf
    const std::vector<bv_check::box_t> lone = brute.lone_leaf_boxes(50);
    ASSERT_GE(lone.size(), 20u);
    boxes.insert(boxes.end(), lone.begin(), lone.end());
    const bv_check::outcome_t o = bv_check::compare(brute, geo, nullptr, segments, boxes);
    EXPECT_EQ(o.mismatches, 0);
    EXPECT_GT(o.segments_hit, 100);
    EXPECT_GT(o.boxes_found, static_cast<int>(lone.size()));
    EXPECT_EQ(bv_check::query_box(geo, boxes[200]).size(), 200u);
  }
}

// The segment test of a node written out plainly: the node's bounds meet the segment's, and an end
// lies inside it or the segment crosses one of its x, y or z faces within the range of the other
// two axes (the crossing point worked as start + dir * t, t = (face - start) * inverse, where an
// axis the segment barely moves on has inverse 0).
struct plain_segment_t {
  float start[cd_axes], end[cd_axes], min[cd_axes], max[cd_axes];
  float s[3], e[3], d[3], inv[3];

  plain_segment_t(const vec_t& a, const vec_t& b) {
    cd_point_axes(a, start);
    cd_point_axes(b, end);
    for (int k = 0; k < cd_axes; ++k) {
      min[k] = cd_bound_lower(cd_bound_lower(cd_bounds_empty_min, start[k]), end[k]);
      max[k] = cd_bound_raise(cd_bound_raise(cd_bounds_empty_max, start[k]), end[k]);
    }
    const vec_t dir = b - a;
    for (int k = 0; k < 3; ++k) {
      s[k] = vec_axis(a, k);
      e[k] = vec_axis(b, k);
      d[k] = vec_axis(dir, k);
      const bool moves = d[k] > 0.00001f || d[k] < -0.00001f;
      inv[k] = moves ? 1.0f / d[k] : 0.0f;
    }
  }
  bool reaches(const aabb_node_t* n) const {
    if (!cd_bounds_overlap(min, max, n->min, n->max)) return false;
    if (cd_bounds_overlap(start, start, n->min, n->max)) return true;
    if (cd_bounds_overlap(end, end, n->min, n->max)) return true;
    for (int axis = 0; axis < 3; ++axis) {
      const int o1 = axis == 0 ? 1 : 0, o2 = axis == 2 ? 1 : 2;
      for (const float face : {n->min[axis], n->max[axis]}) {
        if ((s[axis] < face) == (e[axis] < face)) continue;
        const float t = (face - s[axis]) * inv[axis];
        const float p1 = s[o1] + d[o1] * t, p2 = s[o2] + d[o2] * t;
        if (n->min[o1] <= p1 && p1 <= n->max[o1] && n->min[o2] <= p2 && p2 <= n->max[o2])
          return true;
      }
    }
    // Else the piece of the segment within each of the five slabs (finite ones, not inverted):
    // whether they share one.
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < cd_axes; ++k) {
      const float step = end[k] - start[k];
      if (!(std::isfinite(start[k]) && std::isfinite(step) && std::isfinite(n->min[k]) &&
            std::isfinite(n->max[k]) && n->min[k] <= n->max[k]))
        return false;
      if (step == 0.0f) {
        if (start[k] < n->min[k] || start[k] > n->max[k]) return false;
        continue;
      }
      const float ta = (n->min[k] - start[k]) / step, tb = (n->max[k] - start[k]) / step;
      t0 = std::max(t0, std::min(ta, tb));
      t1 = std::min(t1, std::max(ta, tb));
      if (t0 > t1) return false;
    }
    return true;
  }
  // The ids of every reached leaf below a reached node, right subtree first.
  void candidates(const aabb_node_t* n, std::vector<uint32_t>& out) const {
    if (!reaches(n)) return;
    if (n->is_leaf()) {
      out.insert(out.end(), n->leaf_ids(), n->leaf_ids() + n->leaf_count());
      return;
    }
    candidates(n->right, out);
    candidates(n->left, out);
  }
};

// A terrain that records the primitives its segment test is asked about.
struct recording_soup_t : tri_soup_geo_t {
  std::vector<uint32_t> asked;
  int32_t intersect_segment(const vec_t& o, const vec_t& d, uint32_t id, float* t,
                            int32_t user) override {
    asked.push_back(id);
    return tri_soup_geo_t::intersect_segment(o, d, id, t, user);
  }
};

// A terrain that records, in one sequence, the primitives it is asked to fetch ahead and those it
// is asked about (segment tests and fetches).
struct fetch_ahead_soup_t : tri_soup_geo_t {
  std::vector<std::pair<bool, uint32_t>> calls;  // (fetch ahead, id)
  void prefetch_primitives(const uint32_t* ids, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) calls.push_back({true, ids[i]});
    tri_soup_geo_t::prefetch_primitives(ids, count);
  }
  int32_t intersect_segment(const vec_t& o, const vec_t& d, uint32_t id, float* t,
                            int32_t user) override {
    calls.push_back({false, id});
    return tri_soup_geo_t::intersect_segment(o, d, id, t, user);
  }
  void get_primitive(cd_primitive_t* pri, bool resolve) override {
    calls.push_back({false, pri->id});
    tri_soup_geo_t::get_primitive(pri, resolve);
  }
};

// Fetching ahead is only a hint, but a wrong one reads the leaves of another query or skips
// leaves: in every query each primitive asked about was announced before, and nothing was
// announced that the query did not go on to ask about (queries that run to their end), from a
// query with one leaf to one with hundreds, over boxes and segments, after a larger query left
// its leaves behind.
TEST(bvtree_query_random, primitives_are_fetched_ahead_of_their_tests) {
  fetch_ahead_soup_t geo;
  ASSERT_TRUE(place_terrain(geo, {0, 0, 0}));
  std::mt19937 rng(58);
  std::uniform_real_distribution<float> at(200.0f, terrain_soup::extent - 200.0f),
      size(1.0f, 3000.0f);
  int asked_total = 0, queries = 0;
  cd_bv_query_t q;  // one iterator for all, as callers reuse theirs
  for (int i = 0; i < 600; ++i) {
    const float x = at(rng), z = at(rng), y = terrain_soup::height(x, z), r = size(rng);
    geo.calls.clear();
    cd_primitive_t pri{};
    pri.flags = cd_pri_vertices;
    bool found = false;
    switch (i % 3) {
      case 0:
        found = q.begin_segment(&geo, {x, y + 50.0f, z}, {x, y - 100.0f, z});
        break;
      case 1:
        found = q.begin_segment(&geo, {x, y + 150.0f, z}, {x + r, y + 100.0f, z - r * 0.5f});
        break;
      default:
        found = q.begin_box(&geo, {x - r, y - 300.0f, z - r * 0.3f}, {x, y + 300.0f, z});
        break;
    }
    if (found)
      while (q.next(&pri)) {
      }
    q.end();
    std::multiset<uint32_t> announced, asked;
    for (const auto& [ahead, id] : geo.calls) {
      if (ahead) {
        announced.insert(id);
        continue;
      }
      if (asked.count(id) == 0 && announced.count(id) == 0) {
        ADD_FAILURE() << "query " << i << " asked about " << id << " before fetching it";
        return;
      }
      asked.insert(id);
    }
    for (const uint32_t id : announced)
      if (asked.count(id) == 0) {
        ADD_FAILURE() << "query " << i << " fetched " << id << " ahead and never asked about it";
        return;
      }
    asked_total += static_cast<int>(asked.size());
    queries += found;
  }
  EXPECT_GT(queries, 400);
  EXPECT_GT(asked_total, 20 * queries);
}

// Which primitives a segment query puts to the geometry, and in which order, is what callers with
// stop or abort codes see: the iterator's four-lane node tests and its walk must ask exactly what
// the plain test asks, over wheel-like rays, sight lines and random segments alike.
TEST(bvtree_query_random, segment_candidates_follow_the_plain_node_test) {
  recording_soup_t geo;
  const vec_t pos{1000.0f, 50.0f, -2000.0f};
  ASSERT_TRUE(place_terrain(geo, pos));

  const bv_check::region_t region = terrain_region();
  std::vector<bv_check::segment_t> segments = terrain_segments(geo, region);
  std::mt19937 rng(22);
  std::uniform_real_distribution<float> at(0.0f, terrain_soup::extent), unit(-1.0f, 1.0f);
  for (int i = 0; i < 1000; ++i) {
    const float x = at(rng), z = at(rng), y = terrain_soup::height(x, z);
    // Straight down and slightly tilted wheel rays, 50 m sight lines, and segments along one axis
    // near the ground.
    const vec_t top{x, y + 50.0f, z};
    segments.push_back({top, top - vec_t{0, 150.0f, 0}});
    segments.push_back({top, top + vec_t{unit(rng) * 20.0f, -150.0f, unit(rng) * 20.0f}});
    segments.push_back({top, top + vec_t{unit(rng), unit(rng) * 0.05f, unit(rng)} * 3500.0f});
    vec_t step{0, 0, 0};
    vec_axis(step, i % 3) = unit(rng) * 300.0f;
    const vec_t low{x, y + unit(rng) * 30.0f, z};
    segments.push_back({low, low + step});
  }

  int asked_total = 0, mismatches = 0;
  for (const bv_check::segment_t& seg : segments) {
    std::vector<uint32_t> expected;
    plain_segment_t(seg.start, seg.end).candidates(geo.root, expected);
    geo.asked.clear();
    cd_bv_query_t q;
    cd_primitive_t pri{};
    if (q.begin_segment(&geo, seg.start + pos, seg.end + pos))
      while (q.next(&pri)) {
      }
    q.end();
    asked_total += static_cast<int>(geo.asked.size());
    if (geo.asked != expected && ++mismatches <= 3)
      ADD_FAILURE() << "segment (" << seg.start.x << ", " << seg.start.y << ", " << seg.start.z
                    << ") to (" << seg.end.x << ", " << seg.end.y << ", " << seg.end.z
                    << "): asked " << geo.asked.size() << " primitives, the plain test "
                    << expected.size();
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(asked_total, 4 * static_cast<int>(segments.size()));
}

}  // namespace

namespace {

// Hand-made trees (any block may hang below a node) whose bounds take odd values on any axis:
// NaN, infinities, signed zeros, huge and tiny values, inverted ranges.
struct odd_tree_t {
  std::vector<std::unique_ptr<uint64_t[]>> records;
  std::mt19937 rng;
  // Ranges mostly around the middle, so that walks go deep.
  std::uniform_real_distribution<float> low{-12.0f, 1.0f}, high{-1.0f, 12.0f};
  uint32_t leaf_ids = 0;

  explicit odd_tree_t(uint32_t seed) : rng(seed) {}

  // An odd value, or (one time in `usual_share` + 1) the usual one.
  static float odd_value(std::mt19937& r, float usual, int usual_share = 2) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float odd[] = {nan, nan, inf, -inf, 0.0f, -0.0f, 3.4e38f, -3.4e38f, 1e-40f, -1e-40f};
    const int n = static_cast<int>(std::size(odd));
    std::uniform_int_distribution<int> pick(0, n * (usual_share + 1) - 1);
    const int k = pick(r);
    return k < n ? odd[k] : usual;
  }

  aabb_node_t* record(size_t bytes) {
    records.emplace_back(new uint64_t[(bytes + 7) / 8]());
    return reinterpret_cast<aabb_node_t*>(records.back().get());
  }

  aabb_node_t* make(int depth, uint32_t triangles) {
    const bool leaf = depth == 0 || rng() % 5 == 0;
    aabb_node_t* node;
    if (leaf) {
      const uint16_t count = static_cast<uint16_t>(1 + rng() % 3);
      node = record(aabb_leaf_size(count));
      node->set_children(nullptr, nullptr);
      std::memcpy(reinterpret_cast<char*>(node) + aabb_leaf_count_offset, &count, sizeof count);
      for (uint16_t i = 0; i < count; ++i) node->leaf_ids()[i] = 3 * (leaf_ids++ % triangles);
    } else {
      node = record(sizeof(aabb_node_t));
      aabb_node_t* left = make(depth - 1, triangles);
      aabb_node_t* right = make(depth - 1, triangles);
      node->set_children(left, right);
    }
    for (int a = 0; a < cd_axes; ++a) {
      float lo = low(rng), hi = high(rng);
      if (rng() % 16 == 0) std::swap(lo, hi);  // an inverted range
      node->min[a] = rng() % 5 == 0 ? odd_value(rng, lo, 0) : lo;
      node->max[a] = rng() % 5 == 0 ? odd_value(rng, hi, 0) : hi;
    }
    return node;
  }
};

// The walk over such trees asks the geometry exactly what the plain node test asks, for segments
// straight down or up (x and z alike at both ends), along one axis, in any direction, of zero
// length, and with odd end values.
TEST(bvtree_query_random, odd_bounds_and_ends_follow_the_plain_node_test) {
  recording_soup_t geo;
  constexpr uint32_t triangles = 8;
  for (uint32_t i = 0; i < triangles; ++i) {
    const float x = static_cast<float>(i) * 2.0f - 8.0f;
    geo.add_triangle({x, -1, -8}, {x + 2, 1, -8}, {x, 0, 8});
  }
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> coord(-4.0f, 4.0f), height(-14.0f, 14.0f);
  int asked_total = 0, mismatches = 0;
  for (uint32_t tree = 0; tree < 300; ++tree) {
    odd_tree_t odd(100 + tree);
    const aabb_node_t* root = odd.make(5, triangles);
    for (int i = 0; i < 60; ++i) {
      vec_t a{coord(rng), height(rng), coord(rng)}, b{coord(rng), height(rng), coord(rng)};
      switch (i % 5) {
        case 0:  // straight down or up
        case 1:
          b.x = a.x;
          b.z = a.z;
          break;
        case 2:  // along one axis
          b = a;
          vec_axis(b, i / 5 % 3) = coord(rng);
          break;
        case 3:  // a point
          b = a;
          break;
        default:
          break;
      }
      if (i % 3 == 0) {  // odd values at the ends, kept alike on x and z where they were
        const bool straight = a.x == b.x && a.z == b.z;
        const int axis = static_cast<int>(rng() % 3);
        vec_axis(a, axis) = odd_tree_t::odd_value(rng, vec_axis(a, axis));
        if (straight && axis != 1)  // alike, though a zero may change its sign
          vec_axis(b, axis) =
              vec_axis(a, axis) == 0.0f && rng() % 2 ? -vec_axis(a, axis) : vec_axis(a, axis);
        if (rng() % 2) vec_axis(b, 1) = odd_tree_t::odd_value(rng, vec_axis(b, 1));
      }
      std::vector<uint32_t> expected;
      plain_segment_t(a, b).candidates(root, expected);
      geo.asked.clear();
      cd_bv_query_t q;
      cd_primitive_t pri{};
      if (q.begin_segment(&geo, a, b, const_cast<aabb_node_t*>(root)))
        while (q.next(&pri)) {
        }
      q.end();
      asked_total += static_cast<int>(geo.asked.size());
      if (geo.asked != expected && ++mismatches <= 3)
        ADD_FAILURE() << "tree " << tree << " segment (" << a.x << ", " << a.y << ", " << a.z
                      << ") to (" << b.x << ", " << b.y << ", " << b.z << "): asked "
                      << geo.asked.size() << " primitives, the plain test " << expected.size();
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(asked_total, 1000);
}

// A node whose diagonal slabs are thin, as those of a railing's strip along x = z: a segment across
// the strip whose ends lie inside the node's x, y and z box, on either side of the strip, crosses
// none of the node's x, y or z faces and holds no end, yet reaches the node's leaf; a segment that
// stays on one side of the strip does not.
TEST(bvtree_query_diagonal, a_segment_across_a_thin_diagonal_node_reaches_it) {
  recording_soup_t geo;
  geo.add_triangle({0, 0, 0}, {1000, 0, 1000}, {0, 100, 0});
  odd_tree_t made(1);
  aabb_node_t* leaf = made.record(aabb_leaf_size(1));
  leaf->set_children(nullptr, nullptr);
  const uint16_t count = 1;
  std::memcpy(reinterpret_cast<char*>(leaf) + aabb_leaf_count_offset, &count, sizeof count);
  leaf->leaf_ids()[0] = 0;
  // x, y, z, (x + z) / 2, (x - z) / 2
  const float lo[cd_axes] = {0, 0, 0, 0, -1}, hi[cd_axes] = {1000, 100, 1000, 1000, 1};
  for (int a = 0; a < cd_axes; ++a) leaf->min[a] = lo[a], leaf->max[a] = hi[a];
  struct case_t {
    vec_t from, to;
    bool reaches;
  };
  for (const case_t& c :
       {case_t{{400, 50, 600}, {600, 50, 400}, true}, case_t{{600, 5, 400}, {400, 95, 600}, true},
        case_t{{100, 50, 300}, {150, 50, 250}, false}}) {
    SCOPED_TRACE(testing::Message() << "from (" << c.from.x << ", " << c.from.z << ") to ("
                                    << c.to.x << ", " << c.to.z << ")");
    geo.asked.clear();
    cd_bv_query_t q;
    EXPECT_EQ(q.begin_segment(&geo, c.from, c.to, leaf), c.reaches);
    cd_primitive_t pri{};
    while (q.next(&pri)) {
    }
    q.end();
    EXPECT_EQ(geo.asked, c.reaches ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
  }
}

}  // namespace
