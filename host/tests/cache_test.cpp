// The resource cache: load on acquire, long holds, item death with entry 6 once, module loaders
// before built-in kinds, the memory LRU, children and sweeps.
#include <cstring>
#include <string>
#include <vector>

#include "host/tests/ents_probe.h"

namespace probe {
namespace {

// Counts the calls of every ops entry of a module-made kind.
struct counted_ops {
  static inline int loads = 0, frees = 0, destroys = 0, unlocks = 0;
  static inline bool fail_load = false;
  static inline int object = 42;
  static void* load(c_item_t* item) {
    ++loads;
    if (fail_load) return nullptr;
    item->object = &object;
    item->flags |= ci_flag_loaded;
    return item->object;
  }
  static void mem_free(c_item_t* item) {
    ++frees;
    item->object = nullptr;
  }
  static void destroy(c_item_t*) { ++destroys; }
  static void unlock(c_item_t*) { ++unlocks; }
  static void reset() { loads = frees = destroys = unlocks = 0, fail_load = false; }
};
const ci_ops_t module_ops = {counted_ops::load,    counted_ops::mem_free, nullptr, nullptr, nullptr,
                             counted_ops::destroy, counted_ops::unlock};

struct cache_test : ents_test {
  void SetUp() override {
    ents_test::SetUp();
    counted_ops::reset();
  }
};

TEST_F(cache_test, AcquireLoadsThroughEntryZeroOnceAndFailedLoadTakesNoReference) {
  c_item_t* item = mm_sys_get_new_item();
  item->ops = &module_ops;
  counted_ops::fail_load = true;
  EXPECT_EQ(host::cache_acquire(item), nullptr);
  EXPECT_EQ(item->ref_count, 0u);
  counted_ops::fail_load = false;
  EXPECT_EQ(host::cache_acquire(item), &counted_ops::object);
  EXPECT_EQ(host::cache_acquire(item), &counted_ops::object);
  EXPECT_EQ(counted_ops::loads, 2);  // the failed one and the first good one
  EXPECT_EQ(item->ref_count, 2u);
  host::cache_release(item);
  host::cache_release(item);
  EXPECT_EQ(item->second_count, 1u);
}

TEST_F(cache_test, TransientItemDiesWithItsLastHoldAndUnlocksOnce) {
  c_item_t* item = mm_sys_get_new_anitem();
  item->ops = &module_ops;
  ASSERT_NE(host::cache_acquire(item), nullptr);
  ci_dec_refs(item);  // a use is still out
  EXPECT_TRUE(host::cache_contains(item));
  EXPECT_EQ(counted_ops::unlocks, 0);
  host::cache_release(item);  // the last use: the item ends at the next safe point
  EXPECT_TRUE(host::cache_contains(item));
  host::cache_collect();
  EXPECT_FALSE(host::cache_contains(item));
  EXPECT_EQ(counted_ops::frees, 1);
  EXPECT_EQ(counted_ops::destroys, 1);
  EXPECT_EQ(counted_ops::unlocks, 1);
  host::cache_collect();
  host::cache_sweep();
  EXPECT_EQ(counted_ops::unlocks, 1);
}

TEST_F(cache_test, KeptItemStaysUnreferencedUntilASweep) {
  c_item_t* item = mm_sys_get_new_item();
  item->ops = &module_ops;
  ci_set_name(item, "/models/thing.bin");
  ASSERT_NE(host::cache_acquire(item), nullptr);
  host::cache_release(item);
  ci_dec_refs(item);
  EXPECT_TRUE(host::cache_contains(item));
  EXPECT_EQ(host::cache_lru_count(), 1);
  EXPECT_EQ(mm_precache("/models/thing.bin"), item);  // found by name: a new long hold
  EXPECT_EQ(host::cache_sweep(), 0);
  ci_dec_refs(item);
  EXPECT_EQ(host::cache_sweep(), 1);
  EXPECT_EQ(counted_ops::frees, 1);
  EXPECT_EQ(counted_ops::unlocks, 1);
  EXPECT_EQ(mm_precache("/models/thing.bin"), nullptr);  // no kind for ".bin"
}

TEST_F(cache_test, ModuleLoadersAreAskedBeforeBuiltInKindsAndCanBeUnregistered) {
  write("/scripts/a.esc", "block { }");
  static std::vector<std::string> asked;
  asked.clear();
  auto loader = [](ci_manager_t* manager, void* user, const char* name) -> c_item_t* {
    asked.push_back(name);
    if (!user || std::string(name).find("a.esc") == std::string::npos) return nullptr;
    c_item_t* item = mm_sys_get_new_item();
    item->ops = &module_ops;
    item->manager = manager;
    return item;
  };
  int claim = 1;
  void* handle = mm_register_loader(0, loader, &claim);
  void* passive = mm_register_loader(0, loader, nullptr);
  c_item_t* item = mm_precache("/scripts/a.esc");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ops, &module_ops);
  EXPECT_STREQ(ci_get_name(item), "/scripts/a.esc");
  EXPECT_EQ(asked.size(), 1u);  // the first loader claimed it
  ci_dec_refs(item);
  host::cache_sweep();

  mm_unregister_loader(handle);
  mm_unregister_loader(reinterpret_cast<void*>(+loader));  // by function: the second one
  (void)passive;
  asked.clear();
  c_item_t* builtin = mm_precache("/scripts/a.esc");
  ASSERT_NE(builtin, nullptr);
  EXPECT_TRUE(asked.empty());
  EXPECT_NE(builtin->ops, &module_ops);
  auto* tpl = static_cast<esc_template_t*>(host::cache_acquire(builtin));
  ASSERT_NE(tpl, nullptr);
  EXPECT_TRUE(tpl->valid);
  host::cache_release(builtin);
  ci_dec_refs(builtin);
}

TEST_F(cache_test, ReleasingTheLastUseFeedsTheLruOnlyWithoutLongHolds) {
  write("/scripts/a.esc", "block { }");
  write("/scripts/b.esc", "block { }");
  c_item_t* a = mm_precache("/scripts/a.esc");
  c_item_t* b = mm_precache("/scripts/b.esc");
  ASSERT_TRUE(a && b);
  ASSERT_NE(host::cache_acquire(a), nullptr);
  host::cache_release(a);
  EXPECT_EQ(host::cache_lru_count(), 0);  // a still has its long hold
  ci_dec_refs(a);
  ci_dec_refs(b);
  EXPECT_EQ(host::cache_lru_count(), 2);
  EXPECT_EQ(host::cache_lru_item(0), b);
  ci_mlru_move_to_start(a);
  EXPECT_EQ(host::cache_lru_item(0), a);
  ci_inc_refs(a);
  EXPECT_EQ(host::cache_lru_count(), 1);
  ci_dec_refs(a);
}

// Items waiting for the next safe point to end: one used again meanwhile lives on and can end
// later, and one that dies another way first (with its parent) is left alone by the collect.
TEST_F(cache_test, ItemsWaitingToEndAreCheckedAgainAtTheCollect) {
  c_item_t* again = mm_sys_get_new_anitem();
  again->ops = &module_ops;
  ASSERT_NE(host::cache_acquire(again), nullptr);
  ci_dec_refs(again);
  host::cache_release(again);                      // waits to end
  ASSERT_NE(host::cache_acquire(again), nullptr);  // used again before it did
  host::cache_collect();
  EXPECT_TRUE(host::cache_contains(again));
  host::cache_release(again);
  ci_mlru_add(again);  // told twice: it ends once
  host::cache_collect();
  EXPECT_FALSE(host::cache_contains(again));
  EXPECT_EQ(counted_ops::unlocks, 1);

  c_item_t* parent = mm_sys_get_new_anitem();
  c_item_t* child = mm_sys_get_new_anitem();
  parent->ops = child->ops = &module_ops;
  ci_add_child(parent, child);
  ASSERT_NE(host::cache_acquire(child), nullptr);
  ci_dec_refs(child);
  host::cache_release(child);  // waits to end
  ci_dec_refs(parent);         // the parent ends now and its unheld child with it
  EXPECT_FALSE(host::cache_contains(child));
  host::cache_collect();
  EXPECT_EQ(counted_ops::unlocks, 3);
}

TEST_F(cache_test, ChildUsesCountInTheParentAndKeepItFromTheSweep) {
  c_item_t* parent = mm_sys_get_new_item();
  c_item_t* child = mm_sys_get_new_anitem();
  parent->ops = &module_ops;
  child->ops = &module_ops;
  ci_add_child(parent, child);
  EXPECT_EQ(ci_get_parent(child), parent);
  ASSERT_NE(host::cache_acquire(child), nullptr);
  ASSERT_NE(child->owner, nullptr);
  EXPECT_EQ(child->owner->child_refs, 1);
  ci_dec_refs(parent);
  EXPECT_EQ(host::cache_sweep(), 0);  // its child is in use
  host::cache_release(child);
  ci_dec_refs(child);  // an unheld transient child ends and leaves its parent
  EXPECT_FALSE(host::cache_contains(child));
  EXPECT_EQ(parent->first_child, nullptr);
  EXPECT_EQ(host::cache_sweep(), 1);
  EXPECT_EQ(counted_ops::unlocks, 2);
}

TEST_F(cache_test, PinnedMemoryHoldsOneUseUntilGivenBack) {
  c_item_t* item = mm_sys_get_new_anitem();
  auto* block = static_cast<uint8_t*>(ci_alloc_mem_fix(item, 140));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(item->object, block);
  EXPECT_TRUE(item->flags & ci_flag_loaded);
  EXPECT_EQ(item->ref_count, 1u);
  host::cache_release(item);  // the load gives the pin's use back
  ci_dec_refs(item);
  EXPECT_FALSE(host::cache_contains(item));
}

TEST_F(cache_test, MoveHookHandsEntryThreeTheNewAddress) {
  static void* seen = nullptr;
  static ci_ops_t movable = {};
  movable.move = [](c_item_t* item, void* to) {
    seen = to;
    std::memcpy(to, item->object, 16);
    item->object = to;
  };
  c_item_t* item = mm_sys_get_new_anitem();
  item->ops = &movable;
  auto* block = static_cast<char*>(ci_alloc_mem_fix(item, 16));
  ASSERT_NE(block, nullptr);
  std::strcpy(block, "payload");
  host::cache_release(item);
  EXPECT_EQ(host::cache_move_items(), 1);
  EXPECT_EQ(item->object, seen);
  EXPECT_STREQ(static_cast<char*>(item->object), "payload");
  EXPECT_FALSE(host::cache_move_item(mm_sys_get_new_anitem()));  // nothing pinned: stays
  ci_dec_refs(item);
}

TEST_F(cache_test, StampRefreshesOnlyLoadedItemsThatFollowIt) {
  c_item_t* item = mm_sys_get_new_item();
  item->ops = &module_ops;
  item->flags |= ci_flag_follows_stamp;
  ASSERT_NE(host::cache_acquire(item), nullptr);
  host::cache_release(item);
  ci_dec_refs(item);  // into the LRU
  write("/scripts/a.esc", "block { }");
  c_item_t* other = mm_precache("/scripts/a.esc");
  ci_dec_refs(other);
  ASSERT_EQ(host::cache_lru_item(0), other);
  host::cache_advance_stamp();
  ASSERT_NE(host::cache_acquire(item), nullptr);
  EXPECT_EQ(item->stamp, host::cache_manager()->stamp);
  EXPECT_EQ(host::cache_lru_item(0), item);
  host::cache_release(item);
}

TEST_F(cache_test, BadCallsAreLoggedNotFollowed) {
  c_item_t fake{};
  ci_inc_refs(&fake);
  ci_dec_refs(&fake);
  EXPECT_TRUE(host::log_contains("unknown item"));
  c_item_t* item = mm_sys_get_new_anitem();
  ci_inc_refs(item);
  ci_dec_refs(item);
  ci_dec_refs(item);
  EXPECT_FALSE(host::cache_contains(item));
  EXPECT_EQ(mm_precache(""), nullptr);
  EXPECT_EQ(mm_precache("/nothing.unknownkind"), nullptr);
  EXPECT_TRUE(host::log_contains("no resource kind for /nothing.unknownkind"));
  c_item_t* missing = mm_precache("/scripts/missing.esc");
  ASSERT_NE(missing, nullptr);  // loaded on acquire, which fails
  EXPECT_EQ(host::cache_acquire(missing), nullptr);
  EXPECT_TRUE(host::log_contains("script /scripts/missing.esc cannot be read"));
  ci_dec_refs(missing);
}

// A kind's own unload (entry 2) runs before its memory's (entry 1), alone in the hardware sweep,
// and only for items nobody holds.
TEST_F(cache_test, UnloadRunsEntryTwoThenEntryOneAndTheHardwareSweepEntryTwo) {
  static std::string order;
  order.clear();
  static const ci_ops_t ops = {counted_ops::load,
                               [](c_item_t* item) {
                                 order += "1";
                                 counted_ops::mem_free(item);
                               },
                               [](c_item_t*) { order += "2"; },
                               nullptr,
                               nullptr,
                               nullptr,
                               counted_ops::unlock};
  c_item_t* held = mm_sys_get_new_item();
  c_item_t* free = mm_sys_get_new_item();
  for (c_item_t* item : {held, free}) {
    item->ops = &ops;
    ASSERT_NE(host::cache_acquire(item), nullptr);
    host::cache_release(item);
  }
  ci_dec_refs(free);
  EXPECT_EQ(mm_hw_free_unreferenced_ops(&ops), 1);
  EXPECT_EQ(order, "2");
  EXPECT_EQ(mm_mem_free_unreferenced_ops(&ops), 1);
  EXPECT_EQ(order, "221");
  EXPECT_EQ(mm_remove_unreferenced_ops(&ops), 1);
  EXPECT_EQ(counted_ops::unlocks, 1);
  EXPECT_TRUE(host::cache_contains(held));
  EXPECT_EQ(mm_hw_free_unreferenced_ops(nullptr), 0);
  ci_dec_refs(held);
}

// Sweeps reach the items nobody holds in the order they were made, whatever their addresses: an
// item's death runs code (an entity destroyed, a window removed) whose order reaches the state, so
// an order of addresses would end one run in two ways.
TEST_F(cache_test, SweepsReachTheirItemsInCreationOrder) {
  static std::vector<c_item_t*> dead;
  static const ci_ops_t ops = {counted_ops::load,
                               counted_ops::mem_free,
                               nullptr,
                               nullptr,
                               nullptr,
                               counted_ops::destroy,
                               [](c_item_t* item) { dead.push_back(item); }};
  for (int sweep = 0; sweep < 3; ++sweep) {
    SCOPED_TRACE(sweep);
    dead.clear();
    std::vector<c_item_t*> made;
    for (int i = 0; i < 64; ++i) {
      c_item_t* item = mm_sys_get_new_item();
      item->ops = &ops;
      ASSERT_NE(host::cache_acquire(item), nullptr);
      host::cache_release(item);
      made.push_back(item);
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) ci_dec_refs(*it);
    switch (sweep) {
      case 0:
        EXPECT_EQ(host::cache_sweep(), 64);
        break;
      case 1:
        EXPECT_EQ(mm_remove_unreferenced_ops(&ops), 64);
        break;
      default:
        EXPECT_EQ(mm_remove_unreferenced_ops(nullptr), 64);
        break;
    }
    EXPECT_EQ(dead, made);
  }
}

}  // namespace
}  // namespace probe
