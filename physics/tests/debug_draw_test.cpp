// Collision debug drawing as the host records it: line counts, depth colours, the pushed frame,
// culling and the drawing around a point.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "host/engine/gfx_record.h"
#include "host/engine/host.h"
#include "physics/cd_geo_box.h"
#include "physics/cd_geo_compound.h"
#include "physics/cd_geo_mesh.h"
#include "physics/debug_draw.h"

namespace {

// Checks collision debug drawing by counting the lines that the host records. Each test builds a
// geometry, calls a draw function and reads back the number of lines, their colours and their
// world positions. The counts come from edges: a triangle gives 3 lines, a node's box 12 and a
// normal 1. The record is state shared by all tests, so the fixture clears it around each one, and
// tests that draw more than once clear it in between.
std::map<uint32_t, int> lines_by_colour() {
  std::map<uint32_t, int> counts;
  for (const auto& l : host::lines()) ++counts[l.colour];
  return counts;
}

axial_t moved_by(const vec_t& p) {
  axial_t a;
  a.identity();
  a.translate(p);
  return a;
}

struct DebugDraw : ::testing::Test {
  void SetUp() override {
    host::gfx_record_reset();
    host::log_clear();
  }
  void TearDown() override { host::gfx_record_reset(); }
};

TEST_F(DebugDraw, ColoursAreTheSixNodeColours) {
  const uint32_t expect[6] = {0xff00008f, 0xff008f00, 0xff8f0000,
                              0xff8f8f00, 0xff008f8f, 0xff8f008f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cd_draw_colours[i], expect[i]) << i;
}

TEST_F(DebugDraw, BoxTrianglesBoxesAndNormalsInTheFirstColour) {
  cd_geo_box_t box({2.0f, 4.0f, 6.0f}, nullptr, -1, -1);
  box.set_position({100.0f, 0.0f, 0.0f});
  // The box has 12 triangles, so 36 edges; a node box adds 12 lines and the normals add 12 more,
  // which gives 36 + 12 + 12 = 60. Target -1 selects no node, so asking for boxes there adds
  // nothing.
  struct {
    int target;
    bool boxes;
    bool normals;
    int lines;
  } cases[] = {{-1, false, false, 36},
               {-1, true, false, 36},
               {0, true, false, 48},
               {0, true, true, 60},
               {-1, false, true, 48}};
  for (const auto& c : cases) {
    host::gfx_record_reset();
    cd_geo_draw_tree(&box, nullptr, c.target, c.boxes, c.normals);
    EXPECT_EQ(static_cast<int>(host::lines().size()), c.lines) << c.target << c.boxes << c.normals;
    // A lone box is a single leaf, so there is no second node to take another colour.
    EXPECT_EQ(lines_by_colour().size(), 1u);
    EXPECT_EQ(host::lines().front().colour, 0xff00008fu);
    EXPECT_EQ(host::matrix_depth(), 0) << "push and pop pair";
    EXPECT_EQ(host::lines().front().depth, 1);
  }
  // Drawn in the box's frame: world x of every line end is the position plus the local x.
  for (const auto& l : host::lines()) EXPECT_FLOAT_EQ(l.world_a.x, l.a.x + 100.0f);
  // A normal is 200 long from a triangle's centroid.
  const auto& normal = host::lines().back();
  // Relies on the last case having normals on, and on the normals being recorded after the edges.
  const vec_t d = normal.b - normal.a;
  EXPECT_NEAR(std::sqrt(vec_len_sq(d)), 200.0f, 1e-3f);
}

TEST_F(DebugDraw, ChildrenOfTheRootTakeTheFirstTwoColoursAtDepthOne) {
  axial_t front = moved_by({0.0f, 0.0f, -50.0f});
  axial_t back = moved_by({0.0f, 0.0f, 50.0f});
  cd_geo_compound_t compound(2);
  compound.build_object(new cd_geo_box_t({10, 10, 10}, &front, -1, -1));
  compound.build_object(new cd_geo_box_t({10, 10, 10}, &back, -1, -1));
  compound.build_tree();
  // At target 1 each child node draws its own 36 triangle edges and 12 box edges in its own
  // colour.
  cd_geo_draw_tree(&compound, nullptr, 1, true, false);
  const auto counts = lines_by_colour();
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts.at(0xff00008f), 36 + 12);
  EXPECT_EQ(counts.at(0xff008f00), 36 + 12);
  // Target 0: only the root's box, everything in the first colour.
  host::gfx_record_reset();
  cd_geo_draw_tree(&compound, nullptr, 0, true, false);
  EXPECT_EQ(lines_by_colour(), (std::map<uint32_t, int>{{0xff00008f, 72 + 12}}));
}

TEST_F(DebugDraw, NothingWithoutATreeOrOutOfView) {
  // build_tree is not called here, so there is no root to start from.
  cd_geo_mesh_t mesh(1);
  cd_geo_draw_tree(&mesh, nullptr, -1, true, true);
  EXPECT_TRUE(host::lines().empty());
  EXPECT_EQ(host::matrix_depth(), 0);
  cd_geo_box_t box({2, 2, 2}, nullptr, -1, -1);
  // Only the position puts the box past the z = 1000 limit. Its local corners stay within 1 of the
  // origin, so a sphere tested in local space would pass and lines would appear.
  box.set_position({0, 0, 5000});
  host::set_sphere_test([](const vec_t& centre, float) { return centre.z < 1000.0f; });
  cd_geo_draw_tree(&box, nullptr, -1, false, false);
  EXPECT_TRUE(host::lines().empty());
  EXPECT_GT(host::sphere_tests(), 0) << "the sphere is tested in world space";
}

TEST_F(DebugDraw, AroundAPointDrawsOnlyTheLeavesThere) {
  // Two far apart triangles in one mesh with one triangle per leaf.
  const vec_t v[6] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {1000, 0, 0}, {1010, 0, 0}, {1000, 0, 10}};
  const uint16_t idx[6] = {0, 1, 2, 3, 4, 5};
  cd_geo_mesh_t mesh(1);
  ASSERT_TRUE(mesh.build_mesh(v, 6, idx, 6, nullptr, 0, nullptr, 0));
  // One triangle per leaf lets the box query pick one and leave the other; in a shared leaf both
  // would be drawn.
  mesh.build_tree(0.0f, 1);
  mesh.set_position({0, 0, 500});
  // The point is given in world space: less the mesh position it is (1005, 0, 5), right at the
  // second triangle. Three lines mean that triangle alone.
  cd_geo_draw_tree_box(&mesh, {1005, 0, 505}, 20.0f, nullptr, -1, false, false);
  ASSERT_EQ(host::lines().size(), 3u);
  for (const auto& l : host::lines()) {
    EXPECT_GE(l.world_a.x, 1000.0f);
    EXPECT_FLOAT_EQ(l.world_a.z, l.a.z + 500.0f);
  }
  host::gfx_record_reset();
  // A reach of 20 around x = 500 ends far from both triangles, which lie at 0 to 10 and 1000 to
  // 1010.
  cd_geo_draw_tree_box(&mesh, {500, 0, 505}, 20.0f, nullptr, -1, false, false);
  EXPECT_TRUE(host::lines().empty());
  EXPECT_EQ(host::matrix_depth(), 0);
}

}  // namespace
