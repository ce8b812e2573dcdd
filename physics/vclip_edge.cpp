// V-Clip states in which the tested feature is an edge: edge-edge with its edge clipping, and
// edge-face with its walk along the face boundary.
#include "physics/vclip_local.h"

using namespace vclip_math;

namespace vclip_detail {

namespace {

const cd_poly_feature_t* pick(const cd_poly_feature_t* preferred,
                              const cd_poly_feature_t* fallback) {
  return preferred ? preferred : fallback;
}

// Where the segment T + l D leaves or enters the region of a face item (the side plane negated:
// >= 0 is inside the face's region). Class 3 inside at both ends, 2 outside at both, 1 leaving
// at lambda, 0 entering at lambda.
struct item_class_t {
  int kind;
  float lambda;
};
item_class_t classify(const cd_poly_face_edge_t& item, const vec_t& tail, const vec_t& head) {
  float dt = -plane_distance(*item.side_plane, tail);
  float dh = -plane_distance(*item.side_plane, head);
  if (dt >= 0.0f) return dh >= 0.0f ? item_class_t{3, 0.0f} : item_class_t{1, dt / (dt - dh)};
  return dh < 0.0f ? item_class_t{2, 0.0f} : item_class_t{0, dt / (dt - dh)};
}

// Walk along the boundary of face yf from item `start` to the edge or vertex of the face that
// the segment T + l D (X's edge in Y's frame) is closest to; moves Y there.
int boundary_walk(const side_t& y, const cd_poly_face_t* yf, int start, const vec_t& t,
                  const vec_t& h, const vec_t& d) {
  const int n = static_cast<int>(yf->edges.size());
  int previous = start;
  int current = start;
  bool entered = false;
  // Each step moves to a neighbouring item other than the one it came from; a face boundary
  // has n items, so more steps than that can only come from rounding: stop where it stands.
  for (int guard = 0; guard <= n; ++guard) {
    item_class_t c = classify(yf->edges[static_cast<size_t>(current)], t, h);
    if (c.kind == 3) break;
    float lo = c.kind == 1 ? c.lambda : 0.0f;
    float hi = c.kind == 0 ? c.lambda : 1.0f;
    const cd_poly_vertex_t* lo_vertex = nullptr;
    const cd_poly_vertex_t* hi_vertex = nullptr;
    const cd_poly_edge_t* e = yf->edges[static_cast<size_t>(current)].edge;
    const cd_poly_vertex_t* past = nullptr;
    bool end = false;
    auto clip = [&](const vec4_t& plane, const cd_poly_vertex_t* vertex) {
      float dt = plane_distance(plane, t);
      float dh = plane_distance(plane, h);
      bool excluded = false;
      if (dt >= 0.0f && dh < 0.0f) {
        float lambda = dt / (dt - dh);
        if (lambda < hi) {
          hi = lambda;
          hi_vertex = vertex;
          excluded = lambda < lo;
        }
      } else if (dt < 0.0f && dh < 0.0f) {
        past = vertex;
      } else if (dt < 0.0f) {
        float lambda = dt / (dt - dh);
        if (lambda > lo) {
          lo = lambda;
          lo_vertex = vertex;
          excluded = lambda > hi;
        }
      }
      if (excluded) {
        if (entered)
          end = true;
        else
          past = vertex;
      }
    };
    clip(e->tail_plane, e->tail);
    if (!past && !end) clip(e->head_plane, e->head);
    if (end) break;
    if (!past) {
      entered = true;
      if (lo_vertex && vec_dot(t + lo * d - *lo_vertex->position, d) > 0.0f)
        past = lo_vertex;
      else if (hi_vertex && vec_dot(t + hi * d - *hi_vertex->position, d) < 0.0f)
        past = hi_vertex;
      if (!past) {
        y.move_to(e);
        return moved;
      }
    }
    // Past the tail of an edge that runs with the face order lies the item before it.
    bool with_face = e->face_b == yf;
    bool backwards = (past == e->tail) == with_face;
    int next = (current + (backwards ? n - 1 : 1)) % n;
    if (next == previous) break;
    previous = current;
    current = next;
  }
  const cd_poly_edge_t* e = yf->edges[static_cast<size_t>(current)].edge;
  bool with_face = e->face_b == yf;
  bool from_before = (current + n - 1) % n == previous;
  y.move_to(from_before == with_face ? e->tail : e->head);
  return moved;
}

}  // namespace

int clip_edge(const cd_poly_edge_t* r, const cd_poly_feature_t** r_feature, const vec_t& t,
              const vec_t& h, const vec_t& d, vec_t& contact, bool probe, float max_distance) {
  float lambda_min = 0.0f, lambda_max = 1.0f;
  const cd_poly_feature_t* lower = nullptr;
  const cd_poly_feature_t* upper = nullptr;
  // A touch at a vertex neighbour: the walk reports the contact there, a probe reports none.
  auto touch_at = [&](const cd_poly_vertex_t* v) {
    if (probe) return static_cast<int>(no_contact);
    contact = *v->position;
    return static_cast<int>(touching);
  };
  auto is_vertex = [](const cd_poly_feature_t* f) { return f && f->type == cd_feature_vertex; };

  // 1. The two vertex planes.
  const struct {
    const vec4_t* plane;
    const cd_poly_vertex_t* vertex;
  } ends[2] = {{&r->tail_plane, r->tail}, {&r->head_plane, r->head}};
  for (const auto& end : ends) {
    float dt = plane_distance(*end.plane, t);
    float dh = plane_distance(*end.plane, h);
    if (dt < 0.0f && dh < 0.0f) {
      *r_feature = end.vertex;
      return moved;
    }
    if (dt < 0.0f) {
      float lambda = dt / (dt - dh);
      if (lambda > lambda_min) {
        lambda_min = lambda;
        lower = end.vertex;
      }
    } else if (dh < 0.0f) {
      float lambda = dt / (dt - dh);
      if (lambda < lambda_max) {
        lambda_max = lambda;
        upper = end.vertex;
      }
    }
  }
  const float lambda_min1 = lambda_min, lambda_max1 = lambda_max;
  const cd_poly_vertex_t* lower_vertex = as_vertex(lower);
  const cd_poly_vertex_t* upper_vertex = as_vertex(upper);

  // 2. The two side planes.
  const struct {
    const vec4_t* plane;
    const cd_poly_face_t* face;
  } sides[2] = {{&r->side_a, r->face_a}, {&r->side_b, r->face_b}};
  bool excluded = false;
  for (const auto& side : sides) {
    float dt = plane_distance(*side.plane, t);
    float dh = plane_distance(*side.plane, h);
    if (dt < 0.0f && dh < 0.0f) {
      if (lower_vertex) {
        vec_t w = t + lambda_min1 * d - *lower_vertex->position;
        if (vec_len_sq(w) <= touch_epsilon) return touch_at(lower_vertex);
        if (vec_dot(w, d) > 0.0f) {
          *r_feature = lower_vertex;
          return moved;
        }
      }
      if (upper_vertex) {
        vec_t w = t + lambda_max1 * d - *upper_vertex->position;
        if (vec_len_sq(w) <= touch_epsilon) return touch_at(upper_vertex);
        if (vec_dot(w, d) < 0.0f) {
          *r_feature = upper_vertex;
          return moved;
        }
      }
      *r_feature = side.face;
      return moved;
    }
    if (dt < 0.0f) {
      float lambda = dt / (dt - dh);
      if (lambda > lambda_min) {
        lambda_min = lambda;
        lower = side.face;
      }
    } else if (dh < 0.0f) {
      float lambda = dt / (dt - dh);
      if (lambda < lambda_max) {
        lambda_max = lambda;
        upper = side.face;
      }
    }
    if (lambda_min > lambda_max) {
      excluded = true;
      break;
    }
  }

  // Signed distances of the segment's ends to a face neighbour's plane, and at a parameter.
  auto face_g = [&](const cd_poly_feature_t* f, float& dt, float& dh) {
    const vec4_t& plane = as_face(f)->plane;
    dt = plane_distance(plane, t);
    dh = plane_distance(plane, h);
  };

  // 3. The segment misses the region: the neighbour it passes on the nearer side.
  if (excluded) {
    if (is_vertex(lower)) {
      vec_t w = t + lambda_min * d - *as_vertex(lower)->position;
      if (vec_len_sq(w) <= touch_epsilon) return touch_at(as_vertex(lower));
      *r_feature = vec_dot(w, d) < 0.0f ? pick(upper, lower) : lower;
      return moved;
    }
    if (is_vertex(upper)) {
      vec_t w = t + lambda_max * d - *as_vertex(upper)->position;
      if (vec_len_sq(w) <= touch_epsilon) return touch_at(as_vertex(upper));
      *r_feature = vec_dot(w, d) > 0.0f ? lower : upper;
      return moved;
    }
    float dt, dh;
    face_g(lower, dt, dh);
    float g = dt + (dh - dt) * lambda_min;
    if (probe) {
      if (g < max_distance) return no_contact;
    } else if (std::fabs(g) <= touch_epsilon) {
      contact = t + lambda_min * d;
      return touching;
    }
    bool take_lower = g > 0.0f ? dt < dh : dt > dh;
    *r_feature = take_lower ? lower : pick(upper, lower);
    return moved;
  }

  // 4. Derivative checks at the clipped ends: does the distance fall towards the neighbour
  // beyond an end? `outward` is +1 at the lower end (its neighbour lies before it), -1 at the
  // upper.
  auto check_end = [&](const cd_poly_feature_t* neighbour, float here, float there,
                       float outward) -> int {
    if (is_vertex(neighbour)) {
      vec_t w = t + here * d - *as_vertex(neighbour)->position;
      if (vec_len_sq(w) <= touch_epsilon) return touch_at(as_vertex(neighbour));
      if (outward * vec_dot(w, d) > 0.0f) {
        *r_feature = neighbour;
        return moved;
      }
    } else if (neighbour) {
      float dt, dh;
      face_g(neighbour, dt, dh);
      float g = dt + (dh - dt) * here;
      float g_other = dt + (dh - dt) * there;
      if (!probe && std::fabs(g) <= touch_epsilon) {
        contact = t + here * d;
        return touching;
      }
      if ((g > 0.0f && g < g_other) || (g < 0.0f && g > g_other)) {
        if (probe && std::fabs(g) < max_distance) return no_contact;
        *r_feature = neighbour;
        return moved;
      }
    }
    return confirmed;
  };
  if (int r = check_end(lower, lambda_min, lambda_max, 1.0f); r != confirmed) return r;
  return check_end(upper, lambda_max, lambda_min, -1.0f);
}

float edge_edge_points(const side_t& x, const side_t& y) {
  const cd_poly_edge_t* xe = as_edge(x.current());
  const cd_poly_edge_t* ye = as_edge(y.current());
  const vclip_feature_cache_t& yc = cached_edge(y);
  const vec_t& x_tail = *xe->tail->position;
  vec_t uy = xform_normal(*y.to_other, ye->unit);
  // The plane through Y's edge that contains the common perpendicular cuts X's edge there.
  vec_t n = vec_cross(vec_cross(xe->unit, uy), yc.direction);
  float den = vec_dot(n, xe->direction);
  vec_t px;
  if (den != 0.0f) {
    float lambda = vec_dot(n, yc.tail - x_tail) / den;
    px = lambda < 0.0f   ? x_tail
         : lambda > 1.0f ? *xe->head->position
                         : (x_tail + lambda * xe->direction);
  } else {
    bool straddles =
        vec_dot(yc.tail - x_tail, xe->unit) * vec_dot(yc.head - x_tail, xe->unit) <= 0.0f;
    px = straddles ? x_tail : *xe->head->position;
  }
  *x.point = px;
  vec_t p = xform_point(*x.to_other, px);
  const vec_t& y_tail = *ye->tail->position;
  *y.point = y_tail + vec_dot(p - y_tail, ye->unit) * ye->unit;
  return vec_len(p - *y.point);
}

int edge_edge(const side_t& x, const side_t& y, float& distance) {
  const cd_poly_edge_t* xe = as_edge(x.current());
  const cd_poly_edge_t* ye = as_edge(y.current());
  const vclip_feature_cache_t& xc = cached_edge(x);
  int r = clip_edge(ye, y.feature, xc.tail, xc.head, xc.direction, *y.point, false, 0.0f);
  if (r == touching) {
    *x.point = xform_point(*y.to_other, *y.point);
    distance = 0.0f;
    return touching;
  }
  if (r == moved) return moved;
  const vclip_feature_cache_t& yc = cached_edge(y);
  r = clip_edge(xe, x.feature, yc.tail, yc.head, yc.direction, *x.point, false, 0.0f);
  if (r == touching) {
    *y.point = xform_point(*x.to_other, *x.point);
    distance = 0.0f;
    return touching;
  }
  if (r == moved) return moved;
  distance = edge_edge_points(x, y);
  return confirmed;
}

int edge_face(const side_t& x, const side_t& y, float& distance, bool probe) {
  const cd_poly_edge_t* xe = as_edge(x.current());
  const cd_poly_face_t* yf = as_face(y.current());
  const vclip_feature_cache_t& xc = cached_edge(x);
  const vec_t t = xc.tail, h = xc.head, d = xc.direction;
  float lambda_min = 0.0f, lambda_max = 1.0f;
  int lower = -1, upper = -1, excluding = -1;
  const int n = static_cast<int>(yf->edges.size());
  for (int k = 0; k < n; ++k) {
    item_class_t c = classify(yf->edges[static_cast<size_t>(k)], t, h);
    if (c.kind == 1 && c.lambda < lambda_max) {
      lambda_max = c.lambda;
      upper = k;
    } else if (c.kind == 2) {
      excluding = k;
    } else if (c.kind == 0 && c.lambda > lambda_min) {
      lambda_min = c.lambda;
      lower = k;
    }
  }
  if (excluding >= 0) return boundary_walk(y, yf, excluding, t, h, d);
  if (lambda_min > lambda_max)
    return boundary_walk(y, yf, lambda_min > 1.0f - lambda_max ? lower : upper, t, h, d);

  const vec_t normal = plane_normal(yf->plane);
  float dt = plane_distance(yf->plane, t);
  float dh = plane_distance(yf->plane, h);
  float gmin = dt + (dh - dt) * lambda_min;
  float gmax = dt + (dh - dt) * lambda_max;
  auto contact_at = [&](float lambda, float g) {
    distance = g;
    *x.point = *xe->tail->position + lambda * xe->direction;
    *y.point = t + lambda * d - g * normal;
    return static_cast<int>(touching);
  };
  if (gmin >= 0.0f && gmax <= 0.0f) return contact_at(lambda_max, gmax);
  if (gmin < 0.0f && gmax >= 0.0f) return contact_at(lambda_min, gmin);
  // No sign change: follow the distance downhill, to a face edge or to an end of X's edge.
  vclip_feature_cache_t& cache = *x.cache;
  if ((gmin > 0.0f && dt <= dh) || (gmin < 0.0f && dt >= dh)) {
    if (lower >= 0) {
      y.move_to(yf->edges[static_cast<size_t>(lower)].edge);
      return moved;
    }
    if (probe) return no_contact;
    x.move_to(xe->tail);
    cache.feature = xe->tail;
    cache.point = t;
    return moved;
  }
  if (upper >= 0) {
    y.move_to(yf->edges[static_cast<size_t>(upper)].edge);
    return moved;
  }
  if (probe) return no_contact;
  x.move_to(xe->head);
  cache.feature = xe->head;
  cache.point = h;
  return moved;
}

}  // namespace vclip_detail
