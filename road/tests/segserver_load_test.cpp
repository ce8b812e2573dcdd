/*
 * Loads a segment server from the fixture's data tree, checks the tables it fills, and checks what
 * is left once it unloads. Both tests start from the host the fixture has loaded, with its log
 * cleared, and each drives its own local server through load and unload. The first compares the
 * tables with fixed values that mirror the data tree's definitions, so a change to that tree must
 * be matched here. The second installs a light process after loading, draws one model from each of
 * several families and reads the recorded draws, then compares instance and cache counts with
 * those taken before the load.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/containers.h"
#include "engine/render.h"
#include "frame/frame.h"
#include "host/engine/cache.h"
#include "host/qsm/qsm_host.h"
#include "road/tests/segserver_fixture.h"

namespace {

using seg_test::segserver;

// The whole data tree: every family gets its entries, the block has the planned size, the total
// counts block and mesh copies, and unloading returns the server to empty.
TEST_F(segserver, loads_the_data_tree_into_one_block) {
  seg_server_t server;
  const int total = server.load();
  // An assertion rather than an expectation, because the checks below index straight into the
  // server's tables.
  ASSERT_TRUE(server.loaded());
  // The fixture clears the log after loading the module, so an error line found here was written
  // since then.
  for (const host::log_line& line : host::log_lines())
    EXPECT_NE(line.level, host::channel::error) << line.text;
  EXPECT_GT(static_cast<size_t>(total), server.block_size());
  EXPECT_TRUE(host::log_contains("Loading segment server data ...."));
  EXPECT_TRUE(
      host::log_contains("segment server memory usage : " + std::to_string(total / 1024) + " kB"));

  EXPECT_EQ(server.road_count, 2);  // one lane each way, and two
  EXPECT_EQ(server.city_road_count, 1);
  // Two plain terrains (indices 0 and 1), one road to terrain transition (2) and fourteen steps
  // between the two terrains (3 to 16). The shader and transition checks further down rely on this
  // layout.
  EXPECT_EQ(server.terrain_family_count, 2 + 1 + 14);
  EXPECT_EQ(server.ter_trans_shader_count, 14);
  EXPECT_EQ(server.road_prop_count, 13);
  EXPECT_EQ(server.brush_cell_count, 4);
  EXPECT_EQ(server.trader_count, 7);
  EXPECT_EQ(server.city_count, 6);

  // Roads: the four entry values and the model's copied parts.
  const seg_road_def_t& road = server.roads[0];
  EXPECT_STREQ(road.path, "/models/roads/road_2l.qsm");
  EXPECT_EQ(road.forward_lanes, 1);
  // Lanes count from 1 and the centre is lane_width * lane + lane_base, so lane 1 lies at 350 -
  // 175 = 175.
  EXPECT_EQ(road.lane_base, -175) << "lane 1 runs 175 cm right of the centre line";
  EXPECT_EQ(road.lane_width, 350);
  EXPECT_EQ(road.render_part_count, 2);
  EXPECT_NE(road.mesh, nullptr);
  EXPECT_FLOAT_EQ(road.length, 1000.0f);
  const seg_road_def_t& wide = server.roads[1];
  EXPECT_STREQ(wide.path, "/models/roads/road_4l.qsm");
  EXPECT_EQ(wide.forward_lanes, 2);
  EXPECT_EQ(wide.backward_lanes, 2);
  // The same base of -175 serves the wider road: 2 * 350 - 175 = 525.
  EXPECT_EQ(wide.lane_base + wide.lane_width * 2, 525) << "lane 2 on the surface";
  EXPECT_EQ(server.city_roads[0].render_part_count, 2);
  EXPECT_NE(server.city_roads[0].render[1].normals, nullptr);

  // Every lane of every road kind lies on its carriageway (render part 0): a car at the lane's
  // lateral offset, drifted by its own offset (up to 70 cm) either way, keeps the wheels of the
  // widest AI car (a 2 m track) on the surface.
  const auto lanes_on_surface = [](const seg_road_def_t& def) {
    const seg_mesh_part_t& surface = def.render[0];
    // A failed assertion returns from the lambda only, so the loops below still go on to the next
    // road.
    ASSERT_GT(surface.vertex_count, 0) << def.path;
    // Both extremes start at the centre line, so a surface lying wholly on one side of it gives a
    // half width of 0 and fails the lane checks.
    float left = 0.0f, right = 0.0f;
    for (int32_t v = 0; v < surface.vertex_count; ++v) {
      left = std::min(left, surface.positions[v].x);
      right = std::max(right, surface.positions[v].x);
    }
    // The narrower side counts, since the same lane offsets are used for both directions of
    // travel.
    const float half = std::min(-left, right);
    // The direction with more lanes reaches furthest out, so checking its lanes covers the other
    // direction too.
    const int32_t lanes = std::max(def.forward_lanes, def.backward_lanes);
    ASSERT_GT(lanes, 0) << def.path;
    for (int32_t lane = 1; lane <= lanes; ++lane) {
      const float centre = static_cast<float>(def.lane_width * lane + def.lane_base);
      // The margin is 70 of drift plus 100 for half the track. With a centre at 175 the wheels
      // span 5 to 345, which clears the centre line and fits a half width of 350 with 5 to spare.
      EXPECT_GE(centre - 70.0f - 100.0f, 0.0f) << def.path << " lane " << lane << " keeps right";
      EXPECT_LE(centre + 70.0f + 100.0f, half)
          << def.path << " lane " << lane << " of half width " << half;
    }
  };
  for (int32_t i = 0; i < server.road_count; ++i) lanes_on_surface(server.roads[i]);
  for (int32_t i = 0; i < server.city_road_count; ++i) lanes_on_surface(server.city_roads[i]);

  // Shader lists: the spare slot in front and the entries in file order.
  EXPECT_EQ(name_of(server.road_shaders[-1]), seg_notfound_shader);
  EXPECT_EQ(name_of(server.road_shaders[0]), "/shaders/roads/asphalt.shd");
  // Acquiring turns the item into its shader and takes a reference, which is released through the
  // item, not the shader pointer. A null result took the other branch and has nothing to release.
  if (auto* shader = static_cast<r_shader_t*>(citem_acquire(server.road_shaders[0]))) {
    EXPECT_EQ(shader->precached, 1);  // taken for drawing as it was read
    EXPECT_EQ(shader->fallback, 0);
    citem_release(server.road_shaders[0]);
  } else {
    ADD_FAILURE() << "road shader does not load";
  }
  EXPECT_EQ(name_of(server.sidewalk_shaders[-1]), seg_notfound_shader);
  EXPECT_EQ(name_of(server.terrain_shaders[-1]), seg_notfound_shader);
  EXPECT_EQ(name_of(server.terrain_shaders[2]), "/shaders/terrain/asphalt_grass.shd");
  EXPECT_EQ(name_of(server.terrain_shaders[3]), "/shaders/terrain/tt/grass_sand_1.shd");
  EXPECT_EQ(name_of(server.terrain_shaders[16]), "/shaders/terrain/tt/grass_sand_14.shd");
  EXPECT_EQ(name_of(server.railing_shaders[-1]), seg_notfound_shader);
  // The flag arrays carry the same spare slot as the shader lists, so index -1 can be read in
  // both; its flag is 1.
  EXPECT_EQ(server.railing_flags[-1], 1);
  EXPECT_EQ(server.aux_flags[-1], 1);
  EXPECT_EQ(server.prefab_flags[-1], 1);
  EXPECT_EQ(server.aux_flags[0], 1);
  EXPECT_EQ(name_of(server.prefab_shaders[-1]), seg_notfound_shader);

  // Profiles: three heights given, the rest repeat the third.
  EXPECT_STREQ(server.profiles[0].name, "gentle");
  EXPECT_FLOAT_EQ(server.profiles[0].heights[1], 10.0f);
  // Starts at index 2, the third and last height given, and runs through the slots filled by
  // repeating it.
  for (int i = 2; i < seg_profile_heights; ++i)
    EXPECT_FLOAT_EQ(server.profiles[0].heights[i], 20.0f) << i;

  // Transition tables.
  EXPECT_EQ(server.road_terrain_shader(0, 0), 2 + 0);  // asphalt_grass joins asphalt to grass
  EXPECT_EQ(server.road_terrain_shader(0, 1), 1);      // none for sand: the terrain shader itself
  // The end steps are no blends: step 0 gives the first terrain's own shader and step 15 the
  // second's.
  EXPECT_EQ(server.terrain_transition_shader(0, 1, 0), 0);
  EXPECT_EQ(server.terrain_transition_shader(0, 1, 15), 1);
  // Swapping the terrains mirrors the step. Step 5 from grass to sand gives 3 + 4 = 7,
  // grass_sand_5, while from sand to grass it gives 3 + 9 = 12, grass_sand_10.
  for (int s = 1; s <= 13; ++s) {
    EXPECT_EQ(server.terrain_transition_shader(0, 1, s), 3 + (s - 1))
        << s;  // grass first: grass_sand_s
    EXPECT_EQ(server.terrain_transition_shader(1, 0, s), 3 + (14 - s))
        << s;  // reversed: grass_sand_(15-s)
  }
  EXPECT_EQ(server.terrain_transition_shader(0, 1, 14), 16);  // step 14 shares the next pair's cell
  EXPECT_EQ(server.terrain_transition_shader(1, 0, 14), 3);
  // A terrain meeting itself needs no blend, so the step is ignored and its own shader comes back.
  EXPECT_EQ(server.terrain_transition_shader(0, 0, 5), 0);

  // Vegetation.
  ASSERT_NE(server.veg_models[0], nullptr);
  EXPECT_STREQ(server.veg_looks[0].name, "roadside trees");
  EXPECT_EQ(server.veg_looks[0].first, 1);
  EXPECT_EQ(server.veg_looks[0].second, 4);
  EXPECT_FLOAT_EQ(server.veg_looks[0].real, 1500.0f);
  EXPECT_EQ(server.veg_looks[0].models[0], 0);
  EXPECT_EQ(server.veg_looks[0].models[1], 0);

  // Road properties, children in order.
  EXPECT_STREQ(server.road_props[0].name, "highway");
  EXPECT_FLOAT_EQ(server.road_props[0].traffic, 0.8f);
  // Order matters beyond this test: road names are referred to by index, and the sign board tests
  // expect "highway" at 0 and "local" at 1.
  EXPECT_STREQ(server.road_props[1].name, "local");
  EXPECT_STREQ(server.road_props[2].name, "I25");
  EXPECT_STREQ(server.road_props[3].name, "51");

  // City blocks.
  EXPECT_EQ(server.city_models[0].depth, 1840);  // the block's roofs, along z
  // The first index picks the day (0) or night (1) variant, the second the shader entry; both
  // variants must keep the same entry order.
  EXPECT_EQ(name_of(server.city_shaders[0][0]), "/shaders/city/wall.shd");
  EXPECT_EQ(name_of(server.city_shaders[1][0]), "/shaders/city/wall_night.shd");
  EXPECT_EQ(name_of(server.city_shaders[0][1]), "/shaders/city/roof.shd");
  EXPECT_EQ(name_of(server.city_shaders[1][1]), "/shaders/city/roof_night.shd");
  EXPECT_STREQ(server.city_looks[0].name, "downtown");
  EXPECT_EQ(server.city_looks[0].model_count, 1);
  EXPECT_EQ(server.city_looks[0].models[0], 0);
  // These are entry indices into the city shader lists: 0 is the wall, 1 the roof, and -1 marks a
  // slot without a shader.
  EXPECT_EQ(server.city_looks[0].shaders[0][0], 0);
  EXPECT_EQ(server.city_looks[0].shaders[0][1], 1);
  EXPECT_EQ(server.city_looks[0].shaders[0][2], -1);
  EXPECT_FLOAT_EQ(server.city_looks[0].weights[0], 1.0f);
  const seg_city_lamp_t& lamp = server.city_lamps[0];
  EXPECT_EQ(lamp.light_count, 1);
  EXPECT_FLOAT_EQ(lamp.lights[0].y, 580.0f);
  // Six faces with four vertices of their own make 24, and two triangles per face make 6 * 2 * 3 =
  // 36 indices.
  EXPECT_EQ(lamp.coll.vertex_count, 24);  // a box
  EXPECT_EQ(lamp.coll.index_count, 36);
  EXPECT_EQ(name_of(lamp.flare), "/shaders/effects/flare.shd");

  // Free items.
  const seg_free_item_model_t& barrel = server.free_item_models[0];
  EXPECT_STREQ(barrel.name, "barrel");
  EXPECT_EQ(barrel.coll.vertex_count, 4);
  EXPECT_EQ(barrel.sound, nullptr);
  EXPECT_FLOAT_EQ(barrel.noweather[0].x, -50.0f);
  EXPECT_FLOAT_EQ(barrel.noweather[1].y, 100.0f);
  EXPECT_EQ(server.free_item_looks[0].shader_count, 1);
  EXPECT_EQ(server.free_item_looks[0].shaders[0], 0);
  EXPECT_EQ(name_of(server.free_item_shaders[1][0]), "/shaders/free_items/barrel_night.shd");

  // Railings and aux models.
  EXPECT_STREQ(server.railings[0].path, "/models/railings/rail.qsm");
  EXPECT_EQ(server.railings[0].models[2].render.vertex_count, 4);
  // Not the mesh's extent along z: the template test's 400 long rail also has a repeat length of
  // 1.
  EXPECT_FLOAT_EQ(server.railings[0].repeat_length, 1.0f);
  EXPECT_EQ(server.aux_models[0].part.vertex_count, 4);

  // Prefabs: paths, look slots, traffic light with its lamp triple, the state shaders.
  EXPECT_STREQ(server.forks[0].path, "/prefabs/fork.pfb");
  EXPECT_STREQ(server.crosses[0].path, "/prefabs/cross.pfb");
  EXPECT_STREQ(server.prefab_looks[0].name, "plain");
  EXPECT_EQ(server.prefab_looks[0].slots[16], 0);
  EXPECT_EQ(server.prefab_looks[0].slots[17], -1);
  const seg_traffic_light_t& light = server.traffic_lights[0];
  EXPECT_STREQ(light.name, "standard");
  EXPECT_EQ(light.triple_count, 1);
  // The first index is the triple, the second the lamp within it; lamp 0 hangs highest.
  EXPECT_FLOAT_EQ(light.lamps[0][0].y, 500.0f);
  EXPECT_FLOAT_EQ(light.lamps[0][2].y, 440.0f);
  EXPECT_EQ(name_of(server.light_states[1]), "/shaders/prefabs/light_yellow.shd");

  // Signs.
  const seg_sign_model_t& board = server.sign_models[0];
  EXPECT_EQ(board.board_count, 1);
  EXPECT_EQ(board.loose_box, 1);
  // Part numbers are indexed by board. This model has a single board, so slot 1 holds -1 here and
  // a zero box size below.
  EXPECT_EQ(board.arrow_part[0], 1);
  EXPECT_EQ(board.road_part[0], 2);
  EXPECT_EQ(board.arrow_part[1], -1);
  EXPECT_FLOAT_EQ(board.board_pos[0].y, 200.0f);
  EXPECT_FLOAT_EQ(board.box_size[0].x, 200.0f);
  EXPECT_FLOAT_EQ(board.box_centre[0].y, 150.0f);
  EXPECT_FLOAT_EQ(board.box_size[1].x, 0.0f);
  EXPECT_STREQ(server.signs[0].name, "exit");
  EXPECT_EQ(name_of(server.signs[0].shaders[0]), "/shaders/signs/sign_blue.shd");
  EXPECT_EQ(name_of(server.signs[0].shaders[1]), "/shaders/signs/sign_white.shd");
  // Unused slots here are null, not -1, because a sign holds the shader items themselves rather
  // than indices.
  EXPECT_EQ(server.signs[0].shaders[2], nullptr);
  EXPECT_STREQ(server.sign_texts[0].text, "Tavenor");

  // Skies, brushes, traders, cities, misc.
  EXPECT_EQ(name_of(server.sky_shaders[0]), "/shaders/skies/day.shd");
  EXPECT_STREQ(server.brushes[0].name, "square");
  EXPECT_EQ(server.brushes[0].width, 2);
  ASSERT_NE(server.brushes[0].cells, nullptr);
  // Index 3 is the last of the four cells counted above, so this also shows that the cells were
  // read to the end.
  EXPECT_EQ(server.brushes[0].cells[3], 255);
  EXPECT_EQ(server.brushes[0].cells[2], 128);
  EXPECT_STREQ(server.traders[0].file, "sawmill.def");
  EXPECT_STREQ(server.traders[1].file, "quarry.def");
  EXPECT_FLOAT_EQ(server.cities[0].min_x, -500.0f);
  EXPECT_FLOAT_EQ(server.cities[0].max_x, 500.0f);
  EXPECT_FLOAT_EQ(server.cities[0].max_z, 2000.0f);
  EXPECT_FLOAT_EQ(server.cities[0].height, 50.0f);
  EXPECT_FLOAT_EQ(server.cities[0].start_rot, 0.0f);
  EXPECT_FLOAT_EQ(server.cities[2].start_rot, 270.0f);
  EXPECT_EQ(name_of(server.misc_arrows[2]), "/shaders/signs/misc_ahead.shd");
  EXPECT_NE(server.hq_models[2], nullptr);
  EXPECT_EQ(server.right_board_count, seg_right_boards);
  EXPECT_EQ(server.left_board_count, seg_left_boards);

  // Arrow buffers.
  EXPECT_EQ(server.arrows[0].packet.format, 393u);
  EXPECT_EQ(name_of(server.arrows[3].packet.shader), "/shaders/signs/arrow_r.shd");
  EXPECT_EQ(*server.arrows[0].packet.colours, 0xFFFFFFFFu);
  // The packet points into the arrow's own buffer instead of holding a copy, so vertices written
  // there are what it draws.
  EXPECT_EQ(server.arrows[1].packet.positions, server.arrows[1].vertices);
  EXPECT_EQ(server.arrows[1].packet.indices, nullptr);
  // Texture coordinates share the allocation with the vertices and start 7200 bytes in, which is
  // room for 600 positions of three floats.
  EXPECT_EQ(reinterpret_cast<const char*>(server.arrows[1].uvs),
            reinterpret_cast<const char*>(server.arrows[1].vertices) + 7200);

  server.unload();
  EXPECT_FALSE(server.loaded());
  // Counts must fall to zero along with the pointers, or a loop bounded by road_count would walk a
  // null table.
  EXPECT_EQ(server.road_count, 0);
  EXPECT_EQ(server.roads, nullptr);
  EXPECT_EQ(server.right_board_count, 0);
  h.expect_no_unimplemented_calls();
}

}  // namespace

namespace {

// Returns the user pointer as the lights, so a recorded draw shows exactly which pointer was
// registered with the callback.
void* answer_lights(void* user, qsm_t*) { return user; }

// Every lit model draws with the light process; part shaders come from the definitions; unloading
// frees every model instance the server took.
TEST_F(segserver, lit_models_and_nothing_left_after_unload) {
  const int before = host::qsm_live_instances();
  // Collecting and sweeping before the count drops entries nobody refers to any more, so leftovers
  // of the fixture's own load do not distort the comparison at the end.
  host::cache_collect();
  host::cache_sweep();
  const int items_before = host::cache_item_count();
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  // Only the address matters, as a marker to recognise in the draw records; the value is not read.
  int process = 0;
  // Set after the load on purpose: models that are already loaded must pick the process up too.
  server.set_light_process(&process, answer_lights);
  EXPECT_EQ(server.light_process(), &process);
  // Empties the record list so that it holds only the draws made below, which the check of the
  // first record depends on.
  host::qsm_draws_clear();
  // The vegetation model has to stay first, because the first draw record is later expected to
  // carry the tree shader.
  qsm_t* lit[] = {server.veg_models[0],
                  server.sign_models[0].model,
                  server.city_models[0].model,
                  server.free_item_models[0].model,
                  server.traffic_lights[0].model,
                  server.city_lamps[0].model,
                  server.hq_models[0]};
  for (qsm_t* model : lit) {
    ASSERT_NE(model, nullptr);
    eng::qsm_draw(model, 1, 0xFFFFFFFFu);
  }
  // With no records the loop below would check nothing and still pass.
  ASSERT_FALSE(host::qsm_draws().empty());
  for (const host::qsm_draw_record& draw : host::qsm_draws()) {
    EXPECT_EQ(draw.lights, &process) << draw.file;
    EXPECT_TRUE(draw.is_static) << draw.file;
  }
  EXPECT_EQ(host::qsm_draws()[0].shader, "/shaders/vegetation/tree.shd");
  server.clear_light_process();
  EXPECT_EQ(server.light_process(), nullptr);
  // Unloading has to be explicit, since the server is still in scope while the counts are
  // compared.
  server.unload();
  EXPECT_EQ(host::qsm_live_instances(), before);
  // The same two steps as before the load, so both counts are taken in the same state and a
  // surplus means a reference was kept.
  host::cache_collect();
  host::cache_sweep();
  EXPECT_EQ(host::cache_item_count(),
            items_before);  // every shader, file and window reference given back
  h.expect_no_unimplemented_calls();
}

}  // namespace
