// The world presentation's public face, the one header of world/ that other folders include. It
// offers
// - the class rows of its classes for the module's registration tables: "particle.car_smoke",
//   "decals.wrap_vk", "environment", "env.rain" and "env.snow" for the game's table
//   (game/registry.cpp), and the rows of the world classes "sounds.plain_sound",
//   "decals.wrap.placer", "decals.wrap", "decals.plain", "decals.qmd" and "helpers.box_helper"
//   for the world table (declared with it in frame/world_services.h);
// - the decal pool that the world process calls (declared in frame/services/decal_pool.h, with the
//   placement parameters decal_spawn_t);
// - the environment's console commands "g_set_time" and "g_set_fov" (declared in
//   frame/world_services.h) and its save section (environment_services_t);
// - world_module_reset for the module's registration.
//
// Other subsystems reach the car smoke, the decal pool and the environment through the frame's
// neighbour interfaces (the game controller its sky through sky_swap_env_t), never through world/
// headers.
//
// Units: centimetres, seconds, degrees for angles given to the host; y up, forward -z.
#pragma once

#include "frame/world_services.h"

struct module_class_t;  // frame/registry.h

// "particle.car_smoke" (kind 1) and "decals.wrap_vk" (kind 0), rows of the game's table.
extern const module_class_t car_smoke_class;
extern const module_class_t decal_wrap_vk_class;
// "environment", "env.rain" and "env.snow" (kind 1 each), rows of the game's table.
extern const module_class_t environment_class;
extern const module_class_t env_rain_class;
extern const module_class_t env_snow_class;

// Module-wide state of the world presentation as a fresh load of the module has it (the
// environment of the console commands forgotten); called when the module is registered.
void world_module_reset();
