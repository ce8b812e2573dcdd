// WAITING(world): the world presentation's class registration and its resource clean-up, as far
// as the game frame needs them before the world presentation's registration exists. The rows of
// the world classes that world/ builds are its own (frame/world_services.h); "world.map" and
// "world.sky" are still minimal classes of their names. The world presentation replaces this
// file with its own registration, resource kinds and loaders.
#include "engine/cvar.h"
#include "frame/frame.h"
#include "frame/registry.h"
#include "frame/waiting_classes.h"
#include "frame/world_services.h"

namespace {

template <class_label_t Name>
using world_waiting_e = waiting_e<Name, object_e>;

template <typename T>
constexpr module_class_t world_class(const char* name, bool both_triples = false) {
  return module_class<T, module_hooks_lock, module_hooks_unlock>(name, 1, both_triples);
}

const module_class_t world_map_waiting =
    world_class<world_waiting_e<"world.map">>("world.map", true);
const module_class_t world_sky_waiting = world_class<world_waiting_e<"world.sky">>("world.sky");

// Registration order.
const module_class_t* const world_classes[] = {
    &world_map_waiting, &plain_sound_class, &decal_placer_class, &decal_wrap_class,
    &decal_plain_class, &decal_qmd_class,   &world_sky_waiting,  &box_helper_class,
};

// Draw profiling of the client process: on while its value does not begin with "0".
cvar_t p_profile_draws = {"p_profile_draws", "0", nullptr, 1, nullptr, nullptr};

}  // namespace

void world_classes_register() {
  for (const module_class_t* c : world_classes) entity_register(&c->reg);
  eng::cvar_register_variable(&p_profile_draws, 0);
}

// No world resource kinds exist yet, so there is nothing to free or unregister.
void world_ops_free_unreferenced() {}
void world_loaders_unregister() {}

// The environment's commands: without an environment class there is never an environment.
void environment_cmd_set_time() {}
void environment_cmd_set_fov() {}
