// The economy's recurring work over a large career: 100 cities, 500 drivers with their first jobs
// and routes, and four companies of eight trucks each, every truck with 20 accessories whose
// maintenance is read from their definition files. Timed: the end of a week (costs of every
// fleet, loan repayment, the weekly counters), one frame of the economy's handler (one driver,
// one opponent, the docks near the truck, the special offer, the time limit, one dock's re-arm),
// and a save plus load of the section's tables. The host of the test kit serves the definition
// files from a home folder the benchmark writes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/economy_world.h"
#include "engine/engine_api.h"
#include "host/testkit/testkit.h"

namespace {

constexpr int accessories = 20;
constexpr int dock_count = economy_bench::traders;
constexpr const char* make = "bench";

// The bench economy with a session's clock and truck: the truck stands at dock 0's first slot.
class session_economy_t : public economy_bench::bench_economy_t {
 public:
  // One frame of the economy's handler, in its order.
  void frame() {
    time += 0.02;
    clock += 1.6f;
    run_frame_steps(clock);
  }

  double time = 0.0;
  float clock = 0.0f;

 protected:
  double world_time() override { return time; }
  float frame_time() override { return 0.02f; }
  bool truck_position(vec_t& out) override {
    out = docks[0].slot_pos[0];
    return true;
  }
};

void write_make(host::test_host& h) {
  std::string description = "truck {\n  price = 100000\n";
  for (int a = 0; a < accessories; ++a) {
    char name[16];
    std::snprintf(name, sizeof name, "a%02d", a);
    description += "  access" + std::to_string(a) + " = " + name + "\n";
    h.write_data(std::string("/makes/truck/") + make + "/acc/" + name + "/!desc.def",
                 "accessory {\n  maint = " + std::to_string(10 + a) +
                     "\n  prestige = 1\n  price = " + std::to_string(1000 * (a + 1)) + "\n}\n");
  }
  h.write_data(std::string("/makes/truck/") + make + "/description.def", description + "}\n");
}

void fill_docks(session_economy_t& e) {
  e.docks.allocate(dock_count);
  e.docks.count = dock_count;
  for (int d = 0; d < dock_count; ++d) {
    dock_point_t& dock = e.docks[d];
    dock.edge = d;
    dock.trader = d;
    dock.slot_count = 3;
    for (int s = 0; s < dock_slots_max; ++s) {
      dock.slot_state[s] = slot_inactive;
      dock.slot_job[s] = -1;
      dock.slot_pos[s] =
          vec_t{100.0f * static_cast<float>(d), 0.0f, 500.0f * static_cast<float>(s)};
      dock.slot_rot[s] = quat_t::identity();
      dock.slot_trailer[s] = nullptr;
    }
  }
}

// Companies 0 to 3 own trucks 8c to 8c + 7 and employ their drivers.
void fill_fleets(session_economy_t& e) {
  for (int c = 0; c < economy_companies; ++c) {
    company_t& company = e.companies[c];
    company.money = 500000;
    company.loan = 100000;
    company.prestige = 20.0f;
    company.kind = c == 0 ? 0 : c;
    company.headquarters = c;
    company.target_city = c;
    company.level = 1;
    for (int s = 0; s < fleet_slots; ++s) {
      const int t = c * fleet_slots + s;
      company.fleet[s] = t;
      truck_record_t& truck = e.trucks[t];
      std::snprintf(truck.make, sizeof truck.make, "%s", make);
      for (int a = 0; a < accessories; ++a)
        std::snprintf(truck.accessories[a], sizeof truck.accessories[a], "a%02d", a);
      truck.state = truck_created | truck_in_fleet;
      truck.condition = 1.0f;
      e.drivers[t].owner = static_cast<int8_t>(c);
      e.drivers[t].salary = 1000 + 100 * s;
    }
  }
  e.companies[0].fleet[0] = 0;
}

struct session_t {
  host::test_host h;
  session_economy_t* economy = nullptr;
  bool ready = false;

  session_t() {
    h.args({"-homeless"});
    if (h.start() == 0 || h.mount_home().empty()) return;
    write_make(h);
    economy = new session_economy_t;
    economy_bench::fill_world(*economy);
    fill_docks(*economy);
    fill_fleets(*economy);
    economy->generate_jobs();
    economy->assign_initial_driver_jobs();
    // The player stands on dock 0, which is built.
    economy->activate_trader_dock(0, 0);
    economy->player_edge = 0;
    ready = economy->jobs.count > 0 && economy->compute_truck_maintenance(&economy->trucks[0]) ==
                                           accessories * 10 + accessories * (accessories - 1) / 2;
    if (!ready)
      std::fprintf(stderr, "economy: %d jobs, maintenance %d\n", economy->jobs.count,
                   economy->compute_truck_maintenance(&economy->trucks[0]));
  }
};

session_t& session() {
  static auto* s = new session_t;  // lives to the end: the host outlives the benchmarks
  return *s;
}

void close_week(benchmark::State& state) {
  session_t& s = session();
  if (!s.ready) {
    state.SkipWithError("the economy could not be set up");
    return;
  }
  for (auto _ : state) {
    s.economy->close_week();
    benchmark::DoNotOptimize(s.economy->companies[0].money);
  }
  state.counters["week_costs_0"] = s.economy->companies[0].week_costs;
}
BENCHMARK(close_week)->Unit(benchmark::kMillisecond);

void frame_handler(benchmark::State& state) {
  session_t& s = session();
  if (!s.ready) {
    state.SkipWithError("the economy could not be set up");
    return;
  }
  for (auto _ : state) s.economy->frame();
  state.counters["drivers"] = s.economy->drivers.count;
}
BENCHMARK(frame_handler)->Unit(benchmark::kMicrosecond);

void save_and_load_section(benchmark::State& state) {
  session_t& s = session();
  if (!s.ready) {
    state.SkipWithError("the economy could not be set up");
    return;
  }
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    s.economy->write_section_tables(bytes);
    if (s.economy->read_section_tables(bytes.data(), bytes.size(), 0) < 0) {
      state.SkipWithError("the section did not read back");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(save_and_load_section)->Unit(benchmark::kMillisecond);

}  // namespace
