// Fuzzes the animation-file reader over a layer with three features, then compiles the object.
#include <vector>

#include "behaviour/qsb_animation.h"
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsb_fuzz_instance_t& instance = qsb_fuzz_init();
  qsb_animation_t animation(0);
  instance.animation = &animation;
  qsb_animation_parse(data, size);
  instance.animation = nullptr;
  std::vector<uint8_t> entry(animation.compiled_size());
  if (animation.compile(entry.data()) != entry.size()) __builtin_trap();
  qsb_fuzz_end_run();
  return 0;
}
