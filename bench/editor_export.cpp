// The editor's save of a large map: about 20,000 edges with 100 loading docks, generated when the
// benchmark starts in an editor session on the data tree. A trunk road runs past 100 forks, each
// with a short spur to a dock, and past 100 more forks with long dead-end roads, so that every
// route search also walks the whole network. Measured: the AI data and the route table built in
// memory, and the whole save (pre-save passes, map bytes, both exports, the file replacement).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <vector>

#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "host/testkit/testkit.h"
#include "road/segserver/seg_server.h"

namespace {

constexpr int docks = 100;
constexpr int trunk_gap = 1;         // trunk roads between two forks
constexpr int spur_roads = 2;        // roads from a trunk fork to its dock
constexpr int dead_end_roads = 193;  // roads of a dead end
constexpr float road_length = 1000.0f;

class grid_builder {
 public:
  explicit grid_builder(edit_ctrl_e& c) : c_(c) {}

  int32_t node(float x, float z) {
    const int32_t i = c_.map.nodes.append(map_node_step);
    c_.map.nodes[i] = map_node_t{};
    c_.map.nodes[i].position = {x, 0.0f, z};
    return i;
  }
  int32_t road(int32_t a, int32_t b) {
    const int32_t e = c_.new_edge();
    map_edge_t edge = c_.road_template;
    edge.node[0] = a;
    edge.node[1] = b;
    edge.length = road_length;
    c_.map.edges[e] = edge;
    // A node that already leads on (a fork's node) takes the road on its other link.
    link(a, e, map_edge_road, c_.map.nodes[a].forward_edge == -1);
    link(b, e, map_edge_road, false);
    return e;
  }
  // A fork over the nodes; each node takes it on its free link.
  int32_t fork(std::initializer_list<int32_t> nodes, int32_t shipper) {
    const int32_t e = c_.new_edge();
    map_edge_t edge = c_.fork_template;
    edge.kind = map_edge_fork;
    edge.model = 0;
    for (int32_t& n : edge.node) n = -1;
    int slot = 0;
    for (int32_t n : nodes) edge.node[slot++] = n;
    edge.fields[map_field_shipper] = shipper;
    edge.fields[map_field_origin] = 0;
    edge.fields[map_field_flags] = 0;
    edge.length = road_length;
    c_.map.edges[e] = edge;
    for (int32_t n : nodes) link(n, e, map_edge_fork, c_.map.nodes[n].forward_edge == -1);
    return e;
  }
  // A chain of roads from the node, going along z at x; answers its last node.
  int32_t chain(int32_t from, int roads, float x, float z) {
    int32_t at = from;
    for (int k = 1; k <= roads; ++k) {
      const int32_t next = node(x, z + 1000.0f * static_cast<float>(k));
      road(at, next);
      at = next;
    }
    return at;
  }

 private:
  void link(int32_t n, int32_t e, int32_t kind, bool forward) {
    map_node_t& r = c_.map.nodes[n];
    if (forward) {
      r.forward_edge = e;
      r.forward_kind = kind;
    } else {
      r.back_edge = e;
      r.back_kind = kind;
    }
  }
  edit_ctrl_e& c_;
};

// Trunk: fork, gap, fork, gap ...; the forks alternate between a dock spur and a dead end.
void build_grid(edit_ctrl_e& c) {
  c.clear_map();
  grid_builder g(c);
  int32_t at = g.node(0, 0);
  float x = 0.0f;
  for (int k = 0; k < 2 * docks; ++k) {
    const int32_t branch = g.node(x + 500.0f, 1000.0f);
    const int32_t on = g.node(x + 1000.0f, 0);
    g.fork({at, on, branch}, -1);
    if (k % 2 == 0) {
      const int32_t end = g.chain(branch, spur_roads, x + 500.0f, 1000.0f);
      g.fork({end}, 0);
    } else {
      g.chain(branch, dead_end_roads, x + 500.0f, 1000.0f);
    }
    x += 1000.0f;
    at = g.chain(on, trunk_gap, x, 0.0f);
    // The chain runs along z; the trunk goes on from its end.
    x += 1000.0f;
  }
}

struct session_t {
  host::test_host h;
  edit_ctrl_e* ctrl = nullptr;
  bool ready = false;

  session_t() {
    h.args({"-homeless"});
    if (h.start() == 0 || eng::cmd_execute("edit") != 1 || !current_bridge() ||
        !current_bridge()->base_ctrl)
      return;
    ctrl = dynamic_cast<edit_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
    if (!ctrl || h.mount_home().empty()) return;
    eng::vfs_mkdir("/maps", 511);
    build_grid(*ctrl);
    ready = ctrl->map.edges.count > 19000 && ctrl->find_loading_docks(nullptr, 0, false) == docks;
    if (!ready)
      std::fprintf(stderr, "grid: %d edges, %d docks\n", ctrl->map.edges.count,
                   ctrl->find_loading_docks(nullptr, 0, false));
  }
};

session_t& session() {
  static auto* s = new session_t;  // lives to the end: the host outlives the benchmarks
  return *s;
}

void BM_ExportsInMemory(benchmark::State& state) {
  session_t& s = session();
  if (!s.ready) {
    state.SkipWithError("the grid could not be built");
    return;
  }
  std::vector<uint8_t> aid, rte;
  char why[256];
  for (auto _ : state) {
    bool apart = false;
    if (!s.ctrl->build_ai_data(aid, why, sizeof why) ||
        !s.ctrl->build_route_table(rte, why, sizeof why, &apart)) {
      state.SkipWithError(why);
      return;
    }
    benchmark::DoNotOptimize(rte.data());
  }
  state.counters["edges"] = s.ctrl->map.edges.count;
  state.counters["aid_bytes"] = static_cast<double>(aid.size());
  state.counters["rte_bytes"] = static_cast<double>(rte.size());
}
BENCHMARK(BM_ExportsInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WholeSave(benchmark::State& state) {
  session_t& s = session();
  if (!s.ready) {
    state.SkipWithError("the grid could not be built");
    return;
  }
  for (auto _ : state) {
    if (!s.ctrl->save_map_as("grid.mbd", true)) {
      state.SkipWithError(s.ctrl->last_save.message);
      return;
    }
  }
  state.counters["routes"] = s.ctrl->last_save.routes;
}
BENCHMARK(BM_WholeSave)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
