// Ray and overlap queries: exclusion codes, nearest and any hit, pair capacity, the mover primitive
// cache beyond its size, box movers through pri_collide, and the statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "host/engine/host.h"
#include "physics/cd_geo_box.h"
#include "physics/cd_geo_compound.h"
#include "physics/cd_geo_mesh.h"
#include "physics/geo_query.h"

namespace {

// Triangles given corner by corner, one sub-mesh; the mesh is built with copies at the end.
struct soup_t {
  std::vector<vec_t> vertices;
  std::vector<uint16_t> indices;
  std::vector<uint8_t> materials;
  void add(const vec_t& a, const vec_t& b, const vec_t& c, uint8_t material = 0) {
    for (const vec_t* p : {&a, &b, &c}) {
      indices.push_back(static_cast<uint16_t>(vertices.size()));
      vertices.push_back(*p);
    }
    materials.push_back(material);
  }
  // A triangle in the plane z = z0 around (x, y), clockwise as seen from +z.
  void add_facing_plus_z(float x, float y, float z0, float size, uint8_t material = 0) {
    add({x - size, y - size, z0}, {x, y + size, z0}, {x + size, y - size, z0}, material);
  }
  void build(cd_geo_mesh_t& mesh, int per_leaf = 4, float min_extent = 0.0f) {
    mesh.build_begin(true);
    ASSERT_TRUE(mesh.build_mesh(vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                                static_cast<int>(indices.size()), materials.data(),
                                static_cast<int>(materials.size()), nullptr, 0));
    mesh.build_tree(min_extent, per_leaf);
  }
};

struct GeoQuery : ::testing::Test {
  void SetUp() override {
    host::log_clear();
    cd_stats_reset();
  }
};

TEST_F(GeoQuery, BackFaceExclusionFromInsideABoxIgnoresTheWallsFacingAway) {
  cd_geo_box_t box({100.0f, 100.0f, 100.0f}, nullptr, 5, -1);
  box.set_position({1000.0f, 0.0f, 0.0f});
  const uint16_t back[] = {cd_exclude_back_faces};
  const uint16_t front[] = {cd_exclude_front_faces};
  cd_id_pair_t ids{};
  vec_t point{};
  const vec_t inside{1000.0f, 0.0f, 0.0f};
  const vec_t beyond{1200.0f, 10.0f, 5.0f};
  EXPECT_FALSE(cd_geo_ray_first_hit(&box, inside, beyond, &ids, &point, back, 1, 0));
  ASSERT_TRUE(cd_geo_ray_first_hit(&box, inside, beyond, &ids, &point, front, 1, 0));
  EXPECT_FLOAT_EQ(point.x, 1050.0f) << "leaves through the +x wall";
  EXPECT_EQ(ids.mover_id, cd_no_primitive);
  EXPECT_LE(ids.hit_id, 1u) << "triangles 0 and 1 are the +x face";
  // From outside, the back-face exclusion still finds the near wall.
  ASSERT_TRUE(cd_geo_ray_first_hit(&box, {800.0f, 0.0f, 0.0f}, inside, &ids, &point, back, 1, 0));
  EXPECT_FLOAT_EQ(point.x, 950.0f);
  EXPECT_TRUE(ids.hit_id == 2 || ids.hit_id == 3) << ids.hit_id;
}

TEST_F(GeoQuery, MaterialExclusionFindsTheTriangleBehind) {
  soup_t soup;
  soup.add_facing_plus_z(0.0f, 0.0f, 10.0f, 20.0f, 3);
  soup.add_facing_plus_z(0.0f, 0.0f, -10.0f, 20.0f, 4);
  cd_geo_mesh_t mesh(1);
  soup.build(mesh);
  const uint16_t skip3[] = {3};
  cd_id_pair_t ids{};
  vec_t point{};
  ASSERT_TRUE(cd_geo_ray_first_hit(&mesh, {0, 0, 50}, {0, 0, -50}, &ids, &point, skip3, 1, 0));
  EXPECT_EQ(ids.hit_id, 3u);
  EXPECT_FLOAT_EQ(point.z, -10.0f);
  ASSERT_TRUE(cd_geo_ray_first_hit(&mesh, {0, 0, 50}, {0, 0, -50}, &ids, &point, nullptr, 0, 0));
  EXPECT_EQ(ids.hit_id, 0u) << "the nearest";
  EXPECT_FLOAT_EQ(point.z, 10.0f);
  const uint16_t both[] = {4, 3};
  EXPECT_FALSE(cd_geo_ray_first_hit(&mesh, {0, 0, 50}, {0, 0, -50}, &ids, &point, both, 2, 0));
  // Any-hit: no id pair asked.
  EXPECT_TRUE(cd_geo_ray_first_hit(&mesh, {0, 0, 50}, {0, 0, -50}, nullptr, nullptr, skip3, 1, 0));
}

TEST_F(GeoQuery, HitExactlyAtTheEndCountsAndNoneBeyond) {
  soup_t soup;
  soup.add_facing_plus_z(0.0f, 0.0f, 0.0f, 20.0f);
  cd_geo_mesh_t mesh(1);
  soup.build(mesh);
  cd_id_pair_t ids{};
  vec_t point{};
  EXPECT_TRUE(cd_geo_ray_first_hit(&mesh, {0, 0, 10}, {0, 0, 0}, &ids, &point, nullptr, 0, 0));
  EXPECT_FALSE(cd_geo_ray_first_hit(&mesh, {0, 0, 10}, {0, 0, 0.01f}, &ids, &point, nullptr, 0, 0));
  cd_stats_t s;
  cd_stats_get(&s);
  EXPECT_EQ(s.ray_calls, 2u);
}

// A mover of `n` small triangles side by side along x and a candidate of one large triangle
// through all of them.
struct overlap_scene_t {
  soup_t mover_soup, candidate_soup;
  cd_geo_mesh_t mover{1}, candidate{1};
  explicit overlap_scene_t(int n) {
    for (int i = 0; i < n; ++i)
      mover_soup.add({10.0f * i, 0, -2}, {10.0f * i, 0, 2}, {10.0f * i + 2, 3, 0});
    candidate_soup.add({-10, 1, -50}, {-10, 1, 50}, {400, 1, 0});
    mover_soup.build(mover);
    candidate_soup.build(candidate);
  }
};

TEST_F(GeoQuery, OverlapCapacityLimitsThePairs) {
  overlap_scene_t scene(20);
  cd_contact_pair_t pairs[32];
  struct {
    int capacity;
    int expect;
  } cases[] = {{16, 16}, {32, 20}, {0, 1}, {1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(cd_geo_overlap(&scene.mover, &scene.candidate, {0, 0, 0}, c.capacity, pairs),
              c.expect)
        << c.capacity;
  }
  // Moved away, nothing touches.
  EXPECT_EQ(cd_geo_overlap(&scene.mover, &scene.candidate, {0, 500, 0}, 32, pairs), 0);
  EXPECT_EQ(cd_geo_overlap(&scene.mover, &scene.candidate, {0, 500, 0}, 0, pairs), 0);
  // The candidate's own position counts: moved with the mover, they touch again.
  scene.candidate.set_position({0, 500, 0});
  EXPECT_EQ(cd_geo_overlap(&scene.mover, &scene.candidate, {0, 500, 0}, 32, pairs), 20);
  EXPECT_EQ(pairs[0].mover, &scene.mover);
  EXPECT_EQ(pairs[0].candidate_id, 0u);
  cd_stats_t s;
  cd_stats_get(&s);
  EXPECT_EQ(s.overlap_calls, 7u);
  EXPECT_GT(s.node_tests, 0u);
  EXPECT_GT(s.primitive_tests, 0u);
}

TEST_F(GeoQuery, MoverLeavesBeyondTheCacheSizeAreFetchedFresh) {
  // One mover leaf of 70 triangles; the candidate leaf holds two triangles, each touching one
  // mover triangle past the 64th. Whichever candidate comes second must see fresh mover data.
  soup_t mover_soup, candidate_soup;
  for (int i = 0; i < 70; ++i)
    mover_soup.add({10.0f * i, 0, -2}, {10.0f * i, 0, 2}, {10.0f * i + 2, 3, 0});
  candidate_soup.add({648, 1, -5}, {648, 1, 5}, {655, 1, 0});
  candidate_soup.add({658, 1, -5}, {658, 1, 5}, {665, 1, 0});
  cd_geo_mesh_t mover(1), candidate(1);
  mover_soup.build(mover, 100, 1e6f);
  candidate_soup.build(candidate, 4);
  ASSERT_TRUE(mover.get_tree(nullptr)->is_leaf());
  ASSERT_EQ(mover.get_tree(nullptr)->leaf_count(), 70);
  cd_contact_pair_t pairs[8];
  const int n = cd_geo_overlap(&mover, &candidate, {0, 0, 0}, 8, pairs);
  ASSERT_EQ(n, 2);
  std::vector<std::pair<uint32_t, uint32_t>> found = {{pairs[0].mover_id, pairs[0].candidate_id},
                                                      {pairs[1].mover_id, pairs[1].candidate_id}};
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::pair<uint32_t, uint32_t>>{{65 * 3, 0}, {66 * 3, 3}}));
}

TEST_F(GeoQuery, BoxMoverAnswersThroughPriCollide) {
  soup_t ground;
  ground.add({-100, 0, -100}, {-100, 0, 100}, {100, 0, 0});
  cd_geo_mesh_t mesh(1);
  ground.build(mesh);
  cd_geo_box_t box({10, 10, 10}, nullptr, -1, -1);
  cd_contact_pair_t pairs[4];
  EXPECT_EQ(cd_geo_overlap(&box, &mesh, {0, 4, 0}, 4, pairs), 1);
  EXPECT_EQ(pairs[0].mover, &box);
  EXPECT_EQ(pairs[0].mover_id, cd_no_primitive);
  EXPECT_EQ(pairs[0].candidate_id, 0u);
  EXPECT_EQ(cd_geo_overlap(&box, &mesh, {0, 6, 0}, 4, pairs), 0);
}

}  // namespace

// --- penetration depth --------------------------------------------------------------------------

struct depth_case_t {
  const char* name;
  vec_t b_size;
  vec_t offset;      // a's position minus b's
  float a_turn;      // degrees about y
  float b_turn;      // degrees about y
  vec_t b_position;  // far from the origin or not: the depth is the same
  float depth;       // cm
};

quat_t turned(float degrees) {
  quat_t q;
  q.set(vec_t{0.0f, 1.0f, 0.0f}, degrees);
  return q;
}

// A 40 cm cube a against a box b: the depth is the shortest way apart, by any axis, whichever
// box is turned and wherever the pair stands.
TEST_F(GeoQuery, penetration_is_the_shortest_way_apart) {
  const float diagonal = 20.0f * std::sqrt(2.0f);  // a's half extent across a 45 degree turn
  const depth_case_t cases[] = {
      {"10 cm into b's +z face", {100, 100, 100}, {0, 0, 60}, 0, 0, {0, 0, 0}, 10.0f},
      {"the same 5 km from the origin", {100, 100, 100}, {0, 0, 60}, 0, 0, {5e5f, 0, -5e5f}, 10.0f},
      {"into a corner: the shallower side counts", {100, 100, 100}, {65, 0, 60}, 0, 0, {}, 5.0f},
      {"touching", {100, 100, 100}, {0, 0, 70}, 0, 0, {}, 0.0f},
      {"apart", {100, 100, 100}, {0, 0, 75}, 0, 0, {}, 0.0f},
      {"a turned 45 degrees, its edge 10 cm in",
       {100, 100, 100},
       {0, 0, 50 + diagonal - 10},
       45,
       0,
       {},
       10.0f},
      {"b turned a quarter: its long side across", {300, 100, 60}, {0, 0, 160}, 0, 90, {}, 10.0f},
      {"wholly inside: the way out through the nearest face",
       {200, 200, 200},
       {70, 0, 0},
       0,
       0,
       {},
       50.0f},
  };
  for (const depth_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    cd_geo_box_t a({40, 40, 40}, nullptr, -1, -1);
    cd_geo_box_t b(c.b_size, nullptr, -1, -1);
    b.set_position(c.b_position);
    b.set_orientation(turned(c.b_turn));
    b.apply_rotation(turned(c.b_turn));
    EXPECT_NEAR(cd_geo_penetration(&a, c.offset, turned(c.a_turn), &b), c.depth, 1e-3f);
  }
}

// A compound counts by its deepest child, a box by its construction transform, and a mesh, having
// no polyhedron, cannot be measured.
TEST_F(GeoQuery, penetration_counts_a_compound_by_its_deepest_child_and_a_mesh_not_at_all) {
  axial_t ahead;
  ahead.identity();
  ahead.translate({0.0f, 0.0f, -100.0f});
  cd_geo_box_t b({100, 100, 100}, nullptr, -1, -1);
  cd_geo_compound_t rig(2);
  ASSERT_TRUE(rig.build_object(new cd_geo_box_t({40, 40, 40}, nullptr, -1, -1)));
  ASSERT_TRUE(rig.build_object(new cd_geo_box_t({40, 40, 40}, &ahead, -1, -1)));
  rig.build_tree();
  // The front box 20 cm into b's +z face, the rear one clear of it.
  EXPECT_NEAR(cd_geo_penetration(&rig, {0, 0, 150}, quat_t::identity(), &b), 20.0f, 1e-3f);
  // Turned half round at z 50: the box at the rig's origin is 20 cm in, the other points away.
  EXPECT_NEAR(cd_geo_penetration(&rig, {0, 0, 50}, turned(180), &b), 20.0f, 1e-3f);
  EXPECT_NEAR(cd_geo_penetration(&rig, {0, 0, 200}, quat_t::identity(), &b), 0.0f, 1e-3f);

  cd_geo_box_t placed({40, 40, 40}, &ahead, -1, -1);
  EXPECT_NEAR(cd_geo_penetration(&placed, {0, 0, 160}, quat_t::identity(), &b), 10.0f, 1e-3f);

  soup_t floor;
  floor.add_facing_plus_z(0, 0, 0, 500);
  cd_geo_mesh_t mesh(1);
  floor.build(mesh);
  EXPECT_EQ(cd_geo_penetration(&b, {0, 0, 0}, quat_t::identity(), &mesh), -1.0f);
  EXPECT_EQ(cd_geo_penetration(&mesh, {0, 0, 0}, quat_t::identity(), &b), -1.0f);
}
