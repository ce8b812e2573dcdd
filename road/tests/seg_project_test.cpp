// Axis-plane clipping of polygons, the projection of road triangles into a lamp's decal box, the
// build of lamp decals over a road mesh and their fading draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "frame/bridge.h"
#include "frame/world_proc.h"
#include "host/engine/cache.h"
#include "host/engine/gfx_render.h"
#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "physics/physics.h"
#include "road/base_ctrl.h"
#include "road/segserver/seg_project.h"
#include "road/segserver/seg_server.h"
#include "road/tests/road_mesh_fixture.h"
#include "road/tests/segserver_fixture.h"

namespace {

// Turns a point list into one line for failure messages, so a failed clip shows the points it
// really produced.
std::string text(const std::vector<vec_t>& points) {
  std::string s;
  for (const vec_t& p : points)
    s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
  return s;
}

// The side is 1 when the point lies above the value, -1 below and 0 on it; the flag swaps the
// signs. An axis outside 0 to 2 gives 0, the same answer as a point on the plane, so callers
// cannot tell the two apart.
TEST(vec_compare_axis, sides_on_each_axis_and_the_negating_flag) {
  const vec_t p{1.0f, -2.0f, 3.0f};
  struct row_t {
    int axis;
    float value;
    int side;
  } rows[] = {{0, 0.0f, 1}, {0, 1.0f, 0}, {0, 2.0f, -1}, {1, -2.0f, 0}, {1, -1.0f, -1},
              {2, 2.5f, 1}, {2, 3.0f, 0}, {3, 0.0f, 0},  {-1, 0.0f, 0}};
  for (const row_t& r : rows) {
    EXPECT_EQ(vec_compare_axis(p, r.axis, r.value, false), r.side)
        << "axis " << r.axis << " value " << r.value;
    EXPECT_EQ(vec_compare_axis(p, r.axis, r.value, true), -r.side)
        << "axis " << r.axis << " value " << r.value;
  }
}

// One clip: the polygon, the plane, the capacity, and the expected points (in order) and flag.
struct clip_case_t {
  const char* name;
  std::vector<vec_t> polygon;
  // 0, 1 and 2 stand for x, y and z.
  int axis;
  float value;
  bool keep_below;
  // The size of the point array the clip may write to, not the number of points in the polygon.
  int capacity;
  // Empty when the clip returns 0, whether the polygon vanished, did not fit or was no polygon.
  std::vector<vec_t> expected;
  bool clipped;
};

TEST(polygon_clip, table_of_planes_and_polygons) {
  // At x = 0.5 the edge from (h, 0) to (0, h) has height h - 0.5, about 0.207. Both new points of
  // the diamond case use this height, one above and one below the x axis.
  const float h = std::sqrt(2.0f) * 0.5f;  // the diamond's corner beyond x = 0.5 by 1/sqrt(2) - 0.5
  const std::vector<vec_t> tri{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  const std::vector<vec_t> diamond{{h, 0, 0}, {0, h, 0}, {-h, 0, 0}, {0, -h, 0}};
  const float cut = h - 0.5f;  // height of the diamond's edges at x = 0.5
  // Points are expected in walking order, with each crossing placed on the edge where it occurs.
  // For the triangle cut at x = 5 and kept below, the walk gives corner 0, the crossing on edge
  // 0-1, the crossing on edge 1-2, then corner 2. The same four points are refused at capacity 4
  // and taken at capacity 5.
  const clip_case_t cases[] = {
      {"inside stays unchanged", tri, 0, -5.0f, false, 8, tri, false},
      {"keep below: inside stays", tri, 0, 20.0f, true, 8, tri, false},
      {"wholly outside vanishes", tri, 0, 20.0f, false, 8, {}, true},
      {"one vertex on the plane, others outside", tri, 0, 0.0f, true, 8, {}, true},
      {"one vertex on the plane, others inside", tri, 0, 0.0f, false, 8, tri, false},
      {"edge on the plane, third outside", tri, 1, 0.0f, true, 8, {}, true},
      {"one corner cut off gives four points",
       tri,
       0,
       5.0f,
       true,
       8,
       {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 10, 0}},
       true},
      {"two corners cut off gives three points",
       tri,
       0,
       5.0f,
       false,
       8,
       {{5, 0, 0}, {10, 0, 0}, {5, 5, 0}},
       true},
      {"diamond with one corner beyond gives five points",
       diamond,
       0,
       0.5f,
       true,
       8,
       {{0.5f, cut, 0}, {0, h, 0}, {-h, 0, 0}, {0, -h, 0}, {0.5f, -cut, 0}},
       true},
      {"z axis",
       {{0, 0, -1}, {1, 0, 1}, {0, 1, 1}},
       2,
       0.0f,
       false,
       8,
       {{0.5f, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0, 0.5f, 0}},
       true},
      {"four points need a capacity of five", tri, 0, 5.0f, true, 4, {}, true},
      {"four points fit a capacity of five",
       tri,
       0,
       5.0f,
       true,
       5,
       {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 10, 0}},
       true},
      {"two points are no polygon", {{0, 0, 0}, {1, 0, 0}}, 0, -1.0f, false, 8, {}, false},
  };
  for (const clip_case_t& c : cases) {
    std::vector<vec_t> points = c.polygon;
    // The clip writes its result over the input, so the array is widened to the capacity first;
    // the polygon's own count is passed separately.
    points.resize(std::max<size_t>(points.size(), static_cast<size_t>(c.capacity)));
    bool clipped = false;
    const int n =
        polygon_clip_axis_plane(c.axis, c.value, c.keep_below, static_cast<int>(c.polygon.size()),
                                points.data(), c.capacity, &clipped);
    ASSERT_EQ(n, static_cast<int>(c.expected.size())) << c.name << ": " << text(points);
    // A result of 0 has two meanings, which the flag keeps apart: a polygon cut away or refused
    // for space sets it, while two points that never formed a polygon leave it false.
    EXPECT_EQ(clipped, c.clipped) << c.name;
    for (int i = 0; i < n; ++i)
      EXPECT_VEC_NEAR(points[i], c.expected[i], 1e-5f)
          << c.name << " point " << i << ": " << text(points);
    // The tolerance is zero: when nothing is returned, the input points must be exactly as they
    // were.
    if (n == 0) {
      for (size_t i = 0; i < c.polygon.size(); ++i)
        EXPECT_VEC_NEAR(points[i], c.polygon[i], 0.0f)
            << c.name << ": a refused clip leaves the input";
    }
  }
}

TEST(polygon_clip, bad_arguments_are_refused_with_a_log_line) {
  std::vector<vec_t> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct row_t {
    int axis, count, capacity;
    // The rows are an axis too high, an axis below zero, a null array, a count above the capacity
    // and a negative count.
    bool null_points;
  } rows[] = {
      {3, 3, 3, false}, {-1, 3, 3, false}, {0, 3, 3, true}, {0, 4, 3, false}, {0, -1, 3, false}};
  for (const row_t& r : rows) {
    host::log_clear();
    // The last argument is null here, so the clipped flag is optional for callers.
    EXPECT_EQ(polygon_clip_axis_plane(r.axis, 0.0f, false, r.count,
                                      r.null_points ? nullptr : points.data(), r.capacity, nullptr),
              0);
    EXPECT_TRUE(host::log_contains("polygon clip")) << "axis " << r.axis << " count " << r.count;
  }
}

// A comb crosses the plane on every edge and emits more than count + 1 points; both the stack
// and the heap work array must hold them.
TEST(polygon_clip, a_comb_emits_half_as_many_points_again) {
  // Points alternate between y = 1 and y = -1, and the closing edge crosses the plane too. With 3
  // teeth, 6 points give 3 kept corners and 6 crossings, 9 in all. The three sizes start from 6,
  // 16 and 80 points.
  for (int teeth : {3, 8, 40}) {
    std::vector<vec_t> points;
    for (int i = 0; i < 2 * teeth; ++i)
      points.push_back({static_cast<float>(i), i % 2 ? -1.0f : 1.0f, 0.0f});
    points.resize(4 * teeth);
    const int n =
        polygon_clip_axis_plane(1, 0.0f, false, 2 * teeth, points.data(), 4 * teeth, nullptr);
    EXPECT_EQ(n, 3 * teeth);
    for (int i = 0; i < n; ++i) EXPECT_GE(points[i].y, 0.0f);
  }
}

TEST(axis_plane_intersect, both_directions_give_bit_identical_points) {
  std::mt19937 rng(118);
  std::uniform_real_distribution<float> coord(-3000.0f, 3000.0f);
  for (int i = 0; i < 2000; ++i) {
    const int axis = i % 3;
    const vec_t a{coord(rng), coord(rng), coord(rng)};
    vec_t b{coord(rng), coord(rng), coord(rng)};
    const float lo = std::min(vec_axis(a, axis), vec_axis(b, axis));
    const float hi = std::max(vec_axis(a, axis), vec_axis(b, axis));
    if (!(hi > lo)) continue;
    // The plane is put 37 percent of the way between the ends. Rounding could still place it on an
    // end when they are very close, so the next line skips such pairs.
    const float value = lo + (hi - lo) * 0.37f;
    if (!(value > lo && value < hi)) continue;
    vec_t ab{}, ba{};
    axis_plane_intersect(a, b, axis, value, ab);
    axis_plane_intersect(b, a, axis, value, ba);
    // Compares bytes, not values, so even a zero with another sign would fail. Two triangles that
    // share an edge walk it in opposite directions, and a difference in the last bit would leave
    // their cut corners apart.
    ASSERT_EQ(std::memcmp(&ab, &ba, sizeof(vec_t)), 0) << "segment " << i;
    EXPECT_NEAR(vec_axis(ab, axis), value, 1e-2f);
  }
  // Ends on one level have no crossing: the first end comes back, not a division by zero.
  vec_t level{};
  axis_plane_intersect({1, 5, 2}, {3, 5, 4}, 1, 5.0f, level);
  EXPECT_VEC_NEAR(level, {1, 5, 2}, 0.0f);
  // Clipping a triangle and its reverse cuts the shared edges at the same points.
  std::vector<vec_t> fwd{{-300, 0, 7}, {500, 11, -3}, {90, -40, 600}};
  std::vector<vec_t> rev{fwd[2], fwd[1], fwd[0]};
  fwd.resize(8);
  rev.resize(8);
  // The corner at x = 500 alone lies above the plane, so each polygon comes out as that corner and
  // two crossings.
  const int n = polygon_clip_axis_plane(0, 123.25f, false, 3, fwd.data(), 8, nullptr);
  ASSERT_EQ(polygon_clip_axis_plane(0, 123.25f, false, 3, rev.data(), 8, nullptr), n);
  for (int i = 0; i < n; ++i) {
    // The reversed triangle lists its points in another order, so each point is searched for in
    // the whole result.
    bool found = false;
    for (int j = 0; j < n; ++j) found = found || std::memcmp(&fwd[i], &rev[j], sizeof(vec_t)) == 0;
    EXPECT_TRUE(found) << "point " << i;
  }
}

// Lamp decals over a small fixture: the decal list with its frame at a ground point.
class lamp_decal : public ::testing::Test {
 protected:
  void SetUp() override { host::log_clear(); }

  // Decal-space position of a world point.
  static vec_t to_decal(const axial_t& frame, const vec_t& p) {
    // The frame's inverse takes world points into the box, where x and y run along its sides and z
    // along its depth.
    return mult_point_matrix(frame.inv, p);
  }

  seg_lamp_decals_t decals;
  // Away from the origin on all three axes, so a frame that forgot its offset would fail.
  const vec_t ground{5000.0f, 300.0f, -2000.0f};
  const quat_t still = quat_t::identity();
};

TEST_F(lamp_decal, the_frame_lays_the_box_flat_on_the_ground) {
  const axial_t frame = decals.frame_at(ground, still);
  EXPECT_VEC_NEAR(to_decal(frame, ground), {0, 0, 0}, 1e-3f);
  // Up is the box's depth; the two ground directions are its sides.
  EXPECT_NEAR(std::fabs(to_decal(frame, {ground.x, ground.y + 100.0f, ground.z}).z), 100.0f, 1e-2f);
  // Lengths are compared with hypot because the test does not fix which way the box's x and y axes
  // point on the ground; it asks just that the two ground directions stay in that plane at full
  // length.
  const vec_t east = to_decal(frame, {ground.x + 100.0f, ground.y, ground.z});
  const vec_t south = to_decal(frame, {ground.x, ground.y, ground.z + 100.0f});
  EXPECT_NEAR(std::hypot(east.x, east.y), 100.0f, 1e-2f);
  EXPECT_NEAR(east.z, 0.0f, 1e-3f);
  EXPECT_NEAR(std::hypot(south.x, south.y), 100.0f, 1e-2f);
  EXPECT_NEAR(south.z, 0.0f, 1e-3f);
  // A lamp turned about the vertical turns the box with it.
  quat_t turned;
  turned.set({0, 1, 0}, 30.0f);
  const vec_t east_turned =
      to_decal(decals.frame_at(ground, turned), {ground.x + 100.0f, ground.y, ground.z});
  // Adds the changes of both side coordinates, so a turn shows up whichever axis it moves the
  // point along.
  EXPECT_GT(std::fabs(east_turned.x - east.x) + std::fabs(east_turned.y - east.y), 10.0f);
}

TEST_F(lamp_decal, a_triangle_inside_the_box_comes_out_unchanged) {
  seg_lamp_decal_t record;
  const axial_t frame = decals.frame_at(ground, still);
  const vec_t tri[3] = {{ground.x - 100, ground.y, ground.z},
                        {ground.x + 100, ground.y, ground.z},
                        {ground.x, ground.y, ground.z + 100}};
  // The input triangle is written into the record itself, in the three slots behind its current
  // vertex count, and seg_project_triangle replaces it there with the clipped points. The count is
  // raised by the call, not by the caller.
  for (int k = 0; k < 3; ++k) record.vertices[k] = tri[k];
  EXPECT_EQ(seg_project_triangle(frame, record), 3);
  ASSERT_EQ(record.vertex_count, 3);
  ASSERT_EQ(record.index_count, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_VEC_NEAR(record.vertices[k], tri[k], 1e-2f) << k;
    EXPECT_EQ(record.indices[k], k);
    const vec_t d = to_decal(frame, tri[k]);
    // The box reaches 1024 to each side, and this maps -1024 to 0, the centre to 0.5 and 1024 to
    // 1. A point at 100 gets about 0.549.
    EXPECT_NEAR(record.uvs[2 * k], (d.x / 1024.0f + 1.0f) / 2.0f, 1e-5f);
    EXPECT_NEAR(record.uvs[2 * k + 1], (d.y / 1024.0f + 1.0f) / 2.0f, 1e-5f);
  }
  // A second triangle is appended behind the first with its own fan.
  for (int k = 0; k < 3; ++k) record.vertices[3 + k] = tri[k];
  EXPECT_EQ(seg_project_triangle(frame, record), 3);
  EXPECT_EQ(record.vertex_count, 6);
  // The second fan's indices are offset by the three vertices already in the record, giving 3, 4,
  // 5 instead of 0, 1, 2.
  EXPECT_EQ(record.indices[3], 3);
  EXPECT_EQ(record.indices[5], 5);
}

TEST_F(lamp_decal, triangles_are_cut_to_the_box) {
  const axial_t frame = decals.frame_at(ground, still);
  struct row_t {
    const char* name;
    vec_t tri[3];
    int min_points;  // 0: vanishes
  } rows[] = {
      {"reaches past one side",
       {{ground.x - 100, ground.y, ground.z},
        {ground.x + 3000, ground.y, ground.z},
        {ground.x, ground.y, ground.z + 100}},
       4},
      {"covers the whole box",
       {{ground.x - 9000, ground.y, ground.z - 9000},
        {ground.x + 9000, ground.y, ground.z - 9000},
        {ground.x, ground.y, ground.z + 9000}},
       4},
      {"above the box",
       {{ground.x - 100, ground.y + 200, ground.z},
        {ground.x + 100, ground.y + 200, ground.z},
        {ground.x, ground.y + 200, ground.z + 100}},
       0},
      {"steep through the depth",
       {{ground.x - 100, ground.y - 500, ground.z},
        {ground.x + 100, ground.y + 500, ground.z},
        {ground.x, ground.y, ground.z + 100}},
       4},
  };
  for (const row_t& r : rows) {
    // A fresh record for each row, so its counts belong to this one triangle.
    seg_lamp_decal_t record;
    for (int k = 0; k < 3; ++k) record.vertices[k] = r.tri[k];
    const int n = seg_project_triangle(frame, record);
    if (r.min_points == 0) {
      EXPECT_EQ(n, 0) << r.name;
      EXPECT_EQ(record.vertex_count, 0) << r.name;
      EXPECT_EQ(record.index_count, 0) << r.name;
      continue;
    }
    EXPECT_GE(n, r.min_points) << r.name;
    // The points are joined as a fan around one corner: n points make n - 2 triangles, so 4 points
    // need 6 indices.
    EXPECT_EQ(record.index_count, 3 * (n - 2)) << r.name;
    for (int i = 0; i < n; ++i) {
      const vec_t d = to_decal(frame, record.vertices[i]);
      // The half unit on each limit allows for rounding on the way into world space and back.
      EXPECT_LE(std::fabs(d.x), 1024.5f) << r.name;
      EXPECT_LE(std::fabs(d.y), 1024.5f) << r.name;
      EXPECT_LE(std::fabs(d.z), 128.5f) << r.name;
      EXPECT_GE(record.uvs[2 * i], -1e-3f) << r.name;
      EXPECT_LE(record.uvs[2 * i + 1], 1.0f + 1e-3f) << r.name;
    }
  }
}

TEST_F(lamp_decal, a_full_record_takes_no_more_triangles) {
  seg_lamp_decal_t record;
  const axial_t frame = decals.frame_at(ground, still);
  // Two slots are left, one too few for an input triangle. The loop below fills just those two, to
  // stay inside the array.
  record.vertex_count = seg_decal_vertices - 2;
  for (int k = 0; k < 2; ++k) record.vertices[record.vertex_count + k] = ground;
  EXPECT_EQ(seg_project_triangle(frame, record), 0);
  EXPECT_EQ(record.vertex_count, seg_decal_vertices - 2);
  EXPECT_TRUE(host::log_contains("no room for a triangle"));
  // With room for three points, a triangle that the box cuts into more points has nowhere to go.
  record.vertex_count = seg_decal_vertices - 3;
  record.index_count = 0;
  // Covers the whole box, so the clip yields at least four points where three slots are free. The
  // record must keep its old count and not take part of the polygon.
  const vec_t big[3] = {{ground.x - 9000, ground.y, ground.z - 9000},
                        {ground.x + 9000, ground.y, ground.z - 9000},
                        {ground.x, ground.y, ground.z + 9000}};
  for (int k = 0; k < 3; ++k) record.vertices[record.vertex_count + k] = big[k];
  EXPECT_EQ(seg_project_triangle(frame, record), 0);
  EXPECT_EQ(record.vertex_count, seg_decal_vertices - 3);
}

TEST_F(lamp_decal, build_takes_the_road_triangles_around_the_lamp) {
  road_mesh_t road;
  road.grid(ground, 8, 400.0f);  // 3200 wide: reaches past the box on every side
  // Lies 20 above the road, well within the box's depth of 128, so its material is the only thing
  // that keeps it out. If it were taken, points at height 320 would appear among those at 300.
  road.add({ground.x, ground.y + 20, ground.z}, {ground.x + 50, ground.y + 20, ground.z},
           {ground.x, ground.y + 20, ground.z + 50}, seg_decal_ground_material);
  road.build();
  seg_lamp_decal_t* record = decals.build_at(&road.mesh, ground, still);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(decals.count(), 1);
  EXPECT_EQ(record->colour, 0xFFFFFFFFu);
  EXPECT_GT(record->vertex_count, 3);
  EXPECT_LE(record->vertex_count, seg_decal_vertices);
  EXPECT_LE(record->index_count, seg_decal_indices);
  const axial_t frame = decals.frame_at(ground, still);
  double area = 0.0;
  for (int t = 0; t < record->index_count; t += 3) {
    const vec_t& a = record->vertices[record->indices[t]];
    const vec_t& b = record->vertices[record->indices[t + 1]];
    const vec_t& c = record->vertices[record->indices[t + 2]];
    // Half the cross product in the xz plane, which is the true area because the road is flat. The
    // absolute value makes the winding irrelevant.
    area += 0.5 * std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
  }
  for (int i = 0; i < record->vertex_count; ++i) {
    EXPECT_NEAR(record->vertices[i].y, ground.y, 1e-2f) << "a material-5 triangle was taken";
    const vec_t d = to_decal(frame, record->vertices[i]);
    EXPECT_LE(std::fabs(d.x), 1024.5f);
    EXPECT_LE(std::fabs(d.y), 1024.5f);
  }
  // The road covers the whole box, so the decal does too.
  EXPECT_NEAR(area, 2048.0 * 2048.0, 2048.0 * 2048.0 * 1e-3);
}

TEST_F(lamp_decal, a_dense_road_fills_the_record_without_overflow) {
  road_mesh_t road;
  // The grid is 2000 wide, inside the 2048 of the box, so none of its 60 x 60 x 2 triangles can be
  // passed over for lying outside.
  road.grid(ground, 60, 2000.0f / 60.0f);  // 7200 triangles inside the query box
  road.build();
  seg_lamp_decal_t* record = decals.build_at(&road.mesh, ground, still);
  ASSERT_NE(record, nullptr);
  // The build has to go on until the fill limit is reached and then stop before the record's
  // capacity is passed. Both sides are checked, as stopping too early would leave a bare patch.
  EXPECT_GE(record->vertex_count, seg_decal_fill_limit);
  EXPECT_LE(record->vertex_count, seg_decal_vertices);
  EXPECT_LE(record->index_count, seg_decal_indices);
  for (int i = 0; i < record->index_count; ++i) EXPECT_LT(record->indices[i], record->vertex_count);
}

TEST_F(lamp_decal, no_decal_without_road_under_the_lamp) {
  road_mesh_t road;
  // The near triangle has the excluded material and the usable road is 20000 away, so neither may
  // lead to a decal.
  road.grid({ground.x + 20000.0f, ground.y, ground.z}, 2, 400.0f);  // far away
  road.add({ground.x, ground.y + 20, ground.z}, {ground.x + 50, ground.y + 20, ground.z},
           {ground.x, ground.y + 20, ground.z + 50},
           seg_decal_ground_material);  // only a lamp's own triangle
  road.build();
  EXPECT_EQ(decals.build_at(&road.mesh, ground, still), nullptr);
  EXPECT_EQ(decals.build_at(nullptr, ground, still), nullptr);
  EXPECT_EQ(decals.build(nullptr, &road.mesh, ground, still), nullptr);
  // A build that finds nothing must not leave an empty record in the list.
  EXPECT_EQ(decals.count(), 0);
}

TEST_F(lamp_decal, records_come_from_the_pool_and_go_back) {
  road_mesh_t road;
  road.grid(ground, 2, 400.0f);
  road.build();
  std::vector<seg_lamp_decal_t*> made;
  for (int i = 0; i < 20; ++i) made.push_back(decals.build_at(&road.mesh, ground, still));
  EXPECT_EQ(decals.count(), 20);
  for (size_t i = 1; i < made.size(); ++i) EXPECT_NE(made[i], made[0]);
  decals.drop(made[3]);
  EXPECT_EQ(decals.count(), 19);
  seg_lamp_decal_t* again = decals.build_at(&road.mesh, ground, still);
  // The freed record is handed out again by the next build, so a pointer kept after drop would
  // soon show another lamp's decal.
  EXPECT_EQ(again, made[3]);  // the dropped record is reused
  // A record that did not come from the list: drop reports it and leaves the list's count as it
  // was.
  seg_lamp_decal_t stranger;
  decals.drop(&stranger);
  EXPECT_TRUE(host::log_contains("not in the decal list"));
  EXPECT_EQ(decals.count(), 20);
  decals.clear();
  EXPECT_EQ(decals.count(), 0);
}

TEST_F(lamp_decal, drawing_fades_between_15000_and_25000) {
  seg_lamp_decal_t record;
  const axial_t frame = decals.frame_at(ground, still);
  record.vertices[0] = {ground.x - 100, ground.y, ground.z};
  record.vertices[1] = {ground.x + 100, ground.y, ground.z};
  record.vertices[2] = {ground.x, ground.y, ground.z + 100};
  ASSERT_EQ(seg_project_triangle(frame, record), 3);
  gfx_view_t view{};
  eng::gfx_view_get(&view);
  struct row_t {
    float distance;
    uint32_t start, colour;
    bool drawn;
  } rows[] = {
      {10000.0f, 0xFF000000u, 0xFFFFFFFFu, true},  // approached after fading: full colour again
      {15000.0f, 0xFF123456u, 0xFFFFFFFFu, true},  // exactly at the fade start: full colour
      {20000.0f, 0xFFFFFFFFu, 0xFF8F8F8Fu, true},  // (25000^2 - 20000^2) x 2.5e-9 x 255 = 143.4
      {24999.0f, 0xFFFFFFFFu, 0xFF000000u, true}, {25001.0f, 0xFF123456u, 0xFF123456u, false},
  };
  for (const row_t& r : rows) {
    host::render_records_clear();
    // Each row starts from a chosen colour, so the check shows whether draw wrote the record's
    // colour or left it alone.
    record.colour = r.start;
    const vec_t camera{ground.x, ground.y, ground.z + r.distance};
    seg_lamp_decals_t::draw(record, nullptr, ground, camera);
    EXPECT_EQ(record.colour, r.colour) << r.distance;
    if (!r.drawn) {
      EXPECT_TRUE(host::render_records().empty()) << r.distance;
      continue;
    }
    ASSERT_EQ(host::render_records().size(), 1u) << r.distance;
    const host::render_record& drawn = host::render_records()[0];
    EXPECT_EQ(drawn.kind, host::draw_kind::cache);
    EXPECT_EQ(drawn.format, 425u);
    EXPECT_EQ(drawn.vertex_count, 3);
    EXPECT_EQ(drawn.index_count, 3);
    EXPECT_EQ(drawn.colour, r.colour);
    // The near plane is moved out by 0.5 for this draw compared with the view read before the
    // loop.
    EXPECT_FLOAT_EQ(drawn.view.znear, view.znear + 0.5f);
  }
  gfx_view_t after{};
  eng::gfx_view_get(&after);
  EXPECT_FLOAT_EQ(after.znear, view.znear);  // the raised view is popped again
}

}  // namespace

namespace {

// A base controller that knows the ground (a flat plane at y = 300 within 10000 of the origin in
// x) and hands out a road geometry.
class ground_ctrl_e : public base_ctrl_e {
 public:
  // Keeps x and z and replaces the height by 300. Beyond 10000 in x it returns false and leaves
  // out untouched, which stands for a lamp with no ground below it.
  bool get_ground_point(const vec_t& position, vec_t& out) override {
    if (std::fabs(position.x) > 10000.0f) return false;
    out = {position.x, 300.0f, position.z};
    return true;
  }
  cd_geo_t* get_road_geo() override { return road; }
  // Null until the test sets it, so the controller can first be tried without a road. The
  // controller does not own it.
  cd_geo_t* road = nullptr;
};

using lamp_decal_server = seg_test::segserver;

// Supplies what the build needs one link at a time: light process, bridge, controller, road
// geometry, ground. Each missing link must give null, and a decal appears once the whole chain is
// there.
TEST_F(lamp_decal_server, the_build_asks_the_sessions_base_controller) {
  road_mesh_t road;
  road.grid({0.0f, 300.0f, 0.0f}, 8, 400.0f);
  road.build();
  seg_server_t server;
  // Hangs 600 above the ground plane, far more than the box's depth of 128, so a box laid at the
  // lamp itself would miss the road.
  const vec_t lamp{100.0f, 900.0f, -50.0f};
  // No light process, then a process without a session: no decal.
  EXPECT_EQ(server.build_lamp_decal(lamp, quat_t::identity()), nullptr);
  world_proc_t world;
  server.set_light_process(&world, nullptr);
  EXPECT_EQ(server.build_lamp_decal(lamp, quat_t::identity()), nullptr);

  game_bridge_t bridge(nullptr, session_game);
  world.bridge = &bridge;
  EXPECT_EQ(server.build_lamp_decal(lamp, quat_t::identity()), nullptr);  // no controller yet
  static const ci_ops_t ops = {};
  ground_ctrl_e ctrl;
  c_item_t* item = host::cache_new_item(&ops, true);
  item->object = &ctrl;
  ASSERT_TRUE(bridge.register_controller(bridge_slot_t::base_ctrl, item));
  EXPECT_EQ(server.build_lamp_decal(lamp, quat_t::identity()), nullptr);  // no road geometry
  ctrl.road = &road.mesh;
  // x = 20000 is outside the controller's 10000, so the ground query fails although a road
  // geometry is now present.
  EXPECT_EQ(server.build_lamp_decal({20000.0f, 900.0f, 0.0f}, quat_t::identity()),
            nullptr);  // no ground
  seg_lamp_decal_t* record = server.build_lamp_decal(lamp, quat_t::identity());
  ASSERT_NE(record, nullptr);
  EXPECT_GT(record->index_count, 0);
  EXPECT_NEAR(record->vertices[0].y, 300.0f, 1e-2f);  // laid on the ground, not at the light
  EXPECT_EQ(server.lamp_decals.count(), 1);

  host::render_records_clear();
  // The camera is 20000 from the lamp, inside the fading range, so the decal is still drawn.
  server.draw_lamp_decal(*record, nullptr, lamp, {lamp.x + 20000.0f, lamp.y, lamp.z});
  EXPECT_EQ(host::render_records().size(), 1u);

  server.unload();
  EXPECT_EQ(server.lamp_decals.count(), 0);  // records live until the server unloads
  // Locals are destroyed in reverse order, so the bridge goes before the world and the world
  // before the server. Both pointers are cleared here so that neither of the longer-lived objects
  // keeps one to something already gone.
  world.bridge = nullptr;
  server.clear_light_process();
}

}  // namespace
