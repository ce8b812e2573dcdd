// Benchmark programs bind the module's engine table first, as the test programs do.
#include <benchmark/benchmark.h>

#include "engine/engine_api.h"
#include "host/engine/host.h"
#include "host/shared/shared_init.h"
#include "host/win32/win32.h"

int main(int argc, char** argv) {
  host::shared_init();
  eng::bind_engine(host::engine_handle(),
                   [](void* lib, const char* name) { return GetProcAddress(lib, name); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
