// Collision geometry base: defaults, pose, refit, the standard segment test and log lines.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
  EXPECT_FLOAT_EQ(geo.root->hi(1), 9.0f);
  EXPECT_FLOAT_EQ(geo.root->lo(1), 0.0f);
  EXPECT_FLOAT_EQ(geo.root->lo(0), 0.0f);
  EXPECT_FLOAT_EQ(geo.root->hi(0), 60.0f);

  // A leaf without ids ends empty; a geometry without a tree is left alone.
  alignas(8) char leaf_space[aabb_leaf_size(0)] = {};
  auto* empty = reinterpret_cast<aabb_node_t*>(leaf_space);
  geo.refit(empty);
  EXPECT_EQ(empty->lo(2), cd_bounds_empty_min);
  EXPECT_EQ(empty->hi(4), cd_bounds_empty_max);
  tri_soup_geo_t bare;
  bare.refit(nullptr);
  EXPECT_EQ(bare.root, nullptr);
}

// Bounds grown by test and assignment, as the rule reads: a value replaces a bound only when it
// lies strictly beyond it.
void plain_add_point(float* min, float* max, const vec_t& p) {
  float v[cd_axes];
  cd_point_axes(p, v);
  for (int a = 0; a < cd_axes; ++a) {
    if (v[a] < min[a]) min[a] = v[a];
    if (v[a] > max[a]) max[a] = v[a];
  }
}

// NaNs, signed zeros, infinities and values beyond the empty sentinels keep the bits that test
// and assignment give, in triangle bounds, a grown point and united bounds alike; overlap answers
// as the plain test reads.
TEST(cd_geo, bounds_keep_the_bits_of_test_and_assignment) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float odd[] = {0.0f, -0.0f, nan, inf, -inf, 3.4e38f, -3.4e38f, 1e-40f, -1e-40f, 5.0f};
  std::vector<vec_t> points;
  for (float x : odd)
    for (float z : odd) points.insert(points.end(), {{x, z, -x}, {z, -x, x}});
  std::mt19937 rng(5);
  std::uniform_int_distribution<size_t> pick(0, points.size() - 1);
  std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
  for (int i = 0; i < 200; ++i) points.push_back({coord(rng), coord(rng), coord(rng)});
  auto same = [](const float* x, const float* y) {
    return std::memcmp(x, y, cd_axes * sizeof(float)) == 0;
  };
  for (int i = 0; i < 5000; ++i) {
    const vec_t& a = points[pick(rng)];
    const vec_t& b = points[pick(rng)];
    const vec_t& c = points[pick(rng)];
    float want_min[cd_axes], want_max[cd_axes], min[cd_axes], max[cd_axes];
    cd_bounds_clear(want_min, want_max);
    for (const vec_t* p : {&a, &b, &c}) plain_add_point(want_min, want_max, *p);
    cd_triangle_bounds(a, b, c, min, max);
    ASSERT_TRUE(same(min, want_min) && same(max, want_max)) << "triangle " << i;

    cd_bounds_clear(min, max);
    for (const vec_t* p : {&a, &b, &c}) cd_bounds_add_point(min, max, *p);
    ASSERT_TRUE(same(min, want_min) && same(max, want_max)) << "points " << i;

    // Uniting: the bounds of a and b, then those of c.
    float ab_min[cd_axes], ab_max[cd_axes], c_min[cd_axes], c_max[cd_axes];
    cd_bounds_clear(ab_min, ab_max);
    plain_add_point(ab_min, ab_max, a);
    plain_add_point(ab_min, ab_max, b);
    cd_bounds_clear(c_min, c_max);
    plain_add_point(c_min, c_max, c);
    std::memcpy(want_min, ab_min, sizeof want_min);
    std::memcpy(want_max, ab_max, sizeof want_max);
    for (int k = 0; k < cd_axes; ++k) {
      if (c_min[k] < want_min[k]) want_min[k] = c_min[k];
      if (c_max[k] > want_max[k]) want_max[k] = c_max[k];
    }
    cd_bounds_unite(ab_min, ab_max, c_min, c_max);
    ASSERT_TRUE(same(ab_min, want_min) && same(ab_max, want_max)) << "unite " << i;
  }

  // Overlap, inclusive on all five axes, of a triangle's bounds with a point's, as the plain test
  // reads it; some of the cases are decided on a diagonal axis alone.
  int met = 0, apart_on_a_diagonal_only = 0;
  for (int i = 0; i < 20000; ++i) {
    const vec_t a{coord(rng), coord(rng), coord(rng)}, b{coord(rng), coord(rng), coord(rng)};
    const vec_t c{coord(rng), coord(rng), coord(rng)}, d{coord(rng), coord(rng), coord(rng)};
    float t_min[cd_axes], t_max[cd_axes], d_min[cd_axes], d_max[cd_axes];
    cd_triangle_bounds(a, b, c, t_min, t_max);
    cd_bounds_clear(d_min, d_max);
    plain_add_point(d_min, d_max, d);
    bool apart[cd_axes];
    for (int k = 0; k < cd_axes; ++k) apart[k] = d_min[k] > t_max[k] || d_max[k] < t_min[k];
    const bool plain = !(apart[0] || apart[1] || apart[2] || apart[3] || apart[4]);
    ASSERT_EQ(cd_bounds_overlap(d_min, d_max, t_min, t_max), plain) << "overlap " << i;
    met += plain;
    apart_on_a_diagonal_only += !plain && !apart[0] && !apart[1] && !apart[2];
  }
  EXPECT_GT(met, 50);
  EXPECT_GT(apart_on_a_diagonal_only, 50);
}

// Primitive 0 is a triangle; 1 names none (the fetch leaves the vertex pointers alone); 2 is a
// sphere.
class odd_primitives_geo_t : public tri_soup_geo_t {
 public:
  void get_primitive(cd_primitive_t* pri, bool resolve) override {
    if (pri->id == 1) {
      cd_primitive_set_missing(pri);
    } else if (pri->id == 2) {
      pri->type = cd_pri_sphere;
      pri->vertices[0] = &centre;
      pri->vertices[1] = reinterpret_cast<const vec_t*>(&radius);
    } else {
      tri_soup_geo_t::get_primitive(pri, resolve);
    }
  }
  vec_t centre{1, 0, 1};
  float radius = 5.0f;
};

TEST(cd_geo, standard_segment_test) {
  odd_primitives_geo_t geo;
  geo.add_triangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
  float t = -1;
  EXPECT_EQ(geo.segment_test_standard({1, 4, 1}, {0, -8, 0}, 0, &t), 1);
  EXPECT_FLOAT_EQ(t, 0.5f);
  EXPECT_EQ(geo.segment_test_standard({1, 4, 1}, {0, 8, 0}, 0, &t), 0);
  EXPECT_EQ(geo.segment_test_standard({1, 4, 1}, {0, -8, 0}, 0, nullptr), 1);
  // Neither a missing primitive nor a sphere is hit, and the parameter is left alone.
  t = -1;
  EXPECT_EQ(geo.segment_test_standard({1, 4, 1}, {0, -8, 0}, 1, &t), 0);
  EXPECT_EQ(geo.segment_test_standard({1, 4, 1}, {0, -8, 0}, 2, &t), 0);
  EXPECT_EQ(t, -1.0f);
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
