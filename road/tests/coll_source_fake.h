// The base fake of the road collision builders' source: road map records and free items in plain
// vectors and the controller's two block pools. Terrain profiles, junction definitions, templates
// and free-item models are absent until a test's source overrides them.
#pragma once
#include <cstdint>
#include <vector>

#include "road/collision/road_subseg.h"

namespace road_test {

// Element `i` of `v`; null when out of range.
template <class T>
const T* at(const std::vector<T>& v, int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(v.size()) ? &v[static_cast<size_t>(i)] : nullptr;
}

struct fake_coll_source_t : road_coll_source_t {
  // Blocks per chunk of the 65,536-byte mesh pool and of the 4,096-byte small pool.
  fake_coll_source_t(int32_t mesh_chunk, int32_t small_chunk) {
    mesh.set_pars(65536, mesh_chunk);
    small.set_pars(4096, small_chunk);
  }

  const float* terrain_profile(int32_t) const override { return nullptr; }
  const map_node_t* node(int32_t i) const override { return at(nodes, i); }
  const map_edge_t* edge(int32_t i) const override { return at(edges, i); }
  int32_t junction_node_count(const map_edge_t&) const override { return 0; }
  const float* junction_profile(const map_edge_t&, int32_t, int32_t) const override {
    return nullptr;
  }
  const map_free_item_t* free_item(int32_t i) const override { return at(items, i); }
  bool free_item_model(int32_t, const char**, road_coll_copy_t*) const override { return false; }
  bmem_manager* mesh_pool() override { return &mesh; }
  bmem_manager* small_pool() override { return &small; }

  bmem_manager mesh, small;
  std::vector<map_node_t> nodes;
  std::vector<map_edge_t> edges;
  std::vector<map_free_item_t> items;
};

}  // namespace road_test
