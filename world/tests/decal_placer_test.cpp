// The decal placer at level 1009 and the model decals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/eproc.h"
#include "frame/frame.h"
#include "frame/world_proc.h"
#include "host/engine/host.h"
#include "host/qsm/qsm_host.h"
#include "host/testkit/testkit.h"
#include "world/decals/decal.h"
#include "world/decals/decal_pool.h"
#include "world/tests/decal_fixture.h"

namespace {

using decal_test::hit_on;
using decal_test::test_mesh_t;

// A world process over a floor, with a kept-mark decal script and placer scripts written by the
// tests.
struct placer : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.load());
    h.write_data(
        "/scripts/decals/mark.esc",
        "block {\n  entity \"decals.wrap\" { type_class = 4 x_scale = 20 y_scale = 20 }\n}\n");
    floor.add_floor(0, 0, 1000);
    // The assertions inside build() only return from build() itself; this wrapper is what ends the
    // set-up when the mesh is bad.
    ASSERT_NO_FATAL_FAILURE(floor.build());
  }
  // The order matters: the worlds go first because their decals hold references to the floor and
  // to the pool. Only after that can the pool count be expected to be zero.
  void TearDown() override {
    worlds.clear();
    floor.release();
    h.expect_no_unimplemented_calls();
    EXPECT_EQ(decal_pool_references(), 0);
  }

  // Files the one shared floor in a further world. The fixture owns the world; the returned
  // pointer stays good when the vector grows, because the vector holds pointers and not the worlds
  // themselves.
  world_proc_t* new_world() {
    worlds.push_back(std::make_unique<world_proc_t>());
    EXPECT_TRUE(phys_insert_geom(&worlds.back()->physics, floor.geo()));
    return worlds.back().get();
  }
  // Spawns and initialises a placer script in the world; answers the placer.
  decal_wrap_placer_e* spawn_placer(world_proc_t* world, const std::string& properties) {
    // A script of its own for each placer: the cache keeps a script's template by its name.
    const std::string path = "/scripts/test/placer" + std::to_string(placers++) + ".esc";
    h.write_data(path, "block {\n  entity \"decals.wrap.placer\" { " + properties + " }\n}\n");
    c_item_t* block = world->spawn_entity(path.c_str());
    EXPECT_NE(block, nullptr);
    // The placer casts its rays while the block is initialised, so the marks are already laid when
    // this function returns. The answer is null when the spawn or the initialisation fails, or
    // when the first entity is no placer.
    if (!block || !world->init_eblock(block)) return nullptr;
    return dynamic_cast<decal_wrap_placer_e*>(
        static_cast<entity_t*>(eblock_entity(block, 0)->object));
  }
  // The marks laid in the world (null when none).
  const decal_wrap_e* marks(world_proc_t* world) {
    // The first wrap decal found is enough: a decal script has one entity per world, so all
    // placers that use mark.esc in this world add their pieces to the same decal.
    for (c_item_t* item : world->entities())
      if (auto* d = dynamic_cast<decal_wrap_e*>(static_cast<entity_t*>(item->object))) return d;
    return nullptr;
  }
  // Joins the points of all pieces in the order they were laid. A null decal gives an empty list,
  // so callers must check for emptiness before they compare two lists.
  static std::vector<vec_t> points_of(const decal_wrap_e* decal) {
    std::vector<vec_t> out;
    for (int i = 0; decal && i < decal->piece_count(); ++i) {
      const decal_piece_t* piece = decal->piece_at(i);
      out.insert(out.end(), piece->points, piece->points + piece->point_count);
    }
    return out;
  }

  host::test_host h;
  test_mesh_t floor;
  std::vector<std::unique_ptr<world_proc_t>> worlds;
  int placers = 0;
};

// The direction is written as an end point. With the position (0, 300, 0) and the end (0, -300,
// 0), initialisation turns it into (0, -600, 0), which crosses the floor at y = 0.
const char* const rays =
    "position = 0 300 0 project_direction = 0 -300 0 decal_count = 3 "
    "decal_script = \"/scripts/decals/mark.esc\"";

TEST_F(placer, without_fluctuation_every_ray_takes_the_same_line) {
  world_proc_t* world = new_world();
  ASSERT_NE(spawn_placer(world, rays), nullptr);
  const decal_wrap_e* decal = marks(world);
  ASSERT_NE(decal, nullptr);
  ASSERT_EQ(decal->piece_count(), 3);
  for (int i = 0; i < 3; ++i) {
    const decal_piece_t* piece = decal->piece_at(i);
    // The placer lays its marks as kept pieces, which the pool's trim passes over.
    EXPECT_EQ(piece->keep, 1);
    ASSERT_EQ(piece->point_count, decal->piece_at(0)->point_count);
    for (uint32_t p = 0; p < piece->point_count; ++p)
      EXPECT_EQ(piece->points[p], decal->piece_at(0)->points[p]);
  }
  // The end point straight below became the direction; the pool was left again.
  const decal_wrap_placer_e* p =
      dynamic_cast<decal_wrap_placer_e*>(static_cast<entity_t*>(world->entities().front()->object));
  EXPECT_EQ(p->project_direction, (vec_t{0, -600, 0}));
  EXPECT_EQ(decal_pool_references(), 2);  // the world and its decal
}

// Each placer gets a world of its own. In a shared world the second placer's pieces would join the
// first one's decal, and there would be no two lists to compare.
TEST_F(placer, the_same_seed_lays_the_same_marks_in_two_processes) {
  const std::string spread = std::string(rays) + " fluctuation = 20 30 5 rand_seed = 77";
  world_proc_t* first = new_world();
  world_proc_t* second = new_world();
  ASSERT_NE(spawn_placer(first, spread), nullptr);
  ASSERT_NE(spawn_placer(second, spread), nullptr);
  const std::vector<vec_t> a = points_of(marks(first)), b = points_of(marks(second));
  // Two empty lists would compare equal and prove nothing, so the first must hold points.
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
  // The spread differs from the straight line.
  world_proc_t* straight = new_world();
  ASSERT_NE(spawn_placer(straight, rays), nullptr);
  EXPECT_NE(points_of(marks(straight)), a);
}

// Running the level again must not convert the end point again: subtracting the position's height
// of 300 a second time would turn y from -600 into -900.
TEST_F(placer, a_second_run_of_its_level_casts_the_same_rays) {
  world_proc_t* world = new_world();
  decal_wrap_placer_e* p = spawn_placer(world, std::string(rays) +
                                                   " position = 100 300 0 "
                                                   "project_direction = 100 -300 0");
  ASSERT_NE(p, nullptr);
  const vec_t direction = p->project_direction;
  EXPECT_EQ(direction, (vec_t{0, -600, 0}));
  ASSERT_EQ(p->init(decal_wrap_placer_e::init_level), 0);
  EXPECT_EQ(p->project_direction, direction);  // not taken from the position twice
  const decal_wrap_e* decal = marks(world);
  // Three rays for each of the two runs, all collected in the one decal. The last piece starts at
  // the same point as the first, so the second run repeated the line.
  ASSERT_EQ(decal->piece_count(), 6);
  EXPECT_EQ(decal->piece_at(5)->points[0], decal->piece_at(0)->points[0]);
}

// The first placer aims at x = 5000, beyond the floor's edge at 1000. The second would hit the
// floor but names no script, which is logged. Both placers still spawn and initialise.
TEST_F(placer, rays_that_hit_nothing_or_lack_a_script_lay_nothing) {
  world_proc_t* world = new_world();
  ASSERT_NE(spawn_placer(world,
                         "position = 5000 300 0 project_direction = 5000 -300 0 "
                         "decal_script = \"/scripts/decals/mark.esc\""),
            nullptr);
  ASSERT_NE(spawn_placer(world, "position = 0 300 0 project_direction = 0 -300 0"), nullptr);
  EXPECT_EQ(marks(world), nullptr);
  EXPECT_TRUE(host::log_contains("no decal_script"));
}

TEST(placer_editor, the_direction_starts_as_an_end_point_below_the_placer) {
  host::test_host h;
  decal_wrap_placer_e p;
  p.placement.position = {10, 20, 30};
  // Setting up another property must leave the direction at its default offset (0, -10, 0). For
  // the direction itself, here looked up in capitals, the position is added: (10, 20, 30) gives
  // the end point (10, 10, 30).
  p.edit_set_initial(evalue_find(p.get_evalue_root(), "fluctuation"));
  EXPECT_EQ(p.project_direction, (vec_t{0, -10, 0}));
  p.edit_set_initial(evalue_find(p.get_evalue_root(), "PROJECT_DIRECTION"));
  EXPECT_EQ(p.project_direction, (vec_t{10, 10, 30}));
  EXPECT_TRUE(level_list_has(p.get_init_list(), 1009));
  EXPECT_TRUE(level_list_has(p.get_init_list(), -10));
}

// --- model decals --------------------------------------------------------------------------------

struct qmd : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(h.load());  // the data tree with the models
    // The draw records are kept outside the fixture, so those of an earlier test have to be
    // cleared before draws are counted.
    host::qsm_draws_clear();
    floor.add_floor(0, 0, 500);
    ASSERT_NO_FATAL_FAILURE(floor.build());
  }
  void TearDown() override {
    // Each test destroys its decal before it ends, since a record still holding the floor or the
    // pool would make the reference check below fail.
    floor.release();
    EXPECT_EQ(decal_pool_references(), 0);
    h.expect_no_unimplemented_calls();
  }
  host::test_host h;
  test_mesh_t floor;
};

struct axes_case {
  const char* text;
  // The expected bits: 1 for x, 2 for y, 4 for z, in either letter case and any order. "xZ" gives
  // 1 + 4 = 5.
  uint8_t axes;
};

class qmd_axes : public qmd, public ::testing::WithParamInterface<axes_case> {};

TEST_P(qmd_axes, random_rotation_replaces_only_the_named_axes) {
  decal_qmd_e decal;
  // The text must be in place before init, which turns it into the axis bits that place() goes by.
  std::snprintf(decal.rand_rotation, sizeof decal.rand_rotation, "%s", GetParam().text);
  decal.model_rotation = {11.0f, 22.0f, 33.0f};
  ASSERT_EQ(decal.init(0), 0);
  EXPECT_EQ(decal.random_axes, GetParam().axes);
  ASSERT_TRUE(decal.place(hit_on(floor.geo(), {0, 0, 0}), nullptr, 0));
  const decal_qmd_record_t* record = decal.record_at(0);
  const float rotation[3] = {record->rotation.x, record->rotation.y, record->rotation.z};
  const float given[3] = {11.0f, 22.0f, 33.0f};
  for (int axis = 0; axis < 3; ++axis) {
    // A named axis gets an angle from 0 up to but not including 360, in place of the given one.
    // The others must keep the given value exactly.
    if (GetParam().axes & (1 << axis)) {
      EXPECT_NE(rotation[axis], given[axis]) << axis;
      EXPECT_GE(rotation[axis], 0.0f);
      EXPECT_LT(rotation[axis], 360.0f);
    } else {
      EXPECT_EQ(rotation[axis], given[axis]) << axis;
    }
  }
  decal.destroy(0);
}

INSTANTIATE_TEST_SUITE_P(texts, qmd_axes,
                         ::testing::Values(axes_case{"xZ", 0x5}, axes_case{"Y", 0x2},
                                           axes_case{"", 0x0}, axes_case{"zyx", 0x7}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(qmd, clip2plane_stands_on_the_polygon_whatever_the_ray) {
  decal_qmd_e decal;
  ASSERT_EQ(decal.init(0), 0);
  // Almost parallel to the floor, about three degrees below the horizontal, so that the ray and
  // the floor's normal give clearly different orientations.
  const vec_t grazing = vec_normalise({1.0f, -0.05f, 0.0f});
  ASSERT_TRUE(decal.place(hit_on(floor.geo(), {499, 0, 0}, grazing), nullptr, 0));
  // The flag takes effect at each placement, so switching it after init changes the second record
  // only. The first keeps the orientation of the reversed ray; the second uses (0, -1, 0), the
  // floor's normal reversed.
  decal.clip2plane = true;
  ASSERT_TRUE(decal.place(hit_on(floor.geo(), {499, 0, 0}, grazing), nullptr, 0));
  EXPECT_EQ(decal.record_at(0)->orientation, cartes_2_ypr(-grazing));
  EXPECT_EQ(decal.record_at(1)->orientation, cartes_2_ypr({0, -1, 0}));
  EXPECT_EQ(decal.record_at(1)->position, (vec_t{499, 0, 0}));
  // One reference from the fixture and one from each of the two records; destroy gives the
  // records' two back.
  EXPECT_EQ(floor.geo()->ref_count, 3);
  decal.destroy(0);
  EXPECT_EQ(floor.geo()->ref_count, 1);
}

TEST_F(qmd, records_draw_the_shared_model_and_drop_like_pieces) {
  decal_qmd_e decal;
  // init loads the model by this name, so the name has to be set first.
  std::snprintf(decal.model_name, sizeof decal.model_name, "/models/free_items/barrel.qsm");
  ASSERT_EQ(decal.init(0), 0);
  ASSERT_NE(decal.model, nullptr);
  ASSERT_TRUE(decal.place(hit_on(floor.geo(), {0, 0, 0}), nullptr, 1));
  ASSERT_TRUE(decal.place(hit_on(floor.geo(), {100, 0, 0}), nullptr, 0));
  decal.draw();
  int barrel_parts = 0;
  for (const host::qsm_draw_record& r : host::qsm_draws()) barrel_parts += r.part_name == "barrel";
  EXPECT_EQ(barrel_parts, 2);  // one instance, drawn at both records

  EXPECT_TRUE(decal.drop_pieces(1));  // the kept record moves to the end, the other goes
  ASSERT_EQ(decal.record_count(), 1);
  EXPECT_EQ(decal.record_at(0)->keep, 1);
  // Only the kept record is left, so nothing can be dropped and the answer is false. The fade
  // below, in contrast, removes kept records as well.
  EXPECT_FALSE(decal.drop_pieces(1));
  decal.fade_out();
  EXPECT_EQ(decal.record_count(), 0);
  EXPECT_EQ(decal.fade_time, decal_generic_e::fade_seconds);
  decal.destroy(0);
  EXPECT_EQ(decal.model, nullptr);
}

// A missing model is no failure: init and place still succeed and the record counts, while draw
// has nothing to show.
TEST_F(qmd, without_a_model_placements_are_recorded_but_nothing_is_drawn) {
  decal_qmd_e decal;
  ASSERT_EQ(decal.init(0), 0);
  EXPECT_TRUE(decal.place(hit_on(floor.geo(), {0, 0, 0}), nullptr, 0));
  decal.draw();
  EXPECT_TRUE(host::qsm_draws().empty());
  EXPECT_EQ(decal.record_count(), 1);
  decal.destroy(0);
}

}  // namespace
