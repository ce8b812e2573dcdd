// The decal placer: seeded rays from a placed entity, laying kept decal pieces at level start.
#include <strings.h>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/math.h"
#include "frame/registry.h"
#include "frame/services/decal_pool.h"
#include "frame/world_proc.h"
#include "world/decals/decal.h"
#include "world/world.h"
#include "world/world_local.h"

namespace {

// Casts a repeatable fan of rays from the entity and lets the decal pool place a piece where each
// one hits. The editor stores the aim as an end point; init turns it into a direction once, then
// varies its angles with a generator seeded from rand_seed. init holds a pool reference around the
// spawning, since the pool places nothing without its name table.
const vec_t editor_end_offset{0.0f, -10.0f, 0.0f};

// Each property record links to the one before it, and evalue_table is the end that
// get_evalue_root hands out. A record left out of this chain would not be reached from the root.
const evalue_def_t project_direction_def =
    evd<&decal_wrap_placer_e::project_direction>("project_direction", &object_e::evalue_table);
const evalue_def_t fluctuation_def =
    evd<&decal_wrap_placer_e::fluctuation>("fluctuation", &project_direction_def);
const evalue_def_t rand_seed_def =
    evd<&decal_wrap_placer_e::rand_seed>("rand_seed", &fluctuation_def);
const evalue_def_t decal_count_def =
    evd<&decal_wrap_placer_e::decal_count>("decal_count", &rand_seed_def);

}  // namespace

const evalue_def_t decal_wrap_placer_e::evalue_table =
    evd<&decal_wrap_placer_e::decal_script>("decal_script", &decal_count_def);

constinit const module_class_t decal_placer_class =
    module_class<decal_wrap_placer_e, module_hooks_lock, module_hooks_unlock>("decals.wrap.placer",
                                                                              1);

decal_wrap_placer_e::decal_wrap_placer_e() = default;
decal_wrap_placer_e::~decal_wrap_placer_e() = default;

const evalue_def_t* decal_wrap_placer_e::get_evalue_root() { return &evalue_table; }
const char* decal_wrap_placer_e::get_default_name() { return "decals.wrap.placer"; }

void decal_wrap_placer_e::edit_set_initial(const evalue_def_t* property) {
  if (property && property->name && strcasecmp(property->name, "project_direction") == 0) {
    project_direction = placement.position + editor_end_offset;
    return;
  }
  object_e::edit_set_initial(property);
}

const level_list_t* decal_wrap_placer_e::get_init_list() {
  static const level_list_t placing{init_level, object_e::get_init_list()};
  return &placing;
}

int decal_wrap_placer_e::init(int level) {
  const int result = object_e::init(level);
  if (result != 0 || level != init_level) return result;
  auto* world = dynamic_cast<world_proc_t*>(process);
  if (!world) {
    eng::log_t{name}.error("decals are laid only in a world process");
    // A wrong process or an empty script is logged but answers 0, so it does not count as a failed
    // init.
    return 0;
  }
  if (!decal_script[0]) {
    eng::log_t{name}.error("no decal_script: no decals are laid");
    return 0;
  }
  decal_pool_init(-1);
  // The property holds the end point; it becomes the direction once, so that a further run of
  // this level casts the same rays.
  if (!direction_ready_) {
    // With the entity at (5, 20, 0) and the end point (5, 10, 0) this gives (0, -10, 0); a second
    // subtraction would give (-5, -30, 0).
    project_direction -= placement.position;
    direction_ready_ = true;
  }
  randomizer_t random;
  random.seed(static_cast<uint32_t>(rand_seed));
  const vec_t base = cartes_2_ypr(project_direction);
  const float length = vec_len(project_direction);
  decal_spawn_t params;
  params.set_defaults();
  params.rotation = 0.0f;
  for (int32_t i = 0; i < decal_count; ++i) {
    // The order of the draws and their use (r3 for x, r1 for z) fixes the layout that belongs to a
    // seed. A draw of 0.75 with a fluctuation of 20 turns the angle by 2 * 0.25 * 20 = 10 degrees;
    // 0.5 leaves it alone.
    const float r1 = random.rand(), r2 = random.rand(), r3 = random.rand();
    const vec_t angles =
        base + vec_t{2.0f * (r3 - 0.5f) * fluctuation.x, 2.0f * (r2 - 0.5f) * fluctuation.y,
                     2.0f * (r1 - 0.5f) * fluctuation.z};
    const vec_t d = vec_normalise(ypr_2_cartes(angles));
    const vec_t end = placement.position + d * length;
    // Keep is 1, so trimming passes these pieces over; the negative size limits each ray to the
    // geometry it hits.
    decal_pool_spawn(world, placement.position, end, nullptr, decal_script, &params, 1, -1.0f);
  }
  // Decals spawned above took their own references at level 0, so the pool outlives this release
  // while they exist.
  decal_pool_release();
  return 0;
}
