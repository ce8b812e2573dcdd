// The ground material of the primitive a ray or sweep hit (-1 when its geometry has none).
#pragma once
#include <cstdint>

#include "physics/cd_geo.h"
#include "physics/hit_list.h"

inline int32_t hit_material(const cd_hit_t* hit) {
  cd_primitive_t pri{};
  pri.id = hit->hit_id;
  pri.flags = cd_pri_material;
  hit->geo->get_primitive(&pri, true);
  return pri.flags & cd_pri_material ? pri.material : -1;
}
