// City road render meshes (edge kind 0): the two-part city-road template (surface and sidewalk)
// stretched straight from the start node to the end node, each end following its own node's
// direction; in a normal build also the buildings of the city blocks beside it, street lamps on
// both sides, lane arrows where it meets a cross, and its signs.
#include <algorithm>
#include <cmath>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/base_ctrl.h"
#include "road/collision/road_curve.h"
#include "road/render/segment_mesh.h"
#include "road/render/segment_visual.h"
#include "road/segserver/seg_server.h"

namespace {
// Builds the drawable form of one city road edge in a segment slot. Each template vertex is placed
// on a cross-section at the start node and on one at the end node, then blended between the two,
// so the mesh runs straight while its ends turn with their nodes. The edge, template and node
// records are checked before anything is created, and a preview stops once the geometry is
// complete. A full build goes on to take the neighbouring blocks, set lamps and paint arrows. One
// job record carries the edge, its nodes and its direction vectors to the helpers.
constexpr eng::log_t logger{"road render"};

constexpr float lamp_side = 1300.0f;  // lamps stand this far beside the centre line
constexpr float left_lamp_step = 4000.0f;
constexpr float right_lamp_first = 2000.0f;  // right lamps sit halfway between the left ones
constexpr float arrow_near = 50.0f, arrow_far = 600.0f;
constexpr float lane_width = 400.0f, arrow_inner = 100.0f, arrow_outer = 300.0f;
constexpr int arrow_lanes = 3;

// An empty part passes, provided it has no indices either. Testing each index here is what lets
// the build copy them later without another check.
bool city_part_readable(const seg_mesh_part_t& m) {
  if (m.vertex_count < 0 || m.index_count < 0 || m.index_count % 3 != 0) return false;
  if (m.vertex_count == 0) return m.index_count == 0;
  if (!m.positions || !m.normals || !m.uvs || !m.fractions || (m.index_count > 0 && !m.indices))
    return false;
  for (int32_t i = 0; i < m.index_count; ++i)
    if (m.indices[i] >= m.vertex_count) return false;
  return true;
}

struct city_job_t {
  base_ctrl_e* ctrl;
  seg_server_t* server;
  map_edge_t* edge;
  int32_t index;
  const map_node_t* start;
  const map_node_t* end;
  // j points from the end node back to the start, so start - j * d walks forward along the road. h
  // is j made level, and the two side vectors are level and square to their own node's direction.
  vec_t j, h, side_start, side_end;
};

// The cross beside `node` seen from this edge: the node's other link when it is a cross.
int32_t cross_at(const city_job_t& c, const map_node_t& node) {
  // If this edge is the node's forward link, the back link is the other one; otherwise the forward
  // link is taken. The kind is tested as well, since an edge number alone does not tell a cross
  // from a road.
  if (node.forward_edge == c.index)
    return node.back_edge != -1 && node.back_kind == map_edge_cross ? node.back_edge : -1;
  return node.forward_edge != -1 && node.forward_kind == map_edge_cross ? node.forward_edge : -1;
}

// Arrow code of one lane from its curves' outputs towards direction nodes a, b and c.
int32_t arrow_code(const seg_prefab_def_t& def, const int32_t* curves, int a, int b, int c) {
  // Codes: -1 no output, 0 towards a, 1 towards b, 3 towards c, 2 both b and c. A lane that first
  // leads to c and then to b goes from 3 to 2. Code 0 stays once set, and a does not replace a
  // code of 1 or more, so the order of the curves matters. A bad curve number ends the list and
  // keeps the code found so far.
  int32_t code = -1;
  for (int k = 0; curves && k < seg_prefab_lane_curves && curves[k] != -1; ++k) {
    if (curves[k] < 0 || curves[k] >= def.curve_count) break;
    const uint8_t* used = def.curves[curves[k]].output_used;
    if (used[a] && code <= 0) code = 0;
    if (used[b]) {
      if (code == 3)
        code = 2;
      else if (code == -1)
        code = 1;
    }
    if (used[c]) {
      if (code == -1)
        code = 3;
      else if (code == 1)
        code = 2;
    }
  }
  return code;
}

// The lane arrows of one end: entries 0-2 at the start node, 3-5 at the end node.
void paint_arrows(segment_visual_t& slot, const city_job_t& c, bool at_end) {
  const map_node_t& node = at_end ? *c.end : *c.start;
  const road_map_t& map = c.ctrl->map;
  const int32_t cross = cross_at(c, node);
  if (cross < 0 || cross >= map.edges.count) return;
  const map_edge_t& x = map.edges[cross];
  const int32_t node_index = at_end ? c.edge->node[1] : c.edge->node[0];
  int32_t i = -1;
  for (int32_t k = 0; k < 4 && i == -1; ++k)
    if (x.node[k] == node_index) i = k;
  if (i == -1) return;
  const seg_prefab_def_t* def = c.ctrl->get_edge_def(x, 0);
  if (!def || def->node_count < 1 || def->node_count > 4 || !def->curves) return;
  const int32_t n = def->node_count;
  const int32_t origin = x.fields[map_field_origin];
  // Adding n before the second remainder keeps k from going negative: origin -3, i = 1 and n = 4
  // give -2, then 2. With n at most 4, k always fits the direction tables.
  const int32_t k = ((origin + i) % n + n) % n;
  // Read the tables by column: k = 1 gives nodes 2, 0 and 3. No column contains its own k, so the
  // codes describe the three other directions.
  static constexpr int dir_a[4] = {3, 2, 0, 1}, dir_b[4] = {1, 0, 3, 2}, dir_c[4] = {2, 3, 1, 0};
  int32_t codes[arrow_lanes];
  for (int l = 0; l < arrow_lanes; ++l)
    codes[l] = arrow_code(*def, seg_server_t::get_lane_curves(*def, i, l, origin), dir_a[k],
                          dir_b[k], dir_c[k]);
  // Arrows are painted only where the lanes differ. This also covers three lanes without outputs.
  if (codes[0] == codes[1] && codes[1] == codes[2]) return;
  // Both cases lead from the node into this road. The across vector is negated at the start, so
  // the arrows there lie on the opposite side of the road from those at the end.
  const vec_t along = at_end ? c.j : -c.j;
  const vec_t across = at_end ? c.side_end : -c.side_start;
  for (int l = 0; l < arrow_lanes; ++l) {
    if (codes[l] == -1) continue;
    // The second lane (l = 1) spans 500 to 700 from the centre line, in the middle of its 400 to
    // 800 strip.
    const float inner = lane_width * static_cast<float>(l) + arrow_inner;
    const float outer = lane_width * static_cast<float>(l) + arrow_outer;
    auto at = [&](float d, float w) { return node.position + along * d + across * w; };
    // Two triangles that share the diagonal from far inner to near outer.
    const vec_t six[6] = {at(arrow_near, inner), at(arrow_near, outer), at(arrow_far, inner),
                          at(arrow_far, inner),  at(arrow_near, outer), at(arrow_far, outer)};
    const int entry = (at_end ? 3 : 0) + l;
    const int32_t handle =
        c.server->add_arrow(six, codes[l], c.index + entry * segment_arrow_owner_unit);
    if (handle != -1) slot.arrow_handles[entry] = handle;
  }
}

// Lamps of one side at distances from the start; false when the slot is full. The distances are
// counted in whole steps, so that a long edge (where adding a step to a float distance changes
// nothing) still ends; the slot's prop handles bound the steps of each run.
bool place_lamps(segment_visual_t& slot, const city_job_t& c, int32_t look, float first,
                 float side) {
  // The first run goes back from `first` towards the start, the second forward towards the end. On
  // an edge of length 10000 the left side begins at 5000 and gets lamps at 5000, 1000 and 9000;
  // the right side begins at 3000 and gets 3000 and 7000. Lamps exactly on either node are left
  // out.
  const double length = c.edge->length;
  quat_t rotation;
  rotation.set_cartes(side < 0.0f ? -c.h : c.h);
  auto lamp = [&](double d) {
    if (slot.prop_count >= segment_prop_handles) {
      logger.warning("City road %d: the slot holds %d props; no more lamps", c.index,
                     segment_prop_handles);
      return false;
    }
    const vec_t at =
        c.start->position - c.j * static_cast<float>(d) + c.side_start * (side * lamp_side);
    seg_lamp_instance_t* instance = c.server->add_lamp(at, rotation, look);
    // A lamp the slot cannot hold is removed at once, since the slot would have no handle to
    // remove it by later.
    if (instance && !slot.hold_prop(instance)) c.server->remove_lamp(instance);
    return true;
  };
  for (int32_t k = 0; k <= segment_prop_handles; ++k) {
    const double d = static_cast<double>(first) - k * static_cast<double>(left_lamp_step);
    if (!(d > 0.0)) break;
    if (!lamp(d)) return false;
  }
  for (int32_t k = 1; k <= segment_prop_handles; ++k) {
    const double d = static_cast<double>(first) + k * static_cast<double>(left_lamp_step);
    if (!(d < length)) break;
    if (!lamp(d)) return false;
  }
  return true;
}

}  // namespace

bool segment_visual_t::build_city_road(base_ctrl_e& controller, map_edge_t& edge, bool preview) {
  if (edge.model == -1) return false;
  road_map_t& map = controller.map;
  city_job_t c{};
  c.ctrl = &controller;
  c.edge = &edge;
  // The number comes from pointer subtraction, so `edge` must be an element of this map's edge
  // array and not a copy.
  c.index = static_cast<int32_t>(&edge - map.edges.data);
  c.server = controller.server && controller.server->loaded() ? controller.server : nullptr;
  seg_server_t* server = c.server;
  if (!server || edge.model < 0 || edge.model >= server->city_road_count ||
      !server->city_roads[edge.model].mesh) {
    logger.error("City road %d names template %d, which the segment server lacks", c.index,
                 edge.model);
    return false;
  }
  const seg_road_def_t& tpl = server->city_roads[edge.model];
  if (tpl.render_part_count != 2 || !city_part_readable(tpl.render[0]) ||
      !city_part_readable(tpl.render[1])) {
    logger.error("City road template %d (%s) has no usable parts; edge %d is not drawn", edge.model,
                 tpl.path, c.index);
    return false;
  }
  const int32_t a = edge.node[0], b = edge.node[1];
  if (a < 0 || b < 0 || a >= map.nodes.count || b >= map.nodes.count ||
      !std::isfinite(edge.length)) {
    logger.error("City road %d names nodes %d and %d of %d; not drawn", c.index, a, b,
                 map.nodes.count);
    return false;
  }
  c.start = &map.nodes[a];
  c.end = &map.nodes[b];
  const vec_t& p0 = c.start->position;
  const vec_t& p1 = c.end->position;
  origin = (p0 + p1) * 0.5f;
  c.j = road_unit(p0 - p1);
  c.h = road_unit(vec_t{c.j.x, 0.0f, c.j.z});
  c.side_start = road_unit(vec_cross(c.start->direction, world_up));
  c.side_end = road_unit(vec_cross(c.end->direction, world_up));

  // This stands before the preview test, so it runs for previews as well.
  if (edge.first_sign != -1)
    place_edge_signs(controller, edge, c.start->road_name, p0, c.start->direction, p1,
                     c.end->direction);

  if (!allocate_arrays(1, 2)) return false;
  void* block = take_vertex_block(controller, 0);
  if (!block) return false;
  segment_writer_t w(c.index, block, controller.mesh_pool().block_size());
  int32_t road_shader = edge.look, walk_shader = edge.fields[map_field_centre];
  // Looks out of range become -1, which is then used as an index, so both shader tables need an
  // entry there.
  if (road_shader < -1 || road_shader >= server->road_shader_count) road_shader = -1;
  if (walk_shader < -1 || walk_shader >= server->sidewalk_shader_count) walk_shader = -1;
  // Rounding to whole repeats avoids a cut texture at the end node: an edge of 7200 with a
  // template of 2000 gives 3.6, so 4 repeats. Short edges and templates without a length get one.
  const float repeats = static_cast<float>(
      tpl.length > 0.0f ? nearest_int(std::max(1.0f, edge.length / tpl.length)) : 1);
  // All normals turn with the straight line between the nodes, even at ends whose cross-section is
  // skewed.
  const mat_sq_t turn = matrix_set_rotate(cartes_2_ypr(c.j));
  for (int32_t part = 0; part < 2; ++part) {
    const seg_mesh_part_t& m = tpl.render[part];
    segment_subpart_t& s = *subpart(0, part);
    if (!make_packets(0, part, false)) return false;
    s.shader =
        part == 0 ? server->road_shaders[road_shader] : server->sidewalk_shaders[walk_shader];
    // Surface and sidewalk are carved from the same block, so this can fail for the second part
    // after the first has been written.
    if (!w.carve(s, m.vertex_count, m.index_count)) return false;
    for (int32_t v = 0; v < m.vertex_count; ++v) {
      const vec_t& q = m.positions[v];
      // The same template x is measured along each end's own side vector, which is what skews the
      // ends. Heights are the node's plus the template's.
      vec_t q0 = p0 - c.side_start * q.x, q1 = p1 - c.side_end * q.x;
      q0.y = p0.y + q.y;
      q1.y = p1.y + q.y;
      // Fraction 0 lies on the start section, 1 on the end section and 0.5 midway. Template z
      // plays no part.
      const vec_t pos = vec_lerp(q0, q1, m.fractions[v]);
      vec_t normal;
      mult_normal_matrix_fast(turn, &m.normals[v], &normal, 1);
      // The shade is multiplied into the normal, so stored normals need not have unit length.
      w.vertex(s, pos, normal * segment_shade(pos), m.uvs[2 * v], m.uvs[2 * v + 1] * repeats);
      segment_grow_bounds(pieces[0].bounds, pos);
    }
    for (int32_t i = 0; i < m.index_count; ++i) w.index(s, m.indices[i]);
    if (!w.complete(s)) return false;
  }
  if (preview) return true;

  for (const bool right : {true, false}) {
    const int32_t block_index = edge.fields[right ? map_field_right_block : map_field_left_block];
    if (block_index == -1) continue;
    take_city_block(controller, block_index);
    // The bounds are stretched sideways by the length of the edge, since the blocks lie beside the
    // road and outside its own vertices. An edge of 6000 adds a point 6000 beside the start node.
    segment_grow_bounds(pieces[0].bounds, p0 + c.side_start * (right ? edge.length : -edge.length));
  }

  const float half = edge.length * 0.5f;
  // A look outside the lamp table leaves its side dark (logged once, not once a lamp).
  auto lamp_look = [&](int field, const char* side) {
    const int32_t look = edge.fields[field];
    if (look == -1 || (look >= 0 && look < server->city_lamp_count)) return look;
    logger.error("City road %d: %s lamp look %d of %d; no lamps on that side", c.index, side, look,
                 server->city_lamp_count);
    return -1;
  };
  const int32_t left_look = lamp_look(map_field_left_lamps, "left");
  const int32_t right_look = lamp_look(map_field_right_lamps, "right");
  // Both sides draw on the same prop handles. Once the left side has filled them the right side is
  // not tried, which also avoids a second warning.
  bool room = true;
  if (left_look != -1) room = place_lamps(*this, c, left_look, half, -1.0f);
  if (right_look != -1 && room) place_lamps(*this, c, right_look, half - right_lamp_first, 1.0f);

  // Arrows have their own handles, so they are painted even when the lamps ran out of room.
  paint_arrows(*this, c, false);
  paint_arrows(*this, c, true);
  return true;
}
