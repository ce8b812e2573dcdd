// Collision triangles of a road edge (kind 1): the road template's collision part bent along the
// edge's curve in slices of the template's length, the railings of both sides with their begin and
// end pieces, and on each side a terrain strip of four 400 cm quads that follows the edge's
// cross-section profile, with a wall rising 500 cm from its third point.
//
// Part layout: each part owns one mesh block; its vertices and its indices each come in five
// groups: road surface, right railing, left railing, left terrain strip, right terrain strip.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "road/collision/road_curve.h"
#include "road/collision/road_subseg.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"road_subseg_t"};

constexpr float front_fraction = 0.0001f;  // below it a vertex lies on the template's front face
constexpr int32_t strip_points = 6;        // points of one terrain cross-section
constexpr int32_t strip_indices = 30;      // per step: four terrain quads and the wall
constexpr float wall_height = 500.0f;
constexpr float wall_lean = 100.0f;

enum side_t { side_right = 0, side_left = 1 };

using curve_t = road_curve_t;
using frame_t = road_frame_t;

frame_t frame_at(const curve_t& curve, float t) { return road_frame_at(curve, t); }

vec_t place(const frame_t& a, const frame_t& b, float x, float y, float f) {
  return road_place(a, b, x, y, f);
}

// One side's railing: its template and which pieces the edge uses.
struct railing_t {
  const seg_railing_def_t* def = nullptr;
  bool begin = false;
  bool end = false;
  const seg_mesh_part_t& main() const { return def->models[0].coll; }
  const seg_mesh_part_t& begin_piece() const { return def->models[1].coll; }
  const seg_mesh_part_t& end_piece() const { return def->models[2].coll; }
  // Vertex and index counts of a part of `steps` steps holding the given pieces.
  int64_t vertices(int32_t steps, bool holds_begin, bool holds_end) const {
    if (!def) return 0;
    const int32_t pieces = (holds_begin ? 1 : 0) + (holds_end ? 1 : 0);
    return main().vertex_count + int64_t(main().unique_count) * std::max(steps - pieces - 1, 0) +
           (holds_begin ? begin_piece().vertex_count : 0) +
           (holds_end ? end_piece().vertex_count : 0);
  }
  int64_t indices(int32_t steps, bool holds_begin, bool holds_end) const {
    if (!def) return 0;
    const int32_t pieces = (holds_begin ? 1 : 0) + (holds_end ? 1 : 0);
    return int64_t(main().index_count) * std::max(steps - pieces, 0) +
           (holds_begin ? begin_piece().index_count : 0) +
           (holds_end ? end_piece().index_count : 0);
  }
};

// A mesh part that a template gives: every array the builder reads is present and every index
// names one of its vertices.
bool part_usable(const seg_mesh_part_t& part, bool needs_seams) {
  if (part.vertex_count < 0 || part.index_count < 0 || part.index_count % 3 != 0) return false;
  if (part.vertex_count == 0) return part.index_count == 0;
  if (!part.positions || !part.fractions || (part.index_count > 0 && !part.indices)) return false;
  if (needs_seams && !part.seams) return false;
  for (int32_t i = 0; i < part.index_count; ++i)
    if (part.indices[i] >= part.vertex_count) return false;
  return true;
}

// Index groups of a part, in their order in the index array.
enum index_group_t {
  group_road,
  group_right_railing,
  group_left_railing,
  group_left_strip,
  group_right_strip,
  group_count
};

// Writes the vertices and indices of one part; every index is checked against its group's vertex
// range and every triangle against its group's index range.
class part_writer_t {
 public:
  // `index_starts` holds group_count + 1 index positions: each group's first and the end.
  part_writer_t(road_subseg_t& seg, int32_t part_index, road_subseg_part_t& part,
                const int64_t* index_starts)
      : seg_(seg), index_(part_index), part_(part) {
    for (int g = 0; g < group_count; ++g) {
      cursor_[g] = static_cast<int32_t>(index_starts[g]);
      end_[g] = static_cast<int32_t>(index_starts[g + 1]);
    }
  }

  bool failed() const { return failed_; }

  void vertex(int32_t at, const vec_t& p) {
    if (at < 0 || at >= part_.vertex_count) return fail("vertex", at);
    part_.vertices[at] = p;
    seg_.grow_bounds(index_, p);
  }
  // Appends a triangle to index group `g`; its vertices must lie in [first, end).
  void triangle(int g, int32_t a, int32_t b, int32_t c, int32_t material, int32_t first,
                int32_t end) {
    if (cursor_[g] + 3 > end_[g]) return fail("index", cursor_[g]);
    for (const int32_t v : {a, b, c})
      if (v < first || v >= end) return fail("vertex", v);
    uint16_t* out = part_.indices + cursor_[g];
    out[0] = static_cast<uint16_t>(a);
    out[1] = static_cast<uint16_t>(b);
    out[2] = static_cast<uint16_t>(c);
    part_.materials[cursor_[g] / 3] = material;
    cursor_[g] += 3;
  }
  // True when every group got exactly the indices counted for it.
  bool complete() const {
    for (int g = 0; g < group_count; ++g)
      if (cursor_[g] != end_[g]) return false;
    return true;
  }

 private:
  void fail(const char* what, int32_t at) {
    if (!failed_)
      logger.error("slot %d part %d: %s %d falls outside its group; the edge is not built",
                   seg_.slot_number(), index_, what, at);
    failed_ = true;
  }
  road_subseg_t& seg_;
  int32_t index_;
  road_subseg_part_t& part_;
  int32_t cursor_[group_count] = {};
  int32_t end_[group_count] = {};
  bool failed_ = false;
};

// Index of template index z of a slice numbered s, with n template vertices of which m are not
// seam copies (the road's rule, shared by the railings).
int32_t slice_index(const seg_mesh_part_t& t, int32_t z, int32_t s) {
  const int32_t n = t.vertex_count;
  const int32_t m = t.unique_count;
  const int32_t p = t.seams[z] & 0xffff;
  const bool front = t.fractions[z] < front_fraction && p != z;
  if (s == 0) return z;
  if (s == 1) return front ? p : n + p;
  if (front) {
    const int32_t pp = p < n ? (t.seams[p] & 0xffff) : p;
    return n + pp + (s - 2) * m;
  }
  return n + p + (s - 1) * m;
}

// Writes slice `s` of template `t` from vertex `*cursor`; the first slice writes every vertex,
// later ones skip the front vertices that repeat the previous slice's back face.
void write_slice_vertices(part_writer_t& w, const seg_mesh_part_t& t, int32_t s, int32_t* cursor,
                          const frame_t& a, const frame_t& b, float x_sign, float x_base) {
  for (int32_t v = 0; v < t.vertex_count; ++v) {
    if (s > 0 && t.fractions[v] < front_fraction && (t.seams[v] & 0xffff) != v) continue;
    const vec_t& q = t.positions[v];
    w.vertex((*cursor)++, place(a, b, x_base + x_sign * q.x, q.y, t.fractions[v]));
  }
}

// A railing piece (begin or end) placed whole from vertex `first`.
void write_piece(part_writer_t& w, int g, const seg_mesh_part_t& t, int32_t first, const frame_t& a,
                 const frame_t& b, float x_sign, float x_base, bool swap, int32_t group_first,
                 int32_t group_end) {
  for (int32_t v = 0; v < t.vertex_count; ++v) {
    const vec_t& q = t.positions[v];
    w.vertex(first + v, place(a, b, x_base + x_sign * q.x, q.y, t.fractions[v]));
  }
  for (int32_t i = 0; i + 2 < t.index_count; i += 3) {
    const int32_t i0 = first + t.indices[i], i1 = first + t.indices[i + 1],
                  i2 = first + t.indices[i + 2];
    if (swap)
      w.triangle(g, i0, i2, i1, road_material_railing, group_first, group_end);
    else
      w.triangle(g, i0, i1, i2, road_material_railing, group_first, group_end);
  }
}

// ---- the phases of a road edge: validate, plan, curves, emit ------------------------------------

// The edge and the templates and nodes it names, once they passed validation.
struct road_edge_t {
  int32_t index = -1;
  const map_edge_t* edge = nullptr;
  const seg_road_def_t* road = nullptr;
  const map_node_t* start = nullptr;
  const map_node_t* end = nullptr;
  const seg_mesh_part_t& tpl() const { return road->coll; }
};

// Validate: the edge, its road template with a usable collision part, and its two nodes.
bool validate_road_edge(road_coll_source_t& source, int32_t index, road_edge_t& e) {
  const map_edge_t* edge = source.edge(index);
  if (!edge || edge->model == -1) return false;
  const seg_road_def_t* road = source.road_def(edge->model);
  if (!road) {
    logger.error("road edge %d names road model %d, which the segment server lacks", index,
                 edge->model);
    return false;
  }
  const seg_mesh_part_t& tpl = road->coll;
  if (!part_usable(tpl, true) || tpl.vertex_count == 0 || tpl.unique_count < 0 ||
      !tpl.triangle_values || road->coll_length <= 0.0f) {
    logger.error("road model %d has no usable collision part; edge %d is not built", edge->model,
                 index);
    return false;
  }
  const map_node_t* start = source.node(edge->node[0]);
  const map_node_t* end = source.node(edge->node[1]);
  if (!start || !end) {
    logger.error("road edge %d names nodes %d and %d outside the map", index, edge->node[0],
                 edge->node[1]);
    return false;
  }
  e = {index, edge, road, start, end};
  return true;
}

constexpr int railing_fields[2] = {map_field_right_railing_model, map_field_left_railing_model};

// Railings and the pieces they use: none where the neighbouring edge carries the same railing on
// the same side. A railing whose template is missing or unusable is left out with a log line.
void choose_railings(road_coll_source_t& source, const road_edge_t& e, railing_t (&rail)[2]) {
  for (int side = 0; side < 2; ++side) {
    const int32_t model = e.edge->fields[railing_fields[side]];
    if (model == -1) continue;
    const seg_railing_def_t* def = source.railing_def(model);
    if (!def) {
      logger.error("road edge %d names railing model %d, which the segment server lacks", e.index,
                   model);
      continue;
    }
    if (!part_usable(def->models[0].coll, true) || !part_usable(def->models[1].coll, false) ||
        !part_usable(def->models[2].coll, false)) {
      logger.error("railing model %d has unusable collision parts; edge %d goes without it", model,
                   e.index);
      continue;
    }
    rail[side].def = def;
    const map_edge_t* back = e.start->back_edge != -1 ? source.edge(e.start->back_edge) : nullptr;
    const map_edge_t* forward =
        e.end->forward_edge != -1 ? source.edge(e.end->forward_edge) : nullptr;
    rail[side].begin = !(back && back->fields[railing_fields[side]] == model);
    rail[side].end = !(forward && forward->fields[railing_fields[side]] == model);
  }
}

// How the edge is cut: the railings, steps of the template's length, and the parts they fill.
struct road_plan_t {
  railing_t rail[2];
  int32_t steps = 0;
  int32_t per_part = 0;  // steps of every part but the last
  int32_t parts = 0;
  float dt = 0.0f;  // curve parameter per step
};

// Plan: chooses the railings, counts steps, vertices and indices, and allocates the part table
// for the estimated bytes.
bool plan_road_parts(road_subseg_t& seg, road_coll_source_t& source, const road_edge_t& e,
                     road_plan_t& plan) {
  choose_railings(source, e, plan.rail);
  const double steps_exact = std::ceil(static_cast<double>(e.edge->length) / e.road->coll_length);
  if (!(steps_exact >= 1.0) || steps_exact > 65536.0) {
    logger.error("road edge %d of length %g cannot be cut into steps of %g", e.index,
                 e.edge->length, e.road->coll_length);
    return false;
  }
  const int32_t steps = static_cast<int32_t>(steps_exact);
  seg.section_count = steps;
  plan.steps = steps;
  plan.dt = 1.0f / static_cast<float>(steps);
  const seg_mesh_part_t& tpl = e.tpl();
  int64_t total_vertices = tpl.vertex_count + int64_t(tpl.unique_count) * (steps - 1);
  int64_t total_indices = int64_t(steps) * tpl.index_count;
  for (const railing_t& r : plan.rail) {
    total_vertices += r.vertices(steps, r.begin, r.end);
    total_indices += r.indices(steps, r.begin, r.end);
  }
  const int64_t estimate = 2 * (total_indices + 2 * ((total_indices + 72 * int64_t(steps)) / 3) +
                                6 * total_vertices + 144 * int64_t(steps) + 72);
  if (estimate > INT32_MAX) {
    logger.error("road edge %d needs %lld bytes of collision data", e.index,
                 static_cast<long long>(estimate));
    return false;
  }
  plan.per_part = seg.set_piece_count(static_cast<int32_t>(estimate), steps);
  plan.parts = seg.piece_count;
  return seg.alloc_parts(plan.parts);
}

// The curves: the centre and, per side, the outer curve that the terrain strip bends towards;
// the cross-section's extent and the template's outline corners.
struct road_curves_t {
  curve_t centre;
  curve_t outer[2];
  int32_t quads[2] = {};  // terrain quads of the right and the left side
  float xmin = 0.0f, ymin = 0.0f, xmax = 0.0f, ymax = 0.0f;
  // Outline corners of the collision template: right side near and far, left side near and far.
  int32_t corner_vertex[2][2] = {};
};

// Curves: false (with a log line) when an outline corner names no vertex of the template.
bool road_curves_of(const road_edge_t& e, road_curves_t& c) {
  const map_edge_t& edge = *e.edge;
  const seg_road_def_t& road = *e.road;
  c.centre = road_edge_curve(*e.start, *e.end, edge.length);
  c.xmin = road.left_x, c.ymin = road.left_y, c.xmax = road.right_x, c.ymax = road.right_y;
  c.quads[side_right] = edge.fields[map_field_right_quads];
  c.quads[side_left] = edge.fields[map_field_left_quads];
  c.outer[side_right] = road_outer_curve(
      c.centre, road_outer_offset(true, road_side_border(true, c.xmin, c.xmax), c.quads[0]));
  c.outer[side_left] = road_outer_curve(
      c.centre, road_outer_offset(false, road_side_border(false, c.xmin, c.xmax), c.quads[1]));
  const int32_t corners[2][2] = {{road.coll_corners[1], road.coll_corners[0]},
                                 {road.coll_corners[3], road.coll_corners[2]}};
  const int32_t n = e.tpl().vertex_count;
  for (int side = 0; side < 2; ++side) {
    for (int k = 0; k < 2; ++k) {
      const int32_t v = corners[side][k];
      if (v < 0 || v >= n) {
        logger.error("road model %d has an outline corner %d outside its %d vertices", edge.model,
                     v, n);
        return false;
      }
      c.corner_vertex[side][k] = v;
    }
  }
  return true;
}

// Where one part's groups start: vertices (road, right railing, left railing, left strip, right
// strip, end) and indices (each group's first and the end).
struct road_part_layout_t {
  int32_t steps = 0;
  bool holds_begin[2] = {}, holds_end[2] = {};
  int64_t vertex_start[6] = {};
  int64_t index_start[group_count + 1] = {};
};

road_part_layout_t lay_out_road_part(const road_edge_t& e, const road_plan_t& plan, int32_t p) {
  road_part_layout_t l;
  const int32_t steps_here =
      p < plan.parts - 1 ? plan.per_part : plan.steps - (plan.parts - 1) * plan.per_part;
  l.steps = steps_here;
  const railing_t* rail = plan.rail;
  for (int side = 0; side < 2; ++side) {
    l.holds_begin[side] = rail[side].def && rail[side].begin && p == 0;
    l.holds_end[side] = rail[side].def && rail[side].end && p == plan.parts - 1;
  }
  const seg_mesh_part_t& tpl = e.tpl();
  int64_t* group = l.vertex_start;
  group[0] = 0;
  group[1] = group[0] + tpl.vertex_count + int64_t(tpl.unique_count) * (steps_here - 1);
  group[2] = group[1] + rail[side_right].vertices(steps_here, l.holds_begin[side_right],
                                                  l.holds_end[side_right]);
  group[3] = group[2] +
             rail[side_left].vertices(steps_here, l.holds_begin[side_left], l.holds_end[side_left]);
  group[4] = group[3] + strip_points * int64_t(steps_here + 1);
  group[5] = group[4] + strip_points * int64_t(steps_here + 1);
  int64_t* index_start = l.index_start;
  index_start[group_road] = 0;
  index_start[group_right_railing] = int64_t(steps_here) * tpl.index_count;
  index_start[group_left_railing] =
      index_start[group_right_railing] +
      rail[side_right].indices(steps_here, l.holds_begin[side_right], l.holds_end[side_right]);
  index_start[group_left_strip] =
      index_start[group_left_railing] +
      rail[side_left].indices(steps_here, l.holds_begin[side_left], l.holds_end[side_left]);
  index_start[group_right_strip] =
      index_start[group_left_strip] + int64_t(strip_indices) * steps_here;
  index_start[group_count] = index_start[group_right_strip] + int64_t(strip_indices) * steps_here;
  return l;
}

// Emit: writes the steps of one part, each as road surface, railings (right then left) and
// terrain strips.
class road_part_emitter_t {
 public:
  road_part_emitter_t(road_subseg_t& seg, part_writer_t& w, const road_edge_t& e,
                      const road_plan_t& plan, const road_curves_t& c, const road_part_layout_t& l)
      : seg_(seg), w_(w), tpl_(e.tpl()), plan_(plan), c_(c), l_(l) {
    road_end_ = static_cast<int32_t>(l.vertex_start[1]);
    // Railing cursors: the main slices start after the begin piece.
    for (int side = 0; side < 2; ++side) {
      rail_first_[side] = static_cast<int32_t>(l.vertex_start[1 + side]);
      rail_end_[side] = static_cast<int32_t>(l.vertex_start[2 + side]);
      rail_main_first_[side] =
          rail_first_[side] +
          (l.holds_begin[side] ? plan.rail[side].begin_piece().vertex_count : 0);
      rail_cursor_[side] = rail_main_first_[side];
    }
    strip_first_[side_right] = static_cast<int32_t>(l.vertex_start[4]);
    strip_first_[side_left] = static_cast<int32_t>(l.vertex_start[3]);
  }

  // Step j of the part (global_step of the edge) between curve parameters t0 and t1.
  void step(int32_t j, int32_t global_step, float t0, float t1) {
    const frame_t a = frame_at(c_.centre, t0), b = frame_at(c_.centre, t1);
    road_surface(j, a, b);
    for (int side = 0; side < 2; ++side) railing(side, j, global_step, a, b);
    // Terrain strips, right then left: cross-section j (first step only) and j + 1.
    for (int side = 0; side < 2; ++side) {
      if (j == 0) strip_section(side, 0, t0, t0, a, b, false);
      strip_section(side, j + 1, t1, t0, a, b, true);
    }
    // Their triangles in the group order: left strip, then right strip.
    for (int side : {side_left, side_right}) strip_triangles(side, j);
  }

 private:
  void road_surface(int32_t j, const frame_t& a, const frame_t& b) {
    write_slice_vertices(w_, tpl_, j, &road_cursor_, a, b, 1.0f, 0.0f);
    for (int32_t i = 0; i + 2 < tpl_.index_count; i += 3)
      w_.triangle(group_road, slice_index(tpl_, tpl_.indices[i], j),
                  slice_index(tpl_, tpl_.indices[i + 1], j),
                  slice_index(tpl_, tpl_.indices[i + 2], j), tpl_.triangle_values[i / 3], 0,
                  road_end_);
  }

  void railing(int side, int32_t j, int32_t global_step, const frame_t& a, const frame_t& b) {
    const railing_t& r = plan_.rail[side];
    if (!r.def) return;
    const float sign = side == side_right ? -1.0f : 1.0f;
    const float base = side == side_right ? c_.xmin : c_.xmax;
    const bool swap = side == side_right;
    const int rail_group = side == side_right ? group_right_railing : group_left_railing;
    const bool begin_here = global_step == 0 && r.begin;
    const bool end_here = global_step == plan_.steps - 1 && r.end;
    if (begin_here)
      write_piece(w_, rail_group, r.begin_piece(), rail_first_[side], a, b, sign, base, swap,
                  rail_first_[side], rail_end_[side]);
    if (end_here) {
      const int32_t end_first = rail_end_[side] - r.end_piece().vertex_count;
      write_piece(w_, rail_group, r.end_piece(), end_first, a, b, sign, base, swap,
                  rail_first_[side], rail_end_[side]);
    }
    if (begin_here || end_here) return;
    const seg_mesh_part_t& mt = r.main();
    const int32_t slice = j - (l_.holds_begin[side] ? 1 : 0);
    write_slice_vertices(w_, mt, slice, &rail_cursor_[side], a, b, sign, base);
    const int32_t off = rail_main_first_[side];
    for (int32_t i = 0; i + 2 < mt.index_count; i += 3) {
      const int32_t i0 = off + slice_index(mt, mt.indices[i], slice);
      const int32_t i1 = off + slice_index(mt, mt.indices[i + 1], slice);
      const int32_t i2 = off + slice_index(mt, mt.indices[i + 2], slice);
      if (swap)
        w_.triangle(rail_group, i0, i2, i1, road_material_railing, rail_first_[side],
                    rail_end_[side]);
      else
        w_.triangle(rail_group, i0, i1, i2, road_material_railing, rail_first_[side],
                    rail_end_[side]);
    }
  }

  // Terrain cross-section `k` of the part for one side at curve parameter t (the step's own
  // start: t0).
  void strip_section(int side, int32_t k, float t, float t0, const frame_t& step_a,
                     const frame_t& step_b, bool far_end) {
    const frame_t f = far_end ? step_b : step_a;
    const int32_t cv = c_.corner_vertex[side][far_end ? 1 : 0];
    const vec_t& cq = tpl_.positions[cv];
    vec_t pts[strip_points];
    pts[0] = place(step_a, step_b, cq.x, cq.y, tpl_.fractions[cv]);
    const bool right = side == side_right;
    const int32_t quads = c_.quads[side];
    const vec_t out_dir = road_outward(c_.outer[side], quads, f, t, right);
    const vec_t out_dir_t0 = road_outward(c_.outer[side], quads, step_a, t0, right);
    const int32_t row = far_end ? seg_.noise_row + 1 : seg_.noise_row;
    const int32_t next = far_end ? 1 : 0;
    for (int32_t j = 1; j <= 4; ++j) {
      pts[j] = road_terrain_column(f, out_dir, right, j, quads,
                                   road_side_border(right, c_.xmin, c_.xmax));
      pts[j].y += road_terrain_height(seg_, right, row, j, next,
                                      road_side_border_y(right, c_.ymin, c_.ymax));
    }
    pts[5] = pts[3] + vec_t{0.0f, wall_height, 0.0f} - out_dir_t0 * wall_lean;
    for (int32_t j = 0; j < strip_points; ++j)
      w_.vertex(strip_first_[side] + strip_points * k + j, pts[j]);
  }

  // The four terrain quads and the wall of step j on one side.
  void strip_triangles(int side, int32_t j) {
    const int g = side == side_right ? group_right_strip : group_left_strip;
    const int32_t first = strip_first_[side];
    const int32_t end_v = first + strip_points * (l_.steps + 1);
    const int32_t sa = first + strip_points * j, sb = sa + strip_points;
    for (int32_t k = 0; k < 4; ++k) {
      if (side == side_right) {
        w_.triangle(g, sa + k, sb + k, sa + k + 1, road_material_terrain, first, end_v);
        w_.triangle(g, sa + k + 1, sb + k, sb + k + 1, road_material_terrain, first, end_v);
      } else {
        w_.triangle(g, sa + k, sa + k + 1, sb + k, road_material_terrain, first, end_v);
        w_.triangle(g, sb + k, sa + k + 1, sb + k + 1, road_material_terrain, first, end_v);
      }
    }
    if (side == side_right) {
      w_.triangle(g, sa + 3, sb + 3, sa + 5, road_material_wall, first, end_v);
      w_.triangle(g, sa + 5, sb + 3, sb + 5, road_material_wall, first, end_v);
    } else {
      w_.triangle(g, sa + 3, sa + 5, sb + 3, road_material_wall, first, end_v);
      w_.triangle(g, sb + 3, sa + 5, sb + 5, road_material_wall, first, end_v);
    }
  }

  road_subseg_t& seg_;
  part_writer_t& w_;
  const seg_mesh_part_t& tpl_;
  const road_plan_t& plan_;
  const road_curves_t& c_;
  const road_part_layout_t& l_;
  int32_t road_end_ = 0;
  int32_t road_cursor_ = 0;
  int32_t rail_first_[2] = {}, rail_end_[2] = {}, rail_main_first_[2] = {}, rail_cursor_[2] = {};
  int32_t strip_first_[2] = {};
};

// The step loop's place along the edge, carried from part to part.
struct road_run_t {
  float t = 0.0f;
  int32_t global_step = 0;
};

// Emit: lays part p out in a block of its own and writes its steps.
bool emit_road_part(road_subseg_t& seg, road_coll_source_t& source, const road_edge_t& e,
                    const road_plan_t& plan, const road_curves_t& c, int32_t p, road_run_t& run) {
  const road_part_layout_t l = lay_out_road_part(e, plan, p);
  const int64_t vertex_total = l.vertex_start[5];
  const int64_t index_total = l.index_start[group_count];
  bmem_manager* mesh = source.mesh_pool();
  void* block = seg.take_block(source);
  if (!block) return false;
  const bool too_big =
      vertex_total > road_subseg_max_vertices || index_total > road_subseg_max_indices;
  if (too_big ||
      !seg.place_part(p, block, true, 0, mesh->block_size(), static_cast<int32_t>(vertex_total),
                      static_cast<int32_t>(index_total))) {
    if (too_big)
      logger.error("part %d of road edge %d would hold %lld vertices and %lld indices", p, e.index,
                   static_cast<long long>(vertex_total), static_cast<long long>(index_total));
    mesh->free(block);
    return false;
  }
  road_subseg_part_t& part = *seg.part(p);
  std::memset(part.vertices, 0, sizeof(vec_t) * static_cast<size_t>(part.vertex_count));
  part_writer_t w(seg, p, part, l.index_start);
  road_part_emitter_t emitter(seg, w, e, plan, c, l);
  for (int32_t j = 0; j < l.steps && !w.failed(); ++j, ++run.global_step) {
    seg.next_step(run.global_step);
    const float t0 = run.t;
    const float t1 = run.global_step == plan.steps - 1 ? 1.0f : t0 + plan.dt;
    run.t = t1;
    emitter.step(j, run.global_step, t0, t1);
  }
  if (w.failed()) return false;
  if (!w.complete()) {
    logger.error("part %d of road edge %d was not filled as counted", p, e.index);
    return false;
  }
  return true;
}

}  // namespace

bool road_subseg_t::build_road_parts(road_coll_source_t& source, int32_t index) {
  road_edge_t e;
  if (!validate_road_edge(source, index, e)) return false;
  set_profiles(source, *e.edge);
  find_neighbours(source, e.edge->node[0], e.edge->node[1]);
  road_plan_t plan;
  if (!plan_road_parts(*this, source, e, plan)) return false;
  road_curves_t curves;
  if (!road_curves_of(e, curves)) return false;
  road_run_t run;
  for (int32_t p = 0; p < plan.parts; ++p)
    if (!emit_road_part(*this, source, e, plan, curves, p, run)) return false;
  return true;
}
