// Loading the segment server with many terrain shaders: the terrain transition lookup is built
// from the shaders' names, so loading grows with the count of terrain shaders (up to 65,535, the
// most road_segs.def allows) and not with its square, and so does releasing them (the counter
// release_ms: the server's unload and the cache's sweep). Each run writes a data tree of its own
// with one transition family every 64 terrains and loads it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/engine/host.h"
#include "host/engine/cache.h"
#include "road/segserver/seg_server.h"

namespace {

std::string make_tree(int terrains) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/vk_bench_terrain_" +
                          std::to_string(::getpid()) + "_" + std::to_string(terrains);
  std::filesystem::create_directories(dir + "/defs/seg_server");
  const int families = terrains / 64;
  std::ofstream def(dir + "/defs/seg_server/road_segs.def");
  def << "road_segs {\n  terrain_shader_count = " << terrains
      << "\n  ter_trans_count = " << families << "\n  ter_trans_prefix = /shaders/tt/\n";
  for (int i = 0; i < terrains; ++i)
    def << "  terrain_shader" << i << " = /shaders/terrain/ground" << i << ".shd\n";
  for (int i = 0; i < families; ++i)
    def << "  tt" << i << " = ground" << 64 * i << "; ground" << 64 * i + 1 << "\n";
  def << "}\n";
  return dir;
}

bool loaded_all(const seg_server_t& server, int terrains) {
  return server.terrain_shader_count == terrains &&
         server.terrain_transition_shader(64, 65, 3) == terrains + 14 + 2;
}

// Releases what a load took (unload, then the cache's sweep, so that the next load reads the
// definition file again); answers the time it took (ms).
double release(seg_server_t& server) {
  const auto t0 = std::chrono::steady_clock::now();
  server.unload();
  host::log_clear();
  host::cache_sweep();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void load_terrains(benchmark::State& state) {
  const int terrains = static_cast<int>(state.range(0));
  const std::string dir = make_tree(terrains);
  host::set_data_dir(dir);
  // One load and release ahead, untimed: every count is timed with the heap and the file cache
  // as a load before left them (the largest count runs only once).
  {
    seg_server_t server;
    server.load();
    release(server);
  }
  double released_ms = 0.0;
  for (auto _ : state) {
    seg_server_t server;
    server.load();
    state.PauseTiming();
    const bool loaded = loaded_all(server, terrains);
    released_ms += release(server);
    state.ResumeTiming();
    if (!loaded) {
      state.SkipWithError("the terrain shaders did not load");
      break;
    }
  }
  // The release of a load, not in the time above.
  state.counters["release_ms"] =
      released_ms / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.SetComplexityN(terrains);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace

BENCHMARK(load_terrains)
    ->Arg(800)
    ->Arg(1600)
    ->Arg(6553)
    ->Arg(65535)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
