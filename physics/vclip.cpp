// V-Clip closest-feature walk and its three states that involve a vertex.
#include "physics/vclip.h"

#include "engine/engine_api.h"
#include "engine/log.h"
#include "physics/vclip_local.h"

namespace {
constexpr eng::log_t logger{"vclip_distance"};
}  // namespace

using namespace vclip_math;

namespace vclip_detail {

// Narrows the segment tail + lambda * (head - tail) to the part inside the planes on v's links,
// where a plane's inside has distance <= 0. lower and upper name the edges whose planes cut the
// two ends and stay null where nothing cut.
vertex_clip_t clip_against_vertex(const cd_poly_vertex_t* v, const vec_t& tail, const vec_t& head) {
  vertex_clip_t c;
  for (const cd_poly_edge_link_t* link = v->links; link; link = link->next) {
    float dt = -plane_distance(*link->plane, tail);
    float dh = -plane_distance(*link->plane, head);
    if (dt >= 0.0f) {
      if (dh >= 0.0f) continue;
      // With dt = 1 and dh = -3 the segment leaves at lambda = 1 / 4.
      float lambda = dt / (dt - dh);
      if (lambda < c.lambda_max) {
        c.lambda_max = lambda;
        c.upper = link->edge;
        if (lambda < c.lambda_min) break;
      }
    } else if (dh < 0.0f) {
      // Both ends are outside one plane, so nothing is left; the same edge in both fields tells
      // vertex_edge this.
      c.lower = c.upper = link->edge;
      break;
    } else {
      float lambda = dt / (dt - dh);
      if (lambda > c.lambda_min) {
        c.lambda_min = lambda;
        c.lower = link->edge;
        if (lambda > c.lambda_max) break;
      }
    }
  }
  return c;
}

// Like the other states, returns moved after changing one side's feature, or confirmed or touching
// when the walk is done. Each cached position is in the other shape's frame, ready for that
// shape's planes.
int vertex_vertex(const side_t& x, const side_t& y, float& distance) {
  const cd_poly_vertex_t* xv = as_vertex(x.current());
  const cd_poly_vertex_t* yv = as_vertex(y.current());
  if (const cd_poly_edge_t* e = vertex_violation(xv, cached_vertex(y))) {
    x.move_to(e);
    return moved;
  }
  const vec_t& p = cached_vertex(x);
  if (const cd_poly_edge_t* e = vertex_violation(yv, p)) {
    y.move_to(e);
    return moved;
  }
  *x.point = *xv->position;
  *y.point = *yv->position;
  distance = vec_len(p - *yv->position);
  return distance <= touch_epsilon ? touching : confirmed;
}

// Tests the vertex against the edge's region first, then the edge against the vertex's region,
// which clip_against_vertex works out in X's frame.
int vertex_edge(const side_t& x, const side_t& y, float& distance) {
  const cd_poly_vertex_t* xv = as_vertex(x.current());
  const cd_poly_edge_t* ye = as_edge(y.current());
  const vec_t& p = cached_vertex(x);
  if (const cd_poly_feature_t* next = edge_violation(ye, p)) {
    y.move_to(next);
    return moved;
  }
  const vclip_feature_cache_t& yc = cached_edge(y);
  vertex_clip_t c = clip_against_vertex(xv, yc.tail, yc.head);
  const vec_t& v = *xv->position;
  auto touch = [&] {
    *x.point = v;
    *y.point = p;
    distance = 0.0f;
    return touching;
  };
  if (c.lower) {
    if (c.lower == c.upper) {
      x.move_to(c.lower);
      return moved;
    }
    vec_t w = yc.tail + c.lambda_min * yc.direction - v;
    distance = vec_len_sq(w);
    if (distance <= touch_epsilon) return touch();
    // w . direction has the sign of the squared distance's slope along the edge. If it is positive
    // where the edge enters the region, the nearest point lies before the entry, beyond the plane
    // of c.lower. At the exit below, the signs are reversed.
    if (vec_dot(w, yc.direction) > 0.0f) {
      x.move_to(c.lower);
      return moved;
    }
  }
  if (c.upper) {
    vec_t w = yc.tail + c.lambda_max * yc.direction - v;
    distance = vec_len_sq(w);
    if (distance <= touch_epsilon) return touch();
    if (vec_dot(w, yc.direction) < 0.0f) {
      x.move_to(c.upper);
      return moved;
    }
  }
  *x.point = v;
  *y.point = edge_line_point(ye, p);
  distance = vec_len(*y.point - p);
  return confirmed;
}

int vertex_face(const side_t& x, const side_t& y, float& distance) {
  const cd_poly_vertex_t* xv = as_vertex(x.current());
  const cd_poly_face_t* yf = as_face(y.current());
  // Copied by value, so that filling x.cache with the edge's ends below cannot change it.
  const vec_t p = cached_vertex(x);
  if (const cd_poly_edge_t* e = face_violation(yf, p)) {
    y.move_to(e);
    return moved;
  }
  float s = plane_distance(yf->plane, p);
  distance = s;
  if (std::fabs(s) <= touch_epsilon) {
    *x.point = *xv->position;
    *y.point = p;
    return touching;
  }
  // A neighbour of the vertex nearer to the face plane (on the same side) leads along its edge.
  for (const cd_poly_edge_link_t* link = xv->links; link; link = link->next) {
    const cd_poly_edge_t* e = link->edge;
    bool is_tail = e->tail == xv;
    vec_t q = xform_point(*x.to_other, *(is_tail ? e->head : e->tail)->position);
    float u = plane_distance(yf->plane, q);
    // Both cases approach the plane: from s = 2 a neighbour at u = 1.5 is taken, and from s = -2
    // one at u = -1.5.
    if ((s > 0.0f && u < s) || (s < 0.0f && u > s)) {
      x.move_to(e);
      // Both ends are already in Y's frame, so the cache is filled for e here, keeping e's own
      // tail and head order.
      vclip_feature_cache_t& c = *x.cache;
      c.feature = e;
      c.tail = is_tail ? p : q;
      c.head = is_tail ? q : p;
      c.direction = c.head - c.tail;
      return moved;
    }
  }
  // X is convex, so with no neighbour lower than this vertex, no point of X is nearer to the
  // plane.
  if (s > 0.0f) {
    *x.point = *xv->position;
    *y.point = p - s * plane_normal(yf->plane);
    return confirmed;
  }
  // Local minimum below the face: a face of Y that the vertex lies in front of leads on;
  // without one the vertex is inside Y, as deep as its distance to the nearest face plane.
  const cd_poly_face_t* face = best_face(*y.poly, p, yf, s);
  // best_face has also updated s. The face is stored even when the walk ends here, so the caller
  // gets the face that the depth refers to. A vertex at y = 4.5 under a top face at y = 5 gives s
  // = -0.5 and a point at y = 5.
  y.move_to(face);
  distance = s;
  if (s > 0.0f) return moved;
  *x.point = *xv->position;
  *y.point = p - s * plane_normal(face->plane);
  return touching;
}

}  // namespace vclip_detail

using namespace vclip_detail;

// Walks from the given feature pair, one state per step, until a state ends it. A negative result
// is a depth when the status is contact, but -1 is also returned for invalid and cycle, so only
// the status tells them apart.
float vclip_distance(const cd_polyhedron_t& a, const mat_sq_t& a_to_b, const cd_polyhedron_t& b,
                     const mat_sq_t& b_to_a, const cd_poly_feature_t*& feature_a,
                     const cd_poly_feature_t*& feature_b, vec_t& point_a, vec_t& point_b,
                     vclip_status_t* status) {
  vclip_status_t ignored;
  vclip_status_t& result = status ? *status : ignored;
  if (!a.ready() || !b.ready() || !a.first_vertex() || !b.first_vertex()) {
    logger.error("error: polyhedron %s has no planes; no distance", a.ready() ? "B" : "A");
    result = vclip_status_t::invalid;
    return -1.0f;
  }
  // The features are references: the pair reached is left with the caller and can start the next
  // query.
  if (!feature_a) feature_a = a.first_vertex();
  if (!feature_b) feature_b = b.first_vertex();
  vclip_feature_cache_t cache_a{}, cache_b{};
  // The two sides mirror each other, so one function serves both orders of a mixed pair by
  // swapping its arguments.
  const side_t sa{&a, &a_to_b, &b_to_a, &feature_a, &cache_a, &point_a};
  const side_t sb{&b, &b_to_a, &a_to_b, &feature_b, &cache_b, &point_b};
  float distance = 0.0f;
  for (int steps = 1;; ++steps) {
    int r;
    // Vertex, edge and face count as 1, 2 and 3: edge against vertex is 2 * 4 + 1 = 9. Face
    // against face, 15, falls to default; a walk started there returns 0 and leaves both points
    // unwritten.
    switch (feature_a->type * 4 + feature_b->type) {
      case 5:
        r = vertex_vertex(sa, sb, distance);
        break;
      case 6:
        r = vertex_edge(sa, sb, distance);
        break;
      case 7:
        r = vertex_face(sa, sb, distance);
        break;
      case 9:
        r = vertex_edge(sb, sa, distance);
        break;
      case 10:
        r = edge_edge(sa, sb, distance);
        break;
      case 11:
        r = edge_face(sa, sb, distance, false);
        break;
      case 13:
        r = vertex_face(sb, sa, distance);
        break;
      case 14:
        r = edge_face(sb, sa, distance, false);
        break;
      default:
        result = vclip_status_t::face_face;
        return distance;
    }
    // Tested before the step's result, so a walk that would end on step max_steps + 1 still counts
    // as a cycle.
    if (steps > max_steps) {
      logger.error("V-Clip cycle detected -> exiting");
      result = vclip_status_t::cycle;
      return -1.0f;
    }
    if (r != moved) {
      result = r == confirmed ? vclip_status_t::apart : vclip_status_t::contact;
      return distance;
    }
  }
}
