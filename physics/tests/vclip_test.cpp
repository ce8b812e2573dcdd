// V-Clip closest-feature walk: the states on hand-built configurations, the step limit, and a
// seeded comparison with brute-force distances over random convex shapes.
#include <gtest/gtest.h>

#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "physics/tests/vclip_shapes.h"
#include "physics/vclip.h"

using namespace vclip_test;

namespace {

const cd_poly_vertex_t* vertex_of(const cd_polyhedron_t& p, int index) {
  for (const auto& v : p.vertices())
    if (p.vertex_index(&v) == index) return &v;
  return nullptr;
}
const cd_poly_edge_t* edge_of(const cd_polyhedron_t& p, int a, int b) {
  for (const auto& e : p.edges()) {
    int t = p.vertex_index(e.tail), h = p.vertex_index(e.head);
    if ((t == a && h == b) || (t == b && h == a)) return &e;
  }
  return nullptr;
}
// The face whose outward normal is closest to the direction.
const cd_poly_face_t* face_towards(const cd_polyhedron_t& p, const vec_t& dir) {
  const cd_poly_face_t* best = nullptr;
  float best_dot = -2.0f;
  for (const auto& f : p.faces()) {
    float d = vec_dot({f.plane.x, f.plane.y, f.plane.z}, dir);
    if (d > best_dot) {
      best_dot = d;
      best = &f;
    }
  }
  return best;
}

// One distance query between two placed shapes.
struct query_t {
  const shape_t* a;
  pose_t pa;
  const shape_t* b;
  pose_t pb;
  const cd_poly_feature_t* fa = nullptr;
  const cd_poly_feature_t* fb = nullptr;
  vec_t point_a{}, point_b{};
  vclip_status_t status{};

  float run() {
    mat_sq_t a_to_b = between(pa, pb), b_to_a = between(pb, pa);
    return vclip_distance(a->poly, a_to_b, b->poly, b_to_a, fa, fb, point_a, point_b, &status);
  }
};

TEST(VClip, SharedVertexTouchesAtDistanceZero) {
  auto a = make_box({2, 2, 2});
  auto b = make_box({2, 2, 2});
  query_t q{a.get(), make_pose({0, 0, 0}), b.get(), make_pose({2, 2, 2})};
  q.fa = vertex_of(a->poly, 6);  // (1, 1, 1)
  q.fb = vertex_of(b->poly, 0);  // (-1, -1, -1), placed at (1, 1, 1)
  float d = q.run();
  EXPECT_EQ(q.status, vclip_status_t::contact);
  EXPECT_LE(std::fabs(d), 1e-6f);
  EXPECT_VEC_NEAR(q.point_a, {1, 1, 1}, 1e-5f);
  EXPECT_VEC_NEAR(q.point_b, {-1, -1, -1}, 1e-5f);
}

TEST(VClip, VertexExactlyOnFaceTouchesThere) {
  std::vector<vec_t> tetra = {{0.2f, 1, 0.3f}, {1, 3, 0}, {-1, 3, 0.5f}, {0, 3, -1}};
  auto a = make_hull(tetra);
  auto b = make_box({2, 2, 2});
  query_t q{a.get(), make_pose({0, 0, 0}), b.get(), make_pose({0, 0, 0})};
  q.fa = vertex_of(a->poly, 0);
  q.fb = face_towards(b->poly, {0, 1, 0});
  float d = q.run();
  EXPECT_EQ(q.status, vclip_status_t::contact);
  EXPECT_EQ(d, 0.0f);
  EXPECT_VEC_NEAR(q.point_b, {0.2f, 1, 0.3f}, 0.0f);
}

TEST(VClip, VertexInsideCubeGivesNegativeDepthOnNearestFace) {
  // A flat two-sided triangle 0.5 below the top face of a cube of side 10.
  vec_t tri[3] = {{-1, 4.5f, -1}, {1, 4.5f, -1}, {0, 4.5f, 1}};
  const int32_t faces[6] = {0, 1, 2, 0, 2, 1};
  shape_t a;
  a.poly.set_vertices(tri);
  a.poly.add_faces(faces, 3, 2);
  ASSERT_TRUE(a.poly.compute_planes());
  auto b = make_box({10, 10, 10});
  query_t q{&a, make_pose({0, 0, 0}), b.get(), make_pose({0, 0, 0})};
  q.fb = face_towards(b->poly, {0, 1, 0});
  float d = q.run();
  EXPECT_EQ(q.status, vclip_status_t::contact);
  EXPECT_FLOAT_EQ(d, -0.5f);
  EXPECT_EQ(q.fb, face_towards(b->poly, {0, 1, 0}));
  EXPECT_VEC_NEAR(q.point_b, {q.point_a.x, 5, q.point_a.z}, 1e-5f);
}

// Two tetrahedra whose edges cross: A's top edge runs along x at y = 0, B's bottom edge along z,
// placed at (0.3, gap, 0) and turned a little about y.
struct crossing_t {
  std::unique_ptr<shape_t> a = make_hull({{-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, -1, -1}});
  std::unique_ptr<shape_t> b = make_hull({{0, 0, -1}, {0, 0, 1}, {1, 1, 0}, {-1, 1, 0}});
  pose_t pose_b;
  explicit crossing_t(float gap) {
    quat_t turn;
    turn.set({0, 1, 0}, 20.0f);
    pose_b = make_pose({0.3f, gap, 0}, turn);
  }
};

TEST(VClip, CrossingEdgesGiveTheirCommonPerpendicular) {
  for (bool from_edges : {true, false}) {
    SCOPED_TRACE(from_edges ? "started on the two edges" : "started on the first vertices");
    crossing_t c(0.7f);
    query_t q{c.a.get(), make_pose({0, 0, 0}), c.b.get(), c.pose_b};
    if (from_edges) {
      q.fa = edge_of(c.a->poly, 0, 1);
      q.fb = edge_of(c.b->poly, 0, 1);
    }
    float d = q.run();
    EXPECT_EQ(q.status, vclip_status_t::apart);
    EXPECT_NEAR(d, 0.7f, 1e-5f);
    EXPECT_EQ(q.fa, edge_of(c.a->poly, 0, 1));
    EXPECT_EQ(q.fb, edge_of(c.b->poly, 0, 1));
    EXPECT_VEC_NEAR(q.point_a, {0.3f, 0, 0}, 1e-5f);
    EXPECT_VEC_NEAR(mult_point_matrix(c.pose_b.m, q.point_b), {0.3f, 0.7f, 0}, 1e-5f);
  }
}

TEST(VClip, ParallelEdgesMeetWithinBothSpans) {
  // Two boxes side by side along the diagonal: their nearest edges run along z, overlapping on
  // z in [-0.5, 1].
  auto a = make_box({2, 2, 2});
  auto b = make_box({2, 2, 2});
  query_t q{a.get(), make_pose({0, 0, 0}), b.get(), make_pose({3, 3, 0.5f})};
  q.fa = edge_of(a->poly, 5, 6);  // x = 1, y = 1
  q.fb = edge_of(b->poly, 0, 3);  // x = -1, y = -1 in B
  float d = q.run();
  EXPECT_EQ(q.status, vclip_status_t::apart);
  EXPECT_NEAR(d, std::sqrt(2.0f), 1e-5f);
  vec_t wb = mult_point_matrix(q.pb.m, q.point_b);
  EXPECT_NEAR(q.point_a.x, 1.0f, 1e-5f);
  EXPECT_NEAR(wb.x, 2.0f, 1e-5f);
  EXPECT_NEAR(wb.z, q.point_a.z, 1e-5f);
  EXPECT_GE(q.point_a.z, -0.5f - 1e-5f);
  EXPECT_LE(q.point_a.z, 1.0f + 1e-5f);
}

TEST(VClip, EdgeThroughFaceReportsContact) {
  auto b = make_box({10, 10, 10});
  struct {
    const char* name;
    vec_t tail, head;
    float distance;
  } cases[] = {
      {"piercing", {0, 4.25f, 0}, {0, 6, 0}, -0.75f},
      {"lying in the face", {-1, 5, 0}, {1, 5, 0}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vec_t side = c.head - c.tail;
    vec_t off = vec_cross(side, {0.3f, 0.4f, 0.5f});
    auto a = make_hull(
        {c.tail, c.head, c.tail + off + vec_t{0, 2, 0}, c.head - off + vec_t{0, 2, 0.5f}});
    query_t q{a.get(), make_pose({0, 0, 0}), b.get(), make_pose({0, 0, 0})};
    q.fa = edge_of(a->poly, 0, 1);
    q.fb = face_towards(b->poly, {0, 1, 0});
    float d = q.run();
    EXPECT_EQ(q.status, vclip_status_t::contact);
    EXPECT_NEAR(d, c.distance, 1e-6f);
    if (c.distance < 0) {
      EXPECT_VEC_NEAR(q.point_a, c.tail, 1e-5f);
      EXPECT_VEC_NEAR(q.point_b, {c.tail.x, 5, c.tail.z}, 1e-5f);
    }
  }
}

TEST(VClip, TwoFacesEndTheWalkAtOnce) {
  auto a = make_box({2, 2, 2});
  auto b = make_box({2, 2, 2});
  query_t q{a.get(), make_pose({0, 0, 0}), b.get(), make_pose({5, 0, 0})};
  q.fa = a->poly.first_face();
  q.fb = b->poly.first_face();
  q.point_a = {7, 7, 7};
  float d = q.run();
  EXPECT_EQ(d, 0.0f);
  EXPECT_EQ(q.status, vclip_status_t::face_face);
  EXPECT_VEC_NEAR(q.point_a, {7, 7, 7}, 0.0f);
}

TEST(VClip, RefusesAPolyhedronWithoutPlanes) {
  auto a = make_box({2, 2, 2});
  cd_polyhedron_t empty;
  // A box with its top face wound the wrong way: refused by compute_planes.
  vec_t corners[8];
  box_corners({2, 2, 2}, corners);
  int32_t faces[24];
  std::copy(box_faces, box_faces + 24, faces);
  std::swap(faces[9], faces[11]);
  cd_polyhedron_t mis_wound;
  mis_wound.set_vertices(corners);
  mis_wound.add_faces(faces, 4, 6);
  ASSERT_FALSE(mis_wound.compute_planes());
  host::log_clear();
  for (const cd_polyhedron_t* bad : {&empty, &mis_wound}) {
    mat_sq_t id = mat_sq_t::identity();
    const cd_poly_feature_t* fa = nullptr;
    const cd_poly_feature_t* fb = nullptr;
    vec_t pa, pb;
    vclip_status_t status{};
    EXPECT_EQ(vclip_distance(a->poly, id, *bad, id, fa, fb, pa, pb, &status), -1.0f);
    EXPECT_EQ(status, vclip_status_t::invalid);
    EXPECT_EQ(fa, nullptr);
    vclip_contact_t found[3];
    EXPECT_EQ(vclip_contacts(*bad, to_axial(make_pose({0, 0, 0})), a->poly,
                             to_axial(make_pose({0, 0, 0})), 4.0f, found, 3),
              0);
  }
  EXPECT_TRUE(host::log_contains("<vclip_distance> error"));
  EXPECT_TRUE(host::log_contains("<vclip_contacts> error"));
}

TEST(VClip, CycleEndsAfterTheStepLimitWithMinusOne) {
  // A box whose edge planes were corrupted so that a face and one of its edges send the walk to
  // each other forever.
  auto a = make_box({1, 1, 1});
  auto b = make_box({4, 4, 4});
  const cd_poly_face_t* face = b->poly.first_face();
  auto& edge = const_cast<cd_poly_edge_t&>(*face->edges[0].edge);
  ASSERT_EQ(edge.face_b, face);
  edge.tail_plane = edge.head_plane = {0, 0, 0, 1};  // never left through its ends
  edge.side_b = {0, 0, 0, 100};                      // the face always leaves towards the edge
  edge.side_a = {0, 0, 0, -1};                       // the edge always leaves towards face A...
  edge.face_a = const_cast<cd_poly_face_t*>(face);   // ...which is the same face
  query_t q{a.get(), make_pose({0, 10, 0}), b.get(), make_pose({0, 0, 0})};
  q.fb = face;
  host::log_clear();
  float d = q.run();
  EXPECT_EQ(d, -1.0f);
  EXPECT_EQ(q.status, vclip_status_t::cycle);
  EXPECT_TRUE(host::log_contains("V-Clip cycle detected -> exiting"));
  EXPECT_TRUE(q.fb == face || q.fb == &edge);
  EXPECT_EQ(q.fa, a->poly.first_vertex());
}

// ---- randomised comparison with brute force ---------------------------------------------------

std::unique_ptr<shape_t> random_shape(std::mt19937& rng, bool box) {
  std::uniform_real_distribution<float> extent(5.0f, 100.0f);
  if (box) return make_box({extent(rng), extent(rng), extent(rng)});
  std::normal_distribution<float> g(0.0f, 1.0f);
  vec_t radii{extent(rng) * 0.5f, extent(rng) * 0.5f, extent(rng) * 0.5f};
  std::vector<vec_t> points;
  for (int i = 0; i < 20; ++i) {
    vec_t d{g(rng), g(rng), g(rng)};
    d = d * (1.0f / std::sqrt(vec_len_sq(d)));
    points.push_back({d.x * radii.x, d.y * radii.y, d.z * radii.z});
  }
  return make_hull(points);
}

// Checks one answer against the brute-force reference; answers whether it was a separated one.
bool check_answer(const query_t& q, float d, const world_shape_t& wa, const world_shape_t& wb,
                  bool overlap, double reference, float tolerance) {
  EXPECT_TRUE(q.status == vclip_status_t::apart || q.status == vclip_status_t::contact)
      << "status " << static_cast<int>(q.status);
  if (overlap) {
    EXPECT_EQ(q.status, vclip_status_t::contact);
    return false;
  }
  if (q.status == vclip_status_t::contact) {
    // Touching within rounding is the only contact two separated shapes may report.
    EXPECT_LT(reference, tolerance);
    return false;
  }
  EXPECT_NEAR(d, reference, tolerance);
  dvec pa = dv(mult_point_matrix(q.pa.m, q.point_a));
  dvec pb = dv(mult_point_matrix(q.pb.m, q.point_b));
  EXPECT_NEAR(dlen(pa - pb), d, tolerance);
  // Both points lie on their shapes (inside up to the tolerance).
  auto within = [&](const world_shape_t& s, const dvec& p) {
    for (size_t t = 0; t < s.triangles.size(); t += 3) {
      const dvec &a = s.points[s.triangles[t]], &b = s.points[s.triangles[t + 1]],
                 &c = s.points[s.triangles[t + 2]];
      dvec n = dcross(c - a, b - a);
      if (ddot(n, p - a) / dlen(n) > tolerance) return false;
    }
    return true;
  };
  EXPECT_TRUE(within(wa, pa));
  EXPECT_TRUE(within(wb, pb));
  return true;
}

TEST(VClip, RandomPairsMatchBruteForceFromAnyStart) {
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 1000);
  int separated = 0, overlapped = 0, verified = 0;
  for (int pair = 0; pair < 150; ++pair) {
    SCOPED_TRACE(testing::Message() << "pair " << pair);
    auto a = random_shape(rng, pair % 3 == 0);
    auto b = random_shape(rng, pair % 3 != 2);
    ASSERT_TRUE(a->poly.ready());
    ASSERT_TRUE(b->poly.ready());
    float reach = (a->size + b->size) * 0.6f;
    vec_t pos_a{unit(rng) * 50, unit(rng) * 50, unit(rng) * 50};
    vec_t offset{unit(rng), unit(rng), unit(rng)};
    offset = offset * (reach / std::sqrt(vec_len_sq(offset) + 1e-6f) *
                       (0.3f + 0.9f * (unit(rng) + 1) * 0.5f));
    pose_t pa = make_pose(pos_a, random_rotation(rng));
    quat_t rot_b = random_rotation(rng);
    pose_t pb = make_pose(pos_a + offset, rot_b);
    world_shape_t wa = place(*a, pa), wb = place(*b, pb);
    bool overlap = overlapping(wa, wb);
    double reference = overlap ? 0.0 : brute_distance(wa, wb);
    float tolerance = 1e-3f * std::max(a->size, b->size);
    overlap ? ++overlapped : ++separated;

    const cd_poly_feature_t* starts[][2] = {
        {nullptr, nullptr},
        {vertex_at(a->poly, pick(rng)), edge_at(b->poly, pick(rng))},
        {face_at(a->poly, pick(rng)), vertex_at(b->poly, pick(rng))},
        {edge_at(a->poly, pick(rng)), edge_at(b->poly, pick(rng))},
        {edge_at(a->poly, pick(rng)), face_at(b->poly, pick(rng))},
    };
    for (const auto& start : starts) {
      query_t q{a.get(), pa, b.get(), pb, start[0], start[1]};
      float d = q.run();
      verified += check_answer(q, d, wa, wb, overlap, reference, tolerance);
      if (q.status != vclip_status_t::apart) continue;
      // Warm start: B moves a little; the walk continues from the previous answer.
      quat_t nudge;
      nudge.set({unit(rng), unit(rng), unit(rng)}, 2.0f);
      pose_t moved =
          make_pose(pos_a + offset + vec_t{unit(rng), unit(rng), unit(rng)}, nudge * rot_b);
      query_t w{a.get(), pa, b.get(), moved, q.fa, q.fb};
      world_shape_t wb2 = place(*b, w.pb);
      bool overlap2 = overlapping(wa, wb2);
      float d2 = w.run();
      verified += check_answer(w, d2, wa, wb2, overlap2, overlap2 ? 0.0 : brute_distance(wa, wb2),
                               tolerance);
    }
  }
  // The set must exercise both outcomes, and most separated answers must have been measured.
  EXPECT_GT(separated, 30);
  EXPECT_GT(overlapped, 30);
  EXPECT_GT(verified, 8 * separated);
}

// Separated random pairs slid together along their closest direction to a few gaps around the
// maximum distance: contacts appear exactly below it, with unit normals and close points.
TEST(VClipContacts, RandomPairsAtGapsAroundTheMaximumDistance) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const float max_distance = 4.0f;
  int measured = 0;
  for (int pair = 0; pair < 60; ++pair) {
    SCOPED_TRACE(testing::Message() << "pair " << pair);
    auto a = random_shape(rng, pair % 2 == 0);
    auto b = random_shape(rng, pair % 3 == 0);
    pose_t pa = make_pose({0, 0, 0}, random_rotation(rng));
    quat_t rot_b = random_rotation(rng);
    vec_t dir{unit(rng), unit(rng), unit(rng)};
    vec_t far = dir * ((a->size + b->size) / std::sqrt(vec_len_sq(dir) + 1e-6f));
    query_t q{a.get(), pa, b.get(), make_pose(far, rot_b)};
    float d = q.run();
    ASSERT_EQ(q.status, vclip_status_t::apart);
    vec_t gap_dir = mult_point_matrix(q.pb.m, q.point_b) - mult_point_matrix(pa.m, q.point_a);
    gap_dir = gap_dir * (1.0f / d);
    for (float gap : {0.5f, 2.0f, 3.5f, 6.0f}) {
      pose_t pb = make_pose(far - gap_dir * (d - gap), rot_b);
      world_shape_t wa = place(*a, pa), wb = place(*b, pb);
      double reference = brute_distance(wa, wb);
      ASSERT_NEAR(reference, gap, 0.01);
      vclip_contact_t found[3];
      int n = vclip_contacts(a->poly, to_axial(pa), b->poly, to_axial(pb), max_distance, found, 3);
      if (gap > max_distance) {
        EXPECT_EQ(n, 0);
        continue;
      }
      EXPECT_GT(n, 0) << "gap " << gap;
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(vec_len_sq(found[i].normal), 1.0f, 1e-4f);
        vec_t between_points =
            mult_point_matrix(pa.m, found[i].point_a) - mult_point_matrix(pb.m, found[i].point_b);
        // (A vertex against a face gives the vertex itself as B's point.)
        EXPECT_LT(std::sqrt(vec_len_sq(between_points)), max_distance + 0.01f);
        // The normal leads from B towards A.
        EXPECT_LT(vec_dot(found[i].normal, gap_dir), 0.0f);
        ++measured;
      }
    }
  }
  EXPECT_GT(measured, 100);
}

// ---- bounded multi-contact query
// ------------------------------------------------------------------

namespace contacts {

TEST(VClipContacts, BoxRestingOnBoxGivesThreeCornerContactsWithTheTopNormal) {
  for (float gap : {0.0f, 0.5f}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap);
    auto a = make_box({2, 2, 2});
    auto b = make_box({10, 10, 10});
    // Both turned by the same 30 degrees about z: the top normal of B points along the turned y.
    quat_t tilt;
    tilt.set({0, 0, 1}, 30.0f);
    pose_t pb = make_pose({0, 0, 0}, tilt);
    pose_t pa = make_pose(mult_normal_matrix(pb.m, {0, 6 + gap, 0}), tilt);
    vclip_contact_t found[4] = {};
    int n = vclip_contacts(a->poly, to_axial(pa), b->poly, to_axial(pb), 4.0f, found, 3);
    ASSERT_EQ(n, 3);
    vec_t up = mult_normal_matrix(pb.m, {0, 1, 0});
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(found[i].from_vertex, 1);
      EXPECT_VEC_NEAR(found[i].normal, up, 1e-5f);
      EXPECT_NEAR(found[i].point_a.y, -1.0f, 1e-5f);  // a corner of A's bottom face
      EXPECT_NEAR(std::fabs(found[i].point_a.x), 1.0f, 1e-5f);
      EXPECT_NEAR(std::fabs(found[i].point_a.z), 1.0f, 1e-5f);
      // B's point is the corner itself, in B's frame.
      EXPECT_VEC_NEAR(mult_point_matrix(pb.m, found[i].point_b),
                      mult_point_matrix(pa.m, found[i].point_a), 1e-4f);
    }
    EXPECT_EQ(found[3].from_vertex, 0);  // nothing past the maximum
  }
}

TEST(VClipContacts, MaximumCountZeroWritesNothing) {
  auto a = make_box({2, 2, 2});
  auto b = make_box({10, 2, 10});
  vclip_contact_t sentinel{};
  sentinel.from_vertex = 77;
  EXPECT_EQ(vclip_contacts(a->poly, to_axial(make_pose({0, 2, 0})), b->poly,
                           to_axial(make_pose({0, 0, 0})), 4.0f, &sentinel, 0),
            0);
  EXPECT_EQ(sentinel.from_vertex, 77);
}

TEST(VClipContacts, FartherThanTheMaximumGivesNone) {
  auto a = make_box({2, 2, 2});
  auto b = make_box({10, 2, 10});
  vclip_contact_t found[3];
  EXPECT_EQ(vclip_contacts(a->poly, to_axial(make_pose({0, 6.5f, 0})), b->poly,
                           to_axial(make_pose({0, 0, 0})), 4.0f, found, 3),
            0);
}

TEST(VClipContacts, TouchingVerticesGiveOneContactFromTheVertexPass) {
  auto a = make_box({2, 2, 2});
  auto b = make_box({2, 2, 2});
  vclip_contact_t found[3];
  // A hair apart along the diagonal: the probe from A's corner walks B's feature to the corner.
  int n = vclip_contacts(a->poly, to_axial(make_pose({2.002f, 2.002f, 2.002f})), b->poly,
                         to_axial(make_pose({0, 0, 0})), 0.01f, found, 3);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(found[0].from_vertex, 1);
  EXPECT_VEC_NEAR(found[0].point_a, {-1, -1, -1}, 1e-5f);
  EXPECT_VEC_NEAR(found[0].point_b, {1, 1, 1}, 1e-5f);
  EXPECT_VEC_NEAR(found[0].normal, vec_t{1, 1, 1} * (1.0f / std::sqrt(3.0f)), 1e-3f);
  // Exactly touching, the probe from A's corner stops on a face of B at distance 0; the probe
  // from B's corner then finds the touch against A's face.
  n = vclip_contacts(a->poly, to_axial(make_pose({2, 2, 2})), b->poly,
                     to_axial(make_pose({0, 0, 0})), 0.01f, found, 3);
  EXPECT_EQ(n, 1);
}

TEST(VClipContacts, CrossingEdgesGiveAnEdgeContactAlongTheirPerpendicular) {
  crossing_t c(0.5f);
  vclip_contact_t found[3];
  int n = vclip_contacts(c.a->poly, to_axial(make_pose({0, 0, 0})), c.b->poly, to_axial(c.pose_b),
                         0.6f, found, 3);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(found[0].from_vertex, 0);
  EXPECT_VEC_NEAR(found[0].normal, {0, -1, 0}, 1e-5f);  // from B (above) towards A
  EXPECT_VEC_NEAR(found[0].point_a, {0.3f, 0, 0}, 1e-5f);
  EXPECT_VEC_NEAR(mult_point_matrix(c.pose_b.m, found[0].point_b), {0.3f, 0.5f, 0}, 1e-5f);
}

}  // namespace contacts

}  // namespace
