// Fuzzes the behaviour-list reader with its includes; the nesting level must be 0 after each
// parse.
#include "behaviour/qsb_behaviors.h"
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qsb_fuzz_init();
  qsb_behaviors_parse(data, size);
  if (qsb_behaviors_level() != 0) __builtin_trap();
  qsb_fuzz_end_run();
  return 0;
}
