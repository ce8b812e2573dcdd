#include "engine_api.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace eng {
namespace {

std::vector<const char*>& missing_names() {
  static std::vector<const char*> names;
  return names;
}

// Names whose stand-in was called since the last binding (each is reported once).
std::set<std::string>& told_names() {
  static std::set<std::string> names;
  return names;
}

void report_missing_call(const char* name);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// One stand-in per function: it keeps every pointer callable before and after binding.
#define EFN(ret, name, args)    \
  ret missing_##name args {     \
    report_missing_call(#name); \
    return zero_answer<ret>();  \
  }
#define QFN EFN
#include "engine_functions.inc"
#include "qsm_functions.inc"
#undef EFN
#undef QFN
#pragma GCC diagnostic pop

void report_missing_call(const char* name) {
  if (!told_names().insert(name).second) return;
  if (error != missing_error)
    error("engine function %s is not available; the call did nothing", name);
  else
    std::fprintf(stderr, "engine function %s is not available; the call did nothing\n", name);
}

template <typename F>
void bind_one(void* library, lookup_fn lookup, const char* name, F*& slot, F* missing) {
  void* p = library ? lookup(library, name) : nullptr;
  if (p) {
    slot = reinterpret_cast<F*>(p);
  } else {
    slot = missing;
    missing_names().push_back(name);
  }
}

}  // namespace

#define EFN(ret, name, args) ret(*name) args = missing_##name;
#define QFN EFN
#include "engine_functions.inc"
#include "qsm_functions.inc"
#undef EFN
#undef QFN

int bind_engine(void* engine, lookup_fn lookup) {
  missing_names().clear();
  told_names().clear();
#define EFN(ret, name, args) bind_one(engine, lookup, #name, name, missing_##name);
#include "engine_functions.inc"
#undef EFN
  void* qsm = dll_handle(dll_register("lib/qsm"));
#define QFN(ret, name, args) bind_one(qsm, lookup, #name, name, missing_##name);
#include "qsm_functions.inc"
#undef QFN
  // Logged only after both passes, since error may be bound later than a name that was missing
  // before it.
  for (const char* name : missing_names())
    if (error != missing_error) error("engine function %s is missing from the host", name);
  return static_cast<int>(missing_names().size());
}

int missing_count() { return static_cast<int>(missing_names().size()); }
const char* missing_name(int index) {
  return index >= 0 && index < missing_count() ? missing_names()[index] : nullptr;
}

}  // namespace eng
