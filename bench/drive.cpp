// A drive of 20 km across the generated large map (bench/large_session.h) with the camera on the
// truck: the test driver (game/tests/drive/) holds the keys of the highway truck, asking for
// 90 km/h (50 through junctions, less behind cars and in bends), from the start north past
// the motorway and through five cities of the core, while the segments stream in and out, the
// traffic refills and the economy runs. Every frame is timed (the whole world frame: physics,
// controllers, traffic, segment builds, draw submissions) by the processor time of the thread,
// which a busy machine does not inflate, and by the wall clock. The figures are the median, the
// 99th percentile and the worst frame, and what the worst frame did: render slots built, road
// collision sub-segments built, cars spawned, world-map rows streamed (the large tree mounts no
// world map, so none). Frames that built render slots are also timed apart, which gives the cost
// of a segment build. DRIVE_TRACE=N prints the truck every N frames, where it stands (how far left
// or right of its lane) and the car in its way; DRIVE_SEED=N plays the session on another seed of
// the host (58 without it) over the same map.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/large_session.h"
#include "game/tests/drive/player.h"
#include "game/tests/drive/road_paths.h"
#include "road/game_ctrl/game_ctrl.h"

namespace {

constexpr float drive_length = 20.0f * 100000.0f;  // cm
constexpr float frame_dt = 0.02f;
constexpr double frame_budget_ms = 8.0;
constexpr double frame_goal_ms = 3.0;
constexpr size_t frames_max = 150000;  // 50 minutes of game time: the truck is stuck

struct frame_record_t {
  double cpu_ms, wall_ms;
  int builds;            // render slots that took another edge
  int collision_builds;  // road collision sub-segments that took another item
  int spawned;           // cars that came into play
  long faults;           // page faults the thread took
  long preempted;        // times another program took the processor
  double started;        // the monotonic clock at its start, in s (perf record -k CLOCK_MONOTONIC)
};

int changed(const std::vector<int32_t>& before, const std::vector<int32_t>& after) {
  int n = 0;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) n += before[i] != after[i];
  return n;
}

void drive(benchmark::State& state) {
  for (auto _ : state) {
    host::test_host h;
    const char* seed_text = std::getenv("DRIVE_SEED");
    const uint32_t seed = seed_text ? static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 10)) : 58;
    if (!large_bench::start_host(h, seed) || eng::cmd_execute("map large") != 1) {
      state.SkipWithError("no session on the large map");
      return;
    }
    large_bench::game_t g;
    if (!g.find()) {
      state.SkipWithError("no truck, controller or traffic");
      return;
    }
    h.frame_time(frame_dt);
    h.run_frames(1);
    const vec_t start = g.truck->motion()->position;
    auto* ctrl = dynamic_cast<game_ctrl_e*>(g.ctrl);
    if (!ctrl) {
      state.SkipWithError("no game controller");
      return;
    }
    const testdrive::path_t path = testdrive::lane_path_ahead(
        ctrl->map, start, {0.0f, 0.0f, -1.0f}, drive_length + 50000.0f, testdrive::outer_lane(*ctrl));
    if (path.length() < drive_length) {
      state.SkipWithError("the road north is shorter than the drive");
      return;
    }
    const unsigned long trace = std::getenv("DRIVE_TRACE") ? std::strtoul(std::getenv("DRIVE_TRACE"), nullptr, 10) : 0;
    testdrive::leg_t leg;
    leg.cruise = 90.0f / 3.6f;
    leg.stop_at_end = false;
    testdrive::driver_t driver(path, leg);
    testdrive::player_t player(h, g.truck, frame_dt);
    std::vector<int32_t> slots(static_cast<size_t>(g.ctrl->visual_slot_count));
    std::vector<frame_record_t> frames;
    float worst_off_lane = 0.0f;
    double speed_sum = 0.0;
    int cars_sum = 0;
    while (driver.along() < drive_length && frames.size() < frames_max) {
      const testdrive::truck_view_t view = player.view();
      player.keyboard.apply(
          driver.step(view, frame_dt, testdrive::traffic_obstacles(*g.traffic)), leg.analog);
      for (int i = 0; i < g.ctrl->visual_slot_count; ++i) slots[i] = g.ctrl->visual_slots[i].item;
      const std::vector<int32_t> collision = g.collision_keys();
      const int cars = g.traffic->active_count;
      const large_bench::thread_events_t events0 = large_bench::thread_events();
      const double started = large_bench::monotonic_s();
      const double cpu0 = large_bench::thread_cpu_ms();
      const auto t0 = large_bench::clock_t_::now();
      player.run(1);
      const double wall = large_bench::ms_since(t0), cpu = large_bench::thread_cpu_ms() - cpu0;
      const large_bench::thread_events_t events = large_bench::thread_events();
      int builds = 0;
      for (int i = 0; i < g.ctrl->visual_slot_count; ++i)
        builds += g.ctrl->visual_slots[i].item != slots[i];
      frames.push_back({cpu, wall, builds, changed(collision, g.collision_keys()),
                        std::max(0, g.traffic->active_count - cars), events.faults - events0.faults,
                        events.preempted - events0.preempted, started});
      if (frames.size() > 1000) worst_off_lane = std::max(worst_off_lane, driver.off_path());
      speed_sum += g.truck->speed_ms * 3.6;
      cars_sum += g.traffic->active_count;
      if (trace && frames.size() % trace == 0) {
        // The car in the way points into the list: it must outlive the line printed.
        const std::vector<testdrive::obstacle_t> obstacles = testdrive::traffic_obstacles(*g.traffic);
        const testdrive::obstacle_t* blocker = nullptr;
        const float clear = driver.clear_ahead(obstacles, &blocker);
        const vec_t at = g.truck->motion()->position;
        const vec_t heading = driver.path().heading_at(driver.along());
        const float left = vec_dot(testdrive::ground(at) - driver.path().at(driver.along()),
                                   vec_t{heading.z, 0.0f, -heading.x});
        std::printf("frame %zu: %.2f km along, %.0f km/h, %.2f m %s of the lane, %d cars, %.3f ms; "
                    "at %.0f %.0f",
                    frames.size(), driver.along() / 100000.0f, g.truck->speed_ms * 3.6f,
                    std::fabs(left) / 100.0f, left > 0.0f ? "left" : "right",
                    g.traffic->active_count, cpu, at.x, at.z);
        if (blocker)
          std::printf("; the car in its way %.1f m ahead at %.0f %.0f, %.0f km/h", clear / 100.0f,
                      blocker->position.x, blocker->position.z, blocker->speed * 0.036f);
        std::printf("\n");
      }
    }
    if (frames.size() >= frames_max) state.SkipWithError("the truck did not finish the drive");
    std::vector<double> all, wall, building, plain;
    int over_budget = 0, over_goal = 0, builds = 0, collision_builds = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const frame_record_t& f = frames[i];
      if (f.cpu_ms > frame_goal_ms) {
        ++over_goal;
        std::printf("frame %zu took %.3f ms (wall %.3f ms): %d segment builds, %d collision "
                    "sub-segments, %d cars spawned, %ld page faults, %ld times off the processor; "
                    "started at %.6f s\n",
                    i, f.cpu_ms, f.wall_ms, f.builds, f.collision_builds, f.spawned, f.faults,
                    f.preempted, f.started);
      }
      all.push_back(f.cpu_ms);
      wall.push_back(f.wall_ms);
      (f.builds ? building : plain).push_back(f.cpu_ms);
      over_budget += f.cpu_ms > frame_budget_ms;
      builds += f.builds;
      collision_builds += f.collision_builds;
    }
    const large_bench::spread_t s = large_bench::spread(all);
    const large_bench::spread_t w = large_bench::spread(wall);
    const large_bench::spread_t b = large_bench::spread(building);
    const large_bench::spread_t p = large_bench::spread(plain);
    const frame_record_t& worst = frames[s.worst_at];
    const double n = static_cast<double>(frames.size());
    std::printf(
        "drive: %.1f km in %zu frames (%.0f s of game time) at %.1f km/h on average, the truck at "
        "most %.2f m off its lane, %.1f cars in play on average\n"
        "  frame (thread time): median %.3f ms, 99th percentile %.3f ms, worst %.3f ms (frame %zu: "
        "%d segment builds, %d collision sub-segments, %d cars spawned, 0 world-map rows); %d "
        "frames above %.0f ms, %d above %.0f ms\n"
        "  frame (wall clock, busy machine): median %.3f ms, 99th percentile %.3f ms, worst %.3f "
        "ms\n"
        "  frames with segment builds: %zu (%d builds), median %.3f ms, worst %.3f ms; frames "
        "without: median %.3f ms, worst %.3f ms; %d collision sub-segments built\n",
        driver.along() / 100000.0f, frames.size(), n * frame_dt, speed_sum / n,
        worst_off_lane / 100.0f, cars_sum / n, s.median, s.p99, s.worst, s.worst_at, worst.builds,
        worst.collision_builds, worst.spawned, over_budget, frame_budget_ms, over_goal, frame_goal_ms, w.median, w.p99,
        w.worst, building.size(), builds, b.median, b.worst, p.median, p.worst,
        collision_builds);
    state.SetIterationTime(s.mean * n / 1000.0);
    state.counters["frames"] = n;
    state.counters["median_ms"] = s.median;
    state.counters["p99_ms"] = s.p99;
    state.counters["worst_ms"] = s.worst;
    state.counters["worst_builds"] = worst.builds;
    state.counters["worst_collision"] = worst.collision_builds;
    state.counters["worst_spawned"] = worst.spawned;
    state.counters["over_8ms"] = over_budget;
    state.counters["over_3ms"] = over_goal;
    state.counters["builds"] = builds;
    state.counters["km_h"] = speed_sum / n;
    state.counters["peak_rss_mb"] = large_bench::peak_rss_mb();
    h.stop();
  }
}

}  // namespace

BENCHMARK(drive)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
