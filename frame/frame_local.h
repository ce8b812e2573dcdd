// Internals of the game frame shared between its files.
#pragma once
#include "frame/frame.h"

// Creates the module guard process for the engine module handle; null when it cannot be made.
vprocess_t* module_guard_create(void* engine_module);

// The module's two render pools in the order they are inserted and removed.
gfx_pool_t* render_pool(int index);
constexpr int render_pool_count = 2;
