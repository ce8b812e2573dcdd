// Graph editing of the road map: creating nodes, edges and aux edges under the refusal rules,
// linking edges into their nodes, placing junction nodes, the edge templates, the work after each
// property dialog; and splitting, welding and deleting with every stored index fixed up in the
// same call that moves records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};

// Set on the node that stands first in an edge's node list. link_edge sets it for plain edges,
// place_junction_nodes for a junction's anchor and create_aux_edge for aux edges. Splitting moves
// it along with the forward edge, and deleting the edge clears it. weld_nodes refuses a pair in
// which both nodes carry it.
constexpr uint32_t begins_edge = 1u << 0;
// Compared with a squared distance, so two nodes count as the same place when they lie within
// about 0.32 units, the root of 0.1.
constexpr float merge_distance_sq = 0.1f;
constexpr const char* cannot_begin = "Edge cannot begin at this node.";
constexpr const char* cannot_end = "Edge cannot end at this node.";

// Aux nodes keep their flag bits in the reserved field, which is read here as an unsigned word so
// that begins_edge works on them as it does on road nodes.
uint32_t& aux_flags(map_aux_node_t& n) { return reinterpret_cast<uint32_t&>(n.reserved); }
uint32_t& edge_flag_word(map_edge_t& e) {
  return reinterpret_cast<uint32_t&>(e.fields[map_field_flags]);
}
// Relies on the numeric order of the edge kinds: everything up to map_edge_road is a plain edge
// with two ends, and the junction kinds come after it. Other tests in this code compare with
// map_edge_road or map_edge_fork in the same way.
bool plain_kind(int32_t kind) { return kind <= map_edge_road; }

// Overwrites whatever the back link held and leaves the forward link as it was, so callers store
// the new forward edge right after it.
void forward_to_back(map_node_t& n) {
  n.back_edge = n.forward_edge;
  n.back_kind = n.forward_kind;
}

// Aux node links: edge[0] arrives, edge[1] leaves.
constexpr int aux_back = 0;
constexpr int aux_forward = 1;

// Maps negative values into 0..m-1 as well, which a bare % would not: wrap(-1, 4) goes -1, then 3,
// then 3. m must be above zero.
int32_t wrap(int32_t value, int32_t m) { return ((value % m) + m) % m; }

// The -1 sign rule of the arm axes: negative gives +1, positive -1, zero 0.
float against(float v) { return v < 0.0f ? 1.0f : (v > 0.0f ? -1.0f : 0.0f); }

// Whether linking `e` into the node that takes the place of node `from` would overwrite a link
// the node already holds (the node keeps at most one of its own).
bool link_would_drop(const map_edge_t& e, int32_t from, const map_node_t& n) {
  // These tests mirror the branches of link_edge and must change together with them. For a
  // junction, a node that begins an edge receives it on the back link. Otherwise it goes on the
  // forward link, where a junction already present would be shifted to the back and kept, while a
  // plain edge would be overwritten.
  if (map_edge_is_junction(e.kind)) {
    if (n.flags & begins_edge) return n.back_edge != -1;
    return n.forward_kind < map_edge_fork && n.forward_edge != -1;
  }
  if (e.node[0] == from) return n.forward_kind < map_edge_fork && n.forward_edge != -1;
  // An arriving plain edge takes the back link. A junction there is moved to the forward link by
  // link_edge and so survives; a plain edge there would be lost.
  return !(n.back_kind > map_edge_road && n.back_edge != -1) && n.back_edge != -1;
}

}  // namespace

// ---- refusal rules ------------------------------------------------------------------------------

bool edit_ctrl_e::can_begin_edge(int32_t node) {
  // A node may begin an edge while at least one of its two links is free and no edge has it as
  // node[0]. The scan over the edges is needed because a free link alone does not tell which end
  // of its edge the node is.
  bool allowed = valid_node(node);
  if (allowed) {
    const map_node_t& n = map.nodes[node];
    allowed = n.back_edge == -1 || n.forward_edge == -1;
    for (const map_edge_t& e : map.edges)
      if (e.node[0] == node) allowed = false;
  }
  if (!allowed) logger.verbose("%s", cannot_begin);
  return allowed;
}

bool edit_ctrl_e::can_end_edge(int32_t node) {
  bool allowed = valid_node(node);
  // Edges of the road kind are the ones that refuse here. A junction also lists one of its arms in
  // node[1], and counting it would stop a road from ending at that arm.
  for (const map_edge_t& e : map.edges)
    if (e.kind == map_edge_road && e.node[1] == node) allowed = false;
  if (!allowed) logger.verbose("%s", cannot_end);
  return allowed;
}

bool edit_ctrl_e::can_begin_aux_edge(int32_t aux_node) {
  bool allowed = valid_aux_node(aux_node);
  if (allowed) {
    const map_aux_node_t& n = map.aux_nodes[aux_node];
    allowed = n.edge[aux_back] == -1 || n.edge[aux_forward] == -1;
    for (const map_aux_edge_t& e : map.aux_edges)
      if (e.node[0] == aux_node) allowed = false;
  }
  if (!allowed) logger.verbose("%s", cannot_begin);
  return allowed;
}

bool edit_ctrl_e::can_end_aux_edge(int32_t aux_node) {
  bool allowed = valid_aux_node(aux_node);
  for (const map_aux_edge_t& e : map.aux_edges)
    if (e.node[1] == aux_node) allowed = false;
  if (!allowed) logger.verbose("%s", cannot_end);
  return allowed;
}

// ---- chains of the New Item mode ----------------------------------------------------------------

void edit_ctrl_e::new_item_press() {
  modified = true;
  switch (item_type) {
    case edit_item_city_road:
    case edit_item_road:
      chain_press();
      return;
    case edit_item_fork:
    case edit_item_cross:
    case edit_item_prefab: {
      // A junction takes a single press and no chain. The missing end is passed as -1, and
      // create_edge lets place_junction_nodes fill slots 1 to 3 from the definition.
      const int32_t n = add_node(cursor);
      if (n >= 0 && can_begin_edge(n)) create_edge(n, -1);
      drag_index = -1;
      chain_state = 0;
      return;
    }
    case edit_item_free:
      place_free_item(cursor);
      return;
    case edit_item_misc:
      place_misc_item(cursor);
      return;
    case edit_item_aux:
      aux_chain_press();
      return;
    default:
      logger.warning("new item of unknown type %d", item_type);
  }
}

// Lays edges press by press, with drag_index holding the start of the next edge while chain_state
// is 1. Pressing at A, B and C as a road gives A-B and then B-C; as a city road the chain stops
// after A-B and the press at C starts a new one.
void edit_ctrl_e::chain_press() {
  const int32_t n = add_node(cursor);
  if (n < 0) {
    chain_state = 0;
    drag_index = -1;
    return;
  }
  const auto height = static_cast<float>(node_height);
  if (chain_state == 0) {
    drag_index = n;
    // A refused start leaves chain_state at 0, so the next press is again treated as a first one.
    if (!can_begin_edge(n)) {
      drag_index = -1;
      return;
    }
    chain_state = 1;
    map_node_t& start = map.nodes[n];
    // The working height is applied to a start without a back edge or a junction kind on its
    // links. A node that already ends a road or belongs to a junction keeps its height, so
    // existing pieces are not bent.
    if (start.back_edge == -1 && plain_kind(start.back_kind) && plain_kind(start.forward_kind)) {
      start.position.y = height;
      cursor.y = height;
    }
    return;
  }
  if (can_end_edge(n)) {
    map_node_t& end = map.nodes[n];
    if (end.forward_edge == -1) {
      end.position.y = height;
      if (plain_kind(end.back_kind) && plain_kind(end.forward_kind)) cursor.y = height;
    }
    create_edge(drag_index, n);
  }
  // The chain moves on to n even when the end was refused and no edge was built. It then ends if n
  // cannot begin another edge, for example when the chain has closed on a node that already starts
  // one.
  drag_index = n;
  const bool goes_on = can_begin_edge(n);
  if (!goes_on || item_type == edit_item_city_road) {
    chain_state = 0;
    drag_index = -1;
  }
}

// Follows the same two states as chain_press, with aux nodes, their own working height and the aux
// refusal rules. There is no kind that stops after one edge, so the chain runs until a node cannot
// begin another.
void edit_ctrl_e::aux_chain_press() {
  const int32_t n = add_aux_node(cursor);
  if (n < 0) {
    chain_state = 0;
    drag_index = -1;
    return;
  }
  const auto height = static_cast<float>(aux_node_height);
  if (chain_state == 0) {
    drag_index = n;
    if (!can_begin_aux_edge(n)) {
      drag_index = -1;
      return;
    }
    chain_state = 1;
    if (map.aux_nodes[n].edge[aux_back] == -1) {
      map.aux_nodes[n].position.y = height;
      cursor.y = height;
    }
    return;
  }
  if (can_end_aux_edge(n)) {
    if (map.aux_nodes[n].edge[aux_forward] == -1) {
      map.aux_nodes[n].position.y = height;
      cursor.y = height;
    }
    create_aux_edge(drag_index, n);
  }
  drag_index = n;
  if (!can_begin_aux_edge(n)) {
    chain_state = 0;
    drag_index = -1;
  }
}

// ---- creating edges -----------------------------------------------------------------------------

void edit_ctrl_e::create_edge(int32_t from, int32_t to) {
  if (from == to) return;
  const int32_t kind = item_type;
  if (kind < map_edge_city_road || kind > map_edge_prefab || !valid_node(from)) {
    logger.warning("create_edge: item type %d from node %d", kind, from);
    return;
  }
  int32_t nodes[4] = {from, to, -1, -1};
  // A junction on the end of a road continues it rather than standing in the template's
  // orientation across it (which also turned the road's last piece towards its arm).
  const int32_t orientation = map_edge_is_junction(kind) ? continuing_orientation(from) : -1;
  if (map_edge_is_junction(kind)) place_junction_nodes(from, nodes, nullptr, orientation);
  const int32_t e = new_edge_record(nodes, kind);
  if (e < 0) return;
  apply_edge_template(e);
  if (orientation >= 0) {
    int32_t& flags = map.edges[e].fields[map_field_flags];
    // The low two bits of the flags hold the orientation. They are replaced after the template was
    // copied in, which would otherwise overwrite them: flags 13 with orientation 2 become 12 | 2 =
    // 14.
    flags = (flags & ~3) | orientation;
  }
  if (map_edge_is_junction(kind)) add_prefab_signs(e);
  // Length, preview build without lamps, and the slab of what was built.
  map.edges[e].noise_row = 0;
  rebuild_edge(e);
  if (kind == map_edge_road) update_piece_offsets(from);
  touch_node(from);
  build_spatial_index();
}

// Returns the new edge's index, or -1 when no record could be had. Kind and nodes must be set
// before link_edge runs, since it chooses its branch by kind and finds the nodes through the
// record. The -1 in visual_slot means that no render slot is held yet.
int32_t edit_ctrl_e::new_edge_record(const int32_t nodes[4], int32_t kind) {
  const int32_t e = new_edge();
  if (e < 0) {
    logger.error("no memory for a new edge");
    return -1;
  }
  map_edge_t& r = map.edges[e];
  r = map_edge_t{};
  r.kind = kind;
  for (int k = 0; k < 4; ++k) r.node[k] = nodes[k];
  r.visual_slot = -1;
  r.noise_row = -1;
  r.length = 0.0f;
  r.fields[map_field_flags] = 0;
  r.fields[map_field_origin] = 0;
  link_edge(e, nullptr);
  return e;
}

// Copies the look and fields of the current item type's template, but not what belongs to one edge
// alone: signs, semaphore and stamp group start at -1. Sharing a stamp group would let deleting
// one edge remove the stamps of another.
void edit_ctrl_e::apply_edge_template(int32_t edge) {
  const map_edge_t* t = get_edge_template(nullptr);
  if (!t || !valid_edge(edge)) return;
  {
    map_edge_t& e = map.edges[edge];
    e.model = t->model;
    e.look = t->look;
    // The fourteen side fields, the flags and the anchor.
    std::memcpy(e.fields, t->fields, sizeof e.fields);
    e.road_number = t->road_number;
    e.first_sign = -1;
    e.semaphore = -1;
    e.stamp_group = -1;
  }
  // A stamp group is four consecutive records, named by the index of the first. It is allocated
  // when at least one default stamp is set; otherwise the edge keeps stamp_group at -1 and takes
  // no stamp records.
  bool stamped = false;
  for (const map_stamp_t& s : default_stamps) stamped = stamped || s.stamp != -1;
  if (stamped) {
    const int32_t g = new_stamp_group();
    if (g >= 0) {
      map.edges[edge].stamp_group = g;
      for (int k = 0; k < 4; ++k) map.stamps[g + k] = default_stamps[k];
    }
  }
  // The template may have been copied from an existing city road and then carries that road's
  // block indices. Clearing both sides keeps the new edge from referring to blocks it never took.
  map_edge_t& e = map.edges[edge];
  if (e.kind == map_edge_city_road)
    e.fields[map_field_left_block] = e.fields[map_field_right_block] = -1;
}

void edit_ctrl_e::add_prefab_signs(int32_t edge) {
  if (!valid_edge(edge)) return;
  const seg_prefab_def_t* def = get_edge_def(map.edges[edge], 0);
  if (!def) return;
  // Sign i of the definition gets model i, so the order in which signs are added gives them their
  // meaning. A sign that cannot be added is skipped and the others keep their numbers.
  for (int32_t i = 0; i < def->sign_count; ++i) {
    const int32_t s = add_sign(map.edges[edge]);
    if (s >= 0) map.signs[s].model = i;
  }
}

// With an edge, its kind selects the template; with null, the current item_type does. The result
// points at the controller's own template, so writing through it changes what later edges start
// from. Other kinds give null.
map_edge_t* edit_ctrl_e::get_edge_template(const map_edge_t* edge) {
  switch (edge ? edge->kind : item_type) {
    case map_edge_city_road:
      return &city_road_template;
    case map_edge_road:
      return &road_template;
    case map_edge_fork:
      return &fork_template;
    case map_edge_cross:
      return &cross_template;
    case map_edge_prefab:
      return &prefab_template;
    default:
      return nullptr;
  }
}

// Aux nodes have no junction kinds, so the two links are written directly: forward on the start,
// back on the end. The refusal rules are not tested here; aux_chain_press asks them before it
// calls.
void edit_ctrl_e::create_aux_edge(int32_t from, int32_t to) {
  if (from == to) return;
  if (!valid_aux_node(from) || !valid_aux_node(to)) {
    logger.warning("create_aux_edge: aux nodes %d and %d", from, to);
    return;
  }
  const int32_t e = new_aux_edge();
  if (e < 0) {
    logger.error("no memory for a new aux edge");
    return;
  }
  map_aux_edge_t& r = map.aux_edges[e];
  r = map_aux_edge_t{};
  r.node[0] = from;
  r.node[1] = to;
  r.aux_slot = -1;
  r.length = 0.0f;
  r.model = aux_template.model;
  r.shader = aux_template.shader;
  r.reserved = aux_template.reserved;
  aux_flags(map.aux_nodes[from]) |= begins_edge;
  map.aux_nodes[from].edge[aux_forward] = e;
  map.aux_nodes[to].edge[aux_back] = e;
  rebuild_aux_edge(e);
  touch_aux_node(from);
  build_spatial_index();
}

// ---- linking ------------------------------------------------------------------------------------

void edit_ctrl_e::link_edge(int32_t edge, map_node_t* node) {
  if (!valid_edge(edge)) return;
  const map_edge_t& e = map.edges[edge];
  const int32_t k = e.kind;
  // Index -1 is the hidden record in front of the array (the preview node).
  auto record = [this](int32_t i) -> map_node_t* {
    return i >= -1 && i < map.nodes.count ? &map.nodes[i] : nullptr;
  };
  if (plain_kind(k)) {
    map_node_t* a = record(e.node[0]);
    map_node_t* b = record(e.node[1]);
    if (!a || !b) {
      logger.warning("edge %d has no end nodes to link", edge);
      return;
    }
    a->flags |= begins_edge;
    vec_t d = b->position - a->position;
    const float len = vec_len(d);
    // Two ends at the same place leave d at zero, which avoids a division by zero and adds nothing
    // to the headings below.
    if (len > 0.0f) d = d * (1.0f / len);
    // The edge's direction is mixed into the node's heading, so a corner gets the line between its
    // two roads: (1,0,0) joined by (0,0,1) becomes about (0.71,0,0.71). Nodes with a junction kind
    // on a link are left out, as their heading follows the junction's arm. This runs before the
    // links change, so it sees the earlier neighbours.
    for (map_node_t* n : {a, b})
      if (plain_kind(n->back_kind) && plain_kind(n->forward_kind))
        n->direction = vec_normalise(n->direction + d);
    if (a->forward_kind < map_edge_fork || a->forward_edge == -1) {
      a->forward_edge = edge;
      a->forward_kind = k;
    } else {
      // The leaving edge needs the forward link, so the junction there moves to the back. Forward
      // now means the opposite way along the road, and the heading is turned with it.
      forward_to_back(*a);
      a->forward_edge = edge;
      a->forward_kind = k;
      a->direction = -a->direction;
    }
    // Mirror case at the far end: the arriving edge needs the back link, so a junction there moves
    // to the forward link and the heading is reversed.
    if (b->back_kind > map_edge_road && b->back_edge != -1) {
      b->forward_edge = b->back_edge;
      b->forward_kind = b->back_kind;
      b->back_edge = edge;
      b->back_kind = k;
      b->direction = -b->direction;
    } else {
      b->back_edge = edge;
      b->back_kind = k;
    }
    return;
  }
  if (node) {
    // The node must be listed by the edge, so weld_nodes has to rewrite the edge's indices before
    // it calls; otherwise nothing is linked.
    bool listed = false;
    for (int32_t i : e.node) listed = listed || (i != -1 && record(i) == node);
    if (!listed) return;
    // A node that begins an edge has its forward link in use for it, so the junction goes on the
    // back link.
    if (node->flags & begins_edge) {
      node->back_edge = edge;
      node->back_kind = k;
    } else {
      if (node->forward_kind >= map_edge_fork) forward_to_back(*node);
      node->forward_edge = edge;
      node->forward_kind = k;
    }
    return;
  }
  for (int32_t i : e.node) {
    map_node_t* n = i != -1 ? record(i) : nullptr;
    if (!n) continue;
    // Where two junctions meet, the earlier one moves to the back and the new one goes forward. A
    // free forward link is taken as it is, and a plain edge there sends the junction to the back
    // link.
    if (n->forward_kind >= map_edge_fork) {
      forward_to_back(*n);
      n->forward_edge = edge;
      n->forward_kind = k;
    } else if (n->forward_edge == -1) {
      n->forward_edge = edge;
      n->forward_kind = k;
    } else {
      n->back_edge = edge;
      n->back_kind = k;
    }
  }
}

// ---- junctions ----------------------------------------------------------------------------------

void edit_ctrl_e::rotate_by_orientation(const vec_t& v, vec_t& out, int32_t orientation) {
  // The input is copied first, so v and out may be the same vector. Orientation counts quarter
  // turns about the vertical axis and height is untouched: (1,0,0) becomes (0,0,-1), (-1,0,0) and
  // (0,0,1) for orientations 1, 2 and 3.
  const vec_t in = v;
  switch (orientation & 3) {
    case 0:
      out = {in.x, in.y, in.z};
      break;
    case 1:
      out = {in.z, in.y, -in.x};
      break;
    case 2:
      out = {-in.x, in.y, -in.z};
      break;
    default:
      out = {-in.z, in.y, in.x};
      break;
  }
}

namespace {
// The axis from a junction's arm towards its centre: the axis along which the arm's offset (turned
// by the orientation) is longer, pointing back to the middle. A road that runs into the junction
// at that arm heads this way.
vec_t inward_axis(const vec_t& offset, int32_t orientation) {
  vec_t turned;
  edit_ctrl_e::rotate_by_orientation(offset, turned, orientation);
  // An offset of (-10,0,3) with orientation 0 is longer along x and gives (1,0,0). When both are
  // equally long, the z axis is used.
  if (std::fabs(turned.z) < std::fabs(turned.x)) return {against(turned.x), 0, 0};
  return {0, 0, against(turned.z)};
}

bool meets_road(const map_node_t& n) {
  return (n.back_edge != -1 && n.back_kind <= map_edge_road) ||
         (n.forward_edge != -1 && n.forward_kind <= map_edge_road);
}
}  // namespace

// Picks the quarter turn that makes the junction's anchor arm run on in the road's heading. For a
// heading of (1,0,0) and an arm at (0,0,-10), the inward axes for turns 0 to 3 score 0, 1, 0 and
// -1, so turn 1 wins. Returns -1 without a road, a usable heading or a definition; create_edge
// then keeps the template's orientation.
int32_t edit_ctrl_e::continuing_orientation(int32_t anchor) {
  if (!valid_node(anchor)) return -1;
  const map_node_t& n = map.nodes[anchor];
  if (!meets_road(n) || vec_dot(n.direction, n.direction) < 1e-6f) return -1;
  const map_edge_t* t = get_edge_template(nullptr);
  if (!t) return -1;
  map_edge_t source = *t;
  source.kind = item_type;
  const seg_prefab_def_t* def = get_edge_def(source, 0);
  if (!def || def->node_count <= 0 || !def->nodes) return -1;
  // An edge record has four node slots, so further definition nodes are not used. The origin field
  // then says which of these definition nodes sits on the anchor.
  const int32_t c = std::min<int32_t>(def->node_count, 4);
  const int32_t a = wrap(source.fields[map_field_origin], c);
  // A road arriving at the node runs into the junction; one leaving it comes out of it.
  const bool arriving = n.back_edge != -1 && n.back_kind <= map_edge_road;
  const vec_t heading = arriving ? n.direction : vec_t{-n.direction.x, 0, -n.direction.z};
  int32_t best = -1;
  // Lies below the smallest dot product of two unit vectors, so orientation 0 is taken first and a
  // later one replaces it when strictly better.
  float best_dot = -2.0f;
  for (int32_t o = 0; o < 4; ++o) {
    const float d = vec_dot(inward_axis(def->nodes[a].position, o), heading);
    if (d > best_dot) best_dot = d, best = o;
  }
  return best;
}

// Lays out a junction around its anchor, which stays where it is. Without an edge it creates nodes
// and writes their indices into slots 1 and up; with an edge it moves the nodes that edge already
// has. The orientation argument counts only when creating, and -1 falls back to the stored flags.
void edit_ctrl_e::place_junction_nodes(int32_t anchor, int32_t nodes[4], const map_edge_t* edge,
                                       int32_t orientation) {
  if (!valid_node(anchor)) return;
  // link_edge does not set this flag for junctions, so the anchor has to be marked here, before
  // the edge is linked.
  map.nodes[anchor].flags |= begins_edge;
  map_edge_t source;
  if (edge) {
    source = *edge;
  } else {
    const map_edge_t* t = get_edge_template(nullptr);
    if (!t) return;
    source = *t;
    source.kind = item_type;
  }
  const seg_prefab_def_t* def = get_edge_def(source, 0);
  if (!def || def->node_count <= 0 || !def->nodes) return;
  const int32_t c = std::min<int32_t>(def->node_count, 4);
  const int32_t a = wrap(source.fields[map_field_origin], c);
  const int32_t o =
      orientation >= 0 && !edge
          ? orientation & 3
          : map_edge_orientation(static_cast<uint32_t>(source.fields[map_field_flags]));
  vec_t turned;
  rotate_by_orientation(def->nodes[a].position, turned, o);
  const vec_t at = map.nodes[anchor].position;
  // The junction's centre is found backwards from the anchor. With the anchor at (100,0,50) and
  // its unturned arm offset (0,0,-10), the centre is (100,0,60), and an arm at (10,0,0) lands on
  // (110,0,60).
  const vec_t origin{at.x - turned.x, at.y - def->nodes[a].position.y, at.z - turned.z};
  for (int32_t i = 1; i < c; ++i) {
    // Slot 0 belongs to the anchor's definition node a and the others follow round: with four
    // nodes and a = 3, slot 1 takes definition node 0. junction_arm_direction uses the same order,
    // and the two must agree.
    const seg_prefab_node_t& dn = def->nodes[(i + a) % c];
    rotate_by_orientation(dn.position, turned, o);
    const vec_t p{origin.x + turned.x, origin.y + dn.position.y, origin.z + turned.z};
    if (edge) {
      if (valid_node(nodes[i])) map.nodes[nodes[i]].position = p;
    } else {
      nodes[i] = add_node(p);
    }
  }
  if (edge) return;
  // Each node heads along its arm into the junction, as its definition lays the arm out; a road
  // already at the anchor keeps its heading there.
  for (int32_t i = 0; i < c; ++i) {
    if (!valid_node(nodes[i]) || (i == 0 && meets_road(map.nodes[nodes[i]]))) continue;
    map.nodes[nodes[i]].direction = inward_axis(def->nodes[(i + a) % c].position, o);
  }
}

// Finds the inward axis for one slot of an existing edge, from the origin and orientation stored
// in it, by the same rule as inward_axis. Without a definition, out stays zero.
void edit_ctrl_e::junction_arm_direction(const map_edge_t& edge, vec_t& out, int32_t slot) {
  out = {0, 0, 0};
  const seg_prefab_def_t* def = get_edge_def(edge, 0);
  if (!def || def->node_count <= 0 || !def->nodes) return;
  const int32_t c = std::min<int32_t>(def->node_count, 4);
  vec_t turned;
  rotate_by_orientation(def->nodes[wrap(slot + edge.fields[map_field_origin], c)].position, turned,
                        map_edge_orientation(static_cast<uint32_t>(edge.fields[map_field_flags])));
  if (std::fabs(turned.z) < std::fabs(turned.x))
    out = {against(turned.x), 0, 0};
  else
    out = {0, 0, against(turned.z)};
}

void edit_ctrl_e::cycle_junction_model(int32_t step) {
  if (mode != edit_mode_new_item || !map_edge_is_junction(item_type)) return;
  int32_t n = 0;
  if (server && server->loaded())
    n = item_type == edit_item_fork    ? server->fork_count
        : item_type == edit_item_cross ? server->cross_count
                                       : server->prefab_count;
  // Without definitions there is nothing to cycle through.
  if (n <= 0) return;
  map_edge_t* t = get_edge_template(nullptr);
  // The inner wrap brings a model number beyond the present definitions into range before
  // stepping. With five models, stepping back from 0 gives 4. The template is changed in place, so
  // the next junction placed uses the new model.
  t->model = wrap(wrap(t->model, n) + step, n);
}

void edit_ctrl_e::next_junction_model() { cycle_junction_model(1); }
void edit_ctrl_e::previous_junction_model() { cycle_junction_model(-1); }

// ---- property follow-ups ------------------------------------------------------------------------

void edit_ctrl_e::edit_node_properties(int32_t node) {
  if (!valid_node(node)) return;
  // Height and name are saved first because the dialog works on the node record itself, and both
  // are compared with the new values afterwards.
  const float height = map.nodes[node].position.y;
  const int32_t name = map.nodes[node].road_name;
  if (forward_->run_properties_item(*this, &map.nodes[node], 1, 0) < 1) return;
  modified = true;
  update_piece_offsets(node);
  touch_node(node);
  build_spatial_index();
  if (map.nodes[node].road_name != name) propagate_road_name(node);
  const float now = map.nodes[node].position.y;
  // A height changed by more than 0.1 becomes the working height for the nodes placed next,
  // rounded to a whole number: 12.6 gives 13.
  if (std::fabs(now - height) > 0.1f) node_height = static_cast<int32_t>(std::lround(now));
}

void edit_ctrl_e::edit_aux_node_properties(int32_t aux_node) {
  if (!valid_aux_node(aux_node)) return;
  const float height = map.aux_nodes[aux_node].position.y;
  if (forward_->run_properties_item(*this, &map.aux_nodes[aux_node], 1, 0) < 1) return;
  modified = true;
  touch_aux_node(aux_node);
  build_spatial_index();
  const float now = map.aux_nodes[aux_node].position.y;
  if (std::fabs(now - height) > 0.1f) aux_node_height = static_cast<int32_t>(std::lround(now));
}

void edit_ctrl_e::edit_edge_properties(int32_t edge) {
  if (!valid_edge(edge)) return;
  // Below 1 nothing further is done, 1 applies the change to this edge, and 2 also makes the edge
  // the template for new ones of its kind.
  const int result = forward_->run_properties_item(*this, &map.edges[edge], 0, 0);
  if (result < 1) return;
  if (map_edge_is_junction(map.edges[edge].kind)) {
    int32_t nodes[4];
    std::memcpy(nodes, map.edges[edge].node, sizeof nodes);
    // A changed model or orientation moves the arms, so the junction's other nodes are placed anew
    // around the fixed anchor before the edge is rebuilt.
    place_junction_nodes(nodes[0], nodes, &map.edges[edge]);
    update_piece_offsets(nodes[0]);
    touch_node(nodes[0]);
  }
  rebuild_edge(edge);
  // rebuild_changed acts on a modified map and clears the mark; the change stays unsaved.
  modified = true;
  if (plain_kind(map.edges[edge].kind)) rebuild_changed();
  modified = true;
  if (result != 2) return;
  const map_edge_t& e = map.edges[edge];
  map_edge_t* t = get_edge_template(&e);
  if (!t) return;
  *t = e;
  // The template must not point at this edge's nodes or stamp group, as both indices shift when
  // records are deleted. The stamps themselves are copied into default_stamps, or cleared to -1
  // when the edge has no valid group. Sign and semaphore links may stay, since apply_edge_template
  // resets them.
  for (int32_t& n : t->node) n = -1;
  t->stamp_group = -1;
  const bool stamped = e.stamp_group >= 0 && e.stamp_group + 4 <= map.stamps.count;
  for (int k = 0; k < 4; ++k)
    default_stamps[k] = stamped ? map.stamps[e.stamp_group + k] : map_stamp_t{-1, -1, -1, -1};
}

void edit_ctrl_e::edit_aux_edge_properties(int32_t aux_edge) {
  if (!valid_aux_edge(aux_edge)) return;
  const int result = forward_->run_properties_item(*this, &map.aux_edges[aux_edge], 6, 0);
  if (result < 1) return;
  rebuild_aux_edge(aux_edge);
  modified = true;
  rebuild_changed();
  modified = true;
  // As in edit_edge_properties, 2 also keeps the edge as the template, here with its node indices
  // cleared.
  if (result != 2) return;
  aux_template = map.aux_edges[aux_edge];
  aux_template.node[0] = aux_template.node[1] = -1;
}

void edit_ctrl_e::edit_sign_properties(int32_t edge) {
  if (!valid_edge(edge)) return;
  if (forward_->run_properties_item(*this, &map.edges[edge], 2, hover_index + 1) < 1) return;
  rebuild_edge(edge);
  modified = true;
  if (plain_kind(map.edges[edge].kind)) rebuild_changed();
  modified = true;
  hover_index = -1;
}

void edit_ctrl_e::find_edge() {
  // Unlike the other dialogs, this result is an edge index and not a status, so a value that names
  // no edge leaves the camera where it is.
  const int32_t found = forward_->run_properties_item(*this, nullptr, 7, 0);
  if (!valid_edge(found) || !valid_node(map.edges[found].node[0])) return;
  move_current_camera(map.nodes[map.edges[found].node[0]].position);
}

// ---- splitting ------------------------------------------------------------------------------------

void edit_ctrl_e::split_node() {
  const int32_t n = drag_index;
  if (!valid_node(n) || !valid_edge(map.nodes[n].forward_edge)) return;
  // Appended directly: a new node placed far away could still merge with one lying there.
  const int32_t m = map.nodes.append(map_node_step);
  if (m < 0) {
    logger.error("no memory to split node %d", n);
    return;
  }
  // The copy m takes over the forward edge and n keeps the back edge. Position and heading are
  // equal in both, so nothing moves until the new node is dragged. The edge's own list must be
  // pointed at m too, or it would still hang on n.
  map.nodes[m] = map.nodes[n];
  map_edge_t& f = map.edges[map.nodes[n].forward_edge];
  for (int32_t& i : f.node)
    if (i == n) i = m;
  map_node_t& old = map.nodes[n];
  old.forward_edge = -1;
  old.forward_kind = map_edge_road;
  old.flags &= ~begins_edge;
  map.nodes[m].back_edge = -1;
  map.nodes[m].back_kind = map_edge_road;
  // Dragging goes on with the new node, which pulls the forward edge away from the old one.
  drag_index = m;
  hover_record = &map.nodes[m];
}

void edit_ctrl_e::split_aux_node() {
  const int32_t n = drag_index;
  if (!valid_aux_node(n) || !valid_aux_edge(map.aux_nodes[n].edge[aux_forward])) return;
  const int32_t m = map.aux_nodes.append(map_node_step);
  if (m < 0) {
    logger.error("no memory to split aux node %d", n);
    return;
  }
  map.aux_nodes[m] = map.aux_nodes[n];
  map_aux_edge_t& f = map.aux_edges[map.aux_nodes[n].edge[aux_forward]];
  for (int32_t& i : f.node)
    if (i == n) i = m;
  map.aux_nodes[n].edge[aux_forward] = -1;
  aux_flags(map.aux_nodes[n]) &= ~begins_edge;
  map.aux_nodes[m].edge[aux_back] = -1;
  drag_index = m;
  hover_record = &map.aux_nodes[m];
}

// ---- welding --------------------------------------------------------------------------------------

bool edit_ctrl_e::weld_nodes(int32_t dragged, int32_t target, int32_t* out) {
  int32_t r = dragged;
  int32_t s = target;
  if (!valid_node(r) || !valid_node(s) || r == s) return false;
  if (map.nodes[r].flags & begins_edge) {
    if (map.nodes[s].flags & begins_edge) {
      logger.verbose("Both nodes begin an edge: not welded.");
      return false;
    }
    // The node that begins an edge must be the one to stay, because its flag would be lost with
    // the removed record.
    std::swap(r, s);
  }
  auto both = [](const map_node_t& n) { return n.back_edge != -1 && n.forward_edge != -1; };
  if (both(map.nodes[r]) || both(map.nodes[s])) {
    logger.verbose("A node joins two edges already: not welded.");
    return false;
  }
  auto only_edge = [](const map_node_t& n) {
    return n.forward_edge != -1 ? n.forward_edge : n.back_edge;
  };
  const int32_t er = only_edge(map.nodes[r]);
  const int32_t es = only_edge(map.nodes[s]);
  if (!valid_edge(er)) {
    logger.verbose("Node %d has no edge to weld.", r);
    return false;
  }
  if (er == es) {
    // Both ends of one edge: the weld would make an edge from a node to itself.
    logger.verbose("The two ends of edge %d are not welded.", er);
    return false;
  }
  if (link_would_drop(map.edges[er], r, map.nodes[s])) {
    // The target would take the edge on the link that holds its own edge, losing that one.
    logger.verbose("Both edges meet node %d from the same side: not welded.", s);
    return false;
  }
  // With a plain edge at s, s takes the height of r. Otherwise s keeps its height and the
  // difference is remembered: r at 2 and s at 5 give a rise of 3, which lifts the moved junction's
  // other nodes below when both edges are junctions.
  float rise = 0.0f;
  if (valid_edge(es) && plain_kind(map.edges[es].kind))
    map.nodes[s].position.y = map.nodes[r].position.y;
  else
    rise = map.nodes[s].position.y - map.nodes[r].position.y;
  for (map_edge_t& e : map.edges)
    for (int32_t& i : e.node)
      if (i == r) i = s;
  // The edges already name s in place of r, so this pass merely closes the gap in the numbering.
  renumber_nodes_after(r);
  remove_node_record(r);
  // Removing r moved s down if it lay behind it: with r = 3 and s = 7, the kept node is now 6.
  // Everything below must use the new index.
  if (s > r) --s;
  link_edge(er, &map.nodes[s]);
  const map_edge_t& joined = map.edges[er];
  if (map_edge_is_junction(joined.kind)) {
    for (int slot = 0; slot < 4; ++slot) {
      if (joined.node[slot] != s) continue;
      vec_t d;
      junction_arm_direction(joined, d, slot);
      // A node's heading runs from its back link to its forward link. The arm's axis points into
      // the junction, so it is reversed when the junction sits on the back link.
      map.nodes[s].direction = map.nodes[s].back_edge == er ? -d : d;
      break;
    }
    if (valid_edge(es) && map_edge_is_junction(map.edges[es].kind))
      for (int32_t i : joined.node)
        if (i != s && valid_node(i)) map.nodes[i].position.y += rise;
  }
  if (out) *out = er;
  return true;
}

void edit_ctrl_e::weld_edge_neighbours(int32_t edge) {
  for (int slot = 0; slot < 4; ++slot) {
    if (!valid_edge(edge)) return;
    // Read from the edge again for each slot, since a weld for an earlier slot may have renumbered
    // the nodes.
    const int32_t n = map.edges[edge].node[slot];
    if (!valid_node(n)) continue;
    const int32_t other = find_node_at(map.nodes[n].position, n);
    if (other == -1) continue;
    // A weld removes a node; the edge keeps its index.
    weld_nodes(n, other, nullptr);
  }
}

int32_t edit_ctrl_e::find_node_at(const vec_t& position, int32_t excluded) const {
  // Returns the lowest matching index. A caller searching near an existing node passes it as
  // excluded, or it would find itself.
  for (int32_t i = 0; i < map.nodes.count; ++i) {
    if (i == excluded) continue;
    if (vec_ground_dist_sq(map.nodes[i].position, position) < merge_distance_sq) return i;
  }
  return -1;
}

int32_t edit_ctrl_e::find_edge_from_node(int32_t node) const {
  if (node < 0) return -1;
  for (int32_t i = 0; i < map.edges.count; ++i)
    if (map.edges[i].node[0] == node) return i;
  return -1;
}

int32_t edit_ctrl_e::find_aux_edge_from_node(int32_t aux_node) const {
  if (aux_node < 0) return -1;
  for (int32_t i = 0; i < map.aux_edges.count; ++i)
    if (map.aux_edges[i].node[0] == aux_node) return i;
  return -1;
}

// ---- deleting -------------------------------------------------------------------------------------

void edit_ctrl_e::renumber_nodes_after(int32_t node) {
  for (map_edge_t& e : map.edges)
    for (int32_t& i : e.node) {
      if (i > node)
        --i;
      else if (i == node)
        i = -1;
    }
}

void edit_ctrl_e::renumber_aux_nodes_after(int32_t aux_node) {
  for (map_aux_edge_t& e : map.aux_edges)
    for (int32_t& i : e.node) {
      if (i > aux_node)
        --i;
      else if (i == aux_node)
        i = -1;
    }
}

// Closes the gap in the array but corrects no index, so callers run renumber_nodes_after for the
// same node. With ten nodes, removing node 4 moves five records; removing the last moves none.
// Pointers to later records then show a different node.
void edit_ctrl_e::remove_node_record(int32_t node) {
  if (!valid_node(node)) return;
  std::memmove(static_cast<void*>(map.nodes.data + node), map.nodes.data + node + 1,
               sizeof(map_node_t) * static_cast<size_t>(map.nodes.count - node - 1));
  --map.nodes.count;
}

void edit_ctrl_e::remove_aux_node_record(int32_t aux_node) {
  if (!valid_aux_node(aux_node)) return;
  std::memmove(static_cast<void*>(map.aux_nodes.data + aux_node), map.aux_nodes.data + aux_node + 1,
               sizeof(map_aux_node_t) * static_cast<size_t>(map.aux_nodes.count - aux_node - 1));
  --map.aux_nodes.count;
}

// Must run while the edge still has its old index and record, as both are used to find the slot
// and report the release. segment_released is called when the slot was built and the edge is not
// terrain only.
void edit_ctrl_e::release_edge_slot(int32_t edge) {
  for (int32_t i = 0; i < visual_slot_count; ++i) {
    road_slot_t& s = visual_slots[i];
    if (s.item != edge) continue;
    services()->release_segment(i);
    map_edge_t& e = map.edges[edge];
    if (s.built && !(edge_flag_word(e) & map_edge_terrain_only)) segment_released(e, edge);
    e.visual_slot = -1;
    s.item = -1;
    s.in_use = false;
    s.built = false;
  }
}

void edit_ctrl_e::release_aux_edge_slot(int32_t aux_edge) {
  for (int32_t i = 0; i < aux_slot_count; ++i) {
    road_slot_t& s = aux_slots[i];
    if (s.item != aux_edge) continue;
    services()->release_aux_segment(i);
    map.aux_edges[aux_edge].aux_slot = -1;
    s.item = -1;
    s.in_use = false;
  }
}

// A city block can be shared by several city roads or by both sides of one. It is removed with its
// last holder; before that, just the reference is dropped. If both sides name block 5, the left
// pass finds the right side holding it and clears the left field, and the right pass then removes
// the block.
void edit_ctrl_e::release_city_road_blocks(int32_t edge) {
  if (!valid_edge(edge) || map.edges[edge].kind != map_edge_city_road) return;
  for (uint8_t right = 0; right < 2; ++right) {
    const int field = right ? map_field_right_block : map_field_left_block;
    const int32_t b = map.edges[edge].fields[field];
    if (b < 0 || b >= map.city_blocks.count) continue;
    bool held = false;
    for (int32_t i = 0; i < map.edges.count; ++i) {
      const map_edge_t& e = map.edges[i];
      if (e.kind != map_edge_city_road) continue;
      for (uint8_t side = 0; side < 2; ++side)
        if ((i != edge || side != right) &&
            e.fields[side ? map_field_right_block : map_field_left_block] == b)
          held = true;
    }
    if (held) {
      drop_block_reference(map.edges[edge], b);
      map.edges[edge].fields[field] = -1;
    } else {
      remove_city_block(map.edges[edge], right);
    }
  }
}

// Removes the edge and corrects every index that names it or a later one. What is found through
// the record is released first and the record itself is moved last. Callers still have to rebuild
// the spatial index and drop their own edge and node indices, as delete_at_node does.
void edit_ctrl_e::delete_edge(int32_t edge) {
  if (!valid_edge(edge)) return;
  // 1-2. Signs: the edge's own go, later owners move down.
  if (map.edges[edge].first_sign != -1) remove_edge_signs(map.edges[edge]);
  for (map_sign_t& s : map.signs)
    if (s.edge > edge) --s.edge;
  release_city_road_blocks(edge);
  // 3. The stamp group.
  const int32_t g = map.edges[edge].stamp_group;
  // Later groups move down by one whole group: with group 4 removed, an edge that had group 8 now
  // has 4.
  if (g >= 0 && g + 4 <= map.stamps.count) {
    for (map_edge_t& e : map.edges)
      if (e.stamp_group > g) e.stamp_group -= 4;
    std::memmove(static_cast<void*>(map.stamps.data + g), map.stamps.data + g + 4,
                 sizeof(map_stamp_t) * static_cast<size_t>(map.stamps.count - g - 4));
    map.stamps.count -= 4;
  }
  map.edges[edge].stamp_group = -1;
  // 4. Its render slot.
  release_edge_slot(edge);
  // 5.
  const int32_t first = map.edges[edge].node[0];
  // Done before the loop below, which may remove this node and shift the indices of those after
  // it.
  if (valid_node(first)) map.nodes[first].flags &= ~begins_edge;
  // 6. Node links.
  for (int32_t i = 0; i < map.nodes.count;) {
    map_node_t& n = map.nodes[i];
    bool gone = false;
    if (n.forward_edge == edge) {
      if (n.back_edge == -1) {
        gone = true;
      } else if (n.back_kind > map_edge_road) {
        n.forward_edge = n.back_edge;
        n.forward_kind = n.back_kind;
        n.direction = -n.direction;
        n.back_edge = -1;
        n.back_kind = map_edge_road;
      } else {
        n.forward_edge = -1;
        n.forward_kind = map_edge_road;
      }
    }
    // A node left without either link is removed, so deleting an edge takes its loose ends with
    // it.
    if (!gone && n.back_edge == edge) {
      n.back_edge = -1;
      n.back_kind = map_edge_road;
      gone = n.forward_edge == -1;
    }
    if (gone) {
      renumber_nodes_after(i);
      remove_node_record(i);
      continue;
    }
    // The edge array has not moved yet, but the links are already lowered to the numbers the later
    // edges will have after the move.
    if (n.back_edge > edge) --n.back_edge;
    if (n.forward_edge > edge) --n.forward_edge;
    ++i;
  }
  // 7. Later edges move down.
  for (int32_t j = edge + 1; j < map.edges.count; ++j) {
    const int32_t slot = map.edges[j].visual_slot;
    if (slot >= 0 && slot < visual_slot_count && visual_slots[slot].item == j)
      visual_slots[slot].item = j - 1;
  }
  std::memmove(static_cast<void*>(map.edges.data + edge), map.edges.data + edge + 1,
               sizeof(map_edge_t) * static_cast<size_t>(map.edges.count - edge - 1));
  --map.edges.count;
}

// Follows the order of delete_edge without signs, blocks, stamps or kinds. As no junction can
// remain on the back link, the surviving link stays on its side and the heading is left alone.
void edit_ctrl_e::delete_aux_edge(int32_t aux_edge) {
  if (!valid_aux_edge(aux_edge)) return;
  release_aux_edge_slot(aux_edge);
  const int32_t from = map.aux_edges[aux_edge].node[0];
  if (valid_aux_node(from)) aux_flags(map.aux_nodes[from]) &= ~begins_edge;
  for (int32_t i = 0; i < map.aux_nodes.count;) {
    int32_t* link = map.aux_nodes[i].edge;
    bool gone = false;
    if (link[aux_forward] == aux_edge) {
      if (link[aux_back] == -1)
        gone = true;
      else
        link[aux_forward] = -1;
    }
    if (!gone && link[aux_back] == aux_edge) {
      link[aux_back] = -1;
      gone = link[aux_forward] == -1;
    }
    if (gone) {
      renumber_aux_nodes_after(i);
      remove_aux_node_record(i);
      continue;
    }
    // Both links are lowered with the same test; -1 is below every valid index and so stays as it
    // is.
    for (int k = 0; k < 2; ++k)
      if (link[k] > aux_edge) --link[k];
    ++i;
  }
  for (int32_t j = aux_edge + 1; j < map.aux_edges.count; ++j) {
    const int32_t slot = map.aux_edges[j].aux_slot;
    if (slot >= 0 && slot < aux_slot_count && aux_slots[slot].item == j)
      aux_slots[slot].item = j - 1;
  }
  std::memmove(static_cast<void*>(map.aux_edges.data + aux_edge), map.aux_edges.data + aux_edge + 1,
               sizeof(map_aux_edge_t) * static_cast<size_t>(map.aux_edges.count - aux_edge - 1));
  --map.aux_edges.count;
}

// Deletes the edge that begins at the node, so a node where edges just end changes nothing. Drag,
// hover and the record pointer are cleared afterwards because the removal shifts records, and they
// could then name a different node or edge.
void edit_ctrl_e::delete_at_node(int32_t node, bool aux) {
  const int32_t e = aux ? find_aux_edge_from_node(node) : find_edge_from_node(node);
  if (e == -1) return;
  if (aux)
    delete_aux_edge(e);
  else
    delete_edge(e);
  build_spatial_index();
  drag_index = -1;
  hover_index = -1;
  hover_record = nullptr;
  modified = true;
}
