// Bounded multi-contact query: probes from every vertex of A, every vertex of B and every edge of
// A, each walking only the other shape's feature while the probing feature stays fixed.
#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/vclip_local.h"

namespace {
constexpr eng::log_t logger{"vclip_contacts"};
}  // namespace

using namespace vclip_math;
using namespace vclip_detail;

namespace {

// A probe answers moved (the other side's feature changed: run again), touching (both points
// written) or no_contact.
int probe_vertex_vertex(const side_t& x, const side_t& y, float max_distance) {
  const vec_t& p = cached_vertex(x);
  const cd_poly_vertex_t* yv = as_vertex(y.current());
  if (const cd_poly_edge_t* e = vertex_violation(yv, p)) {
    y.move_to(e);
    return moved;
  }
  *x.point = *as_vertex(x.current())->position;
  *y.point = *yv->position;
  return vec_len(p - *yv->position) < max_distance ? touching : no_contact;
}

int probe_vertex_edge(const side_t& x, const side_t& y, float max_distance) {
  const vec_t& p = cached_vertex(x);
  const cd_poly_edge_t* ye = as_edge(y.current());
  if (const cd_poly_feature_t* next = edge_violation(ye, p)) {
    y.move_to(next);
    return moved;
  }
  *x.point = *as_vertex(x.current())->position;
  *y.point = edge_line_point(ye, p);
  return vec_len(*y.point - p) < max_distance ? touching : no_contact;
}

int probe_vertex_face(const side_t& x, const side_t& y, float max_distance) {
  const vec_t& p = cached_vertex(x);
  const cd_poly_face_t* yf = as_face(y.current());
  if (const cd_poly_edge_t* e = face_violation(yf, p)) {
    y.move_to(e);
    return moved;
  }
  float s = plane_distance(yf->plane, p);
  if (std::fabs(s) < max_distance) {
    *x.point = *as_vertex(x.current())->position;
    *y.point = p;
    return touching;
  }
  if (s >= 0.0f) return no_contact;
  y.move_to(best_face(*y.poly, p, yf, s));
  return s > 0.0f ? moved : no_contact;
}

// The edge's clipping against the vertex's region; it never reports a contact itself (the
// probes from the vertices find these pairs).
int probe_edge_vertex(const side_t& x, const side_t& y) {
  const vclip_feature_cache_t& xc = cached_edge(x);
  const cd_poly_vertex_t* yv = as_vertex(y.current());
  vertex_clip_t c = clip_against_vertex(yv, xc.tail, xc.head);
  if (c.lower) {
    if (c.lower == c.upper) {
      y.move_to(c.lower);
      return moved;
    }
    vec_t w = xc.tail + c.lambda_min * xc.direction - *yv->position;
    if (vec_len_sq(w) <= touch_epsilon) return no_contact;
    if (vec_dot(w, xc.direction) > 0.0f) {
      y.move_to(c.lower);
      return moved;
    }
  }
  if (c.upper) {
    vec_t w = xc.tail + c.lambda_max * xc.direction - *yv->position;
    if (vec_len_sq(w) <= touch_epsilon) return no_contact;
    if (vec_dot(w, xc.direction) < 0.0f) {
      y.move_to(c.upper);
      return moved;
    }
  }
  return no_contact;
}

int probe_edge_edge(const side_t& x, const side_t& y, float max_distance) {
  const vclip_feature_cache_t& xc = cached_edge(x);
  vec_t unused;
  int r = clip_edge(as_edge(y.current()), y.feature, xc.tail, xc.head, xc.direction, unused, true,
                    max_distance);
  if (r != confirmed) return r;
  return edge_edge_points(x, y) < max_distance ? touching : no_contact;
}

// Runs the probe for x's fixed feature until it settles; the result of a 101st run is not used.
template <typename probe_fn>
int settle(probe_fn probe) {
  for (int run = 1;; ++run) {
    int r = probe();
    if (run > max_steps) return no_contact;
    if (r != moved) return r;
  }
}

// The probes of x's vertex against y's current feature until they settle.
int probe_from_vertex(const side_t& x, const side_t& y, float max_distance) {
  return settle([&] {
    switch (y.current()->type) {
      case cd_feature_vertex:
        return probe_vertex_vertex(x, y, max_distance);
      case cd_feature_edge:
        return probe_vertex_edge(x, y, max_distance);
      default:
        return probe_vertex_face(x, y, max_distance);
    }
  });
}

}  // namespace

int vclip_contacts(const cd_polyhedron_t& a, const axial_t& frame_a, const cd_polyhedron_t& b,
                   const axial_t& frame_b, float max_distance, vclip_contact_t* contacts,
                   int max_count) {
  if (max_count <= 0 || !contacts) return 0;
  if (!a.ready() || !b.ready()) {
    logger.error("error: polyhedron %s has no planes; no contacts", a.ready() ? "B" : "A");
    return 0;
  }
  // pair.m maps A's frame into B's, pair.inv B's into A's.
  axial_t pair;
  pair.identity();
  pair.mult(frame_b.inv, frame_b.m);
  pair.mult(frame_a.m, frame_a.inv);

  const cd_poly_feature_t* feature_a = nullptr;
  const cd_poly_feature_t* feature_b = nullptr;
  vclip_feature_cache_t cache_a{}, cache_b{};
  vec_t point_a{}, point_b{};
  const side_t sa{&a, &pair.m, &pair.inv, &feature_a, &cache_a, &point_a};
  const side_t sb{&b, &pair.inv, &pair.m, &feature_b, &cache_b, &point_b};
  int count = 0;
  auto record = [&](const vec_t& normal, const mat_sq_t& to_world, uint8_t from_vertex) {
    vclip_contact_t& c = contacts[count++];
    c.point_a = point_a;
    c.point_b = point_b;
    c.normal = xform_normal(to_world, normal);
    c.from_vertex = from_vertex;
    return count >= max_count;
  };

  // Pass 1: vertices of A against B.
  feature_b = b.first_face();
  for (const auto& vertex : a.vertices()) {
    feature_a = &vertex;
    if (probe_from_vertex(sa, sb, max_distance) != touching) continue;
    const vec_t& p = cached_vertex(sa);
    vec_t normal;
    if (feature_b->type == cd_feature_vertex)
      normal = vec_normalise(p - *as_vertex(feature_b)->position);
    else if (feature_b->type == cd_feature_edge)
      normal = vec_normalise(p - point_b);
    else
      normal = plane_normal(as_face(feature_b)->plane);
    if (record(normal, frame_b.m, 1)) return count;
  }

  // Pass 2: vertices of B against A; vertex pairs were found by pass 1.
  feature_a = a.first_face();
  for (const auto& vertex : b.vertices()) {
    feature_b = &vertex;
    if (probe_from_vertex(sb, sa, max_distance) != touching || feature_a->type == cd_feature_vertex)
      continue;
    vec_t normal = feature_a->type == cd_feature_edge ? vec_normalise(point_a - cached_vertex(sb))
                                                      : (-plane_normal(as_face(feature_a)->plane));
    if (record(normal, frame_a.m, 0)) return count;
  }

  // Pass 3: edges of A against B.
  feature_b = b.first_face();
  for (const auto& edge : a.edges()) {
    feature_a = &edge;
    int r = settle([&] {
      float unused;
      switch (feature_b->type) {
        case cd_feature_vertex:
          return probe_edge_vertex(sa, sb);
        case cd_feature_edge:
          return probe_edge_edge(sa, sb, max_distance);
        default:
          return edge_face(sa, sb, unused, true);
      }
    });
    if (r != touching) continue;
    vec_t normal = feature_b->type == cd_feature_edge
                       ? vec_normalise(xform_point(pair.m, point_a) - point_b)
                       : plane_normal(as_face(feature_b)->plane);
    if (record(normal, frame_b.m, 0)) return count;
  }
  return count;
}
