// Scene pieces for tests of the physics process: static boxes, mesh floors and walls, moving
// boxes with bodies, and an owner whose listener records what the process told it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "host/engine/host.h"
#include "host/testkit/test_support.h"
#include "physics/cd_geo_box.h"
#include "physics/cd_geo_mesh.h"
#include "physics/phys_listener.h"
#include "physics/phys_query.h"
#include "physics/physproc.h"
#include "physics/rigid_body.h"

namespace physproc_test {

// A listener that records its calls; its owner item resolves to itself (listener offset 0).
struct recorder_t : phys_listener_t {
  recorder_t() {
    item.flags = ci_flag_loaded;
    item.object = this;
    item.ref_count = 1;
  }
  void on_contact(const cd_hit_t* hit, int mover) override {
    (mover ? own_contacts : other_contacts).push_back(*hit);
  }
  bool user_clip(const vec_t* move, const quat_t* turn) override {
    ++clip_calls;
    clip_move = *move;
    clip_turn = *turn;
    return clip;
  }
  void pre_step() override {
    if (order_sink) order_sink->push_back(tag);
  }
  bool on_impact(int mode, vec_t* linear, vec_t* angular, void* record) override {
    modes.push_back(mode);
    const auto* r = static_cast<const phys_impact_record_t*>(record);
    normals.push_back(r && r->normal ? *r->normal : vec_t{0.0f, 0.0f, 0.0f});
    (void)linear;
    (void)angular;
    return take_velocities;
  }

  c_item_t item{};
  int tag = 0;
  std::vector<int>* order_sink = nullptr;
  std::vector<int> modes;
  std::vector<vec_t> normals;
  std::vector<cd_hit_t> own_contacts;
  std::vector<cd_hit_t> other_contacts;
  bool clip = false;
  int clip_calls = 0;
  vec_t clip_move{};
  quat_t clip_turn{};
  bool take_velocities = false;
};

// A box with a rigid body, placed and ready to insert.
struct mover_t {
  mover_t(const vec_t& size, const vec_t& position, float mass = 10.0f)
      : geo(size, nullptr, -1, -1) {
    body.set_box_mass(size, mass);
    body.attach_geom(&geo);
    geo.set_position(position);
  }
  void own(recorder_t& recorder) {
    geo.owner_item = &recorder.item;
    geo.listener_offset = 0;
  }
  cd_geo_box_t geo;
  rigid_body_t body;
};

// Triangles given by their corners, one sub-mesh; the mesh keeps pointers into these arrays.
struct mesh_t {
  mesh_t() : geo(4) {}
  // A quad whose corners a, b, c, d run counter-clockwise as seen from its front (the side its
  // normal (b - a) x (c - a) faces). Mesh triangles face the side from which they run clockwise,
  // so the indices go a, c, b and a, d, c.
  void add_quad(const vec_t& a, const vec_t& b, const vec_t& c, const vec_t& d) {
    const auto base = static_cast<uint16_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c, d});
    const auto i = [&](int k) { return static_cast<uint16_t>(base + k); };
    indices.insert(indices.end(), {i(0), i(2), i(1), i(0), i(3), i(2)});
  }
  void build() {
    geo.build_begin(false);
    ASSERT_TRUE(geo.build_mesh(vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                               static_cast<int>(indices.size()), nullptr, 0, nullptr, 0));
    geo.build_tree(10.0f, 4);
  }
  std::vector<vec_t> vertices;
  std::vector<uint16_t> indices;
  cd_geo_mesh_t geo;
};

// A square floor at height y, `cells` x `cells` quads of `cell` cm, normals up, starting at
// (x0, z0).
inline void add_floor(mesh_t& mesh, float x0, float z0, int cells, float cell, float y) {
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      const float x = x0 + cell * static_cast<float>(i), z = z0 + cell * static_cast<float>(j);
      mesh.add_quad({x, y, z}, {x, y, z + cell}, {x + cell, y, z + cell}, {x + cell, y, z});
    }
}

// Gravity from pre_step; on impact the velocity into the contact plane is taken away and the
// sliding velocity halved (friction).
struct falling_t : phys_listener_t {
  falling_t() {
    item.flags = ci_flag_loaded;
    item.object = this;
    item.ref_count = 1;
    flags = flag_pre_step;
  }
  void pre_step() override { body->add_force({0, -981.0f * body->mass, 0}, nullptr); }
  bool on_impact(int mode, vec_t* linear, vec_t* angular, void* record) override {
    const auto* r = static_cast<const phys_impact_record_t*>(record);
    if (mode == 0 && r && r->sweep) {
      const vec_t& n = r->sweep->normal;
      const float into = vec_dot(*linear, n);
      if (into < 0.0f) *linear -= n * into;
      const vec_t normal_part = n * vec_dot(*linear, n);
      *linear = normal_part + (*linear - normal_part) * 0.5f;
      *angular *= 0.5f;
    }
    return true;
  }
  rigid_body_t* body = nullptr;
  c_item_t item{};
};

struct Physproc : ::testing::Test {
  void SetUp() override { host::log_clear(); }
  physproc_t proc;
};

}  // namespace physproc_test
