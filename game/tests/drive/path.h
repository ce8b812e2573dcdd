// A way for the test driver (driver.h): points on the ground, each with the most speed the truck
// may have there, and whether the truck drives it forwards or backwards (then the truck's rear
// axle follows the points). The path sources (road_paths.h, yard_paths.h) make them.
//
// Units: centimetres on the ground (y is 0 on every point), speeds in m/s.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/math.h"

namespace testdrive {

constexpr float no_limit = std::numeric_limits<float>::infinity();

inline vec_t ground(const vec_t& v) { return {v.x, 0.0f, v.z}; }
// The unit vector of v on the ground, or zero.
vec_t ground_unit(const vec_t& v);
// The vector to the right of a heading on the ground (y up, forward -z: right of (0, 0, -1) is
// (1, 0, 0)).
inline vec_t right_of(const vec_t& heading) { return {-heading.z, 0.0f, heading.x}; }

struct path_t {
  std::vector<vec_t> points;
  std::vector<float> along;   // cm from the first point
  std::vector<float> limit;   // the most speed at the point, m/s
  std::vector<int32_t> edge;  // the map edge the point lies on, -1 off the road map
  bool reverse = false;

  bool empty() const { return points.empty(); }
  size_t size() const { return points.size(); }
  float length() const { return along.empty() ? 0.0f : along.back(); }
  // Appends a point (moved to the ground); one within 1 cm of the last point only lowers that
  // point's limit.
  void add(const vec_t& p, float speed_limit = no_limit, int32_t on_edge = -1);
  // Appends another path's points (same way of driving).
  void append(const path_t& other);
  // The point and the unit heading `distance` cm from the start, on the straight pieces between
  // the points; beyond the ends, on the first or last piece's line.
  vec_t at(float distance) const;
  vec_t heading_at(float distance) const;
  // The distance along the path of the point of pieces [first, last) nearest to p on the ground,
  // and that piece.
  float project(const vec_t& p, size_t first, size_t last, size_t& piece) const;
  // Lowers every point's limit to what a curve of its bend allows at a sideways pull of
  // `lateral` m/s^2.
  void limit_bends(float lateral);
};

// A path through the points given, all at one limit.
path_t make_path(const std::vector<vec_t>& points, float speed_limit = no_limit,
                 bool reverse = false);

}  // namespace testdrive
