// Console variables as the host keeps them: one host record per name, at the end of the link
// chain of every module record registered under that name.
#pragma once
#include <functional>

#include "engine/cvar.h"

namespace host {

// The registered record of a name (the newest module record, else the host record); null when
// the name is unknown.
cvar_t* cvar_find(const char* name);
// Sets a variable by name, creating the host record when the name is unknown (the "set" command).
bool cvar_set_by_name(const char* name, const char* text);
// Stores text at the end of var's chain after the change callbacks of the name agreed.
bool cvar_set(cvar_t* var, const char* text);
// Makes the host's own variable with a default when no record of the name exists yet.
void cvar_define(const char* name, const char* default_value);
// Every known variable's host record, sorted by name.
void cvar_for_each(const std::function<void(const cvar_t& record)>& fn);
// Detaches every module record (a module about to be unloaded); values stay in the host records.
void cvar_forget_module_records();
// Forgets everything (tests).
void cvar_reset();

}  // namespace host
