// Signs and city blocks: the runs of sign records that edges own, and the city blocks beside city
// roads with the outline builder that walks a city road's neighbours around crosses.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "road/render/slot_services.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
constexpr eng::log_t logger{"editor.ctrl"};
}  // namespace

struct seg_city_block_t;

namespace {

constexpr float block_raise = 20.0f;
constexpr float block_uv_scale = 0.001f;
constexpr int max_block_edges = 4;
// The arm beside an arm of a cross, by the arriving arm's definition node index.
constexpr int32_t arm_table_a[4] = {3, 2, 0, 1};
constexpr int32_t arm_table_b[4] = {2, 3, 1, 0};

int block_field(uint8_t right) { return right ? map_field_right_block : map_field_left_block; }

map_sign_t new_sign_record(int32_t owner) {
  map_sign_t s{};
  s.model = 0;
  s.edge = owner;
  s.offset = 0;
  for (int b = 0; b < 3; ++b) s.first_text[b] = s.second_text[b] = -1;
  s.boards = 0;
  s.position = 0.0f;
  return s;
}

// One edge of a block outline: the edge, whether it runs against the walk, and its side points at
// its first and second node.
struct block_record_t {
  int32_t edge = -1;
  bool reversed = false;
  vec_t side[2]{};
};

int wrap(int value, int m) { return ((value % m) + m) % m; }

// The city roads around a block, the first the one it starts from: forward from its end node,
// then backward from its start node, each time across a cross to the arm beside the arriving one.
// The walk stops at an edge it has already (closed) or before a fifth edge (too_many), so four
// records hold it.
struct block_walk_t {
  block_record_t records[max_block_edges];
  int count = 0;
  bool closed = false, too_many = false;
};

block_walk_t walk_block_edges(edit_ctrl_e& ctrl, const map_edge_t& edge, int32_t start, bool left) {
  block_walk_t out;
  out.records[out.count++] = {start, false, {}};
  auto walk = [&](bool forward) {
    const int32_t* table = forward == left ? arm_table_a : arm_table_b;
    int32_t current = edge.node[forward ? 1 : 0];
    bool use_back = !forward;
    for (;;) {
      if (!ctrl.valid_node(current)) return;
      const map_node_t& n = ctrl.map.nodes[current];
      const int32_t xi = use_back ? n.back_edge : n.forward_edge;
      const int32_t xkind = use_back ? n.back_kind : n.forward_kind;
      if (xkind != map_edge_cross || !ctrl.valid_edge(xi) ||
          ctrl.map.edges[xi].kind != map_edge_cross)
        return;
      const map_edge_t& x = ctrl.map.edges[xi];
      const seg_prefab_def_t* def = ctrl.get_edge_def(x, 0);
      if (!def || def->node_count <= 0) return;
      const int m = def->node_count;
      int w = 0;
      while (w < 4 && x.node[w] != current) ++w;
      if (w == 4) return;
      const int anchor = x.fields[map_field_origin];
      const int k = wrap(w + anchor, m);
      if (k >= 4) return;
      const int a = table[k];
      if (a >= m) return;
      const int arm_slot = wrap(m + a - anchor, m);
      if (arm_slot >= 4 || !ctrl.valid_node(x.node[arm_slot])) return;
      const map_node_t& arm = ctrl.map.nodes[x.node[arm_slot]];
      int32_t next = arm.forward_edge;
      bool reversed = !forward;
      if (next == xi) {
        next = arm.back_edge;
        reversed = forward;
      }
      if (!ctrl.valid_edge(next) || ctrl.map.edges[next].kind != map_edge_city_road) return;
      for (int r = 0; r < out.count; ++r)
        if (out.records[r].edge == next) {
          out.closed = true;
          return;
        }
      if (out.count == max_block_edges) {
        out.too_many = true;
        return;
      }
      out.records[out.count++] = {next, reversed, {}};
      const bool to_end = forward != reversed;
      current = ctrl.map.edges[next].node[to_end ? 1 : 0];
      use_back = !to_end;
    }
  };
  walk(true);
  if (!out.closed && !out.too_many) walk(false);
  return out;
}

// Sorts the walked edges by index and finds their side points on the block's side of each (the
// block lies `left` of the first edge); facing[r] tells whether the block lies right of edge r.
// False (logged) when an edge has no model or no end nodes.
bool block_side_points(edit_ctrl_e& ctrl, block_record_t* records, int count, bool left,
                       bool* facing) {
  // By edge index. An insertion sort: count is at most four, and std::sort's branch for ranges of
  // more than sixteen, which the compiler cannot rule out here, made GCC 12 warn of an index past
  // the records.
  for (int r = 1; r < count; ++r)
    for (int q = r; q > 0 && records[q].edge < records[q - 1].edge; --q)
      std::swap(records[q], records[q - 1]);
  for (int r = 0; r < count; ++r) {
    const map_edge_t& e = ctrl.map.edges[records[r].edge];
    const seg_road_def_t* def = ctrl.get_road_def(&e);
    if (!def || !ctrl.valid_node(e.node[0]) || !ctrl.valid_node(e.node[1])) {
      logger.warning("no city block: city road %d has no model or no end nodes", records[r].edge);
      return false;
    }
    const bool block_left = records[r].reversed ? !left : left;
    facing[r] = !block_left;
    const float width = block_left ? def->left_x : def->right_x;
    for (int v = 0; v < 2; ++v) {
      const map_node_t& n = ctrl.map.nodes[e.node[v]];
      records[r].side[v] = n.position + vec_t{-n.direction.z, 0.0f, n.direction.x} * width;
    }
  }
  return true;
}

// The four corners of a block from its edges' side points (sorted by edge index), starting at the
// first edge's side point `v`. One edge: a rectangle as deep as the edge is long; two edges
// meeting at a corner: the fourth corner across from the first edge; three open edges or a closed
// loop of four: each next edge the one with a side point nearest the current edge's far point.
void block_outline(const road_map_t& map, const block_record_t* records, int count, int v,
                   vec_t (&points)[4]) {
  const map_edge_t& first = map.edges[records[0].edge];
  auto meets = [](const vec_t& a, const vec_t& b) { return vec_dist_sq(a, b) < 1.0f; };
  if (count == 1) {
    const vec_t a = records[0].side[v], b = records[0].side[1 - v];
    const vec_t na = map.nodes[first.node[v]].position, nb = map.nodes[first.node[1 - v]].position;
    points[0] = a;
    points[1] = b;
    points[2] = b + vec_normalise(b - nb) * first.length;
    points[3] = a + vec_normalise(a - na) * first.length;
  } else if (count == 2) {
    int l = 0;
    for (int step = 0; step < 2; ++step) {
      const int o = 1 - l;
      if (meets(records[o].side[0], records[l].side[v]) ||
          meets(records[o].side[1], records[l].side[v]))
        l = o;
      else
        break;
    }
    const block_record_t& rl = records[l];
    const block_record_t& ro = records[1 - l];
    const map_edge_t& el = map.edges[rl.edge];
    const vec_t a = rl.side[v], b = rl.side[1 - v];
    int near = -1;
    for (int j = 0; j < 2; ++j)
      if (meets(ro.side[j], b)) near = j;
    const int far =
        near >= 0 ? 1 - near : (vec_dist_sq(ro.side[0], b) > vec_dist_sq(ro.side[1], b) ? 0 : 1);
    const float depth = near >= 0 ? map.edges[ro.edge].length : el.length;
    const vec_t d = map.nodes[el.node[v]].direction;
    vec_t across = vec_cross({0.0f, 1.0f, 0.0f}, d);
    if ((v != 0) != rl.reversed) across = -across;
    points[0] = a;
    points[1] = b;
    points[2] = ro.side[far];
    points[3] = a + across * depth;
  } else {
    // Three open edges from the open end, or a closed loop of four from the lowest edge's point v:
    // each next edge is the one with a side point nearest the current edge's far point.
    int r = 0, s = v;
    if (count == 3) {
      float loneliest = -1.0f;
      for (int i = 0; i < count; ++i)
        for (int j = 0; j < 2; ++j) {
          float nearest = 3.0e38f;
          for (int o = 0; o < count; ++o)
            if (o != i)
              for (int q = 0; q < 2; ++q)
                nearest = std::min(nearest, vec_dist_sq(records[i].side[j], records[o].side[q]));
          if (nearest > loneliest) loneliest = nearest, r = i, s = j;
        }
    }
    bool used[max_block_edges] = {};
    int n = 0;
    for (;;) {
      used[r] = true;
      points[n++] = records[r].side[s];
      const vec_t far = records[r].side[1 - s];
      if (n == count) {
        if (count == 3) points[n++] = far;
        break;
      }
      int best = -1, best_j = 0;
      float best_d = 3.0e38f;
      for (int o = 0; o < count; ++o)
        if (!used[o])
          for (int q = 0; q < 2; ++q)
            if (vec_dist_sq(records[o].side[q], far) < best_d)
              best_d = vec_dist_sq(records[o].side[q], far), best = o, best_j = q;
      r = best;
      s = best_j;
    }
  }
}

// The outline's points raised, with texture coordinates centred on the block and the normals of
// its corners.
void set_block_outline(map_city_block_t& record, vec_t (&points)[4]) {
  record.point_count = 4;
  float u[4], w[4], mean_u = 0.0f, mean_w = 0.0f;
  for (int j = 0; j < 4; ++j) {
    points[j].y += block_raise;
    u[j] = points[j].x * block_uv_scale;
    w[j] = points[j].z * block_uv_scale;
    mean_u += u[j] / 4.0f;
    mean_w += w[j] / 4.0f;
  }
  const float shift_u = std::round(mean_u), shift_w = std::round(mean_w);
  for (int j = 0; j < 4; ++j) {
    record.outline[j] = points[j];
    record.second[j] = points_compute_normal(points[j], points[(j + 3) % 4], points[(j + 1) % 4]);
    const float uv[2] = {u[j] - shift_u, w[j] - shift_w};
    std::memcpy(record.pair[j], uv, sizeof uv);
  }
}

}  // namespace

// ---- signs --------------------------------------------------------------------------------------

int32_t edit_ctrl_e::add_sign(map_edge_t& edge) {
  const int32_t owner = edge_index(edge);
  if (owner < 0) {
    logger.warning("add_sign: the edge is not one of the map's");
    return -1;
  }
  int32_t result;
  if (edge.first_sign == -1) {
    const int32_t i = new_sign();
    if (i < 0) return -1;
    map.edges[owner].first_sign = i;
    map.signs[i] = new_sign_record(owner);
    result = i;
  } else {
    const int32_t first = edge.first_sign;
    const int32_t i = new_sign();
    if (i < 0) return -1;
    map.signs[i].edge = -1;
    int32_t j = std::clamp(first, 0, i);
    while (j < i && map.signs[j].edge == owner) ++j;
    std::memmove(map.signs.data + j + 1, map.signs.data + j,
                 sizeof(map_sign_t) * static_cast<size_t>(i - j));
    for (map_edge_t& e : map.edges)
      if (e.first_sign > first) ++e.first_sign;
    if (server)
      for (seg_sign_instance_t* s = server->first_sign(); s; s = s->next)
        if (s->record >= j) ++s->record;
    map.signs[j] = new_sign_record(owner);
    result = j;
  }
  check_signs();
  return result;
}

void edit_ctrl_e::remove_sign(map_edge_t& edge, int32_t sign) {
  const int32_t owner = edge_index(edge);
  if (owner < 0 || sign < 0 || sign >= map.signs.count || map.signs[sign].edge != owner) {
    logger.warning("sign %d of %d is not a sign of edge %d", sign, map.signs.count, owner);
    return;
  }
  for (map_edge_t& e : map.edges)
    if (e.first_sign > sign) --e.first_sign;
  if (server)
    for (seg_sign_instance_t* s = server->first_sign(); s; s = s->next)
      if (s->record > sign) --s->record;
  std::memmove(map.signs.data + sign, map.signs.data + sign + 1,
               sizeof(map_sign_t) * static_cast<size_t>(map.signs.count - sign - 1));
  --map.signs.count;
  map_edge_t& e = map.edges[owner];
  if (e.first_sign >= map.signs.count ||
      (e.first_sign >= 0 && map.signs[e.first_sign].edge != owner))
    e.first_sign = -1;
  rebuild_edge(owner);
  check_signs();
}

void edit_ctrl_e::remove_edge_signs(map_edge_t& edge) {
  const int32_t owner = edge_index(edge);
  if (owner < 0 || edge.first_sign == -1) return;
  if (edge.first_sign < 0 || edge.first_sign >= map.signs.count) {
    edge.first_sign = -1;
    check_signs();
    return;
  }
  const int32_t start = edge.first_sign;
  int32_t end = start;
  while (end < map.signs.count && map.signs[end].edge == owner) ++end;
  const int32_t run = end - start;
  for (map_edge_t& e : map.edges)
    if (e.first_sign >= end) e.first_sign = std::max(-1, e.first_sign - run);
  std::memmove(map.signs.data + start, map.signs.data + end,
               sizeof(map_sign_t) * static_cast<size_t>(map.signs.count - end));
  map.signs.count -= run;
  if (server)
    for (seg_sign_instance_t* s = server->first_sign(); s; s = s->next)
      if (s->record >= end) s->record -= run;
  map.edges[owner].first_sign = -1;
  check_signs();
}

bool edit_ctrl_e::check_signs() {
  bool consistent = true;
  for (int32_t i = 0; i < map.edges.count; ++i) {
    const int32_t first = map.edges[i].first_sign;
    if (first == -1) continue;
    if (first < 0 || first >= map.signs.count || map.signs[first].edge != i) {
      logger.error("Edge %d has wrong sign id", i);
      consistent = false;
    }
  }
  return consistent;
}

// ---- city blocks ----------------------------------------------------------------------------------

void edit_ctrl_e::drop_block_reference(map_edge_t& edge, int32_t block) {
  // Only a city road built in a render slot took a reference on the block's buildings.
  const int32_t slot = edge.visual_slot;
  if (slot < 0 || slot >= visual_slot_count || !visual_slots[slot].built || !server) return;
  server->remove_city_block_instance(map.city_blocks[block]);
}

int32_t edit_ctrl_e::add_city_block(map_edge_t& edge, uint8_t right) {
  if (edge_index(edge) < 0 || edge.kind != map_edge_city_road) {
    logger.warning("add_city_block: not a city road of the map");
    return -1;
  }
  const int32_t b = new_city_block();
  if (b < 0) return -1;
  map_city_block_t& block = map.city_blocks[b];
  block = map_city_block_t{};
  block.look = 0;
  block.seed = 0;
  block.background = -1;
  edge.fields[block_field(right)] = b;
  if (!build_city_block_outline(edge, right)) {
    remove_city_block(edge, right);
    return -1;
  }
  // Blocks of neighbours that the outline replaced may have lain below the new one.
  return edge.fields[block_field(right)];
}

void edit_ctrl_e::remove_city_block(map_edge_t& edge, uint8_t right) {
  const int32_t b = edge.fields[block_field(right)];
  if (b < 0 || b >= map.city_blocks.count) return;
  for (map_edge_t& e : map.edges) {
    if (e.kind != map_edge_city_road) continue;
    for (uint8_t side = 0; side < 2; ++side) {
      if (e.fields[block_field(side)] != b) continue;
      drop_block_reference(e, b);
      e.fields[block_field(side)] = -1;
    }
  }
  std::memmove(static_cast<void*>(map.city_blocks.data + b), map.city_blocks.data + b + 1,
               sizeof(map_city_block_t) * static_cast<size_t>(map.city_blocks.count - b - 1));
  --map.city_blocks.count;
  map_city_block_t& freed = map.city_blocks[map.city_blocks.count];
  freed = map_city_block_t{};
  freed.background = 0;
  for (map_edge_t& e : map.edges) {
    if (e.kind != map_edge_city_road) continue;
    for (uint8_t side = 0; side < 2; ++side)
      if (e.fields[block_field(side)] > b) --e.fields[block_field(side)];
  }
  if (server) server->renumber_city_blocks(b);
}

bool edit_ctrl_e::build_city_block_outline(map_edge_t& edge, uint8_t right) {
  const int32_t start = edge_index(edge);
  if (start < 0) return false;
  int32_t block = edge.fields[block_field(right)];
  if (block < 0 || block >= map.city_blocks.count) {
    logger.warning("city road %d names no city block on that side", start);
    return false;
  }
  const bool left = right == 0;

  // 1. The walk.
  block_walk_t walk = walk_block_edges(*this, edge, start, left);
  block_record_t* records = walk.records;
  const int count = walk.count;

  // 2. Refusals.
  if (walk.too_many || (walk.closed && count == 3)) {
    logger.verbose("no city block: %s around city road %d",
                   walk.too_many ? "more than four edges" : "a closed loop of three edges", start);
    return false;
  }

  // 3. Side points, then every edge takes the block on the side facing it.
  bool facing[max_block_edges] = {};
  if (!block_side_points(*this, records, count, left, facing)) return false;
  int32_t rebuild[max_block_edges];
  int rebuilds = 0;
  for (int r = 0; r < count; ++r) {
    map_edge_t& e = map.edges[records[r].edge];
    const uint8_t side = facing[r] ? 1 : 0;
    const int32_t held = e.fields[block_field(side)];
    if (held != -1 && held != block) {
      remove_city_block(e, side);
      // The removal renumbers the blocks above the removed one, the new one among them.
      block = edge.fields[block_field(right)];
    } else if (held == -1 && e.visual_slot >= 0 && slot_services_) {
      if (segment_visual_t* s = slot_services_->segments().slot(e.visual_slot)) s->free_mesh(*this);
      rebuild[rebuilds++] = records[r].edge;
    }
    e.fields[block_field(side)] = block;
  }

  // 4. The outline.
  vec_t points[4];
  block_outline(map, records, count, right == 0 ? 1 : 0, points);

  // 5. Finish: raised points, centred texture coordinates, normals, buildings.
  map_city_block_t& record = map.city_blocks[block];
  set_block_outline(record, points);
  if (server && record.buildings)
    server->build_city_block(*static_cast<seg_city_block_t*>(record.buildings), record);
  for (int i = 0; i < rebuilds; ++i) rebuild_slot(map.edges[rebuild[i]].visual_slot, rebuild[i]);
  return true;
}
