// The drawing of a frame: the test kit's host plays a tavenor game session with its traffic (seed
// 7) for 300 frames, keeps the copies of the next frame, and draws them again and again off
// screen on the software rasteriser, as a window session draws a frame: at 800 x 600 and at
// 1920 x 1080 (the scene stretched over it, the UI centred), with and without reading the picture
// back. Each draw waits until the rasteriser finished; wall time, the rasteriser's threads as the
// process's processors allow (taskset chooses); the counter cpu_ms is the processor time of all
// threads a draw.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "engine/engine_api.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/gfx_window.h"
#include "host/testkit/testkit.h"

namespace {

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct session_t {
  host::test_host h;
  bool ready = false;

  session_t() {
    if (h.start() == 0) return;
    h.seed(7);
    h.frame_time(0.02);
    h.keep_draw_records(2);
    if (eng::cmd_execute("map tavenor") != 1) return;
    h.run_frames(300);
    host::request_picture();
    h.run_frames(1);
    ready = host::last_picture() && host::last_picture()->drawn && !host::captured_items().empty();
  }
};

session_t& session() {
  static auto* s = new session_t;  // lives to the end: the host outlives the benchmarks
  return *s;
}

void draw(benchmark::State& state) {
  session_t& s = session();
  if (!s.ready) {
    state.SkipWithError("no tavenor frame was drawn");
    return;
  }
  const host::frame_picture& first = *host::last_picture();
  const host::draw_target target{first.width, first.height, static_cast<int>(state.range(0)),
                                 static_cast<int>(state.range(1))};
  const bool read_back = state.range(2) != 0;
  std::vector<uint8_t> rgba;
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    host::gl_draw(host::captured_list(), target, 0xFF000000u, read_back ? &rgba : nullptr);
    host::gl_finish();
  }
  state.counters["items"] = static_cast<double>(host::captured_items().size());
  // The processor time of all the process's threads (the rasteriser's too) a draw: what a busy
  // machine inflates less than the wall clock.
  state.counters["cpu_ms"] =
      (process_cpu_ms() - cpu0) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

}  // namespace

BENCHMARK(draw)
    ->ArgNames({"width", "height", "read_back"})
    ->Args({800, 600, 0})
    ->Args({800, 600, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
