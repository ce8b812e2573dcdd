// The world presentation's public face, the one header of world/ that other folders include. It
// offers
// - the class rows of its classes for the module's registration tables: "particle.car_smoke" and
//   "decals.wrap_vk" for the game's table (game/registry.cpp), and the rows of the world classes
//   "sounds.plain_sound", "decals.wrap.placer", "decals.wrap", "decals.plain", "decals.qmd" and
//   "helpers.box_helper" for the world table (declared with it in frame/world_services.h);
// - the decal pool that the world process calls (declared in frame/neighbours.h, with the
//   placement parameters decal_spawn_t).
//
// Other subsystems reach the car smoke and the decal pool through the frame's neighbour
// interfaces, never through world/ headers.
//
// Units: centimetres, seconds, degrees for angles given to the host; y up, forward -z.
#pragma once

#include "frame/world_services.h"

struct module_class_t;  // frame/registry.h

// "particle.car_smoke" (kind 1) and "decals.wrap_vk" (kind 0), rows of the game's table.
extern const module_class_t car_smoke_class;
extern const module_class_t decal_wrap_vk_class;
