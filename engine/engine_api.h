// The module's door to the host engine: one pointer per engine C function and per model-library
// function, named as the host names them, filled once by bind_engine() during registration and
// only read afterwards. Module code calls them as eng::vfs_open(...), eng::qsm_free(...).
//
// Log texts may carry the console's colour escapes, each two characters: a backslash and one of
// r, g, b, w, y, k (written "\\r" in C++ source).
#pragma once
#include <cstdarg>
#include <cstdint>
#include "host_types.h"
#include "qsm.h"

namespace eng {

#define EFN(ret, name, args) extern ret(*name) args;
#define EFN_PRINTF(ret, name, args, fmt_arg, first_arg) \
  extern ret(*name) args __attribute__((format(printf, fmt_arg, first_arg)));
#define QFN(ret, name, args) extern ret(*name) args;
#include "engine_functions.inc"
#include "qsm_functions.inc"
#undef EFN
#undef EFN_PRINTF
#undef QFN

constexpr int engine_function_count = 418;
constexpr int qsm_function_count = 87;

// Looks a name up in a library handle; answers null when the library does not export it.
using lookup_fn = void* (*)(void* library, const char* name);

// Binds the 418 engine functions from `engine` in binding order, then registers "lib/qsm" with
// the engine and binds the 87 model functions from the handle the engine gives for it. Names the
// library does not export keep a pointer to a stand-in that logs the name once per binding
// (through the engine's error channel when that was bound) and does nothing; no call goes through
// a null pointer. Answers the number of names that were missing.
int bind_engine(void* engine, lookup_fn lookup);

// Names that bind_engine could not resolve, in binding order (for tests and diagnostics).
int missing_count();
const char* missing_name(int index);

}  // namespace eng
