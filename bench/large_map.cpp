// Loading the generated large map (bench/large_session.h): the session command "map large" (the
// world process, the game controller reading the .mbd and building its spatial index and segment
// server, the economy reading its definitions, AI data and route table and making its jobs, the
// traffic, the truck) and its first frame, which builds the render slots the camera sees; then the
// map file alone (read and indexed by a game controller), and the memory a session holds.
//
// Memory: each preset (small, medium, large) is played for 300 frames in a child process of its own
// (forked before this process makes a host), and the child's peak resident set is read when it
// ends, so that the figures are the session's and not the benchmark's; with the map sizes they
// show how the memory grows with the map.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/large_session.h"
#include "road/map_file.h"

namespace {

host::test_host& host_on_large_map() {
  static auto* h = [] {
    auto* made = new host::test_host;  // lives to the end: the host outlives the benchmarks
    if (!large_bench::start_host(*made, 58)) return made;
    return made;
  }();
  return *h;
}

// "map large" and the first frame, timed apart.
void session_load(benchmark::State& state) {
  host::test_host& h = host_on_large_map();
  double command = 0, first = 0;
  int slots = 0, iterations = 0;
  for (auto _ : state) {
    const double cpu0 = large_bench::thread_cpu_ms();
    if (eng::cmd_execute("map large") != 1) {
      state.SkipWithError("map large failed");
      return;
    }
    const double cpu1 = large_bench::thread_cpu_ms();
    h.run_frames(1);
    const double cpu2 = large_bench::thread_cpu_ms();
    command += cpu1 - cpu0;
    first += cpu2 - cpu1;
    state.SetIterationTime((cpu2 - cpu0) / 1000.0);
    large_bench::game_t g;
    slots = g.find() ? g.built_slots() : 0;
    ++iterations;
  }
  state.counters["command_ms"] = command / iterations;
  state.counters["first_frame_ms"] = first / iterations;
  state.counters["slots_built"] = slots;
  std::printf(
      "load: \"map large\" %.1f ms, first frame %.1f ms (%d render slots built), thread "
      "time\n",
      command / iterations, first / iterations, slots);
}

std::vector<uint8_t> map_bytes(const char* preset) {
  const std::string path =
      std::string(VK_GENERATED_MAPS) + "/" + preset + "/maps/" + preset + ".mbd";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The map's records read from its bytes (no file system), as the controller reads them (the
// spatial index is part of "map large" above).
void map_read(benchmark::State& state) {
  const std::vector<uint8_t> bytes = map_bytes("large");
  if (bytes.empty()) {
    state.SkipWithError("no large map");
    return;
  }
  host_on_large_map();  // the engine table bound to a host
  int32_t edges = 0;
  for (auto _ : state) {
    road_map_t map;
    road_map_init_arrays(map);
    road_map_read_info_t info;
    if (road_map_read(bytes.data(), bytes.size(), nullptr, map, &info) < 0) {
      state.SkipWithError("the map does not read");
      return;
    }
    edges = map.edges.count;
    road_map_free(map);
  }
  state.counters["edges"] = edges;
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Peak resident set of a child that plays the preset for 300 frames, in MB.
double child_session_rss(const char* preset) {
  const pid_t child = fork();
  if (child == 0) {
    host::test_host h;
    h.data_tree(std::string(VK_GENERATED_MAPS) + "/" + preset);
    h.args({"-homeless"});
    h.keep_draw_records(2);
    if (h.start() == 0) _exit(2);
    const std::string command = std::string("map ") + preset;
    if (eng::cmd_execute(command.c_str()) != 1) _exit(3);
    h.run_frames(300);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1.0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void session_memory(benchmark::State& state) {
  const char* presets[] = {"small", "medium", "large"};
  double rss[3] = {};
  for (auto _ : state)
    for (int i = 0; i < 3; ++i) rss[i] = child_session_rss(presets[i]);
  for (int i = 0; i < 3; ++i) {
    if (rss[i] < 0) {
      state.SkipWithError("a child session failed");
      return;
    }
    const double mb = static_cast<double>(map_bytes(presets[i]).size()) / 1048576.0;
    state.counters[std::string(presets[i]) + "_rss_mb"] = rss[i];
    std::printf(
        "memory: peak resident set of a session on the %s map (%.2f MB file) after 300 "
        "frames: %.1f MB\n",
        presets[i], mb, rss[i]);
  }
}

}  // namespace

// The memory first: its children must be forked before this process makes its own host.
BENCHMARK(session_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(session_load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(map_read)->Unit(benchmark::kMillisecond);
