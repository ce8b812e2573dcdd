// Small inline plane helpers of the polyhedron and V-Clip code (vector arithmetic is the engine's,
// engine/math_types.h). They sit on the hot path of every query, so they stay inline and private
// to these files.
#pragma once
#include <cmath>

#include "engine/math.h"
#include "engine/math_types.h"
#include "physics/polyhedron.h"
#include "physics/vclip.h"

namespace vclip_math {

inline vec_t plane_normal(const vec4_t& p) { return {p.x, p.y, p.z}; }
// Signed distance n . p + d.
inline float plane_distance(const vec4_t& plane, const vec_t& p) {
  return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}
// Plane through point with the given normal (taken as it is).
inline vec4_t plane_through(const vec_t& point, const vec_t& normal) {
  return {normal.x, normal.y, normal.z, -vec_dot(normal, point)};
}
// Plane through point with the unit normal along u x v.
inline vec4_t plane_spanned(const vec_t& point, const vec_t& u, const vec_t& v) {
  return plane_through(point, vec_normalise(vec_cross(u, v)));
}
// Plane through a, b, c with the unit normal along (b - a) x (c - a).
inline vec4_t plane_of_points(const vec_t& a, const vec_t& b, const vec_t& c) {
  return plane_spanned(a, b - a, c - a);
}

}  // namespace vclip_math

// ---------------------------------------------------------------------------------------------
// Internals shared by the V-Clip walk, its edge states and the contact probes.

namespace vclip_math {

// Affine part of a host matrix applied to a point (row vector, translation in row 3) and to a
// direction; the same arithmetic as mult_point_matrix_fast and mult_normal_matrix_fast.
inline vec_t xform_point(const mat_sq_t& m, const vec_t& p) {
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
inline vec_t xform_normal(const mat_sq_t& m, const vec_t& v) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

}  // namespace vclip_math

namespace vclip_detail {

constexpr float touch_epsilon = 1e-6f;
constexpr int max_steps = 100;

// State results.
enum : int { moved = 0, confirmed = 1, touching = 2, no_contact = 3 };

inline const cd_poly_vertex_t* as_vertex(const cd_poly_feature_t* f) {
  return static_cast<const cd_poly_vertex_t*>(f);
}
inline const cd_poly_edge_t* as_edge(const cd_poly_feature_t* f) {
  return static_cast<const cd_poly_edge_t*>(f);
}
inline const cd_poly_face_t* as_face(const cd_poly_feature_t* f) {
  return static_cast<const cd_poly_face_t*>(f);
}

// One polyhedron's part of a query. Exchanging the roles of A and B passes the sides swapped.
struct side_t {
  const cd_polyhedron_t* poly;
  const mat_sq_t* to_other;  // this shape's frame into the other's
  const mat_sq_t* from_other;
  const cd_poly_feature_t** feature;
  vclip_feature_cache_t* cache;
  vec_t* point;  // closest point, own frame

  const cd_poly_feature_t* current() const { return *feature; }
  void move_to(const cd_poly_feature_t* f) const { *feature = f; }
};

// The side's current vertex in the other's frame (cached while the feature stays).
inline const vec_t& cached_vertex(const side_t& s) {
  if (s.cache->feature != *s.feature) {
    s.cache->point = vclip_math::xform_point(*s.to_other, *as_vertex(*s.feature)->position);
    s.cache->feature = *s.feature;
  }
  return s.cache->point;
}
// The side's current edge in the other's frame (cached while the feature stays).
inline const vclip_feature_cache_t& cached_edge(const side_t& s) {
  if (s.cache->feature != *s.feature) {
    const cd_poly_edge_t* e = as_edge(*s.feature);
    s.cache->tail = vclip_math::xform_point(*s.to_other, *e->tail->position);
    s.cache->head = vclip_math::xform_point(*s.to_other, *e->head->position);
    s.cache->direction = s.cache->head - s.cache->tail;
    s.cache->feature = *s.feature;
  }
  return *s.cache;
}

// Region tests of a point given in the feature's own frame.
// First incident edge whose plane the point lies beyond (the vertex's region is left), or null.
inline const cd_poly_edge_t* vertex_violation(const cd_poly_vertex_t* v, const vec_t& p) {
  for (const cd_poly_edge_link_t* link = v->links; link; link = link->next)
    if (-vclip_math::plane_distance(*link->plane, p) < 0.0f) return link->edge;
  return nullptr;
}
// First violated plane of the edge's region, in the order tail, head, face A side, face B side:
// the neighbour beyond it, or null.
inline const cd_poly_feature_t* edge_violation(const cd_poly_edge_t* e, const vec_t& p) {
  if (vclip_math::plane_distance(e->tail_plane, p) < 0.0f) return e->tail;
  if (vclip_math::plane_distance(e->head_plane, p) < 0.0f) return e->head;
  if (vclip_math::plane_distance(e->side_a, p) < 0.0f) return e->face_a;
  if (vclip_math::plane_distance(e->side_b, p) < 0.0f) return e->face_b;
  return nullptr;
}
// Edge of the face whose side plane the point violates most, or null when it is inside all.
inline const cd_poly_edge_t* face_violation(const cd_poly_face_t* f, const vec_t& p) {
  float best = 0.0f;
  const cd_poly_edge_t* edge = nullptr;
  for (const auto& item : f->edges) {
    float c = -vclip_math::plane_distance(*item.side_plane, p);
    if (c < best) {
      best = c;
      edge = item.edge;
    }
  }
  return edge;
}
// The face of the polyhedron with the largest signed distance of p above `distance` (updated);
// `face` is kept when none exceeds it.
inline const cd_poly_face_t* best_face(const cd_polyhedron_t& poly, const vec_t& p,
                                       const cd_poly_face_t* face, float& distance) {
  for (const auto& f : poly.faces()) {
    float d = vclip_math::plane_distance(f.plane, p);
    if (d > distance) {
      distance = d;
      face = &f;
    }
  }
  return face;
}
// Foot of p on the edge's line.
inline vec_t edge_line_point(const cd_poly_edge_t* e, const vec_t& p) {
  using namespace vclip_math;
  return *e->tail->position +
         (vec_dot(e->unit, p) - vec_dot(e->unit, *e->tail->position)) * e->unit;
}

// Clipping of a segment T + l D against a vertex's region (the vertex-edge state's step 2).
struct vertex_clip_t {
  float lambda_min = 0.0f, lambda_max = 1.0f;
  const cd_poly_edge_t* lower = nullptr;
  const cd_poly_edge_t* upper = nullptr;
};
vertex_clip_t clip_against_vertex(const cd_poly_vertex_t* v, const vec_t& tail, const vec_t& head);

// Edge clipping against region edge R (feature reference r_feature, moved on 0). T, H, D are the
// other edge in R's frame. With probe set, the variant of the contact probes: touches at vertex
// neighbours and face neighbours closer than max_distance answer no_contact instead.
int clip_edge(const cd_poly_edge_t* r, const cd_poly_feature_t** r_feature, const vec_t& tail,
              const vec_t& head, const vec_t& direction, vec_t& contact, bool probe,
              float max_distance);

// The states; x is the shape whose feature comes first in the state's name.
int vertex_vertex(const side_t& x, const side_t& y, float& distance);
int vertex_edge(const side_t& x, const side_t& y, float& distance);
int vertex_face(const side_t& x, const side_t& y, float& distance);
int edge_edge(const side_t& x, const side_t& y, float& distance);
// With probe set, where the state would move x's edge to a vertex it answers no_contact.
int edge_face(const side_t& x, const side_t& y, float& distance, bool probe);
// Closest points of two edges confirmed in each other's regions (edge-edge steps 3 and 4).
float edge_edge_points(const side_t& x, const side_t& y);

}  // namespace vclip_detail
