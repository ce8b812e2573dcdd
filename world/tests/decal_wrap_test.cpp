// Wrap decals on fixture meshes: the point room of a piece, the projection box's depth and
// shading, the angle test, exclusions, dropping and fading, the draw, and the plain decal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "frame/services/decal_pool.h"
#include "host/engine/gfx_record.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host.h"
#include "host/testkit/testkit.h"
#include "world/decals/decal.h"
#include "world/decals/decal_pool.h"
#include "world/tests/decal_fixture.h"

namespace {

using decal_test::defaults;
using decal_test::hit_on;
using decal_test::test_mesh_t;

// A decal of the class, sized and initialised; destroyed (its pieces gone) at the end.
template <typename Decal>
struct decal_holder_t {
  decal_holder_t(float x_scale, float y_scale, int32_t wrap_type = 1) {
    decal.x_scale = x_scale;
    decal.y_scale = y_scale;
    decal.wrap_type = wrap_type;
    decal.set_script_name("/scripts/decals/test.esc");
    EXPECT_EQ(decal.init(0), 0);
  }
  ~decal_holder_t() { decal.destroy(0); }
  Decal decal;
};

struct wrap : ::testing::Test {
  void SetUp() override { host::render_reset(); }
  void TearDown() override {
    host::gfx_record_reset();
    host::render_reset();
    EXPECT_EQ(decal_pool_references(), 0);
    h.expect_no_unimplemented_calls();
  }
  host::test_host h;
};

TEST_F(wrap, a_piece_never_holds_more_than_max_points) {
  test_mesh_t mesh;
  mesh.add_grid(12, 20.0f);  // 288 small triangles under a 240 cm decal
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  decal_holder_t<decal_wrap_e> d(240.0f, 240.0f);
  const decal_spawn_t params = defaults();
  ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}), &params, 0));
  const decal_piece_t* piece = d.decal.piece_at(0);
  ASSERT_NE(piece, nullptr);
  EXPECT_LE(piece->point_count, 72u);
  EXPECT_GT(piece->point_count, 60u);  // filled up to the room
  EXPECT_EQ(piece->index_count % 3, 0u);
  for (uint32_t i = 0; i < piece->index_count; ++i)
    EXPECT_LT(piece->indices[i], piece->point_count);
}

// The triangle (0, 1.6), (-1.6, -1.6), (1.6, -0.5) cut to the unit box leaves seven points.
TEST_F(wrap, a_triangle_clipped_to_seven_points_needs_eight_free_slots) {
  decal_holder_t<decal_wrap_e> d(2.0f, 2.0f);
  axial_t identity;
  identity.identity();
  for (int room : {7, 8}) {
    SCOPED_TRACE(room);
    decal_piece_t* piece = d.decal.append_piece();
    ASSERT_NE(piece, nullptr);
    piece->point_count = static_cast<uint32_t>(d.decal.max_points - room);
    vec_t* slot = piece->points + piece->point_count;
    slot[0] = {0.0f, 1.6f, 0.0f};
    slot[1] = {-1.6f, -1.6f, 0.0f};
    slot[2] = {1.6f, -0.5f, 0.0f};
    d.decal.clip_and_project(identity, {1.0f, 1.0f, 1.0f}, *piece, nullptr);
    EXPECT_EQ(piece->point_count,
              static_cast<uint32_t>(d.decal.max_points - room + (room == 8 ? 7 : 0)));
    EXPECT_EQ(piece->index_count, room == 8 ? 15u : 0u);  // a fan of five triangles
  }
}

// Wrap type 0 projects from the hit: a floor 10 cm under the hit lies at depth -10 in the box.
struct depth_case {
  float depth;      // the parameters' full depth
  bool placed;      // the floor lies inside the box
  uint32_t colour;  // with depth shading: 255 - round(10 / half depth x 254) in each channel
};

class wrap_depth : public wrap, public ::testing::WithParamInterface<depth_case> {};

TEST_P(wrap_depth, half_depth_comes_from_the_parameters_or_the_larger_half_extent) {
  test_mesh_t mesh;
  mesh.add_floor(0, 0, 200);
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  decal_holder_t<decal_wrap_e> d(100.0f, 60.0f, 0);  // half extents 50 and 30
  decal_spawn_t params = defaults();
  params.depth = GetParam().depth;
  params.flags = decal_flag_depth_shading;
  EXPECT_EQ(d.decal.place(hit_on(mesh.geo(), {0, 10, 0}), &params, 0), GetParam().placed);
  if (!GetParam().placed) {
    EXPECT_EQ(d.decal.piece_count(), 0);
    return;
  }
  const decal_piece_t* piece = d.decal.piece_at(0);
  ASSERT_NE(piece, nullptr);
  for (uint32_t i = 0; i < piece->point_count; ++i) {
    EXPECT_EQ(piece->colours[i], GetParam().colour) << i;
    EXPECT_NEAR(piece->points[i].y, 0.0f, 1e-4f);
    EXPECT_LE(std::fabs(piece->points[i].x), 50.0001f);
    EXPECT_LE(std::fabs(piece->points[i].z), 30.0001f);
  }
}

INSTANTIATE_TEST_SUITE_P(depth, wrap_depth,
                         ::testing::Values(depth_case{0.0f, true, 0xFFCCCCCCu},   // hd 50: 204
                                           depth_case{-1.0f, true, 0xFFCCCCCCu},  // hd 50
                                           depth_case{40.0f, true, 0xFF808080u},  // hd 20: 128
                                           depth_case{20.0f, true, 0xFF010101u},  // far face
                                           depth_case{16.0f, false, 0u}),         // hd 8
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(wrap, zero_alpha_clears_the_alpha_byte_of_the_parameters_colour) {
  test_mesh_t mesh;
  mesh.add_floor(0, 0, 100);
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  decal_holder_t<decal_wrap_e> d(40.0f, 40.0f);
  decal_spawn_t params = defaults();
  params.colour = 0x80204060u;
  params.flags = decal_flag_zero_alpha;
  ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}), &params, 0));
  const decal_piece_t* piece = d.decal.piece_at(0);
  for (uint32_t i = 0; i < piece->point_count; ++i) EXPECT_EQ(piece->colours[i], 0x00204060u);
  // Texture coordinates span the box: the corners of the 40 cm square reach 0 and 1.
  float lo = 1.0f, hi = 0.0f;
  for (uint32_t i = 0; i < 2 * piece->point_count; ++i) {
    lo = std::min(lo, piece->uvs[i]);
    hi = std::max(hi, piece->uvs[i]);
  }
  EXPECT_NEAR(lo, 0.0f, 1e-5f);
  EXPECT_NEAR(hi, 1.0f, 1e-5f);
}

// Max angle 90 against (0, 1, 0): floors and slopes are covered, walls and overhangs are not.
struct angle_case {
  const char* surface;
  vec_t normal;
  float max_angle;
  bool placed;
};

class wrap_angle : public wrap, public ::testing::WithParamInterface<angle_case> {};

TEST_P(wrap_angle, polygons_steeper_than_the_maximum_are_skipped) {
  const vec_t n = vec_normalise(GetParam().normal);
  // A triangle around the origin in the plane of n.
  const vec_t u = std::fabs(n.y) > 0.9f ? vec_t{1, 0, 0} : vec_t{0, 1, 0};
  const vec_t a = vec_normalise(vec_cross(n, u)) * 100.0f;
  const vec_t b = vec_cross(n, a);
  test_mesh_t mesh;
  mesh.add(a, b - a, -a - b, n);
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  decal_holder_t<decal_wrap_e> d(40.0f, 40.0f);
  decal_spawn_t params = defaults();
  params.max_angle = GetParam().max_angle;
  EXPECT_EQ(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}, -n), &params, 0), GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(angle, wrap_angle,
                         ::testing::Values(angle_case{"floor", {0, 1, 0}, 90.0f, true},
                                           angle_case{"slope", {1, 1, 0}, 90.0f, true},
                                           angle_case{"wall", {1, 0, 0}, 90.0f, false},
                                           angle_case{"overhang", {0, -1, 0}, 90.0f, false},
                                           angle_case{"steep_slope", {1, 0.5f, 0}, 60.0f, false},
                                           angle_case{
                                               "wall_without_limit", {1, 0, 0}, 180.0f, true}),
                         [](const auto& info) { return std::string(info.param.surface); });

TEST_F(wrap, excluded_materials_leave_the_decal_unchanged) {
  test_mesh_t mesh;
  mesh.add_floor(0, 0, 100, 0.0f, 5);
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  decal_holder_t<decal_wrap_e> d(40.0f, 40.0f);
  const int32_t excluded[] = {1, 2, 5};
  decal_spawn_t params = defaults();
  params.excluded = excluded;
  params.excluded_count = 3;
  EXPECT_FALSE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}), &params, 0));
  EXPECT_EQ(d.decal.piece_count(), 0);
  EXPECT_EQ(mesh.geo()->ref_count, 1);
  params.excluded_count = 2;  // 5 no longer excluded
  EXPECT_TRUE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}), &params, 0));
}

TEST_F(wrap, kept_pieces_are_never_dropped_and_the_last_dropped_piece_starts_the_fade) {
  test_mesh_t mesh;
  mesh.add_floor(0, 0, 100);
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  const decal_spawn_t params = defaults();
  {
    decal_holder_t<decal_wrap_e> d(40.0f, 40.0f);
    ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}), &params, 1));
    EXPECT_FALSE(d.decal.drop_pieces(1));
    EXPECT_EQ(d.decal.piece_count(), 1);
    EXPECT_EQ(d.decal.fade_time, -1.0f);
    // With an ordinary piece behind it, the kept one moves to the end and the other goes.
    ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {10, 0, 0}), &params, 0));
    EXPECT_EQ(mesh.geo()->ref_count, 3);
    EXPECT_TRUE(d.decal.drop_pieces(1));
    ASSERT_EQ(d.decal.piece_count(), 1);
    EXPECT_EQ(d.decal.piece_at(0)->keep, 1);
    EXPECT_EQ(mesh.geo()->ref_count, 2);
    EXPECT_EQ(d.decal.fade_time, -1.0f);
  }
  EXPECT_EQ(mesh.geo()->ref_count, 1);  // the destroy gave the kept piece's reference back
  {
    decal_holder_t<decal_wrap_e> d(40.0f, 40.0f);
    ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}), &params, 0));
    EXPECT_TRUE(d.decal.drop_pieces(1));
    EXPECT_EQ(d.decal.piece_count(), 0);
    EXPECT_EQ(d.decal.fade_time, decal_generic_e::fade_seconds);
    // A new piece during the fade cancels it.
    ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}), &params, 0));
    EXPECT_EQ(d.decal.fade_time, -1.0f);
    d.decal.fade_out();
    EXPECT_EQ(d.decal.piece_count(), 0);
    EXPECT_EQ(mesh.geo()->ref_count, 1);
  }
}

TEST_F(wrap, the_last_holder_of_a_geometry_deletes_it) {
  auto* mesh = new test_mesh_t;
  mesh->add_floor(0, 0, 100);
  ASSERT_NO_FATAL_FAILURE(mesh->build());
  cd_geo_t* geo = mesh->geo();
  decal_holder_t<decal_wrap_e> d(40.0f, 40.0f);
  const decal_spawn_t params = defaults();
  ASSERT_TRUE(d.decal.place(hit_on(geo, {0, 0, 0}), &params, 0));
  delete mesh;  // the owner lets go; the piece keeps the geometry alive
  EXPECT_EQ(geo->ref_count, 1);
  EXPECT_EQ(d.decal.piece_at(0)->geo, geo);
  d.decal.fade_out();  // ASan sees the geometry deleted here, once
}

TEST_F(wrap, other_wrap_types_project_per_polygon_and_are_named_in_the_log) {
  test_mesh_t mesh;
  mesh.add_floor(0, 0, 100);
  mesh.add({-100, 0, -100}, {100, 0, -100}, {0, 60, -100}, {0, 0, 1});  // a wall behind
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  const decal_spawn_t params = defaults();
  std::vector<uint32_t> points;
  for (int32_t type : {1, 7}) {
    decal_holder_t<decal_wrap_e> d(400.0f, 400.0f, type);
    ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {0, 0, -80}), &params, 0));
    points.push_back(d.decal.piece_at(0)->point_count);
  }
  EXPECT_EQ(points[0], points[1]);
  EXPECT_TRUE(host::log_contains("wrap_type 7 is neither 0 nor 1"));
  EXPECT_TRUE(host::log_contains("/scripts/decals/test.esc"));
}

TEST_F(wrap, pieces_draw_in_front_of_the_surface_when_their_sphere_is_visible) {
  test_mesh_t mesh({500.0f, 0.0f, 0.0f});
  mesh.add_floor(0, 0, 100);
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  decal_holder_t<decal_wrap_e> d(40.0f, 40.0f);
  decal_holder_t<decal_wrap_vk_e> vk(40.0f, 40.0f);
  const decal_spawn_t params = defaults();
  ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {500, 0, 0}), &params, 0));
  ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {600, 0, 0}), &params, 0));
  ASSERT_TRUE(vk.decal.place(hit_on(mesh.geo(), {500, 0, 0}), &params, 0));

  gfx_view_t view{};
  eng::gfx_view_get(&view);
  std::vector<vec_t> tested;
  host::set_sphere_test([&](const vec_t& centre, float) {
    tested.push_back(centre);
    return centre.x < 550.0f;  // the second piece is out of view
  });
  const size_t before = host::render_records().size();
  d.decal.draw();
  vk.decal.draw();
  const std::vector<host::render_record> drawn(host::render_records().begin() + before,
                                               host::render_records().end());
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(tested.size(), 3u);
  for (const host::render_record& r : drawn) {
    EXPECT_EQ(r.kind, host::draw_kind::cache);
    EXPECT_EQ(r.format, 0x12du);
    EXPECT_FLOAT_EQ(r.view.znear, view.znear + 0.5f);
    // Points are kept relative to the geometry and drawn under its translation.
    EXPECT_NEAR(r.world_lo.x, 480.0f, 1e-3f);
    EXPECT_NEAR(r.world_hi.x, 520.0f, 1e-3f);
  }
  EXPECT_EQ(drawn[0].mode, 0u);
  EXPECT_EQ(drawn[1].mode, 0x1u);  // decals.wrap_vk carries its sphere centre
  // ... in the model frame it is drawn under: taken to the world it is the centre, with the
  // geometry's translation counted once.
  const decal_piece_t* vk_piece = vk.decal.piece_at(0);
  const vec_t centre = mesh.geo()->position() + vk_piece->points[0];
  const vec_t key =
      mult_point_matrix(drawn[1].matrix, {drawn[1].extra[0], drawn[1].extra[1], drawn[1].extra[2]});
  EXPECT_NEAR(key.x, centre.x, 1e-3f);
  EXPECT_NEAR(key.y, centre.y, 1e-3f);
  EXPECT_NEAR(key.z, centre.z, 1e-3f);
  gfx_view_t after{};
  eng::gfx_view_get(&after);
  EXPECT_EQ(after.znear, view.znear);  // pushed and popped
  EXPECT_EQ(host::matrix_depth(), 0);
}

TEST_F(wrap, a_plain_decal_covers_only_the_hit_polygons_plane) {
  test_mesh_t mesh;
  mesh.add_floor(0, 0, 100);                                       // ids 0 and 3
  mesh.add({-100, 5, -10}, {100, 5, -10}, {0, 5, 60}, {0, 1, 0});  // a step 5 cm higher
  mesh.add({-100, 0, 30}, {100, 0, 30}, {0, 80, 30}, {0, 0, -1});  // a wall
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  decal_holder_t<decal_plain_e> d(120.0f, 120.0f);
  const decal_spawn_t params = defaults();
  ASSERT_TRUE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}, {0, -1, 0}, 0), &params, 0));
  const decal_piece_t* piece = d.decal.piece_at(0);
  for (uint32_t i = 0; i < piece->point_count; ++i) EXPECT_NEAR(piece->points[i].y, 0.0f, 1e-4f);
  // Without a polygon at the hit (the pool's box placements) nothing is made.
  EXPECT_FALSE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}, {0, -1, 0}, 0xFFFFFFFFu), &params, 0));
  EXPECT_EQ(d.decal.piece_count(), 1);
}

TEST_F(wrap, an_empty_projection_box_places_nothing_and_says_so) {
  test_mesh_t mesh;
  mesh.add_floor(0, 0, 100);
  ASSERT_NO_FATAL_FAILURE(mesh.build());
  decal_holder_t<decal_wrap_e> d(0.0f, 40.0f);
  const decal_spawn_t params = defaults();
  EXPECT_FALSE(d.decal.place(hit_on(mesh.geo(), {0, 0, 0}), &params, 0));
  EXPECT_TRUE(host::log_contains("has an empty projection box"));
}

TEST(wrap_frame, is_orthonormal_with_the_direction_as_its_third_axis) {
  for (const vec_t& n : {vec_t{0, 1, 0}, vec_t{0.3f, 0.8f, -0.2f}, vec_t{1, 0, 0},
                         vec_t{-1, 0, 0.5f}, vec_t{0, 0, -1}, vec_t{0.2f, -0.01f, 1}}) {
    const axial_t f = decal_wrap_e::build_frame(n);
    const vec_t x = mult_normal_matrix(f.m, {1, 0, 0});
    const vec_t y = mult_normal_matrix(f.m, {0, 1, 0});
    const vec_t z = mult_normal_matrix(f.m, {0, 0, 1});
    const vec_t unit = vec_normalise(n);
    EXPECT_NEAR(z.x, unit.x, 1e-5f);
    EXPECT_NEAR(z.y, unit.y, 1e-5f);
    EXPECT_NEAR(z.z, unit.z, 1e-5f);
    EXPECT_NEAR(vec_len(x), 1.0f, 1e-5f);
    EXPECT_NEAR(vec_len(y), 1.0f, 1e-5f);
    EXPECT_NEAR(vec_dot(x, y), 0.0f, 1e-5f);
    EXPECT_NEAR(vec_dot(x, z), 0.0f, 1e-5f);
    EXPECT_NEAR(vec_dot(y, z), 0.0f, 0.02f);  // level directions: y may lean by n.y < 0.02
  }
}

}  // namespace
