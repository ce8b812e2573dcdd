// Collide callbacks over the owner records of geometries.
#include "frame/collide_cb.h"

#include "engine/engine_api.h"
#include "engine/entity.h"
#include "frame/frame.h"
#include "physics/physics.h"

namespace {

constexpr int ignore = 0;
constexpr int report = 1;
constexpr int block = 2;

const cd_owner_t* owner_of(const cd_geo_t* geo) { return geo ? geo->owner : nullptr; }

}  // namespace

int collide_cb_by_group(void*, cd_geo_t* a, cd_geo_t* b) {
  const cd_owner_t* bo = owner_of(b);
  // b is judged first; a counts only when b is null or its owner is neither trailer nor sign, so a
  // trailer as b is ignored even if a has no owner.
  if (b) {
    if (!bo) return block;
    if (bo->code == owner_code_traffic_trailer) return ignore;
    if (bo->code == owner_code_sign) return report;
  }
  const cd_owner_t* ao = owner_of(a);
  if (!ao) return block;
  if (ao->code == owner_code_traffic_trailer) return ignore;
  // A sign as a is reported only against a player or vehicle; against the ground, or with b null,
  // it blocks.
  if (ao->code == owner_code_sign && bo &&
      (bo->code == owner_code_player || bo->code == owner_code_vehicle))
    return report;
  return block;
}

int collide_cb_by_filter(void* filter, cd_geo_t*, cd_geo_t* b) {
  const cd_owner_t* bo = owner_of(b);
  if (!bo) return block;
  if (bo->code == owner_code_sign) return ignore;
  // Signs have already returned, so they are ignored even with a null filter.
  if (!filter || !bo->item) return block;
  void* object = citem_acquire(bo->item);
  if (!object) return block;  // an owner that cannot be had is judged as no owner
  const entity_t* entity = static_cast<const entity_t*>(object);
  const auto* rules = static_cast<const cd_filter_t*>(filter);
  // The filter is handed the object itself, so it must run before the release; only the verdict is
  // used afterwards.
  const uint8_t verdict = rules->evaluate(object, entity->flags, entity->flags2);
  citem_release(bo->item);
  return verdict ? block : ignore;
}

int collide_cb_skip_marked(void*, cd_geo_t*, cd_geo_t* b) {
  const cd_owner_t* bo = owner_of(b);
  return bo && bo->code == owner_code_sign ? ignore : block;
}

int collide_cb_ground_only(void* user, cd_geo_t*, cd_geo_t* b) {
  // Only whether the pointer is null matters; it is never dereferenced.
  if (user) return ignore;
  const cd_owner_t* bo = owner_of(b);
  if (!bo) return block;
  return bo->code == owner_code_ground ? block : ignore;
}
