// Triangle-mesh geometry: sub-mesh ids, limits, materials and user words, refusals, the tree and
// the rotation rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "physics/cd_geo_mesh.h"

namespace {

// A strip of `triangles` triangles along x in the plane y = 0 (z 0 and 10), all of one winding:
// clockwise as seen from below.
struct strip_t {
  std::vector<vec_t> vertices;
  std::vector<uint16_t> indices;
  // The corners alternate between z = 0 and z = 10, and x advances every second one. Four
  // triangles need 4 + 2 = 6 corners and reach x = 20.
  explicit strip_t(int triangles) {
    for (int j = 0; j < triangles + 2; ++j)
      vertices.push_back({10.0f * (j / 2), 0.0f, 10.0f * (j % 2)});
    for (int t = 0; t < triangles; ++t) {
      const uint16_t a = static_cast<uint16_t>(t), b = static_cast<uint16_t>(t + 1),
                     c = static_cast<uint16_t>(t + 2);
      // Consecutive corners of a strip flip the winding at each step, so odd triangles swap their
      // last two corners to keep facing the same way.
      if (t % 2 == 0) {
        indices.insert(indices.end(), {a, b, c});
      } else {
        indices.insert(indices.end(), {a, c, b});
      }
    }
  }
  // Hands over pointers into the strip. Unless build_begin(true) was called the mesh makes no
  // copy, so the strip must stay alive and unchanged while the mesh is queried.
  bool add_to(cd_geo_mesh_t& mesh, const uint8_t* materials = nullptr, int material_count = 0,
              const int32_t* users = nullptr, int user_count = 0) const {
    return mesh.build_mesh(vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                           static_cast<int>(indices.size()), materials, material_count, users,
                           user_count);
  }
};

// Starts from a zeroed primitive. The flags on return tell which of the requested fields were
// filled in, so callers test those before trusting a field.
cd_primitive_t fetch(cd_geo_t& geo, uint32_t id, uint32_t flags) {
  cd_primitive_t pri{};
  pri.id = id;
  pri.flags = flags;
  geo.get_primitive(&pri, true);
  return pri;
}

// Collects ids depth first, left before right. That order follows from how the tree was split, so
// a caller comparing several leaves sorts first. A null root gives an empty list.
std::vector<uint32_t> tree_ids(const aabb_node_t* node) {
  if (!node) return {};
  if (node->is_leaf())
    return std::vector<uint32_t>(node->leaf_ids(), node->leaf_ids() + node->leaf_count());
  auto ids = tree_ids(node->left_child());
  auto right = tree_ids(node->right_child());
  ids.insert(ids.end(), right.begin(), right.end());
  return ids;
}

struct Mesh : ::testing::Test {
  void SetUp() override { host::log_clear(); }
};

TEST_F(Mesh, SubMeshIdsCarryTheIndexInTheTopBits) {
  cd_geo_mesh_t mesh(2);
  strip_t two(2);
  // Three sub-meshes go into a mesh constructed with 2: that number is a starting size, not a
  // limit.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(two.add_to(mesh));
  mesh.build_tree(0.0f, 1);
  auto ids = tree_ids(mesh.get_tree(nullptr));
  std::sort(ids.begin(), ids.end());
  // An id is the position of the triangle's first index, so a sub-mesh counts 0, 3, 6 and so on,
  // plus its own number times 0x100000.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 3, 0x100000, 0x100003, 0x200000, 0x200003}));
  const cd_primitive_t pri = fetch(mesh, 0x200000, cd_pri_vertices);
  // Compares addresses: the primitive points into the vertices of the sub-mesh.
  EXPECT_EQ(pri.vertices[0], &mesh.submesh(2).vertices[two.indices[0]]);
  EXPECT_EQ(pri.vertex_count, 3);
  EXPECT_EQ(pri.type, cd_pri_triangle);
}

TEST_F(Mesh, TheMeshLimitRefusesTheFourThousandNinetySixthSubMesh) {
  cd_geo_mesh_t mesh(512);
  strip_t one(1);
  // Sub-mesh numbers run from 0 to 4094, and the array has to grow from 512 several times on the
  // way.
  for (int k = 0; k < 4095; ++k) ASSERT_TRUE(one.add_to(mesh)) << k;
  EXPECT_FALSE(host::log_contains("mesh limit"));
  EXPECT_FALSE(one.add_to(mesh));
  EXPECT_TRUE(host::log_contains(
      "<cd_geo_mesh_t> error: cannot build another mesh, mesh limit (0xfff) hit"));
  EXPECT_EQ(mesh.submesh_count(), 4095);
}

TEST_F(Mesh, MaterialsAndUserWordsPerTriangle) {
  strip_t ten(10);
  const uint8_t one_material[] = {7};
  const uint8_t five[] = {1, 2, 3, 4, 5};
  const int32_t users[] = {100, 101, 102};
  cd_geo_mesh_t mesh(4);
  // A single material applies to the whole sub-mesh, whereas user words are always one per
  // triangle: three words cover triangles 0 to 2 and leave the rest without.
  ASSERT_TRUE(ten.add_to(mesh, one_material, 1, users, 3));
  ASSERT_TRUE(ten.add_to(mesh, five, 5));
  ASSERT_TRUE(ten.add_to(mesh));
  mesh.build_tree(10.0f, 4);
  const uint32_t want = cd_pri_material | cd_pri_user;
  for (uint32_t t = 0; t < 10; ++t) {
    cd_primitive_t single = fetch(mesh, 3 * t, want);
    EXPECT_EQ(single.material, 7) << t;
    // The user word is read only when its flag is set. A missing material, by contrast, reads as
    // -1.
    EXPECT_EQ(single.flags & cd_pri_user ? single.user : -1,
              t < 3 ? static_cast<int32_t>(100 + t) : -1);
    EXPECT_EQ((single.flags & cd_pri_user) != 0, t < 3);
    cd_primitive_t per = fetch(mesh, 0x100000 | (3 * t), want);
    // Five materials for ten triangles: triangle 4 gets 5, and triangle 5 onward gets none.
    EXPECT_EQ(per.material, t < 5 ? static_cast<int32_t>(t + 1) : -1) << t;
    EXPECT_EQ((per.flags & cd_pri_material) != 0, t < 5) << t;
    cd_primitive_t none = fetch(mesh, 0x200000 | (3 * t), want);
    EXPECT_EQ(none.material, -1);
    EXPECT_EQ(none.flags, 0u);
  }
}

TEST_F(Mesh, PlaneFacesTheSideFromWhichTheTriangleIsClockwise) {
  // Seen from above (+y, x to the right, z towards the viewer) this runs clockwise.
  const vec_t up[3] = {{0, 5, 0}, {10, 5, 0}, {0, 5, 10}};
  const uint16_t order[3] = {0, 1, 2};
  strip_t two(2);
  cd_geo_mesh_t mesh(2);
  ASSERT_TRUE(mesh.build_mesh(up, 3, order, 3, nullptr, 0, nullptr, 0));
  ASSERT_TRUE(two.add_to(mesh));
  const cd_primitive_t pri = fetch(mesh, 0, cd_pri_plane);
  EXPECT_FLOAT_EQ(pri.plane.y, 1.0f);
  // The plane equation is normal · point + w = 0, so at height 5 with the normal up, w = -5.
  EXPECT_FLOAT_EQ(pri.plane.w, -5.0f);
  EXPECT_FLOAT_EQ(fetch(mesh, 0x100000, cd_pri_plane).plane.y, -1.0f);
  // The second triangle of the strip is an odd one; it faces down like the first only because its
  // corners were swapped.
  EXPECT_FLOAT_EQ(fetch(mesh, 0x100003, cd_pri_plane).plane.y, -1.0f);
}

TEST_F(Mesh, BuildingAfterTheTreeNeedsBuildBegin) {
  strip_t one(1);
  cd_geo_mesh_t mesh(1);
  ASSERT_TRUE(one.add_to(mesh));
  mesh.build_tree(0.0f, 4);
  const aabb_node_t* root = mesh.get_tree(nullptr);
  EXPECT_FALSE(one.add_to(mesh));
  EXPECT_TRUE(host::log_contains("<cd_geo_mesh_t> error: cannot build mesh, missing build_begin"));
  mesh.build_tree(0.0f, 4);
  EXPECT_EQ(mesh.get_tree(nullptr), root) << "a second build_tree changes nothing";
  mesh.build_begin(true);
  // build_begin drops the finished tree, so the root pointer taken above must not be used after
  // this.
  EXPECT_EQ(mesh.get_tree(nullptr), nullptr);
  EXPECT_TRUE(one.add_to(mesh));
}

TEST_F(Mesh, RefusesIndicesBeyondItsVerticesOrBeyondTheIdRange) {
  const vec_t vertices[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  // Three vertices allow the indices 0 to 2, so 3 is the first bad value.
  const uint16_t bad[3] = {0, 1, 3};
  cd_geo_mesh_t mesh(1);
  EXPECT_FALSE(mesh.build_mesh(vertices, 3, bad, 3, nullptr, 0, nullptr, 0));
  EXPECT_TRUE(
      host::log_contains("<cd_geo_mesh_t> error: cannot build mesh, index 3 at position 2"));
  // With 0x100003 indices the last triangle would start at 0x100000, which is already the first id
  // of the next sub-mesh. All indices are 0 and therefore valid, so only the count can cause the
  // refusal.
  std::vector<uint16_t> many(0x100003, 0);
  EXPECT_FALSE(mesh.build_mesh(vertices, 3, many.data(), static_cast<int>(many.size()), nullptr, 0,
                               nullptr, 0));
  EXPECT_TRUE(host::log_contains("exceed the id range"));
  EXPECT_EQ(mesh.submesh_count(), 0);
  // The largest sub-mesh whose ids still fit is accepted.
  many.resize(0x100000);
  EXPECT_TRUE(mesh.build_mesh(vertices, 3, many.data(), static_cast<int>(many.size()), nullptr, 0,
                              nullptr, 0));
  // A trailing partial triangle is not a primitive.
  const uint16_t four[4] = {0, 1, 2, 0};
  cd_geo_mesh_t partial(1);
  ASSERT_TRUE(partial.build_mesh(vertices, 3, four, 4, nullptr, 0, nullptr, 0));
  partial.build_tree(0.0f, 4);
  EXPECT_EQ(tree_ids(partial.get_tree(nullptr)), (std::vector<uint32_t>{0}));
  // Position 3 exists in the index array, but a triangle there would need positions 3 to 5.
  EXPECT_EQ(fetch(partial, 3, cd_pri_vertices).vertex_count, 0);
}

// The allocator of the engine table, failing from the n-th call on.
int allocations_left = 0;
void* (*real_alloc)(size_t) = nullptr;
// Forwards to the saved allocator until the budget is used up, then returns null. real_alloc must
// therefore be set before this function is installed.
void* failing_alloc(size_t size) { return allocations_left-- > 0 ? real_alloc(size) : nullptr; }

TEST_F(Mesh, FailedAllocationsRefuseTheSubMesh) {
  strip_t one(1);
  cd_geo_mesh_t copying(1);
  // Asking for copies adds a second allocation after the array's, and that is the one made to fail
  // first.
  copying.build_begin(true);
  cd_geo_mesh_t plain(1);
  real_alloc = eng::mem_sys_alloc;
  eng::mem_sys_alloc = failing_alloc;
  allocations_left = 1;  // the array grows, the vertex copy fails
  const bool copied = one.add_to(copying);
  allocations_left = 0;  // the array cannot grow
  const bool grown = one.add_to(plain);
  // Restored before the first check, because the table is global and a failing allocator left in
  // place would affect everything that follows.
  eng::mem_sys_alloc = real_alloc;
  EXPECT_FALSE(copied);
  EXPECT_TRUE(host::log_contains(
      "<cd_geo_mesh_t> error: cannot allocate enough memory for the vertex copy"));
  EXPECT_FALSE(grown);
  EXPECT_TRUE(host::log_contains("<cd_geo_mesh_t> error: cannot allocate enough memory for mesh"));
  // A sub-mesh that failed halfway is not counted, and the same mesh accepts it again once memory
  // is available.
  EXPECT_EQ(copying.submesh_count(), 0);
  EXPECT_EQ(plain.submesh_count(), 0);
  EXPECT_TRUE(one.add_to(copying));
  EXPECT_TRUE(one.add_to(plain));
}

TEST_F(Mesh, BoundsAreWidenedUntilARotationRefitsThemExactly) {
  strip_t four(4);  // x 0..20, y 0, z 0..10
  cd_geo_mesh_t mesh(1);
  mesh.build_begin(true);
  ASSERT_TRUE(four.add_to(mesh));
  mesh.build_tree(0.0f, 1);
  const aabb_node_t* root = mesh.get_tree(nullptr);
  // Points at the mesh's live bounds, so the checks after each rotation below read the new values
  // through it.
  const aabb_node_t* b = mesh.get_bounds();
  for (int a = 0; a < cd_axes; ++a) {
    // The margins add up: the leaf takes x from 0 to -1, and the bounds go a further 0.5 to -1.5.
    EXPECT_FLOAT_EQ(b->lo(a), root->lo(a) - 0.5f) << a;
    EXPECT_FLOAT_EQ(b->hi(a), root->hi(a) + 0.5f) << a;
  }
  EXPECT_FLOAT_EQ(root->lo(0), -1.0f) << "leaves are widened by 1";
  // Even an identity rotation refits, and both margins disappear from the bounds.
  mesh.apply_rotation(quat_t::identity());
  // The last two axes are half the sum and half the difference of x and z: at most (20 + 10) / 2 =
  // 15 for the sum, and from (0 - 10) / 2 = -5 to (20 - 0) / 2 = 10 for the difference.
  const float exact_min[5] = {0, 0, 0, 0, -5};
  const float exact_max[5] = {20, 0, 10, 15, 10};
  for (int a = 0; a < cd_axes; ++a) {
    EXPECT_FLOAT_EQ(b->lo(a), exact_min[a]) << a;
    EXPECT_FLOAT_EQ(b->hi(a), exact_max[a]) << a;
  }
  EXPECT_FLOAT_EQ(mesh.get_sphere()->centre.x, 10.0f);
  // A quarter turn about y ((x, z) -> (z, -x)), twice, ends where one quarter turn does: rotation
  // starts from the caller's vertices every time.
  quat_t quarter;
  quarter.set({0.0f, 1.0f, 0.0f}, 90.0f);
  mesh.apply_rotation(quarter);
  // Were rotations to add up, this would be a half turn with x from -20 to 0. Starting afresh, x
  // takes over the old z range 0 to 10, and z becomes -20 to 0.
  mesh.apply_rotation(quarter);
  EXPECT_NEAR(b->hi(0), 10.0f, 1e-4f);
  EXPECT_NEAR(b->lo(0), 0.0f, 1e-4f);
  EXPECT_NEAR(b->lo(2), -20.0f, 1e-4f);
  EXPECT_EQ(four.vertices[2].x, 10.0f) << "the caller's vertices stay";
}

TEST_F(Mesh, WithoutCopiesRotationIsRefused) {
  strip_t one(1);
  cd_geo_mesh_t mesh(1);
  ASSERT_TRUE(one.add_to(mesh));
  mesh.build_tree(0.0f, 4);
  // A copy by value, since a pointer would show the same object before and after and prove
  // nothing.
  const aabb_node_t before = *mesh.get_bounds();
  quat_t q;
  q.set({0.0f, 1.0f, 0.0f}, 45.0f);
  mesh.apply_rotation(q);
  EXPECT_TRUE(host::log_contains(
      "<cd_geo_mesh_t> WARNING: cd_geo_mesh_t collision data rotation not supported"));
  EXPECT_EQ(std::memcmp(&before, mesh.get_bounds(), sizeof before), 0);
}

TEST_F(Mesh, EmptyMeshHasNoTreeAndEmptyBounds) {
  cd_geo_mesh_t mesh(1);
  // Building over no sub-meshes is allowed; it leaves the root null, so callers have to check
  // get_tree before walking it.
  mesh.build_tree(10.0f, 4);
  EXPECT_EQ(mesh.get_tree(nullptr), nullptr);
  EXPECT_EQ(mesh.get_bounds()->lo(0), cd_bounds_empty_min);
  EXPECT_EQ(mesh.get_bounds()->hi(4), cd_bounds_empty_max);
}

TEST_F(Mesh, SegmentHitsTheTriangleBelow) {
  strip_t two(2);
  cd_geo_mesh_t mesh(1);
  ASSERT_TRUE(two.add_to(mesh));
  mesh.build_tree(0.0f, 1);
  float t = -1.0f;
  // The second argument is a direction, not an end point: 10 - 20 * 0.5 reaches y = 0 at t = 0.5.
  // The strip faces down and is struck from above, so with a last argument of 0 the back side
  // counts as well.
  EXPECT_EQ(mesh.intersect_segment({2.0f, 10.0f, 2.0f}, {0.0f, -20.0f, 0.0f}, 0, &t, 0), 1);
  EXPECT_FLOAT_EQ(t, 0.5f);
  // Triangle 3 covers the half of the square where x + z is at least 10, and the segment comes
  // down at (2, 2).
  EXPECT_EQ(mesh.intersect_segment({2.0f, 10.0f, 2.0f}, {0.0f, -20.0f, 0.0f}, 3, &t, 0), 0);
}

// The mesh answers segment tests from its own arrays: each answer and parameter must be the one
// of the standard test, which goes through get_primitive, for ids inside and outside the mesh;
// fetching ahead must pass over ids that name no triangle.
TEST_F(Mesh, SegmentTestsAnswerAsTheStandardTestForEveryId) {
  strip_t four(4);
  cd_geo_mesh_t mesh(1);
  ASSERT_TRUE(four.add_to(mesh));
  ASSERT_TRUE(four.add_to(mesh));
  mesh.build_tree(0.0f, 1);
  struct case_t {
    vec_t origin, dir;
  };
  const case_t segments[] = {{{2.0f, 10.0f, 2.0f}, {0.0f, -20.0f, 0.0f}},
                             {{8.0f, -5.0f, 3.0f}, {0.0f, 20.0f, 0.0f}},
                             {{-5.0f, 1.0f, 5.0f}, {40.0f, -2.0f, 0.0f}},
                             {{12.0f, 10.0f, 8.0f}, {0.0f, -5.0f, 0.0f}}};
  // Triangles of both sub-meshes, a position inside a triangle, the last whole one and past it,
  // a sub-mesh that does not exist.
  const uint32_t ids[] = {0,  3,        6,        9,        1,        10,
                          12, 0x100000, 0x100009, 0x10000a, 0x200000, 0xfff00000};
  int hits = 0;
  for (const case_t& c : segments)
    for (const uint32_t id : ids) {
      // Both start from the same odd value, so the comparison also catches one test writing the
      // parameter on a miss when the other leaves it alone.
      float t = -7.0f, expected_t = -7.0f;
      const int32_t expected = mesh.segment_test_standard(c.origin, c.dir, id, &expected_t);
      EXPECT_EQ(mesh.intersect_segment(c.origin, c.dir, id, &t, 0), expected) << std::hex << id;
      EXPECT_EQ(t, expected_t) << std::hex << id;
      // The parameter is optional; a caller that only wants yes or no passes null.
      EXPECT_EQ(mesh.intersect_segment(c.origin, c.dir, id, nullptr, 0), expected);
      hits += expected;
    }
  // Guards against empty agreement: two tests that both missed everything would match as well.
  EXPECT_GT(hits, 4);
  mesh.prefetch_primitives(ids, static_cast<uint32_t>(std::size(ids)));
  EXPECT_TRUE(host::log_lines().empty());
}

}  // namespace
