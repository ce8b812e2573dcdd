// The menu background scene: the camera path, the lists of makes and the random vehicles.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "host/qsm/qsm_host.h"
#include "screens/screens.h"
#include "ui/tests/ui_fixture.h"

namespace {

class menu_scene : public ui_test::ui_fixture {
 protected:
  void SetUp() override {
    ui_fixture::SetUp();
    scene = static_cast<ui_menu_model_t*>(entity_create("ui.comp.menu_model"));
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    entity_free(scene);
    ui_fixture::TearDown();
  }
  // Writes every file of a fixture tree under screens/tests/data into the test's overlay.
  void mount_fixture(const std::string& name) {
    const std::filesystem::path root =
        std::filesystem::path(VK_SOURCE_DIR) / "screens/tests/data" / name;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      write_data("/" + std::filesystem::relative(entry.path(), root).generic_string(), text.str());
    }
  }
  ui_menu_model_t* scene = nullptr;
};

TEST_F(menu_scene, the_camera_goes_round_a_square_at_300_units_a_second) {
  const vec_t square[4] = {{0, 0, 0}, {1000, 0, 0}, {1000, 0, 1000}, {0, 0, 1000}};
  scene->set_path(square, 4);
  int frames_taken = 0;
  bool left = false;
  while (frames_taken < 1000) {
    scene->move_camera(0.02f);
    ++frames_taken;
    if (scene->path_segment != 0) left = true;
    if (left && scene->path_segment == 0) break;
  }
  EXPECT_NEAR(frames_taken, 667, 1) << "4000 / 300 s at 0.02 s a frame";
  EXPECT_NEAR(scene->camera_position.x, 0.0f, 6.0f);
  // One long frame moves 150, not 300.
  scene->set_path(square, 4);
  scene->move_camera(1.0f);
  EXPECT_FLOAT_EQ(scene->camera_position.x, 150.0f);
  EXPECT_FLOAT_EQ(scene->path_fraction, 0.15f);
  // It looks at the origin.
  const vec_t expected = cartes_2_ypr(vec_normalise(-scene->camera_position));
  EXPECT_EQ(scene->camera_angles, expected);
}

// Wherever the camera stands on its path, the scene's origin lies straight ahead of it, at the
// camera's distance, and the horizon stays level.
TEST_F(menu_scene, the_drawn_scene_is_seen_with_its_origin_straight_ahead) {
  c_item_t* window = open("view \"ui.comp.menu_model\" { id = 1 rect = 0 600 800 0 }");
  auto* shown = view<ui_menu_model_t>(window, 1);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->scene, nullptr) << "the data tree's menu scene";
  const vec_t ring[4] = {{2000, 400, 0}, {0, 900, 2000}, {-2000, 200, 0}, {0, 600, -2000}};
  shown->set_path(ring, 4);
  for (int step = 0; step < 16; ++step) {
    shown->move_camera(1.0f);  // 150 units a step: once round the ring
    host::qsm_draws_clear();
    shown->draw();
    const host::qsm_draw_record* drawn = nullptr;
    for (const host::qsm_draw_record& d : host::qsm_draws())
      if (d.model == shown->scene) drawn = &d;
    ASSERT_NE(drawn, nullptr) << "step " << step;
    // The world's origin in camera space: the camera matrix's translation row (forward is -z).
    const float* m = &drawn->camera.m[0][0];
    const vec_t origin{m[12], m[13], m[14]};
    const float distance = vec_len(shown->camera_position);
    EXPECT_NEAR(origin.x, 0.0f, distance * 1e-4f) << "step " << step;
    EXPECT_NEAR(origin.y, 0.0f, distance * 1e-4f) << "step " << step;
    EXPECT_NEAR(origin.z, -distance, distance * 1e-4f) << "step " << step;
    // Level: the camera's right axis (world x, y, z of its column 0) has no height.
    EXPECT_NEAR(drawn->camera.m[1][0], 0.0f, 1e-4f) << "step " << step;
  }
  ui_wremove(window);
}

TEST_F(menu_scene, zero_length_segments_are_passed_over_and_a_path_without_length_stays) {
  const vec_t doubled[5] = {{0, 0, 0}, {0, 0, 0}, {600, 0, 0}, {600, 0, 0}, {600, 0, 600}};
  scene->set_path(doubled, 5);
  for (int i = 0; i < 4; ++i) scene->move_camera(0.5f);  // 150 each: 600 units
  EXPECT_EQ(scene->path_segment, 3) << "past the repeated corner";
  EXPECT_EQ(scene->camera_position, (vec_t{600, 0, 0}));

  const vec_t still[3] = {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
  scene->set_path(still, 3);
  scene->camera_position = {1, 2, 3};
  scene->move_camera(0.02f);  // must return
  EXPECT_EQ(scene->camera_position, (vec_t{1, 2, 3}));
  scene->set_path(nullptr, 0);
  scene->move_camera(0.02f);
  EXPECT_EQ(scene->camera_position, (vec_t{1, 2, 3}));
}

TEST_F(menu_scene, police_and_dot_folders_are_never_listed) {
  for (const char* make : {"alpha", "Police", ".hidden", "beta"})
    write_data(std::string("/makes/scenetest/") + make + "/description.def", "x {\n}\n");
  write_data("/makes/scenetest/loose_file", "not a folder\n");
  char list[ui_menu_model_t::makes_size];
  const int count = comp_list_makes("scenetest", list, sizeof list);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(std::string(list) == "alpha|beta" || std::string(list) == "beta|alpha") << list;
  // A list too small for a name leaves that name out whole.
  char small[8];
  EXPECT_EQ(comp_list_makes("scenetest", small, sizeof small), 1);
  EXPECT_EQ(std::strlen(small), 5u);
}

TEST_F(menu_scene, a_trailer_base_with_three_shader_keys_gives_three_variants) {
  write_data("/makes/trailer/onlyone/description.def", "trailer {\n  access0 = base\n}\n");
  write_data("/makes/trailer/onlyone/acc/base/!desc.def",
             "accessory {\n  type = base\n  model = base.qsm\n  shader0 = a.shd\n"
             "  shader1 = b.shd\n  shader2 = c.shd\n}\n");
  write_data("/makes/trailer/onlyone/acc/base/base.qsm",
             "qsm 1\npart body\nv 0 0 0 0 1 0 0 0\nv 1 0 0 0 1 0 0 0\nv 0 1 0 0 1 0 0 0\n"
             "t 0 1 2\npart feet\nv 0 0 0 0 1 0 0 0\nv 1 0 0 0 1 0 0 0\nv 0 1 0 0 1 0 0 0\n"
             "t 0 1 2\nbone wheel0 -1 10 0 50\nbone wheel5 -1 -10 0 50\nbone hook -1 0 90 -400\n");
  std::set<std::string> variants;
  for (int variant = 0; variant < 3; ++variant) {
    scene->load_vehicle(1, "onlyone", "trailer", variant);
    host::qsm_draws_clear();
    comp_slot_draw(scene->slots[1], 0xFFFFFFFFu);
    ASSERT_EQ(host::qsm_draws().size(), 1u) << "the feet are hidden";
    const std::string& shader = host::qsm_draws()[0].shader;
    variants.insert(shader.substr(shader.rfind('/') + 1));
    EXPECT_EQ(scene->slots[1].rear_count, 2);
    EXPECT_EQ(scene->hitch, (vec_t{0, 0, 400}));
  }
  EXPECT_EQ(variants, (std::set<std::string>{"a.shd", "b.shd", "c.shd"}));
  comp_slot_release(scene->slots[1]);
}

TEST_F(menu_scene, trailer_descriptions_that_list_their_base_twice_take_the_first_base_wheels) {
  // Both trailer makes of the data tree list "base" twice; the box base has six wheel bones, so
  // the second base would count past the eight rear slots and write over the count.
  mount_fixture("menu_scene_two_bases");
  for (const char* make : {"box", "tanker"}) {
    SCOPED_TRACE(make);
    scene->load_vehicle(1, make, "trailer", 0);
    const comp_vehicle_slot_t& slot = scene->slots[1];
    EXPECT_EQ(slot.rear_count, 6);
    EXPECT_EQ(slot.front_count, 0);
    for (int k = 0; k < slot.rear_count; ++k)
      EXPECT_LT(std::abs(slot.rear[k].x), 200.0f) << "wheel " << k << " sits under the trailer";
    host::qsm_draws_clear();
    comp_slot_draw(slot, 0xFFFFFFFFu);
    int wheels = 0;
    for (const host::qsm_draw_record& d : host::qsm_draws())
      wheels += d.file.find("wheels.qsm") != std::string::npos;
    EXPECT_GT(wheels, 0);
    EXPECT_EQ(wheels % slot.rear_count, 0) << "every rear position drawn, no other";
    comp_slot_release(scene->slots[1]);
  }
  // The whole scene as the start-up menu builds it (either trailer make).
  scene->load_scene();
  ASSERT_NE(scene->scene, nullptr);
  EXPECT_EQ(scene->slots[1].rear_count, 6) << scene->trailer_make;
  eng::qsm_free(scene->scene);
  scene->scene = nullptr;
  comp_slot_release(scene->slots[0]);
  comp_slot_release(scene->slots[1]);
}

TEST_F(menu_scene, more_accessories_than_the_table_holds_are_dropped_with_a_log_line) {
  std::string keys;
  for (int i = 0; i < 70; ++i)
    keys += "  access" + std::to_string(i) + " = part" + std::to_string(i) + "\n";
  write_data("/makes/truck/many/description.def", "truck {\n" + keys + "}\n");
  host::log_clear();
  scene->load_vehicle(0, "many", "truck", 0);
  EXPECT_STREQ(scene->names[0][63], "part63");
  EXPECT_TRUE(host::log_contains("access64 of make many left out"));
  EXPECT_TRUE(host::log_contains("paint"));
}

}  // namespace
