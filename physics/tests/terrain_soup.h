// A terrain-like triangle soup of about 100,000 triangles for the tree benchmark and the tree's
// randomized checks: a 224 x 224 grid of 100 cm cells, two triangles a cell, heights from seeded
// value noise (+-300 cm).
#pragma once
#include <cmath>
#include <cstdint>

#include "physics/tests/tri_soup.h"

namespace terrain_soup {

constexpr int cells = 224;
constexpr float cell_size = 100.0f;
constexpr float extent = cells * cell_size;

inline float lattice(int i, int k) {
  uint32_t h = static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(k) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>(h & 0xffff) / 65535.0f;
}

// Smooth value noise of a few octaves.
inline float height(float x, float z) {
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

// The triangles of the grid, cell by cell (x outer, z inner); no tree yet.
inline void fill(tri_soup_geo_t& geo) {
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

}  // namespace terrain_soup
