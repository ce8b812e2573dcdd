// The area map's road bands: build_roads over a generated map of 10,000 edges (a grid of roads
// with a fork at every tenth place, named and unnamed nodes, a few cities), in overview as the
// notebook's road-map page builds the whole map. It runs when a page opens or the truck moved
// 2000 cm, inside one frame: the target is under 5 ms. The counter "records" is the number of
// draw records the map then hands to the renderer each frame (one per chunk).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/shared/shared_init.h"
#include "host/win32/win32.h"
#include "screens/map/area_map_roads.h"

namespace {

class generated_map final : public area_map_source_t {
 public:
  explicit generated_map(int edges) {
    road_map_init_arrays(map);
    def.node_count = 3;
    const int side = 100;
    for (int i = 0; i < edges; ++i) {
      const float x = static_cast<float>(i % side) * 30000.0f - 1.5e6f;
      const float z = static_cast<float>(i / side) * 30000.0f - 1.5e6f;
      const int32_t name = i % 3 == 0 ? -1 : i % 7;
      const int32_t a = node({x, 0, z}, name), b = node({x, 0, z - 20000.0f}, -1);
      const int32_t e = map.edges.append(map_edge_step);
      map_edge_t& edge = map.edges[e];
      edge.kind = i % 10 == 9 ? map_edge_fork : map_edge_road;
      edge.node[0] = a;
      edge.node[1] = b;
      if (edge.kind == map_edge_fork) edge.node[2] = node({x + 5000.0f, 0, z - 10000.0f}, -1);
      edge.fields[map_field_shipper] = -1;
      edge.fields[7] = -1;
      for (int32_t n : edge.node)
        if (n >= 0) grow(edge.bounds, map.nodes[n].position);
    }
    index.build(map);
    for (int c = 0; c < 20; ++c) {
      seg_city_rect_t r{};
      r.min_x = static_cast<float>(c) * 140000.0f - 1.4e6f;
      r.max_x = r.min_x + 40000.0f;
      r.min_z = -20000.0f;
      r.max_z = 20000.0f;
      cities.push_back(r);
    }
  }

  const road_map_t* road_map() override { return &map; }
  const aabb_node_t* index_root() override { return index.root(); }
  const seg_prefab_def_t* edge_def(const map_edge_t& e, bool& hazard) override {
    hazard = false;
    return e.kind == map_edge_fork ? &def : nullptr;
  }
  int32_t city_count() override { return static_cast<int32_t>(cities.size()); }
  const seg_city_rect_t* city(int32_t i) override { return &cities[static_cast<size_t>(i)]; }
  const char* road_name(int32_t i) override {
    static const char* const names[7] = {"I25", "51", "7", "I3", "A1", "12", "900"};
    return i >= 0 && i < 7 ? names[i] : nullptr;
  }
  bool dealer_visited(int32_t) override { return false; }
  int32_t trader_count() override { return 0; }
  const char* city_name(int32_t) override { return nullptr; }
  const char* trader_icon(int32_t) override { return nullptr; }
  bool job_target(vec_t&) override { return false; }

 private:
  int32_t node(const vec_t& p, int32_t name) {
    const int32_t i = map.nodes.append(map_node_step);
    map.nodes[i].position = p;
    map.nodes[i].direction = {0.0f, 0.0f, -1.0f};
    map.nodes[i].road_name = name;
    map.nodes[i].flags = name >= 0 ? map_node_show_name : 0;
    return i;
  }
  static void grow(map_bounds_t& b, const vec_t& p) {
    const float v[5] = {p.x, p.y, p.z, (p.x + p.z) * 0.5f, (p.x - p.z) * 0.5f};
    for (int k = 0; k < 5; ++k) {
      if (v[k] < b.min[k]) b.min[k] = v[k];
      if (v[k] > b.max[k]) b.max[k] = v[k];
    }
  }

  road_map_t map;
  spatial_index_t index;
  seg_prefab_def_t def{};
  std::vector<seg_city_rect_t> cities;
};

void build_roads(benchmark::State& state) {
  static const bool bound = [] {
    host::shared_init();
    // Answers the number of names the engine lacks: none.
    return eng::bind_engine(host::engine_handle(), [](void* lib, const char* name) {
             return GetProcAddress(lib, name);
           }) == 0;
  }();
  if (!bound) {
    state.SkipWithError("the engine did not bind");
    return;
  }
  generated_map source(static_cast<int>(state.range(0)));
  area_map_lists_t lists;
  const map_bounds_t all =
      area_map_box({-1.88e6f, -1.88e6f, -1.88e6f}, {1.88e6f, 1.88e6f, 1.88e6f});
  int built = 0;
  for (auto _ : state) {
    built = area_map_build_roads(source, all, false, lists);
    benchmark::DoNotOptimize(lists.chunks.head);
  }
  state.counters["edges"] = built;
  state.counters["records"] = lists.chunks.count;
  state.counters["markers"] = lists.markers.count;
}
BENCHMARK(build_roads)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
