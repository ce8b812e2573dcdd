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

// Handles of the registered resource loaders, until the guard's message 3.
constexpr int max_loaders = 19;
void* loader_handles[max_loaders];
int loader_count = 0;

void add_loader(mm_loader_fn loader) {
  void* handle = eng::mm_register_loader(0, loader, nullptr);
  if (handle && loader_count < max_loaders) loader_handles[loader_count++] = handle;
}

// Entry 2 of each unreferenced item, then its memory, then the item.
void free_unreferenced(const ci_ops_t* ops) {
  eng::mm_hw_free_unreferenced_ops(ops);
  eng::mm_mem_free_unreferenced_ops(ops);
  eng::mm_remove_unreferenced_ops(ops);
}

}  // namespace

// WAITING(world): of the world's own resource kinds none exists yet; the behaviour layers' two
// kinds are prepared and their loaders registered here, as the world registration does.
void world_classes_register() {
  loader_count = 0;  // a registration after an earlier one starts with no handles
  qsb_info_ops_init();
  add_loader(qsb_info_loader);
  qsb_layer_ops_init();
  add_loader(qsb_layer_loader);
  for (const module_class_t* c : world_classes) entity_register(&c->reg);
  eng::cvar_register_variable(&p_profile_draws, 0);
}

// WAITING(world): the world's own kinds come first once they exist.
void world_ops_free_unreferenced() {
  free_unreferenced(&qsb_info_ops);
  free_unreferenced(&qsb_layer_ops);
}

void world_loaders_unregister() {
  for (int i = 0; i < loader_count; ++i) eng::mm_unregister_loader(loader_handles[i]);
  loader_count = 0;
}
