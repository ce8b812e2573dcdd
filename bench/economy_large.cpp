// The economy of the generated large map (bench/large_session.h: 40 cities, 100 traders at their
// docks, 24 cargos, 500 drivers, the route table of 4,950 routes) in a game session: the end of a
// week (the costs of every fleet, loan repayment, the weekly counters) and the job table made anew
// over the routes. (The economy's share of a frame is in the whole-frame figures of bench/drive and
// bench/traffic.) Timed by the thread's processor time, which a busy machine does not inflate.
#include <benchmark/benchmark.h>

#include "bench/large_session.h"
#include "economy/economy_ctrl.h"

namespace {

struct economy_session_t {
  host::test_host h;
  economy_ctrl_e* economy = nullptr;

  economy_session_t() {
    if (!large_bench::start_host(h, 7) || eng::cmd_execute("map large") != 1) return;
    game_bridge_t* b = current_bridge();
    if (!b || !b->economy) return;
    economy = dynamic_cast<economy_ctrl_e*>(static_cast<entity_t*>(b->economy->object));
    h.run_frames(10);
  }
};

economy_session_t& session() {
  static auto* s = new economy_session_t;  // lives to the end: the host outlives the benchmarks
  return *s;
}

template <class fn_t>
void timed(benchmark::State& state, fn_t&& fn) {
  economy_session_t& s = session();
  if (!s.economy) {
    state.SkipWithError("no economy on the large map");
    return;
  }
  for (auto _ : state) {
    const double cpu0 = large_bench::thread_cpu_ms();
    fn(*s.economy);
    state.SetIterationTime((large_bench::thread_cpu_ms() - cpu0) / 1000.0);
  }
  state.counters["cities"] = s.economy->cities.count;
  state.counters["traders"] = s.economy->traders.count;
  state.counters["drivers"] = s.economy->drivers.count;
  state.counters["jobs"] = s.economy->jobs.count;
}

void week_end(benchmark::State& state) {
  timed(state, [](economy_ctrl_e& e) { e.close_week(); });
}

void job_table(benchmark::State& state) {
  timed(state, [](economy_ctrl_e& e) { benchmark::DoNotOptimize(e.generate_jobs()); });
}

}  // namespace

BENCHMARK(week_end)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(job_table)->UseManualTime()->Unit(benchmark::kMillisecond);
