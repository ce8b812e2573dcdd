#include <cstring>
#include <string>

#include "road/tests/segserver_fixture.h"

namespace {

using seg_test::segserver;
using seg_test::segserver_bare;

// One quad part: four vertices "x y z u v" with the given normal, two triangles.
std::string quad(const char* name, const char* const (&v)[4], const char* normal = "0 1 0") {
  std::string s = std::string("part ") + name + "\n";
  for (const char* vertex : v) {
    std::string words(vertex);
    const size_t split = words.find('|');
    s += "v " + words.substr(0, split) + " " + normal + " " + words.substr(split + 1) + "\n";
  }
  return s + "t 0 1 2\nt 2 1 3\n";
}

// A single-part road: rounding to whole units, fraction snapping, seams, and the collision part
// taken from the same model part.
TEST_F(segserver_bare, a_single_part_road_rounds_snaps_and_pairs_its_seams) {
  const char* const v[4] = {"12.5 0 0|0 0", "-12.5 0 0.6|1 0", "12.5 0 1999|0 1",
                            "-12.5 0 2000|1 1"};
  h.write_data("/m/one.qsm", "qsm 1\n" + quad("surface", v));
  seg_server_t server;
  seg_road_def_t road{};
  const int bytes = server.load_road_model(road, "/m/one.qsm; 2; 1; 100; 350");
  // Render: positions 48, fractions 16, uvs 32, seams 16, indices 16; collision: positions 48,
  // fractions 16, seams 16, indices 16, one value per triangle 8 (each array on 8 bytes).
  EXPECT_EQ(bytes, 128 + 104);
  ASSERT_NE(road.mesh, nullptr);
  EXPECT_EQ(road.forward_lanes, 2);
  EXPECT_EQ(road.backward_lanes, 1);
  EXPECT_EQ(road.render_part_count, 1);
  const seg_mesh_part_t& part = road.render[0];
  EXPECT_EQ(part.positions[0].x, 13.0f);   // floor(12.5 + 0.5)
  EXPECT_EQ(part.positions[1].x, -12.0f);  // floor(-12.5 + 0.5)
  EXPECT_EQ(part.positions[1].z, 1.0f);
  EXPECT_EQ(road.length, 2000.0f);
  const float fractions[] = {0.0f, 0.0f, 1.0f, 1.0f};  // 0.0005 and 0.9995 snap
  const int seams[] = {2, 3, 0,
                       1};  // start vertices name their end partner, end vertices the counter
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(part.fractions[i], fractions[i]) << i;
    EXPECT_EQ(part.seams[i], seams[i]) << i;
  }
  EXPECT_EQ(part.unique_count, 2);
  EXPECT_EQ(part.normals, nullptr);  // roads keep no normals
  EXPECT_EQ(road.coll.vertex_count, 4);
  EXPECT_EQ(road.coll.index_count, 6);
  // Every collision triangle of a road is carriageway: the road surface material.
  for (int t = 0; t < 2; ++t) EXPECT_EQ(road.coll.triangle_values[t], 4) << "triangle " << t;
  EXPECT_EQ(road.coll_length, 2000.0f);
  EXPECT_EQ(road.coll.unique_count, 2);
  eng::mem_sys_free(road.mesh);
}

// Part selection by part count; unsupported and missing models keep their path and get nothing.
TEST_F(segserver_bare, road_parts_are_chosen_by_the_model_part_count) {
  const char* const a[4] = {"-100 0 0|0 0", "100 0 0|1 0", "-100 0 500|0 1", "100 0 500|1 1"};
  const char* const b[4] = {"-300 0 0|0 0", "300 0 0|1 0", "-300 0 500|0 1", "300 0 500|1 1"};
  h.write_data("/m/two.qsm", "qsm 1\n" + quad("coll", a) + quad("surface", b));
  h.write_data("/m/four.qsm", "qsm 1\n" + quad("coll", a) + quad("trans", a) + quad("road", b) +
                                  quad("center", a));
  h.write_data("/m/five.qsm", "qsm 1\n" + quad("a", a) + quad("b", a) + quad("c", a) +
                                  quad("d", a) + quad("e", a));
  h.write_data("/m/three_bad.qsm",
               "qsm 1\n" + quad("road0", a) + quad("road2", a) + quad("coll", a));
  seg_server_t server;

  seg_road_def_t two{};
  ASSERT_GT(server.load_road_model(two, "/m/two.qsm; 1; 1; 0; 350"), 0);
  EXPECT_EQ(two.render_part_count, 1);
  EXPECT_EQ(two.render[0].positions[0].x, -300.0f);  // part 1 renders, part 0 "coll" collides
  EXPECT_EQ(two.coll.positions[0].x, -100.0f);
  eng::mem_sys_free(two.mesh);

  seg_road_def_t four{};
  ASSERT_GT(server.load_road_model(four, "/m/four.qsm; 1; 1; 0; 350"), 0);
  EXPECT_EQ(four.render_part_count, 3);
  EXPECT_EQ(four.render[0].positions[0].x, -300.0f);  // "road", then "center" and "trans"
  EXPECT_EQ(four.render[1].positions[0].x, -100.0f);
  eng::mem_sys_free(four.mesh);

  struct refused_case {
    const char* entry;
    const char* path;
    const char* log;
  };
  const refused_case cases[] = {
      {"/m/five.qsm; 1; 1; 0; 350", "/m/five.qsm", "Road model /m/five.qsm has 5 parts"},
      {"/m/three_bad.qsm; 1; 1; 0; 350", "/m/three_bad.qsm",
       "Road model /m/three_bad.qsm lacks a part"},
      {"/m/none.qsm; 1; 1; 0; 350", "/m/none.qsm", "Cannot load model /m/none.qsm"},
  };
  for (const refused_case& c : cases) {
    seg_road_def_t road{};
    road.forward_lanes = 77;
    EXPECT_EQ(server.load_road_model(road, c.entry), 0) << c.entry;
    EXPECT_STREQ(road.path, c.path);
    EXPECT_EQ(road.mesh, nullptr);
    EXPECT_TRUE(logged_error(c.log)) << c.log;
  }
  seg_road_def_t missing{};
  missing.forward_lanes = 77;
  server.load_road_model(missing, "/m/none.qsm; 1; 1; 0; 350");
  EXPECT_EQ(missing.forward_lanes, 77);  // the entry's values stay unset
}

// The outline corners: a road walks its first render part; a city road walks both, carrying the
// left and right x over while the z bounds start again (corner indices are within their part).
TEST_F(segserver, road_outline_corners_and_lengths) {
  seg_server_t server;
  seg_road_def_t road{};
  ASSERT_GT(server.load_road_model(road, "/models/roads/road_2l.qsm; 1; 1; 0; 350"), 0);
  const int expected[4] = {2, 0, 3, 1};  // left far, left near, right far, right near
  for (int i = 0; i < 4; ++i) EXPECT_EQ(road.corners[i], expected[i]) << i;
  EXPECT_EQ(road.left_x, -350.0f);
  EXPECT_EQ(road.right_x, 350.0f);
  EXPECT_EQ(road.render_part_count, 2);
  EXPECT_EQ(road.render[1].fractions[2], 1.0f);  // the second part uses the first part's length
  for (int i = 0; i < 4; ++i) EXPECT_EQ(road.coll_corners[i], expected[i]) << i;
  eng::mem_sys_free(road.mesh);

  seg_road_def_t city{};
  ASSERT_GT(server.load_city_road_model(city, "/models/roads/city_road.qsm; 1; 1; 0; 350"), 0);
  EXPECT_EQ(city.left_x, -500.0f);  // found in the sidewalk part
  EXPECT_EQ(city.left_y, 15.0f);
  EXPECT_EQ(city.right_x, 350.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(city.corners[i], expected[i]) << i;
  EXPECT_EQ(city.length, 800.0f);
  EXPECT_NE(city.render[0].normals, nullptr);
  EXPECT_EQ(city.render[0].seams, nullptr);
  EXPECT_EQ(city.coll.triangle_values, nullptr);
  eng::mem_sys_free(city.mesh);
}

// Railing and aux seams also compare normals, and move a vertex only from a fraction of 0.0001 up.
TEST_F(segserver_bare, railing_seams_compare_normals) {
  const char* const rail[4] = {"0 50 0|0 0", "0 60 0|1 0", "0 50 400|0 1", "0 60 400|1 1"};
  std::string model = "qsm 1\npart rail\n";
  const char* const normals[4] = {"1 0 0", "1 0 0", "1 0 0", "0 0 1"};  // the last one turns away
  for (int i = 0; i < 4; ++i) {
    std::string words(rail[i]);
    model += "v " + words.substr(0, words.find('|')) + " " + normals[i] + " " +
             words.substr(words.find('|') + 1) + "\n";
  }
  model += "t 0 1 2\nt 2 1 3\n";
  h.write_data("/m/rail.qsm", model);
  h.write_data("/m/cap.qsm", "qsm 1\n" + quad("cap", rail, "1 0 0") + quad("coll", rail));
  seg_server_t server;
  seg_railing_def_t railing{};
  ASSERT_GT(server.load_railing_models(railing, "/m/rail.qsm", "/m/cap.qsm", "/m/cap.qsm"), 0);
  const seg_mesh_part_t& main = railing.models[0].render;
  EXPECT_EQ(main.seams[0], 2);
  EXPECT_EQ(main.seams[1], 1);  // its partner's normal differs
  EXPECT_EQ(main.seams[2], 0);
  EXPECT_EQ(main.seams[3], 3);
  EXPECT_EQ(main.unique_count, 3);
  EXPECT_NE(main.normals, nullptr);
  EXPECT_EQ(railing.repeat_length, 1.0f);
  EXPECT_EQ(railing.models[1].render.seams, nullptr);  // caps keep no seams
  EXPECT_EQ(railing.models[1].coll.positions[1].y, 60.0f);
  eng::mem_sys_free(railing.mesh);

  seg_railing_def_t broken{};
  EXPECT_EQ(server.load_railing_models(broken, "/m/rail.qsm", "/m/none.qsm", "/m/cap.qsm"), 0);
  EXPECT_EQ(broken.mesh, nullptr);
  EXPECT_TRUE(logged_error("Railing /m/rail.qsm: a model or part is missing"));

  seg_aux_model_def_t aux{};
  ASSERT_GT(server.load_aux_model(aux, "/m/rail.qsm"), 0);
  EXPECT_EQ(aux.part.unique_count, 3);
  EXPECT_EQ(aux.part.fractions[2], 1.0f);
  eng::mem_sys_free(aux.mesh);
}

// Collision copies and depths of models.
TEST_F(segserver, collision_copies_and_model_depth) {
  qsm_t* lamp = eng::qsm_alloc("/models/city/lamp.qsm", 0, 0, 16);
  ASSERT_NE(lamp, nullptr);
  seg_coll_copy_t coll{};
  ASSERT_TRUE(seg_server_t::copy_collision_part(lamp, 1, coll));
  EXPECT_EQ(coll.vertex_count, 24);  // the pole's box
  EXPECT_EQ(coll.indices[5], 3);
  EXPECT_EQ(coll.positions[3].z, -7.0f);
  eng::mem_sys_free(coll.positions);
  eng::mem_sys_free(coll.indices);
  EXPECT_FALSE(seg_server_t::copy_collision_part(lamp, 9, coll));
  EXPECT_EQ(coll.positions, nullptr);
  EXPECT_EQ(seg_server_t::model_depth(lamp), 183);  // from the pole's back to the head's front
  EXPECT_EQ(seg_server_t::model_depth(nullptr), 0);
  eng::qsm_free(lamp);
}

// A depth of 2^31 cm or more, or an infinite one, has no int value: the model counts as flat.
TEST_F(segserver, model_depth_beyond_the_int_range_is_zero) {
  struct case_t {
    const char* near_z;
    const char* far_z;
    int depth;
    bool logged;
  };
  const case_t cases[] = {{"-500", "1500", 2000, false},
                          {"-1e9", "1e9", 2000000000, false},
                          {"-2e9", "2e9", 0, true},
                          {"-3e38", "3e38", 0, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.far_z);
    h.write_data("/models/deep.qsm", std::string("qsm 1\npart body\nv 0 0 ") + c.near_z +
                                         " 0 1 0 0 0\nv 1 0 " + c.far_z +
                                         " 0 1 0 1 0\nv 0 1 0 0 1 0 0 1\nt 0 1 2\n");
    host::log_clear();
    qsm_t* model = eng::qsm_alloc("/models/deep.qsm", 0, 0, 16);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(seg_server_t::model_depth(model), c.depth);
    EXPECT_EQ(logged_error("out of range; taken as 0"), c.logged);
    eng::qsm_free(model);
  }
}

}  // namespace
