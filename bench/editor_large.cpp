// The editor on the generated large map (bench/large_session.h): opening it (the session command
// "edit large": the editor controller reads the map, its trailer and edit.ini, builds the spatial
// index and the slots of its view), the AI data and route table built in memory (100 docks, all
// 4,950 routes), and the whole save (pre-save passes, map bytes, both exports, the files replaced
// in the home). Timed by the thread's processor time, which a busy machine does not inflate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/large_session.h"
#include "editor/edit_ctrl.h"

namespace {

struct editor_t {
  host::test_host h;
  bool ready = false;

  editor_t() {
    h.data_tree(large_bench::tree());
    h.args({"-homeless"});
    h.keep_draw_records(2);
    ready = h.start() != 0 && !h.mount_home().empty();
    if (ready) eng::vfs_mkdir("/maps", 511);
  }
  edit_ctrl_e* ctrl() const {
    game_bridge_t* b = current_bridge();
    return b && b->base_ctrl
               ? dynamic_cast<edit_ctrl_e*>(static_cast<entity_t*>(b->base_ctrl->object))
               : nullptr;
  }
};

editor_t& editor() {
  static auto* e = new editor_t;  // lives to the end: the host outlives the benchmarks
  return *e;
}

// The editor controller on the large map, opened when no benchmark opened it yet.
edit_ctrl_e* large_map_editor(benchmark::State& state) {
  editor_t& e = editor();
  edit_ctrl_e* ctrl = e.ctrl();
  if (!ctrl && e.ready && eng::cmd_execute("edit large") == 1) ctrl = e.ctrl();
  if (!ctrl) state.SkipWithError("no editor session on the large map");
  return ctrl;
}

void editor_open(benchmark::State& state) {
  editor_t& e = editor();
  if (!e.ready) {
    state.SkipWithError("no editor host");
    return;
  }
  for (auto _ : state) {
    const double cpu0 = large_bench::thread_cpu_ms();
    const int done = eng::cmd_execute("edit large");
    e.h.run_frames(1);
    state.SetIterationTime((large_bench::thread_cpu_ms() - cpu0) / 1000.0);
    if (done != 1 || !e.ctrl()) {
      state.SkipWithError("edit large failed");
      return;
    }
  }
  state.counters["edges"] = e.ctrl()->map.edges.count;
}

void editor_exports(benchmark::State& state) {
  edit_ctrl_e* ctrl = large_map_editor(state);
  if (!ctrl) return;
  std::vector<uint8_t> aid, rte;
  char why[256];
  for (auto _ : state) {
    const double cpu0 = large_bench::thread_cpu_ms();
    bool apart = false;
    if (!ctrl->build_ai_data(aid, why, sizeof why) ||
        !ctrl->build_route_table(rte, why, sizeof why, &apart)) {
      state.SkipWithError(why);
      return;
    }
    state.SetIterationTime((large_bench::thread_cpu_ms() - cpu0) / 1000.0);
  }
  state.counters["aid_bytes"] = static_cast<double>(aid.size());
  state.counters["rte_bytes"] = static_cast<double>(rte.size());
}

void editor_save(benchmark::State& state) {
  edit_ctrl_e* ctrl = large_map_editor(state);
  if (!ctrl) return;
  for (auto _ : state) {
    const double cpu0 = large_bench::thread_cpu_ms();
    if (!ctrl->save_map_as("large_copy.mbd", true)) {
      state.SkipWithError(ctrl->last_save.message);
      return;
    }
    state.SetIterationTime((large_bench::thread_cpu_ms() - cpu0) / 1000.0);
  }
  state.counters["docks"] = ctrl->last_save.docks;
  state.counters["routes"] = ctrl->last_save.routes;
}

}  // namespace

BENCHMARK(editor_open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(editor_exports)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(editor_save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
