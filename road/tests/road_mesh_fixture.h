// A flat road mesh for tests of what stands on roads (lamp decals): a grid of quads as a
// collision mesh, with raised material-5 triangles (lamps, free items) where a test adds them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "physics/physics.h"

struct road_mesh_t {
  std::vector<vec_t> vertices;
  std::vector<uint16_t> indices;
  std::vector<uint8_t> materials;
  cd_geo_mesh_t mesh{1};

  void add(const vec_t& a, const vec_t& b, const vec_t& c, uint8_t material) {
    for (const vec_t* p : {&a, &b, &c}) {
      indices.push_back(static_cast<uint16_t>(vertices.size()));
      vertices.push_back(*p);
    }
    materials.push_back(material);
  }
  // cells x cells quads of `step` centred on `centre`.
  void grid(const vec_t& centre, int cells, float step) {
    const float x0 = centre.x - cells * step * 0.5f, z0 = centre.z - cells * step * 0.5f;
    for (int i = 0; i < cells; ++i)
      for (int j = 0; j < cells; ++j) {
        const vec_t a{x0 + i * step, centre.y, z0 + j * step}, b{a.x + step, centre.y, a.z},
            c{a.x, centre.y, a.z + step}, d{a.x + step, centre.y, a.z + step};
        add(a, c, b, 0);
        add(b, c, d, 0);
      }
  }
  void build() {
    mesh.build_begin(true);
    ASSERT_TRUE(mesh.build_mesh(vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                                static_cast<int>(indices.size()), materials.data(),
                                static_cast<int>(materials.size()), nullptr, 0));
    mesh.build_tree(0.0f, 4);
  }
};
