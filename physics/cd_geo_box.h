// Solid box geometry: twelve fixed triangles over eight corners under a single tree leaf, a
// convex polyhedron of the same box for V-Clip, and its own primitive test (pri_collide) against
// a triangle or a sphere of another geometry.
//
// The box spans -size/2 .. +size/2 (cm) on each axis of its own frame. An optional construction
// transform places that frame inside the geometry; apply_rotation then turns the whole (corners,
// face planes, bounds) into the geometry's query frame. The polyhedron follows set_size only: it
// holds the corners with the construction transform but without the rotation, and V-Clip callers
// supply the box's placement themselves.
//
// Corners: 0 (L,L,L) 1 (H,L,L) 2 (H,L,H) 3 (L,L,H) 4 (L,H,L) 5 (H,H,L) 6 (H,H,H) 7 (L,H,H) with
// L = -size/2, H = +size/2 per axis. Face planes: 0 +x, 1 -x, 2 +y, 3 -y, 4 -z, 5 +z. Primitive
// id k (0..11) is the triangle cd_geo_box_t::triangle_table[k] on plane triangle_plane[k].
#pragma once
#include <cstdint>

#include "physics/cd_geo.h"
#include "physics/polyhedron.h"

class cd_geo_box_t : public cd_geo_t {
 public:
  static constexpr int primitive_count = 12;
  static const uint8_t triangle_table[primitive_count][3];
  static const uint8_t triangle_plane[primitive_count];
  // The six faces as four corner indices each, clockwise as seen from outside.
  static const int32_t face_table[24];

  // Size in cm, construction transform (null: none), material id and user value (negative:
  // none).
  cd_geo_box_t(const vec_t& size, const axial_t* transform, int32_t material, int32_t user);
  ~cd_geo_box_t() override;

  aabb_node_t* get_tree(void** cookie) override;
  void release_tree(void** cookie) override;
  cd_polyhedron_t* get_polyhedron() override;
  void get_primitive(cd_primitive_t* pri, bool resolve) override;
  void apply_rotation(quat_t q) override;
  const aabb_node_t* get_bounds() override;
  const cd_sphere_t* get_sphere() override;
  int32_t intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id, float* t,
                            int32_t user) override;
  bool pri_collide(const axial_t& frames, const cd_primitive_t& other, cd_geo_t** out_geo,
                   uint32_t* out_id) override;

  // Own slot: new size, construction transform, material and user value; reuses the leaf and
  // recomputes the polyhedron's planes, then applies the identity rotation.
  virtual void set_size(const vec_t& size, const axial_t* transform, int32_t material,
                        int32_t user);

  const vec_t& size() const { return size_; }
  const vec_t* corners() const { return corners_; }
  const vec4_t* planes() const { return planes_; }
  bool rotated() const { return rotated_ & 1; }
  const axial_t& rotation_frame() const { return rotation_; }

 private:
  void init_shape();

  aabb_node_t* leaf_ = nullptr;  // one leaf holding the ids 0..11
  aabb_node_t bounds_{};
  cd_sphere_t sphere_{};
  vec_t size_{};
  uint8_t has_transform_ = 0;
  axial_t transform_{};
  uint8_t has_material_ = 0;
  uint16_t material_ = 0;
  uint8_t has_user_ = 0;
  int32_t user_ = -1;
  vec_t corners_[8]{};
  vec4_t planes_[6]{};
  uint8_t rotated_ = 0;
  axial_t rotation_{};
  vec_t poly_vertices_[8]{};
  cd_polyhedron_t polyhedron_;
};
