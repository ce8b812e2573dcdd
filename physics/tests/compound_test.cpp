// Compound geometry: adoption and refusals, the tree over the children's roots, tagged ids, checked
// tags, collision through the children, release and rebuild.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "physics/cd_geo_box.h"
#include "physics/cd_geo_compound.h"
#include "physics/cd_geo_mesh.h"

namespace {

// Builds a compound geometry from two boxes, a 50 cube around z = -100 and a 20 x 40 x 60 box
// around z = +100, and checks it from adoption to release. Children enter through build_object,
// build_tree joins their roots, and queries then name a primitive by an id that carries the
// child's number. Ownership runs through all the tests: an adopted child is released by the
// compound, while one that was refused or never offered has to be deleted by the test itself.
axial_t moved_by(const vec_t& p) {
  axial_t a;
  a.identity();
  a.translate(p);
  return a;
}

// A box that counts its destruction.
struct counted_box_t : cd_geo_box_t {
  counted_box_t(const vec_t& size, const axial_t* transform, int* deaths)
      : cd_geo_box_t(size, transform, -1, -1), deaths(deaths) {}
  // Counts through a pointer into the fixture, which outlives any compound a test declares
  // locally.
  ~counted_box_t() override { ++*deaths; }
  int* deaths;
};

struct Compound : ::testing::Test {
  // The counter and both transforms stand before the boxes because member initialisers run in
  // declaration order and the boxes take their addresses.
  int deaths = 0;
  axial_t front = moved_by({0.0f, 0.0f, -100.0f});
  axial_t back = moved_by({0.0f, 0.0f, 100.0f});
  // No TearDown frees these two, so each test must either have both adopted or delete what is left
  // over.
  cd_geo_box_t* first = new counted_box_t({50.0f, 50.0f, 50.0f}, &front, &deaths);
  cd_geo_box_t* second = new counted_box_t({20.0f, 40.0f, 60.0f}, &back, &deaths);
  void SetUp() override { host::log_clear(); }
};

TEST_F(Compound, TwoBoxesGiveOneInnerNodeOverTheirLeaves) {
  cd_geo_compound_t compound(2);
  ASSERT_TRUE(compound.build_object(first));
  ASSERT_TRUE(compound.build_object(second));
  compound.build_tree();
  const aabb_node_t* root = compound.get_tree(nullptr);
  ASSERT_NE(root, nullptr);
  ASSERT_FALSE(root->is_leaf());
  const aabb_node_t* first_leaf = first->get_tree(nullptr);
  const aabb_node_t* second_leaf = second->get_tree(nullptr);
  // Either order of the children is accepted; only the identity of the two leaves matters, which
  // shows they are linked in and not copied.
  EXPECT_TRUE((root->left_child() == first_leaf && root->right_child() == second_leaf) ||
              (root->left_child() == second_leaf && root->right_child() == first_leaf));
  for (int a = 0; a < cd_axes; ++a) {
    EXPECT_FLOAT_EQ(root->lo(a), std::fmin(first_leaf->lo(a), second_leaf->lo(a))) << a;
    EXPECT_FLOAT_EQ(compound.get_bounds()->hi(a), std::fmax(first_leaf->hi(a), second_leaf->hi(a)))
        << a;
  }
  // The bits from 26 up hold the child's position plus one, and the bits below hold its own id.
  // The second child's triangle 5 thus becomes 0x08000005, and tag 0 stays free to mean no child.
  EXPECT_EQ(second_leaf->leaf_ids()[5], (2u << 26) | 5u);
  EXPECT_EQ(first_leaf->leaf_ids()[11], (1u << 26) | 11u);
  EXPECT_TRUE(compound.shape_flags & cd_shape_pri_collide);
}

TEST_F(Compound, TaggedIdResolvesToTheChildsPrimitive) {
  cd_geo_compound_t compound(2);
  compound.build_object(first);
  compound.build_object(second);
  compound.build_tree();
  cd_primitive_t through{};
  through.id = (2u << 26) | 5u;
  through.flags = cd_pri_vertices | cd_pri_plane;
  compound.get_primitive(&through, false);
  cd_primitive_t own{};
  own.id = 5;
  own.flags = cd_pri_vertices | cd_pri_plane;
  second->get_primitive(&own, false);
  EXPECT_EQ(through.id, (2u << 26) | 5u);
  // These are pointers, so equality means the compound hands out the child's own vertices.
  for (int v = 0; v < 3; ++v) EXPECT_EQ(through.vertices[v], own.vertices[v]);
  EXPECT_EQ(through.plane.y, own.plane.y);
  // Asked of the child with the resolve flag, the parent answers.
  cd_primitive_t resolved{};
  resolved.id = (2u << 26) | 5u;
  resolved.flags = cd_pri_vertices;
  // With false the child took the bare id 5; with true it takes the tagged id and passes the
  // request up to its parent.
  second->get_primitive(&resolved, true);
  EXPECT_EQ(resolved.vertices[0], own.vertices[0]);
}

TEST_F(Compound, TagsThatNameNoChildAreNoPrimitive) {
  // Room for three but only two adopted, so tag 3 is within the capacity and still names nobody.
  // The other ids try tag 0 and 63, the largest tag six bits can hold.
  cd_geo_compound_t compound(3);
  compound.build_object(first);
  compound.build_object(second);
  for (uint32_t id : {5u, (3u << 26) | 5u, (63u << 26) | 1u}) {
    cd_primitive_t pri{};
    pri.id = id;
    pri.flags = cd_pri_vertices | cd_pri_bounds;
    compound.get_primitive(&pri, true);
    // Cleared flags are how a caller learns that nothing was filled in.
    EXPECT_EQ(pri.flags, 0u) << std::hex << id;
    EXPECT_EQ(pri.vertex_count, 0);
    float t = 0.0f;
    EXPECT_EQ(compound.intersect_segment({0, 0, 0}, {0, 0, -200}, id, &t, 0), 0);
  }
}

TEST_F(Compound, RefusesCompoundsDuplicatesAndOverflow) {
  cd_geo_compound_t compound(2);
  cd_geo_compound_t inner(1);
  EXPECT_FALSE(compound.build_object(&inner));
  // Has to be checked before the refusals below, which do write to the log.
  EXPECT_TRUE(host::log_lines().empty()) << "a compound child is refused silently";
  ASSERT_TRUE(compound.build_object(first));
  EXPECT_FALSE(compound.build_object(first));
  EXPECT_TRUE(host::log_contains("<cd_geo_compound_t> <cd_mesh_t> build_object"));
  EXPECT_TRUE(host::log_contains(": is already there"));
  ASSERT_TRUE(compound.build_object(second));
  cd_geo_box_t third({1, 1, 1}, nullptr, -1, -1);
  third.ref_count = 2;  // not handed over: it outlives the compound
  EXPECT_FALSE(compound.build_object(&third));
  EXPECT_TRUE(host::log_contains(": limit (2) overflow"));
  EXPECT_EQ(compound.child_count(), 2);
}

TEST_F(Compound, OneChildMakesItsLeafTheRoot) {
  cd_geo_compound_t compound(2);
  compound.build_object(first);
  compound.build_tree();
  // With one child there is nothing to join, so no inner node is made and the child's leaf serves
  // directly.
  EXPECT_EQ(compound.get_tree(nullptr), first->get_tree(nullptr));
  delete second;
}

TEST_F(Compound, PriCollideStopsAtTheFirstChildThatReports) {
  cd_geo_compound_t compound(2);
  compound.build_object(first);
  compound.build_object(second);
  compound.build_tree();
  // A triangle inside the second box only (its box sits at z = +100).
  const vec_t tri[3] = {{0, 0, 95}, {5, 0, 100}, {0, 5, 100}};
  cd_primitive_t other{};
  other.type = cd_pri_triangle;
  // The primitive only points at the corners, so the array must live as long as the primitive is
  // used.
  for (int v = 0; v < 3; ++v) other.vertices[v] = &tri[v];
  other.vertex_count = 3;
  axial_t frames;
  frames.identity();
  cd_geo_t* geo = nullptr;
  uint32_t id = 0;
  // The first box spans z -125 to -75 and misses the triangle, so the search has to go on to the
  // second child.
  EXPECT_TRUE(compound.pri_collide(frames, other, &geo, &id));
  EXPECT_EQ(geo, second);
  const vec_t away[3] = {{500, 0, 0}, {505, 0, 0}, {500, 5, 0}};
  for (int v = 0; v < 3; ++v) other.vertices[v] = &away[v];
  EXPECT_FALSE(compound.pri_collide(frames, other, &geo, &id));
  // The geometry is written even on a miss, so only the return value tells whether anything was
  // hit.
  EXPECT_EQ(geo, second) << "the last child tried";
  EXPECT_EQ(id, cd_no_primitive);
  cd_geo_compound_t empty(2);
  EXPECT_FALSE(empty.pri_collide(frames, other, &geo, &id));
  // Without children to try, the compound names itself.
  EXPECT_EQ(geo, &empty);
}

TEST_F(Compound, ClearDestroysHandedOverChildrenAndFreesSurvivors) {
  cd_geo_box_t survivor({10, 10, 10}, nullptr, -1, -1);
  // Releasing a child takes one reference away and destroys it at zero. The second reference keeps
  // the compound from deleting this stack object.
  survivor.ref_count = 2;
  {
    cd_geo_compound_t compound(3);
    compound.build_object(first);
    compound.build_object(second);
    compound.build_object(&survivor);
    compound.build_tree();
    compound.build_tree();  // a rebuild frees the previous block (checked by the leak sanitizer)
    compound.clear();
    // Checked inside the scope, so the deaths come from clear and not from the destructor.
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(compound.child_count(), 0);
    EXPECT_EQ(compound.get_tree(nullptr), nullptr);
  }
  // Read after the compound's destructor has run as well: 2 - 1 = 1 shows that the child was
  // released once, not twice.
  EXPECT_EQ(survivor.ref_count, 1);
  EXPECT_EQ(survivor.parent, nullptr);
  EXPECT_EQ(survivor.get_tree(nullptr)->leaf_ids()[5], 5u) << "ids untagged again";
  cd_primitive_t pri{};
  pri.id = 5;
  pri.flags = cd_pri_vertices;
  survivor.get_primitive(&pri, true);
  EXPECT_EQ(pri.vertex_count, 3) << "answers for itself";
}

TEST_F(Compound, RotationTurnsTheChildrenAndRefitsTheJoiningNode) {
  cd_geo_compound_t compound(2);
  compound.build_object(first);
  compound.build_object(second);
  compound.build_tree();
  EXPECT_NEAR(compound.get_bounds()->hi(2), 131.0f,
              1e-3f);  // second box to z 130, leaf widened by 1
  quat_t quarter;
  quarter.set({0.0f, 1.0f, 0.0f}, 90.0f);
  compound.apply_rotation(quarter);
  // The boxes now lie along x; the joining node follows.
  EXPECT_NEAR(compound.get_bounds()->hi(0), 131.0f, 1e-2f);
  // What lies along z now is the boxes' former x extent, at most 25 from the first box plus the
  // leaf margin of 1, so about 26.
  EXPECT_LT(compound.get_bounds()->hi(2), 40.0f);
}

TEST_F(Compound, MeshChildWithIdsBeyondTwentyFourBitsIsRefused) {
  std::vector<vec_t> v = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  std::vector<uint16_t> i = {0, 1, 2};
  auto* mesh = new cd_geo_mesh_t(32);
  // Sub-mesh k starts its ids at k * 0x100000, so the seventeenth (k = 16) starts at 0x1000000,
  // the first value that needs a 25th bit.
  for (int k = 0; k < 17; ++k) mesh->build_mesh(v.data(), 3, i.data(), 3, nullptr, 0, nullptr, 0);
  mesh->build_tree(0.0f, 4);
  cd_geo_compound_t compound(3);
  EXPECT_FALSE(compound.build_object(mesh));
  EXPECT_TRUE(host::log_contains("primitive ids beyond 24 bits"));
  // A refused child stays with the caller, and this test adopts none of the three.
  delete mesh;
  delete first;
  delete second;
}

}  // namespace
