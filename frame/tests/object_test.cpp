// object_e: construction, property table, init levels and transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "frame/object.h"
#include "host/testkit/test_support.h"

namespace {

// The property names of a table, root first.
std::vector<std::string> chain(const evalue_def_t* root) {
  std::vector<std::string> names;
  // The cap of 32 names ends the walk even if the next links form a loop; a null root gives an
  // empty list.
  for (const evalue_def_t* d = root; d && names.size() < 32; d = d->next) names.push_back(d->name);
  return names;
}

// Drops the fourth column. In the transform tests rows 0 to 2 are the axes and row 3 is the
// translation.
vec_t row(const mat_sq_t& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

struct object_fixture : ::testing::Test {
  // Each test gets a fresh fixture, so changes to this object cannot reach another test.
  object_e* o = new object_e;
  ~object_fixture() override { delete o; }
};

TEST_F(object_fixture, constructor_fills_placement_and_marks) {
  EXPECT_EQ(o->placement.volume, 1.0f);
  EXPECT_VEC_NEAR(o->placement.rotation, {0.0f, 1.0f, 0.0f}, 1e-4f);
  EXPECT_VEC_NEAR(o->placement.position, {0, 0, 0}, 1e-4f);
  EXPECT_FALSE(o->useable);
  EXPECT_EQ(o->presets[0], 240.0f);
  EXPECT_EQ(o->presets[5], 120.0f);
  EXPECT_EQ(o->reserved_d, 3u);
  EXPECT_TRUE(o->flags & 0x1);
  EXPECT_TRUE(o->draw_flags & entity_draw);
  EXPECT_STREQ(o->get_default_name(), "object_e");
  EXPECT_EQ(o->pending_set, 0);
}

// Entities are built in engine memory that nobody cleared: every placement field starts known.
TEST(object_placement, the_extra_fields_start_at_zero_on_dirty_memory) {
  // A plain byte array is only byte-aligned, so placement new needs the alignas.
  alignas(object_e) unsigned char memory[sizeof(object_e)];
  // The nonzero fill shows up in whatever field the constructor fails to set.
  std::memset(memory, 0xA5, sizeof memory);
  auto* dirty = new (memory) object_e;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dirty->placement.extra[i], 0.0f) << i;
  EXPECT_EQ(dirty->placement.reserved[2], 0u);
  // The storage is on the stack, so the destructor is called by hand and nothing is deleted.
  dirty->~object_e();
}

TEST_F(object_fixture, property_table_and_init_levels) {
  const std::vector<std::string> names = chain(o->get_evalue_root());
  // Must stop the test on a short table, because the next check takes begin() + 4.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"useable", "rotation", "position", "volume"}));
  // Two next links lead from useable over rotation to position.
  EXPECT_EQ(o->get_evalue_root()->next->next->flags, 8u);  // position

  ASSERT_TRUE(evalue_set(o, "position", "100 200 -300"));
  ASSERT_TRUE(evalue_set(o, "useable", "1"));
  ASSERT_TRUE(evalue_set(o, "volume", "0.5"));
  EXPECT_VEC_NEAR(o->placement.position, {100, 200, -300}, 1e-4f);
  EXPECT_TRUE(o->useable);
  EXPECT_EQ(o->placement.volume, 0.5f);

  const level_list_t* levels = o->get_init_list();
  EXPECT_TRUE(level_list_has(levels, -10));
  EXPECT_TRUE(level_list_has(levels, 10));
  EXPECT_FALSE(level_list_has(levels, 0));

  // The setter changed position alone; this level copies it to current_position.
  EXPECT_EQ(o->init(-10), 0);
  EXPECT_VEC_NEAR(o->placement.current_position, {100, 200, -300}, 1e-4f);
  // A new position is needed before level 10 runs: with the old one, a second copy would go
  // unnoticed.
  ASSERT_TRUE(evalue_set(o, "position", "1 2 3"));
  EXPECT_EQ(o->init(10), 0);
  EXPECT_VEC_NEAR(o->placement.current_position, {100, 200, -300}, 1e-4f);  // only level -10 copies
}

TEST_F(object_fixture, new_object_transform_is_a_pure_translation) {
  // Orientation keeps its constructed value, so identity axes below also show that a new object is
  // unrotated.
  o->placement.position = {10, 20, 30};
  mat_sq_t world, inverse;
  o->get_transform(world, inverse);
  EXPECT_VEC_NEAR(row(world, 0), {1, 0, 0}, 1e-4f);
  EXPECT_VEC_NEAR(row(world, 1), {0, 1, 0}, 1e-4f);
  EXPECT_VEC_NEAR(row(world, 2), {0, 0, 1}, 1e-4f);
  EXPECT_VEC_NEAR(row(world, 3), {10, 20, 30}, 1e-4f);
  EXPECT_VEC_NEAR(row(inverse, 3), {-10, -20, -30}, 1e-4f);
}

TEST_F(object_fixture, orientation_in_radians_matches_the_host_rotation_in_degrees) {
  o->placement.position = {5, 0, 0};
  // Half of pi radians is the 90 degrees given to rotate() below.
  o->placement.orientation = {0.0f, std::numbers::pi_v<float> / 2, 0.0f};
  mat_sq_t world, inverse;
  o->get_transform(world, inverse);
  axial_t expected;
  expected.identity();
  // Translation and rotation do not commute, so the order of these two calls is part of the
  // expected result.
  expected.translate({5, 0, 0});
  expected.rotate({0, 90, 0});
  for (int r = 0; r < 4; ++r) EXPECT_VEC_NEAR(row(world, r), row(expected.m, r), 1e-4f);
  for (int r = 0; r < 4; ++r) EXPECT_VEC_NEAR(row(inverse, r), row(expected.inv, r), 1e-4f);
}

TEST_F(object_fixture, pending_transform_applies_to_exactly_one_call) {
  o->placement.position = {1, 2, 3};
  // The second matrix is the inverse of the first; the caller supplies both.
  o->set_pending_transform(matrix_set_translate({100, 0, 0}), matrix_set_translate({-100, 0, 0}));
  mat_sq_t world, inverse;
  o->get_transform(world, inverse);
  // The pending offset adds to the object's own position: 100 + 1 = 101 in x.
  EXPECT_VEC_NEAR(row(world, 3), {101, 2, 3}, 1e-4f);
  EXPECT_EQ(o->pending_set, 0);
  o->get_transform(world, inverse);
  EXPECT_VEC_NEAR(row(world, 3), {1, 2, 3}, 1e-4f);
}

}  // namespace
