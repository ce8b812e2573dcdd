// Hit list: key order, keep-nearest trimming, replacement of the same pair, merging.
#include <gtest/gtest.h>

#include <vector>

#include "physics/hit_list.h"

namespace {

// Checks the ordering, trimming and merging of the hit list with made-up records. The geometry
// pointers are just distinct numbers, so they may be compared but not dereferenced. Records go in
// through insert, which either sorts by key or trims and appends, and merge then joins two lists.
cd_geo_t* geo_at(uintptr_t n) { return reinterpret_cast<cd_geo_t*>(n * 64); }

cd_hit_t hit(uintptr_t geo, uint32_t id, float key) {
  cd_hit_t h;
  h.geo = geo_at(geo);
  h.hit_id = id;
  h.key = key;
  // Deliberately dirty, so a test can see that insert clears it.
  h.reserved = 0xdead;
  return h;
}

std::vector<float> keys(const cd_hit_list_t& list) {
  std::vector<float> k;
  for (const cd_hit_t& h : list) k.push_back(h.key);
  return k;
}

TEST(HitList, ClearedRecord) {
  const cd_hit_t h;
  EXPECT_EQ(h.mover, nullptr);
  EXPECT_EQ(h.geo, nullptr);
  EXPECT_EQ(h.orientation.w, 1.0f);
  EXPECT_EQ(h.direction.y, 1.0f);
  EXPECT_EQ(h.mover_id, cd_no_primitive);
  EXPECT_EQ(h.hit_id, cd_no_primitive);
  EXPECT_EQ(h.key, 0.0f);
}

TEST(HitList, KeyOrderKeepsEqualKeysInArrivalOrderAndClearsTheReservedWord) {
  cd_hit_list_t list;
  list.insert(hit(1, 0, 5.0f), false, 0.0f);
  list.insert(hit(2, 0, 1.0f), false, 0.0f);
  list.insert(hit(3, 0, 5.0f), false, 0.0f);
  list.insert(hit(4, 0, 3.0f), false, 0.0f);
  ASSERT_EQ(keys(list), (std::vector<float>{1, 3, 5, 5}));
  EXPECT_EQ(list.at(2).geo, geo_at(1));
  EXPECT_EQ(list.at(3).geo, geo_at(3));
  for (const cd_hit_t& h : list) EXPECT_EQ(h.reserved, 0u);
}

TEST(HitList, KeepNearestDropsFartherRecordsBeyondTheSlackAndGoesLast) {
  struct case_t {
    const char* name;
    float report_key;
    size_t expected_count;
  };
  for (const case_t& c :
       {case_t{"far report dropped", 400.0f, 1}, case_t{"report within slack kept", 100.05f, 2},
        case_t{"nearer report kept", 99.0f, 2}}) {
    cd_hit_list_t list;
    list.insert(hit(1, 7, c.report_key), false, 0.0f);
    // The limit is 100 + 0.1 = 100.1, so 400 goes while 100.05 and 99 stay.
    list.insert(hit(2, 9, 100.0f), true, 0.1f);
    ASSERT_EQ(list.count(), static_cast<int>(c.expected_count)) << c.name;
    // Holds for the report at 100.05 too, where key order would have put the new record first.
    EXPECT_EQ(list.last()->geo, geo_at(2)) << c.name;
  }
}

TEST(HitList, TheSamePairIsReplacedAtItsNewKey) {
  cd_hit_list_t list;
  list.insert(hit(1, 3, 2.0f), false, 0.0f);
  list.insert(hit(2, 3, 4.0f), false, 0.0f);
  // Same geometry and id as the first record, so the keys 2, 4 become 4, 6 and not 2, 4, 6.
  list.insert(hit(1, 3, 6.0f), false, 0.0f);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.at(0).geo, geo_at(2));
  EXPECT_EQ(list.at(1).key, 6.0f);
  // A different mover primitive is another pair.
  cd_hit_t other = hit(1, 3, 1.0f);
  other.mover_id = 5;
  list.insert(other, false, 0.0f);
  EXPECT_EQ(list.count(), 3);
}

TEST(HitList, MergeAddsOnlyNewPairsAndIgnoresTheMoverSideGeometry) {
  cd_hit_list_t source;
  source.insert(hit(1, 1, 1.0f), false, 0.0f);
  source.insert(hit(2, 1, 2.0f), false, 0.0f);
  cd_hit_list_t target;
  cd_hit_t seen = hit(2, 1, 9.0f);
  // The source record has no mover, yet the two still count as the same pair.
  seen.mover = geo_at(77);
  target.insert(seen, false, 0.0f);
  target.merge(source);
  ASSERT_EQ(target.count(), 2);
  // The record already there keeps its key 9 and its place, and the new one with key 1 follows it:
  // merging does not sort.
  EXPECT_EQ(target.at(0).key, 9.0f);
  EXPECT_EQ(target.at(1).geo, geo_at(1));
  target.merge(source);
  EXPECT_EQ(target.count(), 2);
}

}  // namespace
