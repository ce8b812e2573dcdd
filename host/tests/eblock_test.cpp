// Entity blocks: creation from scripts, level-major init, undo on failure, destroy levels, guard
// lock counts, destroys deferred out of the handler pass.
#include "host/tests/ents_probe.h"

namespace probe {
namespace {

using eblock_test = ents_test;

// Probe entries init at levels -10, 0 and 10, the late one at -2, 0 and 10, so a merged order
// differs from running each entity to its end. Indexes 0, 1 and 2 follow the script's order.
const char* const three_entities =
    "block {\n"
    "  entity \"test.probe\" { tag = a }\n"
    "  entity \"test.late\" { tag = b }\n"
    "  entity \"test.probe\" { tag = c }\n"
    "}\n";

TEST_F(eblock_test, InitRunsLevelMajorOverTheBlockAndDestroyLevelsAscend) {
  write("/scripts/three.esc", three_entities);
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/three.esc");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(eblock_entity_count(block), 3);
  EXPECT_EQ(guard()->lock_count(), 3);
  EXPECT_STREQ(probe_at(block, 1)->tag, "b");
  EXPECT_EQ(probe_at(block, 0)->process, &proc);

  ASSERT_TRUE(proc.init_eblock(block));
  // A level runs over every entity that lists it before the next level starts, lowest number
  // first. The linked lists themselves are not sorted: probe_e links -10, then 10, then 0, yet 0
  // comes before 10 here.
  const std::vector<std::string> init = {
      "init a -10", "init c -10", "init b -2", "init a 0",  "init b 0",
      "init c 0",   "init a 10",  "init b 10", "init c 10",
  };
  EXPECT_EQ(calls(), init);

  calls().clear();
  proc.destroy_eblock(eblock_entity(block, 2));  // any entity item names its block
  // late_e lists only level 0 for destroy, so b gets no call at 10. Level -10 gets none because no
  // destroy list names it.
  const std::vector<std::string> destroy = {"destroy a 0", "destroy b 0", "destroy c 0",
                                            "destroy a 10", "destroy c 10"};
  EXPECT_EQ(calls(), destroy);
  EXPECT_EQ(guard()->lock_count(), 0);
  EXPECT_TRUE(proc.entities().empty());
  EXPECT_EQ(entity_live_count(), 0);
}

// With fail_level = 0, b's init answers 5 at level 0 and the pass stops: c misses level 0 and no
// entity reaches 10. The undo follows the destroy lists, not the levels reached, so a and c get
// destroy 10 without a matching init 10, and a destroy method must cope with that.
TEST_F(eblock_test, FailingInitUndoesTheBlockAndReportsFalse) {
  write("/scripts/fail.esc",
        "block { entity \"test.probe\" { tag = a }\n"
        "        entity \"test.late\" { tag = b fail_level = 0 }\n"
        "        entity \"test.probe\" { tag = c } }\n");
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/fail.esc");
  ASSERT_NE(block, nullptr);
  const int items_before = host::cache_item_count();
  EXPECT_FALSE(proc.init_eblock(block));
  // c never reached level 0, but it took part in -10 and is undone with the rest.
  const std::vector<std::string> expected = {
      "init a -10",  "init c -10",  "init b -2",   "init a 0",     "init b 0",
      "destroy a 0", "destroy b 0", "destroy c 0", "destroy a 10", "destroy c 10"};
  EXPECT_EQ(calls(), expected);
  EXPECT_TRUE(host::log_contains("failed to initialise at level 0 (code 5)"));
  EXPECT_EQ(guard()->lock_count(), 0);
  EXPECT_TRUE(proc.blocks().empty());
  EXPECT_LT(host::cache_item_count(), items_before);  // block and entity items are gone
}

// Spawning builds the object but runs no init level, so destroying the block skips the destroy
// levels and still gives the guard lock back.
TEST_F(eblock_test, EntitiesThatNeverInitialisedGetNoDestroyCalls) {
  write("/scripts/one.esc", "block { entity \"test.probe\" { tag = a } }");
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/one.esc");
  ASSERT_NE(block, nullptr);
  proc.destroy_eblock(block);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(guard()->lock_count(), 0);
}

// The first entity is already built when the second class name fails the lookup, so the zero lock
// count shows that it was destroyed again.
TEST_F(eblock_test, UnknownClassUndoesTheCloneWithFileAndLine) {
  write("/scripts/bad.esc", "block {\n entity \"test.probe\" { }\n entity \"no.such\" { }\n}\n");
  entity_proc_t proc;
  EXPECT_EQ(spawn(proc, "/scripts/bad.esc"), nullptr);
  EXPECT_TRUE(host::log_contains("/scripts/bad.esc:3: entity no.such cannot be created"));
  EXPECT_EQ(guard()->lock_count(), 0);
  EXPECT_TRUE(proc.entities().empty());
}

// create_null takes a guard lock before it answers null, so only the null block and the message
// are checked here, not the lock count.
TEST_F(eblock_test, FactoryAnsweringNullGivesNoBlock) {
  write("/scripts/null.esc", "block { entity \"test.null\" { } }");
  entity_proc_t proc;
  EXPECT_EQ(spawn(proc, "/scripts/null.esc"), nullptr);
  EXPECT_TRUE(host::log_contains("the factory made no object"));
}

TEST_F(eblock_test, DestroyFromOwnHandlerWaitsForTheEndOfThePass) {
  write("/scripts/self.esc",
        "block { entity \"test.probe\" { tag = a destroy_own_block = 1 }\n"
        "        entity \"test.probe\" { tag = b } }");
  write("/scripts/other.esc", "block { entity \"test.probe\" { tag = z } }");
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/self.esc");
  c_item_t* other = spawn(proc, "/scripts/other.esc");
  ASSERT_TRUE(block && other);
  ASSERT_TRUE(proc.init_eblock(block));
  ASSERT_TRUE(proc.init_eblock(other));
  calls().clear();
  // a's handler calls destroy_eblock on its own item while the pass is still walking the entities.
  // Deleting at once would free the object whose handler is running, so the block goes only after
  // z has had its turn.
  proc.handler();
  // a asks for its block's end; b sleeps from then on, z still runs, then the block goes.
  const std::vector<std::string> expected = {"handler a",   "handler z",    "destroy a 0",
                                             "destroy b 0", "destroy a 10", "destroy b 10"};
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(proc.blocks().size(), 1u);
  EXPECT_EQ(guard()->lock_count(), 1);
}

TEST_F(eblock_test, HeldEntityItemOutlivesItsEntityButAnswersNoObject) {
  write("/scripts/one.esc", "block { entity \"test.probe\" { tag = a } }");
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/one.esc");
  ASSERT_NE(block, nullptr);
  c_item_t* item = eblock_entity(block, 0);
  ci_inc_refs(item);  // as a bridge slot does
  proc.destroy_eblock(block);
  ASSERT_TRUE(host::cache_contains(item));
  // The extra reference keeps the item in the cache after its block is gone, but the object behind
  // it was deleted, so acquiring answers null. Dropping that last reference then removes the item.
  EXPECT_EQ(host::cache_acquire(item), nullptr);
  ci_dec_refs(item);
  EXPECT_FALSE(host::cache_contains(item));
}

TEST_F(eblock_test, ProcessDestroysItsRemainingBlocks) {
  write("/scripts/three.esc", three_entities);
  {
    entity_proc_t proc;
    c_item_t* block = spawn(proc, "/scripts/three.esc");
    ASSERT_TRUE(block && proc.init_eblock(block));
    EXPECT_EQ(guard()->lock_count(), 3);
  }
  // proc left its scope without a destroy_eblock call, so its destructor gave back all three
  // locks. The guard lives until TearDown, so its count can still be read.
  EXPECT_EQ(guard()->lock_count(), 0);
  EXPECT_EQ(entity_live_count(), 0);
}

TEST_F(eblock_test, SleepingEntitiesRunNoHandler) {
  write("/scripts/three.esc", three_entities);
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/three.esc");
  ASSERT_TRUE(block && proc.init_eblock(block));
  calls().clear();
  proc.entity_sleep(eblock_entity(block, 1));
  proc.handler();
  proc.entity_wakeup(eblock_entity(block, 1));
  proc.handler();
  // The first pass skips b; after the wakeup it runs again in its old place between a and c.
  const std::vector<std::string> expected = {"handler a", "handler c", "handler a", "handler b",
                                             "handler c"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(eblock_test, RelocatedEntityFixesItsPointersAndKeepsItsItem) {
  write("/scripts/one.esc", "block { entity \"test.probe\" { tag = a } }");
  entity_proc_t proc;
  c_item_t* block = spawn(proc, "/scripts/one.esc");
  ASSERT_TRUE(block && proc.init_eblock(block));
  c_item_t* item = eblock_entity(block, 0);
  void* before = item->object;
  calls().clear();
  ASSERT_TRUE(entity_relocate(item));
  auto* moved = static_cast<probe_e*>(item->object);
  EXPECT_NE(static_cast<void*>(moved), before);
  EXPECT_EQ(moved->self, moved);
  EXPECT_EQ(moved->item, item);
  proc.handler();
  EXPECT_EQ(calls(), (std::vector<std::string>{"moved a", "handler a"}));
  proc.destroy_eblock(block);
  EXPECT_EQ(guard()->lock_count(), 0);
}

}  // namespace
}  // namespace probe
