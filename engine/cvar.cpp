// The module's readers of console variables by name (engine/cvar.h).
#include "engine/cvar.h"

#include <cmath>
#include <cstdlib>

#include "engine/engine_api.h"
#include "engine/misc.h"

const char* cvar_text(const char* name, const char* fallback) {
  const cvar_t* var = eng::cvar_get(name);
  return var ? var->get() : fallback;
}

int32_t cvar_int(const char* name, int32_t fallback) {
  const cvar_t* var = eng::cvar_get(name);
  return var ? static_cast<int32_t>(v_atoi(var->get())) : fallback;
}

float cvar_real(const char* name, float fallback) {
  const cvar_t* var = eng::cvar_get(name);
  if (!var) return fallback;
  const auto value = static_cast<float>(std::atof(var->get()));
  // The test follows the narrowing because "1e39" fits a double but turns infinite as a float,
  // which gives the fallback. Text without a number, such as "abc", reads as 0, since atof reports
  // no error.
  return std::isfinite(value) ? value : fallback;
}
