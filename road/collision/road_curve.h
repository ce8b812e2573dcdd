// The geometry that the drawn and the driven ground of a road edge share: the edge's curve, the
// right vector along it, where a template point lies, and where the terrain columns beside the
// road lie. The render mesh builder and the road collision builder both place their points only
// through these, so a point that both build is the same point.
//
// Units: centimetres; y up. Template x grows to the left: a point (x, y) at curve parameter t lies
// at P(t) - x S(t), at height P(t).y + y.
#pragma once
#include <cstdint>

#include "engine/math.h"
#include "road/collision/profile.h"
#include "road/map_records.h"

// Node directions scale to tangents of a third of the edge's length (the float nearest 1/3).
constexpr float road_tangent_third = 0.33333334f;
// Terrain columns: the first lies this far beyond the road's border, each further one a quad on.
constexpr float road_terrain_gap = 100.0f;
constexpr float road_terrain_quad = 400.0f;

// The unit vector, or zero for a vector shorter than 1e-6.
inline vec_t road_unit(const vec_t& v) {
  return vec_len_sq(v) <= 1e-12f ? vec_t{} : vec_normalise(v);
}

// A cubic through two points with their tangents (the host's smooth_curve).
struct road_curve_t {
  vec_t start, start_tangent, end, end_tangent;
  void at(float t, vec_t& point, vec_t& tangent) const {
    smooth_curve(start, start_tangent, end, end_tangent, t, point, tangent);
  }
};

// The curve of an edge between two nodes: node positions, node directions x length / 3.
inline road_curve_t road_edge_curve(const map_node_t& start, const map_node_t& end, float length) {
  const float reach = length * road_tangent_third;
  return {start.position, start.direction * reach, end.position, end.direction * reach};
}

// The curve sampled at one parameter: point, tangent and the unit vector to the right.
struct road_frame_t {
  vec_t centre;
  vec_t tangent;
  vec_t side;
};

inline road_frame_t road_frame_at(const road_curve_t& curve, float t) {
  road_frame_t f;
  curve.at(t, f.centre, f.tangent);
  f.side = road_unit(vec_cross(f.tangent, vec_t{0.0f, 1.0f, 0.0f}));
  return f;
}

// A template point (x, y) with length fraction f in the section from frame a to frame b.
inline vec_t road_place(const road_frame_t& a, const road_frame_t& b, float x, float y, float f) {
  const vec_t pa = a.centre - a.side * x + vec_t{0.0f, y, 0.0f};
  const vec_t pb = b.centre - b.side * x + vec_t{0.0f, y, 0.0f};
  return vec_lerp(pa, pb, f);
}

// The outer curve of one side, which the terrain columns bend towards: through the centre curve's
// ends moved `offset` along the right vector, with the centre curve's tangents.
inline road_curve_t road_outer_curve(const road_curve_t& centre, float offset) {
  const road_frame_t f0 = road_frame_at(centre, 0.0f), f1 = road_frame_at(centre, 1.0f);
  return {f0.centre + f0.side * offset, centre.start_tangent, f1.centre + f1.side * offset,
          centre.end_tangent};
}

// Where a side's road edge lies, as a distance along the right vector: template x grows to the
// left (a vertex is placed at centre - x * right), so the right edge (the template's x_min) lies at
// -x_min and the left edge (x_max) at -x_max; the height there is y_min on the right, y_max on the
// left. A side's terrain is measured from its own edge, so a template that is not symmetric about
// its centre line (x_max other than -x_min) keeps its strips beside it.
inline float road_side_border(bool right, float xmin, float xmax) { return right ? -xmin : -xmax; }
inline float road_side_border_y(bool right, float ymin, float ymax) { return right ? ymin : ymax; }

// Offsets of the outer curves from the sides' borders: right border + 400 q, left border - 400 q.
inline float road_outer_offset(bool right, float border, int32_t quads) {
  return right ? border + road_terrain_quad * static_cast<float>(quads)
               : border - road_terrain_quad * static_cast<float>(quads);
}

// The outward direction at t: from the centre towards the outer curve; without quads the side has
// no outer curve and its outward direction is the right vector (right side) or its opposite.
inline vec_t road_outward(const road_curve_t& outer, int32_t quads, const road_frame_t& f, float t,
                          bool right) {
  if (quads <= 0) return right ? f.side : -f.side;
  vec_t point, tangent;
  outer.at(t, point, tangent);
  return road_unit(point - f.centre);
}

// Terrain column k >= 1 of one side at frame f, before its profile height. `border` is the side's
// road_side_border (positive on the right, negative on the left). The direction blends from the
// right vector towards the outward direction by (k - 1) / quads, so column 1 lies straight beside
// the road.
inline vec_t road_terrain_column(const road_frame_t& f, const vec_t& outward, bool right, int32_t k,
                                 int32_t quads, float border) {
  const float blend = quads > 0 ? static_cast<float>(k - 1) / static_cast<float>(quads) : 0.0f;
  // The left distances are negative along S, so the left blend runs towards the outward direction
  // taken in S's sense; blending towards the outward direction itself would fold it back.
  const vec_t target = right ? outward : -outward;
  const vec_t dir = f.side + (target - f.side) * blend;
  const float steps = road_terrain_gap + road_terrain_quad * static_cast<float>(k - 1);
  const float dist = right ? border + steps : border - steps;
  return f.centre + dir * dist;
}

// The height added to terrain column k >= 1: none for column 1, from column 2 on the side's
// profile height of noise row `row` (`next` 1 at a section's far end) plus the height of the
// side's road edge (road_side_border_y).
inline float road_terrain_height(const segment_slot_t& slot, bool right, int32_t row, int32_t k,
                                 int32_t next, float border_y) {
  if (k < 2) return 0.0f;
  return (right ? slot.right_profile_height(row, k, next)
                : slot.left_profile_height(row, k, next)) +
         border_y;
}
