// Road geometry upkeep: curve lengths, node directions, slabs and meshes of the edges around an
// edited node, road-piece offsets along road chains, and moving and raising nodes with their
// junction groups.
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "editor/edit_ctrl.h"
#include "editor/misc_items.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "road/render/slot_services.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

// The top bit of a flags word serves as a temporary work mark on nodes, edges and their aux
// counterparts. Edge flags also carry the orientation and node marks are shared by rebuilding and
// group moves, so each pass clears the marks it consumes before it ends.
constexpr uint32_t dirty_mark = 1u << 31;
constexpr int curve_steps = 300;
// Marking starts at depth 0 and still handles nodes at depth 3, so edges up to four links from the
// edited node are rebuilt.
constexpr int dirty_depth = 3;

uint32_t& edge_flags(map_edge_t& e) {
  return reinterpret_cast<uint32_t&>(e.fields[map_field_flags]);
}
uint32_t& aux_node_flags(map_aux_node_t& n) { return reinterpret_cast<uint32_t&>(n.reserved); }
uint32_t& aux_edge_flags(map_aux_edge_t& e) { return reinterpret_cast<uint32_t&>(e.reserved); }

bool is_plain(int32_t kind) { return kind == map_edge_city_road || kind == map_edge_road; }

// The first node's position and direction and the second node's position of an edge or aux edge;
// false when either node lies outside the array.
template <class Nodes, class Edge>
bool curve_ends(const Nodes& nodes, const Edge& e, vec_t& p0, vec_t& d0, vec_t& p1) {
  for (int k = 0; k < 2; ++k)
    if (e.node[k] < 0 || e.node[k] >= nodes.count) return false;
  p0 = nodes[e.node[0]].position;
  d0 = nodes[e.node[0]].direction;
  p1 = nodes[e.node[1]].position;
  return true;
}

}  // namespace

// ---- lengths and rebuilds -----------------------------------------------------------------------

void edit_ctrl_e::measure_curve(int32_t edge, bool aux) {
  if (aux ? !valid_aux_edge(edge) : !valid_edge(edge)) return;
  vec_t p0, d0, p1;
  const bool ends = aux ? curve_ends(map.aux_nodes, map.aux_edges[edge], p0, d0, p1)
                        : curve_ends(map.nodes, map.edges[edge], p0, d0, p1);
  if (!ends) {
    logger.warning("%s %d has no end nodes to measure", aux ? "aux edge" : "edge", edge);
    return;
  }
  // The stored lengths begin at 1, and the start direction serves as both (unscaled) tangents.
  float length = 1.0f;
  vec_t prev = p0;
  float t = 0.0f;
  for (int k = 1; k <= curve_steps; ++k) {
    t += 1.0f / static_cast<float>(curve_steps);
    vec_t q, tangent;
    smooth_curve(p0, d0, p1, d0, t, q, tangent);
    length += vec_dist(q, prev);
    prev = q;
  }
  if (aux)
    map.aux_edges[edge].length = length;
  else
    map.edges[edge].length = length;
}

// Length and city block outlines are brought up to date before the mesh is built. Road edges are
// measured along their curve, all other kinds straight from first to second node. An edge without
// a visual slot is built into the shared preview segment, one with a slot is rebuilt in place.
void edit_ctrl_e::rebuild_edge(int32_t edge) {
  if (!valid_edge(edge)) return;
  {
    map_edge_t& e = map.edges[edge];
    if (e.kind == map_edge_road) {
      measure_curve(edge, false);
    } else if (valid_node(e.node[0]) && valid_node(e.node[1])) {
      e.length = vec_dist(map.nodes[e.node[0]].position, map.nodes[e.node[1]].position);
    }
    if (e.kind == map_edge_city_road) {
      if (e.fields[map_field_left_block] != -1) build_city_block_outline(e, 0);
      if (e.fields[map_field_right_block] != -1) build_city_block_outline(e, 1);
    }
  }
  map_edge_t& e = map.edges[edge];
  if (e.visual_slot < 0) {
    const int32_t left = e.fields[map_field_left_lamps];
    const int32_t right = e.fields[map_field_right_lamps];
    // The preview is built with both lamp fields at -1, and the saved values return straight
    // after, so the map itself does not lose its lamps.
    e.fields[map_field_left_lamps] = e.fields[map_field_right_lamps] = -1;
    if (server && server->loaded()) preview_segment.build(*this, e, true);
    e.fields[map_field_left_lamps] = left;
    e.fields[map_field_right_lamps] = right;
    // Starting from empty bounds lets them shrink as well as grow.
    e.bounds = map_bounds_t{};
    grow_over_slot(e.bounds, preview_segment);
  } else {
    rebuild_slot(e.visual_slot, edge);
  }
}

void edit_ctrl_e::rebuild_aux_edge(int32_t aux_edge) {
  if (!valid_aux_edge(aux_edge)) return;
  measure_curve(aux_edge, true);
  map_aux_edge_t& e = map.aux_edges[aux_edge];
  // The preview segment stands in when the edge has no slot of its own or the slot cannot be
  // found.
  aux_segment_visual_t* slot = &preview_aux_segment;
  if (e.aux_slot >= 0 && slot_services_)
    if (aux_segment_visual_t* own = slot_services_->aux().slot(e.aux_slot)) slot = own;
  if (server && server->loaded()) slot->build(*this, aux_edge);
  e.bounds = map_bounds_t{};
  slot->update_bounds(e.bounds);
}

// ---- dirty marks --------------------------------------------------------------------------------

void edit_ctrl_e::touch_node(int32_t node) {
  if (!valid_node(node)) return;
  const map_node_t& n = map.nodes[node];
  // Beside a junction the marking may cross edges of any kind; between plain roads it stops at the
  // first edge that is not plain.
  const bool plain_only = n.back_kind <= map_edge_road && n.forward_kind <= map_edge_road;
  mark_dirty_around(node, 0, plain_only);
  update_dirty();
}

// The depth limit alone ends this recursion. There is no test for edges already marked, so a loop
// of roads is walked repeatedly up to that depth, and raising dirty_depth multiplies the work.
void edit_ctrl_e::mark_dirty_around(int32_t node, int depth, bool plain_only) {
  if (depth > dirty_depth || !valid_node(node)) return;
  const int32_t links[2] = {map.nodes[node].back_edge, map.nodes[node].forward_edge};
  for (int32_t link : links) {
    if (!valid_edge(link)) continue;
    if (plain_only && !is_plain(map.edges[link].kind)) continue;
    for (int slot = 0; slot < 4; ++slot) {
      const int32_t other = map.edges[link].node[slot];
      if (other != -1 && other != node) mark_dirty_around(other, depth + 1, plain_only);
    }
    edge_flags(map.edges[link]) |= dirty_mark;
  }
}

// Three passes whose order matters: marked plain edges mark their end nodes, those nodes get new
// directions, then the marked edges are rebuilt. Curves are measured from node directions, so
// rebuilding before all directions are final would use stale ones.
void edit_ctrl_e::update_dirty() {
  for (map_edge_t& e : map.edges) {
    if (!(edge_flags(e) & dirty_mark) || !is_plain(e.kind)) continue;
    for (int slot = 0; slot < 2; ++slot)
      if (valid_node(e.node[slot])) map.nodes[e.node[slot]].flags |= dirty_mark;
  }
  // The unit direction from an edge's first node to its second (unnormalised when zero).
  auto heading = [this](int32_t edge) -> vec_t {
    if (!valid_edge(edge)) return {0, 0, 0};
    const map_edge_t& e = map.edges[edge];
    if (!valid_node(e.node[0]) || !valid_node(e.node[1])) return {0, 0, 0};
    return vec_normalise(map.nodes[e.node[1]].position - map.nodes[e.node[0]].position);
  };
  for (map_node_t& n : map.nodes) {
    if (!(n.flags & dirty_mark)) continue;
    n.flags &= ~dirty_mark;
    // A node touching a junction keeps its direction; averaging is for nodes with plain roads on
    // both sides.
    if (n.back_kind > map_edge_road || n.forward_kind > map_edge_road) continue;
    // The direction halves the angle between the two roads: headings (1, 0, 0) and (0, 0, 1) give
    // about (0.71, 0, 0.71). A missing edge adds zero, so a road's end takes the heading of its
    // single edge.
    n.direction = vec_normalise(heading(n.forward_edge) + heading(n.back_edge));
  }
  for (int32_t i = 0; i < map.edges.count; ++i) {
    if (!(edge_flags(map.edges[i]) & dirty_mark)) continue;
    edge_flags(map.edges[i]) &= ~dirty_mark;
    rebuild_edge(i);
  }
}

void edit_ctrl_e::touch_aux_node(int32_t aux_node) {
  if (!valid_aux_node(aux_node)) return;
  mark_dirty_around_aux(aux_node, 0);
  update_dirty_aux();
}

void edit_ctrl_e::mark_dirty_around_aux(int32_t aux_node, int depth) {
  if (depth > dirty_depth || !valid_aux_node(aux_node)) return;
  const int32_t links[2] = {map.aux_nodes[aux_node].edge[0], map.aux_nodes[aux_node].edge[1]};
  for (int32_t link : links) {
    if (!valid_aux_edge(link)) continue;
    for (int32_t other : map.aux_edges[link].node)
      if (other != -1 && other != aux_node) mark_dirty_around_aux(other, depth + 1);
    aux_edge_flags(map.aux_edges[link]) |= dirty_mark;
  }
}

// The same three passes as update_dirty, without the tests on edge kind; each marked aux node gets
// a new direction.
void edit_ctrl_e::update_dirty_aux() {
  for (map_aux_edge_t& e : map.aux_edges) {
    if (!(aux_edge_flags(e) & dirty_mark)) continue;
    for (int32_t n : e.node)
      if (valid_aux_node(n)) aux_node_flags(map.aux_nodes[n]) |= dirty_mark;
  }
  auto heading = [this](int32_t edge) -> vec_t {
    if (!valid_aux_edge(edge)) return {0, 0, 0};
    const map_aux_edge_t& e = map.aux_edges[edge];
    if (!valid_aux_node(e.node[0]) || !valid_aux_node(e.node[1])) return {0, 0, 0};
    return vec_normalise(map.aux_nodes[e.node[1]].position - map.aux_nodes[e.node[0]].position);
  };
  for (map_aux_node_t& n : map.aux_nodes) {
    if (!(aux_node_flags(n) & dirty_mark)) continue;
    aux_node_flags(n) &= ~dirty_mark;
    n.direction = vec_normalise(heading(n.edge[0]) + heading(n.edge[1]));
  }
  for (int32_t i = 0; i < map.aux_edges.count; ++i) {
    if (!(aux_edge_flags(map.aux_edges[i]) & dirty_mark)) continue;
    aux_edge_flags(map.aux_edges[i]) &= ~dirty_mark;
    rebuild_aux_edge(i);
  }
}

// ---- piece offsets --------------------------------------------------------------------------------

void edit_ctrl_e::update_piece_offsets(int32_t node) {
  if (!valid_node(node)) return;
  const map_node_t& n = map.nodes[node];
  bool junction = false;
  for (const auto& [kind, edge] :
       {std::pair{n.forward_kind, n.forward_edge}, std::pair{n.back_kind, n.back_edge}}) {
    if (kind < map_edge_fork || !valid_edge(edge)) continue;
    junction = true;
    for (int slot = 0; slot < 4; ++slot) {
      const int32_t member = map.edges[edge].node[slot];
      if (valid_node(member)) propagate_piece_offset(member);
    }
  }
  if (!junction) propagate_piece_offset(node);
}

// Walks forward along consecutive road edges and gives each the row at which the one behind it
// ends, counting whole pieces. With a row of 4, a length of 2500 and pieces of 1000, the next edge
// starts at 4 + 3 = 7. The walk ends where the road does, at the offset limit, or back at the
// start node.
void edit_ctrl_e::propagate_piece_offset(int32_t node) {
  if (!valid_node(node)) return;
  int32_t current = node;
  {
    const map_node_t& n = map.nodes[node];
    // With no road behind the node, its forward edge is the first of the chain and keeps its own
    // row as the base; the walk starts at that edge's far end.
    if (valid_edge(n.forward_edge) && (n.back_edge == -1 || n.back_kind != map_edge_road))
      current = map.edges[n.forward_edge].node[1];
  }
  // A walk longer than the map has edges is going round a loop that misses the start node.
  for (int32_t steps = 0; valid_node(current); ++steps) {
    const map_node_t& n = map.nodes[current];
    if (n.back_kind != map_edge_road || !valid_edge(n.back_edge)) return;
    if (steps >= map.edges.count) {
      logger.warning("piece offsets: the road chain through node %d does not end", node);
      return;
    }
    const map_edge_t& back = map.edges[n.back_edge];
    const seg_road_def_t* def = get_road_def(&back);
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones before the division.
    if (!def || !(def->length > 0.0f)) {
      logger.warning("piece offsets: road model %d of edge %d has no piece length", back.model,
                     n.back_edge);
      return;
    }
    const double pieces = std::ceil(static_cast<double>(back.length) / def->length);
    const double value = back.noise_row + pieces;
    // The limit is tested before the value is narrowed to 32 bits, and the negated form also stops
    // on NaN. Edges further along then keep their old rows.
    if (n.forward_kind != map_edge_road || !valid_edge(n.forward_edge) ||
        !(value <= edit_piece_offset_limit))
      return;
    map_edge_t& forward = map.edges[n.forward_edge];
    forward.noise_row = static_cast<int32_t>(value);
    current = forward.node[1];
    if (current == node) return;
  }
}

// ---- moving and raising ---------------------------------------------------------------------------

void edit_ctrl_e::move_node(int32_t node, const vec_t& target) {
  if (!valid_node(node)) return;
  vec_t shift = target - map.nodes[node].position;
  shift.y = 0.0f;
  mark_junction_group(node);
  shift_marked_nodes(shift);
}

// Collects the nodes that must move as one because junction edges join them rigidly; plain roads
// do not spread the group. The mark doubles as the visited test, so marks must be clear on entry,
// and shift_marked_nodes has to follow to clear them again.
void edit_ctrl_e::mark_junction_group(int32_t node) {
  // A work list: a long run of junctions joined to each other would overflow a recursion.
  std::vector<int32_t> work{node};
  while (!work.empty()) {
    const int32_t current = work.back();
    work.pop_back();
    if (!valid_node(current) || (map.nodes[current].flags & dirty_mark)) continue;
    map_node_t& n = map.nodes[current];
    n.flags |= dirty_mark;
    for (const auto& [kind, edge] :
         {std::pair{n.forward_kind, n.forward_edge}, std::pair{n.back_kind, n.back_edge}}) {
      if (kind < map_edge_fork || !valid_edge(edge)) continue;
      for (int32_t member : map.edges[edge].node)
        if (member != -1 && member != current) work.push_back(member);
    }
  }
}

void edit_ctrl_e::shift_marked_nodes(const vec_t& shift) {
  for (map_node_t& n : map.nodes) {
    if (!(n.flags & dirty_mark)) continue;
    n.position += shift;
    n.flags &= ~dirty_mark;
  }
}

// The whole junction group rises by `step`, so its members keep their height differences. Unlike
// move_node, this also refreshes piece offsets and geometry.
float edit_ctrl_e::raise_node(int32_t node, float step) {
  if (!valid_node(node)) return 0.0f;
  const float height = map.nodes[node].position.y + step;
  mark_junction_group(node);
  shift_marked_nodes({0.0f, step, 0.0f});
  update_piece_offsets(node);
  touch_node(node);
  // The fraction is cut off here, while the returned height keeps it.
  node_height = static_cast<int32_t>(height);
  return height;
}

// Aux nodes have no junction groups here, so one node moves and its surroundings are rebuilt.
float edit_ctrl_e::raise_aux_node(int32_t aux_node, float step) {
  if (!valid_aux_node(aux_node)) return 0.0f;
  map.aux_nodes[aux_node].position.y += step;
  const float height = map.aux_nodes[aux_node].position.y;
  touch_aux_node(aux_node);
  aux_node_height = static_cast<int32_t>(height);
  return height;
}

// One call raises or lowers the selection by 10 units. An index of -1 means nothing is selected,
// and kinds not listed are ignored.
void edit_ctrl_e::raise_selected(bool up) {
  const float step = up ? 10.0f : -10.0f;
  if (raise_index == -1) return;
  switch (raise_kind) {
    case 1:
      raise_node(raise_index, step);
      break;
    case 2:
      raise_aux_node(raise_index, step);
      break;
    case 4:
      raise_free_item(raise_index, step);
      break;
    case 5:
      ::raise_misc_item(*this, raise_index, raise_point, step);
      break;
    default:
      break;
  }
}
