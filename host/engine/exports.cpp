// Every engine export exists. Those without a real body are these weak stand-ins, which report
// the call loudly and answer zero; a real body anywhere in the library replaces its stand-in.
#include "host/engine/exports.h"

#include "host/engine/host.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
#define EFN(ret, name, args)                                   \
  __attribute__((weak, visibility("default"))) ret name args { \
    host::unimplemented(#name);                                \
    return zero_answer<ret>();                                 \
  }
#include "engine/engine_functions.inc"
#undef EFN
}
#pragma GCC diagnostic pop
