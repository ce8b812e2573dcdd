#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/containers.h"
#include "engine/snd.h"
#include "host/engine/snd_host.h"
#include "road/tests/segserver_fixture.h"

namespace {

using seg_test::segserver;
using seg_test::segserver_bare;

const char* const empty_road_segs = "road_segs {\n  road_count = 0\n}\n";

// With every count 0 the block is its fixed part alone, and the missing files are reported while
// loading goes on.
TEST_F(segserver_bare, every_count_zero_gives_the_fixed_block) {
  h.write_data("/defs/seg_server/road_segs.def", empty_road_segs);
  seg_server_t server;
  const int total = server.load();
  ASSERT_TRUE(server.loaded());
  EXPECT_EQ(server.block_size(), seg_block_fixed_bytes);
  EXPECT_EQ(static_cast<size_t>(total), seg_block_fixed_bytes);
  EXPECT_TRUE(host::log_contains("segment server memory usage : 49 kB"));
  EXPECT_TRUE(logged_error("Cannot load definition file /defs/seg_server/signs.def"));
  EXPECT_TRUE(logged_error("Board window /ui/boardr.esc cannot be made; 0 of 80 made"));
  EXPECT_EQ(server.right_board_count, 0);
  // The spare slots exist even for empty lists.
  EXPECT_EQ(name_of(server.aux_shaders[-1]), seg_notfound_shader);
  EXPECT_EQ(server.aux_flags[-1], 1);
  EXPECT_EQ(name_of(server.terrain_shaders[-1]), seg_notfound_shader);
  int32_t* first = nullptr;
  int32_t* second = nullptr;
  EXPECT_EQ(server.get_terrain_scratch(&first, &second), 0);
  EXPECT_NE(first, second);
  // The block's areas do not overlap: the last arrow buffer's value area ends at the block's end.
  const char* end = static_cast<const char*>(server.block()) + server.block_size();
  EXPECT_EQ(reinterpret_cast<const char*>(server.arrows[3].values + 100), end);
}

TEST_F(segserver_bare, a_missing_or_objectless_road_segs_file_loads_nothing) {
  seg_server_t server;
  EXPECT_EQ(server.load(), 0);
  EXPECT_FALSE(server.loaded());
  EXPECT_TRUE(logged_error("Cannot load definition file /defs/seg_server/road_segs.def"));

  h.write_data("/defs/seg_server/road_segs.def", "roads {\n  road_count = 1\n}\n");
  host::log_clear();
  EXPECT_EQ(server.load(), 0);
  EXPECT_TRUE(logged_error("has no object road_segs"));
  server.unload();  // unloading what never loaded is harmless
}

// Counts that cannot be right are refused instead of sizing a block from them.
TEST_F(segserver_bare, negative_and_huge_counts_are_read_as_zero) {
  h.write_data("/defs/seg_server/road_segs.def",
               "road_segs {\n  road_count = -3\n  terrain_shader_count = 2000000000\n  "
               "profile_count = 1\n}\n");
  h.write_data("/defs/seg_server/signs.def",
               "signs {\n  sign_count = -1\n  sign_texts_count = 1\n}\n");
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  EXPECT_EQ(server.road_count, 0);
  EXPECT_EQ(server.terrain_shader_count, 0);
  EXPECT_EQ(server.sign_count, 0);
  EXPECT_EQ(server.sign_text_count, 1);
  EXPECT_TRUE(logged_error("road_segs.def: count -3 out of range"));
  EXPECT_TRUE(logged_error("sign_count = -1 out of range"));
  // An empty height list gives a flat profile.
  for (float height : server.profiles[0].heights) EXPECT_EQ(height, 0.0f);
}

// The rotation table is the same on every run: 64 turns about the up axis from the seeded draw.
TEST_F(segserver_bare, the_rotation_table_is_seeded) {
  h.write_data("/defs/seg_server/road_segs.def", empty_road_segs);
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  randomizer_t random(seg_rotation_seed);
  for (int i = 0; i < seg_rotation_count; ++i) {
    quat_t expected;
    quat_set_axis_angle(expected, {0.0f, 1.0f, 0.0f}, random.rand() * 720.0f);
    const quat_t& q = server.rotations[i];
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_FLOAT_EQ(q.y, expected.y) << i;
    EXPECT_FLOAT_EQ(q.w, expected.w) << i;
  }
  quat_t first = server.rotations[5];
  server.unload();
  ASSERT_GT(server.load(), 0);
  EXPECT_EQ(std::memcmp(&first, &server.rotations[5], sizeof first), 0);
}

// The scratch buffer grows in 64 KiB steps, shrinks back to 128 KiB, and clears the first two
// areas.
TEST_F(segserver_bare, scratch_areas_grow_shrink_and_clear) {
  seg_server_t server;
  void* p[4];
  server.reserve_scratch(10, 20, &p[0], &p[1], &p[2], &p[3]);
  char* base = static_cast<char*>(p[0]);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(static_cast<char*>(p[1]) - base, 120);
  EXPECT_EQ(static_cast<char*>(p[2]) - base, 360);
  EXPECT_EQ(static_cast<char*>(p[3]) - base, 480);
  std::memset(base, 0x5a, 720);
  server.reserve_scratch(10, 20, &p[0], &p[1], &p[2], &p[3]);
  base = static_cast<char*>(p[0]);
  for (int i = 0; i < 360; ++i) ASSERT_EQ(base[i], 0) << i;
  EXPECT_EQ(base[360], 0x5a);  // the other two areas are the caller's

  // 2 x (12 x 10000 + 12 x 10000) = 480000 bytes: eight steps of 65536.
  server.reserve_scratch(10000, 10000, &p[0], &p[1], &p[2], &p[3]);
  char* big = static_cast<char*>(p[0]);
  big[524288 - 1] = 1;  // inside the grown buffer (ASan checks the bound)
  EXPECT_EQ(static_cast<char*>(p[3]) - big, 240000 + 120000);
  server.reserve_scratch(1, 1, &p[0], &p[1], &p[2], &p[3]);
  static_cast<char*>(p[0])[131072 - 1] = 1;  // shrunk back to 128 KiB, still usable to its end
}

// Brush files: cells in brush order, truncated files reported and kept empty.
TEST_F(segserver_bare, brushes_take_their_cells_in_order) {
  h.write_data("/defs/seg_server/road_segs.def", empty_road_segs);
  h.write_data("/defs/seg_server/brushes.def",
               "brushes {\n  brush_count = 3\n  brush0 = a; /b/a.brs\n  brush1 = cut; /b/cut.brs\n"
               "  brush2 = c; /b/c.brs\n}\n");
  h.write_data("/b/a.brs", std::string("\x01\x02\x07\x08", 4));
  h.write_data("/b/cut.brs", std::string("\x03\x03\x01", 3));
  h.write_data("/b/c.brs", std::string("\x02\x01\xfe\x00", 4));
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  EXPECT_EQ(server.brush_cell_count, 4);
  EXPECT_TRUE(logged_error("Brush file /b/cut.brs is cut short"));
  EXPECT_EQ(server.brushes[0].height, 2);
  EXPECT_EQ(server.brushes[1].width, 0);
  EXPECT_STREQ(server.brushes[2].name, "c");
  EXPECT_EQ(server.brushes[2].cells, server.brushes[0].cells + 2);
  const int expected[] = {7, 8, 254, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(server.brush_cells[i], expected[i]) << i;
}

// Every brush's cells share one int32 count: brushes beyond 2^24 cells in all are left empty.
TEST_F(segserver_bare, brushes_beyond_the_cell_limit_are_left_empty) {
  h.write_data("/defs/seg_server/road_segs.def", empty_road_segs);
  std::string def = "brushes {\n  brush_count = 260\n";
  for (int i = 0; i < 260; ++i) def += "  brush" + std::to_string(i) + " = big; /b/big.brs\n";
  h.write_data("/defs/seg_server/brushes.def", def + "}\n");
  h.write_data("/b/big.brs", std::string("\xff\xff", 2) + std::string(255 * 255, '\x01'));
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  EXPECT_EQ(server.brush_cell_count, 258 * 255 * 255);
  EXPECT_TRUE(logged_error("Brush big: more than 16777216 brush cells in all; left empty"));
  EXPECT_EQ(server.brushes[257].cells[255 * 255 - 1], 1);
  EXPECT_EQ(server.brushes[258].width, 0);
  EXPECT_EQ(server.brushes[259].cells, nullptr);
}

// Terrain transitions go by the short names of the two terrains: names inside other names, two
// terrains of one name and a transition named in the reverse order.
TEST_F(segserver_bare, terrain_transitions_follow_the_names_of_both_terrains) {
  h.write_data("/defs/seg_server/road_segs.def",
               "road_segs {\n  terrain_shader_count = 4\n  ter_trans_count = 2\n"
               "  terrain_shader0 = /t/sand.shd\n  terrain_shader1 = /t/and.shd\n"
               "  terrain_shader2 = /u/sand.shd\n  terrain_shader3 = /t/rock.shd\n"
               "  ter_trans_prefix = /tt/\n  tt0 = rock; sand\n  tt1 = sand; and\n}\n");
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  // Family: 4 terrain shaders, no transition shaders, then rock_sand_1..14 and sand_and_1..14;
  // rock_sand_* hold "and" as well, and being first they answer every pair of sand and "and".
  const int rock_sand = 4;
  struct case_t {
    int a, b, step, shader;
  };
  const case_t cases[] = {
      {3, 0, 1, rock_sand},       // rock_sand_1 starts with rock
      {0, 3, 1, rock_sand + 13},  // from sand the step counts down: rock_sand_14
      {3, 2, 5, rock_sand + 4},   // the second sand has the same name
      {0, 2, 5, rock_sand + 9},   // sand to sand: rock_sand_10 (15 - 5) comes first
      {0, 1, 3, rock_sand + 11},  // rock_sand_12 holds "sand" and "and" and comes first
      {1, 0, 13, rock_sand + 1},  // rock_sand_2 holds both, not starting with "and": 15 - 13
      {2, 1, 2, rock_sand + 12},  // the second sand to "and": rock_sand_13 comes first
      {1, 0, 3, rock_sand + 11},  // "and" is inside rock_sand_12 too, which comes first
      {1, 3, 3, rock_sand + 11},  // rock_sand_12 holds "and" and "rock", not at its start
      {3, 1, 3, rock_sand + 2},   // rock_sand_3 starts with rock
      {0, 0, 3, 0},               // a terrain to itself has none
      {0, 3, 15, 3},
      {0, 3, 0, 0},
  };
  for (const case_t& c : cases)
    EXPECT_EQ(server.terrain_transition_shader(c.a, c.b, c.step), c.shader)
        << c.a << " " << c.b << " " << c.step;
}

// The most road and terrain shaders the file allows: their product no longer sizes a table (it
// would overflow an int and ask for 17 GB), and every pair still answers.
TEST_F(segserver_bare, the_most_road_and_terrain_shaders_load) {
  h.write_data("/defs/seg_server/road_segs.def",
               "road_segs {\n  road_shader_count = 65535\n  terrain_shader_count = 65535\n"
               "  road_shader65534 = /r/asphalt.shd\n  terrain_shader65533 = /t/grass.shd\n"
               "  trans_shader_count = 1\n  trans_shader0 = /tr/asphalt_grass.shd\n}\n");
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  EXPECT_LT(server.block_size(), size_t{16} << 20);
  EXPECT_EQ(server.road_terrain_shader(65534, 65533), 65535);  // the transition, after the terrains
  EXPECT_EQ(server.road_terrain_shader(65534, 65534), 65534);
  EXPECT_EQ(server.road_terrain_shader(0, 65533), 65533);
}

// Traders: '!' files are skipped, ids index the table, a broken file never replaces a real trader.
TEST_F(segserver_bare, traders_by_id_and_cities_by_listing) {
  h.write_data("/defs/seg_server/road_segs.def", empty_road_segs);
  h.write_data("/defs/traders/b_mill.def",
               "trader {\n  id = 1\n  label_shd = /shaders/mill.shd\n}\n");
  h.write_data("/defs/traders/a_farm.def", "trader {\n  id = 0\n}\n");
  h.write_data("/defs/traders/!template.def", "trader {\n  id = 0\n}\n");
  h.write_data("/defs/traders/c_broken.def", "trader {\n");
  h.write_data("/defs/traders/d_far.def", "trader {\n  id = 7\n}\n");
  h.write_data("/defs/cities/!old.def",
               "city {\n  real_pos = 100 5 -100\n  real_width = 1001\n  real_height = 20\n"
               "  start_pos = 1 2 3\n}\n");
  h.write_data("/defs/cities/broken.def", "nothing {\n}\n");
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  ASSERT_EQ(server.trader_count, 4);
  EXPECT_STREQ(server.traders[0].file, "a_farm.def");
  EXPECT_STREQ(server.traders[1].file, "b_mill.def");
  EXPECT_EQ(name_of(server.traders[1].label_shader), "/shaders/mill.shd");
  EXPECT_TRUE(logged_error("Trader d_far.def has id 7 outside 0..3"));
  EXPECT_STREQ(server.traders[2].file, "");

  ASSERT_EQ(server.city_count, 2);  // a '!' name is a city as well
  const seg_city_rect_t& city = server.cities[0];
  EXPECT_EQ(city.min_x, -400.0f);  // width 1001: integer halves of 500
  EXPECT_EQ(city.max_x, 600.0f);
  EXPECT_EQ(city.min_z, -110.0f);
  EXPECT_EQ(city.max_z, -90.0f);
  EXPECT_EQ(city.height, 5.0f);
  EXPECT_EQ(city.start_pos.z, 3.0f);
  EXPECT_EQ(server.cities[1].max_x, 0.0f);  // without its object: a zero rectangle
}

// City shader entries with one, two or three items; model looks with too many part shaders.
TEST_F(segserver_bare, city_shaders_and_looks) {
  h.write_data("/defs/seg_server/road_segs.def", empty_road_segs);
  h.write_data(
      "/defs/seg_server/cityblocks.def",
      "cityblocks {\n  model_count = 4\n  shader_count = 3\n  look_count = 1\n"
      "  shader0 = /s/a.shd\n  shader1 = /s/a.shd; /s/b.shd\n  shader2 = /s/a.shd; /s/b.shd; "
      "/s/c.shd\n"
      "  look0 = old town; 3; 5; 0.25; 6; 0.75; 7; 1\n"
      "  model_look5 = 3; 0; 1; 2; 3; 4; 5; 6; 7; 8\n  model_look6 = 1; 9\n  model_look7 = 4\n}\n");
  seg_server_t server;
  ASSERT_GT(server.load(), 0);
  EXPECT_EQ(name_of(server.city_shaders[1][0]), "/s/a.shd");
  EXPECT_EQ(name_of(server.city_shaders[1][1]), "/s/b.shd");
  EXPECT_EQ(name_of(server.city_shaders[1][2]), "/s/a.shd");
  const seg_city_look_t& look = server.city_looks[0];
  EXPECT_STREQ(look.name, "old town");
  EXPECT_EQ(look.model_count, 3);
  EXPECT_EQ(look.models[0], 3);
  EXPECT_EQ(look.shaders[0][7], 7);
  EXPECT_TRUE(logged_error("City building model has more than 8 parts !!!"));
  EXPECT_EQ(look.models[1], 1);
  EXPECT_EQ(look.shaders[1][0], 9);
  EXPECT_EQ(look.shaders[1][1], -1);
  EXPECT_FLOAT_EQ(look.weights[1], 0.75f);
  EXPECT_EQ(look.models[2], -1);  // only four building models exist
  EXPECT_TRUE(logged_error("City look old town names building model 4 of 4"));
}

TEST(segserver_prefab_look, slot_keys_and_looks) {
  struct slot_case {
    const char* key;
    int slot;
  };
  const slot_case cases[] = {{"terrain0", 0}, {"terrain3", 3},  {"cross1", 5},    {"road2", 10},
                             {"fork3", 15},   {"railing0", 16}, {"misc1", 21},    {"misc4", -1},
                             {"bogus0", -1},  {"", -1},         {"crossroad2", 6}};
  for (const slot_case& c : cases)
    EXPECT_EQ(seg_server_t::part_shader_slot(c.key), c.slot) << c.key;

  seg_prefab_look_t look;
  seg_server_t::parse_prefab_look(look, "yard|terrain1:4|misc3:7|other2:9|road0");
  EXPECT_STREQ(look.name, "yard");
  EXPECT_EQ(look.slots[1], 4);
  EXPECT_EQ(look.slots[23], 7);
  EXPECT_EQ(look.slots[8], 0);  // a key without a value reads as 0
  int set = 0;
  for (int32_t slot : look.slots) set += slot != -1;
  EXPECT_EQ(set, 3);
}

}  // namespace

namespace {

// Free items, signs, traffic lights and vegetation looks at the edges of their formats.
TEST_F(segserver_bare, free_items_signs_lights_and_looks_at_their_edges) {
  const std::string box =
      "qsm 1\npart body\nv 0 0 0 0 1 0 0 0\nv 1 0 0 0 1 0 1 0\nv 0 0 1 0 1 0 0 1\nt 0 1 2\n";
  h.write_data("/m/box.qsm", box);
  h.write_data("/m/flag.qsm", box + "bone noweather00 -1 1 2 3\n");
  h.write_data("/m/light.qsm",
               box + "bone red0 -1 0 9 0\nbone yellow0 -1 0 8 0\nbone red1 -1 0 5 0\n");
  h.write_data("/m/wave.qsa", "qsa 1 frames 4 fps 10\n");
  h.write_data("/s/x.ogg", "SNDSTUB 2");
  h.write_data(
      "/defs/seg_server/road_segs.def",
      "road_segs {\n  veg_model_count = 1\n  veg_look_count = 1\n  veg_model0 = /m/box.qsm\n"
      "  veg_look_name0 = wide\n  veg_look_data0 = 1; 2; 0.5; 0; 0; 0; 0; 0; 0\n}\n");
  h.write_data("/defs/seg_server/freeitems.def",
               "freeitems {\n  model_count = 4\n  model0 = still; /m/box.qsm; -; /s/x.ogg\n"
               "  model1 = waving; /m/box.qsm; /m/wave.qsa\n  model2 = flag; /m/flag.qsm\n"
               "  model3 = lost; /m/box.qsm; /m/none.qsa\n  shader_count = 4\n  look_count = 2\n"
               "  look0 = many; 0; 1; 2; 3; 4; 5\n  look1 = wrong; 2; 4\n}\n");
  h.write_data("/defs/seg_server/signs.def",
               "signs {\n  sign_model_count = 1\n  sign_model0 = 0; 7; /m/box.qsm\n}\n");
  h.write_data("/defs/seg_server/prefabs.def",
               "prefabs {\n  tr_lights_count = 1\n  tr_lights0 = half; /m/light.qsm\n}\n");
  seg_server_t server;
  ASSERT_GT(server.load(), 0);

  const seg_free_item_model_t* items = server.free_item_models;
  EXPECT_EQ(items[0].animated, 0);  // '-' in place of an animation: static
  EXPECT_EQ(items[1].animated, 1);
  EXPECT_EQ(items[3].animated, 0);
  EXPECT_TRUE(logged_error("Free item lost: animation /m/none.qsa not started"));
  EXPECT_EQ(items[0].coll.vertex_count, 0);  // no "zcoll" part
  EXPECT_EQ(items[2].noweather[0].x, 0.0f);  // one corner bone alone gives no box
  // A fourth item is a looped positional sound.
  ASSERT_NE(items[0].sound, nullptr);
  ASSERT_EQ(host::snd_sounds().size(), 1u);
  EXPECT_EQ(host::snd_sounds()[0].path, "/s/x.ogg");
  EXPECT_EQ(host::snd_sounds()[0].flags, snd_flag_positional | snd_flag_looped);
  EXPECT_EQ(items[1].sound, nullptr);
  EXPECT_EQ(server.free_item_looks[0].shader_count, 4);
  EXPECT_EQ(server.free_item_looks[0].shaders[3], 3);
  EXPECT_TRUE(logged_error("Free item look many names 6 shaders; 4 kept"));
  EXPECT_EQ(server.free_item_looks[1].shaders[0], 2);
  EXPECT_EQ(server.free_item_looks[1].shaders[1], -1);
  EXPECT_TRUE(logged_error("Free item look wrong names shader 4 of 4"));

  const seg_sign_model_t& sign = server.sign_models[0];
  EXPECT_EQ(sign.loose_box, 1);  // any value but 0
  EXPECT_EQ(sign.board_count, 0);
  EXPECT_EQ(sign.arrow_part[0], -1);

  const seg_traffic_light_t& light = server.traffic_lights[0];
  EXPECT_EQ(light.triple_count, 2);  // the walk stops at the first missing red bone
  EXPECT_EQ(light.lamps[1][0].y, 5.0f);
  EXPECT_TRUE(logged_error("Traffic light half: red0 lacks its yellow or green partner"));

  EXPECT_EQ(server.veg_looks[0].models[3], 0);
  EXPECT_TRUE(logged_error("Vegetation look wide names more than 4 models"));
  server.unload();
}

}  // namespace
