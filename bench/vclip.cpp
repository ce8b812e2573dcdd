// V-Clip distance queries between two boxes and between two 20-vertex hulls, separated by a few
// centimetres as a truck and an obstacle are when contacts are asked for.
//   cold: every query starts from another arbitrary feature pair;
//   warm: every query starts from the previous answer while B moves a little along a closed path.
// The placements (and the two transforms of each) are precomputed, so the figures are the walk.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "physics/tests/vclip_shapes.h"
#include "physics/vclip.h"

using namespace vclip_test;

namespace {

struct placement_t {
  mat_sq_t a_to_b;
  mat_sq_t b_to_a;
};

struct scene_t {
  std::unique_ptr<shape_t> a, b;
  std::vector<placement_t>
      path;  // B moving along a closed loop, about 0.1 cm and 0.2 degrees a step
  std::vector<std::pair<const cd_poly_feature_t*, const cd_poly_feature_t*>> starts;
};

std::vector<vec_t> sphere_points(std::mt19937& rng, float radius) {
  std::normal_distribution<float> g(0.0f, 1.0f);
  std::vector<vec_t> points;
  for (int i = 0; i < 20; ++i) {
    vec_t d{g(rng), g(rng), g(rng)};
    points.push_back(d * (radius / std::sqrt(vec_len_sq(d))));
  }
  return points;
}

scene_t make_scene(bool hulls) {
  std::mt19937 rng(5);
  scene_t s;
  if (hulls) {
    s.a = make_hull(sphere_points(rng, 50.0f));
    s.b = make_hull(sphere_points(rng, 40.0f));
  } else {
    s.a = make_box({200, 120, 400});
    s.b = make_box({60, 150, 60});
  }
  const pose_t pa = make_pose({0, 0, 0});
  const int steps = 1024;
  for (int i = 0; i < steps; ++i) {
    float angle = 6.2831853f * static_cast<float>(i) / steps;
    quat_t turn;
    turn.set({0.3f, 1, 0.2f}, 200.0f * static_cast<float>(i) / steps);
    // B circles beside A, a few centimetres off its side.
    vec_t pos{(hulls ? 84.0f : 160.0f) + 3.0f * std::sin(angle), 5.0f * std::cos(angle),
              10.0f * std::sin(angle)};
    pose_t pb = make_pose(pos, turn);
    s.path.push_back({between(pa, pb), between(pb, pa)});
  }
  std::uniform_int_distribution<int> pick(0, 1000);
  for (int i = 0; i < 64; ++i) {
    const cd_poly_feature_t* fa[3] = {vertex_at(s.a->poly, pick(rng)),
                                      edge_at(s.a->poly, pick(rng)), face_at(s.a->poly, pick(rng))};
    const cd_poly_feature_t* fb[3] = {vertex_at(s.b->poly, pick(rng)),
                                      edge_at(s.b->poly, pick(rng)), face_at(s.b->poly, pick(rng))};
    int ka = i % 3, kb = (i / 3) % 3;
    if (ka == 2 && kb == 2) kb = 0;  // two faces would end the walk at once
    s.starts.push_back({fa[ka], fb[kb]});
  }
  return s;
}

void run(benchmark::State& state, bool hulls, bool warm) {
  scene_t s = make_scene(hulls);
  const cd_poly_feature_t* fa = nullptr;
  const cd_poly_feature_t* fb = nullptr;
  vec_t pa, pb;
  size_t i = 0;
  float sum = 0.0f;
  for (auto _ : state) {
    const placement_t& p = s.path[i % s.path.size()];
    if (!warm) {
      fa = s.starts[i % s.starts.size()].first;
      fb = s.starts[i % s.starts.size()].second;
    }
    sum += vclip_distance(s.a->poly, p.a_to_b, s.b->poly, p.b_to_a, fa, fb, pa, pb);
    ++i;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["mean_distance"] = sum / static_cast<float>(i ? i : 1);
}

void BM_vclip_boxes_cold(benchmark::State& state) { run(state, false, false); }
void BM_vclip_boxes_warm(benchmark::State& state) { run(state, false, true); }
void BM_vclip_hulls_cold(benchmark::State& state) { run(state, true, false); }
void BM_vclip_hulls_warm(benchmark::State& state) { run(state, true, true); }

BENCHMARK(BM_vclip_boxes_cold);
BENCHMARK(BM_vclip_boxes_warm);
BENCHMARK(BM_vclip_hulls_cold);
BENCHMARK(BM_vclip_hulls_warm);

}  // namespace
