/*
 * Builds and measures paths on the ground. Points enter through add(), which keeps the four
 * vectors the same length and `along` growing. at(), heading_at() and project() rely on that to
 * turn a distance into a piece of the path and back. limit_bends() runs once the points are in
 * place, since it measures the finished line.
 */
#include "game/tests/drive/path.h"

#include <algorithm>
#include <cmath>

namespace testdrive {

vec_t ground_unit(const vec_t& v) {
  const vec_t g = ground(v);
  const float len = vec_len(g);
  return len > 1e-6f ? g * (1.0f / len) : vec_t{};
}

void path_t::add(const vec_t& p, float speed_limit, int32_t on_edge) {
  const vec_t g = ground(p);
  if (!points.empty() && vec_dist(points.back(), g) < 1.0f) {
    // The point is dropped, so neighbours in `along` stay at least about 1 cm apart. The lower
    // limit wins, while the kept point's position and edge stay.
    limit.back() = std::min(limit.back(), speed_limit);
    return;
  }
  along.push_back(points.empty() ? 0.0f : along.back() + vec_dist(points.back(), g));
  points.push_back(g);
  limit.push_back(speed_limit);
  edge.push_back(on_edge);
}

void path_t::append(const path_t& other) {
  for (size_t i = 0; i < other.size(); ++i) add(other.points[i], other.limit[i], other.edge[i]);
}

vec_t path_t::at(float distance) const {
  if (points.empty()) return {};
  if (points.size() == 1) return points[0];
  const auto it = std::upper_bound(along.begin(), along.end(), distance);
  size_t k = it == along.begin() ? 0 : static_cast<size_t>(it - along.begin()) - 1;
  // With `along` 0, 100, 250, a distance of 120 gives k = 1 and a fraction of 20/150. A distance
  // of 300 finds the last point, is put back to piece 1 and runs on past its end at 200/150.
  k = std::min(k, points.size() - 2);
  const float piece = std::max(along[k + 1] - along[k], 1e-3f);
  return vec_lerp(points[k], points[k + 1], (distance - along[k]) / piece);
}

vec_t path_t::heading_at(float distance) const {
  if (points.size() < 2) return {0.0f, 0.0f, -1.0f};
  const auto it = std::upper_bound(along.begin(), along.end(), distance);
  size_t k = it == along.begin() ? 0 : static_cast<size_t>(it - along.begin()) - 1;
  k = std::min(k, points.size() - 2);
  return ground_unit(points[k + 1] - points[k]);
}

float path_t::project(const vec_t& p, size_t first, size_t last, size_t& piece) const {
  piece = first;
  if (points.size() < 2) return 0.0f;
  last = std::min(last, points.size() - 1);
  first = std::min(first, last - 1);
  const vec_t g = ground(p);
  float best = std::numeric_limits<float>::infinity(), answer = along[first];
  for (size_t k = first; k < last; ++k) {
    const vec_t ab = points[k + 1] - points[k];
    const float len2 = std::max(vec_len_sq(ab), 1e-6f);
    const float u = std::clamp(vec_dot(g - points[k], ab) / len2, 0.0f, 1.0f);
    const float d = vec_dist_sq(points[k] + ab * u, g);
    // Strictly less, so of equally near pieces the earliest is taken.
    if (d < best) {
      best = d;
      piece = k;
      answer = along[k] + u * std::sqrt(len2);
    }
  }
  return answer;
}

void path_t::limit_bends(float lateral) {
  constexpr float reach = 500.0f;  // cm each way over which the bend is measured
  for (size_t k = 0; k < points.size(); ++k) {
    const float s = along[k];
    // Within 5 m of either end at() would only extend the end piece straight, so these points keep
    // their limit.
    if (s < reach || s > length() - reach) continue;
    const vec_t in = ground_unit(at(s) - at(s - reach));
    const vec_t out = ground_unit(at(s + reach) - at(s));
    const float turn = std::acos(std::clamp(vec_dot(in, out), -1.0f, 1.0f));  // radians
    const float curvature = turn / (reach / 100.0f);                          // per metre
    // From v^2 * curvature = lateral: a turn of 0.5 rad over 5 m is 0.1 per metre, and a pull of
    // 2.5 m/s^2 then allows 5 m/s. A nearly straight line is left alone, which also keeps the
    // division from zero.
    if (curvature > 1e-4f) limit[k] = std::min(limit[k], std::sqrt(lateral / curvature));
  }
}

path_t make_path(const std::vector<vec_t>& points, float speed_limit, bool reverse) {
  path_t path;
  path.reverse = reverse;
  for (const vec_t& p : points) path.add(p, speed_limit);
  return path;
}

}  // namespace testdrive
