// Collision geometry base: defaults, pose, refit, the standard segment test and log lines.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

#include "host/engine/host.h"
#include "physics/tests/tri_soup.h"

namespace {

TEST(cd_geo, empty_bounds_have_the_fixed_bits) {
  EXPECT_EQ(std::bit_cast<uint32_t>(cd_bounds_empty_min), 0x7f7d87d7u);
  EXPECT_EQ(std::bit_cast<uint32_t>(cd_bounds_empty_max), 0xff7d87d7u);
}

TEST(cd_geo, new_geometry_defaults) {
  tri_soup_geo_t geo;
  EXPECT_STREQ(geo.name, "cd_geo_t");
  EXPECT_EQ(geo.kind, cd_kind_base);
  EXPECT_EQ(geo.ref_count, 1);
  EXPECT_EQ(geo.moved, 1);
  EXPECT_EQ(geo.body, nullptr);
  EXPECT_EQ(geo.owner, nullptr);
  EXPECT_EQ(geo.owner_item, nullptr);
  EXPECT_EQ(geo.parent, nullptr);
  EXPECT_EQ(geo.position(), (vec_t{0, 0, 0}));
  EXPECT_TRUE(geo.orientation().is_zero());
  EXPECT_FLOAT_EQ(geo.orientation().w, 1.0f);
  EXPECT_EQ(geo.get_polyhedron(), nullptr);
}

TEST(cd_geo, pose_and_query_frame) {
  tri_soup_geo_t geo;
  geo.moved = 0;
  geo.set_position({10, 20, 30});
  EXPECT_EQ(geo.moved, 1);
  quat_t q;
  q.set({0, 1, 0}, 90.0f);
  q.x *= 2;  // not normalised: the geometry normalises
  q.y *= 2;
  q.z *= 2;
  q.w *= 2;
  geo.set_orientation(q);
  EXPECT_NEAR(geo.orientation().y * geo.orientation().y + geo.orientation().w * geo.orientation().w,
              1.0f, 1e-6f);
  // Local x turned 90 degrees about y is world -z, then moved.
  const vec_t p = geo.point_to_world({1, 0, 0});
  EXPECT_NEAR(p.x, 10.0f, 1e-5f);
  EXPECT_NEAR(p.z, 29.0f, 1e-5f);
  geo.update_query_frame();
  const vec_t origin = mult_point_matrix(geo.query_frame.m, {0, 0, 0});
  EXPECT_EQ(origin, (vec_t{10, 20, 30}));
  const vec_t back = mult_point_matrix(geo.query_frame.inv, origin);
  EXPECT_EQ(back, (vec_t{0, 0, 0}));
}

TEST(cd_geo, refit_recomputes_exact_leaf_bounds) {
  tri_soup_geo_t geo;
  geo.add_triangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
  geo.add_triangle({50, 0, 0}, {60, 5, 0}, {50, 0, 10});
  ASSERT_TRUE(geo.build(0.0f, 1));
  geo.vertices[4].y = 9;  // move a vertex; refit follows without widening
  geo.refit(nullptr);
  ASSERT_FALSE(geo.root->is_leaf());
  EXPECT_FLOAT_EQ(geo.root->max[1], 9.0f);
  EXPECT_FLOAT_EQ(geo.root->min[1], 0.0f);
  EXPECT_FLOAT_EQ(geo.root->min[0], 0.0f);
  EXPECT_FLOAT_EQ(geo.root->max[0], 60.0f);

  // A leaf without ids ends empty; a geometry without a tree is left alone.
  alignas(8) char leaf_space[aabb_leaf_size(0)] = {};
  auto* empty = reinterpret_cast<aabb_node_t*>(leaf_space);
  geo.refit(empty);
  EXPECT_EQ(empty->min[2], cd_bounds_empty_min);
  EXPECT_EQ(empty->max[4], cd_bounds_empty_max);
  tri_soup_geo_t bare;
  bare.refit(nullptr);
  EXPECT_EQ(bare.root, nullptr);
}

TEST(cd_geo, standard_segment_test) {
  tri_soup_geo_t geo;
  geo.add_triangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
  float t = -1;
  EXPECT_EQ(geo.segment_test_standard({1, 4, 1}, {0, -8, 0}, 0, &t), 1);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_EQ(geo.segment_test_standard({1, 4, 1}, {0, 8, 0}, 0, &t), 0);
}

TEST(cd_geo, log_lines_carry_the_name_and_are_cut) {
  tri_soup_geo_t geo;
  geo.set_name("cd_geo_mesh_t but longer than sixty-three characters are kept in the name field!!");
  EXPECT_EQ(std::strlen(geo.name), cd_name_size - 1);
  geo.set_name("probe_geo");
  host::log_clear();
  cd_geo_t* base = &geo;
  EXPECT_FALSE(base->pri_collide(axial_t{}, cd_primitive_t{}, nullptr, nullptr));
  EXPECT_TRUE(host::log_contains("<probe_geo> pri_collide NOT IMPLEMENTED!"));

  // Exactly the buffer's size: cut one character short and terminated.
  char out[32];
  const std::string text(32 - 4, 'x');  // "<a> " + 28 characters = 32
  const size_t n = [&](const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const size_t r = cd_format_log(out, sizeof out, "<a> ", fmt, args);
    va_end(args);
    return r;
  }("%s", text.c_str());
  EXPECT_EQ(n, sizeof out - 1);
  EXPECT_EQ(out[sizeof out - 1], 0);
  EXPECT_EQ(std::string(out), "<a> " + text.substr(0, text.size() - 1));

  host::log_clear();
  geo.log_error("bad %d", 7);
  ASSERT_FALSE(host::log_lines().empty());
  EXPECT_EQ(host::log_lines().back().level, host::channel::error);
  EXPECT_NE(host::log_lines().back().text.find("<probe_geo> \\r*** ERROR ***  bad 7"),
            std::string::npos);
}

}  // namespace
