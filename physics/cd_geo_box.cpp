// Box geometry: corners, face planes and the triangle table, rotation into the query frame, and
// the box's own triangle and sphere test.
#include "physics/cd_geo_box.h"

#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "physics/cd_geo_mesh.h"
#include "physics/primitives.h"

const uint8_t cd_geo_box_t::triangle_table[primitive_count][3] = {
    {2, 6, 5}, {2, 5, 1}, {4, 7, 3}, {4, 3, 0}, {4, 5, 6}, {4, 6, 7},
    {2, 1, 0}, {2, 0, 3}, {0, 1, 5}, {0, 5, 4}, {6, 2, 3}, {6, 3, 7},
};
const uint8_t cd_geo_box_t::triangle_plane[primitive_count] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
const int32_t cd_geo_box_t::face_table[24] = {0, 3, 2, 1, 3, 7, 6, 2, 7, 4, 5, 6,
                                              4, 0, 1, 5, 2, 6, 5, 1, 0, 4, 7, 3};

namespace {

// Corners of the box -half..half in the corner numbering.
void make_corners(const vec_t& size, vec_t* out) {
  const float lx = -size.x * 0.5f, ly = -size.y * 0.5f, lz = -size.z * 0.5f;
  const float hx = size.x * 0.5f, hy = size.y * 0.5f, hz = size.z * 0.5f;
  out[0] = {lx, ly, lz};
  out[1] = {hx, ly, lz};
  out[2] = {hx, ly, hz};
  out[3] = {lx, ly, hz};
  out[4] = {lx, hy, lz};
  out[5] = {hx, hy, lz};
  out[6] = {hx, hy, hz};
  out[7] = {lx, hy, hz};
}

}  // namespace

cd_geo_box_t::cd_geo_box_t(const vec_t& size, const axial_t* transform, int32_t material,
                           int32_t user) {
  init_shape();
  set_size(size, transform, material, user);
}

cd_geo_box_t::~cd_geo_box_t() {
  if (leaf_) eng::mem_sys_free(leaf_);
  leaf_ = nullptr;
  polyhedron_.clear();
}

void cd_geo_box_t::init_shape() {
  kind = cd_kind_box;
  set_name("cd_geo_box_t");
  has_transform_ = has_material_ = has_user_ = rotated_ = 0;
  leaf_ = nullptr;
  polyhedron_.set_vertices(poly_vertices_);
  polyhedron_.add_faces(face_table, 4, 6);
  shape_flags |= cd_shape_pri_collide;
}

void cd_geo_box_t::set_size(const vec_t& size, const axial_t* transform, int32_t material,
                            int32_t user) {
  size_ = size;
  has_material_ = material >= 0;
  material_ = static_cast<uint16_t>(material & 0xffff);
  has_user_ = user >= 0;
  user_ = user;
  if (transform) {
    transform_ = *transform;
    has_transform_ = 1;
  } else {
    transform_.identity();
    has_transform_ = 0;
  }
  if (!leaf_) {
    leaf_ = static_cast<aabb_node_t*>(eng::mem_sys_alloc(aabb_leaf_size(primitive_count)));
    // A later set_size tries again.
    if (!leaf_) log_error("the box's leaf could not be allocated; it offers no primitives");
  }
  if (leaf_) {
    std::memset(static_cast<void*>(leaf_), 0, aabb_leaf_size(primitive_count));
    const uint16_t count = primitive_count;
    std::memcpy(reinterpret_cast<char*>(leaf_) + aabb_leaf_count_offset, &count, sizeof count);
    for (uint32_t i = 0; i < primitive_count; ++i) leaf_->leaf_ids()[i] = i;
  }
  make_corners(size_, poly_vertices_);
  if (has_transform_) mult_point_matrix_fast(transform_.m, poly_vertices_, poly_vertices_, 8);
  polyhedron_.compute_planes();
  apply_rotation(quat_t::identity());
}

void cd_geo_box_t::apply_rotation(quat_t q) {
  make_corners(size_, corners_);
  const vec_t hi{size_.x * 0.5f, size_.y * 0.5f, size_.z * 0.5f};
  const vec_t lo{-hi.x, -hi.y, -hi.z};
  planes_[0] = construct_equation(hi, {1, 0, 0});
  planes_[1] = construct_equation(lo, {-1, 0, 0});
  planes_[2] = construct_equation(hi, {0, 1, 0});
  planes_[3] = construct_equation(lo, {0, -1, 0});
  planes_[4] = construct_equation(lo, {0, 0, -1});
  planes_[5] = construct_equation(hi, {0, 0, 1});

  q.normalize();
  if (has_transform_) {
    rotation_ = transform_;
    rotated_ = 1;
    if (!q.is_zero()) {
      mat_sq_t m, inv;
      q.get_matrix(m);
      q.get_imatrix(inv);
      rotation_.mult_i(m, inv);
    }
  } else if (q.is_zero()) {
    rotated_ = 0;
  } else {
    q.get_matrix(rotation_.m);
    q.get_imatrix(rotation_.inv);
    rotated_ = 1;
  }

  if (rotated_ & 1) {
    mult_point_matrix_fast(rotation_.m, corners_, corners_, 8);
    for (auto& plane : planes_) plane = transform_plane(rotation_.m, plane);
  }
  if (!leaf_) {
    // Without its leaf no query reaches the box: empty bounds and no sphere.
    bounds_.clear_bounds();
    sphere_ = cd_sphere_t{};
    return;
  }
  // The leaf's bounds are those of its twelve triangles, that is of the eight corners: the same
  // bounds, to the bit, as growing them triangle by triangle through the primitives (the widening
  // leaves no zero whose sign could tell the orders apart), without asking the compound that
  // holds the box for each of the twelve (a turning rig's sweep turns every box of it at each of
  // its steps).
  leaf_->clear_bounds();
  for (const vec_t& corner : corners_) leaf_->add_point(corner);
  leaf_->widen_bounds(1.0f);
  std::memcpy(static_cast<void*>(&bounds_), leaf_, sizeof bounds_);
  cd_sphere_from_bounds(bounds_, sphere_);
}

aabb_node_t* cd_geo_box_t::get_tree(void**) { return leaf_; }
void cd_geo_box_t::release_tree(void**) {}
cd_polyhedron_t* cd_geo_box_t::get_polyhedron() { return &polyhedron_; }
const aabb_node_t* cd_geo_box_t::get_bounds() { return &bounds_; }
const cd_sphere_t* cd_geo_box_t::get_sphere() { return &sphere_; }

void cd_geo_box_t::get_primitive(cd_primitive_t* pri, bool resolve) {
  if (resolve && parent) {
    parent->get_primitive(pri, resolve);
    return;
  }
  if (pri->id >= primitive_count) {
    log_message("error: no primitive %u in a box", pri->id);
    cd_primitive_set_missing(pri);
    return;
  }
  const uint8_t* row = triangle_table[pri->id];
  pri->type = cd_pri_triangle;
  if (pri->flags & cd_pri_vertices) {
    for (int k = 0; k < 3; ++k) pri->vertices[k] = &corners_[row[k]];
    pri->vertex_count = 3;
  }
  if (pri->flags & cd_pri_plane) pri->plane = planes_[triangle_plane[pri->id]];
  if (pri->flags & cd_pri_material) {
    pri->material = has_material_ ? material_ : -1;
    if (!has_material_) pri->flags &= ~cd_pri_material;
  }
  if (pri->flags & cd_pri_user) {
    pri->user = has_user_ ? user_ : -1;
    if (!has_user_) pri->flags &= ~cd_pri_user;
  }
  if (pri->flags & cd_pri_bounds)
    cd_triangle_bounds(corners_[row[0]], corners_[row[1]], corners_[row[2]], pri->min, pri->max);
}

int32_t cd_geo_box_t::intersect_segment(const vec_t& origin, const vec_t& dir, uint32_t id,
                                        float* t, int32_t) {
  return segment_test_standard(origin, dir, id, t);
}

bool cd_geo_box_t::pri_collide(const axial_t& frames, const cd_primitive_t& other,
                               cd_geo_t** out_geo, uint32_t* out_id) {
  if (out_geo) *out_geo = this;
  if (out_id) *out_id = cd_no_primitive;
  const vec_t half{size_.x * 0.5f, size_.y * 0.5f, size_.z * 0.5f};
  // The frame pair's second matrix leads from the other geometry's frame into this one's; then into
  // the box's own frame, where it is axis-aligned about the origin.
  const mat_sq_t m = (rotated_ & 1) ? mult_matrix_matrix_no(frames.inv, rotation_.inv) : frames.inv;
  switch (other.type & 7) {
    case cd_pri_triangle: {
      vec_t v[3];
      for (int k = 0; k < 3; ++k) mult_point_matrix_fast(m, other.vertices[k], &v[k], 1);
      return tri_box_overlap(half, v[0], v[1], v[2]);
    }
    case cd_pri_sphere: {
      vec_t c;
      mult_point_matrix_fast(m, other.vertices[0], &c, 1);
      const float r = other.sphere_radius();
      float d = 0.0f;
      for (int axis = 0; axis < 3; ++axis) {
        float v = vec_axis(c, axis), h = vec_axis(half, axis);
        if (v < -h)
          d += (v + h) * (v + h);
        else if (v > h)
          d += (v - h) * (v - h);
      }
      return d <= r * r;
    }
    default:
      log_message("pri_collide NOT FULLY IMPLEMENTED!");
      return false;
  }
}
