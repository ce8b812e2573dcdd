// The module guard process and localisation.
//
// The guard process stands for the loaded module: every object a module factory makes holds one
// guard lock until the shared destroy function gives it back, so the host keeps the module while
// any of its objects lives. The guard also starts the host's localisation and zml markup with
// local_translate and stops them at system message 1; messages 2 and 3 free and unregister the
// world presentation's resource kinds.
#pragma once

class vprocess_t;

// Lock and unlock of the guard process (counts; never wait). Without a guard they do nothing.
void module_guard_lock();
void module_guard_unlock();

// Hooks through which the world presentation's factories and loaders take the guard lock.
using module_hook_fn = void (*)();
void module_hooks_set(module_hook_fn lock, module_hook_fn unlock);
void module_hooks_lock();
void module_hooks_unlock();

// Loads "/scripts/local.def" and keeps its def pool as the localisation table. Answers the item's
// owner record (a host value), or null when the file cannot be loaded: keys then show as
// themselves.
void* local_def_load();
// The translate callback: the text for a key between "@@" pairs, never null. Font keys
// ("__fnt_sml", "__fnt_mid", "__fnt_big") get the suffix _0 to _3 by screen height.
const char* local_translate(const char* key);
// The name looked up for a key at a screen height: the font keys with their size suffix, any
// other key unchanged. Answers name itself or buffer.
const char* local_lookup_name(const char* key, int screen_height, char* buffer, int size);
