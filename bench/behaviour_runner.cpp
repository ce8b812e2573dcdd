// One 0.02 s step of 1,000 running behaviours, each on a model instance of its own, through the
// model library's animation descriptors. The behaviour has ten nodes: the root, a base, a
// parallel, a sequence of two ramped animations, a blend of a ramped animation and a plain one,
// and one more animation. Its animations last long enough that every timed step runs the steady
// state: three ramps weighing their descriptors, every descriptor's clock advancing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_layer.h"
#include "behaviour/tests/qsb_runner_harness.h"
#include "engine/engine_api.h"
#include "engine/vfs.h"

namespace {

constexpr int runner_count = 1000;

const char* const layer_text =
    "<?xml version=\"1.0\"?><quill><layer version=\"1.0\" name=\"bench\"><processes><process "
    "name=\"main\"/></processes><attributes></attributes><features><group><feature "
    "name=\"door\"><state>open</state><state>closed</state></feature></group></features>"
    "<load_behaviors file=\"b.xml\"/></layer></quill>";

const char* const behavior_text =
    "<?xml version=\"1.0\"?><quill><behavior version=\"1.0\" process=\"main\"><features>"
    "<feature name=\"door\" from=\"open\" to=\"closed\"/></features><code><base><parallel>"
    "<sequence><animation file=\"long.qsa\" ramp=\"20%\"/><animation file=\"long.qsa\" "
    "ramp_in=\"30%\"/></sequence><blend overlay=\"10%\"><animation file=\"long.qsa\" "
    "ramp=\"25%\" weight=\"0.5\"/><animation file=\"long.qsa\"/></blend><animation "
    "file=\"long.qsa\" speed=\"0.5\"/></parallel></base></code></behavior></quill>";

// A model with an arm and an animation of 10,000 s.
struct scene_t {
  qsb_layer_t layer;
  qsb_test::fake_instance instance;
  qsb_behavior_t behavior{0};
  std::unique_ptr<qsb_test::block_image> image;

  scene_t() {
    char pattern[] = "/tmp/qsb_bench_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::ofstream(dir + "/m.qsm") << "qsm 1\nbone root -1 0 0 0\nbone arm 0 0 10 0\n";
    std::ofstream(dir + "/long.qsa") << "qsa 1 frames 100000 fps 10\nkey arm 0 0 10 0\n"
                                        "key arm 99999 0 20 0\n";
    eng::vfs_mount_device("/bench", dir.c_str(), 5000, vfs_mount_read);
    qsb_set_current_layer(&layer);
    qsb_layer_parse(layer_text, std::char_traits<char>::length(layer_text));
    qsb_set_current_layer(nullptr);
    instance.dir = "/bench/";
    instance.layer_object = &layer;
    instance.model = eng::qsm_alloc_info("/bench/m.qsm");
    qsb_set_current_instance(&instance);
    qsb_set_current_behavior(&behavior);
    const int result =
        qsb_behavior_parse(behavior_text, std::char_traits<char>::length(behavior_text));
    qsb_set_current_behavior(nullptr);
    qsb_set_current_instance(nullptr);
    if (result != qsb_parse_accepted || !instance.model) std::abort();
    image = std::make_unique<qsb_test::block_image>(instance.animations,
                                                    std::vector<qsb_behavior_t*>{&behavior}, 1);
  }
};

void BM_behaviour_runners_step(benchmark::State& state) {
  static scene_t scene;
  std::vector<qsm_t*> models;
  std::vector<std::unique_ptr<qsb_test::runner_harness>> runners;
  for (int i = 0; i < runner_count; ++i) {
    models.push_back(eng::qsm_alloc_inst(scene.instance.model, 0));
    runners.push_back(std::make_unique<qsb_test::runner_harness>(scene.image->block(), models[i]));
    runners.back()->record_events = false;
    runners.back()->start(0);
    runners.back()->update();  // every animation is started
  }
  for (auto _ : state) {
    for (auto& runner : runners)
      if (!runner->update(0.02f)) state.SkipWithError("a behaviour ended");
  }
  state.counters["runners"] = runner_count;
  for (auto& runner : runners) runner->stop();
  for (qsm_t* model : models) eng::qsm_free(model);
}
BENCHMARK(BM_behaviour_runners_step)->Unit(benchmark::kMicrosecond);

}  // namespace
