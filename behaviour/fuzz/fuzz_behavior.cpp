// Fuzzes the behavior-file reader with the builder behind it; what parses is compiled (its size
// must be the bytes compiled) and run on a fresh model instance until it ends, then terminated
// and stopped.
#include <vector>

#include "behaviour/qsb_behavior.h"
#include "behaviour/qsb_frame.h"
#include "behaviour/qsb_layer.h"
#include "behaviour/tests/qsb_runner_harness.h"
#include "engine/engine_api.h"
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsb_fuzz_instance_t& shared = qsb_fuzz_init();
  // Animations through the model library, so that the runner plays real descriptors.
  static qsb_test::fake_instance* instance = [&] {
    auto* made = new qsb_test::fake_instance;
    made->dir = "/";
    made->model = shared.model;
    made->layer_object = shared.layer_object;
    return made;
  }();
  instance->sets.clear();
  instance->sounds.clear();
  qsb_set_current_instance(instance);
  qsb_behavior_t behavior(0);
  qsb_set_current_behavior(&behavior);
  const int result = qsb_behavior_parse(data, size);
  qsb_set_current_behavior(nullptr);
  if (result == qsb_parse_accepted && behavior.valid()) {
    const size_t compiled = behavior.compiled_size();
    std::vector<uint64_t> guarded(compiled / 8 + 2, 0xBEBEBEBEBEBEBEBEull);
    behavior.compile(guarded.data());
    if (guarded[compiled / 8] != 0xBEBEBEBEBEBEBEBEull) __builtin_trap();
    qsb_test::block_image image(instance->animations, {&behavior},
                                shared.layer_object->feature_count());
    qsm_t* model = eng::qsm_alloc_inst(shared.model, 0);
    qsb_test::runner_harness runner(image.block(), model);
    runner.record_events = false;
    runner.start(0);
    for (int step = 0; step < 400 && runner.update(0.05f); ++step) {
    }
    runner.terminate();
    runner.stop();
    eng::qsm_free(model);
  }
  qsb_set_current_instance(&shared);
  qsb_fuzz_end_run();
  return 0;
}
