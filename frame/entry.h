// What the module's entry points (game/dll_main.cpp) start and stop of the game frame besides the
// game process (frame/game_proc.h): the guard process and the two render pools.
#pragma once

class vprocess_t;
struct gfx_pool_t;

// Creates the module guard process for the engine module handle; null when it cannot be made.
vprocess_t* module_guard_create(void* engine_module);

// The module's two render pools, "interior" then "interior_trans", inserted into the "vert" path
// at registration and removed from the current path at shutdown, in that order.
void render_pools_insert();
void render_pools_remove();
gfx_pool_t* render_pool(int index);
constexpr int render_pool_count = 2;
