// Shaders and hand-over of the drawn components' screen-space records.
#include "screens/comps/draw_record.h"

#include "engine/citem.h"
#include "engine/engine_api.h"

// Loads, measures and drops shader references for the components and passes finished records to
// the host; each reference taken by the load is given back through the release.
c_item_t* comp_load_shader(const char* path) {
  if (!path || !path[0]) return nullptr;
  return eng::mm_precache(path);
}

void comp_release_shader(c_item_t*& shader) {
  if (shader) eng::ci_dec_refs(shader);
  shader = nullptr;
}

bool comp_shader_texture(c_item_t* shader, int32_t& width, int32_t& height) {
  width = height = 0;
  if (!shader) return false;
  const auto* record = static_cast<const r_shader_t*>(citem_acquire(shader));
  if (!record) return false;
  if (record->texture[0]) {
    width = record->width;
    height = record->height;
  }
  // Pairs with the successful acquire above; without a texture both sizes are still 0 and the
  // answer is false.
  citem_release(shader);
  return width > 0 && height > 0;
}

void comp_draw_record(const gfx_cache_t& record) { eng::gfx_cache_data(&record); }
