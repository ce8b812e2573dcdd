// Culling: spheres and boxes against the frustum of the current view record and camera, through
// the engine's visibility calls and the model matrix stack.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_cull.h"
#include "host/engine/gfx_dev.h"
#include "host/engine/gfx_record.h"

namespace {

struct cull_test : ::testing::Test {
  void SetUp() override {
    host::gfx_reset();
    host::gfx_record_reset();
    // 90 degrees across a square viewport, 10 .. 10000 cm.
    gfx_view_t v{};
    v.znear = 10.0f;
    v.zfar = 10000.0f;
    v.fov = 90.0f;
    const float rect[4] = {0, 600, 600, 0};
    for (int i = 0; i < 4; ++i) v.viewport[i] = v.window[i] = rect[i];
    gfx_view_set(&v);
  }
  void TearDown() override {
    host::gfx_reset();
    host::gfx_record_reset();
  }
  // A camera at `position` turned by the angle triple (degrees); loads world-to-camera first.
  static void place_camera(const vec_t& position, const vec_t& angles) {
    mat_sq_t placement =
        mult_matrix_matrix_no(matrix_set_rotate(angles), matrix_set_translate(position));
    mat_sq_t to_camera;
    ASSERT_TRUE(matrix_invert(placement, to_camera));
    gfx_camera_load(&to_camera, &placement);
  }
};

TEST_F(cull_test, SpheresInFrontBehindAndBesideTheCamera) {
  struct {
    const char* what;
    vec_t centre;
    float radius;
    bool visible;
  } cases[] = {
      {"ahead", {0, 0, -500}, 1, true},
      {"behind", {0, 0, 500}, 1, false},
      {"behind but reaching past the camera", {0, 0, 500}, 600, true},
      {"beside on the right", {2000, 0, -500}, 10, false},
      {"beside on the left", {-2000, 0, -500}, 10, false},
      {"beside but reaching into the view", {2000, 0, -500}, 1500, true},
      {"above", {0, 600, -500}, 10, false},
      {"below", {0, -600, -500}, 10, false},
      {"beyond the far plane", {0, 0, -20000}, 10, false},
      {"nearer than the near plane", {0, 0, -5}, 1, false},
      {"just inside the right edge", {490, 0, -500}, 1, true},
  };
  place_camera({0, 0, 0}, {0, 0, 0});
  for (const auto& c : cases)
    EXPECT_EQ(gfx_sphere_visible(&c.centre, c.radius), c.visible ? 1 : 0) << c.what;

  // The same scene seen by a camera standing at x = 1000 and turned to look along -x.
  place_camera({1000, 0, 0}, {0, 90, 0});
  const vec_t origin{0, 0, 0}, far_side{2000, 0, 0}, side{1000, 0, -1500};
  EXPECT_EQ(gfx_sphere_visible(&origin, 1), 1);
  EXPECT_EQ(gfx_sphere_visible(&far_side, 1), 0);
  EXPECT_EQ(gfx_sphere_visible(&side, 1), 0);
}

TEST_F(cull_test, SphereCentresAreInTheModelFrame) {
  place_camera({0, 0, 0}, {0, 0, 0});
  const vec_t local{0, 0, 0};
  gfx_push();
  gfx_translate(0, 0, -500);
  EXPECT_EQ(gfx_sphere_visible(&local, 1), 1);
  gfx_identity();
  gfx_translate(0, 0, 500);
  EXPECT_EQ(gfx_sphere_visible(&local, 1), 0);
  // A radius grows with the model matrix's scale: a unit sphere scaled by 1000 reaches the view.
  gfx_identity();
  gfx_translate(0, 0, 500);
  gfx_scale(1000, 1000, 1000);
  EXPECT_EQ(gfx_sphere_visible(&local, 1), 1);
  gfx_pop();

  // Within reach: the nearest point of the sphere no further than the distance.
  const vec_t ahead{0, 0, -3000};
  EXPECT_EQ(gfx_sphere_visible_dist(&ahead, 100, 3000), 1);
  EXPECT_EQ(gfx_sphere_visible_dist(&ahead, 100, 2800), 0);
  EXPECT_EQ(gfx_sphere_visible_dist(nullptr, 100, 2800), 0);
}

TEST_F(cull_test, BoxesInFrontBehindAndBesideTheCamera) {
  struct {
    const char* what;
    vec_t lo, hi;
    bool visible;
  } cases[] = {
      {"ahead", {-10, -10, -600}, {10, 10, -500}, true},
      {"behind", {-10, -10, 500}, {10, 10, 600}, false},
      {"around the camera", {-10, -10, -10}, {10, 10, 10}, true},
      {"beside", {2000, -10, -600}, {2100, 10, -500}, false},
      {"a long wall crossing the view", {-5000, -10, -600}, {5000, 10, -500}, true},
      {"beyond the far plane", {-10, -10, -30000}, {10, 10, -20000}, false},
  };
  place_camera({0, 0, 0}, {0, 0, 0});
  for (const auto& c : cases) EXPECT_EQ(gfx_box_visible(&c.lo, &c.hi), c.visible ? 1 : 0) << c.what;
  EXPECT_EQ(gfx_box_visible(nullptr, nullptr), 0);
}

TEST_F(cull_test, OrthographicViewsCullByTheirWindow) {
  gfx_view_t v{};
  v.znear = -100.0f;
  v.zfar = 100.0f;
  v.ortho = 1;
  const float rect[4] = {0, 800, 600, 0};
  for (int i = 0; i < 4; ++i) v.viewport[i] = v.window[i] = rect[i];
  mat_sq_t identity = mat_sq_t::identity();
  EXPECT_TRUE(host::frustum_sphere_visible(v, identity, {400, 300, 0}, 1));
  EXPECT_FALSE(host::frustum_sphere_visible(v, identity, {900, 300, 0}, 50));
  EXPECT_TRUE(host::frustum_sphere_visible(v, identity, {820, 300, 0}, 50));
  EXPECT_FALSE(host::frustum_box_visible(v, identity, {-50, 0, 0}, {-10, 10, 0}));
}

TEST_F(cull_test, NothingIsCulledBeforeACameraIsLoadedAndBadInputIsNot) {
  const vec_t behind{0, 0, 500};
  EXPECT_EQ(gfx_sphere_visible(&behind, 1), 1);
  place_camera({0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(gfx_sphere_visible(&behind, 1), 0);
  const vec_t nan{std::nanf(""), 0, -500};
  EXPECT_EQ(gfx_sphere_visible(&nan, 1), 0);
}

TEST_F(cull_test, CameraMatricesAndPosition) {
  place_camera({100, 200, 300}, {0, 90, 0});
  vec_t at{};
  ASSERT_EQ(gfx_get_camera(&at), 1);
  EXPECT_EQ(at.x, 100.0f);
  EXPECT_EQ(at.z, 300.0f);
  // The camera matrix takes the camera position to the origin; its inverse takes it back.
  const vec_t c = mult_point_matrix(*gfx_camera_matrix(), at);
  EXPECT_NEAR(vec_len_sq(c), 0.0f, 1e-6f);
  EXPECT_EQ(mult_zero_matrix(*gfx_camera_inverse()), at);
  // The projection sends a point on the near plane to depth -1 and one on the far plane to +1.
  const mat_sq_t& proj = *gfx_view_matrix();
  auto depth = [&](float z) {
    const float w = z * proj.m[2][3] + proj.m[3][3];
    return (z * proj.m[2][2] + proj.m[3][2]) / w;
  };
  EXPECT_NEAR(depth(-10.0f), -1.0f, 1e-4f);
  EXPECT_NEAR(depth(-10000.0f), 1.0f, 1e-4f);
}

TEST_F(cull_test, CameraStackBuildsAViewThatCullsAndPopsBack) {
  place_camera({0, 0, 0}, {0, 0, 0});
  const vec_t ahead{0, 0, -1500};
  ASSERT_EQ(gfx_sphere_visible(&ahead, 1), 1);
  // A 3-D window's camera: saved, reset, turned to look along +x (yaw -90) and moved to x = -1000.
  ASSERT_EQ(gfx_camera_push(), 1);
  gfx_camera_identity();
  mat_sq_t turn, turn_back;
  matrix_pair_set_rotate({0, -90, 0}, turn, turn_back);
  ASSERT_EQ(gfx_camera_mult(&turn_back, &turn), 1);
  gfx_camera_translate(1000, 0, 0);  // world points move by +1000 before the turn: camera at -1000
  vec_t at{};
  gfx_get_camera(&at);
  EXPECT_NEAR(at.x, -1000.0f, 1e-3f);
  const vec_t on_axis{0, 0, 0}, behind{-2000, 0, 0};
  EXPECT_EQ(gfx_sphere_visible(&on_axis, 1), 1);
  EXPECT_EQ(gfx_sphere_visible(&behind, 1), 0);
  EXPECT_EQ(gfx_sphere_visible(&ahead, 1), 0) << "beside the new camera";
  ASSERT_EQ(gfx_camera_pop(), 1);
  EXPECT_EQ(gfx_sphere_visible(&ahead, 1), 1) << "the saved camera is back";
  EXPECT_EQ(gfx_camera_pop(), 0);
  EXPECT_EQ(gfx_camera_mult(&turn, nullptr), 0);
}

}  // namespace
