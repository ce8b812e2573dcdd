// The engine's exported C functions, declared from the same list the module binds from.
#pragma once
#include <cstdarg>
#include <cstdint>
#include "engine/host_types.h"

extern "C" {
#define EFN(ret, name, args) __attribute__((visibility("default"))) ret name args;
#define EFN_PRINTF(ret, name, args, fmt_arg, first_arg) \
  __attribute__((visibility("default"), format(printf, fmt_arg, first_arg))) ret name args;
#include "engine/engine_functions.inc"
#undef EFN
#undef EFN_PRINTF
}
