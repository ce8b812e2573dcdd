// The gauge: its setters, the target angle and the needle's smooth swing.
#include <gtest/gtest.h>

#include "frame/services/neighbour.h"
#include "frame/services/screens.h"
#include "host/engine/gfx_render.h"
#include "screens/screens.h"
#include "ui/tests/ui_fixture.h"

namespace {

class gauge : public ui_test::ui_fixture {
 protected:
  c_item_t* window = nullptr;
  ui_gauge_t* g = nullptr;

  void open_gauge(const std::string& shader) {
    write_data("/shaders/test/needle.shd",
               "shader {\n  texture = /shaders/test/needle.png\n  width = 8\n  height = 32\n}\n");
    window = open("view \"ui.comp.gauge\" { id = 5 rect = 100 200 300 200 shader = \"" + shader +
                  "\" xref_pos = 4 yref_pos = 28 }");
    ASSERT_NE(window, nullptr);
    g = view<ui_gauge_t>(window, 5);
    ASSERT_NE(g, nullptr);
  }
  int needle_draws() {
    int n = 0;
    for (const host::render_record& r : host::render_records())
      if (r.shader_name == "/shaders/test/needle.shd") ++n;
    return n;
  }
};

TEST_F(gauge, values_map_to_needle_angles_between_min_and_max) {
  open_gauge("");
  const struct {
    float value, angle;
  } rows[] = {{0.0f, -90.0f}, {50.0f, 0.0f}, {100.0f, 90.0f}, {25.0f, -45.0f}};
  for (const auto& r : rows) {
    g->set_value(r.value);
    EXPECT_FLOAT_EQ(g->target_angle(), r.angle) << r.value;
  }
  // Setters clamp (the value to the range, the angles to 0 .. 360) and answer the old value.
  EXPECT_FLOAT_EQ(g->set_value(120.0f), 25.0f);
  EXPECT_FLOAT_EQ(g->value, 100.0f);
  g->set_value(-5.0f);
  EXPECT_FLOAT_EQ(g->value, 0.0f);
  EXPECT_FLOAT_EQ(g->set_min_angle(-90.0f), -90.0f);
  EXPECT_FLOAT_EQ(g->min, 0.0f);
  g->set_max_angle(400.0f);
  EXPECT_FLOAT_EQ(g->max, 360.0f);
  // A range of 0 rests the needle at the angle of the value 0 (no division by zero).
  EXPECT_FLOAT_EQ(g->set_range(0.0f), 100.0f);
  g->value = 10.0f;
  EXPECT_FLOAT_EQ(g->target_angle(), 0.0f);
  // The truck reaches it through its interface.
  ASSERT_NE(neighbour_as<gauge_services_t>(g), nullptr);
}

TEST_F(gauge, a_smooth_needle_swings_at_150_degrees_a_second_and_stops_at_its_target) {
  open_gauge("/shaders/test/needle.shd");
  g->set_value(0.0f);
  frame();
  g->smooth_move = false;
  frame();
  EXPECT_FLOAT_EQ(g->shown_angle, -90.0f);
  g->smooth_move = true;
  g->set_value(100.0f);
  int frames_taken = 0;
  while (g->shown_angle < 90.0f && frames_taken < 200) {
    frame();
    ++frames_taken;
  }
  EXPECT_NEAR(frames_taken, 60, 1) << "180 degrees at 3 degrees a frame: 1.2 s";
  frame();
  EXPECT_FLOAT_EQ(g->shown_angle, 90.0f) << "never past the target";
  // The needle turns about its reference point at the rectangle's centre (150, 250): at 90
  // degrees its image lies along x.
  const vec_t* p = g->record.positions;
  EXPECT_NEAR((p[0].x + p[3].x) / 2.0f, 150.0f + 12.0f, 0.01f);
  EXPECT_NEAR((p[0].y + p[3].y) / 2.0f, 250.0f, 0.01f);
  EXPECT_GT(needle_draws(), 0);
}

TEST_F(gauge, an_empty_or_textureless_shader_draws_nothing) {
  write_data("/shaders/test/flat.shd", "shader { colour = FF00FF00 }\n");
  for (const char* shader : {"", "/shaders/test/flat.shd"}) {
    open_gauge(shader);
    g->set_value(50.0f);
    host::render_records_clear();
    frames(3);
    EXPECT_EQ(needle_draws(), 0) << shader;
    EXPECT_FLOAT_EQ(g->shown_angle, -100.0f) << "only a drawn needle moves";
    ui_wremove(window);
  }
  // A script change of the shader loads the new one at the next frame.
  open_gauge("");
  ASSERT_TRUE(evalue_set(g, "shader", "/shaders/test/needle.shd"));
  frames(2);
  EXPECT_NE(g->needle, nullptr);
  EXPECT_GT(needle_draws(), 0);
}

}  // namespace
