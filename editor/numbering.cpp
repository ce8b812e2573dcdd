// The passes that run before a map is written (road numbers, semaphore bases, the headquarters'
// city, no-weather boxes, free-item collision flags) and the road-name propagation. The floods
// keep their own work lists: a chain of many thousand roads must not exhaust the stack.
#include <algorithm>
#include <utility>
#include <vector>

#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "engine/log.h"
#include "road/segserver/seg_prefab.h"
#include "road/segserver/seg_server.h"

namespace {
// Fills in derived fields of the open map in place and spreads names along its roads. Road
// numbering seeds a flood at every arm of every junction, and the flood marks each edge as it
// queues it, so a road reached from both ends keeps its first number. Name propagation runs the
// same kind of flood from one node, writes to nodes instead of edges and stops at crosses.
// Semaphore bases are a running total over edges that have a definition. The headquarters' city
// and the collision flags are looked up in the segment server's tables, and without a server they
// fall back to no city and no collision.
constexpr eng::log_t logger{"editor.ctrl"};

constexpr int32_t semaphore_extra = 16;  // stop points of the junction's entries beside its curves
constexpr float no_weather_below = 700.0f;
constexpr float no_weather_above = 1300.0f;

bool is_plain(int32_t kind) { return kind == map_edge_city_road || kind == map_edge_road; }

}  // namespace

// Clears all numbers first, because the flood takes -1 to mean "not visited yet". A road that no
// junction leads to keeps -1.
void edit_ctrl_e::number_roads() {
  for (map_edge_t& e : map.edges) e.road_number = -1;
  int32_t next = edit_first_road_number;
  for (int32_t j = 0; j < map.edges.count; ++j) {
    if (!map_edge_is_junction(map.edges[j].kind)) continue;
    for (int slot = 0; slot < 4; ++slot) {
      const int32_t node = map.edges[j].node[slot];
      if (!valid_node(node)) continue;
      int32_t e = map.nodes[node].forward_edge;
      // The junction may be either link of its node, so the arm is whichever link is not the
      // junction itself.
      if (e == j) e = map.nodes[node].back_edge;
      // A number is used up only when the flood started. A road between two junctions is refused
      // at the second one, which leaves no gap in the sequence.
      if (valid_edge(e) && is_plain(map.edges[e].kind) && number_chain(next, j, e)) ++next;
    }
  }
}

// Returns false without touching anything when the edge is invalid or already numbered. `previous`
// is the junction the chain leaves.
bool edit_ctrl_e::number_chain(int32_t number, int32_t previous, int32_t edge) {
  if (!valid_edge(edge) || map.edges[edge].road_number != -1) return false;
  map.edges[edge].road_number = number;
  std::vector<std::pair<int32_t, int32_t>> work{{edge, previous}};  // (edge, the edge before it)
  while (!work.empty()) {
    // Copied by value: the entry is popped next, and later pushes may reallocate the list.
    const auto [current, before] = work.back();
    work.pop_back();
    for (int32_t node : map.edges[current].node) {
      if (!valid_node(node)) continue;
      for (int32_t linked : {map.nodes[node].back_edge, map.nodes[node].forward_edge}) {
        if (!valid_edge(linked) || linked == current || linked == before) continue;
        map_edge_t& e = map.edges[linked];
        if (map_edge_is_junction(e.kind) || e.road_number != -1) continue;
        // Numbered when queued, not when popped, so two neighbours cannot both queue the same
        // edge.
        e.road_number = number;
        work.emplace_back(linked, current);
      }
    }
  }
  return true;
}

// Gives each edge with a definition its own range of semaphore indices. With curve counts 10 and 0
// the bases are 0 and 26, and the total is 42. Edges without a definition keep their old value.
void edit_ctrl_e::assign_semaphore_bases() {
  int32_t total = 0;
  for (map_edge_t& e : map.edges) {
    const seg_prefab_def_t* def = get_edge_def(e, 0);
    if (!def) continue;
    e.semaphore = total;
    total += std::max(def->curve_count, 0) + semaphore_extra;
  }
  map.semaphore_count = total;
}

void edit_ctrl_e::prepare_misc_items() {
  for (map_misc_item_t& item : map.misc_items) {
    if (item.type == map_misc_headquarters) {
      // Stays -1 when there are no cities. On equal distances the earlier city wins, since only a
      // smaller one replaces it.
      item.value[1] = -1;
      double best = 1e21;
      const int32_t cities = server && server->cities ? server->city_count : 0;
      for (int32_t c = 0; c < cities; ++c) {
        const seg_city_rect_t& city = server->cities[c];
        const vec_t centre{(city.min_x + city.max_x) * 0.5f, city.height,
                           (city.min_z + city.max_z) * 0.5f};
        const double d = vec_dist(item.point[0], centre);
        if (d < best) {
          best = d;
          item.value[1] = c;
        }
      }
    } else if (item.type == map_misc_no_weather) {
      const vec_t p = item.point[0];
      const auto half_x = static_cast<float>(item.model);  // area width
      const auto half_z = static_cast<float>(item.look);   // area height
      // Two opposite corners, not yet sorted by axis. For a point at the origin with model 100 and
      // look 50 they are (-100, -700, 50) and (100, 1300, -50). The loop below swaps z, giving the
      // minimum in point 1 and the maximum in point 2. The centre is (0, 300, 0), above the item
      // because the box reaches higher than it goes deep.
      vec_t a{p.x - half_x, p.y - no_weather_below, p.z + half_z};
      vec_t b{p.x + half_x, p.y + no_weather_above, p.z - half_z};
      const vec_t centre = a + (b - a) * 0.5f;
      for (int k = 0; k < 3; ++k)
        if (vec_axis(a, k) > vec_axis(b, k)) std::swap(vec_axis(a, k), vec_axis(b, k));
      item.point[1] = a;
      item.point[2] = b;
      item.point[3] = centre;
    }
  }
}

// Only ever clears the flag. Without a server the model count is 0, so the range test fails before
// the server pointer is used.
void edit_ctrl_e::check_free_item_collision() {
  const int32_t models = server ? server->free_item_model_count : 0;
  for (int32_t i = 0; i < map.free_items.count; ++i) {
    map_free_item_t& item = map.free_items[i];
    if (!(item.flags & map_free_item_collision)) continue;
    if (item.model < 0 || item.model >= models || !server->free_item_models) {
      logger.warning("free item %d names model %d of %d; it cannot collide", i, item.model, models);
      item.flags &= ~map_free_item_collision;
      continue;
    }
    if (server->free_item_models[item.model].coll.index_count <= 0)
      item.flags &= ~map_free_item_collision;
  }
}

void edit_ctrl_e::propagate_road_name(int32_t node) {
  if (!valid_node(node)) return;
  const map_node_t& n = map.nodes[node];
  if (n.back_edge == -1 || n.forward_edge == -1) return;
  // The name spreads to one side only: backward when a cross lies ahead, otherwise forward. The
  // edge on the other side is passed as the one to hold back.
  if (n.forward_kind == map_edge_cross)
    set_road_name_from(n.road_name, n.forward_edge, n.back_edge);
  else
    set_road_name_from(n.road_name, n.back_edge, n.forward_edge);
}

void edit_ctrl_e::set_road_name_from(int32_t name, int32_t excluded, int32_t edge) {
  if (!valid_edge(edge)) return;
  // Each edge is entered at most once, so a loop of roads ends.
  std::vector<bool> entered(static_cast<size_t>(map.edges.count), false);
  entered[static_cast<size_t>(edge)] = true;
  std::vector<std::pair<int32_t, int32_t>> work{{edge, excluded}};
  while (!work.empty()) {
    const auto [current, before] = work.back();
    work.pop_back();
    for (int32_t node : map.edges[current].node) {
      if (!valid_node(node)) continue;
      // Written before the links are checked, so the node where a road meets a cross is named too,
      // though the cross is not entered.
      map.nodes[node].road_name = name;
      for (int32_t linked : {map.nodes[node].back_edge, map.nodes[node].forward_edge}) {
        if (!valid_edge(linked) || linked == current || linked == before) continue;
        if (map.edges[linked].kind == map_edge_cross || entered[static_cast<size_t>(linked)])
          continue;
        entered[static_cast<size_t>(linked)] = true;
        work.emplace_back(linked, current);
      }
    }
  }
}
