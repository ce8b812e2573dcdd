// The class registry and factories: triples, in-place objects, destroy exactly once, guard
// lock balance.
#include "host/tests/ents_probe.h"

namespace probe {
namespace {

using entity_test = ents_test;

// test.probe fills only its second factory triple and test.late only its first; reg_triple then
// tells which one made the object.
TEST_F(entity_test, CreatesThroughTheSecondTripleWhenSetElseTheFirst) {
  entity_t* second = entity_create("TEST.PROBE");  // names compare without case
  entity_t* first = entity_create("test.late");
  ASSERT_TRUE(second && first);
  EXPECT_EQ(second->reg_triple, 2);
  EXPECT_EQ(first->reg_triple, 1);
  EXPECT_EQ(guard()->lock_count(), 2);
  EXPECT_EQ(entity_live_count(), 2);
  entity_free(second);
  entity_free(first);
  // Null must reach no factory: the shared destroy unlocks the guard even for a null object, which
  // would upset the count below.
  entity_free(nullptr);
  EXPECT_EQ(guard()->lock_count(), 0);
  EXPECT_EQ(entity_live_count(), 0);
}

TEST_F(entity_test, InPlaceObjectUsesTheGivenMemoryAndKeepsIt) {
  void* memory = mem_sys_alloc(sizeof(probe_e));
  entity_t* e = entity_create("test.probe", memory);
  EXPECT_EQ(e, memory);
  // The in-place flag runs the destructor and gives back the lock but leaves the memory, which
  // must be freed after the object, not before.
  entity_free(e, true);
  EXPECT_EQ(guard()->lock_count(), 0);
  mem_sys_free(memory);  // still ours: ASan reports a double free otherwise
}

TEST_F(entity_test, ObjectsNotMadeByAFactoryAreRefused) {
  probe_e stray;  // never made by a factory: refused, not destroyed
  entity_free(&stray);
  EXPECT_TRUE(host::log_contains("was not made by a registered factory"));
  EXPECT_EQ(guard()->lock_count(), 0);
}

TEST_F(entity_test, RegistrationRefusesBadRecords) {
  static const entity_reg_t unnamed = {nullptr, 0, 8,       create<probe_e>,
                                       destroy, 0, nullptr, nullptr};
  static const entity_reg_t no_factory = {"test.empty", 0, 0,       nullptr,
                                          nullptr,      0, nullptr, nullptr};
  // The second triple is complete here, so only the name, equal to test.probe apart from case, can
  // cause the refusal.
  static const entity_reg_t again = {"Test.Probe",    0,      0, nullptr, nullptr, 8,
                                     create<probe_e>, destroy};
  EXPECT_FALSE(entity_register(nullptr));
  EXPECT_FALSE(entity_register(&unnamed));
  EXPECT_FALSE(entity_register(&no_factory));
  EXPECT_FALSE(entity_register(&again));
  // SetUp registered three classes; the refused records added none and left the first in its slot.
  EXPECT_EQ(entity_class_count(), 3);
  EXPECT_EQ(entity_class(0), &probe_reg);
  EXPECT_EQ(entity_create("no.such.class"), nullptr);
  EXPECT_TRUE(host::log_contains("entity class no.such.class is not registered"));
}

TEST_F(entity_test, NewEntityIsNamedByItsDefaultName) {
  entity_t* e = entity_create("test.probe");
  EXPECT_STREQ(e->name, "entity");
  entity_free(e);
}

}  // namespace
}  // namespace probe
