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
#include "engine/math.h"
#include "road/collision/road_subseg.h"
#include "road/segserver/seg_server.h"

namespace {

constexpr float one_third = 0.33333334f;
constexpr float front_fraction = 0.0001f;  // below it a vertex lies on the template's front face
constexpr int32_t strip_points = 6;        // points of one terrain cross-section
constexpr int32_t strip_indices = 30;      // per step: four terrain quads and the wall
constexpr float strip_quad = 400.0f;       // cm across one terrain quad
constexpr float strip_gap = 100.0f;        // cm from the road's edge to terrain point 1
constexpr float wall_height = 500.0f;
constexpr float wall_lean = 100.0f;

enum side_t { side_right = 0, side_left = 1 };

// The unit vector, or zero for a vector shorter than 1e-6.
vec_t normalized(const vec_t& v) { return vec_len_sq(v) <= 1e-12f ? vec_t{} : vec_normalise(v); }

// The curve of an edge or of one of its outer curves.
struct curve_t {
  vec_t start, start_tangent, end, end_tangent;
  void at(float t, vec_t& point, vec_t& tangent) const {
    smooth_curve(start, start_tangent, end, end_tangent, t, point, tangent);
  }
};

// The centre curve sampled at one parameter: point, side vector to the right.
struct frame_t {
  vec_t centre;
  vec_t side;
};

frame_t frame_at(const curve_t& curve, float t) {
  frame_t f;
  vec_t tangent;
  curve.at(t, f.centre, tangent);
  f.side = normalized(vec_cross(tangent, vec_t{0.0f, 1.0f, 0.0f}));
  return f;
}

// A template vertex (x, y, length fraction f) in a step from a to b.
vec_t place(const frame_t& a, const frame_t& b, float x, float y, float f) {
  const vec_t pa = a.centre - a.side * x + vec_t{0.0f, y, 0.0f};
  const vec_t pb = b.centre - b.side * x + vec_t{0.0f, y, 0.0f};
  return vec_lerp(pa, pb, f);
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
      eng::error(
          "<road_subseg_t> slot %d part %d: %s %d falls outside its group; the edge is not built",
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

}  // namespace

bool road_subseg_t::build_road_parts(road_coll_source_t& source, int32_t index) {
  const map_edge_t* edge = source.edge(index);
  if (!edge || edge->model == -1) return false;
  const seg_road_def_t* road = source.road_def(edge->model);
  if (!road) {
    eng::error("<road_subseg_t> road edge %d names road model %d, which the segment server lacks",
               index, edge->model);
    return false;
  }
  const seg_mesh_part_t& tpl = road->coll;
  if (!part_usable(tpl, true) || tpl.vertex_count == 0 || tpl.unique_count < 0 ||
      !tpl.triangle_values || road->coll_length <= 0.0f) {
    eng::error("<road_subseg_t> road model %d has no usable collision part; edge %d is not built",
               edge->model, index);
    return false;
  }
  const map_node_t* start = source.node(edge->node[0]);
  const map_node_t* end = source.node(edge->node[1]);
  if (!start || !end) {
    eng::error("<road_subseg_t> road edge %d names nodes %d and %d outside the map", index,
               edge->node[0], edge->node[1]);
    return false;
  }

  set_profiles(source, *edge);
  find_neighbours(source, edge->node[0], edge->node[1]);

  // Railings and the pieces they use: none where the neighbouring edge carries the same railing on
  // the same side.
  railing_t rail[2];
  const int fields[2] = {map_field_right_railing_model, map_field_left_railing_model};
  for (int side = 0; side < 2; ++side) {
    const int32_t model = edge->fields[fields[side]];
    if (model == -1) continue;
    const seg_railing_def_t* def = source.railing_def(model);
    if (!def) {
      eng::error(
          "<road_subseg_t> road edge %d names railing model %d, which the segment server lacks",
          index, model);
      continue;
    }
    if (!part_usable(def->models[0].coll, true) || !part_usable(def->models[1].coll, false) ||
        !part_usable(def->models[2].coll, false)) {
      eng::error(
          "<road_subseg_t> railing model %d has unusable collision parts; edge %d goes without it",
          model, index);
      continue;
    }
    rail[side].def = def;
    const map_edge_t* back = start->back_edge != -1 ? source.edge(start->back_edge) : nullptr;
    const map_edge_t* forward = end->forward_edge != -1 ? source.edge(end->forward_edge) : nullptr;
    rail[side].begin = !(back && back->fields[fields[side]] == model);
    rail[side].end = !(forward && forward->fields[fields[side]] == model);
  }

  // Steps and parts.
  const double steps_exact = std::ceil(static_cast<double>(edge->length) / road->coll_length);
  if (!(steps_exact >= 1.0) || steps_exact > 65536.0) {
    eng::error("<road_subseg_t> road edge %d of length %g cannot be cut into steps of %g", index,
               edge->length, road->coll_length);
    return false;
  }
  const int32_t steps = static_cast<int32_t>(steps_exact);
  section_count = steps;
  const float dt = 1.0f / static_cast<float>(steps);
  const int32_t n = tpl.vertex_count, m = tpl.unique_count;
  int64_t total_vertices = n + int64_t(m) * (steps - 1);
  int64_t total_indices = int64_t(steps) * tpl.index_count;
  for (const railing_t& r : rail) {
    total_vertices += r.vertices(steps, r.begin, r.end);
    total_indices += r.indices(steps, r.begin, r.end);
  }
  const int64_t estimate = 2 * (total_indices + 2 * ((total_indices + 72 * int64_t(steps)) / 3) +
                                6 * total_vertices + 144 * int64_t(steps) + 72);
  if (estimate > INT32_MAX) {
    eng::error("<road_subseg_t> road edge %d needs %lld bytes of collision data", index,
               static_cast<long long>(estimate));
    return false;
  }
  const int32_t per_part = set_piece_count(static_cast<int32_t>(estimate), steps);
  const int32_t parts = piece_count;
  if (!alloc_parts(parts)) return false;

  // Curves: the centre and, per side, the outer curve that the terrain strip bends towards.
  const float reach = edge->length * one_third;
  const curve_t centre{start->position, start->direction * reach, end->position,
                       end->direction * reach};
  const frame_t f0 = frame_at(centre, 0.0f), f1 = frame_at(centre, 1.0f);
  const float xmin = road->left_x, ymin = road->left_y, xmax = road->right_x, ymax = road->right_y;
  const int32_t quads[2] = {edge->fields[map_field_right_quads],
                            edge->fields[map_field_left_quads]};
  const float outer_offset[2] = {quads[side_right] * strip_quad + xmax,
                                 xmin - quads[side_left] * strip_quad};
  curve_t outer[2];
  for (int side = 0; side < 2; ++side)
    outer[side] = {f0.centre + f0.side * outer_offset[side], centre.start_tangent,
                   f1.centre + f1.side * outer_offset[side], centre.end_tangent};
  // Outline corners of the collision template: right side near and far, left side near and far.
  const int32_t corner_vertex[2][2] = {{road->coll_corners[1], road->coll_corners[0]},
                                       {road->coll_corners[3], road->coll_corners[2]}};
  for (const auto& pair : corner_vertex)
    for (const int32_t v : pair)
      if (v < 0 || v >= n) {
        eng::error("<road_subseg_t> road model %d has an outline corner %d outside its %d vertices",
                   edge->model, v, n);
        return false;
      }

  bmem_manager* mesh = source.mesh_pool();
  float t_run = 0.0f;
  int32_t global_step = 0;
  for (int32_t p = 0; p < parts; ++p) {
    const int32_t steps_here = p < parts - 1 ? per_part : steps - (parts - 1) * per_part;
    bool holds_begin[2], holds_end[2];
    for (int side = 0; side < 2; ++side) {
      holds_begin[side] = rail[side].def && rail[side].begin && p == 0;
      holds_end[side] = rail[side].def && rail[side].end && p == parts - 1;
    }
    // Group vertex starts: road, right railing, left railing, left strip, right strip, end.
    int64_t group[6];
    group[0] = 0;
    group[1] = group[0] + n + int64_t(m) * (steps_here - 1);
    group[2] = group[1] + rail[side_right].vertices(steps_here, holds_begin[side_right],
                                                    holds_end[side_right]);
    group[3] = group[2] +
               rail[side_left].vertices(steps_here, holds_begin[side_left], holds_end[side_left]);
    group[4] = group[3] + strip_points * int64_t(steps_here + 1);
    group[5] = group[4] + strip_points * int64_t(steps_here + 1);
    int64_t index_start[group_count + 1];
    index_start[group_road] = 0;
    index_start[group_right_railing] = int64_t(steps_here) * tpl.index_count;
    index_start[group_left_railing] =
        index_start[group_right_railing] +
        rail[side_right].indices(steps_here, holds_begin[side_right], holds_end[side_right]);
    index_start[group_left_strip] =
        index_start[group_left_railing] +
        rail[side_left].indices(steps_here, holds_begin[side_left], holds_end[side_left]);
    index_start[group_right_strip] =
        index_start[group_left_strip] + int64_t(strip_indices) * steps_here;
    index_start[group_count] = index_start[group_right_strip] + int64_t(strip_indices) * steps_here;
    const int64_t index_total = index_start[group_count];
    void* block = take_block(source);
    if (!block) return false;
    if (group[5] > road_subseg_max_vertices || index_total > road_subseg_max_indices ||
        !place_part(p, block, true, 0, mesh->block_size(), static_cast<int32_t>(group[5]),
                    static_cast<int32_t>(index_total))) {
      if (group[5] > road_subseg_max_vertices || index_total > road_subseg_max_indices)
        eng::error(
            "<road_subseg_t> part %d of road edge %d would hold %lld vertices and %lld indices", p,
            index, static_cast<long long>(group[5]), static_cast<long long>(index_total));
      mesh->free(block);
      return false;
    }
    road_subseg_part_t& part = *this->part(p);
    std::memset(part.vertices, 0, sizeof(vec_t) * static_cast<size_t>(part.vertex_count));
    part_writer_t w(*this, p, part, index_start);

    const int32_t road_first = 0, road_end = static_cast<int32_t>(group[1]);
    int32_t road_cursor = 0;
    // Railing cursors: the main slices start after the begin piece.
    const int32_t rail_first[2] = {static_cast<int32_t>(group[1]), static_cast<int32_t>(group[2])};
    const int32_t rail_end[2] = {static_cast<int32_t>(group[2]), static_cast<int32_t>(group[3])};
    int32_t rail_main_first[2], rail_cursor[2];
    for (int side = 0; side < 2; ++side) {
      rail_main_first[side] =
          rail_first[side] + (holds_begin[side] ? rail[side].begin_piece().vertex_count : 0);
      rail_cursor[side] = rail_main_first[side];
    }
    const int32_t strip_first[2] = {static_cast<int32_t>(group[4]), static_cast<int32_t>(group[3])};
    const float rail_sign[2] = {-1.0f, 1.0f};
    const float rail_base[2] = {xmin, xmax};

    float step_t0 = 0.0f;
    // Terrain cross-section `k` of the part for one side.
    auto strip_section = [&](int side, int32_t k, float t, const frame_t& step_a,
                             const frame_t& step_b, bool far_end) {
      const frame_t f = far_end ? step_b : step_a;
      const frame_t& corner_frame_a = step_a;
      const seg_mesh_part_t& t_part = tpl;
      const int32_t cv = corner_vertex[side][far_end ? 1 : 0];
      const vec_t& cq = t_part.positions[cv];
      vec_t pts[strip_points];
      pts[0] = place(corner_frame_a, step_b, cq.x, cq.y, t_part.fractions[cv]);
      vec_t outer_point, outer_tangent;
      // Without terrain quads the side has no outer curve: its outward direction is U on the
      // right and -U on the left, so the wall leans towards the road on both sides.
      const float outward = side == side_right ? 1.0f : -1.0f;
      vec_t out_dir = f.side * outward;
      vec_t out_dir_t0 = step_a.side * outward;
      if (quads[side] > 0) {
        outer[side].at(t, outer_point, outer_tangent);
        out_dir = normalized(outer_point - f.centre);
        vec_t o0, o0t;
        outer[side].at(step_t0, o0, o0t);
        out_dir_t0 = normalized(o0 - step_a.centre);
      }
      for (int32_t j = 1; j <= 4; ++j) {
        const float blend =
            quads[side] > 0 ? static_cast<float>(j - 1) / static_cast<float>(quads[side]) : 0.0f;
        // The distances of the left side are negative along U, so its blend runs towards the
        // outward direction taken in U's sense; blending towards the outward direction itself
        // would fold the left strip back across the road.
        const vec_t target = side == side_right ? out_dir : -out_dir;
        const vec_t dir = f.side + (target - f.side) * blend;
        const float dist = side == side_right ? xmax + strip_gap + strip_quad * (j - 1)
                                              : xmin - strip_gap - strip_quad * (j - 1);
        pts[j] = f.centre + dir * dist;
        if (j >= 2) {
          const int32_t row = far_end ? noise_row + 1 : noise_row;
          const int32_t next = far_end ? 1 : 0;
          pts[j].y += side == side_right ? right_profile_height(row, j, next) + ymax
                                         : left_profile_height(row, j, next) + ymin;
        }
      }
      pts[5] = pts[3] + vec_t{0.0f, wall_height, 0.0f} - out_dir_t0 * wall_lean;
      for (int32_t j = 0; j < strip_points; ++j)
        w.vertex(strip_first[side] + strip_points * k + j, pts[j]);
    };

    for (int32_t j = 0; j < steps_here && !w.failed(); ++j, ++global_step) {
      next_step(global_step);
      const float t0 = t_run;
      const float t1 = global_step == steps - 1 ? 1.0f : t0 + dt;
      t_run = t1;
      step_t0 = t0;
      const frame_t a = frame_at(centre, t0), b = frame_at(centre, t1);

      // Road surface.
      write_slice_vertices(w, tpl, j, &road_cursor, a, b, 1.0f, 0.0f);
      for (int32_t i = 0; i + 2 < tpl.index_count; i += 3)
        w.triangle(group_road, slice_index(tpl, tpl.indices[i], j),
                   slice_index(tpl, tpl.indices[i + 1], j), slice_index(tpl, tpl.indices[i + 2], j),
                   tpl.triangle_values[i / 3], road_first, road_end);

      // Railings, right then left.
      for (int side = 0; side < 2; ++side) {
        const railing_t& r = rail[side];
        if (!r.def) continue;
        const bool swap = side == side_right;
        const int rail_group = side == side_right ? group_right_railing : group_left_railing;
        const bool first_step = global_step == 0, last_step = global_step == steps - 1;
        const bool begin_here = first_step && r.begin;
        const bool end_here = last_step && r.end;
        if (begin_here)
          write_piece(w, rail_group, r.begin_piece(), rail_first[side], a, b, rail_sign[side],
                      rail_base[side], swap, rail_first[side], rail_end[side]);
        if (end_here) {
          const int32_t end_first = rail_end[side] - r.end_piece().vertex_count;
          write_piece(w, rail_group, r.end_piece(), end_first, a, b, rail_sign[side],
                      rail_base[side], swap, rail_first[side], rail_end[side]);
        }
        if (begin_here || end_here) continue;
        const seg_mesh_part_t& mt = r.main();
        const int32_t slice = j - (holds_begin[side] ? 1 : 0);
        write_slice_vertices(w, mt, slice, &rail_cursor[side], a, b, rail_sign[side],
                             rail_base[side]);
        const int32_t off = rail_main_first[side];
        for (int32_t i = 0; i + 2 < mt.index_count; i += 3) {
          const int32_t i0 = off + slice_index(mt, mt.indices[i], slice);
          const int32_t i1 = off + slice_index(mt, mt.indices[i + 1], slice);
          const int32_t i2 = off + slice_index(mt, mt.indices[i + 2], slice);
          if (swap)
            w.triangle(rail_group, i0, i2, i1, road_material_railing, rail_first[side],
                       rail_end[side]);
          else
            w.triangle(rail_group, i0, i1, i2, road_material_railing, rail_first[side],
                       rail_end[side]);
        }
      }

      // Terrain strips, right then left: cross-section j (first step only) and j + 1.
      for (int side = 0; side < 2; ++side) {
        if (j == 0) strip_section(side, 0, t0, a, b, false);
        strip_section(side, j + 1, t1, a, b, true);
      }
      // Their triangles in the group order: left strip, then right strip.
      for (int side : {side_left, side_right}) {
        const int g = side == side_right ? group_right_strip : group_left_strip;
        const int32_t first = strip_first[side];
        const int32_t end_v = first + strip_points * (steps_here + 1);
        const int32_t sa = first + strip_points * j, sb = sa + strip_points;
        for (int32_t k = 0; k < 4; ++k) {
          if (side == side_right) {
            w.triangle(g, sa + k, sb + k, sa + k + 1, road_material_terrain, first, end_v);
            w.triangle(g, sa + k + 1, sb + k, sb + k + 1, road_material_terrain, first, end_v);
          } else {
            w.triangle(g, sa + k, sa + k + 1, sb + k, road_material_terrain, first, end_v);
            w.triangle(g, sb + k, sa + k + 1, sb + k + 1, road_material_terrain, first, end_v);
          }
        }
        if (side == side_right) {
          w.triangle(g, sa + 3, sb + 3, sa + 5, road_material_wall, first, end_v);
          w.triangle(g, sa + 5, sb + 3, sb + 5, road_material_wall, first, end_v);
        } else {
          w.triangle(g, sa + 3, sa + 5, sb + 3, road_material_wall, first, end_v);
          w.triangle(g, sb + 3, sa + 5, sb + 5, road_material_wall, first, end_v);
        }
      }
    }
    if (w.failed()) return false;
    if (!w.complete()) {
      eng::error("<road_subseg_t> part %d of road edge %d was not filled as counted", p, index);
      return false;
    }
  }
  return true;
}
