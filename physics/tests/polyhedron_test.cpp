// Winged-edge polyhedron: topology of the box, region planes, refusal of broken face sets.
#include <gtest/gtest.h>

#include "host/engine/host.h"
#include "physics/polyhedron.h"
#include "physics/tests/vclip_shapes.h"

using namespace vclip_test;

namespace {

float distance(const vec4_t& plane, const vec_t& p) {
  return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

TEST(Polyhedron, BoxTopologyHasEightVerticesTwelveEdgesSixQuads) {
  auto box = make_box({2, 4, 6});
  const cd_polyhedron_t& p = box->poly;
  ASSERT_TRUE(p.ready());
  ASSERT_EQ(p.vertices().size(), 8u);
  ASSERT_EQ(p.edges().size(), 12u);
  ASSERT_EQ(p.faces().size(), 6u);
  for (const auto& v : p.vertices()) {
    EXPECT_EQ(v.type, cd_feature_vertex);
    int links = 0;
    for (const cd_poly_edge_link_t* l = v.links; l; l = l->next, ++links) {
      // The link's plane is the edge's plane at this vertex.
      EXPECT_EQ(l->plane, l->edge->tail == &v ? &l->edge->tail_plane : &l->edge->head_plane);
    }
    EXPECT_EQ(links, 3);
    EXPECT_EQ(v.link_count, 3);
  }
  for (const auto& e : p.edges()) {
    EXPECT_EQ(e.type, cd_feature_edge);
    ASSERT_NE(e.face_a, nullptr);
    ASSERT_NE(e.face_b, nullptr);
    EXPECT_NE(e.face_a, e.face_b);
  }
  // The first vertex is the first index of the first face; vertex indices follow the array.
  EXPECT_EQ(p.vertex_index(p.first_vertex()), 0);
  EXPECT_EQ(p.first_face(), &p.faces().front());
  for (const auto& f : p.faces()) {
    EXPECT_EQ(f.type, cd_feature_face);
    EXPECT_EQ(f.vertex_count, 4);
    ASSERT_EQ(f.edges.size(), 4u);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(f.edges[j].position, j);
  }
}

TEST(Polyhedron, BoxPlanesFaceOutwardsAndBoundTheRegions) {
  auto box = make_box({2, 4, 6});
  const cd_polyhedron_t& p = box->poly;
  const vec_t half{1, 2, 3};
  for (const auto& f : p.faces()) {
    vec_t n{f.plane.x, f.plane.y, f.plane.z};
    EXPECT_NEAR(vec_len_sq(n), 1.0f, 1e-6f);
    // Outward: the centre is behind every face, at the half extent along the face's axis.
    float expected = -std::fabs(vec_dot(n, half));
    EXPECT_NEAR(distance(f.plane, {0, 0, 0}), expected, 1e-6f);
    // A point just outside the middle of the face lies in the face's region.
    vec_t mid{0, 0, 0};
    for (const auto& item : f.edges) mid += *item.edge->tail->position + *item.edge->head->position;
    mid = mid * (1.0f / 8.0f) + n * 0.5f;
    for (const auto& item : f.edges) EXPECT_GE(-distance(*item.side_plane, mid), 0.0f);
  }
  for (const auto& e : p.edges()) {
    const vec_t& t = *e.tail->position;
    const vec_t& h = *e.head->position;
    EXPECT_NEAR(distance(e.tail_plane, t), 0.0f, 1e-6f);
    EXPECT_NEAR(distance(e.head_plane, h), 0.0f, 1e-6f);
    EXPECT_GT(distance(e.tail_plane, h), 0.0f);
    EXPECT_GT(distance(e.head_plane, t), 0.0f);
    // Just outside the edge's middle, away from both faces: inside all four planes.
    vec_t out{e.face_a->plane.x + e.face_b->plane.x, e.face_a->plane.y + e.face_b->plane.y,
              e.face_a->plane.z + e.face_b->plane.z};
    vec_t probe = (t + h) * 0.5f + out * 0.25f;
    EXPECT_GT(distance(e.tail_plane, probe), 0.0f);
    EXPECT_GT(distance(e.head_plane, probe), 0.0f);
    EXPECT_GT(distance(e.side_a, probe), 0.0f);
    EXPECT_GT(distance(e.side_b, probe), 0.0f);
    // The side plane of face A separates the edge's region from face A's.
    vec_t over_a = (t + h) * 0.5f - out * 0.1f +
                   vec_t{e.face_a->plane.x, e.face_a->plane.y, e.face_a->plane.z} * 0.3f;
    EXPECT_LT(distance(e.side_a, over_a), 0.0f);
  }
}

TEST(Polyhedron, PlanesFollowVerticesMovedInPlace) {
  auto box = make_box({2, 2, 2});
  const cd_poly_feature_t* first = box->poly.first_face();
  box_corners({4, 6, 8}, box->points.data());
  ASSERT_TRUE(box->poly.compute_planes());
  EXPECT_EQ(box->poly.first_face(), first);
  // The first face is the bottom (y = -3).
  const vec4_t& plane = box->poly.first_face()->plane;
  EXPECT_FLOAT_EQ(plane.y, -1.0f);
  EXPECT_FLOAT_EQ(plane.w, -3.0f);
}

// Face sets that are not closed or not consistently wound are refused without a crash.
struct broken_case_t {
  const char* name;
  std::vector<int32_t> faces;
};

class PolyhedronRefuses : public ::testing::TestWithParam<broken_case_t> {};

TEST_P(PolyhedronRefuses, WithALogLine) {
  vec_t corners[8];
  box_corners({2, 2, 2}, corners);
  cd_polyhedron_t p;
  p.set_vertices(corners);
  const auto& faces = GetParam().faces;
  host::log_clear();
  ASSERT_TRUE(p.add_faces(faces.data(), 4, static_cast<int>(faces.size() / 4)));
  EXPECT_FALSE(p.compute_planes());
  EXPECT_FALSE(p.ready());
  EXPECT_TRUE(host::log_contains("<cd_polyhedron_t> error"));
}

std::vector<int32_t> box_with(int face, std::vector<int32_t> replacement) {
  std::vector<int32_t> f(box_faces, box_faces + 24);
  if (replacement.empty())
    f.erase(f.begin() + 4 * face, f.begin() + 4 * face + 4);
  else
    std::copy(replacement.begin(), replacement.end(), f.begin() + 4 * face);
  return f;
}

INSTANTIATE_TEST_SUITE_P(Cases, PolyhedronRefuses,
                         ::testing::Values(broken_case_t{"mis_wound_face",
                                                         box_with(2, {6, 5, 4, 7})},
                                           broken_case_t{"missing_face", box_with(5, {})}),
                         [](const auto& info) { return info.param.name; });

TEST(Polyhedron, MisWoundFaceLeavesFaceAEmptyAndIsRefused) {
  vec_t corners[8];
  box_corners({2, 2, 2}, corners);
  auto faces = box_with(0, {1, 2, 3, 0});
  cd_polyhedron_t p;
  p.set_vertices(corners);
  p.add_faces(faces.data(), 4, 6);
  int open = 0;
  for (const auto& e : p.edges()) open += e.face_a == nullptr;
  EXPECT_GT(open, 0);
  EXPECT_FALSE(p.compute_planes());
}

TEST(Polyhedron, BadFaceInputIsRefused) {
  vec_t corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const int32_t tri[3] = {0, 1, 2};
  const int32_t negative[3] = {0, -1, 2};
  cd_polyhedron_t p;
  host::log_clear();
  EXPECT_FALSE(p.add_faces(tri, 3, 1));  // no vertex array yet
  p.set_vertices(corners);
  EXPECT_FALSE(p.add_faces(tri, 2, 1));
  EXPECT_FALSE(p.add_faces(negative, 3, 1));
  EXPECT_TRUE(p.faces().empty());
  EXPECT_FALSE(p.compute_planes());
  EXPECT_TRUE(host::log_contains("<cd_polyhedron_t> error"));
}

TEST(Polyhedron, TwoSidedTriangleIsClosedAndDegenerateEdgeKeepsZeroDirection) {
  vec_t corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const int32_t faces[6] = {0, 1, 2, 0, 2, 1};
  cd_polyhedron_t p;
  p.set_vertices(corners);
  ASSERT_TRUE(p.add_faces(faces, 3, 2));
  ASSERT_TRUE(p.compute_planes());
  EXPECT_EQ(p.vertices().size(), 3u);
  EXPECT_EQ(p.edges().size(), 3u);
  // (0, 1, 2) runs clockwise as seen from above, so its normal points up.
  EXPECT_FLOAT_EQ(p.faces()[0].plane.y, 1.0f);
  EXPECT_FLOAT_EQ(p.faces()[1].plane.y, -1.0f);

  corners[1] = corners[0];
  ASSERT_TRUE(p.compute_planes());
  const cd_poly_edge_t& degenerate = p.edges()[0];
  EXPECT_EQ(degenerate.unit.x, 0.0f);
  EXPECT_EQ(degenerate.unit.y, 0.0f);
  EXPECT_EQ(degenerate.unit.z, 0.0f);
}

TEST(Polyhedron, ClearForgetsEverything) {
  auto box = make_box({1, 1, 1});
  box->poly.clear();
  EXPECT_FALSE(box->poly.ready());
  EXPECT_EQ(box->poly.first_vertex(), nullptr);
  EXPECT_EQ(box->poly.first_face(), nullptr);
  EXPECT_EQ(box->poly.get_vertices(), nullptr);
}

}  // namespace
