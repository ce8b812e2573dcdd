// Collide callbacks: the answers for every owner group code, for geometries without an owner and
// for missing geometries, and the filter callback's use of the owner entity.
#include <gtest/gtest.h>

#include <string>

#include "engine/entity.h"
#include "host/engine/host.h"
#include "frame/collide_cb.h"
#include "physics/physics.h"

namespace {

// Geometry codes of the tables: a group code, or one of these.
constexpr int32_t absent = 1;    // no geometry at all (null)
constexpr int32_t no_owner = 2;  // a geometry without an owner record

struct geo_slot_t {
  explicit geo_slot_t(int32_t code) : geo({10, 10, 10}, nullptr, -1, -1) {
    owner.item = nullptr;
    owner.code = code;
    if (code != no_owner && code != absent) geo.owner = &owner;
    present = code != absent;
  }
  cd_geo_t* get() { return present ? &geo : nullptr; }
  cd_geo_box_t geo;
  cd_owner_t owner{};
  bool present = true;
};

struct pair_case_t {
  int32_t a;
  int32_t b;
  int expected;
};

std::string describe(const pair_case_t& c) {
  const auto name = [](int32_t code) {
    return code == absent     ? std::string("null")
           : code == no_owner ? std::string("no owner")
                              : std::to_string(code);
  };
  return "a " + name(c.a) + ", b " + name(c.b);
}

int ask(int (*fn)(void*, cd_geo_t*, cd_geo_t*), void* user, const pair_case_t& c) {
  geo_slot_t a(c.a), b(c.b);
  return fn(user, a.get(), b.get());
}

TEST(CollideCallbacks, ByGroup) {
  const pair_case_t cases[] = {
      {absent, absent, 2}, {no_owner, absent, 2}, {-10, absent, 0},      {-3, absent, 2},
      {-1, absent, 2},     {-10, no_owner, 2},    {absent, no_owner, 2}, {-20, -10, 0},
      {absent, -10, 0},    {no_owner, -10, 0},    {-1, -3, 1},           {absent, -3, 1},
      {-3, -20, 1},        {-3, -2, 1},           {-3, -30, 2},          {-3, -1, 2},
      {-3, -200, 2},       {-10, -1, 0},          {-10, -200, 0},        {absent, -1, 2},
      {no_owner, -1, 2},   {-20, -200, 2},        {-2, -30, 2},          {-4, -20, 2},
      {-30, -2, 2},        {-1, -4, 2},
  };
  for (const pair_case_t& c : cases)
    EXPECT_EQ(ask(collide_cb_by_group, nullptr, c), c.expected) << describe(c);
}

TEST(CollideCallbacks, SkipMarked) {
  const pair_case_t cases[] = {
      {-1, absent, 2}, {-1, no_owner, 2}, {-1, -3, 0},  {absent, -3, 0}, {-1, -4, 2},
      {-1, -1, 2},     {-3, -20, 2},      {-1, -10, 2}, {-1, -200, 2},
  };
  for (const pair_case_t& c : cases)
    EXPECT_EQ(ask(collide_cb_skip_marked, nullptr, c), c.expected) << describe(c);
}

TEST(CollideCallbacks, GroundOnly) {
  int user_data = 0;
  const pair_case_t with_user[] = {
      {absent, absent, 0}, {-1, no_owner, 0}, {-1, -200, 0}, {-1, -1, 0}};
  for (const pair_case_t& c : with_user)
    EXPECT_EQ(ask(collide_cb_ground_only, &user_data, c), c.expected)
        << "with user data, " << describe(c);
  const pair_case_t without[] = {{absent, absent, 2}, {-1, no_owner, 2}, {-1, -200, 2}, {-1, -1, 0},
                                 {-1, -20, 0},        {-1, -3, 0},       {-1, -10, 0}};
  for (const pair_case_t& c : without)
    EXPECT_EQ(ask(collide_cb_ground_only, nullptr, c), c.expected) << describe(c);
}

// The owner entity of a geometry, reachable through its item.
struct owned_t {
  owned_t(int32_t group, uint32_t entity_flags) : slot(group) {
    entity.flags = entity_flags;
    item.flags = ci_flag_loaded;
    item.object = &entity;
    item.ref_count = 1;
    slot.owner.item = &item;
  }
  entity_t entity;
  c_item_t item{};
  geo_slot_t slot;
};

void* refuse_load(c_item_t*) { return nullptr; }

TEST(CollideCallbacks, ByFilterAsksTheFilterAboutTheOwnerEntity) {
  cd_filter_t filter;
  filter.add_ignore_rule(0x80, 0, false);  // entities marked 0x80 are no obstacle

  owned_t ignored(-1, 0x80), solid(-1, 0x1), sign(-3, 0);
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, ignored.slot.get()), 0);
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, solid.slot.get()), 2);
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, sign.slot.get()), 0);
  EXPECT_EQ(ignored.item.ref_count, 1u);  // acquired and released
  EXPECT_EQ(solid.item.ref_count, 1u);

  // An override names the entity object itself.
  filter.overrides.push_back({&solid.entity, 0});
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, solid.slot.get()), 0);

  geo_slot_t bare(no_owner);
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, bare.get()), 2);
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, nullptr), 2);
  geo_slot_t itemless(-1);  // an owner record without an entity item
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, itemless.get()), 2);
}

TEST(CollideCallbacks, ByFilterReadsTheOwnersSecondFlagWord) {
  cd_filter_t filter;
  filter.add_rule(0, 0x4, 0, cd_match_any, true);  // ignores entities with second bit 0x4
  owned_t marked(-1, 0x1), plain(-1, 0x1);
  marked.entity.flags2 = 0x44;
  plain.entity.flags2 = 0x40;
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, marked.slot.get()), 0);
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, plain.slot.get()), 2);
}

TEST(CollideCallbacks, ByFilterDoesNotEvaluateWhenTheOwnerCannotBeHad) {
  cd_filter_t filter;
  filter.clear(0);  // would answer "ignore" for any entity it is asked about
  owned_t unloadable(-1, 0);
  const ci_ops_t ops{refuse_load, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  unloadable.item.flags = 0;
  unloadable.item.ops = &ops;
  EXPECT_EQ(collide_cb_by_filter(&filter, nullptr, unloadable.slot.get()), 2);
  EXPECT_EQ(unloadable.item.ref_count, 1u);
}

}  // namespace
