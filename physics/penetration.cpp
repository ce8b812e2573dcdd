// The penetration depth of two geometries by separating axes over their convex polyhedra.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "physics/cd_geo_compound.h"
#include "physics/geo_query.h"
#include "physics/polyhedron.h"

namespace {

// Directions closer to parallel than this are one axis.
constexpr float parallel_cosine = 0.99999f;
// Cross products of edges shorter than this (unit edges, so the sine of their angle) are no axis.
constexpr float cross_floor = 1e-4f;

// One convex piece turned and placed: its vertices, face normals and edge directions.
struct placed_piece_t {
  std::vector<vec_t> vertices;
  std::vector<vec_t> normals;
  std::vector<vec_t> edges;
};

void add_direction(std::vector<vec_t>& list, const vec_t& d) {
  for (const vec_t& e : list)
    if (std::fabs(vec_dot(e, d)) > parallel_cosine) return;
  list.push_back(d);
}

void place(const cd_polyhedron_t& p, const mat_sq_t& rotation, const vec_t& offset,
           placed_piece_t& out) {
  for (const cd_poly_vertex_t& v : p.vertices())
    out.vertices.push_back(mult_normal_matrix(rotation, *v.position) + offset);
  for (const cd_poly_face_t& f : p.faces())
    add_direction(out.normals, mult_normal_matrix(rotation, {f.plane.x, f.plane.y, f.plane.z}));
  for (const cd_poly_edge_t& e : p.edges())
    add_direction(out.edges, mult_normal_matrix(rotation, e.unit));
}

// The convex pieces of a geometry: its own polyhedron, or a compound's children's.
std::vector<placed_piece_t> pieces(cd_geo_t* geo, const quat_t& orientation, const vec_t& offset) {
  std::vector<const cd_polyhedron_t*> found;
  if (const cd_polyhedron_t* own = geo->get_polyhedron(); own && own->ready()) {
    found.push_back(own);
  } else if (geo->kind == cd_kind_compound) {
    const auto* compound = static_cast<const cd_geo_compound_t*>(geo);
    for (int i = 0; i < compound->child_count(); ++i) {
      const cd_polyhedron_t* p =
          compound->child(i) ? compound->child(i)->get_polyhedron() : nullptr;
      if (p && p->ready()) found.push_back(p);
    }
  }
  quat_t q = orientation;
  q.normalize();
  mat_sq_t rotation;
  q.get_matrix(rotation);
  std::vector<placed_piece_t> out(found.size());
  for (size_t i = 0; i < found.size(); ++i) place(*found[i], rotation, offset, out[i]);
  return out;
}

// The overlap of the two pieces along a unit axis; at most 0 when the axis parts them.
float overlap_along(const placed_piece_t& a, const placed_piece_t& b, const vec_t& axis) {
  float a_lo = std::numeric_limits<float>::max(), a_hi = -a_lo;
  float b_lo = a_lo, b_hi = -a_lo;
  for (const vec_t& v : a.vertices) {
    const float d = vec_dot(v, axis);
    a_lo = std::min(a_lo, d);
    a_hi = std::max(a_hi, d);
  }
  for (const vec_t& v : b.vertices) {
    const float d = vec_dot(v, axis);
    b_lo = std::min(b_lo, d);
    b_hi = std::max(b_hi, d);
  }
  return std::min(a_hi - b_lo, b_hi - a_lo);
}

float piece_depth(const placed_piece_t& a, const placed_piece_t& b) {
  float depth = std::numeric_limits<float>::max();
  const auto axis = [&](const vec_t& n) {
    depth = std::min(depth, overlap_along(a, b, n));
    return depth > 0.0f;
  };
  for (const vec_t& n : a.normals)
    if (!axis(n)) return 0.0f;
  for (const vec_t& n : b.normals)
    if (!axis(n)) return 0.0f;
  for (const vec_t& ea : a.edges)
    for (const vec_t& eb : b.edges) {
      const vec_t c = vec_cross(ea, eb);
      const float length = std::sqrt(vec_len_sq(c));
      if (length < cross_floor) continue;
      if (!axis(c * (1.0f / length))) return 0.0f;
    }
  return depth;
}

}  // namespace

float cd_geo_penetration(cd_geo_t* a, const vec_t& offset, const quat_t& orientation, cd_geo_t* b) {
  if (!a || !b) return -1.0f;
  const std::vector<placed_piece_t> pa = pieces(a, orientation, offset);
  const std::vector<placed_piece_t> pb = pieces(b, b->orientation(), {0.0f, 0.0f, 0.0f});
  if (pa.empty() || pb.empty()) return -1.0f;
  float deepest = 0.0f;
  for (const placed_piece_t& x : pa)
    for (const placed_piece_t& y : pb) deepest = std::max(deepest, piece_depth(x, y));
  return deepest;
}
