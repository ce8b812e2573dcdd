// Road render meshes (edge kind 1): the road template's parts bent along the edge's curve, the
// railings of both sides with their caps, the terrain strips beside the road with their stamps,
// vegetation on the strips and the edge's signs; and terrain-only edges, which carry terrain from
// the centre line outward on the right side and nothing else.
//
// The curve, the right vector, template placement and the terrain columns come from
// road/collision/road_curve.h, which the road collision builder uses too: the ground that is
// drawn is the ground that is driven on.
//
// Sub-parts of every piece: the template's parts (0 .. parts - 1), then the railings (right, then
// left), then, for a template of more than one part, one sub-part that stays empty, then one
// sub-part per terrain shader the edge uses (transition strips, base shaders, stamp cells).
#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/base_ctrl.h"
#include "road/collision/road_curve.h"
#include "road/collision/road_geo.h"
#include "road/render/segment_mesh.h"
#include "road/render/segment_visual.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"road render"};

enum side_t { side_right = 0, side_left = 1 };

constexpr float seam_fraction = 0.0001f;  // below it a vertex lies on a section's start face
constexpr int32_t max_quads = 31;
constexpr float terrain_only_section = 400.0f;
constexpr float strip_raise = 500.0f;  // strip 3's far corners raise the piece bounds by this
// Bounds the grid arithmetic: with at most 32 columns a side needs 32 * 1048577 = 33554464
// entries, which still fits the int that reserve_scratch takes.
constexpr int32_t max_sections = 1 << 20;

// Such a vertex coincides with one of the previous section, so rows after the first do not write
// it again. The writers of model parts and railings and remap must share this test, or indices
// would shift against the vertices written.
bool is_seam(const seg_mesh_part_t& m, int32_t v) {
  return m.fractions[v] < seam_fraction && m.seams[v] != v;
}

// Step X: template index v of a model part or railing main model in row h of a piece.
int64_t remap(const seg_mesh_part_t& m, int32_t v, int32_t h) {
  // Row 0 writes all n vertices, each later row the c that are not seams. For a seam vertex, seams
  // names its partner in the template; for the others it must be the rank among those c. With n =
  // 4, c = 2 and seams {2, 3, 0, 1}, where 0 and 1 are seams, vertex 0 maps to 2 in row 1 and to 4
  // in row 2, while vertex 2 maps to 4 and then 6.
  if (h == 0) return v;
  const int64_t n = m.vertex_count, c = m.unique_count, mv = m.seams[v];
  if (h == 1) return is_seam(m, v) ? mv : n + mv;
  if (is_seam(m, v)) return n + m.seams[mv] + c * (h - 2);
  return n + mv + c * (h - 1);
}

// A template part the builder can read: every array present, every index and seam partner naming
// one of its vertices. `seams`: the part is repeated along the edge.
bool part_readable(const seg_mesh_part_t& m, bool seams, bool normals) {
  if (m.vertex_count < 0 || m.index_count < 0 || m.index_count % 3 != 0) return false;
  if (m.vertex_count == 0) return m.index_count == 0;
  if (!m.positions || !m.uvs || !m.fractions || (m.index_count > 0 && !m.indices)) return false;
  if (normals && !m.normals) return false;
  for (int32_t i = 0; i < m.index_count; ++i)
    if (m.indices[i] >= m.vertex_count) return false;
  if (!seams) return true;
  if (!m.seams || m.unique_count < 0 || m.unique_count > m.vertex_count) return false;
  for (int32_t v = 0; v < m.vertex_count; ++v) {
    // Both steps of the chain are checked because remap follows seams twice from row 2 on, first
    // to the partner and then to the partner's rank.
    const int32_t s = m.seams[v];
    if (s < 0 || s >= m.vertex_count || m.seams[s] < 0 || m.seams[s] >= m.vertex_count)
      return false;
  }
  return true;
}

// A null def means the side has no railing, and the other fields then go unused. The three models
// are the repeated main section, the start cap and the end cap; build_road fills in subpart once
// both sides are read.
struct railing_use_t {
  const seg_railing_def_t* def = nullptr;
  c_item_t* shader = nullptr;
  bool lit = false;
  bool start_cap = false;
  bool end_cap = false;
  int32_t subpart = -1;
  const seg_mesh_part_t& main() const { return def->models[0].render; }
  const seg_mesh_part_t& start() const { return def->models[1].render; }
  const seg_mesh_part_t& end() const { return def->models[2].render; }
};

// The distance lives in the job and not in a piece, so the spacing runs on unbroken where one
// piece ends and the next begins.
struct vegetation_use_t {
  const seg_veg_look_t* look = nullptr;
  int32_t strips = 0;  // V: strips first .. first + V - 1 carry vegetation
  float spacing = 0.0f;
  float jitter = 0.0f;
  float distance = 0.0f;  // carried from section to section
};

// Everything one build reads, checked once.
struct road_job_t {
  base_ctrl_e* ctrl = nullptr;
  seg_server_t* server = nullptr;
  map_edge_t* edge = nullptr;
  int32_t index = -1;
  const map_node_t* start = nullptr;
  const map_node_t* end = nullptr;
  const seg_road_def_t* tpl = nullptr;  // null on terrain-only edges
  bool terrain_only = false;
  int32_t parts = 0;
  int32_t road_shader = -1;
  int32_t centre_shader = -1;
  // Indexed by side_t, as are base, outer, rail and veg. A terrain-only edge leaves the left entry
  // at 0 quads, which makes the loops over both sides skip it.
  int32_t quads[2] = {};
  int32_t base[2] = {-1, -1};
  const map_stamp_t* stamps[4] = {};
  const seg_brush_t* brushes[4] = {};
  // Here xmin belongs to the right border and xmax to the left one. Terrain-only edges keep the
  // zeros, so their strips start on the centre line.
  float xmin = 0.0f, ymin = 0.0f, xmax = 0.0f, ymax = 0.0f;
  road_curve_t curve{};
  road_curve_t outer[2]{};
  railing_use_t rail[2];
  vegetation_use_t veg[2];
  int32_t sections = 0;
  float dt = 0.0f;
  float section_length = 0.0f;
  int32_t first_terrain = 0;  // sub-part of the first terrain shader
  int32_t veg_counter = 0;
  int32_t family = 0;  // terrain-family shaders of the server
};

// A terrain-family shader index the tables can take: -1 (the spare) for one out of range.
int32_t family_shader(const road_job_t& j, int32_t shader) {
  // Lets a damaged index fall back to entry -1 of the tables instead of reading past them. Handing
  // out sub-parts and looking up quads both go through here, so they agree on the fallback.
  return shader >= -1 && shader < j.family ? shader : -1;
}

// The sign of y picks the side and its magnitude the column; y = 0 counts as left.
bool stamp_on_side(const map_stamp_t& s, int side) { return (s.y > 0) == (side == side_right); }

// The terrain shader of the quad in section r, lookup column k of a side: column 0 of a road side
// is the transition strip; else the first stamp of the side covering the quad; else the base.
int32_t quad_shader(const road_job_t& j, int side, int32_t r, int32_t k) {
  seg_server_t& server = *j.server;
  if (!j.terrain_only && k == 0)
    return family_shader(j, server.road_terrain_shader(j.road_shader, j.base[side]));
  // Stamps are tried in order and the first that covers the quad wins, so their order within the
  // group decides overlaps.
  for (int s = 0; s < 4; ++s) {
    const seg_brush_t* b = j.brushes[s];
    if (!b || !stamp_on_side(*j.stamps[s], side)) continue;
    // In 64 bits: a stamp of a damaged map may stand at any cell.
    const int64_t row0 = int64_t{j.stamps[s]->x} - b->width / 2;
    // A brush spans width rows along the edge and height columns outward, centred with
    // whole-number halves. A 4 by 2 brush at x = 10, y = 3 covers rows 8 to 11 and columns 2 to 3;
    // the quad at row 9, column 3 reads cell (9 - 8) * 2 + (3 - 2) = 3.
    const int64_t col0 = std::abs(int64_t{j.stamps[s]->y}) - b->height / 2;
    if (r < row0 || r >= row0 + b->width || k < col0 || k >= col0 + b->height) continue;
    const int32_t cell = b->cells[(r - row0) * b->height + (k - col0)];
    return family_shader(j,
                         server.terrain_transition_shader(j.base[side], j.stamps[s]->shader, cell));
  }
  return family_shader(j, j.base[side]);
}

// Lookup column of strip k on a side: terrain-only strips start at column 1.
int32_t strip_column(const road_job_t& j, int32_t k) { return j.terrain_only ? k + 1 : k; }

// Gives every terrain shader the edge uses a sub-part, in the order first met; answers how many.
int32_t assign_terrain_subparts(segment_visual_t& slot, const road_job_t& j) {
  // Relies on read_common having reset the table to -1. The candidates must cover whatever
  // quad_shader can answer, because strips fails the writer on a shader without a sub-part.
  int32_t next = j.first_terrain;
  auto give = [&](int32_t shader) {
    int32_t& entry = slot.terrain_subparts[family_shader(j, shader)];
    if (entry == -1) entry = next++;
  };
  seg_server_t& server = *j.server;
  if (!j.terrain_only) {
    give(server.road_terrain_shader(j.road_shader, j.base[side_right]));
    give(server.road_terrain_shader(j.road_shader, j.base[side_left]));
    give(j.base[side_left]);
  }
  give(j.base[side_right]);
  for (int s = 0; s < 4; ++s) {
    const seg_brush_t* b = j.brushes[s];
    if (!b) continue;
    const int side = stamp_on_side(*j.stamps[s], side_right) ? side_right : side_left;
    if (j.terrain_only && side == side_left) continue;
    // Each cell of the brush is registered, including cells that hang over the end of the edge or
    // past its outer strip, so a sub-part may end up without vertices.
    for (int32_t c = 0; c < b->width * b->height; ++c)
      give(server.terrain_transition_shader(j.base[side], j.stamps[s]->shader, b->cells[c]));
  }
  return next - j.first_terrain;
}

// Vertex counts per terrain shader for sections s0 .. s0 + g - 1: four for every quad, given to
// the shader its lookup picks, so that each quad is counted once whatever overlaps it.
void count_terrain_vertices(segment_visual_t& slot, const road_job_t& j, int32_t s0, int32_t g) {
  // The table has a valid entry at -1, hence the loop start. It is cleared for each piece, since
  // the counts belong to the sections of that piece alone.
  for (int32_t i = -1; i < j.family; ++i) slot.terrain_vertex_counts[i] = 0;
  for (int side = 0; side < 2; ++side)
    for (int32_t r = s0; r < s0 + g; ++r)
      for (int32_t k = 0; k < j.quads[side]; ++k)
        slot.terrain_vertex_counts[quad_shader(j, side, r, strip_column(j, k))] += 4;
}

// ---- set-up ---------------------------------------------------------------------------------

int32_t checked_quads(const road_job_t& j, int field) {
  // A bad count costs the side its terrain but not the road: the edge is still built, with 0 quads
  // there.
  const int32_t q = j.edge->fields[field];
  if (q >= 0 && q <= max_quads) return q;
  logger.error("Road edge %d has %d terrain quads on a side; taken as none", j.index, q);
  return 0;
}

int32_t checked_base(const road_job_t& j, int field) {
  const int32_t b = j.edge->fields[field];
  if (b >= 0 && b < j.server->terrain_shader_count) return b;
  // With no terrain shaders loaded at all, -1 is answered without a message, so one lack does not
  // fill the log edge by edge.
  if (j.server->terrain_shader_count > 0)
    logger.error("Road edge %d names terrain shader %d of %d", j.index, b,
                 j.server->terrain_shader_count);
  return -1;
}

// The edge's nodes, server and stamps; false (logged) when the edge cannot be built.
bool read_common(segment_visual_t& slot, base_ctrl_e& ctrl, map_edge_t& edge, road_job_t& j) {
  road_map_t& map = ctrl.map;
  j.ctrl = &ctrl;
  j.edge = &edge;
  // The index comes from the address, so edge must be an element of map.edges and not a copy.
  j.index = static_cast<int32_t>(&edge - map.edges.data);
  j.server = ctrl.server && ctrl.server->loaded() ? ctrl.server : nullptr;
  if (!j.server) {
    logger.error("Road edge %d: no segment server to build its mesh", j.index);
    return false;
  }
  const int32_t a = edge.node[0], b = edge.node[1];
  if (a < 0 || b < 0 || a >= map.nodes.count || b >= map.nodes.count) {
    logger.error("Road edge %d names nodes %d and %d of %d; not drawn", j.index, a, b,
                 map.nodes.count);
    return false;
  }
  j.start = &map.nodes[a];
  j.end = &map.nodes[b];
  if (!std::isfinite(edge.length) || edge.length < 0.0f) {
    logger.error("Road edge %d has length %g; not drawn", j.index,
                 static_cast<double>(edge.length));
    return false;
  }
  j.family = j.server->get_terrain_scratch(&slot.terrain_subparts, &slot.terrain_vertex_counts);
  slot.terrain_shader_count = j.family;
  if (!slot.terrain_subparts || !slot.terrain_vertex_counts) {
    logger.error("Road edge %d: the segment server has no terrain tables", j.index);
    return false;
  }
  // The tables come from the server and may still hold another edge's sub-parts;
  // assign_terrain_subparts treats anything other than -1 as already given.
  for (int32_t i = -1; i < j.family; ++i) slot.terrain_subparts[i] = -1;
  j.road_shader = edge.look;
  if (j.road_shader < -1 || j.road_shader >= j.server->road_shader_count) {
    logger.error("Road edge %d names road shader %d of %d", j.index, j.road_shader,
                 j.server->road_shader_count);
    j.road_shader = -1;
  }
  for (const seg_brush_t*& brush : slot.brushes) brush = nullptr;
  const int32_t group = edge.stamp_group;
  if (group != -1) {
    // A group is four records in a row, so the last of them must exist too: with 8 stamps, group 4
    // is accepted and group 5 is not.
    if (group < 0 || group + 4 > map.stamps.count) {
      logger.error("Road edge %d names stamp group %d of %d stamps", j.index, group,
                   map.stamps.count);
    } else {
      for (int s = 0; s < 4; ++s) {
        const map_stamp_t& st = map.stamps[group + s];
        if (st.stamp == -1) continue;
        if (st.stamp < 0 || st.stamp >= j.server->brush_count ||
            !j.server->brushes[st.stamp].cells) {
          logger.error("Stamp %d of edge %d names brush %d of %d", s, j.index, st.stamp,
                       j.server->brush_count);
          continue;
        }
        slot.brushes[s] = &j.server->brushes[st.stamp];
        j.stamps[s] = &st;
        j.brushes[s] = slot.brushes[s];
      }
    }
  }
  // The right side alone is read here because both edge kinds have it; build_road adds the left
  // side itself.
  j.quads[side_right] = checked_quads(j, map_field_right_quads);
  j.base[side_right] = checked_base(j, map_field_right_base_shader);
  j.veg_counter = a;
  const road_ctrl_source_t source(&ctrl);
  slot.set_profiles(source, edge);
  slot.find_neighbours(source, a, b);
  return true;
}

// Vegetation of one side: strips first .. first + V - 1.
void read_vegetation(road_job_t& j, int side, int field) {
  const int32_t look = j.edge->fields[field];
  if (look == -1) return;
  if (look < 0 || look >= j.server->veg_look_count) {
    logger.error("Road edge %d names vegetation look %d of %d", j.index, look,
                 j.server->veg_look_count);
    return;
  }
  vegetation_use_t& v = j.veg[side];
  v.look = &j.server->veg_looks[look];
  v.spacing = v.look->real;
  // Written as a negation so that NaN fails as well. A spacing of at least 1 also guarantees that
  // the loop in vegetation ends, since each step then moves on by at least three quarters of the
  // spacing, given random values from 0 to 1.
  if (!(v.spacing >= 1.0f) || !std::isfinite(v.spacing)) {
    logger.error("Vegetation look %s has spacing %g; nothing placed", v.look->name,
                 static_cast<double>(v.spacing));
    v.look = nullptr;
    return;
  }
  // Needs the side's quad count, so it must run after checked_quads. With 10 quads, first = 4 and
  // second = 8, only strips 4 to 9 exist and V is 6. A negative first would index in front of the
  // grid and gives none.
  v.strips = std::min(v.look->second, std::max(0, j.quads[side] - v.look->first));
  if (v.look->first < 0) v.strips = 0;
  v.jitter = v.spacing * 0.25f;
}

// The railing of one side: its template, shader, lighting and caps.
void read_railing(road_job_t& j, int side, int model_field, int shader_field) {
  const int32_t model = j.edge->fields[model_field];
  if (model == -1) return;
  seg_server_t& server = *j.server;
  if (model < 0 || model >= server.railing_count) {
    logger.error("Road edge %d names railing %d of %d", j.index, model, server.railing_count);
    return;
  }
  const seg_railing_def_t& def = server.railings[model];
  int32_t shader = j.edge->fields[shader_field];
  if (shader < -1 || shader >= server.railing_shader_count) {
    logger.error("Road edge %d names railing shader %d of %d", j.index, shader,
                 server.railing_shader_count);
    shader = -1;
  }
  // Lighting is settled before the models are checked, because normals are demanded of them only
  // for a lit railing.
  const bool lit = server.railing_flags[shader] != 0;
  // Only the main model repeats along the edge and needs seam data; a cap is placed once and its
  // indices are used as they stand.
  if (!def.mesh || !part_readable(def.models[0].render, true, lit) ||
      !part_readable(def.models[1].render, false, lit) ||
      !part_readable(def.models[2].render, false, lit)) {
    logger.error("Railing %d (%s) has no usable mesh; edge %d goes without it", model, def.path,
                 j.index);
    return;
  }
  railing_use_t& r = j.rail[side];
  r.def = &def;
  r.shader = server.railing_shaders[shader];
  r.lit = lit;
  const road_map_t& map = j.ctrl->map;
  // The railing runs on without a cap where the neighbouring edge carries the same model in the
  // same field. A missing or out-of-range neighbour counts as different, so an open end gets its
  // cap.
  const int32_t back = j.start->back_edge, forward = j.end->forward_edge;
  const bool same_back =
      back >= 0 && back < map.edges.count && map.edges[back].fields[model_field] == model;
  const bool same_forward =
      forward >= 0 && forward < map.edges.count && map.edges[forward].fields[model_field] == model;
  r.start_cap = !same_back;
  r.end_cap = !same_forward;
}

// Sections of a railing in one piece: which caps it builds there and how many main sections.
struct railing_piece_t {
  bool start = false, end = false;
  int32_t main = 0;
};

railing_piece_t railing_in_piece(const road_job_t& j, const railing_use_t& r, int32_t s0,
                                 int32_t g) {
  railing_piece_t p;
  // Mirrors the choice made in road_piece_t::railing, and the two must change together. An edge of
  // one section with both caps wanted builds the start cap alone. One piece of 5 sections with
  // both caps has 3 main sections; a middle piece has no caps at all.
  p.start = r.start_cap && s0 == 0;
  const int32_t last = j.sections - 1;
  p.end = r.end_cap && s0 + g - 1 == last && !(last == 0 && r.start_cap);
  p.main = g - (p.start ? 1 : 0) - (p.end ? 1 : 0);
  return p;
}

void railing_counts(const railing_use_t& r, const railing_piece_t& p, int64_t& v, int64_t& i) {
  v = i = 0;
  if (p.start) v += r.start().vertex_count, i += r.start().index_count;
  if (p.end) v += r.end().vertex_count, i += r.end().index_count;
  // The first main section brings all its vertices, each later one only the unique ones: 10
  // vertices with 6 unique over 4 sections make 10 + 6 * 3 = 28. The indices repeat in full.
  if (p.main > 0) {
    v += r.main().vertex_count + int64_t{r.main().unique_count} * (p.main - 1);
    i += int64_t{r.main().index_count} * p.main;
  }
}

// Data estimate of the whole edge in bytes (32 a vertex, 2 an index).
int64_t road_estimate(const road_job_t& j) {
  // Counts the edge as if it were one piece. Cutting it into several costs somewhat more, since
  // each piece starts again with a full first row.
  const int64_t n = j.sections;
  int64_t v = 0, i = 0;
  for (int32_t p = 0; p < j.parts; ++p) {
    const seg_mesh_part_t& m = j.tpl->render[p];
    v += m.vertex_count + int64_t{m.unique_count} * (n - 1);
    i += n * m.index_count;
  }
  const int64_t quads = j.quads[0] + j.quads[1];
  v += 4 * n * quads;
  i += 6 * n * quads;
  for (const railing_use_t& r : j.rail) {
    if (!r.def) continue;
    int64_t rv = 0, ri = 0;
    railing_counts(r, railing_in_piece(j, r, 0, j.sections), rv, ri);
    v += rv, i += ri;
  }
  return 2 * i + 32 * v;
}

// ---- the terrain grids ------------------------------------------------------------------------

struct grid_t {
  // Rows run along the edge and columns outward from the border, stored row by row. A quad uses
  // columns k and k + 1 of rows r and r + 1, hence one column and one row more than there are
  // quads.
  vec_t* positions = nullptr;
  vec_t* normals = nullptr;
  int32_t columns = 0;  // quads + 1
  vec_t& at(int32_t r, int32_t k) const { return positions[r * columns + k]; }
  vec_t& normal(int32_t r, int32_t k) const { return normals[r * columns + k]; }
};

grid_t grid_of(const segment_visual_t& slot, const road_job_t& j, int side) {
  grid_t g;
  g.positions = slot.terrain_grids[side == side_left ? 0 : 2];
  g.normals = slot.terrain_grids[side == side_left ? 1 : 3];
  g.columns = j.quads[side] + 1;
  return g;
}

// The curve parameter of row r + 1 after row r at t: the last row lies at 1 exactly.
float next_t(const road_job_t& j, int32_t r, float t) {
  // Summing dt would leave a rounding error at the end; the exact 1 closes the mesh on the end
  // node, and vegetation compares against it to recognise the last section. Grids and pieces both
  // step through here, so their rows share the same parameters.
  return r == j.sections - 1 ? 1.0f : t + j.dt;
}

// Reserves the grids in the server's scratch; false (logged) when refused.
bool reserve_grids(segment_visual_t& slot, const road_job_t& j) {
  // Neighbouring sections share a row, so there is one row more than sections.
  const int64_t rows = int64_t{j.sections} + 1;
  const int64_t left = j.terrain_only ? 0 : (j.quads[side_left] + 1) * rows;
  const int64_t right = (j.quads[side_right] + 1) * rows;
  void* out[4] = {};
  j.server->reserve_scratch(static_cast<int>(left), static_cast<int>(right), &out[0], &out[1],
                            &out[2], &out[3]);
  if (!out[1] || !out[3]) {
    logger.error("Road edge %d: no scratch for its terrain grids", j.index);
    return false;
  }
  // Areas: left normals, right normals (both cleared), left positions, right positions.
  slot.terrain_grids[0] = j.terrain_only ? nullptr : static_cast<vec_t*>(out[2]);
  slot.terrain_grids[1] = j.terrain_only ? nullptr : static_cast<vec_t*>(out[0]);
  slot.terrain_grids[2] = static_cast<vec_t*>(out[3]);
  slot.terrain_grids[3] = static_cast<vec_t*>(out[1]);
  return true;
}

// One row of a side's grid at t: column 0 at the border, columns 1 .. q by the shared rules.
void grid_row(segment_visual_t& slot, const road_job_t& j, int side, int32_t row, float t,
              int32_t noise_row, int32_t next) {
  const grid_t g = grid_of(slot, j, side);
  const bool right = side == side_right;
  const road_frame_t f = road_frame_at(j.curve, t);
  const float border = road_side_border(right, j.xmin, j.xmax);
  const float border_y = road_side_border_y(right, j.ymin, j.ymax);
  // Column 0 is provisional on roads: the height rules start at column 1, and section later
  // replaces this point with the road mesh's own border vertex.
  g.at(row, 0) = f.centre + f.side * border + vec_t{0.0f, border_y, 0.0f};
  const int32_t q = j.quads[side];
  if (q < 1) return;
  const vec_t out = road_outward(j.outer[side], q, f, t, right);
  for (int32_t k = 1; k <= q; ++k) {
    vec_t p = road_terrain_column(f, out, right, k, q, border);
    p.y += road_terrain_height(slot, right, noise_row, k, next, border_y);
    g.at(row, k) = p;
  }
}

// The sign is fixed afterwards, so callers need not order corners by side. The vector is not
// normalised: its length is twice the triangle's area, which lets larger triangles weigh more in
// the sums.
vec_t upward_normal(const vec_t& a, const vec_t& b, const vec_t& c) {
  vec_t n = vec_cross(b - a, c - a);
  return n.y < 0.0f ? -n : n;
}

void build_terrain_grids(segment_visual_t& slot, const road_job_t& j) {
  if (j.sections < 1) return;
  const int sides = j.terrain_only ? 1 : 2;
  float t = 0.0f;
  for (int32_t r = 0; r < j.sections; ++r) {
    // The blend is set for section r before its rows are computed, because road_terrain_height
    // works from the slot.
    slot.update_blend(r);
    const float tb = next_t(j, r, t);
    const int32_t row = j.edge->noise_row + r;
    for (int side = 0; side < sides; ++side) {
      // Row 0 belongs to no earlier section and is made once here; each further row is made as the
      // far row of the section before it and then reused as the near row of the next.
      if (r == 0) grid_row(slot, j, side, 0, t, row, 0);
      grid_row(slot, j, side, r + 1, tb, row + 1, 1);
    }
    t = tb;
  }
  for (int side = 0; side < sides; ++side) {
    const grid_t g = grid_of(slot, j, side);
    for (int32_t r = 0; r < j.sections; ++r)
      for (int32_t k = 0; k < j.quads[side]; ++k) {
        // The quad is split along the diagonal from (r, k + 1) to (r + 1, k). The two corners on
        // it touch both triangles and take both normals, the others one. The sums only work
        // because reserve_grids hands over cleared normals.
        const vec_t n0 = upward_normal(g.at(r, k), g.at(r, k + 1), g.at(r + 1, k));
        const vec_t n1 = upward_normal(g.at(r, k + 1), g.at(r + 1, k), g.at(r + 1, k + 1));
        g.normal(r, k) += n0;
        g.normal(r, k + 1) += n0 + n1;
        g.normal(r + 1, k) += n0 + n1;
        g.normal(r + 1, k + 1) += n1;
      }
  }
  // Right grid first, then left.
  for (int side = 0; side < sides; ++side) {
    // Runs after the whole grid has been summed, since a corner collects from up to four quads.
    // The unit normal is then scaled by the shade, so its length is no longer 1.
    const grid_t g = grid_of(slot, j, side);
    for (int32_t i = 0; i < g.columns * (j.sections + 1); ++i)
      g.normals[i] = road_unit(g.normals[i]) * segment_shade(g.positions[i]);
  }
}

// ---- writing a piece ----------------------------------------------------------------------------

class road_piece_t {
 public:
  road_piece_t(segment_visual_t& slot, road_job_t& j, int32_t piece, int32_t s0, int32_t g,
               segment_writer_t& w)
      : slot_(slot), j_(j), piece_(piece), s0_(s0), g_(g), w_(w) {}

  // Call lay_out once, then section for h = 0 to g - 1 in rising order, then finish. The order
  // matters: remap assumes that earlier rows are already written, and the vegetation distance
  // carries on from the section before.
  bool lay_out();
  void section(int32_t h, float t0, float t1);
  bool finish();

 private:
  segment_subpart_t& sub(int32_t index) { return *slot_.subpart(piece_, index); }
  map_bounds_t& bounds() { return slot_.pieces[piece_].bounds; }
  void model_parts(int32_t h, const road_frame_t& a, const road_frame_t& b);
  void railing(int side, int32_t h, int32_t r, const road_frame_t& a, const road_frame_t& b);
  void railing_model(int side, const seg_mesh_part_t& m, int32_t row, bool main,
                     const road_frame_t& a, const road_frame_t& b, const mat_sq_t& turn,
                     int64_t offset);
  void strips(int side, int32_t r);
  void vegetation(int side, int32_t r, float t1);

  segment_visual_t& slot_;
  road_job_t& j_;
  int32_t piece_, s0_, g_;
  segment_writer_t& w_;
};

bool road_piece_t::lay_out() {
  seg_server_t& server = *j_.server;
  for (int32_t p = 0; p < j_.parts; ++p) {
    const seg_mesh_part_t& m = j_.tpl->render[p];
    segment_subpart_t& s = sub(p);
    if (!slot_.make_packets(piece_, p, false)) return false;
    // Part 0 takes the road's shader, part 1 the centre's terrain shader and part 2 the transition
    // between the two.
    if (p == 0)
      s.shader = server.road_shaders[j_.road_shader];
    else if (p == 1)
      s.shader = server.terrain_shaders[family_shader(j_, j_.centre_shader)];
    else
      s.shader = server.terrain_shaders[family_shader(
          j_, server.road_terrain_shader(j_.road_shader, j_.centre_shader))];
    // Room for exactly what model_parts writes: the full first row and the unique vertices of each
    // later one.
    if (!w_.carve(s, m.vertex_count + int64_t{m.unique_count} * (g_ - 1),
                  int64_t{m.index_count} * g_))
      return false;
  }
  for (const railing_use_t& r : j_.rail) {
    if (!r.def) continue;
    segment_subpart_t& s = sub(r.subpart);
    if (!slot_.make_packets(piece_, r.subpart, !r.lit)) return false;
    s.shader = r.shader;
    int64_t v = 0, i = 0;
    railing_counts(r, railing_in_piece(j_, r, s0_, g_), v, i);
    if (!w_.carve(s, v, i)) return false;
  }
  const int32_t railings = (j_.rail[0].def ? 1 : 0) + (j_.rail[1].def ? 1 : 0);
  // Covers the spare sub-part, if there is one, and the terrain ones, which need packets even when
  // this piece puts no vertices in them.
  for (int32_t k = j_.parts + railings; k < slot_.subpart_count; ++k)
    if (!slot_.make_packets(piece_, k, false)) return false;
  // Must come before the loop below, which takes its sizes from this table. Four vertices make a
  // quad of six indices, so a count of 12 reserves room for 3 quads and 18 indices.
  count_terrain_vertices(slot_, j_, s0_, g_);
  for (int32_t sh = -1; sh < j_.family; ++sh) {
    const int32_t k = slot_.terrain_subparts[sh];
    if (k == -1) continue;
    segment_subpart_t& s = sub(k);
    s.shader = server.terrain_shaders[sh];
    const int32_t c = slot_.terrain_vertex_counts[sh];
    if (c > 0 && !w_.carve(s, c, 6 * (c / 4))) return false;
  }
  return !w_.failed();
}

void road_piece_t::model_parts(int32_t h, const road_frame_t& a, const road_frame_t& b) {
  for (int32_t p = 0; p < j_.parts; ++p) {
    const seg_mesh_part_t& m = j_.tpl->render[p];
    segment_subpart_t& s = sub(p);
    for (int32_t v = 0; v < m.vertex_count; ++v) {
      if (h >= 1 && is_seam(m, v)) continue;
      const vec_t& q = m.positions[v];
      // The profile point is placed at both ends of the section and the vertex lies on the
      // straight line between them, so a curve is drawn as chords of one section each.
      const vec_t q0 = road_place(a, a, q.x, q.y, 0.0f);
      const vec_t q1 = road_place(b, b, q.x, q.y, 0.0f);
      const vec_t pos = vec_lerp(q0, q1, m.fractions[v]);
      // The normal is derived from the side vector and the direction of travel, which is why model
      // parts are accepted without normals of their own.
      const vec_t normal = road_unit(vec_cross(a.side, q1 - q0)) * segment_shade(pos);
      // Adding h moves the texture on by one whole repeat per section, so a seam vertex reused
      // from the previous row has the coordinate this row expects, provided the template's v grows
      // by 1 along its length.
      w_.vertex(s, pos, normal, m.uvs[2 * v], m.uvs[2 * v + 1] + static_cast<float>(h));
      segment_grow_bounds(bounds(), pos);
    }
    for (int32_t i = 0; i < m.index_count; ++i) w_.index(s, remap(m, m.indices[i], h));
  }
}

void road_piece_t::railing_model(int side, const seg_mesh_part_t& m, int32_t row, bool main,
                                 const road_frame_t& a, const road_frame_t& b, const mat_sq_t& turn,
                                 int64_t offset) {
  const railing_use_t& r = j_.rail[side];
  segment_subpart_t& s = sub(r.subpart);
  const bool right = side == side_right;
  // Railing textures advance by the model's own repeat length for each main section, counted from
  // the first main row of the piece; caps start from their template values.
  const float repeat = main ? r.def->repeat_length * static_cast<float>(row) : 0.0f;
  for (int32_t v = 0; v < m.vertex_count; ++v) {
    if (main && row >= 1 && is_seam(m, v)) continue;
    const vec_t& q = m.positions[v];
    // The model's x is measured outward from the border on both sides. With xmin = -450, xmax =
    // 450 and x = 20, the right railing stands at -470 and the left at 470.
    const float e = right ? j_.xmin - q.x : j_.xmax + q.x;
    const vec_t pos = road_place(a, b, e, q.y, m.fractions[v]);
    vec_t normal{};
    if (r.lit) mult_normal_matrix_fast(turn, &m.normals[v], &normal, 1);
    w_.vertex(s, pos, normal, m.uvs[2 * v], m.uvs[2 * v + 1] + repeat);
    segment_grow_bounds(bounds(), pos);
  }
  for (int32_t i = 0; i + 2 < m.index_count; i += 3) {
    int64_t t[3];
    // Caps are not repeated, so their indices only shift by offset, while the main model goes
    // through remap for its row first.
    for (int c = 0; c < 3; ++c)
      t[c] = offset + (main ? remap(m, m.indices[i + c], row) : m.indices[i + c]);
    // The right railing is mirrored: its triangles turn the other way round.
    if (right) std::swap(t[1], t[2]);
    for (const int64_t value : t) w_.index(s, value);
  }
}

void road_piece_t::railing(int side, int32_t h, int32_t r, const road_frame_t& a,
                           const road_frame_t& b) {
  const railing_use_t& rail = j_.rail[side];
  if (!rail.def) return;
  mat_sq_t turn = mat_sq_t::identity();
  if (rail.lit) {
    // Only a lit railing needs the matrix. On the right it includes a mirror along the side
    // vector, so that the normals follow the mirrored positions.
    turn = matrix_set_rotate(cartes_2_ypr(-a.tangent));
    if (side == side_right) turn = mult_matrix_matrix_lo(turn, matrix_set_mirror(a.side));
  }
  const int32_t last = j_.sections - 1;
  const bool starts_here = piece_ == 0 && rail.start_cap;
  // The start cap is tested first, so an edge of a single section takes it and not the end cap, as
  // railing_in_piece counted.
  if (r == 0 && rail.start_cap) {
    railing_model(side, rail.start(), 0, false, a, b, turn, sub(rail.subpart).vertex_count);
  } else if (r == last && rail.end_cap) {
    // The sub-part's vertex count is read before the cap writes anything, so it is the index of
    // the cap's first vertex, just behind the main rows.
    railing_model(side, rail.end(), 0, false, a, b, turn, sub(rail.subpart).vertex_count);
  } else {
    // After a start cap, section 1 is the first main one: it has to act as row 0 to write its full
    // vertex set, and its indices start behind the cap's vertices.
    const int32_t row = starts_here ? h - 1 : h;
    railing_model(side, rail.main(), row, true, a, b, turn,
                  starts_here ? rail.start().vertex_count : 0);
  }
}

void road_piece_t::strips(int side, int32_t r) {
  const int32_t q = j_.quads[side];
  if (q < 1) return;
  const grid_t g = grid_of(slot_, j_, side);
  const bool right = side == side_right;
  for (int32_t k = 0; k < q; ++k) {
    const int32_t shader = quad_shader(j_, side, r, strip_column(j_, k));
    const int32_t index = slot_.terrain_subparts[shader];
    // No quad should get here, as assign_terrain_subparts registers the shaders in advance;
    // failing the writer abandons the edge instead of writing into a sub-part at -1.
    if (index < 0) {
      w_.fail("terrain shader without a sub-part", shader);
      return;
    }
    segment_subpart_t& s = sub(index);
    // Taken before the four corners are added. Quads share no vertices, even within one shader,
    // because texture coordinates differ at common corners on roads.
    const int64_t base = s.vertex_count;
    const vec_t* corners[4] = {&g.at(r, k), &g.at(r, k + 1), &g.at(r + 1, k), &g.at(r + 1, k + 1)};
    const vec_t* normals[4] = {&g.normal(r, k), &g.normal(r, k + 1), &g.normal(r + 1, k),
                               &g.normal(r + 1, k + 1)};
    float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    if (j_.terrain_only) {
      // Terrain-only ground runs its texture on across quads, one repeat to four of them: strip 5
      // spans u from 1.25 to 1.5. Roads instead show the whole texture on each quad.
      const float u0 = static_cast<float>(k) / 4.0f, u1 = static_cast<float>(k + 1) / 4.0f;
      const float v0 = static_cast<float>(r) / 4.0f, v1 = static_cast<float>(r + 1) / 4.0f;
      const float continuous[4][2] = {{u0, v1}, {u1, v1}, {u0, v0}, {u1, v0}};
      std::copy(&continuous[0][0], &continuous[0][0] + 8, &uv[0][0]);
    }
    for (int c = 0; c < 4; ++c) {
      w_.vertex(s, *corners[c], *normals[c], uv[c][0], uv[c][1]);
      segment_grow_bounds(bounds(), *corners[c]);
    }
    // The left grid runs outward in the opposite direction, so its triangles need the reverse
    // order to face the same way as the right ones. Both split along the diagonal 1-2, the one the
    // normals were built on.
    static constexpr int right_order[6] = {0, 2, 1, 1, 2, 3};
    static constexpr int left_order[6] = {0, 1, 2, 2, 1, 3};
    for (const int o : right ? right_order : left_order) w_.index(s, base + o);
    // This enlarges the bounds and draws nothing; a side with fewer than four strips never reaches
    // it.
    if (k == 3) {
      segment_grow_bounds(bounds(), *corners[2] + vec_t{0.0f, strip_raise, 0.0f});
      segment_grow_bounds(bounds(), *corners[3] + vec_t{0.0f, strip_raise, 0.0f});
    }
  }
}

// Step V: vegetation on one side in section r.
void road_piece_t::vegetation(int side, int32_t r, float t1) {
  vegetation_use_t& v = j_.veg[side];
  // The last section, known by its exact end parameter of 1, gets no vegetation, so an edge of one
  // section has none.
  if (!v.look || v.strips < 1 || t1 == 1.0f) return;
  const grid_t g = grid_of(slot_, j_, side);
  randomizer_t& rnd = slot_.random;
  const float length = j_.section_length;
  while (v.distance < length) {
    const float s = v.distance / length;
    // The random draws come in a fixed order: model, strip, position across, next step. Reordering
    // them, or skipping one, would change the placements that follow from the same random state.
    const int32_t model = v.look->models[std::clamp(nearest_int(3.0f * rnd.rand()), 0, 3)];
    const int32_t k =
        v.look->first +
        std::clamp(nearest_int(rnd.rand() * static_cast<float>(v.strips - 1)), 0, v.strips - 1);
    // The two points lie on the strip's inner and outer edges at the same fraction of the section,
    // and the plant goes somewhere on the line between them, so it sits on the terrain quad.
    const vec_t a = vec_lerp(g.at(r, k), g.at(r + 1, k), s);
    const vec_t b = vec_lerp(g.at(r, k + 1), g.at(r + 1, k + 1), s);
    const vec_t position = a + (b - a) * rnd.rand();
    if (slot_.prop_count >= segment_prop_handles) break;
    j_.veg_counter += 1;
    // A model of -1 leaves a gap: nothing is placed, but the counter and the distance still move
    // on.
    if (model != -1)
      slot_.place_vegetation(*j_.server, model, position, g.normal(r, k), j_.veg_counter % 64);
    // The step varies by a quarter either way for random values from 0 to 1: a spacing of 1000
    // gives steps of 750 to 1250.
    v.distance += v.spacing + (1.0f - 2.0f * rnd.rand()) * v.jitter;
  }
  // Keeps the overshoot for the next section: a distance of 2300 in a section of 2000 starts the
  // next one at 300. If the spacing exceeds the section length, whole sections pass with nothing
  // placed.
  v.distance -= length;
}

void road_piece_t::section(int32_t h, float t0, float t1) {
  const int32_t r = s0_ + h;
  const road_frame_t a = road_frame_at(j_.curve, t0), b = road_frame_at(j_.curve, t1);
  if (j_.tpl) {
    model_parts(h, a, b);
    // The road's border vertices are column 0 of the grids: x_min on the right, x_max on the left.
    const seg_mesh_part_t& m = j_.tpl->render[0];
    const int32_t* c = j_.tpl->corners;
    // Overwrites the provisional column 0 in both rows before strips reads them, so the terrain
    // starts on the road's own border points. The normals computed from the earlier positions
    // stay.
    const grid_t gr = grid_of(slot_, j_, side_right), gl = grid_of(slot_, j_, side_left);
    auto border = [&](int32_t v) {
      return road_place(a, b, m.positions[v].x, m.positions[v].y, m.fractions[v]);
    };
    gr.at(r, 0) = border(c[1]);
    gr.at(r + 1, 0) = border(c[0]);
    gl.at(r, 0) = border(c[3]);
    gl.at(r + 1, 0) = border(c[2]);
    railing(side_left, h, r, a, b);
  }
  // Right comes before left in each section, which also fixes the order in which the two sides
  // draw random numbers and use up prop handles.
  strips(side_right, r);
  vegetation(side_right, r, t1);
  if (j_.tpl) {
    railing(side_right, h, r, a, b);
    strips(side_left, r);
    vegetation(side_left, r, t1);
  }
}

bool road_piece_t::finish() {
  for (int32_t k = 0; k < slot_.subpart_count; ++k)
    if (!w_.complete(sub(k))) return false;
  return true;
}

// Allocates the arrays and writes every piece; false (logged) when a piece cannot be written.
bool write_pieces(segment_visual_t& slot, road_job_t& j, int32_t subparts, int64_t bytes) {
  // set_piece_count takes a 32-bit size, so a larger estimate is refused before the cast could
  // wrap.
  if (bytes > INT32_MAX) {
    logger.error("Road edge %d needs %lld bytes of mesh; not drawn", j.index,
                 static_cast<long long>(bytes));
    return false;
  }
  const int32_t g = slot.set_piece_count(static_cast<int32_t>(bytes), j.sections);
  const int32_t pieces = slot.piece_count;
  if (!slot.allocate_arrays(pieces, subparts)) return false;
  // Runs on across pieces and is not reset, so the first row of a piece has the same parameter as
  // the last row of the piece before it.
  float t = 0.0f;
  for (int32_t p = 0; p < pieces; ++p) {
    const int32_t s0 = p * g;
    // The last piece takes the remainder: 10 sections at 4 a piece give 4, 4 and 2.
    const int32_t here = std::min(g, j.sections - s0);
    if (here < 1) break;
    void* block = slot.take_vertex_block(*j.ctrl, p);
    if (!block) {
      logger.error("Road edge %d: no mesh block for piece %d", j.index, p);
      return false;
    }
    segment_writer_t w(j.index, block, j.ctrl->mesh_pool().block_size());
    road_piece_t piece(slot, j, p, s0, here, w);
    if (!piece.lay_out()) return false;
    for (int32_t h = 0; h < here && !w.failed(); ++h) {
      const float t1 = next_t(j, s0 + h, t);
      piece.section(h, t, t1);
      t = t1;
    }
    if (w.failed() || !piece.finish()) return false;
  }
  return true;
}

// Sections of an edge of `length` in steps of `step`; false (logged) for a count out of range.
bool cut_sections(road_job_t& j, float step) {
  // A length of 2050 in steps of 400 is 5.125 and gives 6 sections, so the final count covers the
  // whole edge. A length of 0 gives 0 sections and is not an error; the negated test below also
  // stops NaN.
  const double n = std::ceil(static_cast<double>(j.edge->length) / step);
  if (!(n >= 0.0) || n > max_sections) {
    logger.error("Road edge %d of length %g cannot be cut into sections of %g", j.index,
                 static_cast<double>(j.edge->length), static_cast<double>(step));
    return false;
  }
  j.sections = static_cast<int32_t>(n);
  j.dt = j.sections > 0 ? 1.0f / static_cast<float>(j.sections) : 0.0f;
  // This is the nominal step and not the length after rounding up: six sections over 2050 are
  // about 342 long, yet vegetation still measures its distance against 400.
  j.section_length = step;
  return true;
}

}  // namespace

// Checks and reads everything into the job first, then hands out sub-parts, cuts the sections,
// builds the terrain grids for the whole edge and finally writes the pieces from them. Signs are
// placed before the mesh, so a later false leaves them held by the slot.
bool segment_visual_t::build_road(base_ctrl_e& controller, map_edge_t& edge) {
  road_job_t j;
  if (!read_common(*this, controller, edge, j)) return false;
  if (edge.model == -1) return false;
  seg_server_t& server = *j.server;
  if (edge.model < 0 || edge.model >= server.road_count || !server.roads[edge.model].mesh) {
    logger.error("Road edge %d names road template %d of %d, which has no mesh", j.index,
                 edge.model, server.road_count);
    return false;
  }
  j.tpl = &server.roads[edge.model];
  j.parts = j.tpl->render_part_count;
  // The length must be above 0 because cut_sections divides by it, and lay_out has shaders for at
  // most three parts.
  bool usable = j.parts >= 1 && j.parts <= 3 && j.tpl->length > 0.0f;
  for (int32_t p = 0; usable && p < j.parts; ++p)
    usable = part_readable(j.tpl->render[p], true, false);
  // The corners index the vertices of part 0, where section picks up the terrain's border points.
  for (const int32_t c : j.tpl->corners)
    usable = usable && c >= 0 && c < j.tpl->render[0].vertex_count;
  if (!usable) {
    logger.error("Road template %d (%s) has no usable render parts; edge %d is not drawn",
                 edge.model, j.tpl->path, j.index);
    return false;
  }
  j.centre_shader = edge.fields[map_field_centre];
  j.quads[side_left] = checked_quads(j, map_field_left_quads);
  j.base[side_left] = checked_base(j, map_field_left_base_shader);
  j.xmin = j.tpl->left_x, j.ymin = j.tpl->left_y, j.xmax = j.tpl->right_x, j.ymax = j.tpl->right_y;
  origin = (j.start->position + j.end->position) * 0.5f;

  read_railing(j, side_right, map_field_right_railing_model, map_field_right_railing_shader);
  read_railing(j, side_left, map_field_left_railing_model, map_field_left_railing_shader);
  read_vegetation(j, side_right, map_field_right_vegetation);
  read_vegetation(j, side_left, map_field_left_vegetation);
  // Right before left, as rail is indexed by side; a side without a railing takes no number.
  int32_t next = j.parts;
  for (railing_use_t& r : j.rail)
    if (r.def) r.subpart = next++;
  const int32_t railings = next - j.parts;
  // With two parts one index stays spare: parts 0 and 1, railings 2 and 3, spare 4, terrain from
  // 5. Three parts leave no spare, and a single part has its terrain directly behind the railings.
  const int32_t before = (j.parts > 1 ? 3 : 1) + railings;
  j.first_terrain = before;
  const int32_t subparts = before + assign_terrain_subparts(*this, j);

  if (!cut_sections(j, j.tpl->length)) return false;
  section_count = j.sections;
  // An edge too short for a section counts as built, with no pieces, so the caller does not see it
  // as a failure.
  if (j.sections == 0) return allocate_arrays(0, subparts);

  j.curve = road_edge_curve(*j.start, *j.end, edge.length);
  j.outer[side_right] = road_outer_curve(
      j.curve,
      road_outer_offset(true, road_side_border(true, j.xmin, j.xmax), j.quads[side_right]));
  j.outer[side_left] = road_outer_curve(
      j.curve,
      road_outer_offset(false, road_side_border(false, j.xmin, j.xmax), j.quads[side_left]));
  if (edge.first_sign != -1)
    place_edge_signs(controller, edge, j.start->road_name, j.curve.start, j.curve.start_tangent,
                     j.curve.end, j.curve.end_tangent);
  if (!reserve_grids(*this, j)) return false;
  build_terrain_grids(*this, j);
  return write_pieces(*this, j, subparts, road_estimate(j));
}

// Follows build_road with the template, railings, left side and signs left out. With tpl null,
// section writes just the right strips and their vegetation.
bool segment_visual_t::build_terrain_only(base_ctrl_e& controller, map_edge_t& edge) {
  road_job_t j;
  j.terrain_only = true;
  if (!read_common(*this, controller, edge, j)) return false;
  origin = (j.start->position + j.end->position) * 0.5f;
  read_vegetation(j, side_right, map_field_right_vegetation);
  const int32_t subparts = assign_terrain_subparts(*this, j);
  if (!cut_sections(j, terrain_only_section)) return false;
  section_count = j.sections;
  if (j.sections == 0) return allocate_arrays(0, subparts);
  j.curve = road_edge_curve(*j.start, *j.end, edge.length);
  j.outer[side_right] = road_outer_curve(j.curve, road_outer_offset(true, 0.0f, j.quads[0]));
  if (!reserve_grids(*this, j)) return false;
  build_terrain_grids(*this, j);
  // A quad takes 4 vertices of 32 bytes and 6 indices of 2, which is 140 bytes, the same rates as
  // in road_estimate.
  return write_pieces(*this, j, subparts, 140 * int64_t{j.sections} * j.quads[side_right]);
}

void segment_visual_t::place_edge_signs(base_ctrl_e& controller, map_edge_t& edge,
                                        int32_t road_name, const vec_t& start,
                                        const vec_t& start_tangent, const vec_t& end,
                                        const vec_t& end_tangent) {
  road_map_t& map = controller.map;
  const int32_t index = static_cast<int32_t>(&edge - map.edges.data);
  const bool city = edge.kind == map_edge_city_road;
  // An edge's records lie next to each other, so the walk ends at the first one that names another
  // edge.
  for (int32_t s = edge.first_sign; s >= 0 && s < map.signs.count && map.signs[s].edge == index;
       ++s) {
    if (sign_count >= segment_sign_handles) {
      logger.warning("Edge %d has more than %d signs; the rest are not placed", index,
                     segment_sign_handles);
      return;
    }
    const map_sign_t& record = map.signs[s];
    // A position that is not finite puts the sign at the start of the edge instead of spreading
    // NaN into its transform.
    const float at = std::isfinite(record.position) ? record.position : 0.0f;
    vec_t point, tangent;
    // City roads are treated as straight: the point moves linearly and the start tangent serves
    // for the whole length.
    if (city) {
      point = vec_lerp(start, end, at);
      tangent = start_tangent;
    } else {
      smooth_curve(start, start_tangent, end, end_tangent, at, point, tangent);
    }
    // Turning the tangent round does two things at once: the board faces the other way, and the
    // side vector derived from it moves the offset to the other side.
    if (record.boards & map_sign_left_side) tangent = -tangent;
    // The offset is in centimetres along the unit side vector, whatever the tangent's length.
    point += road_unit(vec_cross(tangent, world_up)) * static_cast<float>(record.offset);
    quat_t rotation;
    rotation.set_cartes(tangent);
    seg_sign_instance_t* sign = controller.place_sign(point, rotation, index, s, road_name);
    // place_sign may answer null, which skips just this record. If the slot has no handle left,
    // the controller lets go of the sign before the server removes it.
    if (sign && !hold_sign(sign)) {
      controller.sign_released(*sign);
      controller.server->remove_sign_instance(sign);
    }
  }
}
