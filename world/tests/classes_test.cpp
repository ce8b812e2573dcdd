// The world presentation's class rows: names, default names, triples and the guard lock.
#include <gtest/gtest.h>

#include <string>

#include "engine/vprocess.h"
#include "frame/frame.h"
#include "frame/registry.h"
#include "host/testkit/testkit.h"
#include "world/world.h"

namespace {

struct row_case {
  const module_class_t* row;
  const char* name;
  const char* default_name;
  int kind;
  // True when the row also fills create1. The test body goes through create2 and destroy2 for each
  // row, so those two have to be there whatever this says.
  bool both_triples;
};

class world_rows : public ::testing::TestWithParam<row_case> {};

// Creates one object through the row's own function pointers and destroys it the same way, so a
// row wired to the wrong class shows up as a wrong class name or default name.
TEST_P(world_rows, name_their_class_and_lock_the_guard_while_an_object_lives) {
  host::test_host h;
  ASSERT_TRUE(h.load());
  const row_case& c = GetParam();
  EXPECT_STREQ(c.row->reg.name, c.name);
  EXPECT_EQ(c.row->reg.kind, c.kind);
  EXPECT_EQ(c.row->reg.create1 != nullptr, c.both_triples);
  ASSERT_NE(c.row->class_name, nullptr);
  vprocess_t* guard = module_guard();
  ASSERT_NE(guard, nullptr);
  // The count is compared with its value before the creation rather than with zero, so locks
  // already held do not matter: create2 must add exactly one and destroy2 must take it back.
  const int before = guard->lock_count();
  entity_t* object = c.row->reg.create2(nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(guard->lock_count(), before + 1);
  EXPECT_STREQ(c.row->class_name(object), c.name);
  EXPECT_STREQ(object->get_default_name(), c.default_name);
  c.row->reg.destroy2(object, 0);
  EXPECT_EQ(guard->lock_count(), before);
}

INSTANTIATE_TEST_SUITE_P(
    rows, world_rows,
    ::testing::Values(
        row_case{&world_map_class, "world.map", "world", 1, true},
        row_case{&world_sky_class, "world.sky", "world", 1, false},
        row_case{&plain_sound_class, "sounds.plain_sound", "sound", 1, true},
        row_case{&decal_placer_class, "decals.wrap.placer", "decals.wrap.placer", 1, false},
        row_case{&decal_wrap_class, "decals.wrap", "decals.wrap", 1, false},
        row_case{&decal_plain_class, "decals.plain", "decals.plain", 1, false},
        row_case{&decal_qmd_class, "decals.qmd", "decals.qmd", 1, false},
        row_case{&box_helper_class, "helpers.box_helper", "dummy_box", 1, false},
        row_case{&car_smoke_class, "particle.car_smoke", "particle.car_smoke", 1, false},
        row_case{&environment_class, "environment", "environment", 1, false},
        row_case{&env_rain_class, "env.rain", "env.rain", 1, false},
        row_case{&env_snow_class, "env.snow", "env.snow", 1, false},
        row_case{&decal_wrap_vk_class, "decals.wrap_vk", "decals.wrap_vk", 0, false}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "decals.wrap.placer" becomes
      // "decals_wrap_placer". The results must stay distinct: a class "decals.wrap.vk" would clash
      // with "decals.wrap_vk".
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return name;
    });

}  // namespace
