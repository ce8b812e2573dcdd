// Loading the segment server with many terrain shaders: the terrain transition lookup is built
// from the shaders' names, so loading grows with the count of terrain shaders (up to 65,535, the
// most road_segs.def allows) and not with its square. Each run writes a data tree of its own with
// one transition family every 64 terrains and loads it.
#include <benchmark/benchmark.h>
#include <unistd.h>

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

void load_terrains(benchmark::State& state) {
  const int terrains = static_cast<int>(state.range(0));
  const std::string dir = make_tree(terrains);
  host::set_data_dir(dir);
  for (auto _ : state) {
    seg_server_t server;
    server.load();
    state.PauseTiming();
    const bool loaded = server.terrain_shader_count == terrains &&
                        server.terrain_transition_shader(64, 65, 3) == terrains + 14 + 2;
    server.unload();
    host::log_clear();
    host::cache_sweep();  // the next load reads the definition file again
    state.ResumeTiming();
    if (!loaded) {
      state.SkipWithError("the terrain shaders did not load");
      break;
    }
  }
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
