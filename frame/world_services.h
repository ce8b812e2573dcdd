// What the game frame calls of the world presentation: its class registration (the eight world
// classes, registered before the game's own), the clean-up of its resource kinds on the guard's
// system messages, and the environment's two console commands. WAITING(world): the stand-ins in
// frame/world_waiting.cpp answer until the world presentation defines them.
//
// The world table in frame/world_waiting.cpp lists the rows that world/ defines (below) beside
// the stand-ins of the classes still waiting.
#pragma once

struct module_class_t;  // frame/registry.h

// Rows of the world classes that world/ builds, each kind 1.
extern const module_class_t plain_sound_class;   // "sounds.plain_sound", both triples
extern const module_class_t decal_placer_class;  // "decals.wrap.placer"
extern const module_class_t decal_wrap_class;    // "decals.wrap"
extern const module_class_t decal_plain_class;   // "decals.plain"
extern const module_class_t decal_qmd_class;     // "decals.qmd"
extern const module_class_t box_helper_class;    // "helpers.box_helper"

// Registers the world classes ("world.map", "sounds.plain_sound", "decals.wrap.placer",
// "decals.wrap", "decals.plain", "decals.qmd", "world.sky", "helpers.box_helper") and the world
// presentation's resource kinds and loaders. Called once, after module_hooks_set.
void world_classes_register();
// Guard system message 2: free the memory of unreferenced world resource items.
void world_ops_free_unreferenced();
// Guard system message 3: unregister the world presentation's resource loaders.
void world_loaders_unregister();

// Console commands "g_set_time" and "g_set_fov": act only while an environment exists and the
// command has two words.
void environment_cmd_set_time();
void environment_cmd_set_fov();
