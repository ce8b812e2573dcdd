// The world presentation's class registration: the world map's resource kinds and loaders, the
// behaviour layers' kinds and loaders, the rigid bodies' node pool, the eight world classes and
// the draw-profiling variable; and the clean-up of those kinds and loaders on the guard's system
// messages 2 and 3.
#include "engine/cvar.h"
#include "engine/engine_api.h"
#include "frame/registry.h"
#include "world/map/map.h"
#include "world/map/map_items.h"
#include "world/world.h"

namespace {

template <typename T>
constexpr module_class_t world_class(const char* name, bool both_triples = false) {
  return module_class<T, module_hooks_lock, module_hooks_unlock>(name, 1, both_triples);
}

}  // namespace

constinit const module_class_t world_map_class = world_class<map_e>("world.map", true);
constinit const module_class_t world_sky_class = world_class<world_sky_e>("world.sky");

namespace {

// Registration order.
const module_class_t* const world_classes[] = {
    &world_map_class,   &plain_sound_class, &decal_placer_class, &decal_wrap_class,
    &decal_plain_class, &decal_qmd_class,   &world_sky_class,    &box_helper_class,
};

// Draw profiling of the client process: on while its value does not begin with "0".
cvar_t p_profile_draws = {"p_profile_draws", "0", nullptr, 0, nullptr, nullptr};

// Handles of the registered resource loaders, until the guard's message 3.
constexpr int max_loaders = 19;
void* loader_handles[max_loaders];
int loader_count = 0;

void add_loader(mm_loader_fn loader) {
  void* handle = eng::mm_register_loader(0, loader, nullptr);
  if (handle && loader_count < max_loaders) loader_handles[loader_count++] = handle;
}

void free_memory(const ci_ops_t* ops) {
  eng::mm_mem_free_unreferenced_ops(ops);
  eng::mm_remove_unreferenced_ops(ops);
}

// Entry 2 of each unreferenced item, then its memory, then the item.
void free_unreferenced(const ci_ops_t* ops) {
  eng::mm_hw_free_unreferenced_ops(ops);
  free_memory(ops);
}

}  // namespace

bmem_manager* rigid_body_node_pool = nullptr;

void world_classes_register() {
  loader_count = 0;  // a registration after an earlier one starts with no handles
  map_items_ops_init();
  add_loader(map_btr_item_create);
  qsb_info_ops_init();
  add_loader(qsb_info_loader);
  qsb_layer_ops_init();
  add_loader(qsb_layer_loader);
  if (!rigid_body_node_pool) {
    void* memory = eng::mem_sys_alloc(sizeof(bmem_manager));
    rigid_body_node_pool = memory ? new (memory) bmem_manager : nullptr;
  }
  if (rigid_body_node_pool) rigid_body_node_pool->set_pars(32, 256);
  for (const module_class_t* c : world_classes) entity_register(&c->reg);
  eng::cvar_register_variable(&p_profile_draws, 0);
}

void world_ops_free_unreferenced() {
  free_memory(&map_lmap_ops);
  free_memory(&map_lblock_ops);
  free_memory(&map_gdt_ops);
  free_memory(&map_textures_ops);
  free_memory(&map_vtree_ops);
  free_memory(&map_btr_ops);
  free_unreferenced(&qsb_info_ops);
  free_unreferenced(&qsb_layer_ops);
}

void world_loaders_unregister() {
  for (int i = 0; i < loader_count; ++i) eng::mm_unregister_loader(loader_handles[i]);
  loader_count = 0;
}

int world_loader_count() { return loader_count; }
