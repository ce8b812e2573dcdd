// The decal pool in world processes: one entity per script and process, class limits and the
// trim, placements through the physics, fades, the kept decals of the world process, and the
// pool's lifetime.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "frame/frame.h"
#include "frame/services/decal_pool.h"
#include "frame/world_proc.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "world/decals/decal.h"
#include "world/decals/decal_pool.h"
#include "world/tests/decal_fixture.h"

namespace {

using decal_test::hit_on;
using decal_test::test_mesh_t;

// A decal script of one wrap decal: 10 cm square pieces of a type class.
std::string decal_script(int type_class, const char* decal_class = "decals.wrap") {
  return std::string("block {\n  entity \"") + decal_class +
         "\" { type_class = " + std::to_string(type_class) + " x_scale = 10 y_scale = 10 }\n}\n";
}

// A module with the decal classes registered, a floor mesh 2000 cm wide filed in a world
// process, and decal scripts of classes 1, 3 and 255.
struct pool : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.load());
    h.write_data("/scripts/decals/one.esc", decal_script(1));
    h.write_data("/scripts/decals/a3.esc", decal_script(3));
    h.write_data("/scripts/decals/b3.esc", decal_script(3));
    h.write_data("/scripts/decals/last.esc", decal_script(255));
    floor.add_floor(0, 0, 1000);
    ASSERT_NO_FATAL_FAILURE(floor.build());
    world = std::make_unique<world_proc_t>();
    ASSERT_TRUE(phys_insert_geom(&world->physics, floor.geo()));
  }
  void TearDown() override {
    world.reset();
    floor.release();
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(decal_pool_references(), 0);
    EXPECT_EQ(decal_pool_decal_count(), 0);
  }

  c_item_t* place(const char* script, float x, uint8_t keep = 0, world_proc_t* in = nullptr) {
    return decal_pool_place(in ? in : world.get(), hit_on(floor.geo(), {x, 0, 0}), script, nullptr,
                            keep);
  }
  template <typename Decal = decal_wrap_e>
  static Decal* decal_of(c_item_t* item) {
    return item ? dynamic_cast<Decal*>(static_cast<entity_t*>(item->object)) : nullptr;
  }

  host::test_host h;
  test_mesh_t floor;
  std::unique_ptr<world_proc_t> world;
};

TEST_F(pool, the_world_process_starts_every_class_at_1024_and_class_1_at_512) {
  EXPECT_EQ(decal_pool_references(), 1);
  EXPECT_EQ(decal_pool_class_limit(0), 1024u);
  EXPECT_EQ(decal_pool_class_limit(1), 512u);
  EXPECT_EQ(decal_pool_class_limit(254), 1024u);
  EXPECT_EQ(decal_pool_class_limit(255), 0u);
}

TEST_F(pool, two_scripts_of_one_class_share_its_limit) {
  decal_pool_set_limit(3, 2);
  c_item_t* a = place("/scripts/decals/a3.esc", 0);
  c_item_t* b = place("/scripts/decals/b3.esc", 100);
  ASSERT_TRUE(a && b && a != b);
  EXPECT_EQ(decal_pool_class_entries(3), 2);
  EXPECT_EQ(place("/scripts/decals/a3.esc", 200), a);  // the class's oldest piece goes first
  EXPECT_EQ(decal_pool_class_entries(3), 2);
  ASSERT_EQ(decal_of(a)->piece_count(), 1);
  EXPECT_NEAR(decal_of(a)->piece_at(0)->points[0].x, 200.0f, 10.0f);
  EXPECT_EQ(decal_of(a)->fade_time, -1.0f);  // its fade was cancelled by the new piece
  EXPECT_EQ(decal_of(b)->piece_count(), 1);
  EXPECT_EQ(place("/scripts/decals/a3.esc", 300), a);  // now b's piece is the oldest
  EXPECT_EQ(decal_of(b)->piece_count(), 0);
  EXPECT_EQ(decal_of(b)->fade_time, decal_generic_e::fade_seconds);
  EXPECT_EQ(decal_of(a)->piece_count(), 2);
}

TEST_F(pool, the_513th_piece_of_class_1_drops_the_oldest_first) {
  c_item_t* item = nullptr;
  for (int i = 0; i < 513; ++i) item = place("/scripts/decals/one.esc", -900.0f + 3.0f * i);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(decal_pool_class_entries(1), 512);
  const decal_wrap_e* decal = decal_of(item);
  ASSERT_EQ(decal->piece_count(), 512);
  // The first piece left is the second one laid (around x = -897).
  float lo = 1e9f, hi = -1e9f;
  const decal_piece_t* first = decal->piece_at(0);
  for (uint32_t i = 0; i < first->point_count; ++i) {
    lo = std::min(lo, first->points[i].x);
    hi = std::max(hi, first->points[i].x);
  }
  EXPECT_NEAR(lo, -902.0f, 1e-3f);
  EXPECT_NEAR(hi, -892.0f, 1e-3f);
}

TEST_F(pool, a_script_has_one_entity_per_world_process) {
  c_item_t* first = place("/scripts/decals/a3.esc", 0);
  EXPECT_EQ(place("/scripts/decals/a3.esc", 50), first);
  EXPECT_EQ(decal_pool_decal_count(), 1);
  EXPECT_EQ(decal_of(first)->piece_count(), 2);
  EXPECT_STREQ(decal_of(first)->script_name, "/scripts/decals/a3.esc");
  {
    world_proc_t other;
    ASSERT_TRUE(phys_insert_geom(&other.physics, floor.geo()));
    c_item_t* second = place("/scripts/decals/a3.esc", 0, 0, &other);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(decal_pool_decal_count(), 2);
    EXPECT_EQ(decal_pool_references(), 4);  // two processes, two decals
  }
  EXPECT_EQ(decal_pool_decal_count(), 1);  // the other process's decal went with it
}

TEST_F(pool, long_script_paths_with_a_common_prefix_get_their_own_entities) {
  const std::string prefix = "/scripts/decals/" + std::string(54, 'x');
  const std::string first = prefix + "_first.esc", second = prefix + "second.esc";
  ASSERT_EQ(first.size(), 80u);
  ASSERT_EQ(second.size(), 80u);
  h.write_data(first, decal_script(3));
  h.write_data(second, decal_script(3));
  c_item_t* a = place(first.c_str(), 0);
  c_item_t* b = place(second.c_str(), 0);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(decal_pool_decal_count(), 2);
  EXPECT_EQ(std::string(decal_of(a)->script_name), first.substr(0, 63));  // the name is cut
}

TEST_F(pool, class_255_holds_one_counted_piece) {
  c_item_t* item = place("/scripts/decals/last.esc", 0);
  place("/scripts/decals/last.esc", 100);
  place("/scripts/decals/last.esc", 200);
  EXPECT_EQ(decal_pool_class_entries(255), 1);
  EXPECT_EQ(decal_of(item)->piece_count(), 1);
}

TEST_F(pool, kept_pieces_outlast_the_limit_and_the_trim_goes_round_once) {
  decal_pool_set_limit(3, 1);
  c_item_t* item = place("/scripts/decals/a3.esc", 0, 1);
  place("/scripts/decals/a3.esc", 100, 1);
  place("/scripts/decals/a3.esc", 200, 1);
  EXPECT_EQ(decal_pool_class_entries(3), 3);  // more than the limit: nothing could be dropped
  EXPECT_EQ(decal_of(item)->piece_count(), 3);
}

TEST_F(pool, box_placements_cover_every_geometry_within_the_size) {
  // Three more meshes meet near (-5, 0, -5) away from the floor (which lies at y = 0 around the
  // origin): they sit at y = -500.
  test_mesh_t left, right, back;
  left.add({-100, -500, -100}, {0, -500, -100}, {0, -500, 0}, {0, 1, 0});
  left.add({-100, -500, -100}, {0, -500, 0}, {-100, -500, 0}, {0, 1, 0});
  right.add({0, -500, -100}, {100, -500, -100}, {100, -500, 0}, {0, 1, 0});
  right.add({0, -500, -100}, {100, -500, 0}, {0, -500, 0}, {0, 1, 0});
  back.add({-100, -500, 0}, {100, -500, 0}, {100, -500, 100}, {0, 1, 0});
  back.add({-100, -500, 0}, {100, -500, 100}, {-100, -500, 100}, {0, 1, 0});
  for (test_mesh_t* m : {&left, &right, &back}) {
    ASSERT_NO_FATAL_FAILURE(m->build());
    ASSERT_TRUE(phys_insert_geom(&world->physics, m->geo()));
  }
  decal_spawn_t params = decal_test::defaults();
  params.width = params.height = 4.0f;  // 40 cm pieces
  c_item_t* item = decal_pool_spawn(world.get(), {-5, -400, -5}, {-5, -600, -5}, nullptr,
                                    "/scripts/decals/a3.esc", &params, 0, 100.0f);
  ASSERT_NE(item, nullptr);
  const decal_wrap_e* decal = decal_of(item);
  ASSERT_EQ(decal->piece_count(), 3);
  std::vector<const cd_geo_t*> on;
  for (int i = 0; i < 3; ++i) on.push_back(decal->piece_at(i)->geo);
  for (test_mesh_t* m : {&left, &right, &back})
    EXPECT_NE(std::find(on.begin(), on.end(), m->geo()), on.end());
  EXPECT_EQ(decal_pool_class_entries(3), 3);

  // Without a size only the geometry the ray hit gets a piece.
  decal_pool_spawn(world.get(), {-5, -400, -5}, {-5, -600, -5}, nullptr, "/scripts/decals/a3.esc",
                   &params, 0, 0.0f);
  ASSERT_EQ(decal->piece_count(), 4);
  EXPECT_EQ(decal->piece_at(3)->geo, left.geo());
  // A ray that hits nothing places nothing.
  EXPECT_EQ(decal_pool_spawn(world.get(), {3000, 10, 0}, {3000, -10, 0}, nullptr,
                             "/scripts/decals/a3.esc", &params, 0, 100.0f),
            nullptr);

  world.reset();  // the pieces give their geometries back before the meshes go
  for (test_mesh_t* m : {&left, &right, &back}) EXPECT_EQ(m->geo()->ref_count, 1);
}

TEST_F(pool, fades_only_pooled_decals_and_a_faded_decal_goes_after_three_seconds) {
  c_item_t stranger{};
  EXPECT_FALSE(decal_pool_fade(&stranger));
  EXPECT_FALSE(decal_pool_fade(nullptr));
  c_item_t* item = place("/scripts/decals/a3.esc", 0);
  ASSERT_EQ(decal_pool_class_entries(3), 1);
  EXPECT_TRUE(decal_pool_fade(item));
  EXPECT_EQ(decal_pool_class_entries(3), 0);  // out of its class at once, still named
  EXPECT_EQ(decal_pool_decal_count(), 1);
  EXPECT_EQ(decal_of(item)->piece_count(), 0);
  world->frame_time = 1.0;
  for (int i = 0; i < 2; ++i) world->handler();
  EXPECT_EQ(decal_pool_decal_count(), 1);
  world->handler();  // three seconds: the block goes
  EXPECT_EQ(decal_pool_decal_count(), 0);
  EXPECT_TRUE(world->blocks().empty());
}

TEST_F(pool, the_world_fades_its_kept_decals_at_the_next_draw) {
  const decal_request_t request{20.0f, 40.0f, 0.0f, 0.0f, 60.0f, 0u, 0xFFFFFFFFu, 0u};
  h.write_data("/scripts/decals/shadow_test.esc", decal_script(2));
  EXPECT_EQ(world->spawn_decal(true, {0, 100, 0}, {0, -100, 0}, "/scripts/decals/shadow_test.esc",
                               request),
            nullptr);
  ASSERT_EQ(decal_pool_class_entries(2), 1);
  world->draw();  // no avatar: nothing drawn, but the kept decal starts its fade
  EXPECT_EQ(decal_pool_class_entries(2), 0);
  ASSERT_EQ(decal_pool_decal_count(), 1);
  // Not kept: the decal is answered and stays.
  c_item_t* track =
      world->spawn_decal(false, {0, 100, 0}, {0, -100, 0}, "/scripts/decals/one.esc", request);
  ASSERT_NE(track, nullptr);
  world->draw();
  EXPECT_EQ(decal_pool_class_entries(1), 1);
}

TEST_F(pool, scripts_without_a_decal_give_null_and_leave_no_name) {
  h.write_data("/scripts/decals/helper.esc", "block {\n  entity \"helpers.box_helper\" { }\n}\n");
  EXPECT_EQ(place("/scripts/decals/none.esc", 0), nullptr);
  EXPECT_EQ(place("/scripts/decals/helper.esc", 0), nullptr);
  EXPECT_EQ(place(nullptr, 0), nullptr);
  EXPECT_EQ(decal_pool_decal_count(), 0);
  EXPECT_TRUE(host::log_contains("/scripts/decals/helper.esc makes no decal"));
  EXPECT_TRUE(world->blocks().empty());
}

TEST_F(pool, a_moved_decal_keeps_its_pieces) {
  c_item_t* item = place("/scripts/decals/a3.esc", 0);
  ASSERT_TRUE(entity_relocate(item));
  place("/scripts/decals/a3.esc", 100);
  const decal_wrap_e* decal = decal_of(item);
  ASSERT_EQ(decal->piece_count(), 2);
  EXPECT_NEAR(decal->piece_at(0)->points[0].x, 0.0f, 10.0f);
  EXPECT_TRUE(decal_pool_fade(item));
}

}  // namespace
