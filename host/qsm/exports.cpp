// The model library "lib/qsm": every function exists; those without a real body report the call
// loudly and answer zero, like the engine's.
#include <cstdint>

#include "engine/host_types.h"
#include "engine/qsm.h"
#include "host/engine/host.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
#define QFN(ret, name, args)                                   \
  __attribute__((weak, visibility("default"))) ret name args { \
    host::unimplemented(#name);                                \
    return zero_answer<ret>();                                 \
  }
#include "engine/qsm_functions.inc"
#undef QFN
}
#pragma GCC diagnostic pop
