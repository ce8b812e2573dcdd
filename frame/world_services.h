// What the game frame calls of the world presentation: its class registration (the eight world
// classes, registered before the game's own), the clean-up of its resource kinds on the guard's
// system messages, and the environment's two console commands (all defined in world/).
#pragma once

struct module_class_t;  // frame/registry.h

// Rows of the world classes that world/ builds, each kind 1.
extern const module_class_t world_map_class;     // "world.map", both triples
extern const module_class_t world_sky_class;     // "world.sky"
extern const module_class_t plain_sound_class;   // "sounds.plain_sound", both triples
extern const module_class_t decal_placer_class;  // "decals.wrap.placer"
extern const module_class_t decal_wrap_class;    // "decals.wrap"
extern const module_class_t decal_plain_class;   // "decals.plain"
extern const module_class_t decal_qmd_class;     // "decals.qmd"
extern const module_class_t box_helper_class;    // "helpers.box_helper"

struct ci_manager_t;
struct ci_ops_t;
struct c_item_t;

// What the world registration uses of the behaviour layers (defined in behaviour/): the ops
// records of the ".info.xml" and ".layer.xml" resource kinds, their completion (ci_makeup_ops)
// before their loaders are registered, and the two loaders for mm_register_loader (a name ending
// exactly in the kind's suffix gets a new item of the kind; any other name null).
extern ci_ops_t qsb_info_ops;
extern ci_ops_t qsb_layer_ops;
void qsb_info_ops_init();
void qsb_layer_ops_init();
c_item_t* qsb_info_loader(ci_manager_t* ignored, void* value, const char* name);
c_item_t* qsb_layer_loader(ci_manager_t* ignored, void* value, const char* name);

// Registers the world classes ("world.map", "sounds.plain_sound", "decals.wrap.placer",
// "decals.wrap", "decals.plain", "decals.qmd", "world.sky", "helpers.box_helper") and the world
// presentation's resource kinds and loaders. Called once, after module_hooks_set.
void world_classes_register();
// Guard system message 2: free the memory of unreferenced world resource items, then of the
// behaviour layers' info and layer items.
void world_ops_free_unreferenced();
// Guard system message 3: unregister the resource loaders that world_classes_register registered.
void world_loaders_unregister();
// Loader handles held until the next message 3.
int world_loader_count();

// Console commands "g_set_time <hours>" and "g_set_fov <degrees>" (world/environment.cpp): act
// only while an environment exists and the command has two words. A time of day moves the game
// controller's week clock (brought into the week) and relights at once; an argument that is not a
// whole number (hours whose seconds overflow, a field of view outside 1 to 179) is logged and
// changes nothing.
void environment_cmd_set_time();
void environment_cmd_set_fov();
