// The job table of a new career and the drivers' first jobs over a large world: 100 cities with
// four traders each (every trader a dock, a route between every two docks), 40 cargos and 500
// drivers, a third of them with preferred cities and half with preferred cargos.
#include <benchmark/benchmark.h>

#include "bench/economy_world.h"

namespace {

using economy_bench::bench_economy_t;
using economy_bench::fill_world;

bench_economy_t& world() {
  static bench_economy_t* e = [] {
    auto* w = new bench_economy_t;
    fill_world(*w);
    return w;
  }();
  return *e;
}

void generate_jobs(benchmark::State& state) {
  bench_economy_t& e = world();
  for (auto _ : state) benchmark::DoNotOptimize(e.generate_jobs());
  state.counters["jobs"] = e.jobs.count;
}
BENCHMARK(generate_jobs)->Unit(benchmark::kMillisecond);

void assign_initial_driver_jobs(benchmark::State& state) {
  bench_economy_t& e = world();
  e.generate_jobs();
  for (auto _ : state) e.assign_initial_driver_jobs();
  int assigned = 0;
  for (int d = 0; d < e.drivers.count; ++d) assigned += e.drivers[d].jobs[4] != -1;
  state.counters["full_plans"] = assigned;
}
BENCHMARK(assign_initial_driver_jobs)->Unit(benchmark::kMillisecond);

}  // namespace
