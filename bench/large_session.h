// A game or editor session of the test kit's host on the generated large map (the build writes
// it to VK_GENERATED_MAPS/large with tools/datagen/largemap.py: about 4,300 edges over 100 km x
// 100 km, 40 cities, 100 traders at their docks, 500 drivers), for the benchmarks that time
// whole steps on a map the size players make. A session lives to the program's end: the host
// outlives the benchmarks.
#pragma once
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/def.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "host/qsm/qsm_host.h"
#include "host/testkit/testkit.h"
#include "road/base_ctrl.h"
#include "road/collision/road_geo.h"
#include "vehicles/player/car_player.h"
#include "vehicles/traffic/traffic.h"
#include "vehicles/traffic/traffic_core.h"

namespace large_bench {

inline const char* tree() { return VK_GENERATED_MAPS "/large"; }

using clock_t_ = std::chrono::steady_clock;
inline double ms_since(clock_t_::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_t_::now() - t0).count();
}
// The processor time this thread has used, in ms: unlike the wall clock it does not count the
// time the busy machine gave to other programs.
inline double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The monotonic clock in seconds, as `perf record -k CLOCK_MONOTONIC` stamps its samples: a slow
// frame's start lets `perf script --time` pick out the samples of that frame.
inline double monotonic_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Page faults this thread took so far (minor and major), and the times another program took its
// processor from it: a frame that faults in many fresh pages, or that was pushed off its processor,
// shows it here.
struct thread_events_t {
  long faults = 0, preempted = 0;
};
inline thread_events_t thread_events() {
  rusage r{};
  getrusage(RUSAGE_THREAD, &r);
  return {r.ru_minflt + r.ru_majflt, r.ru_nivcsw};
}

// Peak resident set of this process, in MB.
inline double peak_rss_mb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_maxrss) / 1024.0;
}

// The controllers of the current game session.
struct game_t {
  game_bridge_t* bridge = nullptr;
  base_ctrl_e* ctrl = nullptr;
  car_player_e* truck = nullptr;
  traffic_core_t* traffic = nullptr;

  bool find() {
    bridge = current_bridge();
    if (!bridge || !bridge->base_ctrl || !bridge->avatar || !bridge->traffic) return false;
    ctrl = dynamic_cast<base_ctrl_e*>(static_cast<entity_t*>(bridge->base_ctrl->object));
    truck = dynamic_cast<car_player_e*>(static_cast<entity_t*>(bridge->avatar->object));
    auto* t = dynamic_cast<traffic_e*>(static_cast<entity_t*>(bridge->traffic->object));
    traffic = t ? t->core() : nullptr;
    return ctrl && truck && traffic;
  }
  // The road collision geometry's sub-segment slots: the key each holds (-1 none).
  std::vector<int32_t> collision_keys() const {
    std::vector<int32_t> keys;
    if (auto* geo = dynamic_cast<road_geo_t*>(ctrl->get_road_geo()))
      for (int i = 0; i < road_geo_slots; ++i) keys.push_back(geo->slot(i).key());
    return keys;
  }
  // Render slots holding an edge.
  int built_slots() const {
    int n = 0;
    for (int i = 0; i < ctrl->visual_slot_count; ++i) n += ctrl->visual_slots[i].item >= 0;
    return n;
  }
  // The traffic's spawn burst (as after a reset): as many cars as its rules let in, up to `wanted`.
  void fill_traffic(int wanted) {
    traffic->burst = true;
    for (int tries = 0; tries < 4 * traffic_slots && traffic->active_count < wanted; ++tries)
      traffic->spawn_car();
    traffic->burst = false;
  }
};

// Starts the host on the large tree; the career is the money race (the highway truck).
inline bool start_host(host::test_host& h, uint32_t seed) {
  h.data_tree(tree());
  h.args({"-homeless"});
  h.seed(seed);
  // No bench reads the host's draw records: it keeps none, as gamehost keeps none without --report,
  // so that the frames time the game and not the host's bookkeeping.
  h.record_draws(false);
  if (h.start() == 0) return false;
  // The models are parsed before the first frame, as gamehost parses them beside its start-up.
  host::qsm_preload({"/makes", "/models"});
  host::qsm_preload_wait();
  def_obj_t* context = context_def();
  if (!context) return false;
  context->set_value("scenario_def", "money_race.def");
  return true;
}

// Median, 99th percentile and worst of a series.
struct spread_t {
  double median = 0, p99 = 0, worst = 0, mean = 0;
  size_t worst_at = 0;
};
inline spread_t spread(const std::vector<double>& v) {
  spread_t s;
  if (v.empty()) return s;
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  s.median = sorted[sorted.size() / 2];
  s.p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  s.worst_at = static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
  s.worst = v[s.worst_at];
  double sum = 0;
  for (double x : v) sum += x;
  s.mean = sum / static_cast<double>(v.size());
  return s;
}

}  // namespace large_bench
