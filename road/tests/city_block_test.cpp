// City-block buildings: rows along the outline, corner setbacks, weighted model choice from the
// seed, the wall shell in the physics, references and drawing.
#include <cmath>
#include <string>
#include <vector>

#include "engine/containers.h"
#include "engine/render.h"
#include "frame/world_proc.h"
#include "host/engine/gfx_render.h"
#include "host/qsm/qsm_host.h"
#include "physics/physics.h"
#include "road/segserver/seg_city.h"
#include "road/tests/segserver_fixture.h"

namespace {

// A segment server whose city tables are the test's own arrays (nothing loaded).
class city_blocks : public ::testing::Test {
 protected:
  void SetUp() override {
    host::log_clear();
    for (seg_city_model_t& m : models) m = {nullptr, 0};
    look = {};
    for (int m = 0; m < seg_city_look_models; ++m) {
      look.models[m] = -1;
      for (int& s : look.shaders[m]) s = -1;
    }
    server.city_models = models;
    server.city_model_count = 4;
    server.city_looks = &look;
    server.city_look_count = 1;
  }
  void TearDown() override {
    server.release_city_blocks();
    server.city_models = nullptr;
    server.city_looks = nullptr;
  }

  // Look of the given model depths (model m of the look is table model m) and weights.
  void set_look(const std::vector<int>& depths, const std::vector<float>& weights) {
    look.model_count = static_cast<int>(depths.size());
    for (size_t m = 0; m < depths.size(); ++m) {
      models[m].depth = depths[m];
      look.models[m] = static_cast<int>(m);
      look.weights[m] = weights[m];
    }
  }

  // The square block 0..side on x and z (corners of 90 degrees: no start setback, 2000 at the end).
  static map_city_block_t square(float side, int seed = 7) {
    map_city_block_t b;
    b.point_count = 4;
    b.outline[0] = {0.0f, 0.0f, 0.0f};
    b.outline[1] = {side, 0.0f, 0.0f};
    b.outline[2] = {side, 0.0f, side};
    b.outline[3] = {0.0f, 0.0f, side};
    b.seed = seed;
    b.look = 0;
    return b;
  }

  // The buildings of the first edge: the leading run that faces as the first building does.
  static std::vector<seg_city_building_t> first_edge(const seg_city_block_t& inst) {
    std::vector<seg_city_building_t> out;
    for (int i = 0; i < inst.building_count; ++i) {
      const quat_t& q = inst.buildings[i].rotation;
      const quat_t& q0 = inst.buildings[0].rotation;
      if (q.x != q0.x || q.y != q0.y || q.z != q0.z || q.w != q0.w) break;
      out.push_back(inst.buildings[i]);
    }
    return out;
  }

  host::test_host h;
  seg_city_model_t models[4]{};
  seg_city_look_t look{};
  seg_server_t server;
};

// One model of depth 1000 on edges whose available length is side - 2000.
struct row_case_t {
  float side;
  int per_edge;   // buildings kept on each edge
  float stretch;  // available length / final offset
};

class city_rows : public city_blocks, public ::testing::WithParamInterface<row_case_t> {};

TEST_P(city_rows, fill_each_edge_and_stretch_to_its_available_length) {
  const row_case_t& c = GetParam();
  set_look({1000, 1000}, {1.0f, 0.0f});
  map_city_block_t block = square(c.side);
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->building_count, 4 * c.per_edge);
  const std::vector<seg_city_building_t> row = first_edge(*inst);
  ASSERT_EQ(static_cast<int>(row.size()), c.per_edge);
  for (int i = 0; i < c.per_edge; ++i) {
    EXPECT_EQ(row[i].slot, 0);
    EXPECT_FLOAT_EQ(row[i].stretch, c.stretch) << i;
    EXPECT_NEAR(row[i].position.x, i * 1000.0f * c.stretch, 0.01f) << i;
  }
  // Along +x the buildings turn by the yaw of that direction (-90 degrees about up).
  const vec_t facing = normal_rotate(vec_t{0.0f, 0.0f, -1.0f}, row[0].rotation);
  EXPECT_NEAR(facing.x, 1.0f, 1e-5f);
  EXPECT_NEAR(facing.z, 0.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    city, city_rows,
    ::testing::Values(row_case_t{7000.0f, 5, 1.0f},               // ends exactly
                      row_case_t{7850.0f, 6, 5850.0f / 6000.0f},  // overshoot 150 kept
                      row_case_t{7100.0f, 5, 5100.0f / 5000.0f},  // overshoot 900 dropped
                      row_case_t{7000.0f + 5850.0f, 11, 10850.0f / 11000.0f},
                      row_case_t{1500.0f, 2, 1.0f}));  // short edge: 2000 available

TEST_F(city_blocks, an_overshoot_of_exactly_200_is_dropped) {
  set_look({1000, 1000}, {1.0f, 0.0f});
  map_city_block_t block = square(7800.0f);  // 5800 available: the sixth overshoots by 200
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  const std::vector<seg_city_building_t> row = first_edge(*inst);
  ASSERT_EQ(row.size(), 5u);
  EXPECT_FLOAT_EQ(row[0].stretch, 5800.0f / 5000.0f);
}

TEST_F(city_blocks, models_are_chosen_by_weight_from_the_seed) {
  set_look({1000, 1000, 1000}, {0.25f, 0.5f, 0.25f});
  map_city_block_t block = square(7000.0f, 12345);
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  ASSERT_EQ(inst->building_count, 20);
  randomizer_t random(12345u);
  std::vector<float> ring(64);
  for (float& r : ring) r = random.rand();
  for (int i = 0; i < inst->building_count; ++i) {
    const float r = ring[i % 64];
    const int expected = r < 0.25f ? 0 : r < 0.75f ? 1 : 2;
    EXPECT_EQ(inst->buildings[i].slot, expected) << i;
  }
}

TEST_F(city_blocks, weights_below_the_number_leave_slot_zero) {
  set_look({1000, 1000}, {0.0f, 0.0f});
  map_city_block_t block = square(7000.0f);
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  ASSERT_EQ(inst->building_count, 20);
  for (int i = 0; i < inst->building_count; ++i) EXPECT_EQ(inst->buildings[i].slot, 0);
}

TEST_F(city_blocks, a_building_too_wide_for_the_rest_becomes_the_narrowest) {
  set_look({3000, 500, 500}, {1.0f, 0.0f, 0.0f});
  map_city_block_t block = square(7000.0f);  // 5000: 3000, then 500 x 4
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  const std::vector<seg_city_building_t> row = first_edge(*inst);
  ASSERT_EQ(row.size(), 5u);
  EXPECT_EQ(row[0].slot, 0);
  for (size_t i = 1; i < row.size(); ++i) EXPECT_EQ(row[i].slot, 1) << i;  // first of the equals
  EXPECT_FLOAT_EQ(row[4].position.x, 4500.0f);
}

TEST_F(city_blocks, the_129th_building_is_never_placed) {
  set_look({100, 100}, {1.0f, 0.0f});
  map_city_block_t block = square(100000.0f);
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  EXPECT_EQ(inst->building_count, seg_city_max_buildings);
  EXPECT_EQ(first_edge(*inst).size(), static_cast<size_t>(seg_city_max_buildings));
  EXPECT_EQ(inst->edge_count, 4);  // every edge still gets its walls
  EXPECT_EQ(inst->vertex_count, 36);
}

TEST_F(city_blocks, the_same_seed_gives_the_same_buildings) {
  set_look({700, 1300, 2100}, {0.3f, 0.3f, 0.4f});
  map_city_block_t block = square(23456.0f, 99);
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  const std::vector<seg_city_building_t> before(inst->buildings,
                                                inst->buildings + inst->building_count);
  server.remove_city_block_instance(block);
  ASSERT_EQ(block.buildings, nullptr);
  inst = server.add_city_block_instance(0, block);
  ASSERT_EQ(static_cast<size_t>(inst->building_count), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(inst->buildings[i].slot, before[i].slot);
    EXPECT_EQ(inst->buildings[i].position.x, before[i].position.x);
    EXPECT_EQ(inst->buildings[i].position.z, before[i].position.z);
    EXPECT_EQ(inst->buildings[i].stretch, before[i].stretch);
  }
}

// Corner setbacks: an acute corner ahead of the edge starts the row later; an obtuse one ends it
// early by t + sqrt(t^2 + 2000^2).
TEST_F(city_blocks, corners_set_the_rows_back) {
  set_look({100, 100}, {1.0f, 0.0f});
  map_city_block_t block;
  block.point_count = 4;
  block.look = 0;
  // Edge 0 along +x; point 3 lies ahead of point 0 at 60 degrees; point 2 behind point 1 at 120.
  block.outline[0] = {0.0f, 0.0f, 0.0f};
  block.outline[1] = {20000.0f, 0.0f, 0.0f};
  block.outline[2] = {25000.0f, 0.0f, 5000.0f * std::sqrt(3.0f)};
  block.outline[3] = {5000.0f, 0.0f, 5000.0f * std::sqrt(3.0f)};
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  const float s1 = 2000.0f / std::sqrt(1.0f / 0.25f - 1.0f);
  const vec_t* c = inst->vertices + 4;  // corners of edge 0
  EXPECT_NEAR(c[0].x, s1, 0.01f);
  // The corner at point 1 is obtuse (c2 = -0.5, above -0.8): 2000 of the edge stays free.
  EXPECT_NEAR(c[1].x, 20000.0f - 2000.0f, 0.01f);
  EXPECT_NEAR(inst->buildings[0].position.x, s1, 0.01f);
  // Edge 1 turns back by 120 degrees at point 2: its end corner is acute.
  const vec_t b{0.5f, 0.0f, 0.5f * std::sqrt(3.0f)};
  const vec_t to_next{-1.0f, 0.0f, 0.0f};
  const float c2 = -vec_dot(b, to_next);  // 0.5
  const float t = 2000.0f / std::sqrt(1.0f / (c2 * c2) - 1.0f);
  const float avail = 10000.0f - (t + std::sqrt(t * t + 4000000.0f));
  const vec_t* d = inst->vertices + 12;
  const float run = std::sqrt(vec_len_sq(d[1] - d[0]));
  EXPECT_NEAR(run, avail, 0.05f);  // the obtuse corner at point 1 sets no start back
  // The walls are 2000 high and 2000 deep, on the left of the edge direction.
  EXPECT_NEAR(c[3].y, 2000.0f, 1e-3f);
  EXPECT_NEAR(c[4].z, 2000.0f, 1e-3f);
}

TEST_F(city_blocks, single_model_looks_and_empty_looks) {
  set_look({1000}, {1.0f});
  map_city_block_t four = square(8000.0f);
  seg_city_block_t* one = server.add_city_block_instance(0, four);
  ASSERT_EQ(one->building_count, 1);
  EXPECT_FLOAT_EQ(one->buildings[0].position.x, 4000.0f);
  EXPECT_FLOAT_EQ(one->buildings[0].position.z, 4000.0f);
  EXPECT_EQ(one->vertex_count, 0);  // no shell

  map_city_block_t five = square(8000.0f);
  five.point_count = 5;
  five.outline[4] = {-1000.0f, 0.0f, 4000.0f};
  seg_city_block_t* at_first = server.add_city_block_instance(1, five);
  EXPECT_FLOAT_EQ(at_first->buildings[0].position.x, 0.0f);
  EXPECT_FLOAT_EQ(at_first->buildings[0].position.z, 0.0f);

  look.model_count = 0;
  map_city_block_t bare = square(8000.0f);
  seg_city_block_t* none = server.add_city_block_instance(2, bare);
  EXPECT_EQ(none->building_count, 0);
  EXPECT_EQ(none->vertex_count, 4);  // the ground alone
  EXPECT_EQ(none->index_count, 6);
}

TEST_F(city_blocks, open_outlines_build_on_the_inner_edges) {
  set_look({1000, 1000}, {1.0f, 0.0f});
  map_city_block_t block;
  block.look = 0;
  block.point_count = 5;
  for (int i = 0; i < 5; ++i) block.outline[i] = {10000.0f * i, 0.0f, i % 2 ? 20000.0f : 0.0f};
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  EXPECT_EQ(inst->edge_count, 3);  // edges 1 to 3
  EXPECT_EQ(inst->vertex_count, 28);
  EXPECT_EQ(inst->index_count, 78);
  // The first edge's corner 0 is vertex 4 and starts at point 1.
  const vec_t d = inst->vertices[4] - block.outline[1];
  const vec_t b = block.outline[2] - block.outline[1];
  EXPECT_NEAR(d.x * b.z - d.z * b.x, 0.0f, 1.0f);  // on the edge line
  EXPECT_EQ(inst->indices[6], 5);
  EXPECT_EQ(inst->indices[7], 6);
  EXPECT_EQ(inst->indices[8], 4);
  for (int i = 0; i < inst->index_count; ++i) EXPECT_LT(inst->indices[i], inst->vertex_count);
}

// Bad outlines and tables: a clear log line, no building stacked in one place, nothing outside
// the arrays.
TEST_F(city_blocks, bad_blocks_are_refused_or_kept_short) {
  set_look({1000, 0}, {0.0f, 1.0f});  // slot 1 has no depth
  models[1].depth = 0;
  map_city_block_t flat = square(9000.0f);
  seg_city_block_t* inst = server.add_city_block_instance(0, flat);
  EXPECT_LT(inst->building_count, 8);
  EXPECT_TRUE(host::log_contains("has a building without depth"));

  set_look({1000, 1000}, {1.0f, 0.0f});
  map_city_block_t strange = square(9000.0f);
  strange.look = 3;
  inst = server.add_city_block_instance(1, strange);
  EXPECT_EQ(inst->building_count, 0);
  EXPECT_TRUE(host::log_contains("names city look 3 of 1"));

  map_city_block_t many = square(9000.0f);
  many.point_count = 40;
  inst = server.add_city_block_instance(2, many);
  EXPECT_EQ(inst->edge_count, map_block_points - 2);
  EXPECT_TRUE(host::log_contains("has 40 outline points"));

  map_city_block_t doubled = square(9000.0f);
  doubled.outline[1] = doubled.outline[0];  // edge 0 has no length
  inst = server.add_city_block_instance(3, doubled);
  for (int i = 0; i < inst->vertex_count; ++i) EXPECT_TRUE(std::isfinite(inst->vertices[i].x)) << i;
  for (int i = 0; i < inst->building_count; ++i)
    EXPECT_TRUE(std::isfinite(inst->buildings[i].position.x)) << i;

  map_city_block_t empty;
  inst = server.add_city_block_instance(4, empty);
  EXPECT_EQ(inst->building_count, 0);
  EXPECT_EQ(inst->vertex_count, 0);
}

TEST_F(city_blocks, references_share_one_instance_and_the_last_removes_it) {
  set_look({1000, 1000}, {1.0f, 0.0f});
  map_city_block_t a = square(7000.0f);
  map_city_block_t b = square(9000.0f);
  seg_city_block_t* first = server.add_city_block_instance(3, a);
  EXPECT_EQ(server.add_city_block_instance(3, a), first);
  EXPECT_EQ(first->refs, 2);
  EXPECT_EQ(a.buildings, first);
  seg_city_block_t* second = server.add_city_block_instance(5, b);
  EXPECT_EQ(server.city_block_instances, 2);

  server.renumber_city_blocks(4);
  EXPECT_EQ(first->block_index, 3);
  EXPECT_EQ(second->block_index, 4);

  server.remove_city_block_instance(a);
  EXPECT_EQ(a.buildings, first);
  server.remove_city_block_instance(a);
  EXPECT_EQ(a.buildings, nullptr);
  EXPECT_EQ(server.city_block_instances, 1);
  EXPECT_EQ(server.city_block_list, second);
  server.remove_city_block_instance(a);  // nothing held: nothing happens
  server.remove_city_block_instance(b);
  EXPECT_EQ(server.city_block_list, nullptr);
  EXPECT_EQ(server.city_block_instances, 0);
}

TEST_F(city_blocks, the_shell_goes_into_the_light_process_physics_and_out_again) {
  set_look({1000, 1000}, {1.0f, 0.0f});
  world_proc_t world;
  server.set_light_process(&world, nullptr);
  map_city_block_t block = square(7000.0f);
  seg_city_block_t* inst = server.add_city_block_instance(0, block);
  cd_geo_mesh_t* geo = inst->geometry;
  ASSERT_NE(geo, nullptr);
  ASSERT_EQ(geo->submesh_count(), 1);
  const cd_submesh_t& sub = geo->submesh(0);
  EXPECT_EQ(sub.vertex_count, 36);
  EXPECT_EQ(sub.index_count, 102);
  EXPECT_EQ(sub.copy, nullptr);
  ASSERT_EQ(sub.material_count, 34);  // every triangle has its material
  const uint8_t expected[10] = {3, 3, 5, 5, 5, 5, 5, 5, 4, 4};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sub.materials[i], expected[i]) << i;
  EXPECT_EQ(sub.materials[33], 4);
  EXPECT_TRUE(geo->built());
  EXPECT_FALSE(phys_insert_geom(&world.physics, geo));  // filed already
  // A ray from the street into the block meets the wall face on the outline's edge.
  const cd_hit_t* hit = phys_trace_ray(&world.physics, {2500.0f, 1000.0f, -1000.0f},
                                       {2500.0f, 1000.0f, 1000.0f}, nullptr, nullptr, 0, 0);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->geo, geo);
  EXPECT_NEAR(hit->point.z, 0.0f, 1.0f);
  // Above the 2000-high walls the way is open.
  EXPECT_EQ(phys_trace_ray(&world.physics, {2500.0f, 2500.0f, -1000.0f},
                           {2500.0f, 2500.0f, 1000.0f}, nullptr, nullptr, 0, 0),
            nullptr);

  ++geo->ref_count;  // keep it alive to see it leave the physics
  server.remove_city_block_instance(block);
  EXPECT_EQ(geo->ref_count, 1);
  EXPECT_TRUE(phys_insert_geom(&world.physics, geo));
  phys_remove_geom(&world.physics, geo);
  delete geo;
  server.clear_light_process();
}

TEST_F(city_blocks, unloading_frees_instances_still_held) {
  set_look({1000, 1000}, {1.0f, 0.0f});
  world_proc_t world;
  server.set_light_process(&world, nullptr);
  map_city_block_t a = square(7000.0f);
  map_city_block_t b = square(8000.0f);
  server.add_city_block_instance(0, a);
  cd_geo_mesh_t* geo = server.add_city_block_instance(1, b)->geometry;
  ASSERT_NE(geo, nullptr);
  ++geo->ref_count;
  server.clear_light_process();  // the controller forgets the process before unloading
  server.unload();
  EXPECT_EQ(server.city_block_list, nullptr);
  EXPECT_TRUE(host::log_contains("2 city blocks still hold buildings"));
  // The shell left the physics although the light process was already forgotten.
  EXPECT_EQ(geo->ref_count, 1);
  EXPECT_TRUE(phys_insert_geom(&world.physics, geo));
  phys_remove_geom(&world.physics, geo);
  delete geo;
}

using city_draw = seg_test::segserver;

// The data tree's look 0 ("downtown") has one building model (1200 deep) with day and night
// shaders; look 1 lines a block's edges with rows of buildings.
TEST_F(city_draw, ground_and_buildings_with_day_and_night_shaders) {
  world_proc_t world;
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  ASSERT_EQ(server.city_look_count, 2);
  ASSERT_EQ(server.city_looks[0].model_count, 1);
  server.set_light_process(&world, nullptr);
  map_city_block_t blocks[2];
  blocks[1].point_count = 4;
  blocks[1].outline[0] = {0.0f, 0.0f, 0.0f};
  blocks[1].outline[1] = {6000.0f, 0.0f, 0.0f};
  blocks[1].outline[2] = {6000.0f, 0.0f, 6000.0f};
  blocks[1].outline[3] = {0.0f, 0.0f, 6000.0f};
  blocks[1].background = 1;
  server.add_city_block_instance(1, blocks[1]);

  for (bool night : {false, true}) {
    host::render_records_clear();
    host::qsm_draws_clear();
    server.draw_city_blocks(blocks, night);
    ASSERT_EQ(host::render_records().size(), 1u);
    const host::render_record& ground = host::render_records()[0];
    EXPECT_EQ(ground.kind, host::draw_kind::cache);
    EXPECT_EQ(ground.format, 331u);
    EXPECT_EQ(ground.mode, 2u);
    EXPECT_EQ(ground.vertex_count, 4);
    EXPECT_EQ(ground.shader_name, "/shaders/terrain/sand.shd");
    EXPECT_EQ(ground.lights, world.get_lights());
    // The walls, then the roofs, each in its day or night shader.
    ASSERT_EQ(host::qsm_draws().size(), 2u);
    const host::qsm_draw_record& d = host::qsm_draws()[0];
    EXPECT_EQ(d.file, "/models/city/block.qsm");
    EXPECT_EQ(d.part, 0);
    EXPECT_EQ(d.shader, night ? "/shaders/city/wall_night.shd" : "/shaders/city/wall.shd");
    EXPECT_FLOAT_EQ(d.matrix.m[3][0], 3000.0f);  // the middle of a one-model block
    EXPECT_FLOAT_EQ(d.matrix.m[3][2], 3000.0f);
    EXPECT_EQ(host::qsm_draws()[1].part, 1);
    EXPECT_EQ(host::qsm_draws()[1].shader,
              night ? "/shaders/city/roof_night.shd" : "/shaders/city/roof.shd");
  }
  server.remove_city_block_instance(blocks[1]);
  host::render_records_clear();
  server.draw_city_blocks(blocks, false);
  EXPECT_TRUE(host::render_records().empty());
  server.clear_light_process();
}

}  // namespace
