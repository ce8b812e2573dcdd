// Building render slots: tavenor's road 2 (six terrain quads a side, a railing, vegetation and
// terrain noise) and its cross, each built into one slot again and again. Slots coming into view
// are built inside a frame, so several of them must fit a 20 ms frame with room to spare: the
// target is under 0.3 ms for a road slot.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "host/engine/host.h"
#include "road/base_ctrl.h"
#include "road/render/segment_visual.h"
#include "road/segserver/seg_server.h"

// The module's registration binds the engine and the model library, which the templates' models
// come from.
extern "C" int DLL_register(void* engine);

namespace {

class bench_ctrl_e final : public base_ctrl_e {
 public:
  bench_ctrl_e() { server = new seg_server_t; }
};

void build_slot(benchmark::State& state) {
  host::set_data_dirs({VK_SOURCE_DIR "/data", VK_SOURCE_DIR "/testdata/tavenor_small"});
  static const bool registered = DLL_register(host::engine_handle()) != 0;
  if (!registered) {
    state.SkipWithError("the module did not register");
    return;
  }
  auto* ctrl = new bench_ctrl_e;
  if (!ctrl->set_slot_counts(1, 1) || ctrl->init(-10) != 0 || ctrl->init(0) != 0 ||
      ctrl->load_map("/maps/tavenor.mbd", nullptr) <= 0) {
    state.SkipWithError("tavenor did not load");
    delete ctrl;
    return;
  }
  map_edge_t& edge = ctrl->map.edges[static_cast<int32_t>(state.range(0))];
  {
    segment_visual_t slot;
    for (auto _ : state) {
      if (!slot.build(*ctrl, edge, false)) {
        for (const host::log_line& line : host::log_lines())
          std::fprintf(stderr, "%s\n", line.text.c_str());
        state.SkipWithError("the edge did not build");
        break;
      }
      benchmark::DoNotOptimize(slot.pieces);
    }
    slot.release(*ctrl);
  }
  ctrl->destroy(0);
  ctrl->destroy(10);
  delete ctrl;
  host::log_clear();
}

}  // namespace

// Road 2, then the cross (edge 3).
BENCHMARK(build_slot)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
