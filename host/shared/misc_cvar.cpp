// The module-facing setter of console variable records; the engine keeps the values.
#include "engine/cvar.h"

#include "host/engine/cvar.h"

bool cvar_t::set(const char* text) { return host::cvar_set(this, text); }
