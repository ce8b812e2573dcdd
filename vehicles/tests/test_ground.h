// A test ground for driving the session's trucks where nothing of the map is near: a square mesh
// of road surface (material 4) 600 m across, far east of tavenor, with a ramp and walls as the
// tests ask. It is filed in a world's physics like any static geometry and taken out again by
// `remove`; the wheel rays see it as road surface, and the bodies collide with its walls
// (material 1, which the wheel rays pass through, as the map's walls are made).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "physics/physics.h"

namespace vehicle_test {

// Triangles with their materials, owned by the ground, filed in a physics as one static mesh.
// Walls made on their own and filed while the ground is in play stand for the collision of the
// map's items and roads, which is built as a truck comes near them: a wall may come to be where
// a truck already stands.
class test_mesh_t {
 public:
  static constexpr uint8_t road_material = 4;
  static constexpr uint8_t wall_material = 1;
  static constexpr float ground_y = 0.0f;

  // A wall standing across the x axis at `z` (world, cm), from x0 to x1, from below the ground to
  // `height` above it; it is met from both sides. Call before `insert`.
  void add_wall(float z, float x0, float x1, float height) {
    add_quad({{x0, ground_y - 50.0f, z},
              {x0, ground_y + height, z},
              {x1, ground_y + height, z},
              {x1, ground_y - 50.0f, z}},
             wall_material);
  }
  // Builds the mesh and files it.
  virtual void insert(physproc_t& physics) {
    mesh_.build_begin(false);
    ASSERT_TRUE(mesh_.build_mesh(vertices_.data(), static_cast<int>(vertices_.size()),
                                 indices_.data(), static_cast<int>(indices_.size()),
                                 materials_.data(), static_cast<int>(materials_.size()), nullptr,
                                 0));
    mesh_.build_tree(10.0f, 4);
    owner_.code = owner_code_ground;
    mesh_.owner = &owner_;
    ASSERT_TRUE(phys_insert_geom(&physics, &mesh_));
    physics_ = &physics;
  }
  void remove() {
    if (physics_) phys_remove_geom(physics_, &mesh_);
    physics_ = nullptr;
  }
  virtual ~test_mesh_t() { remove(); }

 protected:
  // Two triangles over the corners a, b, c, d, both facing the side from which a, b, c run
  // clockwise.
  void add_quad(const vec_t (&corners)[4], uint8_t material) {
    const auto base = static_cast<uint16_t>(vertices_.size());
    vertices_.insert(vertices_.end(), std::begin(corners), std::end(corners));
    for (int k : {0, 1, 2, 0, 2, 3}) indices_.push_back(static_cast<uint16_t>(base + k));
    materials_.insert(materials_.end(), 2, material);
  }

 private:
  cd_geo_mesh_t mesh_{4};
  cd_owner_t owner_;
  physproc_t* physics_ = nullptr;
  std::vector<vec_t> vertices_;
  std::vector<uint16_t> indices_;
  std::vector<uint8_t> materials_;
};

class test_ground_t : public test_mesh_t {
 public:
  // The ground's middle, cm: 1.5 km east of tavenor's roads, at the height of its road 0.
  static constexpr vec_t centre{150000.0f, ground_y, 0.0f};
  static constexpr float half_size = 30000.0f;
  static constexpr float cell = 3000.0f;

  // A ramp across the west quarter of the ground (x below centre.x - ramp_lane): level up to z
  // `from`, then climbing northwards (towards -z) at `grade` (rise per run) for `run` cm, then
  // level again at the top. Call before `insert`.
  static constexpr float ramp_lane = 15000.0f;
  void add_ramp(float from, float run, float grade) {
    ramp_from_ = from;
    ramp_run_ = run;
    ramp_grade_ = grade;
  }
  float height(float x, float z) const {
    if (ramp_run_ <= 0.0f || x > centre.x - ramp_lane) return centre.y;
    const float climbed = std::clamp(ramp_from_ - z, 0.0f, ramp_run_);
    return centre.y + climbed * ramp_grade_;
  }

  // Builds the mesh (the ground and the walls added before) and files it.
  void insert(physproc_t& physics) override {
    const int cells = static_cast<int>(2.0f * half_size / cell);
    for (int i = 0; i < cells; ++i)
      for (int j = 0; j < cells; ++j) {
        const float x = centre.x - half_size + cell * static_cast<float>(i);
        const float z = centre.z - half_size + cell * static_cast<float>(j);
        vec_t corners[4] = {
            {x, 0.0f, z}, {x + cell, 0.0f, z}, {x + cell, 0.0f, z + cell}, {x, 0.0f, z + cell}};
        for (vec_t& c : corners) c.y = height(c.x, c.z);
        add_quad(corners, road_material);  // facing up
      }
    test_mesh_t::insert(physics);
  }

 private:
  float ramp_from_ = 0.0f, ramp_run_ = 0.0f, ramp_grade_ = 0.0f;
};

}  // namespace vehicle_test
