// Target models over the active stations.
#include "road/game_ctrl/targets.h"

#include <vector>

#include "engine/engine_api.h"
#include "engine/gfx.h"
#include "engine/log.h"
#include "engine/qsm.h"
#include "road/base_ctrl.h"
#include "road/map_file.h"

namespace {
constexpr eng::log_t logger{"game.ctrl"};

struct target_def_t {
  const char* model;
  const char* shader;
  const char* animation;
};
// Indexed by target_kind_t, so the rows must stay in the enum's order: general, gas, service,
// weigh.
constexpr target_def_t target_defs[target_count] = {
    {"/models/free_items/target/target2.qsm", "/models/free_items/target/target.shd",
     "/models/free_items/target/target2.qsa"},
    {"/models/free_items/target/target_gas.qsm", "/models/free_items/target/target_gas.shd",
     "/models/free_items/target/target_gas.qsa"},
    {"/models/free_items/target/target_service.qsm", "/models/free_items/target/target_service.shd",
     "/models/free_items/target/target_service.qsa"},
    {"/models/free_items/target/target_weigh.qsm", "/models/free_items/target/target_weigh.shd",
     "/models/free_items/target/target_weigh.qsa"},
};

// Every item type without a marker of its own falls through to target_general, so the result can
// index models_ directly.
target_kind_t target_of(const map_misc_item_t& item) {
  if (item.type == map_misc_gas_station) return target_gas;
  if (item.type == map_misc_service) return target_service;
  if (item.type == map_misc_scales) return target_weigh;
  return target_general;
}

}  // namespace

// Frees the earlier models first, so a repeated call does not leak them and every slot starts out
// null.
void target_ctrl_t::create(void* light_process) {
  free();
  for (int i = 0; i < target_count; ++i) {
    const target_def_t& def = target_defs[i];
    qsm_t* model = eng::qsm_alloc(def.model, 0, 0, 16);
    if (!model) {
      logger.error("cannot load target model %s", def.model);
      // The slot stays null as free() left it, and draw() skips the stations of that kind.
      continue;
    }
    eng::qsm_set_shader(model, 0, def.shader);
    eng::qsm_set_shader(model, 1, def.shader);
    if (qsm_info_t* info = eng::qsm_get_info(model))
      eng::qsm_anim_add_file(info, def.animation, nullptr);
    eng::qsm_set_light_callback(model, model_light_callback, light_process);
    if (i == target_weigh) {
      const int desc = eng::qsm_adesc_create(model, 0, 0, 0, -1);
      eng::qsm_adesc_set_wspeeds(model, desc, 2.0f, -2.0f);
      eng::qsm_adesc_loop_forever(model, desc);
    }
    models_[i] = model;
  }
}

// Clears each slot after freeing it, so a second call or a later draw() finds null and not a dead
// pointer.
void target_ctrl_t::free() {
  for (qsm_t*& model : models_) {
    if (model) eng::qsm_free(model);
    model = nullptr;
  }
}

// Time advances once per model, not once per station: stations of one kind share a model and show
// the same animation phase.
void target_ctrl_t::draw(float dt) {
  for (qsm_t* model : models_)
    if (model) eng::qsm_add_time(model, dt);
  std::vector<const map_misc_item_t*> active;
  listed_misc_items(services_->road_map(), services_->active_stations(), active);
  for (const map_misc_item_t* item : active) {
    qsm_t* model = models_[target_of(*item)];
    if (!model) continue;
    // The push and pop keep one station's translation from adding to the next one's.
    eng::gfx_push();
    eng::gfx_translate(item->point[0].x, item->point[0].y, item->point[0].z);
    eng::qsm_draw(model, 0, 0xFFFFFFFFu);
    eng::gfx_pop();
  }
}
