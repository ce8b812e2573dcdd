// Geometry for the decal tests: triangle meshes built from triangles given with the side they face,
// made on the heap so that the decals' references can hold them, and hit records on them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/services/decal_pool.h"
#include "physics/physics.h"
#include "world/decals/decal.h"

namespace decal_test {

// A mesh of triangles; each triangle faces the side its normal names (checked after the build).
// The fixture holds one reference; release() gives it back (the last holder deletes the mesh).
class test_mesh_t {
 public:
  explicit test_mesh_t(const vec_t& position = {0.0f, 0.0f, 0.0f}) : geo_(new cd_geo_mesh_t(4)) {
    geo_->set_position(position);
  }
  test_mesh_t(const test_mesh_t&) = delete;
  test_mesh_t& operator=(const test_mesh_t&) = delete;
  ~test_mesh_t() { release(); }

  // A triangle a, b, c (relative to the mesh position) facing `normal`, with a material number.
  void add(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& normal,
           uint8_t material = 0) {
    const vec_t n = vec_cross(b - a, c - a);
    const bool flip = vec_dot(n, normal) > 0.0f;  // mesh triangles face their clockwise side
    const auto base = static_cast<uint16_t>(vertices_.size());
    vertices_.insert(vertices_.end(), {a, b, c});
    indices_.insert(indices_.end(), {base, static_cast<uint16_t>(base + (flip ? 2 : 1)),
                                     static_cast<uint16_t>(base + (flip ? 1 : 2))});
    materials_.push_back(material);
    normals_.push_back(vec_normalise(normal));
  }
  // A square of side 2 h at height y facing up (two triangles), centred on (x, z).
  void add_floor(float x, float z, float h, float y = 0.0f, uint8_t material = 0) {
    add({x - h, y, z - h}, {x + h, y, z - h}, {x + h, y, z + h}, {0, 1, 0}, material);
    add({x - h, y, z - h}, {x + h, y, z + h}, {x - h, y, z + h}, {0, 1, 0}, material);
  }
  // A grid of cells x cells floor squares of side `cell`, centred on the origin.
  void add_grid(int cells, float cell, float y = 0.0f) {
    const float start = -0.5f * cell * static_cast<float>(cells);
    for (int i = 0; i < cells; ++i)
      for (int j = 0; j < cells; ++j)
        add_floor(start + cell * (static_cast<float>(i) + 0.5f),
                  start + cell * (static_cast<float>(j) + 0.5f), 0.5f * cell, y);
  }

  void build() {
    geo_->build_begin(false);
    ASSERT_TRUE(geo_->build_mesh(vertices_.data(), static_cast<int>(vertices_.size()),
                                 indices_.data(), static_cast<int>(indices_.size()),
                                 materials_.data(), static_cast<int>(materials_.size()), nullptr,
                                 0));
    geo_->build_tree(1.0f, 2);
    for (size_t t = 0; t < normals_.size(); ++t) {
      cd_primitive_t pri{};
      pri.id = static_cast<uint32_t>(3 * t);
      pri.flags = cd_pri_plane;
      geo_->get_primitive(&pri, false);
      ASSERT_GT(vec_dot({pri.plane.x, pri.plane.y, pri.plane.z}, normals_[t]), 0.99f)
          << "triangle " << t << " faces the wrong side";
    }
  }

  cd_geo_mesh_t* geo() const { return geo_; }
  void release() {
    if (geo_) decal_geo_release(geo_);
    geo_ = nullptr;
  }

 private:
  cd_geo_mesh_t* geo_;
  std::vector<vec_t> vertices_;
  std::vector<uint16_t> indices_;
  std::vector<uint8_t> materials_;
  std::vector<vec_t> normals_;
};

// A ray hit on the geometry at `point` (world) coming along `direction`.
inline cd_hit_t hit_on(cd_geo_t* geo, const vec_t& point, const vec_t& direction = {0, -1, 0},
                       uint32_t primitive = 0) {
  cd_hit_t hit;
  hit.geo = geo;
  hit.point = point;
  hit.direction = direction;
  hit.hit_id = primitive;
  return hit;
}

// Spawn parameters: the defaults with a width and height factor of 1.
inline decal_spawn_t defaults() {
  decal_spawn_t p;
  p.set_defaults();
  return p;
}

}  // namespace decal_test
