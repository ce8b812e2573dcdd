// A small road map for the area map's tests: nodes, edges and free items with their bounds, the
// spatial index over them, city rectangles, road names, junction definitions by edge, visited
// dealers, traders and a current job, all answered through area_map_source_t.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "screens/map/area_map.h"
#include "screens/map/area_map_roads.h"

namespace map_test {

// One quad copied out of a chunk: its four corners in vertex order and the colour of its first
// corner. Colours of the other three corners are not kept, so a test on shading within a quad has
// to read the chunk itself.
struct band_t {
  vec_t v[4];
  uint32_t colour;
};

class fixture_map final : public area_map_source_t {
 public:
  // EXPECT_TRUE rather than ASSERT_TRUE, because the fatal form returns from the function, which a
  // constructor does not allow.
  fixture_map() { EXPECT_TRUE(road_map_init_arrays(map)); }

  int32_t node(vec_t p, vec_t dir = {0.0f, 0.0f, -1.0f}, int32_t road_name = -1,
               uint32_t flags = 0) {
    const int32_t i = map.nodes.append(map_node_step);
    map.nodes[i].position = p;
    map.nodes[i].direction = dir;
    map.nodes[i].road_name = road_name;
    map.nodes[i].flags = flags;
    return i;
  }
  // Nodes after the fourth are dropped, and slots without a given node stay as append made them.
  // The bounds are not set here; index_it computes them from the nodes.
  int32_t edge(int32_t kind, std::vector<int32_t> nodes, uint32_t flags = 0) {
    const int32_t i = map.edges.append(map_edge_step);
    map_edge_t& e = map.edges[i];
    e.kind = kind;
    for (size_t k = 0; k < nodes.size() && k < 4; ++k) e.node[k] = nodes[k];
    e.fields[map_field_flags] = static_cast<int32_t>(flags);
    e.fields[map_field_shipper] = -1;
    e.fields[7] = -1;
    return i;
  }
  // Unlike an edge, a free item gets its bounds at once: 100 units around p, so x = 0 gives
  // -100..100.
  int32_t free_item(vec_t p) {
    const int32_t i = map.free_items.append(map_item_step);
    map.free_items[i].position = p;
    grow(map.free_items[i].bounds, p, 100.0f);
    return i;
  }
  // Bounds of the edges from their nodes, then the index.
  void index_it() {
    // Call this after the last node, edge and item is added and before anything asks for
    // index_root. Old bounds are reset first, so a second call after moving a node does not keep
    // the former extent.
    for (map_edge_t& e : map.edges) {
      e.bounds = map_bounds_t{};
      for (int32_t n : e.node)
        if (n >= 0 && n < map.nodes.count) grow(e.bounds, map.nodes[n].position, 500.0f);
      // An edge whose first node is missing also covers 500 units around the origin, so that it
      // still has a real box when none of its nodes is valid.
      if (e.node[0] < 0 || e.node[0] >= map.nodes.count) grow(e.bounds, {0, 0, 0}, 500.0f);
    }
    ASSERT_TRUE(index.build(map));
  }
  static void grow(map_bounds_t& b, const vec_t& p, float r) {
    // Entries 3 and 4 are the diagonals, half of x + z and half of x - z. For p = (100, 0, 40) and
    // r = 10 they span 60..80 and 20..40.
    const float lo[5] = {p.x - r, p.y - r, p.z - r, (p.x + p.z) * 0.5f - r, (p.x - p.z) * 0.5f - r};
    const float hi[5] = {p.x + r, p.y + r, p.z + r, (p.x + p.z) * 0.5f + r, (p.x - p.z) * 0.5f + r};
    for (int k = 0; k < 5; ++k) {
      b.min[k] = std::fmin(b.min[k], lo[k]);
      b.max[k] = std::fmax(b.max[k], hi[k]);
    }
  }
  static map_bounds_t everything() {
    return area_map_box({-2.0e6f, -2.0e6f, -2.0e6f}, {2.0e6f, 2.0e6f, 2.0e6f});
  }

  const road_map_t* road_map() override { return &map; }
  const aabb_node_t* index_root() override { return index.root(); }
  const seg_prefab_def_t* edge_def(const map_edge_t& e, bool& hazard) override {
    // The edge's index comes from its address, so e must be the element inside map.edges, not a
    // copy of it. The hazard flag is written even when no definition is found.
    const auto i = static_cast<int32_t>(&e - map.edges.data);
    hazard = hazards.count(i) != 0;
    const auto found = defs.find(i);
    return found == defs.end() ? nullptr : &found->second;
  }
  int32_t city_count() override { return static_cast<int32_t>(cities.size()); }
  const seg_city_rect_t* city(int32_t i) override {
    return i >= 0 && i < city_count() ? &cities[static_cast<size_t>(i)] : nullptr;
  }
  const char* road_name(int32_t i) override {
    return i >= 0 && i < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(i)].c_str()
                                                            : nullptr;
  }
  bool dealer_visited(int32_t d) override { return visited.count(d) != 0; }
  int32_t trader_count() override { return traders; }
  const char* city_name(int32_t i) override {
    return i >= 0 && i < static_cast<int32_t>(city_names.size())
               ? city_names[static_cast<size_t>(i)].c_str()
               : nullptr;
  }
  const char* trader_icon(int32_t i) override {
    return i >= 0 && i < traders ? "/shaders/ui/map/trader.shd" : nullptr;
  }
  bool job_target(vec_t& t) override {
    // The target is written even without a job; the return value alone tells whether it counts.
    t = target;
    return has_job;
  }

  // Makes the edge's definition, or clears the one it had. The reference stays valid while other
  // edges get theirs, since a std::map does not move its elements.
  seg_prefab_def_t& def_of(int32_t edge, int32_t node_count) {
    seg_prefab_def_t& d = defs[edge];
    d = seg_prefab_def_t{};
    d.node_count = node_count;
    return d;
  }

  road_map_t map;
  // Built from map by index_it; later changes to the map need another call.
  spatial_index_t index;
  std::vector<seg_city_rect_t> cities;
  std::vector<std::string> city_names;
  std::vector<std::string> names;
  std::map<int32_t, seg_prefab_def_t> defs;
  std::set<int32_t> hazards;
  std::set<int32_t> visited;
  int32_t traders = 0;
  bool has_job = false;
  vec_t target{};
};

inline seg_city_rect_t city_rect(float min_x, float max_x, float min_z, float max_z) {
  seg_city_rect_t c{};
  c.min_x = min_x;
  c.max_x = max_x;
  c.min_z = min_z;
  c.max_z = max_z;
  return c;
}

// Every quad of the lists, in order.
inline std::vector<band_t> bands_of(const area_map_lists_t& lists) {
  std::vector<band_t> out;
  for (vdatalist_t::node_t* n = lists.chunks.head; n; n = n->next) {
    const auto* c = static_cast<const area_map_chunk_t*>(n->data());
    // An incomplete last quad is left out: 10 vertices give the quads at 0 and 4, and the last two
    // are skipped.
    for (int v = 0; v + 3 < c->vertex_count; v += 4)
      out.push_back(
          {{c->positions[v], c->positions[v + 1], c->positions[v + 2], c->positions[v + 3]},
           c->colours[v]});
  }
  return out;
}

inline std::vector<area_map_marker_t> markers_of(const area_map_lists_t& lists) {
  std::vector<area_map_marker_t> out;
  for (vdatalist_t::node_t* n = lists.markers.head; n; n = n->next)
    out.push_back(*static_cast<const area_map_marker_t*>(n->data()));
  return out;
}

// The centre line of a band: the midpoints of its two ends.
inline void band_ends(const band_t& b, vec_t& from, vec_t& to) {
  // Corners 0 and 1 form one end, 2 and 3 the other; height is dropped. Corners at x = -5 and x =
  // 5 give an end at x = 0.
  from = {(b.v[0].x + b.v[1].x) * 0.5f, 0.0f, (b.v[0].z + b.v[1].z) * 0.5f};
  to = {(b.v[2].x + b.v[3].x) * 0.5f, 0.0f, (b.v[2].z + b.v[3].z) * 0.5f};
}

}  // namespace map_test
