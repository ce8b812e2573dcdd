// Resource item use, component search and the small vector helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/engine/host.h"
#include "engine/ui.h"
#include "frame/frame.h"

namespace {

// Records the memory LRU calls the inline acquire and release make.
struct lru_recorder {
  // Pairs of a code and the item: 'a' for an add, 'm' for a move to the start. The list is static
  // because the engine pointers are plain functions with no context argument, so it has to be
  // cleared before each use.
  static inline std::vector<std::pair<char, c_item_t*>> calls;
  static void add(c_item_t* item) { calls.push_back({'a', item}); }
  static void move(c_item_t* item) { calls.push_back({'m', item}); }
};

struct item_fixture : ::testing::Test {
  // The manager's stamp is 7, while the item's starts at 0; the stamp tests depend on the two
  // being different.
  ci_manager_t manager{7};
  ci_owner_t owner{0};
  int object = 42;
  int loads = 0;
  bool load_fails = false;
  ci_ops_t ops{};
  c_item_t item{};
  // Taken when the fixture is constructed, before SetUp puts the recorder in place, so TearDown
  // can give later tests the real functions back.
  decltype(eng::ci_mlru_add) saved_add = eng::ci_mlru_add;
  decltype(eng::ci_mlru_move_to_start) saved_move = eng::ci_mlru_move_to_start;

  // The load callback receives only the item, so it reaches the running fixture through this
  // pointer, which SetUp sets before any acquire.
  static item_fixture*& current() {
    static item_fixture* f = nullptr;
    return f;
  }
  static void* load(c_item_t* it) {
    item_fixture* f = current();
    ++f->loads;
    // A failed load is still counted but leaves the item unloaded and its object unset.
    if (f->load_fails) return nullptr;
    it->flags |= ci_flag_loaded;
    it->object = &f->object;
    return it->object;
  }

  void SetUp() override {
    current() = this;
    ops.load = load;
    item.ops = &ops;
    item.manager = &manager;
    lru_recorder::calls.clear();
    eng::ci_mlru_add = lru_recorder::add;
    eng::ci_mlru_move_to_start = lru_recorder::move;
  }
  void TearDown() override {
    eng::ci_mlru_add = saved_add;
    eng::ci_mlru_move_to_start = saved_move;
  }
};

// The item follows the stamp and 0 differs from 7, so an item already loaded would be moved here.
// The load path skips that check, yet still counts the use on both the item and its owner.
TEST_F(item_fixture, first_acquire_loads_without_refreshing_the_stamp) {
  item.flags = ci_flag_follows_stamp;
  item.owner = &owner;
  EXPECT_EQ(citem_acquire(&item), &object);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(item.ref_count, 1u);
  EXPECT_EQ(owner.child_refs, 1);
  EXPECT_EQ(item.stamp, 0);  // a fresh load keeps its stamp
  EXPECT_TRUE(lru_recorder::calls.empty());
}

// A null result means that no use was counted on the item or its owner, so there is nothing to
// release.
TEST_F(item_fixture, failed_load_takes_no_reference) {
  load_fails = true;
  item.owner = &owner;
  EXPECT_EQ(citem_acquire(&item), nullptr);
  EXPECT_EQ(item.ref_count, 0u);
  EXPECT_EQ(owner.child_refs, 0);
}

// Stamp 3 differs from the manager's 7, so the acquire moves the item and copies the 7. The next
// acquire compares 7 with 7 and leaves the list alone.
TEST_F(item_fixture, loaded_item_following_a_changed_stamp_moves_to_the_front) {
  item.flags = ci_flag_loaded | ci_flag_follows_stamp;
  item.object = &object;
  item.stamp = 3;
  EXPECT_EQ(citem_acquire(&item), &object);
  EXPECT_EQ(item.stamp, 7);
  ASSERT_EQ(lru_recorder::calls.size(), 1u);
  EXPECT_EQ(lru_recorder::calls[0].first, 'm');
  citem_acquire(&item);  // stamp now current: no second move
  EXPECT_EQ(lru_recorder::calls.size(), 1u);
}

TEST_F(item_fixture, last_release_hands_an_idle_item_to_the_lru) {
  struct release_case {
    uint32_t second_count;
    uint16_t flags;
    bool to_lru;
  };
  // Only the first row reaches the LRU. A nonzero second count, flag 0x2 or following the stamp
  // each keeps the item out, even though its last use has ended.
  for (const auto& c :
       {release_case{0, ci_flag_loaded, true}, release_case{1, ci_flag_loaded, false},
        release_case{0, ci_flag_loaded | 0x2, false},
        release_case{0, ci_flag_loaded | ci_flag_follows_stamp, false}}) {
    lru_recorder::calls.clear();
    item.flags = c.flags;
    item.object = &object;
    item.second_count = c.second_count;
    // With equal stamps the acquires record no move in the row that follows the stamp; otherwise
    // the check for an empty list after the first release would fail.
    item.stamp = manager.stamp;
    item.owner = &owner;
    owner.child_refs = 0;
    citem_acquire(&item);
    citem_acquire(&item);
    citem_release(&item);
    EXPECT_TRUE(lru_recorder::calls.empty());
    citem_release(&item);
    EXPECT_EQ(item.ref_count, 0u);
    EXPECT_EQ(owner.child_refs, 0);
    // The emptiness test must come first, since back() on an empty vector is undefined.
    EXPECT_EQ(!lru_recorder::calls.empty() && lru_recorder::calls.back().first == 'a', c.to_lru)
        << "second count " << c.second_count << " flags " << c.flags;
  }
}

// The count is unsigned, so taking one from 0 would wrap to a huge value and the item would never
// look idle again.
TEST_F(item_fixture, release_without_a_use_is_logged_and_changes_nothing) {
  item.flags = ci_flag_loaded;
  item.object = &object;
  item.owner = &owner;
  host::log_clear();
  citem_release(&item);
  EXPECT_EQ(item.ref_count, 0u);
  EXPECT_EQ(owner.child_refs, 0);
  EXPECT_TRUE(lru_recorder::calls.empty());
  EXPECT_TRUE(host::log_contains("citem_release on an item with no use"));
  // The item still works: one use, one release hands it to the LRU.
  citem_acquire(&item);
  citem_release(&item);
  EXPECT_EQ(item.ref_count, 0u);
  ASSERT_EQ(lru_recorder::calls.size(), 1u);
  EXPECT_EQ(lru_recorder::calls[0].first, 'a');
}

// A tree of views in loaded items: root group 1 { view 2, group 3 { view 4, view 2 } }.
struct view_tree : ::testing::Test {
  // Refuses the one item it is told to; with refused left null it accepts every real item.
  struct picky_group : ui_group_t {
    c_item_t* refused = nullptr;
    bool public_component(c_item_t* c) override { return c != refused; }
  };
  ci_ops_t ops{};
  picky_group root;
  ui_view_t v2, v4, v2b;
  picky_group g3;
  c_item_t i_root{}, i2{}, i3{}, i4{}, i2b{};

  // Links item and view in both directions. The loaded flag is essential, because ops holds no
  // load function that an acquire could call.
  void bind(c_item_t& item, ui_view_t& view, int id) {
    item.flags = ci_flag_loaded;
    item.object = &view;
    item.ops = &ops;
    view.item = &item;
    view.id = id;
  }
  void SetUp() override {
    bind(i_root, root, 1);
    bind(i2, v2, 2);
    bind(i3, g3, 3);
    bind(i4, v4, 4);
    bind(i2b, v2b, 2);
    // Children hang as a first child plus a chain of siblings: the root leads to i2 and then i3,
    // and i3 leads to i4 and then i2b.
    i_root.first_child = &i2;
    i2.next_sibling = &i3;
    i3.first_child = &i4;
    i4.next_sibling = &i2b;
  }
};

TEST_F(view_tree, finds_own_item_first_then_children_in_order_and_nested) {
  EXPECT_EQ(find_component(&root, 1, false), &i_root);
  EXPECT_EQ(find_component(&root, 2, false), &i2);  // the first of two views with id 2
  EXPECT_EQ(find_component(&root, 4, false), &i4);
  EXPECT_EQ(find_component(&root, 9, false), nullptr);
  EXPECT_EQ(i2.ref_count + i3.ref_count + i4.ref_count, 0u);  // no reference is kept
}

TEST_F(view_tree, public_check_lets_the_group_refuse) {
  // View 4 is a child of g3, not of the root, yet the root's refusal hides it when the check is
  // on. A nested find is therefore put to the outer group too.
  root.refused = &i4;
  EXPECT_EQ(find_component(&root, 4, false), &i4);
  EXPECT_EQ(find_component(&root, 4, true), nullptr);
  g3.refused = &i4;  // nested groups are always searched with the check
  root.refused = nullptr;
  EXPECT_EQ(find_component(&root, 4, false), nullptr);
}

TEST(vector_helpers, cross_division_and_assignment) {
  vec_t v{};
  vec3_set_cross(v, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(v.z, 1.0f);
  vec3_set(v, 2, -4, 6);
  vec3_div_assign(v, 2);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, -2.0f);
  // The factor 1 / 0 is infinity, so (1, -2, 3) becomes infinite with the signs kept.
  vec3_div_assign(v, 0);  // multiplies by the reciprocal, unchecked
  EXPECT_TRUE(std::isinf(v.x) && v.x > 0 && v.y < 0);
  vec3_set(v, 1, -2, 0.5f);
  EXPECT_EQ(&vec3_mul_assign(v, -3), &v);
  EXPECT_EQ(v.x, -3.0f);
  EXPECT_EQ(v.y, 6.0f);
  EXPECT_EQ(v.z, -1.5f);
  // The difference is (1, 0, 1), the sum (2, 2, 4), and the dot product with ones 2 + 2 + 4 = 8.
  EXPECT_EQ(vec3_dot(vec3_add({1, 2, 3}, vec3_sub({1, 1, 1}, {0, 1, 0})), {1, 1, 1}), 8.0f);
  vec4_t q{}, w{1, 2, 3, 4};
  EXPECT_EQ(&vec4_assign(q, w), &q);
  EXPECT_EQ(q.w, 4.0f);
}

TEST(compare_by_second_int, sorts_records_ascending) {
  struct rec {
    int32_t first, second;
  };
  // The first fields are all equal, so only the second can decide the order. The values are
  // distinct because qsort promises no order for equal records.
  rec r[3] = {{0, 3}, {0, 1}, {0, 2}};
  std::qsort(r, 3, sizeof(rec), compare_by_second_int);
  EXPECT_EQ(r[0].second, 1);
  EXPECT_EQ(r[1].second, 2);
  EXPECT_EQ(r[2].second, 3);
}

}  // namespace
