// Tree building and box and segment queries over a terrain-like mesh of about 100,000 triangles:
// a 224 x 224 grid of 100 cm cells, two triangles a cell, heights from seeded value noise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "physics/tests/tri_soup.h"

namespace {

constexpr int cells = 224;
constexpr float cell_size = 100.0f;

float lattice(int i, int k) {
  uint32_t h = static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(k) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>(h & 0xffff) / 65535.0f;
}

// Smooth value noise of a few octaves, +-300 cm.
float height(float x, float z) {
  float sum = 0.0f, amplitude = 300.0f, scale = 1.0f / 1600.0f;
  for (int octave = 0; octave < 4; ++octave) {
    const float u = x * scale, v = z * scale;
    const int i = static_cast<int>(std::floor(u)), k = static_cast<int>(std::floor(v));
    const float fu = u - i, fv = v - k;
    const float a = lattice(i, k), b = lattice(i + 1, k), c = lattice(i, k + 1),
                d = lattice(i + 1, k + 1);
    const float n = (a * (1 - fu) + b * fu) * (1 - fv) + (c * (1 - fu) + d * fu) * fv;
    sum += (n * 2.0f - 1.0f) * amplitude;
    amplitude *= 0.5f;
    scale *= 2.0f;
  }
  return sum;
}

void fill_terrain(tri_soup_geo_t& geo) {
  geo.vertices.clear();
  geo.indices.clear();
  for (int i = 0; i < cells; ++i)
    for (int k = 0; k < cells; ++k) {
      const float x = i * cell_size, z = k * cell_size;
      const vec_t p00{x, height(x, z), z}, p10{x + cell_size, height(x + cell_size, z), z};
      const vec_t p01{x, height(x, z + cell_size), z + cell_size};
      const vec_t p11{x + cell_size, height(x + cell_size, z + cell_size), z + cell_size};
      geo.add_triangle(p00, p10, p01);
      geo.add_triangle(p10, p11, p01);
    }
}

tri_soup_geo_t& terrain() {
  static tri_soup_geo_t* geo = [] {
    auto* g = new tri_soup_geo_t;
    fill_terrain(*g);
    g->build(0.0f, 4);
    return g;
  }();
  return *geo;
}

struct ray_t {
  vec_t start, end;
};

// Wheel-like rays: from 50 cm above the ground to 50 to 150 cm below it, 1 to 2 m long.
std::vector<ray_t> wheel_rays(int count) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> pos(200.0f, cells * cell_size - 200.0f),
      len(100.0f, 200.0f);
  std::vector<ray_t> rays;
  for (int i = 0; i < count; ++i) {
    const float x = pos(rng), z = pos(rng);
    const float y = height(x, z) + 50.0f;
    rays.push_back({{x, y, z}, {x, y - len(rng), z}});
  }
  return rays;
}

void BM_build(benchmark::State& state) {
  tri_soup_geo_t geo;
  fill_terrain(geo);
  for (auto _ : state) {
    geo.build(0.0f, 4);
    benchmark::DoNotOptimize(geo.root);
  }
  state.counters["triangles"] = static_cast<double>(geo.indices.size() / 3);
  state.counters["block_bytes"] = static_cast<double>(geo.block_size);
}
BENCHMARK(BM_build)->Unit(benchmark::kMillisecond);

void BM_segment_query(benchmark::State& state) {
  tri_soup_geo_t& geo = terrain();
  const std::vector<ray_t> rays = wheel_rays(4096);
  size_t next_ray = 0;
  int64_t hits = 0;
  cd_bv_query_t query;
  cd_primitive_t pri{};
  for (auto _ : state) {
    const ray_t& ray = rays[next_ray++ & 4095];
    float best = 2.0f, t = 0.0f;
    if (query.begin_segment(&geo, ray.start, ray.end)) {
      pri.flags = 0;
      while (query.next(&pri, &t))
        if (t < best) best = t;
    }
    query.end();
    hits += best <= 1.0f;
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_ratio"] =
      state.iterations() ? static_cast<double>(hits) / state.iterations() : 0.0;
}
BENCHMARK(BM_segment_query);

void BM_box_query(benchmark::State& state) {
  tri_soup_geo_t& geo = terrain();
  const std::vector<ray_t> rays = wheel_rays(4096);
  size_t next_box = 0;
  int64_t found = 0;
  cd_bv_query_t query;
  cd_primitive_t pri{};
  for (auto _ : state) {
    // A truck-sized box (4 x 3 x 8 m) standing on the ground.
    const vec_t c = rays[next_box++ & 4095].start;
    if (query.begin_box(&geo, c - vec_t{200, 150, 400}, c + vec_t{200, 150, 400})) {
      pri.flags = cd_pri_vertices;
      while (query.next(&pri)) ++found;
    }
    query.end();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["triangles_per_query"] =
      state.iterations() ? static_cast<double>(found) / state.iterations() : 0.0;
}
BENCHMARK(BM_box_query);

}  // namespace
